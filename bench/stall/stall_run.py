#!/usr/bin/env python3
"""The longest stall of an IRC client under bursts sent in one write, with
thousands of windows open, from a scripted loopback server (registration,
client start and stop of bench/burst; HexChat's start of bench/steady).

After registration the client is in #big with 5,000 members (NAMES), then
the server sends these bursts, each in one write and followed by a PING:

  queries   5,000 private messages from 5,000 nicks (5,000 query windows,
            which stay open for the bursts after it)
  lines     10,000 lines in #big
  joinquit  5,000 JOIN/QUIT pairs in #big
  nicks     5,000 nick changes of #big's members
  dcc       5,000 DCC SEND offers from 5,000 nicks

burst_ms is the time from the first byte of a burst to the client's PONG.
For Velmora5 a probe asks the running program for an answer every 100 ms
over its link socket (the one a second start hands an irc:// link to) and
stall_ms is its longest wait for the answer while the burst was handled:
how long the event loop (typing, clicks, drawing) was held at most. HexChat
and irssi have no such socket; for them burst_ms is the figure.

    stall_run.py velmora PROGRAM      one run of Velmora5 (offscreen, logging on)
    stall_run.py compare PROGRAM N [CLIENTS]
        N interleaved runs of each client, one client at a time, and the
        medians. CLIENTS is a comma list of velmora, velmora-base (the
        program STALL_BASE names: a before-and-after in one run), irssi (in
        tmux) and hexchat (under Xvfb on STALL_DISPLAY, default ":32", as the
        user STEADY_USER, default "velbench"); default velmora,irssi,hexchat.

STALL_COUNT changes the 5,000 (the lines are twice it); STALL_BURSTS a comma
list of the bursts to send (queries always runs first: it opens the windows).
STALL_TASKSET="6,7" pins every client to those cores; STALL_PORT=n has the
server listen on the first free loopback port from n (default any).
STALL_WRAP="perf record -g -o FILE --" runs Velmora5 under a profiler.
"""
import hashlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

for _folder in ("burst", "steady", "."):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", _folder))
os.environ.setdefault("STEADY_DISPLAY", os.environ.get("STALL_DISPLAY", ":32"))
import benchenv  # noqa: E402  (ports below the ephemeral range)
import burst_run  # noqa: E402  (registration, client start and stop)
import steady_run  # noqa: E402  (HexChat under Xvfb, the display)

NICK = burst_run.NICK
COUNT = int(os.environ.get("STALL_COUNT", "5000"))
ALL_BURSTS = ("queries", "lines", "joinquit", "nicks", "dcc")
BURSTS = [b for b in os.environ.get("STALL_BURSTS", ",".join(ALL_BURSTS)).split(",") if b]
PROBE_EVERY = 0.1


def payloads(dcc_port):
    """The lead (the channel and its members) and each burst's bytes; the
    offers name dcc_port (the server's own, which accepts nobody)."""
    members = [f"m{i:05d}" for i in range(COUNT)]
    lead = [f":{NICK}!u@h.example JOIN :#big\r\n"]
    for i in range(0, COUNT, 60):
        lead.append(f":srv 353 {NICK} = #big :{' '.join(members[i:i + 60])}\r\n")
    lead.append(f":srv 353 {NICK} = #big :@{NICK}\r\n:srv 366 {NICK} #big :End of NAMES list\r\n")
    bursts = {
        "queries": "".join(f":q{i}!u@h{i % 50}.example PRIVMSG {NICK} :hello number {i}\r\n" for i in range(COUNT)),
        "lines": "".join(f":{members[(i * 7919) % COUNT]}!u@h.example PRIVMSG #big :line {i} about nothing much\r\n"
                         for i in range(2 * COUNT)),
        "joinquit": "".join(f":j{i}!u@h{i % 50}.example JOIN :#big\r\n:j{i}!u@h{i % 50}.example QUIT :gone {i}\r\n"
                            for i in range(COUNT)),
        "nicks": "".join(f":{members[i]}!u@h.example NICK :r{i:05d}\r\n" for i in range(COUNT)),
        "dcc": "".join(f":d{i}!u@h{i % 50}.example PRIVMSG {NICK} :\x01DCC SEND file{i}.txt 2130706433 {dcc_port} {1000 + i}\x01\r\n"
                       for i in range(COUNT)),
    }
    return "".join(lead).encode(), {k: v.encode() for k, v in bursts.items()}


def listener():
    """A loopback listener: on the first free port from STALL_PORT, or on
    one below the ephemeral range."""
    first = int(os.environ.get("STALL_PORT", "0"))
    if first == 0:
        s = benchenv.listener(1)
        s.settimeout(60)
        return s
    for port in range(first, first + 200):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        s.listen(1)
        s.settimeout(60)
        return s
    raise SystemExit("no free port")


def link_socket(home):
    """The path of Velmora5's link socket for the program folder home."""
    digest = hashlib.sha256(os.path.normpath(home).encode()).hexdigest()[:16]
    bases = [os.environ.get("XDG_RUNTIME_DIR", ""), os.environ.get("TMPDIR", ""), "/tmp"]
    for base in filter(None, bases):
        path = os.path.join(base, f"velmora5-{os.getuid()}", f"Velmora5-frmMain-{digest}")
        if os.path.exists(path):
            return path
    return None


class Probe(threading.Thread):
    """Asks every 100 ms; keeps (sent, waited) of every answer."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.answers = []
        self.halt = threading.Event()
        self.failed = None

    def ask(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(120)
        sent = time.monotonic()
        try:
            s.connect(self.path)
            # Not a link: refused with a line in the active window.
            s.sendall(b"stall probe\n")
            got = b""
            while not got.endswith(b"\n"):
                chunk = s.recv(16)
                if not chunk:
                    break
                got += chunk
        finally:
            s.close()
        if got != b"OK\n":
            raise RuntimeError(f"probe answer {got!r}")
        self.answers.append((sent, time.monotonic() - sent))

    def run(self):
        try:
            while not self.halt.is_set():
                started = time.monotonic()
                self.ask()
                self.halt.wait(max(0.0, PROBE_EVERY - (time.monotonic() - started)))
        except Exception as e:  # reported by longest()
            self.failed = e

    def longest(self, since, until):
        """The longest wait of a probe whose wait overlapped [since, until]."""
        if self.failed:
            raise SystemExit(f"probe failed: {self.failed!r}")
        waits = [w for sent, w in list(self.answers) if sent <= until and sent + w >= since]
        return max(waits) * 1000.0 if waits else 0.0


def run(client, program):
    ls = listener()
    port = ls.getsockname()[1]
    lead, bursts = payloads(port)
    home = tempfile.mkdtemp(prefix="stall-")
    proc = session = None
    probe = None
    taskset = os.environ.get("STALL_TASKSET")
    try:
        if client == "hexchat":
            wrap = (lambda argv: ["taskset", "-c", taskset] + argv) if taskset else None
            pid, proc, session = steady_run.start_hexchat(port, home, wrap)
        else:
            binary = os.environ["STALL_BASE"] if client == "velmora-base" else program
            kind = "irssi" if client == "irssi" else "velmora"
            os.environ["BURST_WRAP"] = os.environ.get("STALL_WRAP", "")
            pid, proc, session = burst_run.start_client(kind, port, home, binary)
        if taskset:
            subprocess.run(["taskset", "-a", "-p", "-c", taskset, str(pid)], stdout=subprocess.DEVNULL)
        c = burst_run.register(ls)
        c.burst(lead, "lead-done")
        if client.startswith("velmora"):
            deadline = time.monotonic() + 30
            while not link_socket(home) and time.monotonic() < deadline:
                time.sleep(0.05)
            if not link_socket(home):
                raise SystemExit("no link socket")
            probe = Probe(link_socket(home))
            probe.start()
            time.sleep(0.5)
        r = {}
        for name in ["queries"] + [b for b in BURSTS if b != "queries"]:
            started = time.monotonic()
            r[f"{name}_ms"] = c.burst(bursts[name], f"{name}-done")
            if probe:
                # A stall that runs past the PONG still counts: wait a probe.
                time.sleep(2 * PROBE_EVERY)
                r[f"{name}_stall_ms"] = probe.longest(started, time.monotonic())
        if probe:
            probe.halt.set()
            probe.join(10)
        c.sock.close()
        return r
    finally:
        burst_run.stop_client(proc, session)
        if os.environ.get("STALL_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


def show(client, r):
    print(f"{client} " + " ".join(f"{k}={v:.0f}" for k, v in r.items()), flush=True)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("velmora", "compare"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "velmora":
        show("velmora", run("velmora", sys.argv[2]))
        return
    program, n = sys.argv[2], int(sys.argv[3])
    clients = (sys.argv[4] if len(sys.argv) > 4 else "velmora,irssi,hexchat").split(",")
    xvfb = steady_run.ensure_display() if "hexchat" in clients else None
    results = {c: [] for c in clients}
    try:
        for rep in range(n):
            # The order turns with each replica.
            for client in clients[rep % len(clients):] + clients[:rep % len(clients)]:
                try:
                    r = run(client, program)
                except (Exception, SystemExit) as e:  # one failure is reported, the others go on
                    print(f"{client} failed: {e!r}", flush=True)
                    continue
                show(client, r)
                results[client].append(r)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    for client, rs in results.items():
        if rs:
            med = {k: statistics.median(r[k] for r in rs) for k in rs[0]}
            print(f"median {client} ({len(rs)} runs): " + " ".join(f"{k}={v:.0f}" for k, v in med.items()))
    print("bursts: " + " ".join(b for b in ["queries"] + [b for b in BURSTS if b != "queries"]), flush=True)


if __name__ == "__main__":
    main()
