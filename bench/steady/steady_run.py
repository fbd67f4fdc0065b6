#!/usr/bin/env python3
"""Steady traffic against IRC clients, side by side, from loopback servers of
the benchmark's own (the registration and client start of bench/burst).

After registration each server sends 50 JOINs of the client's own nick, each
with a NAMES reply of 500 members (ops, voices, plain) and its end, then a
PING: the time from the first JOIN to the PONG is the join set-up. Then it
sends 200 messages per second, spread over the channels, for 120 s (nick
colours, colour codes, mentions of the client's nick and links as in
bench/endtoend), then a PING. The CPU time (utime + stime from /proc) from the
PONG of the joins to the PONG after the last message is the steady cost;
the CPU time of the joins is reported beside their wall time.

    steady_run.py compare PROGRAM N [CLIENTS]
        N replicas; in each, every client runs at the same time against a
        server of its own (the start order turns each replica). CLIENTS is a
        comma list of velmora (offscreen), velmora-x (under Xvfb), hexchat
        (under Xvfb, as the unprivileged user STEADY_USER, default
        "velbench") and irssi (in tmux); default all four. velmora-base is
        Velmora5 (offscreen) from the program STEADY_BASE names, for a
        before-and-after in the same run.

    steady_run.py idle PROGRAM SECONDS
        Velmora5 (offscreen) after the joins and one second of lines, then
        idle: its poll calls (each one wake-up) over SECONDS.

Xvfb runs on STEADY_DISPLAY (default ":32"), started by the script when no
server answers there. STEADY_SECONDS, STEADY_RATE, STEADY_CHANNELS and
STEADY_MEMBERS change the 120 s, 200/s, 50 and 500. Prints one line per run
and, at the end, the medians and the Velmora5 / peer ratios of CPU and join
set-up. STEADY_KEEP=1 keeps each client's folder (settings, logs).
"""
import os
import pwd
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

for _folder in ("burst", "endtoend"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", _folder))
import burst_run  # noqa: E402  (registration, client start and stop, RSS)
import e2e_run  # noqa: E402  (the chat lines, peak RSS)

NICK = burst_run.NICK
SECONDS = float(os.environ.get("STEADY_SECONDS", "120"))
RATE = int(os.environ.get("STEADY_RATE", "200"))
CHANNELS = int(os.environ.get("STEADY_CHANNELS", "50"))
MEMBERS = int(os.environ.get("STEADY_MEMBERS", "500"))
DISPLAY = os.environ.get("STEADY_DISPLAY", ":32")
PEER_USER = os.environ.get("STEADY_USER", "velbench")
TICK = 0.05


def member(c, i):
    return f"n{c:02d}u{i:03d}"


def joins():
    out = []
    for c in range(CHANNELS):
        out.append(f":{NICK}!u@h.example JOIN :#steady{c}\r\n")
        names = []
        for i in range(MEMBERS - 1):
            prefix = "@" if i % 50 == 0 else "+" if i % 10 == 0 else ""
            names.append(prefix + member(c, i))
        names.append(NICK)
        for i in range(0, len(names), 60):
            out.append(f":srv 353 {NICK} = #steady{c} :{' '.join(names[i:i + 60])}\r\n")
        out.append(f":srv 366 {NICK} #steady{c} :End of NAMES list\r\n")
    return "".join(out).encode()


def message(i):
    c = (i * 31) % CHANNELS
    nick = member(c, (i * 7919) % (MEMBERS - 1))
    text = e2e_run.chat_text(i, nick, NICK)
    return f":{nick}!u{i % 97}@host{i % 13}.example PRIVMSG #steady{c} :{text}\r\n"


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def answer_pings(c):
    """Answers the client's PINGs (its lag check: HexChat drops a server
    that stays silent for a minute)."""
    if not select.select([c.sock], [], [], 0)[0]:
        return
    chunk = c.sock.recv(65536)
    if not chunk:
        raise SystemExit("client closed")
    *lines, c.buf = (c.buf + chunk).split(b"\r\n")
    for line in lines:
        if line.startswith(b"PING "):
            token = line[5:].lstrip(b":")
            c.sock.sendall(b":srv PONG srv :" + token + b"\r\n")


def hexchat_process(home, url=None, nick=None, logging=False, wrap=None):
    """HexChat under Xvfb as an unprivileged user, with its own configuration
    folder; logging every channel when asked; wrap(argv) may pin it."""
    return prepare_hexchat(home, url, nick, logging, wrap)()


def prepare_hexchat(home, url=None, nick=None, logging=False, wrap=None):
    """As hexchat_process, but returns the start, so that a timed start does
    not time the writing of the configuration."""
    user = pwd.getpwnam(PEER_USER)
    nick = nick or NICK
    os.chmod(home, 0o755)
    cfg = os.path.join(home, "hexchat")
    os.makedirs(cfg)
    with open(os.path.join(cfg, "hexchat.conf"), "w") as f:
        f.write(f"version = 2.16.1\nirc_nick1 = {nick}\nirc_nick2 = {nick}_\nirc_nick3 = {nick}__\n"
                f"irc_user_name = bench\nirc_real_name = bench\n"
                + ("irc_logging = 1\nirc_logmask = %n/%c.log\n" if logging else "")
                + "gui_slist_skip = 1\ngui_join_dialog = 0\n"
                "gui_quit_dialog = 0\ngui_tray = 0\nirc_who_join = 0\nnet_throttle = 0\n"
                "dcc_port_first = %d\ndcc_port_last = %d\n" % burst_run.benchenv.port_range())
    for root, dirs, files in os.walk(home):
        for name in dirs + files + [""]:
            os.chown(os.path.join(root, name), user.pw_uid, user.pw_gid)
    env = dict(os.environ, DISPLAY=DISPLAY, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
               XDG_CACHE_HOME=home, USER=PEER_USER, LOGNAME=PEER_USER)
    env.pop("XDG_RUNTIME_DIR", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    argv = ["hexchat", "-d", cfg] + ([f"--url={url}"] if url else [])
    return lambda: subprocess.Popen(wrap(argv) if wrap else argv, cwd=home, env=env, user=user.pw_uid,
                                    group=user.pw_gid, extra_groups=[],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_hexchat(port, home, wrap=None):
    """HexChat logging every channel, connected to the port."""
    proc = hexchat_process(home, f"irc://127.0.0.1:{port}/", logging=True, wrap=wrap)
    return proc.pid, proc, None


def run(client, program, results, lock, pin=None, key=None):
    """One client's run; pin (a core list) pins every thread of it; its
    result goes under key (default the client)."""
    key = key or client
    listener = burst_run.loopback_listener()
    port = listener.getsockname()[1]
    home = tempfile.mkdtemp(prefix="steady-")
    proc = session = None
    try:
        if client == "hexchat":
            os.chmod(home, 0o755)
            pid, proc, session = start_hexchat(port, home,
                                               (lambda argv: ["taskset", "-c", pin] + argv) if pin else None)
        elif client == "velmora-x":
            pid, proc, session = burst_run.start_client("velmora", port, home, program,
                                                        {"QT_QPA_PLATFORM": "xcb", "DISPLAY": DISPLAY})
        elif client == "velmora-base":
            pid, proc, session = burst_run.start_client("velmora", port, home, os.environ["STEADY_BASE"])
        else:
            pid, proc, session = burst_run.start_client(client, port, home, program)
        if pin:
            subprocess.run(["taskset", "-a", "-p", "-c", pin, str(pid)], stdout=subprocess.DEVNULL)
        c = burst_run.register(listener)
        registered = cpu_ticks(pid)
        join_ms = c.burst(joins(), "joins-done")
        cpu0 = cpu_ticks(pid)
        rss_joined = burst_run.rss_kb(pid)
        total = int(SECONDS * RATE)
        started = time.monotonic()
        sent = 0
        while sent < total:
            due = min(total, int((time.monotonic() - started) * RATE) + 1)
            if due > sent:
                c.sock.sendall("".join(message(i) for i in range(sent, due)).encode())
                sent = due
            answer_pings(c)
            time.sleep(TICK)
        c.burst(b"", "steady-done")
        cpu_s = (cpu_ticks(pid) - cpu0) / os.sysconf("SC_CLK_TCK")
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
        r = {"join_ms": join_ms, "join_cpu_s": (cpu0 - registered) / os.sysconf("SC_CLK_TCK"), "cpu_s": cpu_s, "rss_joined_kb": rss_joined, "rss_end_kb": burst_run.rss_kb(pid),
             "peak_rss_kb": e2e_run.peak_rss_kb(pid)}
        c.sock.close()
        with lock:
            print(f"{key} ({comm}) " + " ".join(f"{k}={v:.2f}" if k.endswith("cpu_s") else f"{k}={v:.0f}"
                                                for k, v in r.items()), flush=True)
            results[key].append(r)
    except Exception as e:  # one client's failure is reported, the others go on
        with lock:
            print(f"{key} failed: {e!r}", flush=True)
    finally:
        burst_run.stop_client(proc, session)
        if os.environ.get("STEADY_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


def idle(program, seconds):
    """Velmora5 (offscreen) joined and idle: its poll calls, one per wake-up."""
    listener = burst_run.loopback_listener()
    home = tempfile.mkdtemp(prefix="steady-")
    proc = None
    try:
        pid, proc, _ = burst_run.start_client("velmora", listener.getsockname()[1], home, program)
        c = burst_run.register(listener)
        c.burst(joins(), "joins-done")
        c.burst("".join(message(i) for i in range(RATE)).encode(), "messages-done")
        time.sleep(5)  # the deferred work of the joins and lines settles
        events = "syscalls:sys_enter_poll,syscalls:sys_enter_ppoll"
        out = subprocess.run(["perf", "stat", "-x", ",", "-e", events, "-p", str(pid), "--", "sleep", str(seconds)],
                             capture_output=True, text=True, check=True).stderr
        polls = sum(int(line.split(",")[0]) for line in out.splitlines()
                    if "sys_enter_" in line and line.split(",")[0].isdigit())
        print(f"velmora idle_seconds={seconds} polls={polls} per_second={polls / seconds:.2f}", flush=True)
        c.sock.close()
    finally:
        burst_run.stop_client(proc, None)
        shutil.rmtree(home, ignore_errors=True)


def ensure_display():
    probe = subprocess.run(["xdpyinfo", "-display", DISPLAY], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode == 0:
        return None
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1280x1024x24"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(1)
    return xvfb


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "idle":
        idle(sys.argv[2], float(sys.argv[3]))
        return
    if len(sys.argv) < 4 or sys.argv[1] != "compare":
        raise SystemExit(__doc__)
    program, n = sys.argv[2], int(sys.argv[3])
    clients = (sys.argv[4] if len(sys.argv) > 4 else "velmora,velmora-x,hexchat,irssi").split(",")
    xvfb = ensure_display() if any(c in ("velmora-x", "hexchat") for c in clients) else None
    results = {c: [] for c in clients}
    lock = threading.Lock()
    try:
        for rep in range(n):
            order = clients[rep % len(clients):] + clients[:rep % len(clients)]
            threads = [threading.Thread(target=run, args=(c, program, results, lock)) for c in order]
            for t in threads:
                t.start()
                time.sleep(0.2)
            for t in threads:
                t.join()
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
    med = {c: {k: statistics.median(r[k] for r in rs) for k in rs[0]} for c, rs in results.items() if rs}
    for c, m in med.items():
        print(f"median {c} ({len(results[c])} runs): join_ms={m['join_ms']:.0f} join_cpu_s={m['join_cpu_s']:.2f} "
              f"cpu_s={m['cpu_s']:.2f} "
              f"rss_joined_kb={m['rss_joined_kb']:.0f} rss_end_kb={m['rss_end_kb']:.0f} "
              f"peak_rss_kb={m['peak_rss_kb']:.0f}")
    for v in ("velmora", "velmora-x", "velmora-base"):
        for peer in ("hexchat", "irssi"):
            if v in med and peer in med:
                print(f"ratio {v}/{peer}: cpu {med[v]['cpu_s'] / max(med[peer]['cpu_s'], 1e-9):.2f}x "
                      f"join {med[v]['join_ms'] / max(med[peer]['join_ms'], 1e-9):.2f}x "
                      f"join_cpu {med[v]['join_cpu_s'] / max(med[peer]['join_cpu_s'], 1e-9):.2f}x", flush=True)


if __name__ == "__main__":
    main()
