#!/usr/bin/env python3
"""Hostile-server cases against the capability, login and tag layer of Velmora5.

Each run starts the client (offscreen, its own program folder, logging on)
with two servers: the scripted hostile server, and a probe server on another
connection that sends a PING every 10 ms and keeps the longest time to its
PONG while the flood runs (the event loop's longest stall as a user would
feel it). After registration the hostile server plays one case, then a PING
of its own: the time to that PONG is the time the client took for the flood.

    hostile_run.py compare BEFORE AFTER N [CASE...]

runs N interleaved rounds of both programs for each case and prints the
medians with the spread of the runs beside them and the after/before ratios
with the spread of the pairs (one round's runs), and the load average. Per run: case, program,
flood_ms (to the PONG of a PING right after the flood), handled_ms (to the answer
of an own JOIN after it: every line before it handled), stall_ms, rss_before_kb,
rss_after_kb, console_log_bytes, log_files, query_logs, errors_bytes, cap_req (CAP
REQ lines the flood drew), auth_abort (AUTHENTICATE * lines), ctcp_replies
(VERSION answers sent). Both run offscreen, one after the other. Against a sanitizer
build, HOSTILE_ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 keeps freed memory
out of the resident figures.
"""
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchenv  # noqa: E402

NICK = "hostme"
BIG = "v" * 60000


def listener():
    return benchenv.listener(4, timeout=120)


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.all = b""

    def recv(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buf += chunk
        self.all += chunk

    def wait_for(self, token, timeout=600):
        self.sock.settimeout(timeout)
        while token not in self.buf:
            self.recv()
        at = self.buf.find(token) + len(token)
        self.buf = self.buf[at:]


class Probe(threading.Thread):
    """The second connection: registers, then PINGs every 10 ms."""

    def __init__(self, lst):
        super().__init__(daemon=True)
        self.lst = lst
        self.longest = 0.0
        self.measure = False
        self.stop = False
        self.ready = threading.Event()

    def run(self):
        sock, _ = self.lst.accept()
        c = Conn(sock)
        c.wait_for(b"USER")
        sock.sendall(f":probe 001 {NICK} :hi\r\n:probe 422 {NICK} :none\r\n".encode())
        self.ready.set()
        n = 0
        while not self.stop:
            n += 1
            sent = time.monotonic()
            try:
                sock.sendall(f"PING :p{n}\r\n".encode())
                c.wait_for(f"p{n}".encode(), timeout=120)
            except (OSError, EOFError):
                return
            took = (time.monotonic() - sent) * 1000.0
            if self.measure:
                self.longest = max(self.longest, took)
            time.sleep(0.01)


def flood_for(case):
    """Lines the server offers at registration, and the flood after it."""
    offer = "multi-prefix cap-notify"
    if case == "late_ls":
        lines = []
        for _ in range(3):
            lines += [f":srv CAP {NICK} LS * :vendor.example/cap-{i}={BIG}" for i in range(100)]
            lines.append(f":srv CAP {NICK} LS :last")
        return offer, lines
    if case == "ack_40k":
        return offer, [f":srv CAP {NICK} ACK :" + " ".join(f"x{j * 100 + i}" for i in range(100)) + " chghost"
                       for j in range(400)]
    if case == "new_del":
        return offer, [l for _ in range(10000) for l in (f":srv CAP {NICK} NEW :chghost", f":srv CAP {NICK} DEL :chghost")]
    if case == "tags":
        lines = [f":{NICK}!u@h JOIN :#tags"]
        for i in range(60):
            year = 1970 + i * 134
            lines.append(f"@time={year:04d}-06-15T12:00:00.000Z :bob!u@h PRIVMSG #tags :line {i}")
        return offer + " server-time", lines
    if case == "members":
        lines = [f":{NICK}!u@h JOIN #m * :me"]
        lines += [f":u{i}!id@h{i}.example JOIN #m acct{i} :{BIG}" for i in range(2000)]
        return offer + " extended-join", lines
    if case == "auth":
        return "sasl", ["AUTHENTICATE Zm9v"] * 30000
    if case == "short_lines":
        return offer, [":a!b@c CHGHOST", ":a!b@c ACCOUNT", ":a!b@c INVITE " + NICK, ":a!b@c JOIN", ":srv CAP *"] * 20
    if case == "short_params":
        return offer, [":a!b@c BATCH", ":a!b@c PART", ":a!b@c KICK", ":a!b@c NICK", ":srv KICK " + NICK] * 800
    if case == "held16":
        # 16 netsplit batches never closed, 19,999 lines each: let go at the 30 s deadline.
        lines = [f":srv BATCH +h{b} netsplit a.net b.net" for b in range(16)]
        for b in range(16):
            lines += [f"@batch=h{b} :m{i % 100}!u@h PRIVMSG #x :held {b} {i}" for i in range(19999)]
        return offer + " batch", lines
    if case in ("netsplit100k", "netsplit80k", "quits50k"):
        n = {"netsplit100k": 19999, "netsplit80k": 80001, "quits50k": 50000}[case]
        quits = [f":m{i}!u@h QUIT :a.net b.net" for i in range(n)]
        if case == "quits50k":
            return offer, quits
        return offer + " batch", [":srv BATCH +s netsplit a.net b.net"] + ["@batch=s " + q for q in quits] + [
            ":srv BATCH -s"]
    if case == "history_ctcp":
        lines = [f":srv BATCH +p chathistory {NICK}"]
        for i in range(2000):
            lines.append(f"@batch=p;time=2020-01-01T00:00:00.000Z :v{i}!u@h PRIVMSG {NICK} :\x01VERSION\x01")
            lines.append(f"@batch=p;time=2020-01-01T00:00:00.000Z :v{i}!u@h PRIVMSG {NICK} :hello from the past {i}")
        lines.append(":srv BATCH -p")
        return offer + " batch server-time", lines
    raise SystemExit(f"unknown case {case}")


def lead_for(case):
    """Lines that set the case up before anything is measured (a channel of members)."""
    members = {"netsplit100k": 100000, "netsplit80k": 100000, "quits50k": 50000, "held16": 100}.get(case, 0)
    if not members:
        return []
    channel = "#x" if case == "held16" else "#big"
    lines = [f":{NICK}!u@h JOIN {channel}"]
    for i in range(0, members, 60):
        lines.append(f":srv 353 {NICK} = {channel} :" + " ".join(f"m{j}" for j in range(i, min(members, i + 60))))
    lines.append(f":srv 366 {NICK} {channel} :End")
    return lines


# Seconds the probe goes on after the flood was handled (a deadline still to come).
LINGER = {"held16": 35}


def one(program, case):
    home = tempfile.mkdtemp(prefix="hostile-")
    hostile, probe_l = listener(), listener()
    sasl = {"SaslAccount": "acct", "SaslPassword": "pw", "SaslMechanism": "PLAIN", "SaslPlainText": "1"}
    servers = {"ServerList": {"List": "2"},
               "1": benchenv.velmora_servers(hostile.getsockname()[1], NICK, extra=sasl if case == "auth" else None)["1"],
               "2": benchenv.velmora_servers(probe_l.getsockname()[1], NICK)["1"]}
    settings = dict(benchenv.LOGGING, **{"Main Settings": {"ReconnectServer": "0"}})
    start = benchenv.prepare_velmora(program, home, servers, settings,
                                     env_extra={"ASAN_OPTIONS": os.environ.get("HOSTILE_ASAN_OPTIONS", "detect_leaks=0")})
    # A program whose build tree is gone brings its module beside it.
    net = os.path.join(os.path.dirname(program), "velmora5-net.so")
    if os.path.exists(net):
        shutil.copy(net, os.path.join(home, "velmora5-net.so"))
    proc = start()
    probe = Probe(probe_l)
    probe.start()
    try:
        sock, _ = hostile.accept()
        c = Conn(sock)
        offer, lines = flood_for(case)
        c.wait_for(b"USER")
        sock.sendall(f":srv CAP * LS :{offer}\r\n".encode())
        if case == "auth":
            # The flood comes inside the login, before the welcome.
            c.wait_for(b"CAP REQ")
            sock.sendall(f":srv CAP {NICK} ACK :sasl\r\n".encode())
            c.wait_for(b"AUTHENTICATE PLAIN")
        else:
            sock.sendall(f":srv CAP {NICK} ACK :{offer}\r\n:srv 001 {NICK} :hi\r\n:srv 005 {NICK} NETWORK=Hostile :ok\r\n"
                         f":srv 422 {NICK} :none\r\nPING :registered\r\n".encode())
            c.wait_for(b"registered")
        probe.ready.wait(60)
        lead = lead_for(case)
        if lead:
            # Handled whole before anything is measured: the own JOIN after it
            # is answered (MODE) once the lines before it are handled.
            sock.sendall(("\r\n".join(lead) + f"\r\n:{NICK}!u@h JOIN #lead-done\r\n").encode())
            c.wait_for(b"MODE #lead-done", timeout=900)
        time.sleep(0.3)
        rss0 = benchenv.rss_kb(proc.pid)
        before = len(c.all)
        probe.measure = True
        started = time.monotonic()
        # PING: answered when read (a client may answer it ahead of the lines
        # before it); the own JOIN: answered when every line before it is handled.
        payload = ("\r\n".join(lines) + f"\r\nPING :flood-done\r\n:{NICK}!u@h JOIN #flood-done\r\n").encode()
        sender = threading.Thread(target=sock.sendall, args=(payload,), daemon=True)
        sender.start()
        if case == "auth":
            # PONG may wait for the registration: the login's end releases it.
            c.wait_for(b"AUTHENTICATE", timeout=900)
            sock.sendall(f":srv 904 {NICK} :failed\r\n:srv 001 {NICK} :hi\r\n".encode())
        c.wait_for(b"flood-done", timeout=900)
        flood_ms = (time.monotonic() - started) * 1000.0
        if case != "auth":
            c.wait_for(b"MODE #flood-done", timeout=900)
        handled_ms = (time.monotonic() - started) * 1000.0
        time.sleep(LINGER.get(case, 0))
        probe.measure = False
        rss1 = benchenv.rss_kb(proc.pid)
        replies = c.all[before:].split(b"\r\n")
        cap_req = sum(1 for l in replies if l.startswith(b"CAP REQ"))
        auth = sum(1 for l in replies if l.startswith(b"AUTHENTICATE *"))
        ctcp_replies = sum(1 for l in replies if l.startswith(b"NOTICE") and b"\x01VERSION" in l)
        time.sleep(0.5)
    finally:
        probe.stop = True
        proc.stop()
    logs = os.path.join(home, "logs")
    console_bytes = log_files = query_logs = 0
    for root, _, files in os.walk(logs):
        for name in files:
            if name == "errors.txt":
                continue
            log_files += 1 if "Channels" in root else 0
            query_logs += 1 if "Queries" in root else 0
            if "Console" in root:
                console_bytes += os.path.getsize(os.path.join(root, name))
    errors = os.path.join(logs, "errors.txt")
    errors_bytes = os.path.getsize(errors) if os.path.exists(errors) else 0
    shutil.rmtree(home, ignore_errors=True)
    return {"flood_ms": flood_ms, "handled_ms": handled_ms, "stall_ms": probe.longest, "rss_before_kb": rss0,
            "rss_after_kb": rss1, "console_log_bytes": console_bytes, "log_files": log_files,
            "query_logs": query_logs, "errors_bytes": errors_bytes, "cap_req": cap_req, "auth_abort": auth,
            "ctcp_replies": ctcp_replies}


def main():
    if len(sys.argv) < 5 or sys.argv[1] != "compare":
        raise SystemExit(__doc__)
    before, after, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
    cases = sys.argv[5:] or ["late_ls", "ack_40k", "new_del", "auth", "tags", "members", "short_lines", "short_params",
                             "held16", "netsplit100k", "netsplit80k", "quits50k", "history_ctcp"]
    benchenv.headline(f"hostile: {len(cases)} cases, {n} rounds")
    keys = ("flood_ms", "handled_ms", "stall_ms", "rss_before_kb", "rss_after_kb", "console_log_bytes", "log_files",
            "query_logs", "errors_bytes", "cap_req", "auth_abort", "ctcp_replies")
    for case in cases:
        programs = {"before": before, "after": after}
        runs = benchenv.interleave(case, ["before", "after"], n, lambda label, rep: one(programs[label], case),
                                   fixed=True)
        runs.report(keys, [("after", "before")])
    benchenv.footline()

if __name__ == "__main__":
    main()
