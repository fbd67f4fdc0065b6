#!/usr/bin/env python3
"""Window-opening bursts against one IRC client, from a scripted loopback server.

After registration the server sends, as fast as the socket takes them,
2,000 private messages from distinct nicks (each opens a query window), then
a PING; once that is answered, 2,000 JOINs of the client's own nick into
distinct channels (each opens a channel window), then a PING. A PING is
answered only once every line before it is handled, so the time from the
first line of a burst to the PONG after it is the time until the last window
exists. The resident set size (VmRSS) is read before and after each burst.

    burst_run.py velmora PROGRAM     Velmora5 (offscreen, logging on)
    burst_run.py irssi               irssi (the Debian package) in tmux
    burst_run.py compare PROGRAM N   N interleaved runs of both; medians and
                                     the Velmora5 / irssi time ratios
    burst_run.py tls PROGRAM N       N interleaved runs of Velmora5 in plain
                                     text and over TLS (a pinned self-signed
                                     certificate); medians and TLS / plain ratios
                                     (register_ms: accept to the client's USER)

Then SIGTERM: the time until the process has ended, and whether a QUIT
reached the server. Prints per run: "<client> queries_ms=.. channels_ms=..
rss_start_kb=.. rss_queries_kb=.. rss_channels_kb=.. exit_ms=.. quit_seen=..". BURST=n changes the 2,000;
BURST_WRAP="perf record -g -o FILE --" runs Velmora5 under a profiler.
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import tlscert  # noqa: E402

BURST = int(os.environ.get("BURST", "2000"))
NICK = "burstme"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def wait_for(self, token, timeout=600):
        self.sock.settimeout(timeout)
        while True:
            for line in self.buf.split(b"\r\n")[:-1]:
                if token in line:
                    self.buf = self.buf[self.buf.find(line) + len(line):]
                    return line
            self.buf = self.buf[-8192:]
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("client closed")
            self.buf += chunk

    def burst(self, payload, token):
        """Sends payload and a PING; returns ms from the first byte to the PONG."""
        started = time.monotonic()
        self.sock.sendall(payload + f"PING :{token}\r\n".encode())
        self.wait_for(token.encode())
        return (time.monotonic() - started) * 1000.0


def register(listener, tls_ctx=None):
    sock, _ = listener.accept()
    accepted = time.monotonic()
    if tls_ctx is not None:
        sock.settimeout(60)
        sock = tls_ctx.wrap_socket(sock, server_side=True)
    c = Conn(sock)
    sock.settimeout(60)
    seen = b""
    while b"USER" not in seen:
        chunk = sock.recv(4096)
        if not chunk:
            raise SystemExit("client closed before registering")
        seen += chunk
        if b"CAP LS" in seen and b"CAP END" not in seen:
            sock.sendall(b":srv CAP * LS :\r\n")
    c.register_ms = (time.monotonic() - accepted) * 1000.0
    sock.sendall((f":srv 001 {NICK} :Welcome\r\n:srv 002 {NICK} :Your host is srv\r\n"
                  f":srv 003 {NICK} :created\r\n:srv 004 {NICK} srv 1 iow biklmnopstv\r\n"
                  f":srv 005 {NICK} PREFIX=(ov)@+ CHANTYPES=# NETWORK=Burst :are supported\r\n"
                  f":srv 422 {NICK} :MOTD File is missing\r\n").encode())
    c.burst(b"", "registered")
    return c


def terminate(c, pid, proc):
    """SIGTERM with every window open: ms until the process is gone, and
    whether a QUIT reached the server first."""
    started = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    quit_seen = 0
    try:
        c.wait_for(b"QUIT", timeout=20)
        quit_seen = 1
    except (SystemExit, socket.timeout, OSError):
        pass
    deadline = started + 60
    while time.monotonic() < deadline:
        if proc is not None:
            if proc.poll() is not None:
                break
        elif not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z":
            break
        time.sleep(0.005)
    return (time.monotonic() - started) * 1000.0, quit_seen


def start_client(client, port, home, program=None, env_extra=None, tls_fingerprint=None):
    """Starts Velmora5 or irssi; env_extra overrides Velmora5's environment
    (QT_QPA_PLATFORM, DISPLAY); with tls_fingerprint Velmora5 connects over
    TLS and trusts that certificate."""
    if client == "velmora":
        shutil.copy(program, os.path.join(home, "Velmora5"))
        tls = f"UseSSL=1\nSSLFingerprint={tls_fingerprint}\n" if tls_fingerprint else ""
        with open(os.path.join(home, "servers.ini"), "w") as f:
            f.write(f"[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort={port}\n"
                    f"Nickname={NICK}\nAutoStartup=1\n{tls}")
        with open(os.path.join(home, "velmora.ini"), "w") as f:
            f.write("[Main Settings]\nCheckBeforeClose=0\n[Log Settings]\nConsoleLog=1\nChannelLog=1\nQueryLog=1\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=home,
                   XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
        env.update(env_extra or {})
        wrap = os.environ.get("BURST_WRAP", "").split()
        proc = subprocess.Popen(wrap + [os.path.join(home, "Velmora5")], cwd=home, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return proc.pid, proc, None
    session = f"burst{os.getpid()}{int(time.time() * 1000) % 100000}"
    os.makedirs(os.path.join(home, "irssi"))
    with open(os.path.join(home, "irssi", "config"), "w") as f:
        # Logging like Velmora5's: every channel and query to a file.
        f.write('settings = { core = { real_name = "bench"; user_name = "bench"; nick = "%s"; };\n'
                '  "fe-common/core" = { autolog = "yes"; autolog_path = "%s/irclogs/$tag/$0.log"; }; };\n'
                'chatnets = { bench = { type = "IRC"; }; };\n'
                'servers = ( { address = "127.0.0.1"; chatnet = "bench"; port = "%d"; autoconnect = "yes"; } );\n'
                % (NICK, home, port))
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "200", "-y", "50",
                    f"irssi --home={home}/irssi"], check=True)
    pid = int(subprocess.run(["tmux", "list-panes", "-t", session, "-F", "#{pane_pid}"],
                             check=True, capture_output=True, text=True).stdout.split()[0])
    return pid, None, session


def loopback_listener():
    """A listening socket on a free loopback port (60 s to accept)."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    return listener


def stop_client(proc, session):
    """Ends a client started by start_client (its process or tmux session)."""
    if proc is not None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if session is not None:
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)


def run(client, program=None, tls=False):
    listener = loopback_listener()
    port = listener.getsockname()[1]
    home = tempfile.mkdtemp(prefix="burst-")
    proc = session = None
    try:
        ctx, fingerprint = tlscert.server_context(home) if tls else (None, None)
        pid, proc, session = start_client(client, port, home, program, tls_fingerprint=fingerprint)
        c = register(listener, ctx)
        rss0 = rss_kb(pid)
        queries = "".join(f":q{i}!u@h{i % 50}.example PRIVMSG {NICK} :hello number {i}\r\n" for i in range(BURST))
        q_ms = c.burst(queries.encode(), "queries-done")
        rss1 = rss_kb(pid)
        joins = "".join(f":{NICK}!u@h.example JOIN :#c{i}\r\n" for i in range(BURST))
        c_ms = c.burst(joins.encode(), "channels-done")
        rss2 = rss_kb(pid)
        exit_ms, quit_seen = terminate(c, pid, proc)
        c.sock.close()
        return {"register_ms": c.register_ms, "queries_ms": q_ms, "channels_ms": c_ms, "rss_start_kb": rss0, "rss_queries_kb": rss1,
                "rss_channels_kb": rss2, "exit_ms": exit_ms, "quit_seen": quit_seen}
    finally:
        stop_client(proc, session)
        shutil.rmtree(home, ignore_errors=True)


def show(client, r):
    print(f"{client} " + " ".join(f"{k}={v:.0f}" for k, v in r.items()), flush=True)


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("velmora", "irssi", "compare", "tls"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "tls":
        program, n = sys.argv[2], int(sys.argv[3])
        results = {"plain": [], "tls": []}
        for _ in range(n):
            for mode in ("plain", "tls"):
                r = run("velmora", program, tls=(mode == "tls"))
                show(mode, r)
                results[mode].append(r)
        med = {m: {k: statistics.median(r[k] for r in rs) for k in rs[0]} for m, rs in results.items()}
        for m in ("plain", "tls"):
            print(f"median {m}: " + " ".join(f"{k}={v:.0f}" for k, v in med[m].items()))
        p, t = med["plain"], med["tls"]
        print(f"ratio tls/plain: queries {t['queries_ms'] / p['queries_ms']:.2f}x "
              f"channels {t['channels_ms'] / p['channels_ms']:.2f}x "
              f"register +{t['register_ms'] - p['register_ms']:.0f} ms", flush=True)
        return
    if sys.argv[1] == "velmora":
        show("velmora", run("velmora", sys.argv[2]))
    elif sys.argv[1] == "irssi":
        show("irssi", run("irssi"))
    else:
        program, n = sys.argv[2], int(sys.argv[3])
        results = {"velmora": [], "irssi": []}
        for _ in range(n):
            for client in ("velmora", "irssi"):
                r = run(client, program)
                show(client, r)
                results[client].append(r)
        med = {c: {k: statistics.median(r[k] for r in rs) for k in rs[0]} for c, rs in results.items()}
        for c in ("velmora", "irssi"):
            m = med[c]
            print(f"median {c}: queries_ms={m['queries_ms']:.0f} channels_ms={m['channels_ms']:.0f} "
                  f"query_window_kb={(m['rss_queries_kb'] - m['rss_start_kb']) / BURST:.1f} "
                  f"channel_window_kb={(m['rss_channels_kb'] - m['rss_queries_kb']) / BURST:.1f} "
                  f"rss_end_kb={m['rss_channels_kb']:.0f} exit_ms={m['exit_ms']:.0f}")
        v, i = med["velmora"], med["irssi"]
        print(f"ratio velmora/irssi: queries {v['queries_ms'] / i['queries_ms']:.2f}x "
              f"channels {v['channels_ms'] / i['channels_ms']:.2f}x "
              f"rss_end {v['rss_channels_kb'] / i['rss_channels_kb']:.2f}x", flush=True)


if __name__ == "__main__":
    main()
