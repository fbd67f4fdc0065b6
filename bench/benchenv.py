"""What every benchmark script shares: the ports and the tmpfs, processes and
their CPU time, the display the clients draw on, the clients' starts, the
scripted server's side of a registration, and the report.

Ports: every port a benchmark listens on comes from BENCH_PORTS ("LOW-HIGH",
default 20000-29999), which must lie below the kernel's ephemeral range
(/proc/sys/net/ipv4/ip_local_port_range): a port taken from that range could be
handed out meanwhile to any outgoing connection on the machine, and a
benchmark's own connections would then compete with its listeners.

Files: transfers are written to a tmpfs (/dev/shm, or BENCH_TMPFS), so a disk's
write-back does not set the pace of what is measured.

The display: clients compared with each other draw on one X server (Xvfb,
started here pinned to the clients' cores, or the one already answering,
pinned to them too), and what it spends drawing (with the window manager's and
the terminal's that draws irssi) is counted for the client that made it draw.

The report: every median has the spread of its runs beside it
("m [min-max]"), every ratio the spread of the ratios of the runs of one
repetition (they ran one right after the other, on the same machine). A
client's figure that does not measure the same work as the others' (a flood
guard that stopped it, windows it did not open) is named in a note.
"""
import errno
import os
import pwd
import random
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time
import traceback

# ---- ports and files ----------------------------------------------------------------------------


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999  # the kernel's default


def port_range():
    low, high = (int(v) for v in os.environ.get("BENCH_PORTS", "20000-29999").split("-"))
    eph_low, eph_high = ephemeral_range()
    if high >= eph_low and low <= eph_high:
        raise SystemExit(f"BENCH_PORTS {low}-{high} overlaps the ephemeral range {eph_low}-{eph_high}")
    return low, high


def listener(backlog=1, host="127.0.0.1", timeout=None):
    """A listening TCP socket on a free port of the range."""
    low, high = port_range()
    span = high - low + 1
    start = random.randrange(span)
    for i in range(span):
        port = low + (start + i) % span
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
            s.listen(backlog)
            if timeout is not None:
                s.settimeout(timeout)
            return s
        except OSError as e:
            s.close()
            if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                raise
    raise SystemExit(f"no free port in {low}-{high}")


def free_port(host="127.0.0.1"):
    """A port of the range that is free now, for a server started by another
    program (ngircd); a listener closed without connections leaves nothing
    behind that keeps the port."""
    s = listener(1, host)
    port = s.getsockname()[1]
    s.close()
    return port


def tmpfs_root():
    """A folder on a tmpfs: BENCH_TMPFS, or /dev/shm when it is one."""
    root = os.environ.get("BENCH_TMPFS", "/dev/shm")
    mounts = []
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            mounts.append((fields[1], fields[2]))
    # The mount that holds root is the longest mount point that is its prefix.
    real = os.path.realpath(root)
    best = max((m for m in mounts if real == m[0] or real.startswith(m[0].rstrip("/") + "/")),
               key=lambda m: len(m[0]), default=None)
    if best is None or best[1] != "tmpfs":
        raise SystemExit(f"{root} is not on a tmpfs: set BENCH_TMPFS to a folder on one "
                         f"(mount -t tmpfs -o size=4g tmpfs FOLDER)")
    return real


def tmpfs_dir(prefix):
    """A new folder on the tmpfs (the caller removes it)."""
    return tempfile.mkdtemp(prefix=prefix, dir=tmpfs_root())


# ---- processes ----------------------------------------------------------------------------------


def pinned(argv, cores):
    """argv run on the cores (a taskset list such as "6,7"), or as it is."""
    return ["taskset", "-c", cores] + list(argv) if cores else list(argv)


def keep_off(cores):
    """This process (the benchmark: its X watcher, its servers' threads)
    onto the cores outside a taskset list, where any are left: it reads a
    client's every window and drawing as they happen, and on the client's
    own cores it took time from the client and its display in proportion to
    what the client shows. Returns the cores it now runs on."""
    if not cores:
        return None
    measured = set()
    for part in cores.split(","):
        low, _, high = part.partition("-")
        measured.update(range(int(low), int(high or low) + 1))
    rest = os.sched_getaffinity(0) - measured
    if rest:
        os.sched_setaffinity(0, rest)
    return rest or None


def pin_all(pid, cores):
    """Every thread of a running process onto the cores."""
    if cores and pid:
        subprocess.run(["taskset", "-a", "-p", "-c", cores, str(pid)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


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


def status_kb(pid, key):
    """A size from /proc/PID/status ("VmRSS", "VmHWM"), -1 when gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def rss_kb(pid):
    return status_kb(pid, "VmRSS")


def peak_rss_kb(pid):
    return status_kb(pid, "VmHWM")


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return -1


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


def settle(pid, quiet_ms=300, idle_cpu_ms=3, timeout=60):
    """Waits until the process has spent less than idle_cpu_ms of CPU time in
    quiet_ms: the work a received line started may go on after the client
    answered a PING (a client may answer PINGs when it reads them, ahead of
    the lines before them). Returns the ms from the call to the last busy
    moment seen (0: it was quiet at once)."""
    started = time.monotonic()
    last_busy = started
    window = [(started, cpu_ns(pid))]
    while time.monotonic() - started < timeout:
        time.sleep(0.02)
        now, spent = time.monotonic(), cpu_ns(pid)
        window.append((now, spent))
        while len(window) > 2 and now - window[1][0] >= quiet_ms / 1000:
            window.pop(0)
        if spent - window[-2][1] > idle_cpu_ms * 1e6 * 0.02 / (quiet_ms / 1000):
            last_busy = now
        if now - window[0][0] >= quiet_ms / 1000 and spent - window[0][1] < idle_cpu_ms * 1e6:
            return (last_busy - started) * 1000.0
    return (time.monotonic() - started) * 1000.0


def stop(proc, grace=20):
    """SIGTERM, then SIGKILL after the grace, to a process this script started."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def utc_now():
    return time.strftime("%H:%M:%S", time.gmtime())


# ---- the display --------------------------------------------------------------------------------


def display_answers(name):
    return subprocess.run(["xdpyinfo", "-display", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def _server_pids(program, name):
    """The pids of a server already running on the display."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == program.encode() and name.encode() in argv:
            found.append(int(pid))
    return found


class Display:
    """The X server the clients draw on (Xvfb, started here when none answers
    on the name) and, with wm="openbox", a window manager started here; both
    on the clients' cores. Their CPU time is part of what a client costs:
    every drawing a client asks for is done in the X server."""

    def __init__(self, name, cores, wm=None):
        self.name = name
        self.started = []
        self.pids = []
        self.warning = None
        if not display_answers(name):
            xvfb = subprocess.Popen(pinned(["Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], cores),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.started.append(xvfb)
            deadline = time.monotonic() + 10
            while not display_answers(name):
                if time.monotonic() > deadline or xvfb.poll() is not None:
                    raise SystemExit(f"Xvfb did not start on {name}")
                time.sleep(0.05)
            self.pids.append(xvfb.pid)
        else:
            self.pids += _server_pids("Xvfb", name) + _server_pids("Xorg", name)
            if not self.pids:
                self.warning = f"the X server on {name} was not started here and is not found: its CPU is not counted"
            for pid in self.pids:
                pin_all(pid, cores)
        if wm:
            if wm != "openbox":
                raise SystemExit(f"window manager {wm}: only openbox is known")
            manager = subprocess.Popen(pinned(["openbox", "--sm-disable"], cores), env=self.env(),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.started.append(manager)
            deadline = time.monotonic() + 10
            while not self._wm_running():
                if time.monotonic() > deadline or manager.poll() is not None:
                    raise SystemExit(f"openbox did not take {name} (another window manager?)")
                time.sleep(0.05)
            self.pids.append(manager.pid)

    def _wm_running(self):
        from Xlib import display as xdisplay
        d = xdisplay.Display(self.name)
        try:
            return d.screen().root.get_full_property(d.intern_atom("_NET_SUPPORTING_WM_CHECK"), 0) is not None
        finally:
            d.close()

    def env(self, base=None):
        return dict(base if base is not None else os.environ, DISPLAY=self.name)

    def cpu_ns(self):
        """The display's CPU time so far: the X server's and the window manager's."""
        return sum(cpu_ns(pid) for pid in self.pids)

    def describe(self):
        return f"display {self.name}" + (f" ({self.warning})" if self.warning else "")

    def close(self):
        for proc in reversed(self.started):
            stop(proc, 10)


class SessionBus:
    """A D-Bus session bus (dbus-daemon --session) of one user, as every
    desktop session has: a client's toolkit connects to it at its first
    window (Qt's and GTK's accessibility bridges ask it whether a screen
    reader runs). Without one, libdbus tries to start one itself (X11
    autolaunch) on every start, which no desktop does. The bus only allows
    its own user, so a client run as another user gets a bus of its own.
    address is what DBUS_SESSION_BUS_ADDRESS says."""

    def __init__(self, cores=None, user=None):
        self.folder = tempfile.mkdtemp(prefix="bus-")
        account = pwd.getpwnam(user) if user else None
        if account:
            os.chown(self.folder, account.pw_uid, account.pw_gid)
        argv = pinned(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                       f"--address=unix:dir={self.folder}"], cores)
        extra = {"user": account.pw_uid, "group": account.pw_gid, "extra_groups": []} if account else {}
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **extra)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            stop(self.proc, 5)
            raise SystemExit("dbus-daemon did not start (apt-get install -y dbus-daemon)")
        self.pid = self.proc.pid

    def close(self):
        stop(self.proc, 5)
        self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# ---- the clients --------------------------------------------------------------------------------

LOGGING = {"Log Settings": {"ConsoleLog": "1", "ChannelLog": "1", "QueryLog": "1"}}


class Client:
    """A started client: the process measured (pid), what to stop (proc, or a
    tmux session), and what draws its screen besides the X server (the
    terminal that shows irssi)."""

    def __init__(self, kind, pid, proc=None, session=None, drawers=()):
        self.kind = kind
        self.pid = pid
        self.proc = proc
        self.session = session
        self.drawers = [p for p in drawers if p]

    def cpu_ns(self):
        return cpu_ns(self.pid)

    def drawing_ns(self):
        return sum(cpu_ns(p) for p in self.drawers)

    def stop(self):
        stop(self.proc)
        if self.session is not None:
            subprocess.run(["tmux", "-L", self.session, "kill-session", "-t", self.session],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Meter:
    """A client's CPU time and its display's from one moment on: the client's
    own, the drawing's (the X server, the window manager, irssi's terminal)
    and both."""

    def __init__(self, client, display=None):
        self.client = client
        self.display = display
        self.restart()

    def _display_ns(self):
        return (self.display.cpu_ns() if self.display else 0) + self.client.drawing_ns()

    def restart(self):
        self.own0, self.display0 = self.client.cpu_ns(), self._display_ns()

    def read_ms(self):
        own = (self.client.cpu_ns() - self.own0) / 1e6
        drawn = (self._display_ns() - self.display0) / 1e6
        return {"cpu_ms": own, "display_cpu_ms": drawn, "all_cpu_ms": own + drawn}


def write_ini(path, sections):
    with open(path, "w") as f:
        for section, keys in sections.items():
            f.write(f"[{section}]\n" + "".join(f"{k}={v}\n" for k, v in keys.items()))


def velmora_servers(port, nick, channels=(), extra=None):
    """servers.ini with one entry that connects at the start."""
    entry = {"ServerName": "127.0.0.1", "Port": str(port), "Nickname": nick, "AutoStartup": "1"}
    if channels:
        entry.update(AutoJoinListEnable="1", AutoJoinList=",".join(channels))
    entry.update(extra or {})
    return {"ServerList": {"List": "1"}, "1": entry}


def prepare_velmora(program, home, servers, settings=None, display=None, cores=None, wrap=(), env_extra=None):
    """A copy of the program in its own folder, which keeps its files there
    (a copy finds the modules of the tree it was built in), with the servers
    and settings given (dicts of sections); on the display, or offscreen
    without any X server. Returns the start, so that a timed start does not
    time the copy."""
    shutil.copy(program, os.path.join(home, "Velmora5"))
    write_ini(os.path.join(home, "servers.ini"), servers)
    low, high = port_range()
    ini = {"Main Settings": {"CheckBeforeClose": "0"}, "DCC Options": {"DCCPortLo": str(low), "DCCPortHi": str(high)}}
    for section, keys in (settings or {}).items():
        ini.setdefault(section, {}).update(keys)
    write_ini(os.path.join(home, "velmora.ini"), ini)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
    env.pop("XDG_RUNTIME_DIR", None)
    if display is not None:
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display.name)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("DISPLAY", None)  # without any X server
    env.update(env_extra or {})
    argv = pinned(list(wrap) + [os.path.join(home, "Velmora5")], cores)

    def start():
        proc = subprocess.Popen(argv, cwd=home, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Client("velmora", proc.pid, proc)
    return start


def start_velmora(program, home, servers, settings=None, display=None, cores=None, wrap=(), env_extra=None):
    return prepare_velmora(program, home, servers, settings, display, cores, wrap, env_extra)()


IRSSI_CONFIG = """settings = {{
  core = {{ real_name = "bench"; user_name = "bench"; nick = "{nick}"; }};
  "fe-common/core" = {{ autolog = "yes"; autolog_path = "{home}/irclogs/$tag/$0.log"; }};
{extra}}};
chatnets = {{ bench = {{ type = "IRC"; }}; }};
servers = ( {{ address = "127.0.0.1"; chatnet = "bench"; port = "{port}"; autoconnect = "yes"; }} );
channels = ( {channels} );
"""


def start_irssi(home, port, nick, display=None, cores=None, channels=(), settings=""):
    """irssi (the Debian package), logging every channel and query like the
    others: in an xterm on the display, which draws its screen there; without
    one in a tmux server of its own (which then is what draws it)."""
    os.makedirs(os.path.join(home, "irssi"), exist_ok=True)
    joins = ", ".join(f'{{ name = "{c}"; chatnet = "bench"; autojoin = "yes"; }}' for c in channels)
    with open(os.path.join(home, "irssi", "config"), "w") as f:
        f.write(IRSSI_CONFIG.format(nick=nick, home=home, port=port, extra=settings, channels=joins))
    if display is not None:
        term = subprocess.Popen(pinned(["xterm", "-geometry", "200x50", "-e", "irssi", f"--home={home}/irssi"], cores),
                                env=display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Client("irssi", child_pid(term.pid), term, drawers=[term.pid])
    session = f"bench{os.getpid()}{int(time.time() * 1000) % 100000}"
    subprocess.run(pinned(["tmux", "-L", session, "new-session", "-d", "-s", session, "-x", "200", "-y", "50",
                           f"irssi --home={home}/irssi"], cores), check=True)
    out = subprocess.run(["tmux", "-L", session, "list-panes", "-t", session, "-F", "#{pane_pid} #{pid}"],
                         check=True, capture_output=True, text=True).stdout.split()
    return Client("irssi", int(out[0]), None, session, drawers=[int(out[1])])


PEER_USER = os.environ.get("BENCH_USER", "velbench")
PEER_BUS = None  # the SessionBus of PEER_USER, when the benchmark gives its clients one


def prepare_hexchat(home, display, url=None, nick="benchme", logging=False, cores=None):
    """HexChat (the Debian package) on the display as the unprivileged user
    BENCH_USER (default "velbench", `useradd -M velbench`), with a
    configuration folder of its own; logging every channel and query when
    asked. Its guards against message and CTCP floods are raised out of the
    way, so that it opens every window the others open. Returns the start,
    so that a timed start does not time the writing of the configuration."""
    user = pwd.getpwnam(PEER_USER)
    os.chmod(home, 0o755)
    cfg = os.path.join(home, "hexchat")
    os.makedirs(cfg)
    low, high = port_range()
    with open(os.path.join(cfg, "hexchat.conf"), "w") as f:
        f.write(f"version = 2.16.1\nirc_nick1 = {nick}\nirc_nick2 = {nick}_\nirc_nick3 = {nick}__\n"
                f"irc_user_name = bench\nirc_real_name = bench\n"
                + ("irc_logging = 1\nirc_logmask = %n/%c.log\n" if logging else "")
                + "gui_slist_skip = 1\ngui_join_dialog = 0\n"
                "gui_quit_dialog = 0\ngui_tray = 0\nirc_who_join = 0\nnet_throttle = 0\n"
                "flood_msg_num = 1000000\nflood_msg_time = 1\nflood_ctcp_num = 1000000\nflood_ctcp_time = 1\n"
                f"dcc_port_first = {low}\ndcc_port_last = {high}\n")
    for root, dirs, files in os.walk(home):
        for name in dirs + files + [""]:
            os.chown(os.path.join(root, name), user.pw_uid, user.pw_gid)
    env = display.env(dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home,
                           USER=PEER_USER, LOGNAME=PEER_USER))
    env.pop("XDG_RUNTIME_DIR", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    if PEER_BUS is not None:
        env["DBUS_SESSION_BUS_ADDRESS"] = PEER_BUS.address
    argv = pinned(["hexchat", "-d", cfg] + ([f"--url={url}"] if url else []), cores)

    def start():
        proc = subprocess.Popen(argv, cwd=home, env=env, user=user.pw_uid, group=user.pw_gid, extra_groups=[],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Client("hexchat", proc.pid, proc)
    return start


def start_hexchat(home, display, url=None, nick="benchme", logging=False, cores=None):
    return prepare_hexchat(home, display, url, nick, logging, cores)()


def logged_windows(home):
    """The windows a client logged under its folder, by name (lower case,
    without a channel's "#", a query's address or a date): one log file
    each, whatever the client's way of naming them."""
    names = set()
    for _, _, files in os.walk(home):
        for name in files:
            stem, ext = os.path.splitext(name)
            if ext in (".log", ".txt"):
                names.add(stem.split("!")[0].split(" - ")[0].lstrip("#").lower())
    return names


def count_logged(home, prefix):
    """How many windows named prefix and a number the client logged."""
    return sum(1 for n in logged_windows(home) if n.startswith(prefix) and n[len(prefix):].isdigit())


# ---- the scripted server's side -----------------------------------------------------------------


class Conn:
    """The server's end of one client connection."""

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


def register(lst, nick, tls_ctx=None):
    """Accepts one client and registers it (a CAP LS gets an empty list)."""
    sock, _ = lst.accept()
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
    sock.sendall((f":srv 001 {nick} :Welcome\r\n:srv 002 {nick} :Your host is srv\r\n"
                  f":srv 003 {nick} :created\r\n:srv 004 {nick} srv 1 iow biklmnopstv\r\n"
                  f":srv 005 {nick} PREFIX=(ov)@+ CHANTYPES=# NETWORK=Bench :are supported\r\n"
                  f":srv 422 {nick} :MOTD File is missing\r\n").encode())
    c.burst(b"", "registered")
    return c


# ---- the report ---------------------------------------------------------------------------------


def median(values):
    return statistics.median(values) if values else float("nan")


def number(v):
    """A figure with as many digits as tell: 1234, 12.3, 1.23."""
    if v != v:
        return "-"
    if v == int(v):
        return str(int(v))
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def spread(values):
    """The median with the spread of the runs beside it: "m [min-max]"."""
    values = [v for v in values if v == v]  # NaN: what did not happen
    if not values:
        return "-"
    return f"{number(median(values))} [{number(min(values))}-{number(max(values))}]"


class Runs:
    """The runs of one part of a benchmark: each client's results (dicts of
    figures) by repetition, and the notes on figures that are not
    comparable."""

    def __init__(self, part, clients):
        self.part = part
        self.runs = {c: [] for c in clients}
        self.notes = {}

    def add(self, client, rep, result):
        self.runs.setdefault(client, []).append(dict(result, rep=rep))

    def note(self, client, text):
        """A reason the client's figures do not measure what the others' do."""
        self.notes.setdefault(client, [])
        if text not in self.notes[client]:
            self.notes[client].append(text)

    def values(self, client, key):
        return [r[key] for r in self.runs.get(client, []) if key in r and r[key] == r[key]]

    def pairs(self, a, b, key):
        """a's run over b's run of each repetition both ran."""
        by_rep = {r["rep"]: r for r in self.runs.get(b, [])}
        out = []
        for ra in self.runs.get(a, []):
            rb = by_rep.get(ra["rep"])
            if rb and key in ra and key in rb and ra[key] == ra[key] and rb[key] == rb[key] and rb[key]:
                out.append(ra[key] / rb[key])
        return out

    def ratio_line(self, a, b, keys):
        """a's medians over b's, each with the spread of the per-repetition ratios."""
        fields = []
        for k in keys:
            va, vb = self.values(a, k), self.values(b, k)
            if not va or not vb:
                continue  # a figure only one of them has
            if not median(vb):
                fields.append(f"{k} -")
                continue
            text = f"{k} {median(va) / median(vb):.2f}x"
            pairs = self.pairs(a, b, k)
            if pairs:
                text += f" [{min(pairs):.2f}-{max(pairs):.2f}]"
            fields.append(text)
        flagged = [c for c in (a, b) if self.notes.get(c)]
        tail = f" (not comparable: see the note on {', '.join(flagged)})" if flagged else ""
        return f"ratio {self.part} {a}/{b}: " + " ".join(fields) + tail

    def report(self, keys, pairs=()):
        """Medians with their spread, the notes, then the ratios of each pair
        (a, b) both of which have runs."""
        for c, rs in self.runs.items():
            if rs:
                shown = [k for k in keys if any(k in r for r in rs)]
                print(f"median {self.part} {c} ({len(rs)} runs): " + " ".join(f"{k}={spread(self.values(c, k))}"
                                                                          for k in shown), flush=True)
        for c, texts in self.notes.items():
            for text in texts:
                print(f"note {self.part} {c}: not comparable: {text}", flush=True)
        for a, b in pairs:
            if self.runs.get(a) and self.runs.get(b):
                print(self.ratio_line(a, b, keys), flush=True)


def show_run(part, client, result):
    print(f"{part} {client}: " + " ".join(f"{k}={number(v) if isinstance(v, float) else v}"
                                         for k, v in result.items()), flush=True)


def turned(clients, rep, fixed=False):
    """The order of one repetition: turned by one each repetition (so no
    client always runs first, after the same other one), or always the same
    (A B A B ...)."""
    if fixed:
        return list(clients)
    return clients[rep % len(clients):] + clients[:rep % len(clients)]


def interleave(part, clients, reps, one, fixed=False):
    """reps repetitions of one(client, rep) -> dict or None for every client,
    one client at a time, never two at once; a client's failure is printed
    and the others go on."""
    runs = Runs(part, clients)
    for rep in range(reps):
        for c in turned(clients, rep, fixed):
            try:
                r = one(c, rep)
            except (Exception, SystemExit) as e:
                print(f"{part} {c} failed: {e!r}", flush=True)
                traceback.print_exc()
                continue
            if r:
                show_run(part, c, r)
                runs.add(c, rep, r)
    return runs


def headline(what):
    """The first line of a report: what runs, the load average, the time."""
    print(f"{what}, load average {load_average()}, {utc_now()} UTC", flush=True)


def footline():
    print(f"load average at the end {load_average()}, {utc_now()} UTC", flush=True)
