#!/usr/bin/env python3
"""Steady traffic against IRC clients, one after another, from a loopback
server of the benchmark's own.

After registration the server sends 50 JOINs of the client's own nick, each
with a NAMES reply of 500 members (ops, voices, plain) and its end, then a
PING: the time from the first JOIN to the PONG is the join set-up. Then it
sends 200 messages per second, spread over the channels, for 120 s (nick
colours, colour codes, mentions of the client's nick and links as in
bench/endtoend), then a PING. The CPU time from the PONG of the joins to the
PONG after the last message is the steady cost: the client's own (cpu_s),
its drawing's (display_cpu_s: the X server, and the xterm that draws irssi)
and both (all_cpu_s); the CPU time of the joins is reported beside their
wall time.

    steady_run.py compare PROGRAM N [CLIENTS]
        N repetitions; in each, every client runs in turn, one at a time,
        against a server of its own (the order turned each repetition).
        CLIENTS is a comma list of velmora (under X), velmora-off (offscreen,
        without any X server), velmora-base (the program STEADY_BASE names,
        under X: a before-and-after in the same run), hexchat (as the
        unprivileged user BENCH_USER, default "velbench") and irssi (in an
        xterm); default velmora,hexchat,irssi. Every client draws on one
        Xvfb (STEADY_DISPLAY, default ":32", started here when none answers
        there); the clients and the display are pinned to STEADY_CORES
        (default "6,7").

    steady_run.py idle PROGRAM SECONDS
        Velmora5 (offscreen) after the joins and one second of lines, then
        idle: its poll calls (each one wake-up) over SECONDS.

STEADY_SECONDS, STEADY_RATE, STEADY_CHANNELS and STEADY_MEMBERS change the
120 s, 200/s, 50 and 500. Prints one line per run and, at the end, the
medians with their spread and the Velmora5 / peer ratios with the spread of
the pairs. STEADY_KEEP=1 keeps each client's folder (settings, logs).
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

for _folder in ("..", "../endtoend"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), _folder))
import benchenv  # noqa: E402
import e2e_run  # noqa: E402  (the chat lines)

NICK = "steadyme"
SECONDS = float(os.environ.get("STEADY_SECONDS", "120"))
RATE = int(os.environ.get("STEADY_RATE", "200"))
CHANNELS = int(os.environ.get("STEADY_CHANNELS", "50"))
MEMBERS = int(os.environ.get("STEADY_MEMBERS", "500"))
DISPLAY = os.environ.get("STEADY_DISPLAY", ":32")
CORES = os.environ.get("STEADY_CORES", "6,7")
TICK = 0.05
KEYS = ("join_ms", "join_cpu_s", "cpu_s", "display_cpu_s", "all_cpu_s", "rss_joined_kb", "rss_end_kb", "peak_rss_kb")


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


def start(client, port, home, program, display, cores):
    if client == "hexchat":
        return benchenv.start_hexchat(home, display, f"irc://127.0.0.1:{port}/", NICK, logging=True, cores=cores)
    if client == "irssi":
        return benchenv.start_irssi(home, port, NICK, display, cores)
    if client == "velmora-base":
        program = os.environ["STEADY_BASE"]
    return benchenv.start_velmora(program, home, benchenv.velmora_servers(port, NICK), benchenv.LOGGING,
                                  None if client == "velmora-off" else display, cores)


def run(client, program, display, cores):
    """One client's run: the joins, then the steady lines; its figures."""
    lst = benchenv.listener(1, timeout=60)
    port = lst.getsockname()[1]
    home = tempfile.mkdtemp(prefix="steady-")
    started = None
    try:
        started = start(client, port, home, program, display, cores)
        c = benchenv.register(lst, NICK)
        meter = benchenv.Meter(started, None if client == "velmora-off" else display)
        join_ms = c.burst(joins(), "joins-done")
        join_cpu_s = meter.read_ms()["cpu_ms"] / 1000
        meter.restart()
        rss_joined = benchenv.rss_kb(started.pid)
        total = int(SECONDS * RATE)
        began = time.monotonic()
        sent = 0
        while sent < total:
            due = min(total, int((time.monotonic() - began) * RATE) + 1)
            if due > sent:
                c.sock.sendall("".join(message(i) for i in range(sent, due)).encode())
                sent = due
            answer_pings(c)
            time.sleep(TICK)
        c.burst(b"", "steady-done")
        cpu = meter.read_ms()
        r = {"join_ms": join_ms, "join_cpu_s": join_cpu_s, "cpu_s": cpu["cpu_ms"] / 1000,
             "display_cpu_s": cpu["display_cpu_ms"] / 1000, "all_cpu_s": cpu["all_cpu_ms"] / 1000,
             "rss_joined_kb": rss_joined, "rss_end_kb": benchenv.rss_kb(started.pid),
             "peak_rss_kb": benchenv.peak_rss_kb(started.pid)}
        c.sock.close()
        return r
    finally:
        if started:
            started.stop()
        if os.environ.get("STEADY_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


def idle(program, seconds):
    """Velmora5 (offscreen) joined and idle: its poll calls, one per wake-up."""
    lst = benchenv.listener(1, timeout=60)
    home = tempfile.mkdtemp(prefix="steady-")
    started = None
    try:
        started = benchenv.start_velmora(program, home, benchenv.velmora_servers(lst.getsockname()[1], NICK),
                                         benchenv.LOGGING)
        c = benchenv.register(lst, NICK)
        c.burst(joins(), "joins-done")
        c.burst("".join(message(i) for i in range(RATE)).encode(), "messages-done")
        time.sleep(5)  # the deferred work of the joins and lines settles
        events = "syscalls:sys_enter_poll,syscalls:sys_enter_ppoll"
        out = subprocess.run(["perf", "stat", "-x", ",", "-e", events, "-p", str(started.pid), "--", "sleep",
                              str(seconds)], capture_output=True, text=True, check=True).stderr
        polls = sum(int(line.split(",")[0]) for line in out.splitlines()
                    if "sys_enter_" in line and line.split(",")[0].isdigit())
        print(f"velmora idle_seconds={seconds} polls={polls} per_second={polls / seconds:.2f}", flush=True)
        c.sock.close()
    finally:
        if started:
            started.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "idle":
        idle(sys.argv[2], float(sys.argv[3]))
        return
    if len(sys.argv) < 4 or sys.argv[1] != "compare":
        raise SystemExit(__doc__)
    program, n = sys.argv[2], int(sys.argv[3])
    clients = (sys.argv[4] if len(sys.argv) > 4 else "velmora,hexchat,irssi").split(",")
    display = benchenv.Display(DISPLAY, CORES)
    try:
        benchenv.headline(f"steady: cores {CORES}, {display.describe()}, {CHANNELS} channels x {MEMBERS}, "
                          f"{RATE} lines/s for {SECONDS:.0f} s")
        runs = benchenv.interleave("steady", clients, n, lambda c, rep: run(c, program, display, CORES))
        pairs = [(v, p) for v in clients if v.startswith("velmora") for p in ("hexchat", "irssi")]
        pairs += [("velmora", "velmora-base"), ("velmora", "velmora-off")]
        runs.report(KEYS, pairs)
        benchenv.footline()
    finally:
        display.close()


if __name__ == "__main__":
    main()
