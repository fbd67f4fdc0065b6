#!/usr/bin/env python3
"""Memory after many lines over time: two builds of Velmora5, one after
another, against a loopback server of the benchmark's own.

After registration the server sends JOINs of the client's own nick into 200
channels (each with a NAMES reply of 20 members and its end), then a PING.
Then it sends 1,000 lines to each channel, spread evenly over 60 s (the
channels in turn; nick colours, colour codes, mentions of the client's nick
and links as in bench/endtoend), then a PING. Once that is answered the
client rests for a settle time (5 s) and its memory is read: the resident
set (VmRSS), its peak (VmHWM) and the proportional set (Pss). The CPU time
of the lines (the client's, its display's, both) is reported beside them.

    lines_run.py compare PROGRAM_A PROGRAM_B N
        N repetitions of A then B (A B A B ...), one at a time, each against
        a server of its own. Both draw on one Xvfb (LINES_DISPLAY, default
        ":35", started here when none answers there), pinned with it to
        LINES_CORES (default "6,7"); this script (the server) runs on
        LINES_SERVER_CORES (default "5"). LINES_PLATFORM=offscreen runs both
        offscreen, without any X server.

    lines_run.py one PROGRAM
        One run of one build.

LINES_CHANNELS, LINES_PER_CHANNEL, LINES_SECONDS, LINES_MEMBERS and
LINES_SETTLE change the 200, 1,000, 60 s, 20 and 5 s. Ports come from
BENCH_PORTS. Prints one line per run, then the medians with their spread
(min-max) and B / A with the spread of the per-repetition ratios.
"""
import os
import shutil
import sys
import tempfile
import time

for _folder in ("..", "../endtoend"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), _folder))
import benchenv  # noqa: E402
import e2e_run  # noqa: E402  (the chat lines)

NICK = "linesme"
CHANNELS = int(os.environ.get("LINES_CHANNELS", "200"))
PER_CHANNEL = int(os.environ.get("LINES_PER_CHANNEL", "1000"))
SECONDS = float(os.environ.get("LINES_SECONDS", "60"))
MEMBERS = int(os.environ.get("LINES_MEMBERS", "20"))
SETTLE = float(os.environ.get("LINES_SETTLE", "5"))
DISPLAY = os.environ.get("LINES_DISPLAY", ":35")
CORES = os.environ.get("LINES_CORES", "6,7")
UNDER_X = os.environ.get("LINES_PLATFORM", "xcb") != "offscreen"
TICK = 0.05
KEYS = ("join_ms", "lines_ms", "cpu_s", "display_cpu_s", "all_cpu_s", "rss_joined_kb", "rss_end_kb", "peak_rss_kb",
        "pss_end_kb")


def member(c, i):
    return f"l{c:03d}u{i:03d}"


def joins():
    out = []
    for c in range(CHANNELS):
        out.append(f":{NICK}!u@h.example JOIN :#lines{c}\r\n")
        names = [("@" if i == 0 else "") + member(c, i) for i in range(MEMBERS - 1)] + [NICK]
        out.append(f":srv 353 {NICK} = #lines{c} :{' '.join(names)}\r\n")
        out.append(f":srv 366 {NICK} #lines{c} :End of NAMES list\r\n")
    return "".join(out).encode()


def line(i):
    """Line i: the channels take turns, so every channel fills at the same pace."""
    c = i % CHANNELS
    nick = member(c, (i * 7919) % (MEMBERS - 1))
    return f":{nick}!u{i % 97}@host{i % 13}.example PRIVMSG #lines{c} :{e2e_run.chat_text(i, nick, NICK)}\r\n"


def run(program, display):
    lst = benchenv.listener(1, timeout=60)
    home = tempfile.mkdtemp(prefix="lines-")
    started = None
    try:
        started = benchenv.start_velmora(program, home, benchenv.velmora_servers(lst.getsockname()[1], NICK),
                                         benchenv.LOGGING, display, CORES)
        c = benchenv.register(lst, NICK)
        join_ms = c.burst(joins(), "joins-done")
        rss_joined = benchenv.rss_kb(started.pid)
        meter = benchenv.Meter(started, display)
        total = CHANNELS * PER_CHANNEL
        rate = total / SECONDS
        began = time.monotonic()
        sent = 0
        while sent < total:
            due = min(total, int((time.monotonic() - began) * rate) + 1)
            if due > sent:
                c.sock.sendall("".join(line(i) for i in range(sent, due)).encode())
                sent = due
            time.sleep(TICK)
        c.burst(b"", "lines-done")
        lines_ms = (time.monotonic() - began) * 1000.0
        cpu = meter.read_ms()
        time.sleep(SETTLE)
        r = {"join_ms": join_ms, "lines_ms": lines_ms, "cpu_s": cpu["cpu_ms"] / 1000,
             "display_cpu_s": cpu["display_cpu_ms"] / 1000, "all_cpu_s": cpu["all_cpu_ms"] / 1000,
             "rss_joined_kb": rss_joined, "rss_end_kb": benchenv.rss_kb(started.pid),
             "peak_rss_kb": benchenv.peak_rss_kb(started.pid), "pss_end_kb": benchenv.pss_kb(started.pid),
             "channel_logs": benchenv.count_logged(home, "lines")}
        c.sock.close()
        return r
    finally:
        if started:
            started.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "one":
        programs, n = {"one": sys.argv[2]}, 1
    elif len(sys.argv) == 5 and sys.argv[1] == "compare":
        programs, n = {"A": sys.argv[2], "B": sys.argv[3]}, int(sys.argv[4])
    else:
        raise SystemExit(__doc__)
    server_cores = os.environ.get("LINES_SERVER_CORES", "5")
    os.sched_setaffinity(0, {int(c) for c in server_cores.split(",")})
    display = benchenv.Display(DISPLAY, CORES) if UNDER_X else None
    try:
        benchenv.headline(f"lines: cores {CORES} (server {server_cores}), "
                          + (f"under X ({display.describe()})" if display else "offscreen")
                          + f", {CHANNELS} channels x {PER_CHANNEL} lines over {SECONDS:.0f} s, settle {SETTLE:.0f} s")
        runs = benchenv.interleave("lines", list(programs), n, lambda p, rep: run(programs[p], display), fixed=True)
        for p, rs in runs.runs.items():
            for r in rs:
                if r["channel_logs"] < CHANNELS:
                    runs.note(p, f"logged {r['channel_logs']} of {CHANNELS} channels in repetition {r['rep'] + 1}")
        runs.report(KEYS, [("B", "A")])
        benchenv.footline()
    finally:
        if display:
            display.close()


if __name__ == "__main__":
    main()
