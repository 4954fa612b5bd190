"""A headless sway in a lab host, for the application on a Wayland session: sway runs as an
unprivileged user (it refuses root), a virtual keyboard stays on its seat for the whole test
(so that keys typed with wtype are never the first of a new keyboard, which gets lost), and
its window tree is read through swaymsg. Every process is a lab process, so it ends with the
lab; the folder it made is removed at the test's end."""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from desktop import until

# The account sway runs under: nobody.
UNPRIVILEGED = 65534


def require_sway_tools():
    for tool in ("sway", "swaymsg", "wtype", "setpriv"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed (scripts/setup installs it)")


class Sway:
    """sway with a headless output in lab host `host`. `layout` is the workspaces' layout:
    "tabbed" shows one window at a time, so every other window is covered."""

    def __init__(self, test, lab, host, layout="tabbed"):
        require_sway_tools()
        self.lab, self.host = lab, host
        self.display = ""  # no X display: the application's environment names the compositor
        self.folder = tempfile.mkdtemp(prefix="sway-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        runtime = os.path.join(self.folder, "run")
        os.mkdir(runtime, 0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as file:
            file.write(f"output HEADLESS-1 resolution 1024x768\nworkspace_layout {layout}\n")
        for path in (self.folder, runtime, config):
            os.chown(path, UNPRIVILEGED, UNPRIVILEGED)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.folder,
               "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = os.path.join(self.folder, "sway.log")
        with open(self.log, "w") as log:
            lab.popen(host, ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}",
                             "--clear-groups", "sway", "-c", config],
                      env=env, stdout=log, stderr=subprocess.STDOUT)
        sockets = until(lambda: self._sockets(runtime), 15)
        if not sockets:
            raise AssertionError("sway did not come up: " + self._log_tail())
        # Clients run as root with a runtime folder of their own; they find sway by path.
        client_runtime = os.path.join(self.folder, "client")
        os.mkdir(client_runtime, 0o700)
        self.env = {"PATH": env["PATH"], "HOME": self.folder, "XDG_RUNTIME_DIR": client_runtime,
                    "WAYLAND_DISPLAY": sockets[0], "SWAYSOCK": sockets[1]}
        # The seat's keyboard for the whole test; it would type its key after ten minutes.
        lab.popen(host, ["wtype", "-s", "600000", "-k", "Shift_L"], env=self.env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not until(self._has_keyboard, 15, 0.05):
            raise AssertionError("sway never got the keyboard: " + self._log_tail())

    def _has_keyboard(self):
        inputs = json.loads(self.tool("swaymsg", "-r", "-t", "get_inputs") or "[]")
        return any(device.get("type") == "keyboard" for device in inputs)

    @staticmethod
    def _sockets(runtime):
        displays = [p for p in glob.glob(os.path.join(runtime, "wayland-*"))
                    if not p.endswith(".lock")]
        ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
        return (displays[0], ipc[0]) if displays and ipc else None

    def _log_tail(self):
        with open(self.log, errors="replace") as log:
            return log.read()[-2000:]

    def app_environment(self):
        """What an application's environment needs to run on this sway."""
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.env["WAYLAND_DISPLAY"]}

    def tool(self, *argv, timeout=15):
        result = self.lab.run(self.host, list(argv), env=self.env, capture_output=True,
                              text=True, timeout=timeout)
        return result.stdout.strip()

    def type(self, text, delay=40):
        """Types the text on the seat's keyboard, into the window that has the focus."""
        self.tool("wtype", "-d", str(delay), "--", text)

    def key(self, name):
        self.tool("wtype", "-k", name)

    def views(self):
        """Every window, in the tree's order: {"id", "name", "focused", "urgent", "visible"}."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and "pid" in node:
                found.append({key: node.get(key) for key in
                              ("id", "name", "focused", "urgent", "visible")})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.tool("swaymsg", "-r", "-t", "get_tree") or "{}"))
        return found

    def view(self, number):
        """The window with that id, or None."""
        return next((view for view in self.views() if view["id"] == number), None)

    def wait_new_view(self, title, known=(), timeout=20):
        """The id of a window with that title that is none of `known` (ids)."""
        def new():
            return [v["id"] for v in self.views() if v["name"] == title and v["id"] not in known]
        found = until(new, timeout)
        if not found:
            raise AssertionError(f"no new window {title!r} within {timeout} s: {self.views()}")
        return found[0]

    def focus(self, number):
        self.tool("swaymsg", f"[con_id={number}] focus")
        if not until(lambda: (self.view(number) or {}).get("focused"), 10):
            raise AssertionError(f"window {number} did not get the focus: {self.views()}")
