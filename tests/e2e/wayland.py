"""A headless Wayland compositor in a lab host, with a session bus of its own: start one, give
a program its environment (`app_environment`), stop it with the lab. Everything runs inside
the host's network namespace as lab processes; the bus and the display sockets live in the
host HOME's runtime folder, the one desktop.home_environment gives the application.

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

# What each compositor needs and which bus name says it is ready.
KINDS = {
    "mutter": ("mutter", "org.gnome.Mutter.IdleMonitor"),
    "kwin": ("kwin_wayland", "org.kde.KWin"),
}


def require_compositor(kind):
    program = KINDS[kind][0]
    if shutil.which(program) is None or shutil.which("dbus-daemon") is None:
        raise unittest.SkipTest(f"{program} or dbus-daemon is not installed (scripts/setup)")


class Compositor:
    """`kind` ("mutter" or "kwin") in lab host `host`. `display` is the XWayland display when
    `xwayland` is asked for (mutter only), else ""; `wayland_display` the Wayland socket's
    name; `bus_address` the session bus the compositor offers its services on."""

    def __init__(self, lab, host, kind="mutter", xwayland=False, size=(1280, 800)):
        require_compositor(kind)
        if xwayland and kind != "mutter":
            raise ValueError("XWayland is set up for mutter only")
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
        lab.popen(host, ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                         f"--address={self.bus_address}"], env=self.env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not until(lambda: os.path.exists(os.path.join(self.runtime, "bus")), 10):
            raise AssertionError("the session bus did not come up")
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
