#!/usr/bin/env python3
"""End-to-end run of one IRC client against a scripted loopback server.

The server registers the client, sends a JOIN of #bench with a NAMES reply of
20,000 members, then 100,000 channel messages (nick colours, colour codes,
mentions of the client's nick, links), then PING. The run measures the time
from the client's connection to its PONG and the client's peak resident set
size (VmHWM), then ends the client.

    e2e_run.py velmora PROGRAM      the Velmora5 binary (offscreen, logging on,
                                    auto-connect and auto-join from servers.ini)
    e2e_run.py irssi                irssi (the Debian package) in a tmux session
                                    (E2E_XTERM=1: in an xterm on DISPLAY)
    e2e_run.py hexchat              HexChat (the Debian package) on DISPLAY as the
                                    unprivileged user STEADY_USER, logging on
    e2e_run.py serve                only the server: prints its port, serves one
                                    client started by hand (the in-process stall
                                    probe, tests/mainwindow/ReceiveStallTest.cpp,
                                    has a server of its own with this traffic)

E2E_TLS=1 makes Velmora5 connect over TLS (a pinned self-signed certificate;
the server side is Python's ssl module); compare it with a plain run of the
same traffic, interleaved, for the TLS cost.

Prints one line: "<client> connect_to_pong_ms=<ms> peak_rss_kb=<kb> cpu_s=<s>
display_cpu_s=<s>" (display_cpu_s: irssi's own tmux server or xterm, 0 for the
others; an X server is counted by the caller; on stderr the name of the process measured). E2E_KEEP=1
keeps the client's folder (settings, logs) and prints its path. E2E_WRAP="perf record -g
-o FILE --" runs Velmora5 under a profiler (the figures are then the profiler's).
E2E_PLATFORM (default "offscreen") is Velmora5's Qt platform ("xcb" with DISPLAY
for an X server); E2E_TASKSET="6,7" pins either client to those cores.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "steady"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "burst"))
import benchenv  # noqa: E402  (ports below the ephemeral range)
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
    # The end marker: a PING without a source, as servers send it; both
    # clients answer it with PONG only once every line before it is handled.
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


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def cpu_seconds(pid):
    """utime + stime of the process so far (steadier than the wall time on a busy machine)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("velmora", "irssi", "hexchat", "serve"):
        raise SystemExit(__doc__)
    client = sys.argv[1]
    payload = traffic()
    listener = benchenv.listener(1)
    port = listener.getsockname()[1]
    if client == "serve":
        print(port, flush=True)
        listener.settimeout(60)
        ms, conn = serve(listener, payload)
        conn.close()
        print(f"connect_to_end_ms={ms:.0f}", flush=True)
        return
    home = tempfile.mkdtemp(prefix="e2e-")
    pin = ["taskset", "-c", os.environ["E2E_TASKSET"]] if os.environ.get("E2E_TASKSET") else []
    session = None
    display_pid = None
    proc = None
    tls_ctx = None
    try:
        if client == "velmora":
            tls = ""
            if os.environ.get("E2E_TLS") == "1":
                tls_ctx, fingerprint = tlscert.server_context(home)
                tls = f"UseSSL=1\nSSLFingerprint={fingerprint}\n"
            program = sys.argv[2]
            shutil.copy(program, os.path.join(home, "Velmora5"))
            with open(os.path.join(home, "servers.ini"), "w") as f:
                f.write(f"[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort={port}\n"
                        f"Nickname={NICK}\nAutoStartup=1\nAutoJoinListEnable=1\nAutoJoinList=#bench\n{tls}")
            with open(os.path.join(home, "velmora.ini"), "w") as f:
                f.write("[Main Settings]\nCheckBeforeClose=0\n[Log Settings]\nConsoleLog=1\nChannelLog=1\nQueryLog=1\n")
            env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("E2E_PLATFORM", "offscreen"), HOME=home, XDG_CONFIG_HOME=home,
                       XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
            wrap = pin + os.environ.get("E2E_WRAP", "").split()
            proc = subprocess.Popen(wrap + [os.path.join(home, "Velmora5")], cwd=home, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid = proc.pid
        elif client == "hexchat":
            import steady_run  # noqa: E402  (HexChat's start; it imports this module)
            steady_run.DISPLAY = os.environ.get("DISPLAY", steady_run.DISPLAY)
            proc = steady_run.hexchat_process(home, f"irc://127.0.0.1:{port}/#bench", nick=NICK, logging=True,
                                              wrap=lambda argv: pin + argv)
            pid = proc.pid
        else:
            session = f"e2e{os.getpid()}"
            os.makedirs(os.path.join(home, "irssi"))
            with open(os.path.join(home, "irssi", "config"), "w") as f:
                # Logging like Velmora5's: every channel and query to a file.
                f.write('settings = { core = { real_name = "bench"; user_name = "bench"; nick = "%s"; };\n'
                        '  "fe-common/core" = { autolog = "yes"; autolog_path = "%s/irclogs/$tag/$0.log"; }; };\n'
                        'chatnets = { bench = { type = "IRC"; }; };\n'
                        'servers = ( { address = "127.0.0.1"; chatnet = "bench"; port = "%d"; autoconnect = "yes"; } );\n'
                        'channels = ( { name = "#bench"; chatnet = "bench"; autojoin = "yes"; } );\n'
                        % (NICK, home, port))
        if client == "irssi" and os.environ.get("E2E_XTERM") == "1":
            # In an xterm on DISPLAY: what the xterm spends drawing irssi's
            # screen is counted with irssi (the X server's, by the caller).
            import burst_run  # noqa: E402  (the program a terminal runs)
            session = None
            proc = subprocess.Popen(pin + ["xterm", "-geometry", "200x50", "-e", "irssi", f"--home={home}/irssi"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid, display_pid = burst_run.child_pid(proc.pid), proc.pid
        elif client == "irssi":
            # A tmux server of its own (pinned with irssi): what it spends
            # drawing irssi's screen is counted with irssi.
            tmux = ["tmux", "-L", session]
            subprocess.run(pin + tmux + ["new-session", "-d", "-s", session, "-x", "200", "-y", "50",
                                         f"irssi --home={home}/irssi"], check=True)
            pid, display_pid = (int(v) for v in subprocess.run(
                tmux + ["list-panes", "-t", session, "-F", "#{pane_pid} #{pid}"],
                check=True, capture_output=True, text=True).stdout.split()[:2])
        listener.settimeout(60)
        ms, conn = serve(listener, payload, tls_ctx)
        rss = peak_rss_kb(pid)
        cpu = cpu_seconds(pid)
        display_cpu = cpu_seconds(display_pid) if display_pid else 0.0
        with open(f"/proc/{pid}/comm") as f:
            print(f"measured={f.read().strip()}", file=sys.stderr)
        conn.close()
        if tls_ctx is not None:
            client += "-tls"
        print(f"{client} connect_to_pong_ms={ms:.0f} peak_rss_kb={rss} cpu_s={cpu:.2f} "
              f"display_cpu_s={display_cpu:.2f}", flush=True)
    finally:
        if proc is not None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if session is not None:
            subprocess.run(["tmux", "-L", session, "kill-session", "-t", session], stderr=subprocess.DEVNULL)
        if os.environ.get("E2E_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
