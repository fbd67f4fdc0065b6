#!/usr/bin/env python3
"""Hostile local files against the log reader and writer of Velmora5.

Each run starts the client (offscreen, its own program folder, logging on)
with two servers, as hostile_run.py does: the scripted server of the case and
a probe server on another connection that sends a PING every 10 ms and keeps
the longest time to its PONG (the event loop's longest stall). Before the
start the case lays files in logs/Hostile/Channels/ for the channel #x; after
registration the server sends the client's JOIN of #x (the window opens,
restores its log and logs the join) and a PING: the time to that PONG is the
time the client took to open the window.

    logfiles_run.py compare BEFORE AFTER N [CASE...]

runs N interleaved rounds of both programs for each case (BEFORE AFTER, one
at a time) and prints the medians with their spread and the after/before
ratios with the spread of each round's ratio. Cases:
  linebreaks  366 day logs of 4 MB holding only line breaks
  mblines     100 day logs each holding one line of 1 MB
  ordinary    100 day logs of 2,000 ordinary lines each (the quiet figure)
  twenty      the same logs for 20 channels, joined at once
  fifo        a FIFO at today's log path of #x
Per run: open_ms (JOIN to the PONG; a run without one within HANG_S s is
left out of it and named in a note), stall_ms,
peak_rss_kb (the process's high-water mark after the join), errors_lines (lines
of errors.txt naming the log). The day files are made once under a scratch
folder and hard-linked into each run's folder (today's file is copied).
"""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "hostile"))
import benchenv  # noqa: E402  (ports, the interleaving and the report)
from hostile_run import Conn, Probe, listener, NICK  # noqa: E402

SETTLE_S = 1.0
HANG_S = int(os.environ.get("LOGFILES_HANG_S", "60"))
CHANNEL = "#x"


def day_names(days):
    today = datetime.date.today()
    return [f"{CHANNEL} - {(today - datetime.timedelta(days=d)).isoformat()}.txt" for d in range(days)]


def template(scratch, case):
    """The case's day files, made once."""
    folder = os.path.join(scratch, case)
    if os.path.isdir(folder):
        return folder
    os.makedirs(folder + ".part", exist_ok=True)
    if case == "linebreaks":
        days, body = 366, b"\n" * (4 * 1024 * 1024)
    elif case == "mblines":
        days, body = 100, b"[09:00] <ann> " + b"x" * (1024 * 1024) + b"\r\n"
    elif case == "ordinary":
        days = 100
        body = b"Session Start: Mon Dec 14 09:00:00 2026\r\nSession Ident: #x\r\n" + b"".join(
            b"[12:34] <someone%d> a line of ordinary chat of about the usual length, number %d\r\n" % (i % 97, i)
            for i in range(2000))
    else:
        days, body = 0, b""
    for name in day_names(days):
        with open(os.path.join(folder + ".part", name), "wb") as f:
            f.write(body)
    os.rename(folder + ".part", folder)
    return folder


def channels_of(case):
    return [f"{CHANNEL}{i}" for i in range(20)] if case == "twenty" else [CHANNEL]


def lay_logs(home, scratch, case):
    channels = os.path.join(home, "logs", "Hostile", "Channels")
    os.makedirs(channels)
    today = day_names(1)[0]
    if case == "fifo":
        os.mkfifo(os.path.join(channels, today))
        return
    src = template(scratch, "ordinary" if case == "twenty" else case)
    for channel in channels_of(case):
        for name in os.listdir(src):
            mine = channel + name[len(CHANNEL):]
            if name == today:
                shutil.copy(os.path.join(src, name), os.path.join(channels, mine))
            else:
                os.link(os.path.join(src, name), os.path.join(channels, mine))


def one(program, case, scratch):
    home = tempfile.mkdtemp(prefix="logfiles-")
    hostile, probe_l = listener(), listener()
    shutil.copy(program, os.path.join(home, "Velmora5"))
    for module in ("velmora5-net.so", "velmora5-spell.so"):
        built = os.path.join(os.path.dirname(program), module)
        if os.path.exists(built):
            shutil.copy(built, os.path.join(home, module))
    with open(os.path.join(home, "servers.ini"), "w") as f:
        f.write(f"[ServerList]\nList=2\n[1]\nServerName=127.0.0.1\nPort={hostile.getsockname()[1]}\n"
                f"Nickname={NICK}\nAutoStartup=1\n"
                f"[2]\nServerName=127.0.0.1\nPort={probe_l.getsockname()[1]}\n"
                f"Nickname={NICK}\nAutoStartup=1\n")
    with open(os.path.join(home, "velmora.ini"), "w") as f:
        f.write("[Main Settings]\nCheckBeforeClose=0\nReconnectServer=0\n"
                "[Log Settings]\nConsoleLog=1\nChannelLog=1\nQueryLog=1\n")
    lay_logs(home, scratch, case)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
               XDG_CACHE_HOME=home, ASAN_OPTIONS=os.environ.get("HOSTILE_ASAN_OPTIONS", "detect_leaks=0"))
    proc = subprocess.Popen([os.path.join(home, "Velmora5")], cwd=home, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    probe = Probe(probe_l)
    probe.start()
    open_ms = float("nan")  # no PONG: a hang
    try:
        sock, _ = hostile.accept()
        c = Conn(sock)
        c.wait_for(b"USER")
        sock.sendall(f":srv 001 {NICK} :hi\r\n:srv 005 {NICK} NETWORK=Hostile :ok\r\n"
                     f":srv 422 {NICK} :none\r\nPING :registered\r\n".encode())
        c.wait_for(b"registered")
        probe.ready.wait(60)
        time.sleep(0.3)
        probe.measure = True
        started = time.monotonic()
        sock.sendall("".join(f":{NICK}!u@h JOIN :{c}\r\n:bob!b@h PRIVMSG {c} :hello\r\n"
                             for c in channels_of(case)).encode())
        # The window is made and shown a turn or more after its JOIN: the
        # PING comes once it has surely begun.
        time.sleep(SETTLE_S)
        sock.sendall(b"PING :join-done\r\n")
        try:
            c.wait_for(b"join-done", timeout=HANG_S)
            open_ms = (time.monotonic() - started) * 1000.0
        except (OSError, EOFError):
            pass
        probe.measure = False
        peak = benchenv.peak_rss_kb(proc.pid)
        time.sleep(1.2)  # the log's flush
    finally:
        probe.stop = True
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    errors = os.path.join(home, "logs", "errors.txt")
    errors_lines = 0
    if os.path.exists(errors):
        with open(errors, "rb") as f:
            errors_lines = sum(1 for line in f if CHANNEL.encode() + b" - " in line)
    shutil.rmtree(home, ignore_errors=True)
    return {"open_ms": open_ms, "stall_ms": probe.longest, "peak_rss_kb": peak, "errors_lines": errors_lines}


def main():
    if len(sys.argv) < 5 or sys.argv[1] != "compare":
        raise SystemExit(__doc__)
    before, after, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
    cases = sys.argv[5:] or ["ordinary", "linebreaks", "mblines", "fifo"]
    scratch = os.environ.get("LOGFILES_SCRATCH") or tempfile.mkdtemp(prefix="logfiles-days-")
    benchenv.headline(f"logfiles: {len(cases)} cases, {n} rounds")
    keys = ("open_ms", "stall_ms", "peak_rss_kb", "errors_lines")
    programs = {"before": before, "after": after}
    try:
        for case in cases:
            runs = benchenv.interleave(case, ["before", "after"], n,
                                       lambda label, rep: one(programs[label], case, scratch), fixed=True)
            for label, rows in runs.runs.items():
                hangs = sum(1 for r in rows if r["open_ms"] != r["open_ms"])
                if hangs:
                    runs.note(label, f"no PONG within {HANG_S} s in {hangs} of {len(rows)} runs (left out of open_ms)")
            runs.report(keys, [("after", "before")])
    finally:
        if not os.environ.get("LOGFILES_SCRATCH"):
            shutil.rmtree(scratch, ignore_errors=True)
    benchenv.footline()


if __name__ == "__main__":
    main()
