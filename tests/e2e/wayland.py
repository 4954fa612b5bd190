"""A headless Wayland compositor in a lab host, with a session bus of its own: start one, give
a program its environment (`app_environment`), stop it with the lab. Everything runs inside
the host's network namespace as lab processes; the bus and the display sockets live in the
host HOME's runtime folder, the one desktop.home_environment gives the application. KWin can
come with KDE's desktop portal (front end and KDE back end, shortcuts through KWin's own
kglobalaccel) and run scripts that print into its log.

    compositor = Compositor(lab, 0, "mutter", xwayland=True)
    App(test, compositor, lab.homes[0], environment=compositor.app_environment())
"""

import glob
import os
import re
import shutil
import subprocess
import unittest

from desktop import until
from standin import private_bus

# What each compositor needs and which bus name says it is ready.
KINDS = {
    "mutter": ("mutter", "org.gnome.Mutter.IdleMonitor"),
    "kwin": ("kwin_wayland", "org.kde.KWin"),
}


# KDE's desktop portal: the front end, its KDE back end, and the Qt 5 platform plugin that the
# back end draws through on Wayland.
PORTAL_PROGRAMS = ("/usr/libexec/xdg-desktop-portal", "/usr/lib/*/libexec/xdg-desktop-portal-kde",
                   "/usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so")


def require_compositor(kind):
    program = KINDS[kind][0]
    if shutil.which(program) is None or shutil.which("dbus-daemon") is None:
        raise unittest.SkipTest(f"{program} or dbus-daemon is not installed (scripts/setup)")


def require_kde_portal():
    """The paths of the portal's programs, the KDE back end first."""
    found = [sorted(glob.glob(pattern)) for pattern in PORTAL_PROGRAMS]
    if not all(found):
        raise unittest.SkipTest("KDE's desktop portal is not installed (scripts/setup)")
    return found[1][0], found[0][0]


class Compositor:
    """`kind` ("mutter" or "kwin") in lab host `host`. `display` is the XWayland display when
    `xwayland` is asked for (mutter only), else ""; `wayland_display` the Wayland socket's
    name; `bus_address` the session bus the compositor offers its services on. `portal` (kwin
    only) starts KDE's desktop portal on that bus."""

    def __init__(self, lab, host, kind="mutter", xwayland=False, size=(1280, 800), portal=False):
        require_compositor(kind)
        if xwayland and kind != "mutter":
            raise ValueError("XWayland is set up for mutter only")
        if portal and kind != "kwin":
            raise ValueError("the portal is set up for kwin only")
        portal_programs = require_kde_portal() if portal else ()
        self.lab, self.host, self.kind = lab, host, kind
        home = lab.homes[host]
        self.runtime = os.path.join(home, "run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.log = os.path.join(home, f"{kind}.log")
        self.bus_address = "unix:path=" + os.path.join(self.runtime, "bus")
        self.wayland_display = f"wayland-cvl{host}"
        self.display, self.xauthority = "", None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": self.runtime,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LANG": "C.UTF-8",
        }
        private_bus(lab, host, self.runtime)
        width, height = size
        if kind == "mutter":
            argv = ["mutter", "--headless", "--wayland", "--wayland-display",
                    self.wayland_display, "--virtual-monitor", f"{width}x{height}"]
            if not xwayland:
                argv.append("--no-x11")
        else:
            argv = [self._kwin_program(home), "--virtual", "--socket", self.wayland_display,
                    "--width", str(width), "--height", str(height)]
        # KWin offers its input and window-management protocols only to clients its desktop
        # entries name; tests give input through them from tools of their own.
        env = dict(self.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1") if kind == "kwin" else self.env
        with open(self.log, "w") as log:
            self.process = lab.popen(host, argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT)
        socket = os.path.join(self.runtime, self.wayland_display)
        if not until(lambda: os.path.exists(socket) and self.has_bus_name(KINDS[kind][1]), 30):
            raise AssertionError(f"{kind} did not come up:\n{self.tail()}")
        if xwayland:
            self._find_xwayland()
        self.scripts = 0
        for program, name in zip(portal_programs, ("org.freedesktop.impl.portal.desktop.kde",
                                                   "org.freedesktop.portal.Desktop")):
            self._start_portal(program, name)

    def _start_portal(self, program, name):
        """Started in order, each once the last has its name: the front end asks the back end
        (the one the desktop's name picks) at its start, and this bus starts no service on
        demand."""
        env = dict(self.env, XDG_CURRENT_DESKTOP="KDE", WAYLAND_DISPLAY=self.wayland_display,
                   QT_QPA_PLATFORM="wayland")
        with open(os.path.join(self.lab.homes[self.host], "portal.log"), "a") as log:
            self.lab.popen(self.host, [program], env=env, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=subprocess.STDOUT)
        if not until(lambda: self.has_bus_name(name), 30):
            raise AssertionError(f"{program} did not come up:\n{self.portal_tail()}")

    def portal_tail(self, size=3000):
        with open(os.path.join(self.lab.homes[self.host], "portal.log"), errors="replace") as log:
            return log.read()[-size:]

    @staticmethod
    def _kwin_program(home):
        """kwin_wayland carries a file capability that a container's bounding set may lack, and
        then cannot be started at all; a copy without it runs the same."""
        copy = os.path.join(home, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), copy)
        return copy

    def _find_xwayland(self):
        """Mutter starts XWayland when an X client first connects, on the display it names in
        its log, with an authority file of its own in the runtime folder."""
        def named():
            with open(self.log, errors="replace") as log:
                found = re.search(r"Using public X11 display (:\d+)", log.read())
            return found and found.group(1)
        self.display = until(named, 15)
        authorities = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        if not self.display or not authorities:
            raise AssertionError(f"mutter named no XWayland display:\n{self.tail()}")
        self.xauthority = authorities[0]

    def has_bus_name(self, name):
        result = self.lab.run(self.host, [
            "dbus-send", f"--bus={self.bus_address}", "--print-reply",
            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=10)
        return "boolean true" in result.stdout

    def bus_call(self, destination, path, method, *arguments):
        """A method call on the session bus (arguments as dbus-send takes them); its reply."""
        result = self.lab.run(self.host, [
            "dbus-send", f"--bus={self.bus_address}", "--print-reply", f"--dest={destination}",
            path, method, *arguments], env=self.env, capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def run_script(self, source):
        """Runs a KWin script, whose print() lines show in the log as "js: ..."."""
        self.scripts += 1
        path = os.path.join(self.lab.homes[self.host], f"script{self.scripts}.js")
        with open(path, "w") as script:
            script.write(source)
        loaded = self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
                               f"string:{path}", f"string:corvaline-test-{self.scripts}")
        if not loaded or "int32 -1" in loaded:
            raise AssertionError(f"KWin took no script:\n{self.tail()}")
        if self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start") is None:
            raise AssertionError(f"KWin ran no script:\n{self.tail()}")

    def log_lines(self):
        with open(self.log, errors="replace") as log:
            return log.read().splitlines()

    def app_environment(self, wayland=True):
        """What a program needs to run on this compositor: as a Wayland client on the session's
        bus, or (wayland False) as an X client of XWayland that sees nothing of the session
        but the X server (its bus address names no bus)."""
        if wayland:
            return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.wayland_display,
                    "DISPLAY": "", "DBUS_SESSION_BUS_ADDRESS": self.bus_address}
        if not self.display:
            raise ValueError("this compositor runs without XWayland")
        return {"QT_QPA_PLATFORM": "xcb", "DISPLAY": self.display,
                "XAUTHORITY": self.xauthority,
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.runtime, "no-bus")}

    def tail(self, size=3000):
        with open(self.log, errors="replace") as log:
            return log.read()[-size:]

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
