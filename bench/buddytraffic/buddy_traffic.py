#!/usr/bin/env python3
"""The buddy list's traffic with and without MONITOR, from real runs.

Starts InspIRCd on loopback (with or without m_monitor), a counting relay in
front of it, and the built Velmora5 (offscreen, or on DISPLAY when set) with a
favourite of 20 buddies that connects through the relay. Two buddies are
online from the start; a third comes online after a third of the run and
leaves after two thirds. Every line of the buddy list's exchange (ISON, 303,
MONITOR, 730-734) is counted in both directions from the client's
registration to the end. The lines of the first 5 s after registration (the
MONITOR line and the server's first answers, or nothing for ISON, whose first
poll comes 20 s later) are given apart as startup_lines; the rest, with one
buddy arriving and leaving, is scaled to lines per hour.

    buddy_traffic.py PROGRAM [N] [SECONDS]   N interleaved runs of each mode,
                                             one at a time (default 2, 100 s
                                             each); prints one line per run,
                                             the medians with their spread and
                                             the monitor/ison ratio with the
                                             spread of the pairs

The poll interval is the program's own (20 s); a run of 100 s covers 5 polls.
The ports (the server's and the relay's) come from BENCH_PORTS, below the
ephemeral range.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchenv  # noqa: E402

BUDDIES = [f"bud{i:02d}" for i in range(1, 21)]
STARTUP_SECONDS = 5.0
COUNTED = (b"ISON", b"303", b"MONITOR", b"730", b"731", b"732", b"733", b"734")


def inspircd_conf(folder, port, monitor):
    extra = '<module name="monitor">\n<monitor maxentries="30">\n' if monitor else ""
    return f"""<server name="insp.buddy.test" description="buddy traffic" network="BuddyNet">
<admin name="bench" nick="admin" email="nobody@localhost">
<bind address="127.0.0.1" port="{port}" type="clients">
<connect allow="*" timeout="60" threshold="100" pingfreq="120" hardsendq="1048576" softsendq="65536"
         recvq="65536" localmax="100" globalmax="100" resolvehostnames="no" useident="no" limit="100">
<files motd="{folder}/motd.txt">
<dns server="127.0.0.1" timeout="1">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="{folder}/ircd.log">
<options prefixquit="Quit: " syntaxhints="no" announcets="yes" hostintopic="yes">
<security userstats="Pu" hidebans="no" maxtargets="20">
<performance softlimit="128" quietbursts="yes">
{extra}"""


def wait_port(port, deadline=20):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"nothing accepts on {port}")


class Relay(threading.Thread):
    """One client connection relayed to the server; counts whole lines."""

    def __init__(self, server_port):
        super().__init__(daemon=True)
        self.listener = benchenv.listener(1)
        self.port = self.listener.getsockname()[1]
        self.server_port = server_port
        self.lock = threading.Lock()
        self.lines = []  # (time, direction, command, line)
        self.registered_at = None

    def run(self):
        client, _ = self.listener.accept()
        server = socket.create_connection(("127.0.0.1", self.server_port))
        threading.Thread(target=self.pump, args=(server, client, "in"), daemon=True).start()
        self.pump(client, server, "out")

    def pump(self, src, dst, direction):
        buf = b""
        while True:
            try:
                chunk = src.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            dst.sendall(chunk)
            buf += chunk
            *whole, buf = buf.split(b"\r\n")
            now = time.monotonic()
            with self.lock:
                for line in whole:
                    words = line.split(b" ")
                    command = words[1] if line.startswith(b":") and len(words) > 1 else words[0]
                    if direction == "in" and command in (b"376", b"422") and self.registered_at is None:
                        self.registered_at = now
                    self.lines.append((now, direction, command, line))


def buddy(port, nick):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"NICK {nick}\r\nUSER {nick} 0 * :{nick}\r\n".encode())
    s.settimeout(15)
    buf = b""
    while b" 001 " not in buf:
        buf += s.recv(4096)
    return s


def run(program, monitor, seconds):
    home = tempfile.mkdtemp(prefix="buddytraffic-")
    ircd_port = benchenv.free_port()
    ircd = proc = None
    try:
        with open(os.path.join(home, "motd.txt"), "w") as f:
            f.write("buddy traffic\n")
        conf = os.path.join(home, "inspircd.conf")
        with open(conf, "w") as f:
            f.write(inspircd_conf(home, ircd_port, monitor))
        args = ["/usr/sbin/inspircd", "--nofork", "--nopid", "--config", conf]
        if os.geteuid() == 0:
            args.append("--runasroot")
        ircd = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(ircd_port)
        online = [buddy(ircd_port, "bud01"), buddy(ircd_port, "bud02")]
        relay = Relay(ircd_port)
        relay.start()
        servers = benchenv.velmora_servers(relay.port, "buddywatch",
                                           extra={"BuddyListEnable": "1", "BuddyList": ",".join(BUDDIES)})
        proc = benchenv.start_velmora(program, home, servers)
        end = time.monotonic() + 60
        while relay.registered_at is None and time.monotonic() < end:
            time.sleep(0.05)
        if relay.registered_at is None:
            raise SystemExit("the client did not register")
        start = relay.registered_at
        time.sleep(seconds / 3)
        comer = buddy(ircd_port, "bud03")
        time.sleep(seconds / 3)
        comer.sendall(b"QUIT :bye\r\n")
        time.sleep(seconds / 3)
        stop = time.monotonic()
        with relay.lock:
            window = [(t, d, c) for t, d, c, _ in relay.lines if start <= t <= stop and c in COUNTED]
            shown = [l for t, d, c, l in relay.lines if c in COUNTED][:6]
        # The exchange right after registration happens once per connection;
        # what follows is what the list costs while it runs.
        steady_from = start + STARTUP_SECONDS
        startup = sum(1 for t, _, _ in window if t < steady_from)
        steady = [(t, d, c) for t, d, c in window if t >= steady_from]
        hours = (stop - steady_from) / 3600.0
        out = sum(1 for _, d, _ in steady if d == "out")
        inc = sum(1 for _, d, _ in steady if d == "in")
        for s in online:
            s.close()
        return {"seconds": round(stop - steady_from, 1),
                "startup_lines": startup, "out": out, "in": inc, "lines_per_hour": round((out + inc) / hours),
                "first": [l.decode(errors="replace")[:60] for l in shown]}
    finally:
        if proc:
            proc.stop()
        benchenv.stop(ircd)
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 100.0
    benchenv.headline(f"buddy traffic: {n} rounds of {seconds:.0f} s")
    runs = benchenv.interleave("buddy", ["ison", "monitor"], n,
                               lambda mode, rep: run(program, mode == "monitor", seconds))
    runs.report(("startup_lines", "out", "in", "lines_per_hour"), [("monitor", "ison")])
    benchenv.footline()

if __name__ == "__main__":
    main()
