"""What every benchmark script shares about the machine it runs on.

Ports: every port a benchmark listens on comes from BENCH_PORTS ("LOW-HIGH",
default 20000-29999), which must lie below the kernel's ephemeral range
(/proc/sys/net/ipv4/ip_local_port_range): a port taken from that range could be
handed out meanwhile to any outgoing connection on the machine, and a
benchmark's own connections would then compete with its listeners.

Files: transfers are written to a tmpfs (/dev/shm, or BENCH_TMPFS), so a disk's
write-back does not set the pace of what is measured.
"""
import errno
import os
import random
import socket
import tempfile


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999  # the kernel's default


def port_range():
    low, high = (int(v) for v in os.environ.get("BENCH_PORTS", "20000-29999").split("-"))
    eph_low, eph_high = ephemeral_range()
    if high >= eph_low and low <= eph_high:
        raise SystemExit(f"BENCH_PORTS {low}-{high} overlaps the ephemeral range {eph_low}-{eph_high}")
    return low, high


def listener(backlog=1, host="127.0.0.1"):
    """A listening TCP socket on a free port of the range."""
    low, high = port_range()
    span = high - low + 1
    start = random.randrange(span)
    for i in range(span):
        port = low + (start + i) % span
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
            s.listen(backlog)
            return s
        except OSError as e:
            s.close()
            if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                raise
    raise SystemExit(f"no free port in {low}-{high}")


def free_port(host="127.0.0.1"):
    """A port of the range that is free now, for a server started by another
    program (ngircd); a listener closed without connections leaves nothing
    behind that keeps the port."""
    s = listener(1, host)
    port = s.getsockname()[1]
    s.close()
    return port


def tmpfs_root():
    """A folder on a tmpfs: BENCH_TMPFS, or /dev/shm when it is one."""
    root = os.environ.get("BENCH_TMPFS", "/dev/shm")
    mounts = []
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            mounts.append((fields[1], fields[2]))
    # The mount that holds root is the longest mount point that is its prefix.
    real = os.path.realpath(root)
    best = max((m for m in mounts if real == m[0] or real.startswith(m[0].rstrip("/") + "/")),
               key=lambda m: len(m[0]), default=None)
    if best is None or best[1] != "tmpfs":
        raise SystemExit(f"{root} is not on a tmpfs: set BENCH_TMPFS to a folder on one "
                         f"(mount -t tmpfs -o size=4g tmpfs FOLDER)")
    return real


def tmpfs_dir(prefix):
    """A new folder on the tmpfs (the caller removes it)."""
    return tempfile.mkdtemp(prefix=prefix, dir=tmpfs_root())
