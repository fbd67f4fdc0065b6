#!/usr/bin/env python3
"""End-to-end run of one IRC client against a scripted loopback server.

The server registers the client, sends a JOIN of #bench with a NAMES reply of
20,000 members, then 100,000 channel messages (nick colours, colour codes,
mentions of the client's nick, links), then PING. The run measures the time
from the client's connection to its PONG, the client's peak resident set
size (VmHWM) and its CPU time and its drawing's, then ends the client.

    e2e_run.py velmora PROGRAM      the Velmora5 binary (logging on,
                                    auto-connect and auto-join from servers.ini)
    e2e_run.py irssi                irssi (the Debian package)
    e2e_run.py hexchat              HexChat (the Debian package) as the
                                    unprivileged user BENCH_USER, logging on
                                    (needs E2E_DISPLAY)
    e2e_run.py compare PROGRAM BASE N
                                    N repetitions of Velmora5 PROGRAM and the
                                    build BASE, one after the other (A B A B,
                                    the order turned each repetition); prints
                                    each run, the medians with min-max and
                                    PROGRAM / BASE with the per-pair spread
    e2e_run.py serve                only the server: prints its port, serves one
                                    client started by hand (the in-process stall
                                    probe, tests/mainwindow/ReceiveStallTest.cpp,
                                    has a server of its own with this traffic)

E2E_DISPLAY (an X display such as ":33") has every client draw there:
Velmora5 on it, HexChat on it, irssi in an xterm on it; the display's CPU
time (the X server's and the xterm's) is counted as the client's drawing.
Without it Velmora5 runs offscreen and irssi in a tmux server of its own
(which is then what draws it). E2E_TASKSET="6,7" pins the client (and the
display) to those cores.

E2E_TLS=1 makes Velmora5 connect over TLS (a pinned self-signed certificate;
the server side is Python's ssl module); compare it with a plain run of the
same traffic, interleaved, for the TLS cost.

Prints one line: "<client> connect_to_pong_ms=<ms> peak_rss_kb=<kb> cpu_s=<s>
display_cpu_s=<s> terminal_cpu_s=<s> connect_to_done_ms=<ms> cpu_done_s=<s>
display_cpu_done_s=<s> peak_rss_done_kb=<kb>" (the "done" figures are read
once the client's CPU stands still after the PONG: a client that answers the
PING when it reads it may still be handling the lines before it; the time to
done ends at the last busy moment seen; display_cpu_s: the X server's and the
terminal's, or irssi's tmux server's; terminal_cpu_s: the terminal's or the
tmux server's alone; on stderr the name of the process measured). E2E_KEEP=1
keeps the client's folder (settings, logs) and prints its path.
E2E_WRAP="perf record -g -o FILE --" runs Velmora5 under a profiler (the
figures are then the profiler's).
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchenv  # noqa: E402
import tlscert  # noqa: E402

MEMBERS = int(os.environ.get("E2E_MEMBERS", "20000"))
MESSAGES = int(os.environ.get("E2E_MESSAGES", "100000"))
NICK = "benchme"


def chat_text(i, nick, own):
    """Message i from nick: colour codes, a mention of own, links or plain chatter in turn."""
    kind = i % 4
    if kind == 0:
        return f"\x03{i % 16},{(i + 3) % 16}coloured\x03 line {i} with \x02bold\x02 and \x1funderline\x1f"
    if kind == 1:
        return f"{own}: are you there? message {i}"
    if kind == 2:
        return f"see https://example.org/page/{i}?q=x and www.example.com/{i}"
    return f"plain chatter number {i} from {nick} about nothing in particular"


def traffic():
    """The bytes the server sends after registration, built once."""
    out = []
    out.append(f":{NICK}!u@127.0.0.1 JOIN :#bench\r\n")
    names = [f"m{i:05d}" for i in range(MEMBERS)]
    names[0] = "@" + names[0]
    for i in range(0, MEMBERS, 60):
        out.append(f":bench.server 353 {NICK} = #bench :{' '.join(names[i:i + 60])}\r\n")
    out.append(f":bench.server 353 {NICK} = #bench :{NICK}\r\n")
    out.append(f":bench.server 366 {NICK} #bench :End of NAMES list\r\n")
    for i in range(MESSAGES):
        nick = f"m{(i * 7919) % MEMBERS:05d}"
        text = chat_text(i, nick, NICK)
        out.append(f":{nick}!u{i % 97}@host{i % 13}.example PRIVMSG #bench :{text}\r\n")
    # The end marker: a PING without a source, as servers send it. A client
    # may answer it as soon as it reads it (Velmora5 does, ahead of a
    # backlog): the "done" figures wait until its CPU stands still.
    out.append("PING :bench-end\r\n")
    return "".join(out).encode()


def serve(listener, payload, tls_ctx=None):
    """Accepts one client, plays the traffic, returns (ms to PONG, socket)."""
    conn, _ = listener.accept()
    started = time.monotonic()
    conn.settimeout(600)
    if tls_ctx is not None:
        conn = tls_ctx.wrap_socket(conn, server_side=True)
    buf = b""
    # Registration: NICK and USER (a PASS or CAP is ignored).
    while b"USER" not in buf or b"NICK" not in buf:
        chunk = conn.recv(4096)
        if not chunk:
            raise SystemExit("client closed before registering")
        buf += chunk
        if b"CAP LS" in buf:
            conn.sendall(b":bench.server CAP * LS :\r\n")
    welcome = (
        f":bench.server 001 {NICK} :Welcome {NICK}\r\n"
        f":bench.server 002 {NICK} :Your host is bench.server\r\n"
        f":bench.server 003 {NICK} :This server was created today\r\n"
        f":bench.server 004 {NICK} bench.server bench-1 iow biklmnopstv\r\n"
        f":bench.server 005 {NICK} PREFIX=(ov)@+ CHANTYPES=# NETWORK=Bench :are supported\r\n"
        f":bench.server 422 {NICK} :MOTD File is missing\r\n"
    ).encode()
    conn.sendall(welcome + payload)
    buf = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            raise SystemExit("client closed before PONG")
        buf = (buf + chunk)[-4096:]
        if b"PONG" in buf and b"bench-end" in buf[buf.find(b"PONG"):]:
            break
    return (time.monotonic() - started) * 1000.0, conn


def start(client, port, home, display, cores):
    """The client, started; with a TLS context for the server when asked."""
    if client == "velmora":
        tls_ctx, extra = None, None
        if os.environ.get("E2E_TLS") == "1":
            tls_ctx, fingerprint = tlscert.server_context(home)
            extra = {"UseSSL": "1", "SSLFingerprint": fingerprint}
        servers = benchenv.velmora_servers(port, NICK, ["#bench"], extra)
        return benchenv.start_velmora(sys.argv[2], home, servers, benchenv.LOGGING, display, cores,
                                      os.environ.get("E2E_WRAP", "").split()), tls_ctx
    if client == "hexchat":
        if display is None:
            raise SystemExit("HexChat draws on a display: set E2E_DISPLAY")
        return benchenv.start_hexchat(home, display, f"irc://127.0.0.1:{port}/#bench", NICK, logging=True,
                                      cores=cores), None
    return benchenv.start_irssi(home, port, NICK, display, cores, ["#bench"]), None


KEYS = ("connect_to_pong_ms", "cpu_s", "display_cpu_s", "peak_rss_kb", "connect_to_done_ms", "cpu_done_s",
        "display_cpu_done_s", "peak_rss_done_kb")


def compare(program, base, reps):
    """PROGRAM and BASE in turn, each run in a process of its own (its own
    server and folder), never two at once."""
    import subprocess
    programs = {"velmora": program, "velmora-base": base}

    def one(client, _rep):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "velmora", programs[client]],
                             capture_output=True, text=True, timeout=900)
        line = next((l for l in out.stdout.splitlines() if l.startswith("velmora ")), None)
        if out.returncode != 0 or line is None:
            raise RuntimeError(f"exit {out.returncode}: {out.stderr.strip()[-300:]}")
        fields = dict(f.split("=", 1) for f in line.split()[1:])
        return {k: float(fields[k]) for k in KEYS}

    benchenv.headline(f"e2e compare: {MEMBERS} members, {MESSAGES} lines, cores {os.environ.get('E2E_TASKSET')}, "
                      f"display {os.environ.get('E2E_DISPLAY') or 'offscreen'}")
    runs = benchenv.interleave("e2e", ["velmora", "velmora-base"], reps, one)
    runs.report(KEYS, [("velmora", "velmora-base")])
    benchenv.footline()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    if len(sys.argv) < 2 or sys.argv[1] not in ("velmora", "irssi", "hexchat", "serve"):
        raise SystemExit(__doc__)
    client = sys.argv[1]
    payload = traffic()
    lst = benchenv.listener(1, timeout=60)
    port = lst.getsockname()[1]
    if client == "serve":
        print(port, flush=True)
        ms, conn = serve(lst, payload)
        conn.close()
        print(f"connect_to_end_ms={ms:.0f}", flush=True)
        return
    home = tempfile.mkdtemp(prefix="e2e-")
    cores = os.environ.get("E2E_TASKSET")
    display = benchenv.Display(os.environ["E2E_DISPLAY"], cores) if os.environ.get("E2E_DISPLAY") else None
    started = None
    try:
        started, tls_ctx = start(client, port, home, display, cores)
        meter = benchenv.Meter(started, display)
        terminal0 = started.drawing_ns()
        ms, conn = serve(lst, payload, tls_ctx)
        rss = benchenv.peak_rss_kb(started.pid)
        cpu = meter.read_ms()
        terminal_s = (started.drawing_ns() - terminal0) / 1e9
        # A client may answer the PING when it reads it, ahead of lines it
        # still has to handle: the work ends when its CPU stands still.
        done_ms = ms + benchenv.settle(started.pid)
        done = meter.read_ms()
        rss_done = benchenv.peak_rss_kb(started.pid)
        with open(f"/proc/{started.pid}/comm") as f:
            print(f"measured={f.read().strip()}", file=sys.stderr)
        conn.close()
        if tls_ctx is not None:
            client += "-tls"
        print(f"{client} connect_to_pong_ms={ms:.0f} peak_rss_kb={rss} cpu_s={cpu['cpu_ms'] / 1000:.2f} "
              f"display_cpu_s={cpu['display_cpu_ms'] / 1000:.2f} terminal_cpu_s={terminal_s:.2f} "
              f"connect_to_done_ms={done_ms:.0f} cpu_done_s={done['cpu_ms'] / 1000:.2f} "
              f"display_cpu_done_s={done['display_cpu_ms'] / 1000:.2f} peak_rss_done_kb={rss_done}", flush=True)
    finally:
        if started:
            started.stop()
        if display:
            display.close()
        if os.environ.get("E2E_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
