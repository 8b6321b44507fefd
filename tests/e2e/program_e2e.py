#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of the installed program on a real X server.

Each test installs the build into a temporary prefix, gives it a mirror list
that names only a loopback server, starts Xvfb (with twm, so that minimising
means what it means on a desktop), and drives the real window with xdotool:

  measure          a click measures against nginx on loopback with a
                   limit_rate; the result matches the rate, the picture
                   changed, BtnClose ends with 0 and no temporary file left
  second-instance  a second start while the first runs (minimised) exits 0
                   and brings the first window back to the front
  no-network       inside a network namespace without a route the click
                   leads to the failure page and one failreason line
  crash            kill -SEGV gives status 52 and a report from the tool
  desktop-manners  what the window manager and tools read, with xprop:
                   WM_NAME as STRING and _NET_WM_NAME as UTF8_STRING (found
                   by xdotool search --name), no WM_TRANSIENT_FOR, WM_CLASS
                   as the desktop entry's StartupWMClass, a _NET_WM_ICON, and
                   the launcher's DESKTOP_STARTUP_ID on the window; real
                   keys: M minimises, Ctrl+Q ends with 0
  start-failures   without a display, and with a broken skin, a start says
                   why on standard error and ends with 1, and leaves no
                   instance lock behind (the next start fails the same way
                   instead of handing over to a running instance); without
                   the network library it starts all the same
  command-line     --help and --version answer without a display, anything
                   else is a usage error (2)
  display-lost     the X server dies mid-measurement: status 1 with the
                   reason, the temporary files gone
  display-lost-wayland  the same under a nested Wayland compositor (weston
                   on Xvfb); a later start is not handed over to a process
                   that outlived its display
  unanswered-handover  a second start whose running instance does not
                   answer (stopped) opens a window of its own
  stop-signals     SIGTERM and SIGINT mid-measurement end with 128 + the
                   signal through the window's clean-up: no temporary file
                   is left
  installed-package  the program as the Debian package installed it
                   (KSX_E2E_INSTALLED_PREFIX=/usr, the package test sets
                   it): with SelfProtect on, the window measures as in
                   "measure", the command-line test measures, and a copy
                   whose engine was changed after signing is refused

    program_e2e.py SOURCE_DIR BUILD_DIR TEST

Exit 77 (skipped) when a tool it needs is missing or the program is not built.
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIP = 77
RATE_KIB = 512  # nginx limit_rate per connection; five connections add up
CONNECTIONS = 5


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            raise Skip(f"{p} is not installed")


def wait_for(what, check, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(step)


def expect_end(proc, timeout, what, status):
    """Waits for proc to end; fails unless it ends in time with status."""
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the program did not end")
    if proc.returncode != status:
        raise Failure(f"{what}: the program ended with {proc.returncode}, not {status}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Layout:
    """Where the named controls of MainWnd.xml sit in the window."""

    def __init__(self, path):
        self.root = ET.parse(path).getroot()
        self.parent = {c: p for p in self.root.iter() for c in p}

    @staticmethod
    def _rect(el):
        return [int(v) for v in el.get("pos", "0,0,0,0").split(",")]

    def centre(self, name):
        el = next((e for e in self.root.iter() if e.get("name") == name), None)
        if el is None:
            raise Failure(f"MainWnd.xml has no control {name}")
        if el.get("float") == "true":
            left, top, right, bottom = self._rect(el)
            x, y = (left + right) // 2, (top + bottom) // 2
        else:
            # A fixed-width child at the end of a horizontal band (the
            # title band's buttons): the band's right edge minus the widths
            # of it and of the children after it.
            band = self.parent[el]
            if band.tag != "HorizontalLayout":
                raise Failure(f"cannot place {name}")
            left, top, right, bottom = self._rect(band)
            kids = list(band)
            after = sum(int(k.get("width", "0")) for k in kids[kids.index(el) + 1:])
            width = int(el.get("width", "0"))
            x, y = right - after - width // 2, (top + bottom) // 2
            el = band
        p = self.parent.get(el)
        while p is not None:
            if p.get("float") == "true":
                pl, pt, _, _ = self._rect(p)
                x, y = x + pl, y + pt
            p = self.parent.get(p)
        return x, y


def read_xwd(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of a 24-bit XWD dump."""
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
    if bpp not in (24, 32):
        raise Failure(f"screenshot has {bpp} bits per pixel")
    base = header_size + ncolors * 12
    size = bpp // 8

    def pixel(x, y):
        raw = data[base + y * bpl + x * size:base + y * bpl + x * size + size]
        v = int.from_bytes(raw, "little" if byte_order == 0 else "big")
        return (v >> 16) & 255, (v >> 8) & 255, v & 255

    return width, height, pixel


class Session:
    def __init__(self, source, build):
        self.source = source
        self.build = build
        self.tmp = tempfile.mkdtemp(prefix="ksx-e2e-")
        self.procs = []
        self.prefix = os.path.join(self.tmp, "prefix")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.app = os.path.join(self.prefix, "lib", "orlspeedtest")
        self.program = os.path.join(self.prefix, "bin", "orlspeedtest")
        self.env = None
        self._layout = None
        # The package test runs the installed program in place of an
        # install into a temporary prefix.
        self.installed = os.environ.get("KSX_E2E_INSTALLED_PREFIX")
        self.planted_mirror = None
        if self.installed:
            self.prefix = self.installed
            self.app = os.path.join(self.prefix, "lib", "orlspeedtest")
            self.program = os.path.join(self.prefix, "bin", "orlspeedtest")

    @property
    def layout(self):
        if self._layout is None:
            self._layout = Layout(os.path.join(self.source, "skin", "Default", "MainWnd.xml"))
        return self._layout

    def close(self):
        # Politely first: nginx's master takes its workers with it on SIGTERM,
        # and none of them may outlive the test.
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.planted_mirror and os.path.exists(self.planted_mirror):
            os.remove(self.planted_mirror)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    # -- the installed tree, with a loopback mirror list only --------------
    def install(self, mirror_port):
        mirror = os.path.join(self.app, "mirror.xml")
        if self.installed:
            if not os.path.exists(self.program):
                raise Skip(f"no program installed under {self.installed}")
            # The installed program takes the mirrors beside it: a loopback
            # list goes there for the test and no longer (close() removes
            # it), and one that is there already is never replaced.
            if os.path.exists(mirror):
                raise Failure(f"{mirror} exists: the package must not ship a mirror list")
            self.planted_mirror = mirror
        else:
            if not os.path.exists(os.path.join(self.build, "bin", "orlspeedtest")):
                raise Skip("the orlspeedtest program is not built")
            subprocess.run(["cmake", "--install", self.build, "--prefix", self.prefix],
                           check=True, stdout=subprocess.DEVNULL)
        with open(mirror, "w") as out:
            out.write('<?xml version="1.0" encoding="utf-8"?>\n'
                      f'<mirror type="http" host="127.0.0.1:{mirror_port}" path="/e2e/" '
                      'file="ls-lR.gz"/>\n')
        # Never start the program with anything else in its list.
        hosts = [m.get("host", "") for m in [ET.parse(mirror).getroot()]]
        if not all(h.startswith("127.") for h in hosts):
            raise Failure("mirror list is not loopback only")
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "ALLUSERSPROFILE": os.path.join(home, "allusers"),
            "KSX_REPORT_FILE": os.path.join(self.tmp, "reports.jsonl"),
            "KSX_REGISTRY_FILE": os.path.join(self.tmp, "KSX.conf"),
            "KSX_LOCK_DIR": self.tmp,
            "BROWSER": "true",
        }

    # -- X server and window manager ----------------------------------------
    def start_display(self):
        need("Xvfb", "xdotool", "xwd", "twm")
        r, w = os.pipe()
        xvfb = self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp"], pass_fds=(w,),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        twmrc = os.path.join(self.tmp, "twmrc")
        with open(twmrc, "w") as out:
            # Only the core "fixed" font, which every X font install has.
            out.write("RandomPlacement\nNoTitle\n" + "".join(
                f'{kind}Font "fixed"\n' for kind in ("Title", "Resize", "Menu", "Icon",
                                                     "IconManager")))
        self.spawn(["twm", "-f", twmrc], env=dict(self.env, LANG="C"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return xvfb

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout.strip()

    def visible_window(self):
        out = self.xdotool("search", "--onlyvisible", "--classname", "orlspeedtest",
                           check=False)
        return out.split()[0] if out else None

    def window_origin(self, wid):
        shell = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in shell.splitlines())
        return int(values["X"]), int(values["Y"])

    def click(self, wid, control):
        x, y = self.layout.centre(control)
        ox, oy = self.window_origin(wid)
        self.xdotool("mousemove", "--sync", str(ox + x), str(oy + y))
        time.sleep(0.2)
        self.xdotool("click", "1")

    def screenshot(self, name):
        path = os.path.join(self.tmp, name + ".xwd")
        subprocess.run(["xwd", "-root", "-silent", "-out", path], env=self.env, check=True)
        return read_xwd(path)

    # -- the program ----------------------------------------------------------
    def start_program(self, wrapper=()):
        # Output goes to files: a pipe nobody reads could fill and stall it.
        n = len(self.procs)
        out = open(os.path.join(self.tmp, f"program-{n}.out"), "wb")
        err = open(os.path.join(self.tmp, f"program-{n}.err"), "wb")
        proc = self.spawn([*wrapper, self.program], cwd=self.work, env=self.env,
                          stdout=out, stderr=err)
        proc.err_path = err.name
        out.close()
        err.close()
        return proc

    @staticmethod
    def error_text(proc):
        with open(proc.err_path, errors="replace") as f:
            return f.read().strip()[-2000:]

    def wait_window(self, proc):
        # SDL may make a first native window and replace it at once: the
        # window is the one that stays.
        seen = {"id": None, "since": 0.0}

        def settled():
            if proc.poll() is not None:
                raise Failure(f"the program ended with {proc.returncode}: "
                              f"{self.error_text(proc)!r}")
            wid = self.visible_window()
            now = time.monotonic()
            if wid != seen["id"]:
                seen["id"], seen["since"] = wid, now
                return None
            return wid if wid and now - seen["since"] >= 0.5 else None
        return wait_for("the window", settled, 30)

    def reports(self):
        path = self.env["KSX_REPORT_FILE"]
        if not os.path.exists(path):
            return []
        return [json.loads(line) for line in open(path) if line.strip()]

    def event_values(self, event):
        values = []
        for r in self.reports():
            for f in r.get("fields", []):
                if r.get("kind") == 31 and f.get("key") == event and f.get("type") == 0:
                    values.append(f["value"])
        return values

    def temp_files(self):
        found = []
        for base in (self.env["XDG_RUNTIME_DIR"], os.path.join(self.env["XDG_CACHE_HOME"],
                                                               "orlspeedtest")):
            folder = os.path.join(base, "SpeedTest")
            if os.path.isdir(folder):
                found += os.listdir(folder)
        return found

    def close_window(self, proc, wid):
        self.click(wid, "BtnClose")
        expect_end(proc, 15, "BtnClose", 0)


def start_nginx(s, port):
    need("nginx")
    www = os.path.join(s.tmp, "www", "e2e")
    os.makedirs(www)
    # nginx's workers run as another user when started by root.
    for d in (s.tmp, os.path.dirname(www), www):
        os.chmod(d, 0o755)
    with open(os.path.join(www, "ls-lR.gz"), "wb") as f:
        f.truncate(1 << 30)  # sparse: more than a measurement reads
    os.chmod(os.path.join(www, "ls-lR.gz"), 0o644)
    conf = os.path.join(s.tmp, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"""daemon off;
worker_processes 1;
pid {s.tmp}/nginx.pid;
error_log {s.tmp}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    access_log {s.tmp}/nginx-access.log;
    client_body_temp_path {s.tmp}/nginx-body;
    proxy_temp_path {s.tmp}/nginx-proxy;
    fastcgi_temp_path {s.tmp}/nginx-fastcgi;
    uwsgi_temp_path {s.tmp}/nginx-uwsgi;
    scgi_temp_path {s.tmp}/nginx-scgi;
    server {{
        listen 127.0.0.1:{port};
        root {s.tmp}/www;
        limit_rate {RATE_KIB}k;
    }}
}}
""")
    s.spawn(["nginx", "-p", s.tmp, "-c", conf], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def up():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False
    wait_for("nginx", up, 10)


def differing(before, after, box, step=6):
    """How many sampled pixels of box differ clearly between two pictures."""
    _, _, p0 = before
    _, _, p1 = after
    left, top, right, bottom = box
    changed = total = 0
    for y in range(top, bottom, step):
        for x in range(left, right, step):
            total += 1
            a, b = p0(x, y), p1(x, y)
            if sum(abs(i - j) for i, j in zip(a, b)) > 48:
                changed += 1
    return changed, total


def test_measure(s):
    port = free_port()
    s.install(port)
    s.start_display()
    start_nginx(s, port)
    proc = s.start_program()
    wid = s.wait_window(proc)
    title = s.xdotool("getwindowname", wid)
    if title != "OrlSpeedTest":
        raise Failure(f"the window's title is {title!r}, not the desktop entry's name")
    ox, oy = s.window_origin(wid)
    dial = (ox + 60, oy + 50, ox + 280, oy + 280)
    time.sleep(1.0)  # the probe wave answers and the page settles
    before = s.screenshot("before")
    s.click(wid, "ClickToMeasure")
    values = wait_for("the result (usage event 4)", lambda: s.event_values(4), 60, 0.25)
    expected = RATE_KIB * CONNECTIONS
    if abs(values[0] - expected) > expected * 0.05:
        raise Failure(f"average {values[0]} KB/s, expected {expected} within 5 %")
    time.sleep(1.5)  # the result animations end
    after = s.screenshot("after")
    changed, total = differing(before, after, dial)
    if changed < total // 20:
        raise Failure(f"the dial looks the same after the measurement ({changed}/{total})")
    s.close_window(proc, wid)
    left = s.temp_files()
    if left:
        raise Failure(f"temporary files left behind: {left}")
    print(f"measured {values[0]} KB/s against {expected}; {changed}/{total} dial pixels changed")


def test_second_instance(s):
    s.install(free_port())
    s.start_display()
    proc = s.start_program()
    wid = s.wait_window(proc)
    s.click(wid, "BtnMin")
    wait_for("the window to be minimised", lambda: not s.visible_window(), 10)
    expect_end(s.start_program(), 15, "the second instance", 0)
    wid = wait_for("the first window to come back", s.visible_window, 10)
    if proc.poll() is not None:
        raise Failure("the first instance ended")
    s.close_window(proc, wid)
    print("second instance ended with 0; the first window came back from minimised")


def test_no_network(s):
    if os.geteuid() != 0:
        raise Skip("a network namespace needs root")
    need("unshare", "ip")
    s.install(free_port())
    s.start_display()
    # Only loopback inside: the mirror on 127.0.0.1 answers its probe, but
    # no route leads off the machine.
    wrapper = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"]
    proc = s.start_program(wrapper)
    wid = s.wait_window(proc)
    time.sleep(1.0)
    s.click(wid, "ClickToMeasure")
    # Started without a terminal, as the desktop starts it: the state folder.
    reason = os.path.join(s.env["XDG_STATE_HOME"], "orlspeedtest", "failreason.txt")
    wait_for("failreason.txt", lambda: os.path.exists(reason) and os.path.getsize(reason), 20)
    time.sleep(0.5)
    lines = open(reason, "rb").read().split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    if len(lines) != 1:
        raise Failure(f"failreason.txt has {len(lines)} lines: {lines}")
    s.close_window(proc, wid)
    print(f"failure page reached; failreason line {lines[0]!r}")


def test_start_failures(s):
    s.install(free_port())
    env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cases = [("no display", env, "cannot open a display")]
    # Headless, so that only the skin can fail; its package is left out.
    broken = dict(env, KSX_WINDOW_BACKEND="headless")
    cases.append(("no skin", broken, "could not be built"))
    for what, case_env, words in cases:
        if what == "no skin":
            shutil.rmtree(os.path.join(s.app, "Skins"))
        for attempt in (1, 2):
            r = subprocess.run([s.program], cwd=s.work, env=case_env, capture_output=True,
                               text=True, timeout=30)
            if r.returncode != 1 or words not in r.stderr:
                raise Failure(f"{what}, start {attempt}: status {r.returncode}, "
                              f"stderr {r.stderr.strip()!r}")
    # The network library is optional at start-up: without it the window
    # still comes up (headless here, the skin put back) and keeps running.
    subprocess.run(["cmake", "--install", s.build, "--prefix", s.prefix], check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(os.path.join(s.app, "libKSXNet.so"))
    s.env = broken
    proc = s.start_program()
    time.sleep(2)
    if proc.poll() is not None:
        raise Failure(f"without KSXNet the program ended with {proc.returncode}: "
                      f"{s.error_text(proc)!r}")
    proc.terminate()
    proc.wait(timeout=10)
    print("no display and no skin: status 1 with the reason, twice each; "
          "without KSXNet it starts")


def test_crash(s):
    s.install(free_port())
    if not any(f.lower().startswith(("pelmarbugrpt", "libpelmarbugrpt"))
               for f in os.listdir(s.app)):
        raise Skip("the bug-report tool is not built")
    s.start_display()
    proc = s.start_program()
    s.wait_window(proc)
    proc.send_signal(signal.SIGSEGV)
    try:
        expect_end(proc, 90, "kill -SEGV", 52)
    except Failure as why:
        raise Failure(f"{why}; standard error: {s.error_text(proc)!r}")
    folder = os.path.join(s.env["XDG_STATE_HOME"], "orlspeedtest", "crashes")
    reports = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if len(reports) != 1:
        raise Failure(f"the bug-report tool left {len(reports)} reports, not one")
    text = open(os.path.join(folder, reports[0]), errors="replace").read()
    if "SIGSEGV" not in text or str(proc.pid) not in text:
        raise Failure(f"the report does not name the signal and the process: {text[:600]!r}")
    print(f"status 52; report {reports[0]}")


def test_command_line(s):
    s.install(free_port())
    env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cases = [(["--help"], 0, "usage: orlspeedtest", ""),
             (["-h"], 0, "usage: orlspeedtest", ""),
             (["--version"], 0, "orlspeedtest ", ""),
             (["-V"], 0, "orlspeedtest ", ""),
             (["--bogus"], 2, "", "unknown option --bogus"),
             (["somefile"], 2, "", "unexpected argument somefile")]
    for args, status, out, err in cases:
        r = subprocess.run([s.program, *args], cwd=s.work, env=env, capture_output=True,
                           text=True, timeout=30)
        if r.returncode != status or out not in r.stdout or err not in r.stderr:
            raise Failure(f"{args}: status {r.returncode}, stdout {r.stdout.strip()!r}, "
                          f"stderr {r.stderr.strip()!r}")
        if status == 0 and r.stderr:
            raise Failure(f"{args} wrote on standard error: {r.stderr.strip()!r}")
    # Without a display the program's own reason is all that is said.
    r = subprocess.run([s.program], cwd=s.work, env={k: v for k, v in env.items()
                                                     if k != "XDG_RUNTIME_DIR"},
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 1 or r.stderr.strip().count("\n") != 0:
        raise Failure(f"no display: status {r.returncode}, stderr {r.stderr.strip()!r}")
    print("--help and --version answer without a display; wrong arguments give 2")


def measuring(s, proc, wid):
    """Clicks the dial and waits until the downloads have their files."""
    time.sleep(1.0)
    s.click(wid, "ClickToMeasure")
    wait_for("the temporary download files", s.temp_files, 30)
    if proc.poll() is not None:
        raise Failure(f"the program ended with {proc.returncode}")


def test_display_lost(s):
    port = free_port()
    s.install(port)
    xvfb = s.start_display()
    start_nginx(s, port)
    proc = s.start_program()
    wid = s.wait_window(proc)
    measuring(s, proc, wid)
    xvfb.kill()
    expect_end(proc, 20, "the X server's end", 1)
    err = s.error_text(proc)
    if "connection to the display was lost" not in err or "X connection" in err:
        raise Failure(f"standard error: {err!r}")
    if s.temp_files():
        raise Failure(f"temporary files left behind: {s.temp_files()}")
    print("the X server died mid-measurement: status 1, the reason, no temporary file")


def start_weston(s):
    """A nested Wayland compositor on Xvfb; the environment for its clients."""
    need("weston")
    s.start_display()
    name = "wayland-ksx-e2e"
    weston = s.spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                      "--idle-time=0", f"--socket={name}"], env=s.env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("weston's socket",
             lambda: os.path.exists(os.path.join(s.env["XDG_RUNTIME_DIR"], name)), 20)
    client = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    client.update(WAYLAND_DISPLAY=name, SDL_VIDEODRIVER="wayland")
    return weston, client


def test_display_lost_wayland(s):
    s.install(free_port())
    weston, client = start_weston(s)
    x11 = s.env
    s.env = client
    proc = s.start_program()
    # No xdotool here: the window is up once the program's socket answers.
    sock = os.path.join(client["XDG_RUNTIME_DIR"], f"ksx-post-{proc.pid}")
    wait_for("the program's show socket", lambda: os.path.exists(sock), 30)
    time.sleep(2.0)
    if proc.poll() is not None:
        raise Failure(f"the program ended with {proc.returncode}: {s.error_text(proc)!r}")
    weston.terminate()
    weston.wait(timeout=10)
    expect_end(proc, 20, "the compositor's end", 1)
    if "connection to the display was lost" not in s.error_text(proc):
        raise Failure(f"standard error: {s.error_text(proc)!r}")
    # The next start finds no instance to hand over to: it opens a window on
    # X (the desktop came back) instead of ending with 0 and showing nothing.
    s.env = x11
    again = s.start_program()
    s.wait_window(again)
    again.terminate()
    expect_end(again, 20, "SIGTERM", 128 + signal.SIGTERM)
    print("the compositor went away: status 1 with the reason; the next start opens a window")


def test_unanswered_handover(s):
    s.install(free_port())
    s.start_display()
    first = s.start_program()
    s.wait_window(first)
    first.send_signal(signal.SIGSTOP)
    try:
        second = s.start_program()
        wait_for("the second start's own window",
                 lambda: len(s.xdotool("search", "--onlyvisible", "--classname", "orlspeedtest",
                                       check=False).split()) >= 2 or second.poll() is not None,
                 30)
        if second.poll() is not None:
            raise Failure(f"the second start ended with {second.returncode}")
        if "did not answer" not in s.error_text(second):
            raise Failure(f"standard error: {s.error_text(second)!r}")
    finally:
        first.send_signal(signal.SIGCONT)
    for proc in (second, first):
        proc.terminate()
        expect_end(proc, 20, "SIGTERM", 128 + signal.SIGTERM)
    print("a stopped instance did not answer: the second start opened its own window")


def test_stop_signals(s):
    port = free_port()
    s.install(port)
    s.start_display()
    start_nginx(s, port)
    for sig in (signal.SIGTERM, signal.SIGINT):
        proc = s.start_program()
        wid = s.wait_window(proc)
        measuring(s, proc, wid)
        proc.send_signal(sig)
        expect_end(proc, 20, sig.name, 128 + sig)
        if s.temp_files():
            raise Failure(f"{sig.name}: temporary files left behind: {s.temp_files()}")
    print("SIGTERM and SIGINT mid-measurement: 143 and 130, no temporary file left")
def xprop(s, wid, *names):
    r = subprocess.run(["xprop", "-id", wid, *names], env=s.env, capture_output=True, text=True)
    return r.stdout


def test_desktop_manners(s):
    need("xprop")
    s.install(free_port())
    s.start_display()
    s.env["DESKTOP_STARTUP_ID"] = "launcher 42_TIME7"
    proc = s.start_program()
    wid = s.wait_window(proc)
    entry = open(os.path.join(s.source, "data", "org.orlspeedtest.OrlSpeedTest.desktop")).read()
    wm_class = next(line.split("=", 1)[1] for line in entry.splitlines()
                    if line.startswith("StartupWMClass="))
    name = next(line.split("=", 1)[1] for line in entry.splitlines() if line.startswith("Name="))
    expected = [
        ("WM_NAME", f'WM_NAME(STRING) = "{name}"'),
        ("_NET_WM_NAME", f'_NET_WM_NAME(UTF8_STRING) = "{name}"'),
        ("WM_CLASS", f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"'),
        ("_NET_STARTUP_ID", '_NET_STARTUP_ID(UTF8_STRING) = "launcher 42_TIME7"'),
        ("WM_TRANSIENT_FOR", "WM_TRANSIENT_FOR:  not found."),
    ]
    seen = []
    for prop, line in expected:
        got = xprop(s, wid, prop).strip()
        seen.append(got)
        if got != line:
            raise Failure(f"{prop}: {got!r}, expected {line!r}")
    icon = xprop(s, wid, "_NET_WM_ICON")
    if "Icon (64 x 64)" not in icon:
        raise Failure(f"_NET_WM_ICON: {icon[:200]!r}")
    found = s.xdotool("search", "--name", name, check=False).split()
    if wid not in found:
        raise Failure(f"xdotool search --name {name} finds {found}, not {wid}")
    # A real key through the X server: M minimises, the show request brings
    # the window back, Ctrl+Q ends the program with 0.
    ox, oy = s.window_origin(wid)
    s.xdotool("mousemove", "--sync", str(ox + 20), str(oy + 300))
    s.xdotool("windowfocus", "--sync", wid)
    s.xdotool("key", "m")
    wait_for("M to minimise the window", lambda: not s.visible_window(), 10)
    expect_end(s.start_program(), 15, "the second instance", 0)
    wid = wait_for("the window to come back", s.visible_window, 10)
    s.xdotool("windowfocus", "--sync", wid)
    s.xdotool("key", "ctrl+q")
    expect_end(proc, 15, "Ctrl+Q", 0)
    print("; ".join(seen) + "; _NET_WM_ICON 64 x 64; found by name; M minimised, Ctrl+Q closed")


TESTS = {
    "desktop-manners": test_desktop_manners,
    "measure": test_measure,
    "second-instance": test_second_instance,
    "no-network": test_no_network,
    "crash": test_crash,
    "start-failures": test_start_failures,
    "command-line": test_command_line,
    "display-lost": test_display_lost,
    "display-lost-wayland": test_display_lost_wayland,
    "unanswered-handover": test_unanswered_handover,
    "stop-signals": test_stop_signals,
}


def test_installed_package(s):
    if not s.installed:
        raise Skip("KSX_E2E_INSTALLED_PREFIX names no installed package")
    helper = os.path.join(s.build, "bin", "ksx-store-set")
    if not os.path.exists(helper):
        raise Skip("ksx-store-set is not built")
    real_install = s.install

    def install_with_self_protect(port):
        real_install(port)
        subprocess.run([helper, "8001", "SelfProtect", "1"], env=s.env, check=True)
    s.install = install_with_self_protect
    # The window: a click measures against nginx on loopback, with the
    # signature check on for the engine it loads.
    test_measure(s)

    port = int(open(s.planted_mirror).read().split("127.0.0.1:")[1].split('"')[0])
    mirrors = os.path.join(s.tmp, "cli-mirror.xml")
    with open(mirrors, "w") as out:
        out.write(f'<mirror type="http" host="127.0.0.1:{port}" path="/e2e/" file="ls-lR.gz"/>\n')
    cli = os.path.join(s.prefix, "bin", "orlspeedtest-cli")
    run = subprocess.run([cli, "--json", "--no-latency", "--mirrors", mirrors], env=s.env,
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise Failure(f"the installed orlspeedtest-cli ended with {run.returncode}: {run.stderr[-2000:]}")
    result = json.loads(run.stdout)
    print(f"installed orlspeedtest-cli measured {result.get('average_mbit_s')} Mbit/s")

    # A copy of the installed folder whose engine gained bytes after it was
    # signed (the loader would still map it; its signature no longer ends
    # the file): with SelfProtect on it is refused (exit 4), so the check
    # above was real.
    copy = os.path.join(s.tmp, "copy")
    shutil.copytree(s.app, copy, symlinks=True)
    with open(os.path.join(copy, "libKSXDownload.so"), "ab") as lib:
        lib.write(bytes(8))
    tampered = subprocess.run([os.path.join(copy, "orlspeedtest-cli"), "--no-latency", "--mirrors", mirrors],
                              env=s.env, capture_output=True, text=True, timeout=120)
    if tampered.returncode != 4:
        raise Failure(f"a changed engine gave {tampered.returncode}, not 4 (refused): "
                      f"{tampered.stderr[-2000:]}")
    print("a changed engine is refused with SelfProtect on")


TESTS["installed-package"] = test_installed_package


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in TESTS:
        sys.exit(f"usage: program_e2e.py SOURCE_DIR BUILD_DIR {{{'|'.join(TESTS)}}}")
    s = Session(sys.argv[1], sys.argv[2])
    try:
        TESTS[sys.argv[3]](s)
    except Skip as why:
        print(f"skipped: {why}")
        return SKIP
    except Failure as why:
        print(f"FAIL: {why}")
        return 1
    finally:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
