#!/usr/bin/env python3
"""Window-opening bursts against one IRC client, from a scripted loopback server.

Every client draws on a real X server (Xvfb on BURST_DISPLAY, default ":34",
started here when none answers there): Velmora5 on it (xcb), irssi in an xterm
on it. The CPU time the display spends (Xvfb, and the xterm that draws irssi's
screen) is counted beside each client's. The clients and the display run
pinned to BURST_CORES (default "6,7"), this script (the server) to
BURST_SERVER_CORES (default "5"). BURST_PLATFORM=offscreen runs Velmora5
offscreen and irssi in tmux instead, without any X server (the tmux server
then is what draws irssi).

After registration the server sends, as fast as the socket takes them,
2,000 private messages from distinct nicks (each opens a query window), then
a PING; once that is answered, 2,000 JOINs of the client's own nick into
distinct channels (each opens a channel window), then a PING. A client may
answer a PING when it reads it, ahead of the lines before it (Velmora5 does),
so the PONG does not mark the end of the work: after each PONG the script
waits until the client's CPU time stands still (less than 3 ms in 300 ms,
benchenv.settle) and takes that last busy moment as the end of the burst
(queries_done_ms, channels_done_ms; queries_ms and channels_ms are to the
PONG). The resident set size (VmRSS) is read before each burst, at its PONG
(rss_channels_pong_kb) and once it has settled (rss_queries_kb,
rss_channels_kb, and the per-window figures from them); the CPU time is
read once the channels have settled. The windows each client logged are
counted, and a client that did not open them all is named in the report.

    burst_run.py velmora PROGRAM     one run of Velmora5 (logging on)
    burst_run.py irssi               one run of irssi (the Debian package)
    burst_run.py compare PROGRAM N   N interleaved runs of both, one at a time,
                                     the order turned each repetition
    burst_run.py ab BASE PROGRAM N   N interleaved runs of two builds of
                                     Velmora5 (before and after a change),
                                     with PROGRAM / BASE
    burst_run.py tls PROGRAM N       N interleaved runs of Velmora5 in plain
                                     text and over TLS (a pinned self-signed
                                     certificate); register_ms: accept to the
                                     client's USER
Every median has the spread of its runs (min-max) beside it, every ratio the
spread of the ratios of the runs of one repetition.

Then SIGTERM: the time until the process has ended, and whether a QUIT
reached the server. Prints per run: "<client>: queries_ms=.. queries_done_ms=..
channels_ms=.. channels_done_ms=.. rss_start_kb=.. rss_queries_kb=..
rss_channels_pong_kb=.. rss_channels_kb=.. cpu_ms=.. display_cpu_ms=..
all_cpu_ms=.. exit_ms=.. quit_seen=.." (the CPU time of both bursts). BURST=n
changes the 2,000; BURST_WRAP="perf record -g -o FILE --" runs Velmora5 under
a profiler.
"""
import os
import shutil
import signal
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchenv  # noqa: E402
import tlscert  # noqa: E402

BURST = int(os.environ.get("BURST", "2000"))
NICK = "burstme"
DISPLAY = os.environ.get("BURST_DISPLAY", ":34")
CORES = os.environ.get("BURST_CORES", "6,7")
UNDER_X = os.environ.get("BURST_PLATFORM", "xcb") != "offscreen"


def terminate(c, client):
    """SIGTERM with every window open: ms until the process is gone, and
    whether a QUIT reached the server first."""
    started = time.monotonic()
    os.kill(client.pid, signal.SIGTERM)
    quit_seen = 0
    try:
        c.wait_for(b"QUIT", timeout=20)
        quit_seen = 1
    except (SystemExit, socket.timeout, OSError):
        pass
    deadline = started + 60
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{client.pid}/stat") as f:
                if f.read().split()[2] == "Z":
                    break
        except OSError:
            break  # gone (and reaped) meanwhile
        time.sleep(0.005)
    return (time.monotonic() - started) * 1000.0, quit_seen


def start(client, port, home, program, display, tls_fingerprint=None):
    if client == "irssi":
        return benchenv.start_irssi(home, port, NICK, display, CORES)
    extra = {"UseSSL": "1", "SSLFingerprint": tls_fingerprint} if tls_fingerprint else None
    wrap = os.environ.get("BURST_WRAP", "").split()
    return benchenv.start_velmora(program, home, benchenv.velmora_servers(port, NICK, extra=extra), benchenv.LOGGING,
                                  display, CORES, wrap)


def run(client, program=None, tls=False, display=None):
    listener = benchenv.listener(1, timeout=60)
    port = listener.getsockname()[1]
    home = tempfile.mkdtemp(prefix="burst-")
    started = None
    try:
        ctx, fingerprint = tlscert.server_context(home) if tls else (None, None)
        started = start(client, port, home, program, display, fingerprint)
        c = benchenv.register(listener, NICK, ctx)
        meter = benchenv.Meter(started, display)
        rss0 = benchenv.rss_kb(started.pid)
        queries = "".join(f":q{i}!u@h{i % 50}.example PRIVMSG {NICK} :hello number {i}\r\n" for i in range(BURST))
        q_ms = c.burst(queries.encode(), "queries-done")
        q_tail = benchenv.settle(started.pid)
        rss1 = benchenv.rss_kb(started.pid)
        joins = "".join(f":{NICK}!u@h.example JOIN :#c{i}\r\n" for i in range(BURST))
        c_ms = c.burst(joins.encode(), "channels-done")
        rss2_pong = benchenv.rss_kb(started.pid)
        c_tail = benchenv.settle(started.pid)
        rss2 = benchenv.rss_kb(started.pid)
        cpu = meter.read_ms()
        exit_ms, quit_seen = terminate(c, started)
        c.sock.close()
        return {"register_ms": c.register_ms, "queries_ms": q_ms, "queries_done_ms": q_ms + q_tail,
                "channels_ms": c_ms, "channels_done_ms": c_ms + c_tail, "rss_start_kb": rss0,
                "rss_queries_kb": rss1, "rss_channels_pong_kb": rss2_pong, "rss_channels_kb": rss2, **cpu, "exit_ms": exit_ms, "quit_seen": quit_seen,
                "query_logs": benchenv.count_logged(home, "q"), "channel_logs": benchenv.count_logged(home, "c")}
    finally:
        if started:
            started.stop()
        shutil.rmtree(home, ignore_errors=True)


def check_windows(runs):
    """Names a client whose logs show that it did not open every window."""
    for c, rs in runs.runs.items():
        for r in rs:
            for key, what in (("query_logs", "query"), ("channel_logs", "channel")):
                if r[key] < BURST:
                    runs.note(c, f"logged {r[key]} of {BURST} {what} windows in repetition {r['rep'] + 1}")


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("velmora", "irssi", "compare", "tls", "ab"):
        raise SystemExit(__doc__)
    server_cores = os.environ.get("BURST_SERVER_CORES", "5")
    os.sched_setaffinity(0, {int(c) for c in server_cores.split(",")})
    display = benchenv.Display(DISPLAY, CORES) if UNDER_X else None
    benchenv.headline(f"cores {CORES} (server {server_cores}), "
                      + (f"under X ({display.describe()})" if display else "offscreen"))
    try:
        if sys.argv[1] == "tls":
            program, n = sys.argv[2], int(sys.argv[3])
            runs = benchenv.interleave("burst", ["plain", "tls"], n,
                                       lambda mode, rep: run("velmora", program, mode == "tls", display))
            runs.report(("register_ms", "queries_ms", "channels_ms", "cpu_ms", "display_cpu_ms", "all_cpu_ms",
                         "rss_channels_kb", "exit_ms"), [("tls", "plain")])
            regs = {m: statistics.median(runs.values(m, "register_ms")) for m in ("plain", "tls")}
            print(f"tls registers +{regs['tls'] - regs['plain']:.0f} ms later", flush=True)
        elif sys.argv[1] == "ab":
            builds = {"base": sys.argv[2], "new": sys.argv[3]}
            runs = benchenv.interleave("burst", ["base", "new"], int(sys.argv[4]),
                                       lambda which, rep: run("velmora", builds[which], display=display))
            check_windows(runs)
            runs.report(("queries_ms", "queries_done_ms", "channels_ms", "channels_done_ms", "cpu_ms",
                         "display_cpu_ms", "all_cpu_ms", "rss_channels_kb", "exit_ms"), [("new", "base")])
        elif sys.argv[1] in ("velmora", "irssi"):
            r = run(sys.argv[1], sys.argv[2] if sys.argv[1] == "velmora" else None, display=display)
            benchenv.show_run("burst", sys.argv[1], r)
        else:
            program, n = sys.argv[2], int(sys.argv[3])
            runs = benchenv.interleave("burst", ["velmora", "irssi"], n,
                                       lambda client, rep: run(client, program, display=display))
            for c, rs in runs.runs.items():
                for r in rs:
                    r["query_window_kb"] = (r["rss_queries_kb"] - r["rss_start_kb"]) / BURST
                    r["channel_window_kb"] = (r["rss_channels_kb"] - r["rss_queries_kb"]) / BURST
            check_windows(runs)
            runs.report(("queries_ms", "queries_done_ms", "channels_ms", "channels_done_ms", "cpu_ms",
                         "display_cpu_ms", "all_cpu_ms", "rss_start_kb", "rss_channels_pong_kb", "rss_channels_kb",
                         "query_window_kb", "channel_window_kb", "exit_ms"), [("velmora", "irssi")])
        benchenv.footline()
    finally:
        if display:
            display.close()


if __name__ == "__main__":
    main()
