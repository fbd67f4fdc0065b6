#!/usr/bin/python3
"""Velmora5 as a desktop program against HexChat (and irssi where it applies),
interleaved, under one Xvfb, every client pinned to the same cores; the
benchmark itself (its X watcher and servers) runs on the other cores.

    desktop_run.py PROGRAM [REPS] [PARTS]

PROGRAM is the Velmora5 binary (a RelWithDebInfo or Release build), copied
into a folder of its own for each run. DESKTOP_BASE names a second
Velmora5 binary ("velmora-base", the program before a change) measured in the
same run. REPS (default 3) repetitions of each part; the start order of the
clients turns with each repetition; one client runs at a time, never two
at once. DESKTOP_AB=1 is the before/after mode: every part runs its clients
always in the same order (startup and connect only DESKTOP_BASE and PROGRAM,
A B A B ..., with the Qt floor in startup and HexChat in connect, whose
figures are the targets), and the after/before ratios follow. DESKTOP_WM=openbox runs every part under openbox, started on the
display (the default: no window manager). Every median has the spread of
its runs beside it ("median [min-max]"), every ratio the spread of the
ratios of the runs of one repetition. Every client draws on the display
(irssi in an xterm there), but for Velmora5 offscreen where named so; the
display's CPU time (Xvfb, the window manager and the xterm that draws irssi)
is counted beside each client's (x_cpu, display_cpu) and with it (all_cpu). PSS depends on what else
maps the same libraries: quote it only from a machine running nothing else
(the report says so when the load average is 2 or more or another process
maps Qt at the start). PARTS is a comma list
of:

  startup  the time from the start of the process to the first map of any of
           its windows (first_ms: Velmora5's splash), to the map of its main
           window (start_ms: an X MapNotify of a top-level window whose name
           holds "Velmora " or "HexChat") and to that window's first full
           drawing (painted_ms: the client's drawing, reported by the DAMAGE
           extension, has covered the whole window), and the client's CPU
           time to each of the two (start_cpu_ms, painted_cpu_ms: steadier
           than the times on a busy machine); VmRSS and PSS 5 s after
           the start; Velmora5 also offscreen ("velmora-off": to the load's
           StartupLog=1, and its RSS), without any X server; and "qt-floor"
           (bench/desktop/qt_floor of PROGRAM's build tree, or DESKTOP_FLOOR,
           when built): a bare Qt Widgets main window of the same size (under
           a window manager maximized, as Velmora5's first window is there),
           what Qt itself costs, with the clients' ratios to it;
           DESKTOP_FULL_FLOOR=1 adds "qt-floor-full", the same program with
           --full: Velmora5's first window built from stock widgets (its
           splash, menus, tool bar, window bar, console, dock and input row),
           nothing read or written, which parts the gap to the bare floor
           into Qt's cost of that layout and the program's own. The display's
           CPU to the main window's map and to its first full drawing
           (x_map_ms, x_painted_ms) stand beside the client's. Each
           client's folder has been started once before (outside the
           timing: started, its main window mapped and its load done, then
           closed as the desktop closes it), so the start measured is a
           user's normal one, not the first start of a new folder (which
           writes its settings and the start-up log); DESKTOP_FIRST=1 adds
           "velmora-first", the first start, beside it ("velmora-off" is
           always one: it ends at the load's first StartupLog=1). DESKTOP_TRACE=1
           has Velmora5 trace its start (VELMORA_STARTUP_TRACE) and prints the
           medians of its steps and of the events of its first drawing.
           DESKTOP_MAPS=1 with the parts startup and connect: what the first
           connect maps, each client's RSS by mapping (each file, anonymous
           memory, the heap) 5 s after the start and 5 s after the connect,
           by the change
  connect  each client started to connect at once to a local ngircd and join
           one channel, one at a time: the time from the start to the client
           in the channel (joined_ms), RSS and PSS 5 s after that and the
           CPU time to then
  idle     each client connected to a local ngircd and in 5 channels, one at
           a time, its main window given the keyboard (as a click would); over
           the 60 s (DESKTOP_IDLE_SECONDS) from then: CPU time (utime + stime
           of every thread), context switches (each one a wake-up or a
           preemption) and poll calls (perf stat, the threads that exist)
  burst    bench/endtoend's 20,000-member, 100,000-message burst, one client
           at a time: Velmora5 offscreen and under X, HexChat and irssi (in
           an xterm) under X; peak RSS (VmHWM), the time to the PONG and the
           CPU time, the display's beside it
  joins    50 JOINs of the client's own nick with 500 members each (NAMES) and
           a PING, one client at a time: the time to the PONG, the time until
           the client has done the work the joins caused (irssi in an xterm;
           "shown": the last
           moment its threads ran for 0.5 ms of a 5 ms step before a quiet
           0.3 s, so work a client puts off past its PONG counts) and the CPU
           time to then (DESKTOP_PROFILE=FILE records the joins with perf
           into FILE)
  steady   bench/steady's traffic (its joins, then 200 channel lines a second,
           DESKTOP_STEADY_SECONDS, default 120), one client at a time: Velmora5
           under X, HexChat and irssi (in an xterm); the CPU time of the
           traffic, its drawing's, RSS at the
           end, peak RSS and the joins' time to the PONG
  dcc      bench/dcc (bench_dcc of PROGRAM's build tree, or DESKTOP_DCC; and
           DESKTOP_BASE_DCC, the same bench built on the program before a
           change): the window's send against a
           plain socket copy and its receive against a raw recv/write copy
           into a file, DESKTOP_DCC_MIB (default 512) MiB, REPS rounds (at
           least 3); then Velmora5 and HexChat, both connected to a local
           ngircd, each send the same file (DESKTOP_DCC_SEND_MIB, default 5)
           to irssi with /dcc send typed into their main window (xdotool),
           one after the other (each started, sending and stopped in turn):
           the time from irssi's file appearing to its end (xfer_ms) and
           from the Enter (total_ms)
default: all. Medians and the Velmora5 / peer ratios follow each part; a
run that failed is printed and left out.
Every port listened on comes from BENCH_PORTS (default 20000-29999), below the
kernel's ephemeral range; the DCC files live on a tmpfs (/dev/shm or
BENCH_TMPFS).

Every client runs in a desktop session with a D-Bus session bus of its
user's (dbus-daemon --session, started here, one for this user and one for
HexChat's), as on any desktop: a toolkit's accessibility bridge asks it at
the first window whether a screen reader runs, and without one libdbus
tries to start one (X11 autolaunch) at every start. DESKTOP_BUS=0 runs
without (the environment's DBUS_SESSION_BUS_ADDRESS, if any, as it is). The
buses' CPU time counts with the display's.

Every client logs every channel and query. Cores: DESKTOP_CORES (default
"6,7"), for the clients, Xvfb and ngircd. The
display: DESKTOP_DISPLAY (default ":33"), started when no server answers there.
HexChat runs as the unprivileged user DESKTOP_USER (default BENCH_USER or
"velbench", created with `useradd -M velbench` when missing) with a temporary
configuration folder (the clients' starts, the display and the report are
bench/benchenv.py's). Needs (Debian packages, for this benchmark only):
hexchat, irssi, tmux, ngircd, xvfb, python3-xlib, linux-perf, xdotool, openbox
(and xterm for bench/burst):
    apt-get install -y hexchat irssi tmux ngircd xvfb python3-xlib linux-perf xdotool openbox xterm
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for _folder in ("..", "../steady"):
    sys.path.insert(0, os.path.join(HERE, _folder))
import benchenv  # noqa: E402  (ports, processes, the display, the clients, the report)
import steady_run  # noqa: E402  (the joins and the steady traffic)

import Xlib.error  # noqa: E402
from Xlib import X, display as xdisplay  # noqa: E402

CORES = os.environ.get("DESKTOP_CORES", "6,7")
WM = os.environ.get("DESKTOP_WM", "")
AB = os.environ.get("DESKTOP_AB") == "1"
DISPLAY = os.environ.get("DESKTOP_DISPLAY", ":33")
benchenv.PEER_USER = os.environ.get("DESKTOP_USER", benchenv.PEER_USER)
IDLE_SECONDS = float(os.environ.get("DESKTOP_IDLE_SECONDS", "60"))
TRACE = os.environ.get("DESKTOP_TRACE") == "1"
FIRST = os.environ.get("DESKTOP_FIRST") == "1"
BUS = os.environ.get("DESKTOP_BUS", "1") != "0"
TRACES = {}  # client -> the startup traces of its runs
MAPS = os.environ.get("DESKTOP_MAPS") == "1"
FULL_FLOOR = os.environ.get("DESKTOP_FULL_FLOOR") == "1"
MAPPED = {}  # (part, client) -> what each run had mapped, RSS by mapping
NICK = "benchme"
TICK = os.sysconf("SC_CLK_TCK")


def pinned(argv):
    return benchenv.pinned(argv, CORES)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


cpu_ns = benchenv.cpu_ns  # every thread's CPU time so far, in ns
rss_kb = benchenv.rss_kb
pss_kb = benchenv.pss_kb


def prepare_velmora(program, home, servers, under_x=True, env_extra=None):
    """Velmora5 on the desktop (or offscreen, without any X server), pinned."""
    return benchenv.prepare_velmora(program, home, servers, display=DESKTOP if under_x else None, cores=CORES,
                                    env_extra=env_extra)


def start_velmora(program, home, servers):
    return prepare_velmora(program, home, servers)()


def prepare_hexchat(home, url=None, nick=NICK, logging=False):
    return benchenv.prepare_hexchat(home, DESKTOP, url, nick, logging, CORES)


def start_hexchat(home, url=None, nick=NICK, logging=False):
    return prepare_hexchat(home, url, nick, logging)()


def settled_ms(pid, started, step=0.005, busy_ns=500_000, quiet=0.3, limit=30.0):
    """Ms from started to the last step of `step` s in which the process ran
    for busy_ns or more, once it has been quieter than that for `quiet` s."""
    last = cpu_ns(pid)
    busy_at = time.monotonic()
    while time.monotonic() - busy_at < quiet and time.monotonic() - started < limit:
        time.sleep(step)
        now = cpu_ns(pid)
        if now - last >= busy_ns:
            busy_at = time.monotonic()
        last = now
    return (busy_at - started) * 1000.0


DESKTOP = None  # the running benchenv.Display
LOAD_AT_START = [0.0]
QT_USERS_AT_START = 0


def qt_users():
    """How many processes map Qt's core library now: each shares its pages,
    which lowers every other one's PSS."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/maps") as f:
                if "libQt6Core" in f.read():
                    count += 1
        except OSError:
            pass  # gone, or not ours to read
    return count


def top_levels(d, root):
    """The clients' top-level windows: the root's children, or with a window
    manager the children of its frames."""
    found = []
    for w in root.query_tree().children:
        found.append(w)
        if WM:
            try:
                found += w.query_tree().children
            except Exception:  # the window went away
                pass
    return found


class MapWatch:
    """Finds a client's mapped top-level window by its name."""

    def __init__(self):
        self.d = xdisplay.Display(DISPLAY)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def name(self, window):
        try:
            n = window.get_full_property(self.d.intern_atom("_NET_WM_NAME"), 0)
            if n is not None:
                return n.value.decode("utf-8", "replace") if isinstance(n.value, bytes) else str(n.value)
            return window.get_wm_name() or ""
        except Exception:  # the window went away
            return ""

    def focus(self, prefixes):
        """Gives the keyboard to the client's mapped main window, as a click
        would (a window manager may have done so already): its text box then
        has the focus and its caret blinks as it would for a user. True when
        found."""
        for w in top_levels(self.d, self.root):
            try:
                if w.get_attributes().map_state == X.IsViewable and any(p in self.name(w) for p in prefixes):
                    w.set_input_focus(X.RevertToParent, X.CurrentTime)
                    self.d.sync()
                    return True
            except Exception:  # the window went away
                pass
        return False

    def close(self):
        self.d.close()


class PaintWatch:
    """The start of one client as the screen shows it: the first map of any
    top-level window (a splash, where the client has one), the map of the
    main window (its name holds the title), and the main window's first full
    drawing: the moment the drawing on the screen since its map has covered
    the whole window (not a window manager's frame) at least once (the DAMAGE extension on the root window:
    every change to what the screen shows, wherever it was drawn, child
    windows included, and only where it can be seen). A map comes before
    anything is drawn: the server paints the window's background, where it
    has one, and then asks the client to draw (Expose). Damage before that
    request reached us too is the server's background, not the client's
    drawing, and does not count. The drawing is timed by the server's own
    clock (each DAMAGE event carries it): this watcher reads the events a
    little after they happen, more so in a stream of them, and the stream
    after a first drawing would otherwise be timed instead of that drawing."""

    def __init__(self):
        from Xlib.ext import damage
        self.d = xdisplay.Display(DISPLAY)
        if not self.d.has_extension("DAMAGE"):
            raise SystemExit(f"the X server on {DISPLAY} has no DAMAGE extension")
        self.d.damage_query_version()  # a client states its version first
        self.notify = self.d.extension_event.DamageNotify
        self.root = self.d.screen().root
        self.clock = self._server_clock()
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.root.damage_create(damage.DamageReportRawRectangles)
        self.d.sync()
        self.windows = {}  # top-level window id -> [x, y, width, height] in its parent
        self.parents = {}  # a reparented window's id -> its frame's

    name = MapWatch.name  # the window's name, read the same way

    def _server_clock(self):
        """(time.monotonic(), the server's time in ms) at one moment: a
        property changed on a window of ours comes back with the server's
        time of the change, taken here as halfway through the round trip."""
        import select
        from Xlib import Xatom
        window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        before = time.monotonic()
        window.change_property(self.d.intern_atom("VELMORA_BENCH_CLOCK"), Xatom.STRING, 8, b"x")
        self.d.flush()
        deadline = before + 10
        stamp = None
        while stamp is None:
            if not self.d.pending_events():
                if time.monotonic() > deadline:
                    raise SystemExit(f"the X server on {DISPLAY} did not report a property change within 10 s")
                select.select([self.d.fileno()], [], [], 0.05)
            while stamp is None and self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.PropertyNotify and e.window.id == window.id:
                    after, stamp = time.monotonic(), e.time
        window.destroy()
        self.d.sync()
        return (before + after) / 2, stamp

    def server_time(self, stamp):
        """A server time (ms, 32 bits, later than the clock's reading) on
        time.monotonic()'s scale."""
        mono, server = self.clock
        return mono + ((stamp - server) & 0xFFFFFFFF) / 1000

    @staticmethod
    def _cover(cover, geometry, rect):
        """Marks the part of the screen rectangle inside the window drawn;
        True once the whole window is. cover starts as {} and keeps a row of
        flags per line of the window (kept when the window's size changes)."""
        wx, wy, ww, wh = geometry
        if cover.get("size") != (ww, wh):
            old = cover.get("rows", [])
            rows = [(old[r] + bytearray(ww))[:ww] if r < len(old) else bytearray(ww) for r in range(wh)]
            cover.update(size=(ww, wh), rows=rows, left={r for r in range(wh) if 0 in rows[r]})
        x, y, w, h = rect
        x0, x1 = max(0, x - wx), min(ww, x - wx + w)
        if x1 > x0:
            drawn = b"\x01" * (x1 - x0)
            rows, left = cover["rows"], cover["left"]
            for r in range(max(0, y - wy), min(wh, y - wy + h)):
                rows[r][x0:x1] = drawn
                if r in left and 0 not in rows[r]:
                    left.discard(r)
        return not cover["left"]

    def _on_root(self, wid):
        """The window's place and size on the screen, from the events read so
        far: its place in its parent (a window manager's frame, or the root)
        plus the parent's place, so that drawing and moves read later in the
        same stream of events are placed as the server placed them then."""
        x, y, w, h = self.windows[wid]
        parent = self.parents.get(wid, self.root.id)
        if parent != self.root.id and parent in self.windows:
            px, py, _, _ = self._on_root(parent)
            x, y = x + px, y + py
        return [x, y, w, h]

    def wait(self, title, timeout=60, pid=None):
        """{"first": t, "map": t, "painted": t} in time.monotonic(), None for
        what did not happen before the timeout; with the client's pid also
        its CPU time in ns when each was seen ("map_cpu", "painted_cpu"):
        read as the event is handled here, a little after it, but steadier
        than the times on a busy machine."""
        import select
        times = {"first": None, "map": None, "painted": None, "map_cpu": None, "painted_cpu": None}
        state = {"main": None, "exposed": False}
        cover = {}

        def mapped(window, now, late=False):
            times["first"] = times["first"] or now
            if state["main"] is None and title in self.name(window):
                state["main"], times["map"] = window.id, now
                times["map_cpu"] = cpu_ns(pid) if pid else None
                times["map_x"] = DESKTOP.cpu_ns()
                state["exposed"] = late

        deadline = time.monotonic() + timeout
        while times["painted"] is None and time.monotonic() < deadline:
            if not self.d.pending_events():
                select.select([self.d.fileno()], [], [], max(0.0, min(0.05, deadline - time.monotonic())))
            while self.d.pending_events():
                e = self.d.next_event()
                now = time.monotonic()
                main = state["main"]
                if e.type == X.CreateNotify and e.parent == self.root:
                    # The window's own structure events reach us with a
                    # window manager too, which reparents it into a frame.
                    self.windows[e.window.id] = [e.x, e.y, e.width, e.height]
                    try:
                        e.window.change_attributes(event_mask=X.ExposureMask | X.StructureNotifyMask)
                        # On a busy machine the client (or the window
                        # manager) may reparent or map the window before
                        # this selection reaches the server: what it did is
                        # read back, and a map missed is taken as the request
                        # to draw, as its Expose never reaches us.
                        parent = e.window.query_tree().parent.id
                        if parent != self.root.id:
                            self.parents[e.window.id] = parent
                            g = e.window.get_geometry()
                            self.windows[e.window.id] = [g.x, g.y, g.width, g.height]
                        if e.window.get_attributes().map_state != X.IsUnmapped:
                            mapped(e.window, now, late=True)
                    except Exception:  # the window went away
                        pass
                elif e.type == X.ReparentNotify and e.window.id in self.windows:
                    self.parents[e.window.id] = e.parent.id
                    self.windows[e.window.id][:2] = [e.x, e.y]
                elif e.type == X.ConfigureNotify and e.window.id in self.windows and not e.send_event:
                    # (A window manager's synthetic ones are in root
                    # coordinates and repeat what the real ones say.)
                    self.windows[e.window.id] = [e.x, e.y, e.width, e.height]
                elif e.type == X.MapNotify and e.window.id in self.windows:
                    mapped(e.window, now)
                elif e.type == X.Expose and e.window.id == main:
                    state["exposed"] = True
                elif e.type == self.notify and state["exposed"] and times["painted"] is None:
                    a = e.area
                    if self._cover(cover, self._on_root(main), (a.x, a.y, a.width, a.height)):
                        # Never after the event was read: the clock's
                        # reading is only as good as its round trip.
                        times["painted"] = min(now, self.server_time(e.timestamp))
                        times["painted_cpu"] = cpu_ns(pid) if pid else None
                        times["painted_x"] = DESKTOP.cpu_ns()
        return times

    def close(self):
        self.d.close()


# ---- parts -------------------------------------------------------------------------------------

def turn(clients, rep):
    """The start order of one repetition: in the before/after mode the same
    every time (A B A B ...), otherwise turned by one each repetition."""
    return benchenv.turned(clients, rep, AB)


def velmora_programs(program):
    progs = {"velmora": program}
    if os.environ.get("DESKTOP_BASE"):
        progs["velmora-base"] = os.environ["DESKTOP_BASE"]
    return progs


def paint_watch():
    for attempt in range(3):  # a loaded X server now and then drops a new connection
        try:
            return PaintWatch()
        except Xlib.error.ConnectionClosedError:
            if attempt == 2:
                raise
            time.sleep(0.5)


def warm_up(start, title, home, velmora):
    """The client's folder as a user's is at a normal start: started once
    before, its main window mapped and drawn and (Velmora5's) its load done
    (StartupLog=1 written), then closed as the desktop closes a program
    (SIGTERM). Nothing of it is timed."""
    watch = paint_watch()
    proc = None
    try:
        proc = start()
        if watch.wait(title, pid=proc.pid)["map"] is None:
            raise SystemExit("the warm-up start mapped no main window")
        deadline = time.monotonic() + 30
        ini = os.path.join(home, "velmora.ini")
        while velmora and time.monotonic() < deadline:
            with open(ini, errors="replace") as f:
                if "StartupLog=1" in f.read():
                    break
            time.sleep(0.02)
        time.sleep(0.5)  # what the client does once its window is up (HexChat writes its files then)
    finally:
        watch.close()
        if proc:
            proc.stop()
    trace = os.path.join(home, "startup-trace.txt")
    if os.path.exists(trace):
        os.remove(trace)


def startup_one(client, program):
    """One start: from the process's start to the first map of any of its
    windows (first_ms: the splash, where the client has one), to the map of
    its main window (start_ms) and to that window's first full drawing
    (painted_ms); RSS and PSS 5 s after the start, and the CPU time to then
    of the client, of the display (x_cpu5_ms: Xvfb and the window manager)
    and of both. A normal start, on a folder started once before (see
    warm_up), but for "velmora-first" and offscreen ("-off"), to the load's
    StartupLog=1, with no window to map or draw: the first start of a new
    folder."""
    home = tempfile.mkdtemp(prefix="desk-")
    proc = watch = None
    servers = benchenv.velmora_servers(6667, NICK, extra={"AutoStartup": "0"})
    nan = float("nan")
    try:
        if client.endswith("-off"):
            start = prepare_velmora(program, home, servers, under_x=False)
            x0 = DESKTOP.cpu_ns()
            t0 = time.monotonic()
            proc = start()
            ini = os.path.join(home, "velmora.ini")
            times = {"first": None, "map": None, "painted": None}
            while time.monotonic() - t0 < 60 and proc.proc.poll() is None:
                with open(ini, errors="replace") as f:
                    if "StartupLog=1" in f.read():
                        times["map"] = time.monotonic()
                        break
                time.sleep(0.002)
        else:
            # The copy and the configuration are written before the clock starts.
            if client == "hexchat":
                start, title = prepare_hexchat(home), "HexChat"
            elif client in ("qt-floor", "qt-floor-full"):
                env = DESKTOP.env(dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                                       XDG_CACHE_HOME=home, QT_QPA_PLATFORM="xcb"))
                argv = [program] + (["--maximized"] if WM else []) + (["--full"] if client == "qt-floor-full" else [])

                def start():
                    floor = subprocess.Popen(pinned(argv), cwd=home, env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                    return benchenv.Client("qt-floor", floor.pid, floor)
                title = "Velmora floor"
            else:
                trace = {"VELMORA_STARTUP_TRACE": os.path.join(home, "startup-trace.txt")} if TRACE else None
                start, title = prepare_velmora(program, home, servers, env_extra=trace), "Velmora "
            if client not in ("qt-floor", "qt-floor-full", "velmora-first"):
                warm_up(start, title, home, client.startswith("velmora"))
            watch = paint_watch()
            x0 = DESKTOP.cpu_ns()
            t0 = time.monotonic()
            proc = start()
            times = watch.wait(title, pid=proc.pid)
        if times["map"] is None:
            return None
        time.sleep(max(0.0, t0 + 5 - time.monotonic()))
        cpu_ms, x_cpu_ms = cpu_ns(proc.pid) / 1e6, (DESKTOP.cpu_ns() - x0) / 1e6
        if MAPS:
            MAPPED.setdefault(("startup", client), []).append(mapped_kb(proc.pid))
        if TRACE and os.path.exists(os.path.join(home, "startup-trace.txt")):
            with open(os.path.join(home, "startup-trace.txt")) as f:
                TRACES.setdefault(client, []).append(parse_trace(f.read()))

        def ms(key):
            return (times[key] - t0) * 1000 if times[key] is not None else nan
        def cpu(key):
            return times[key] / 1e6 if times.get(key) is not None else nan

        def x_cpu(key):
            return (times[key] - x0) / 1e6 if times.get(key) is not None else nan
        return {"first_ms": ms("first"), "start_ms": ms("map"), "painted_ms": ms("painted"),
                "start_cpu_ms": cpu("map_cpu"), "painted_cpu_ms": cpu("painted_cpu"),
                "rss5_kb": rss_kb(proc.pid), "pss5_kb": pss_kb(proc.pid), "cpu5_ms": cpu_ms,
                "x_cpu5_ms": x_cpu_ms, "x_map_ms": x_cpu("map_x"), "x_painted_ms": x_cpu("painted_x"),
                "all_cpu5_ms": cpu_ms + x_cpu_ms}
    finally:
        if watch:
            watch.close()
        if proc:
            proc.stop()
        shutil.rmtree(home, ignore_errors=True)


TRACE_STEP = re.compile(r"^\s*([\d.]+)\s+([\d.]+)  (\s*\S.*?)(?:  ([\d.]+) ([\d.]+))?$")
TRACE_EVENT = re.compile(r"^\s*(\d+)\s+([\d.]+)\s+([\d.]+)  (.+)$")


def parse_trace(text):
    """Velmora5's startup trace (VELMORA_STARTUP_TRACE): the steps (wall at
    their start, wall and CPU taken) and the events of the first drawing
    (count, wall, CPU), each by name."""
    steps, events, section = {}, {}, None
    for line in text.splitlines():
        if line.startswith("steps ("):
            section = "steps"
        elif line.startswith("events to the first drawing"):
            section = "events"
        elif section == "steps" and TRACE_STEP.match(line):
            m = TRACE_STEP.match(line)
            steps.setdefault(m.group(3), (float(m.group(1)), float(m.group(4) or "nan"), float(m.group(5) or "nan")))
        elif section == "events" and TRACE_EVENT.match(line):
            m = TRACE_EVENT.match(line)
            events[m.group(4)] = (int(m.group(1)), float(m.group(2)), float(m.group(3)))
    return {"steps": steps, "events": events}


def trace_report():
    """The medians of every client's traces: each step's start and what it
    took, then the 30 costliest kinds of event of the first drawing."""
    for client, traces in TRACES.items():
        print(f"trace {client} ({len(traces)} runs): step: at ms, wall ms, CPU ms (medians)", flush=True)
        for what in traces[0]["steps"]:
            rows = [t["steps"][what] for t in traces if what in t["steps"]]
            at, wall, cpu = (benchenv.median([r[i] for r in rows]) for i in range(3))
            taken = f"  {benchenv.number(wall)} {benchenv.number(cpu)}" if wall == wall else ""
            print(f"trace {client}   {benchenv.number(at):>8} {what}{taken}", flush=True)
        names = {n for t in traces for n in t["events"]}
        rows = []
        for name in names:
            got = [t["events"][name] for t in traces if name in t["events"]]
            rows.append((benchenv.median([g[1] for g in got]), benchenv.median([g[2] for g in got]),
                         benchenv.median([g[0] for g in got]), name))
        print(f"trace {client}: events to the first drawing, inclusive: wall ms, CPU ms, count (medians)", flush=True)
        for wall, cpu, count, name in sorted(rows, reverse=True)[:30]:
            print(f"trace {client}   {benchenv.number(wall):>7} {benchenv.number(cpu):>7} {count:>5.0f}  {name}",
                  flush=True)
    TRACES.clear()


def floor_program(program):
    path = os.environ.get("DESKTOP_FLOOR") or os.path.join(os.path.dirname(program), "..", "bench", "desktop",
                                                           "qt_floor")
    return path if os.access(path, os.X_OK) else None


def part_startup(program, reps):
    progs = velmora_programs(program)
    if AB:
        clients = ["velmora-base", "velmora"]
    else:
        clients = [c for v in progs for c in (v, v + "-off")] + ["hexchat"]
    if FIRST:
        clients.insert(1, "velmora-first")
    if floor_program(program):
        clients.append("qt-floor")
        progs["qt-floor"] = floor_program(program)
        if FULL_FLOOR:
            clients.append("qt-floor-full")
            progs["qt-floor-full"] = floor_program(program)
    runs = run_part("startup", clients, reps, lambda c, rep: startup_one(c, progs.get(c.replace("-off", "").replace("-first", ""))))
    trace_report()
    # The goal is Qt's own floor: what a bare Qt window of the same size costs.
    report(runs, ("first_ms", "start_ms", "painted_ms", "start_cpu_ms", "painted_cpu_ms", "rss5_kb", "pss5_kb", "cpu5_ms",
                  "x_cpu5_ms", "x_map_ms", "x_painted_ms", "all_cpu5_ms"),
           ("hexchat", "qt-floor", "qt-floor-full"))


NGIRCD_CONF = """[Global]
\tName = bench.local
\tInfo = bench
\tListen = 127.0.0.1
\tPorts = {port}
\tMotdPhrase = bench
{uid}
[Limits]
\tMaxConnectionsIP = 0
\tPingTimeout = 600
\tPongTimeout = 600
[Options]
\tPAM = no
\tDNS = no
\tIdent = no
"""


def start_ngircd(folder):
    port = benchenv.free_port()
    conf = os.path.join(folder, "ngircd.conf")
    uid = "\tServerUID = 65534\n\tServerGID = 65534" if os.geteuid() == 0 else ""
    with open(conf, "w") as f:
        f.write(NGIRCD_CONF.format(port=port, uid=uid))
    proc = subprocess.Popen(pinned(["/usr/sbin/ngircd", "-n", "-f", conf]), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    raise SystemExit("ngircd did not start")


class Observer:
    """A raw client of our own in a channel, staying on the server (ngircd
    throttles an address that connects often), that asks who is in it."""

    def __init__(self, port, channel):
        self.sock = socket.create_connection(("127.0.0.1", port), 10)
        self.sock.settimeout(10)
        self.buf = b""
        self.sock.sendall(b"NICK observer\r\nUSER observer 0 * :observer\r\n")
        self.read_until(b" 376 ", b" 422 ")
        # Invisible users (+i) are named only to those in the channel.
        self.sock.sendall(f"JOIN {channel}\r\n".encode())
        self.read_until(b" 366 ")

    def read_until(self, *tokens):
        while not any(t in self.buf for t in tokens):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("the observer was dropped")
            self.buf += chunk
            if b"PING " in self.buf:
                token = self.buf[self.buf.find(b"PING ") + 5:].split(b"\r\n")[0]
                self.sock.sendall(b"PONG " + token + b"\r\n")
                self.buf = self.buf.replace(b"PING ", b"PIN_ ")
        cut = max(self.buf.find(t) for t in tokens)
        end = self.buf.find(b"\r\n", cut)
        while end < 0:
            self.buf += self.sock.recv(65536)
            end = self.buf.find(b"\r\n", cut)
        text, self.buf = self.buf[:end + 2], self.buf[end + 2:]
        return text

    def members(self, channel):
        self.sock.sendall(f"NAMES {channel}\r\n".encode())
        names = set()
        for line in self.read_until(b" 366 ").split(b"\r\n"):
            parts = line.split(b" ", 3)
            if len(parts) == 4 and parts[1] == b"353":
                names.update(n.lstrip(b"@+").decode() for n in parts[3].split(b":", 1)[-1].split())
        return names

    def close(self):
        self.sock.close()


def on_ngircd(part, clients, reps, channel, one):
    """one(client, n, port, observer) for every client in turn, REPS times,
    on a local ngircd with an observer in the channel (n counts the starts);
    the results of each client."""
    folder = tempfile.mkdtemp(prefix=f"desk-{part}-")
    server, port = start_ngircd(folder)
    observer = Observer(port, channel)
    starts = [0]

    def counted(c, rep):
        starts[0] += 1
        return one(c, starts[0], port, observer)
    try:
        return run_part(part, clients, reps, counted)
    finally:
        observer.close()
        benchenv.stop(server)
        shutil.rmtree(folder, ignore_errors=True)


def idle_one(client, program, port, channels, observer):
    home = tempfile.mkdtemp(prefix="desk-")
    proc = watch = None
    nick = f"{NICK}{int(time.time()) % 10}"
    try:
        watch = MapWatch()
        if client == "hexchat":
            proc = start_hexchat(home, f"irc://127.0.0.1:{port}/{','.join(channels)}", nick)
            names = ("HexChat",)
        else:
            proc = start_velmora(program, home, benchenv.velmora_servers(port, nick, channels))
            names = ("Velmora ",)
        deadline = time.monotonic() + 60
        while nick not in observer.members(channels[-1]):
            if time.monotonic() > deadline:
                print(f"idle {client}: not in {channels[-1]}", flush=True)
                return None
            time.sleep(0.5)
        time.sleep(5)  # the joins' replies (modes, topic, WHO) come and go
        if not watch.focus(names):
            print(f"idle {client}: no main window to focus", flush=True)
        # Measured from the focus on: the caret's blinking after it counts.
        pid = proc.pid
        cpu0 = cpu_ticks(pid)
        x0 = DESKTOP.cpu_ns()
        perf = subprocess.run(["perf", "stat", "-x", ",", "-e",
                               "syscalls:sys_enter_poll,syscalls:sys_enter_ppoll,context-switches",
                               "-p", str(pid), "--", "sleep", str(IDLE_SECONDS)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr

        def counted(event):
            return sum(int(line.split(",")[0]) for line in perf.splitlines()
                       if event in line and line.split(",")[0].isdigit())
        cpu_ms, x_cpu_ms = (cpu_ticks(pid) - cpu0) * 1000 / TICK, (DESKTOP.cpu_ns() - x0) / 1e6
        return {"cpu_ms": cpu_ms, "x_cpu_ms": x_cpu_ms, "all_cpu_ms": cpu_ms + x_cpu_ms,
                "switches": counted("context-switches"),
                "polls": counted("sys_enter_"), "rss_kb": rss_kb(pid)}
    finally:
        if watch:
            watch.close()
        if proc:
            proc.stop()
        shutil.rmtree(home, ignore_errors=True)


def part_idle(program, reps):
    """One client at a time (only one window can have the keyboard);
    DESKTOP_IDLE_REPS repetitions (default REPS)."""
    reps = int(os.environ.get("DESKTOP_IDLE_REPS", reps))
    progs = velmora_programs(program)
    clients = list(progs) + ["hexchat"]
    channels = [f"#idle{i}" for i in range(1, 6)]
    runs = on_ngircd("idle", clients, reps, channels[-1],
                     lambda c, n, port, observer: idle_one(c, progs.get(c), port, channels, observer))
    report(runs, ("cpu_ms", "x_cpu_ms", "all_cpu_ms", "switches", "polls", "rss_kb"), ("hexchat",))


def connect_one(client, program, port, channel, observer, nick):
    """One start that connects at once (AutoStartup): from the process's
    start to the client in the channel (joined_ms, as the observer sees it),
    then RSS and PSS 5 s after that, and the CPU time to then of the client
    and of the display."""
    home = tempfile.mkdtemp(prefix="desk-")
    proc = None
    try:
        if client == "hexchat":
            start = prepare_hexchat(home, f"irc://127.0.0.1:{port}/{channel}", nick)
        else:
            start = prepare_velmora(program, home, benchenv.velmora_servers(port, nick, [channel]))
        x0 = DESKTOP.cpu_ns()
        t0 = time.monotonic()
        proc = start()
        while nick not in observer.members(channel):
            if time.monotonic() - t0 > 60 or proc.proc.poll() is not None:
                print(f"connect {client}: not in {channel}", flush=True)
                return None
            time.sleep(0.05)
        joined = time.monotonic()
        time.sleep(max(0.0, joined + 5 - time.monotonic()))
        cpu_ms, x_cpu_ms = cpu_ns(proc.pid) / 1e6, (DESKTOP.cpu_ns() - x0) / 1e6
        if MAPS:
            MAPPED.setdefault(("connect", client), []).append(mapped_kb(proc.pid))
        return {"joined_ms": (joined - t0) * 1000, "rss_kb": rss_kb(proc.pid), "pss_kb": pss_kb(proc.pid),
                "cpu_ms": cpu_ms, "x_cpu_ms": x_cpu_ms, "all_cpu_ms": cpu_ms + x_cpu_ms}
    finally:
        if proc:
            proc.stop()
        shutil.rmtree(home, ignore_errors=True)


def part_connect(program, reps):
    """Each client's first connect to a local ngircd, one at a time, each
    start with a nick of its own (ngircd may still hold the last one);
    HexChat also in the before/after mode, whose target is its figure."""
    progs = velmora_programs(program)
    clients = (["velmora-base", "velmora"] if AB else list(progs)) + ["hexchat"]
    runs = on_ngircd("connect", clients, reps, "#first",
                     lambda c, n, port, observer: connect_one(c, progs.get(c), port, "#first", observer,
                                                              f"{NICK}{n}"))
    report(runs, ("joined_ms", "rss_kb", "pss_kb", "cpu_ms", "x_cpu_ms", "all_cpu_ms"), ("hexchat",))
    maps_report()


MAPPING = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")


def mapped_kb(pid):
    """RSS by mapping: each file by its name, anonymous memory as [anon]
    (thread stacks and allocator arenas among it), the heap as [heap]."""
    out, name = {}, "[anon]"
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if MAPPING.match(line):
                fields = line.split(None, 5)
                path = fields[5].strip() if len(fields) > 5 else ""
                name = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
            elif line.startswith("Rss:"):
                out[name] = out.get(name, 0) + int(line.split()[1])
    return out


def maps_report():
    """What the first connect maps: for each client run in both parts, the
    medians of its RSS by mapping 5 s after the start and 5 s after the
    connect, the mappings that changed, the largest change first."""
    for client in sorted({c for part, c in MAPPED if part == "connect"}):
        before, after = MAPPED.get(("startup", client)), MAPPED.get(("connect", client))
        if not before or not after:
            continue
        rows = []
        for name in set().union(*before, *after):
            b = benchenv.median([m.get(name, 0) for m in before])
            a = benchenv.median([m.get(name, 0) for m in after])
            if abs(a - b) >= 8:
                rows.append((a - b, name, b, a))
        total = (benchenv.median([sum(m.values()) for m in before]), benchenv.median([sum(m.values()) for m in after]))
        print(f"maps {client}: RSS kB by mapping, 5 s after the start ({len(before)} runs) and 5 s after the first "
              f"connect ({len(after)} runs), medians: {total[0]:.0f} -> {total[1]:.0f}", flush=True)
        for change, name, b, a in sorted(rows, key=lambda r: -abs(r[0]))[:30]:
            print(f"maps {client}   {change:+7.0f} {b:7.0f} {a:7.0f}  {name}", flush=True)


def e2e(client, program):
    """bench/endtoend's run of one client, pinned; the display's CPU time
    (Xvfb, the window manager) over the whole run with the terminal's that
    draws irssi, for every client but the offscreen Velmora5."""
    env = dict(os.environ, E2E_TASKSET=CORES, BENCH_USER=benchenv.PEER_USER)
    env.pop("E2E_DISPLAY", None)
    argv = [sys.executable, os.path.join(HERE, "..", "endtoend", "e2e_run.py")]
    under_x = client in ("hexchat", "irssi") or client.endswith("-x")
    if client in ("irssi", "hexchat"):
        argv.append(client)
    else:
        argv += ["velmora", program]
    if under_x:
        env["E2E_DISPLAY"] = DISPLAY
    x0 = DESKTOP.cpu_ns()
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=900).stdout
    x_cpu_s = (DESKTOP.cpu_ns() - x0) / 1e9 if under_x else 0.0
    for line in out.splitlines():
        if "peak_rss_kb=" in line:
            kv = dict(w.split("=") for w in line.split()[1:])
            display_cpu_s = x_cpu_s + float(kv.get("terminal_cpu_s", 0))
            return {"pong_ms": float(kv["connect_to_pong_ms"]), "peak_rss_kb": float(kv["peak_rss_kb"]),
                    "cpu_s": float(kv["cpu_s"]), "display_cpu_s": display_cpu_s,
                    "all_cpu_s": float(kv["cpu_s"]) + display_cpu_s}
    raise SystemExit(f"no figures from e2e_run.py {client}: {out.strip()[-300:]}")


def part_burst(program, reps):
    progs = velmora_programs(program)
    clients = [c for v in progs for c in (v, v + "-x")] + ["hexchat", "irssi"]
    runs = run_part("burst", clients, reps, lambda c, rep: e2e(c, progs.get(c[:-2] if c.endswith("-x") else c)))
    report(runs, ("peak_rss_kb", "pong_ms", "cpu_s", "display_cpu_s", "all_cpu_s"), ("irssi", "hexchat"))


def part_steady(program, reps):
    """bench/steady's run of each client, pinned: Velmora5 and HexChat on the
    display, irssi in an xterm on it."""
    steady_run.SECONDS = float(os.environ.get("DESKTOP_STEADY_SECONDS", steady_run.SECONDS))
    progs = velmora_programs(program)
    clients = list(progs) + ["hexchat", "irssi"]
    # Both Velmora5 builds run under X, each from its own binary.
    runs = run_part("steady", clients, reps,
                    lambda c, rep: steady_run.run("velmora" if c.startswith("velmora") else c, progs.get(c), DESKTOP,
                                                  CORES))
    report(runs, steady_run.KEYS, ("hexchat", "irssi"))


def joins_one(client, program):
    lst = benchenv.listener(1, timeout=60)
    port = lst.getsockname()[1]
    home = tempfile.mkdtemp(prefix="desk-")
    started = None
    nick = steady_run.NICK
    try:
        if client == "hexchat":
            started = start_hexchat(home, f"irc://127.0.0.1:{port}/", nick, logging=True)
        elif client == "irssi":
            started = benchenv.start_irssi(home, port, nick, DESKTOP, CORES)
        else:
            started = benchenv.start_velmora(program, home, benchenv.velmora_servers(port, nick), benchenv.LOGGING,
                                             DESKTOP, CORES)
        c = benchenv.register(lst, nick)
        time.sleep(1)
        profile = None
        if os.environ.get("DESKTOP_PROFILE"):
            profile = subprocess.Popen(["perf", "record", "--call-graph", os.environ.get("DESKTOP_PROFILE_GRAPH", "fp"),
                                        "-o", os.environ["DESKTOP_PROFILE"], "-p", str(started.pid)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
        # What draws the client: the X server and the window manager, and
        # the xterm that shows irssi.
        meter = benchenv.Meter(started, DESKTOP)
        began = time.monotonic()
        ms = c.burst(steady_run.joins(), "joins-done")
        shown = settled_ms(started.pid, began)
        cpu = meter.read_ms()
        r = {"join_ms": ms, "shown_ms": shown, "join_cpu_ms": cpu["cpu_ms"], "display_cpu_ms": cpu["display_cpu_ms"],
             "all_cpu_ms": cpu["all_cpu_ms"]}
        if profile:
            profile.send_signal(signal.SIGINT)
            profile.wait()
        c.sock.close()
        return r
    finally:
        if started:
            started.stop()
        shutil.rmtree(home, ignore_errors=True)


def part_joins(program, reps):
    progs = velmora_programs(program)
    clients = list(progs) + ["irssi", "hexchat"]
    runs = run_part("joins", clients, reps, lambda c, rep: joins_one(c, progs.get(c)))
    report(runs, ("join_ms", "shown_ms", "join_cpu_ms", "display_cpu_ms", "all_cpu_ms"), ("irssi", "hexchat"))


DCC_ROUND = re.compile(r"round \d+: send: plain ([\d.]+) MB/s, dcc ([\d.]+) MB/s, ratio ([\d.]+), longest UI gap "
                       r"(\d+) ms; receive: raw ([\d.]+) MB/s, dcc ([\d.]+) MB/s, ratio ([\d.]+), longest UI gap "
                       r"(\d+) ms")
DCC_KEYS = ("send_plain", "send_dcc", "send_ratio", "send_gap_ms", "recv_raw", "recv_dcc", "recv_ratio", "recv_gap_ms")


def dcc_benches(reps, mib, benches):
    """Each bench_dcc in turn, REPS rounds in one process: the window's send
    against a plain socket copy and its receive against a raw recv/write
    copy, the two sides of each pair swapping places every round (the
    spread of send_ratio and recv_ratio is that of the pairs)."""
    runs = benchenv.Runs("dcc", [name for name, _ in benches])
    for name, path in benches:
        out = subprocess.run(pinned([path, mib, str(reps)]), capture_output=True, text=True, timeout=3600).stdout
        for n, m in enumerate(DCC_ROUND.finditer(out)):
            print(f"dcc {name}: {m.group(0)}", flush=True)
            runs.add(name, n, dict(zip(DCC_KEYS, (float(v) for v in m.groups()))))
        if not runs.runs[name]:
            print(f"dcc {name}: {out.strip()}", flush=True)
    runs.report(DCC_KEYS)
    for name in runs.runs:
        if runs.runs[name]:
            print(f"ratio dcc {name}: receive {benchenv.spread(runs.values(name, 'recv_ratio'))}x a raw recv/write "
                  f"copy, send {benchenv.spread(runs.values(name, 'send_ratio'))}x a plain socket copy", flush=True)


IRSSI_DCC_CONF = """settings = {{
  core = {{ real_name = "bench"; user_name = "irs"; nick = "irs"; }};
  "irc/dcc" = {{ dcc_autoget = "yes"; dcc_autoget_masks = "*"; dcc_download_path = "{dl}";
                dcc_autorename = "no"; dcc_autoresume = "no"; }};
}};
chatnets = {{ bench = {{ type = "IRC"; }}; }};
servers = ( {{ address = "127.0.0.1"; chatnet = "bench"; port = "{port}"; autoconnect = "yes"; }} );
channels = ( {{ name = "#dcc"; chatnet = "bench"; autojoin = "yes"; }} );
"""


def type_into(watch, names, line):
    """Gives the client's main window the keyboard and types the line into
    it, as a user would; Enter is left to the caller."""
    if not watch.focus(names):
        return False
    subprocess.run(["xdotool", "type", "--delay", "2", line], env=dict(os.environ, DISPLAY=DISPLAY), check=True)
    return True


def watch_file(path, size, seen, deadline):
    """Polls the file from before the Enter on: when it first exists and
    when it holds all of size bytes (irssi writes it in place)."""
    while time.monotonic() < deadline:
        try:
            have = os.path.getsize(path)
        except OSError:
            have = -1
        now = time.monotonic()
        if have >= 0 and "appeared" not in seen:
            seen["appeared"] = now
        if have == size:
            seen["done"] = now
            return
        time.sleep(0.0002)


def dcc_send_one(client, watch, names, source, dl):
    """/dcc send of the file to irssi, typed into the client: the time from
    the Enter to the whole file at irssi, and from the file's appearance there
    (irssi connected) to its end."""
    name = os.path.basename(source)
    size = os.path.getsize(source)
    if not type_into(watch, names, f"/dcc send irs {source}"):
        print(f"dcc send {client}: no main window to type into", flush=True)
        return None
    seen = {}
    poller = threading.Thread(target=watch_file, args=(os.path.join(dl, name), size, seen, time.monotonic() + 120))
    poller.start()
    typed = time.monotonic()
    subprocess.run(["xdotool", "key", "Return"], env=dict(os.environ, DISPLAY=DISPLAY), check=True)
    poller.join()
    if "done" not in seen:
        print(f"dcc send {client}: irssi did not get all of {name}", flush=True)
        return None
    return {"xfer_ms": (seen["done"] - seen["appeared"]) * 1000, "total_ms": (seen["done"] - typed) * 1000}


def dcc_sends(program, reps):
    """Velmora5 and HexChat each send the same file (DESKTOP_DCC_SEND_MIB,
    default 5 MiB) to irssi on a local ngircd with /dcc send typed into their
    main window, one after the other: each is started, joins #dcc, sends
    and is stopped before the next starts; irssi takes the file on its own
    (autoget)."""
    mib = float(os.environ.get("DESKTOP_DCC_SEND_MIB", "5"))
    folder = benchenv.tmpfs_dir("desk-dcc-")
    os.chmod(folder, 0o755)  # HexChat runs as another user and reads the file
    server, port = start_ngircd(folder)
    irssi_home = os.path.join(folder, "irssi")
    dl = os.path.join(folder, "dl")
    os.makedirs(irssi_home)
    os.makedirs(dl)
    with open(os.path.join(irssi_home, "config"), "w") as f:
        f.write(IRSSI_DCC_CONF.format(dl=dl, port=port))
    session = f"deskdcc{os.getpid()}"
    subprocess.run(pinned(["tmux", "-L", session, "new-session", "-d", "-s", session, "-x", "200", "-y", "50",
                           f"irssi --home={irssi_home}"]), check=True)
    block = bytes(range(256)) * 4096
    source = os.path.join(folder, "source.bin")
    with open(source, "wb") as f:
        for _ in range(int(mib * 1024 * 1024) // len(block)):
            f.write(block)
        f.write(block[:int(mib * 1024 * 1024) % len(block)])
    os.chmod(source, 0o644)
    observer = watch = None
    clients = {"velmora": ("Velmora ",), "hexchat": ("HexChat",)}

    def one(c, rep):
        home = tempfile.mkdtemp(prefix="desk-")
        nick = f"{NICK}{c[0]}{rep}"
        started = None
        try:
            if c == "hexchat":
                started = start_hexchat(home, f"irc://127.0.0.1:{port}/#dcc", nick)
            else:
                started = start_velmora(program, home, benchenv.velmora_servers(port, nick, ["#dcc"]))
            deadline = time.monotonic() + 60
            while not {"irs", nick} <= observer.members("#dcc"):
                if time.monotonic() > deadline:
                    raise SystemExit(f"dcc send {c}: not all in #dcc: {observer.members('#dcc')}")
                time.sleep(0.5)
            time.sleep(2)  # the join's replies come and go
            copy = os.path.join(folder, f"{c}-{rep}.bin")
            os.link(source, copy)
            return dcc_send_one(c, watch, clients[c], copy, dl)
        finally:
            if started:
                started.stop()
            shutil.rmtree(home, ignore_errors=True)
    try:
        observer = Observer(port, "#dcc")
        watch = MapWatch()
        deadline = time.monotonic() + 60
        while "irs" not in observer.members("#dcc"):
            if time.monotonic() > deadline:
                raise SystemExit("dcc sends: irssi is not in #dcc")
            time.sleep(0.5)
        runs = benchenv.interleave("dcc-send", list(clients), reps, one)
        report(runs, ("xfer_ms", "total_ms"), ("hexchat",))
    finally:
        if watch:
            watch.close()
        if observer:
            observer.close()
        subprocess.run(["tmux", "-L", session, "kill-session", "-t", session], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        benchenv.stop(server)
        shutil.rmtree(folder, ignore_errors=True)


def part_dcc(program, reps):
    """bench_dcc, and DESKTOP_BASE_DCC (the same bench built on the program
    before a change) when set; then Velmora5's and HexChat's /dcc send of one
    file to irssi."""
    bench = os.environ.get("DESKTOP_DCC") or os.path.join(os.path.dirname(program), "..", "bench", "dcc",
                                                         "bench_dcc")
    mib = os.environ.get("DESKTOP_DCC_MIB", "512")
    benches = [("velmora", bench)]
    if os.environ.get("DESKTOP_BASE_DCC"):
        benches.append(("velmora-base", os.environ["DESKTOP_BASE_DCC"]))
    dcc_benches(max(3, reps), mib, benches)
    dcc_sends(program, max(3, reps))


def run_part(part, clients, reps, one):
    """Every client one at a time, REPS times, in the order of turn()."""
    return benchenv.interleave(part, clients, reps, one, AB)


def report(runs, keys, peers):
    """Medians with their spread (min-max of the runs), then the ratios of
    each Velmora5 to the peers and, in the before/after mode, after/before,
    each with the spread of the ratios of the runs of one repetition."""
    pairs = [(c, p) for c in runs.runs if c.startswith("velmora") for p in peers]
    pairs.append(("velmora", "velmora-base"))
    # What Qt's stock widgets cost for Velmora5's layout beyond the bare window.
    pairs.append(("qt-floor-full", "qt-floor"))
    runs.report(keys, pairs)
    if any(k.startswith("pss") for k in keys) and (LOAD_AT_START[0] >= 2 or QT_USERS_AT_START):
        print(f"note {runs.part}: PSS under load (load average {LOAD_AT_START[0]:.2f}, {QT_USERS_AT_START} other "
              f"processes mapping Qt at the start): the pages they share move it; quote PSS only from a machine "
              f"running nothing else", flush=True)


PARTS = {"startup": part_startup, "connect": part_connect, "idle": part_idle, "burst": part_burst, "joins": part_joins, "steady": part_steady,
         "dcc": part_dcc}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    parts = sys.argv[3].split(",") if len(sys.argv) > 3 else list(PARTS)
    if AB and not os.environ.get("DESKTOP_BASE"):
        raise SystemExit("DESKTOP_AB=1 compares PROGRAM with DESKTOP_BASE: set it")
    LOAD_AT_START[:] = [float(v) for v in benchenv.load_average().split()]
    global QT_USERS_AT_START, DESKTOP
    QT_USERS_AT_START = qt_users()
    watcher = benchenv.keep_off(CORES)
    DESKTOP = benchenv.Display(DISPLAY, CORES, WM or None)
    buses = []
    try:
        if BUS:
            buses = [benchenv.SessionBus(CORES), benchenv.SessionBus(CORES, benchenv.PEER_USER)]
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = buses[0].address
            benchenv.PEER_BUS = buses[1]
            DESKTOP.pids += [b.pid for b in buses]
        benchenv.headline(f"cores {CORES}, {DESKTOP.describe()}, window manager {WM or 'none'}, "
                          f"D-Bus session bus {'started here for every client' if BUS else 'none started here'}, "
                          f"{'before/after (A B A B ...)' if AB else 'clients in turn'}, "
                          f"{QT_USERS_AT_START} other processes mapping Qt, the benchmark itself on "
                          f"{'cores ' + ','.join(map(str, sorted(watcher))) if watcher else 'any core'}")
        for part in parts:
            PARTS[part](program, reps)
    finally:
        for bus in buses:
            bus.close()
        DESKTOP.close()
    benchenv.footline()


if __name__ == "__main__":
    main()
