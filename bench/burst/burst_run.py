#!/usr/bin/env python3
"""Window-opening bursts against one IRC client, from a scripted loopback server.

Every client draws on a real X server (Xvfb on BURST_DISPLAY, default ":34",
started here when none answers there): Velmora5 on it (xcb), irssi in an xterm
on it. The CPU time the display spends (Xvfb, and the xterm that draws irssi's
screen) is counted beside each client's. The clients and the display run
pinned to BURST_CORES (default "6,7"), this script (the server) to
BURST_SERVER_CORES (default "5"). BURST_PLATFORM=offscreen runs Velmora5
offscreen and irssi in tmux instead, without any X server.

After registration the server sends, as fast as the socket takes them,
2,000 private messages from distinct nicks (each opens a query window), then
a PING; once that is answered, 2,000 JOINs of the client's own nick into
distinct channels (each opens a channel window), then a PING. A PING is
answered only once every line before it is handled, so the time from the
first line of a burst to the PONG after it is the time until the last window
exists. The resident set size (VmRSS) is read before and after each burst.

    burst_run.py velmora PROGRAM     Velmora5 (offscreen, logging on)
    burst_run.py irssi               irssi (the Debian package) in tmux
    burst_run.py compare PROGRAM N   N interleaved runs of both, the order
                                     turned each repetition; medians and the
                                     Velmora5 / irssi time ratios
    burst_run.py tls PROGRAM N       N interleaved runs of Velmora5 in plain
                                     text and over TLS (a pinned self-signed
                                     certificate), the order turned each
                                     repetition; medians and TLS / plain ratios
                                     (register_ms: accept to the client's USER)
Every median has the spread of its runs (min-max) beside it.

Then SIGTERM: the time until the process has ended, and whether a QUIT
reached the server. Prints per run: "<client> queries_ms=.. channels_ms=..
rss_start_kb=.. rss_queries_kb=.. rss_channels_kb=.. cpu_ms=.. display_cpu_ms=..
exit_ms=.. quit_seen=.." (the CPU time of both bursts). BURST=n changes the 2,000;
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
import benchenv  # noqa: E402
import tlscert  # noqa: E402

BURST = int(os.environ.get("BURST", "2000"))
NICK = "burstme"
DISPLAY = os.environ.get("BURST_DISPLAY", ":34")
CORES = os.environ.get("BURST_CORES", "6,7")
UNDER_X = os.environ.get("BURST_PLATFORM", "xcb") != "offscreen"


def pinned(argv):
    return ["taskset", "-c", CORES] + argv


def cpu_ns(pid):
    """The CPU time of every thread of the process so far, in ns (0 once gone)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def child_pid(parent, timeout=10):
    """The first child of a process (the program a terminal runs)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except OSError:
            pass
        time.sleep(0.01)
    raise SystemExit(f"process {parent} started no program")


def x_server(display):
    """Xvfb on the display, pinned, unless a server answers there; returns
    (the process started or None, the server's pid or None)."""
    def answers():
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    if answers():
        return None, None
    xvfb = subprocess.Popen(pinned(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not answers():
        if time.monotonic() > deadline or xvfb.poll() is not None:
            raise SystemExit(f"Xvfb did not start on {display}")
        time.sleep(0.05)
    return xvfb, xvfb.pid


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


def start_client(client, port, home, program=None, env_extra=None, tls_fingerprint=None, xterm_display=None,
                 wrap=None):
    """Starts Velmora5 or irssi; env_extra overrides Velmora5's environment
    (QT_QPA_PLATFORM, DISPLAY); with tls_fingerprint Velmora5 connects over
    TLS and trusts that certificate. irssi runs in a tmux server of its own
    (the session's name is its socket's), or with xterm_display in an xterm
    on that display (the process returned is the xterm's). wrap(argv) may
    pin the program."""
    wrap_argv = wrap or (lambda argv: argv)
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
        profiler = os.environ.get("BURST_WRAP", "").split()
        proc = subprocess.Popen(wrap_argv(profiler + [os.path.join(home, "Velmora5")]), cwd=home, env=env,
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
    if xterm_display:
        term = subprocess.Popen(wrap_argv(["xterm", "-geometry", "200x50", "-e", "irssi", f"--home={home}/irssi"]),
                                env=dict(os.environ, DISPLAY=xterm_display), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        return child_pid(term.pid), term, None
    subprocess.run(wrap_argv(["tmux", "-L", session, "new-session", "-d", "-s", session, "-x", "200", "-y", "50",
                              f"irssi --home={home}/irssi"]), check=True)
    pid = int(subprocess.run(["tmux", "-L", session, "list-panes", "-t", session, "-F", "#{pane_pid}"],
                             check=True, capture_output=True, text=True).stdout.split()[0])
    return pid, None, session


def tmux_server_pid(session):
    out = subprocess.run(["tmux", "-L", session, "display-message", "-p", "-t", session, "#{pid}"],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def loopback_listener():
    """A listening socket on a free loopback port below the ephemeral range
    (60 s to accept)."""
    listener = benchenv.listener(1)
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
        subprocess.run(["tmux", "-L", session, "kill-session", "-t", session], stderr=subprocess.DEVNULL)


def run(client, program=None, tls=False, xserver_pid=None):
    listener = loopback_listener()
    port = listener.getsockname()[1]
    home = tempfile.mkdtemp(prefix="burst-")
    proc = session = None
    try:
        ctx, fingerprint = tlscert.server_context(home) if tls else (None, None)
        if UNDER_X:
            env = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": DISPLAY}
            pid, proc, session = start_client(client, port, home, program, env, fingerprint,
                                              xterm_display=DISPLAY, wrap=pinned)
        else:
            pid, proc, session = start_client(client, port, home, program, tls_fingerprint=fingerprint, wrap=pinned)
        c = register(listener, ctx)
        # What draws the client's screen: the X server and irssi's xterm, or
        # irssi's own tmux server.
        display = [p for p in (xserver_pid,) if p]
        if client == "irssi":
            display.append(proc.pid if UNDER_X else tmux_server_pid(session))

        def display_ns():
            return sum(cpu_ns(p) for p in display if p)
        rss0 = rss_kb(pid)
        cpu0, disp0 = cpu_ns(pid), display_ns()
        queries = "".join(f":q{i}!u@h{i % 50}.example PRIVMSG {NICK} :hello number {i}\r\n" for i in range(BURST))
        q_ms = c.burst(queries.encode(), "queries-done")
        rss1 = rss_kb(pid)
        joins = "".join(f":{NICK}!u@h.example JOIN :#c{i}\r\n" for i in range(BURST))
        c_ms = c.burst(joins.encode(), "channels-done")
        rss2 = rss_kb(pid)
        cpu_ms, display_cpu_ms = (cpu_ns(pid) - cpu0) / 1e6, (display_ns() - disp0) / 1e6
        exit_ms, quit_seen = terminate(c, pid, proc)
        c.sock.close()
        return {"register_ms": c.register_ms, "queries_ms": q_ms, "channels_ms": c_ms, "rss_start_kb": rss0,
                "rss_queries_kb": rss1, "rss_channels_kb": rss2, "cpu_ms": cpu_ms, "display_cpu_ms": display_cpu_ms,
                "all_cpu_ms": cpu_ms + display_cpu_ms, "exit_ms": exit_ms, "quit_seen": quit_seen}
    finally:
        stop_client(proc, session)
        shutil.rmtree(home, ignore_errors=True)


def show(client, r):
    print(f"{client} " + " ".join(f"{k}={v:.0f}" for k, v in r.items()), flush=True)


def spread(values):
    """The median with the spread of the runs beside it: "m [min-max]"."""
    return f"{statistics.median(values):.0f} [{min(values):.0f}-{max(values):.0f}]"


def ratio(results, a, b, key):
    """a's median over b's, with the spread of the ratios of the runs of one
    repetition (they ran side by side)."""
    pairs = [ra[key] / rb[key] for ra, rb in zip(results[a], results[b]) if rb[key]]
    med = statistics.median(r[key] for r in results[a]) / statistics.median(r[key] for r in results[b])
    return f"{med:.2f}x [{min(pairs):.2f}-{max(pairs):.2f}]" if pairs else f"{med:.2f}x"


def interleaved(kinds, n, one):
    """n repetitions of every kind, the order turned by one each repetition
    (so no kind always runs first, after the same other one)."""
    results = {k: [] for k in kinds}
    for rep in range(n):
        for kind in kinds[rep % len(kinds):] + kinds[:rep % len(kinds)]:
            r = one(kind)
            show(kind, r)
            results[kind].append(r)
    return results


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("velmora", "irssi", "compare", "tls"):
        raise SystemExit(__doc__)
    server_cores = os.environ.get("BURST_SERVER_CORES", "5")
    os.sched_setaffinity(0, {int(c) for c in server_cores.split(",")})
    xvfb, xserver_pid = x_server(DISPLAY) if UNDER_X else (None, None)
    if UNDER_X and xserver_pid is None:
        print(f"an X server already answers on {DISPLAY}: its CPU time is not counted", flush=True)
    load = open("/proc/loadavg").read().split()[:3]
    print(f"cores {CORES} (server {server_cores}), {'under X on ' + DISPLAY if UNDER_X else 'offscreen'}, "
          f"load average {' '.join(load)}", flush=True)
    try:
        if sys.argv[1] == "tls":
            program, n = sys.argv[2], int(sys.argv[3])
            results = interleaved(["plain", "tls"], n,
                                  lambda mode: run("velmora", program, mode == "tls", xserver_pid))
            for m in ("plain", "tls"):
                print(f"median {m}: " + " ".join(f"{k}={spread([r[k] for r in results[m]])}" for k in results[m][0]))
            print(f"ratio tls/plain: queries {ratio(results, 'tls', 'plain', 'queries_ms')} "
                  f"channels {ratio(results, 'tls', 'plain', 'channels_ms')} "
                  f"cpu {ratio(results, 'tls', 'plain', 'all_cpu_ms')} "
                  f"register +{statistics.median(r['register_ms'] for r in results['tls']) - statistics.median(r['register_ms'] for r in results['plain']):.0f} ms",
                  flush=True)
        elif sys.argv[1] in ("velmora", "irssi"):
            show(sys.argv[1], run(sys.argv[1], sys.argv[2] if sys.argv[1] == "velmora" else None,
                                  xserver_pid=xserver_pid))
        else:
            program, n = sys.argv[2], int(sys.argv[3])
            results = interleaved(["velmora", "irssi"], n, lambda client: run(client, program, xserver_pid=xserver_pid))
            for c in ("velmora", "irssi"):
                rs = results[c]
                print(f"median {c}: " + " ".join(f"{k}={spread([r[k] for r in rs])}" for k in
                                                 ("queries_ms", "channels_ms", "cpu_ms", "display_cpu_ms",
                                                  "all_cpu_ms", "rss_channels_kb", "exit_ms"))
                      + f" query_window_kb={statistics.median((r['rss_queries_kb'] - r['rss_start_kb']) / BURST for r in rs):.1f}"
                      f" channel_window_kb={statistics.median((r['rss_channels_kb'] - r['rss_queries_kb']) / BURST for r in rs):.1f}")
            print(f"ratio velmora/irssi: queries {ratio(results, 'velmora', 'irssi', 'queries_ms')} "
                  f"channels {ratio(results, 'velmora', 'irssi', 'channels_ms')} "
                  f"cpu with display {ratio(results, 'velmora', 'irssi', 'all_cpu_ms')} "
                  f"rss_end {ratio(results, 'velmora', 'irssi', 'rss_channels_kb')}", flush=True)
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
