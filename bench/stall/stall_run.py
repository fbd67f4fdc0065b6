#!/usr/bin/env python3
"""The longest stall of an IRC client under bursts sent in one write, with
thousands of windows open, from a scripted loopback server.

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

Every client draws on one Xvfb (STALL_DISPLAY, default ":32", started here
when none answers there): Velmora5 and HexChat on it, irssi in an xterm on
it; the clients and the display are pinned to STALL_CORES (default "6,7"),
and the CPU time of the bursts is counted for the client and for its drawing
(the X server, irssi's xterm) beside it. Every client logs every window; the
query windows it logged are counted after the run, and a client that did not
open one for each sender (a flood guard) is named in the report: its figures
then do not measure the same work. HexChat's guards against message and
CTCP floods are raised out of the way for that reason.

    stall_run.py velmora PROGRAM      one run of Velmora5 (logging on)
    stall_run.py compare PROGRAM N [CLIENTS]
        N interleaved runs of each client, one client at a time, the order
        turned each repetition; medians with their spread and the ratios of
        Velmora5 to each peer with the spread of the pairs. CLIENTS is a comma
        list of velmora, velmora-base (the program STALL_BASE names: a
        before-and-after in one run), velmora-off (Velmora5 offscreen,
        without any X server), irssi and hexchat (as the user BENCH_USER,
        default "velbench"); default velmora,irssi,hexchat.

Then, for Velmora5 on the display, two closes typed into its window as a
user would (xdotool), each timed from the Enter until the close is through
(the client's CPU stands still), with its longest stall:

  discflood   /disconnect while the server floods #big at full speed (and
              goes on until the client has gone)
  discwait    /disconnect (Enter pressed once they are written) with
              300,000 lines to #big sent in one write and the server quiet
              after them
  reconflood  /disconnect while the server floods #big, then /reconnect
              typed at once: until the new connection has joined #big

(each after a /reconnect when the one before left the client disconnected)

STALL_COUNT changes the 5,000 (the lines are twice it); STALL_WAITING the
300,000; STALL_BURSTS a comma list of the bursts to send (queries always runs
first: it opens the windows; the closes run last).
The server listens on a port of BENCH_PORTS (below the ephemeral range).
STALL_WRAP="perf record -g -o FILE --" runs Velmora5 under a profiler.
"""
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchenv  # noqa: E402

NICK = "stallme"
COUNT = int(os.environ.get("STALL_COUNT", "5000"))
ALL_BURSTS = ("queries", "lines", "joinquit", "nicks", "dcc", "discflood", "discwait", "reconflood")
# The closes: /disconnect typed into the window, after the other bursts.
CLOSES = ("discflood", "discwait", "reconflood")
WAITING = int(os.environ.get("STALL_WAITING", "300000"))
BURSTS = [b for b in os.environ.get("STALL_BURSTS", ",".join(ALL_BURSTS)).split(",") if b]
ORDER = ["queries"] + [b for b in BURSTS if b != "queries" and b not in CLOSES]
CLOSE_ORDER = [b for b in BURSTS if b in CLOSES]
PROBE_EVERY = 0.1
CORES = os.environ.get("STALL_CORES", "6,7")
DISPLAY = os.environ.get("STALL_DISPLAY", ":32")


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


def type_line(pid, display, line, before_enter=None):
    """Gives the program's main window the keyboard and types the line and
    Enter into it, as a user would; before_enter() runs between the two.
    Returns the moment before the Enter."""
    env = display.env()
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Velmora"],
                           env=env, capture_output=True, text=True).stdout.split()
    if not found:
        raise SystemExit("no Velmora5 window to type into")
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "type", "--delay", "2", line], env=env, check=True)
    if before_enter:
        before_enter()
    typed = time.monotonic()
    subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
    return typed


class Flood(threading.Thread):
    """Lines to #big on the client's connection, as fast as it takes them,
    until it closes; or, with a count, that many in one write and then
    quiet."""

    def __init__(self, sock, count=None):
        super().__init__(daemon=True)
        self.sock = sock
        self.count = count
        self.sent = 0
        self.ended = None

    def run(self):
        self.sock.settimeout(120)
        try:
            if self.count is not None:
                self.sock.sendall("".join(f":m{i % COUNT:05d}!u@h.example PRIVMSG #big :waiting {i}\r\n"
                                          for i in range(self.count)).encode())
                self.sent = self.count
                while self.sock.recv(65536):
                    pass
            else:
                n = 0
                while True:
                    self.sock.sendall("".join(f":m{i % COUNT:05d}!u@h.example PRIVMSG #big :flood {i}\r\n"
                                              for i in range(n, n + 1000)).encode())
                    n += 1000
                    self.sent = n
        except OSError:
            pass
        self.ended = time.monotonic()


def close_burst(name, c, ls, lead, started, display, probe):
    """/disconnect typed while a flood goes on (discflood), with WAITING lines
    waiting from a server gone quiet (discwait), or followed at once by
    /reconnect (reconflood): the longest stall from the Enter until the close
    is through and the client's CPU stands still (the new connection has
    joined), and that time. Connects again first (/reconnect) when an earlier close left
    the client disconnected. Returns the figures and the connection left."""
    if c is None:
        type_line(started.pid, display, "/reconnect")
        c = benchenv.register(ls, NICK)
        c.burst(lead, "lead-again")
    flood = Flood(c.sock, WAITING if name == "discwait" else None)

    def send():
        flood.start()
        if name != "discwait":
            time.sleep(1.0)  # the client far behind the flood
            return
        # All of it written: what the client has not handled yet waits.
        while flood.sent < WAITING and flood.is_alive():
            time.sleep(0.001)

    began = type_line(started.pid, display, "/disconnect", send)
    again = None
    if name == "reconflood":
        type_line(started.pid, display, "/reconnect")
        again = benchenv.register(ls, NICK)
        again.burst(lead, "lead-again")
    flood.join(300)
    if flood.is_alive():
        raise SystemExit(f"{name}: the client did not close")
    if again:
        # Joined again: the close was through before that. (A new
        # connection's own start keeps the CPU from standing still.)
        done = time.monotonic()
        time.sleep(2 * PROBE_EVERY)
    else:
        benchenv.settle(started.pid)
        done = time.monotonic()
    c.sock.close()
    return {f"{name}_ms": (done - began) * 1000.0, f"{name}_stall_ms": probe.longest(began, done)}, again


def start(client, port, home, program, display):
    if client == "hexchat":
        return benchenv.start_hexchat(home, display, f"irc://127.0.0.1:{port}/", NICK, logging=True, cores=CORES)
    if client == "irssi":
        return benchenv.start_irssi(home, port, NICK, display, CORES)
    binary = os.environ["STALL_BASE"] if client == "velmora-base" else program
    return benchenv.start_velmora(binary, home, benchenv.velmora_servers(port, NICK), benchenv.LOGGING,
                                  None if client == "velmora-off" else display, CORES,
                                  os.environ.get("STALL_WRAP", "").split())


def run(client, program, display):
    ls = benchenv.listener(1, timeout=60)
    port = ls.getsockname()[1]
    lead, bursts = payloads(port)
    home = tempfile.mkdtemp(prefix="stall-")
    started = None
    probe = None
    try:
        started = start(client, port, home, program, display)
        c = benchenv.register(ls, NICK)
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
        meter = benchenv.Meter(started, None if client == "velmora-off" else display)
        r = {}
        for name in ORDER:
            began = time.monotonic()
            r[f"{name}_ms"] = c.burst(bursts[name], f"{name}-done")
            if probe:
                # A stall that runs past the PONG still counts: wait a probe.
                time.sleep(2 * PROBE_EVERY)
                r[f"{name}_stall_ms"] = probe.longest(began, time.monotonic())
        r.update(meter.read_ms())
        if probe and client != "velmora-off":
            for name in CLOSE_ORDER:
                figures, c = close_burst(name, c, ls, lead, started, display, probe)
                r.update(figures)
        if probe:
            probe.halt.set()
            probe.join(10)
        if c:
            c.sock.close()
        started.stop()
        r["query_logs"] = benchenv.count_logged(home, "q")
        return r
    finally:
        if started:
            started.stop()
        if os.environ.get("STALL_KEEP"):
            print(f"kept {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("velmora", "compare"):
        raise SystemExit(__doc__)
    display = benchenv.Display(DISPLAY, CORES)
    try:
        if sys.argv[1] == "velmora":
            benchenv.show_run("stall", "velmora", run("velmora", sys.argv[2], display))
            return
        program, n = sys.argv[2], int(sys.argv[3])
        clients = (sys.argv[4] if len(sys.argv) > 4 else "velmora,irssi,hexchat").split(",")
        benchenv.headline(f"stall: cores {CORES}, {display.describe()}, {COUNT} senders, bursts {' '.join(ORDER)}")
        runs = benchenv.interleave("stall", clients, n, lambda client, rep: run(client, program, display))
        for c, rs in runs.runs.items():
            for r in rs:
                if r["query_logs"] < COUNT:
                    runs.note(c, f"opened and logged {r['query_logs']} of {COUNT} query windows in repetition "
                                 f"{r['rep'] + 1} (a flood guard?): its later bursts met fewer windows")
        keys = [k for name in ORDER + CLOSE_ORDER for k in (f"{name}_ms", f"{name}_stall_ms")]
        keys += ["cpu_ms", "display_cpu_ms", "all_cpu_ms", "query_logs"]
        pairs = [(v, p) for v in clients if v.startswith("velmora") for p in ("irssi", "hexchat")]
        pairs += [("velmora", "velmora-base"), ("velmora", "velmora-off")]
        runs.report(keys, pairs)
        benchenv.footline()
    finally:
        display.close()


if __name__ == "__main__":
    main()
