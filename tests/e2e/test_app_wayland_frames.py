"""Saved frames on Wayland, where clients cannot place their windows: under a headless sway
(run as an unprivileged user inside a lab host) the main window opens at the size saved for it,
wherever the compositor puts it, and nothing is printed about positions or activation; the place
saved in an X11 session survives the Wayland session's saves."""

import json
import os
import shutil
import signal
import subprocess
import unittest

from desktop import program, until
from lab import Lab

NOBODY = 65534
FRAME_KEY = "NSWindow Frame mainWindow"


class WaylandFramesTest(unittest.TestCase):
    def setUp(self):
        for tool in ("sway", "swaymsg", "setpriv"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed (scripts/setup installs sway)")
        self.app_program = program("CORVALINE_APP", "corvaline program")
        self.lab = Lab(1)
        self.addCleanup(self.lab.close)
        self.home = self.lab.homes[0]
        self.runtime = os.path.join(self.home, "run")
        self.config = os.path.join(self.home, ".config", "com.tarvelo.Corvaline")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.config)
        sway_config = os.path.join(self.home, "sway.conf")
        with open(sway_config, "w") as config:
            # Floating, so that the window keeps the size it asks for.
            config.write("output HEADLESS-1 resolution 1440x900\n"
                         "for_window [app_id=\".*\"] floating enable\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": os.path.join(self.home,
                                                                                    ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                    "LANG": "C.UTF-8", "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                    "WLR_LIBINPUT_NO_DEVICES": "1", "CORVALINE_TRACE": "0",
                    "ASAN_OPTIONS": "detect_leaks=0:quarantine_size_mb=16"}
        self.write_defaults({FRAME_KEY: "2400 300 300 520"})
        subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", self.home], check=True)
        self.sway = self.popen(["sway", "-c", sway_config], os.path.join(self.home, "sway.log"))
        found = until(lambda: self.sockets(), 15)
        self.assertTrue(found, "sway did not start")
        self.env.update(found)

    def sockets(self):
        names = os.listdir(self.runtime)
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc")]
        if not wayland or not ipc:
            return None
        return {"WAYLAND_DISPLAY": wayland[0], "SWAYSOCK": os.path.join(self.runtime, ipc[0])}

    def popen(self, argv, log, env=None):
        with open(log, "a") as output:
            return self.lab.popen(0, ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                                      "--clear-groups", *argv], env=env or self.env,
                                  stdout=output, stderr=subprocess.STDOUT)

    def write_defaults(self, values):
        with open(os.path.join(self.config, "defaults.json"), "w") as defaults:
            json.dump(values, defaults)

    def saved_frame(self):
        with open(os.path.join(self.config, "defaults.json")) as defaults:
            return json.load(defaults).get(FRAME_KEY)

    def window(self):
        """The main window's (width, height) as sway shows it, or None."""
        result = self.lab.run(0, ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                                  "--clear-groups", "swaymsg", "-t", "get_tree", "-r"],
                              env=self.env, capture_output=True, text=True, timeout=15)
        if result.returncode != 0:
            return None
        nodes = [json.loads(result.stdout)]
        while nodes:
            node = nodes.pop()
            if node.get("name") == "Corvaline" and node.get("app_id"):
                return node["window_rect"]["width"], node["window_rect"]["height"]
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    def test_the_main_window_opens_at_its_saved_size_and_nothing_is_printed(self):
        log = os.path.join(self.home, "app.log")
        app_env = dict(self.env, QT_QPA_PLATFORM="wayland")
        app = self.popen([self.app_program], log, app_env)
        self.addCleanup(lambda: app.poll() is None and app.kill())
        self.assertTrue(until(self.window, 20), "no main window on the compositor")
        self.assertEqual(self.window(), (300, 520))

        # A start from a launcher hands its token over; the running copy takes it quietly.
        shown = self.popen([self.app_program, "--show"], log,
                           dict(app_env, XDG_ACTIVATION_TOKEN="a-token-sway-never-issued"))
        self.assertEqual(shown.wait(timeout=20), 0)
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=20), 0)
        with open(log) as output:
            printed = output.read()
        self.assertNotRegex(printed.lower(), "wayland|position|activat", printed)
        # The size is the window's; the place is still the one an X11 session saved.
        self.assertRegex(self.saved_frame(), r"^2400 300 \d+ \d+")


if __name__ == "__main__":
    unittest.main()
