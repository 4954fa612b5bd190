"""The windowed program on headless Wayland desktops, in a lab host beside a windowless node,
with auto-away after one minute: on GNOME's compositor it goes away when nobody touches the
computer for a minute, its user information carries the idle time meanwhile, and it comes
back to its status at the next input (given through mutter's remote-desktop service); on
KDE's compositor the compositor's idle notices send it away, on sway 1.7 its older ones
(org_kde_kwin_idle); as an X client of XWayland, which has no screensaver extension, it keeps
running and quits with "UO"."""

import json
import os
import signal
import subprocess
import time
import unittest

from desktop import App, program
from lab import Lab
from node import Node
from sway import Sway
from wayland import Compositor

AVAILABLE, AWAY, OFFLINE = "0", "2", "10"
ONE_MINUTE_AND_SOME = 150  # the away rule needs more than 60 s without input


class WaylandAppTest(unittest.TestCase):
    def start(self, kind, xwayland=False, wayland=True):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)
        if kind == "sway":
            self.compositor = Sway(self, self.lab, 0)
            environment = self.compositor.app_environment()
        else:
            self.compositor = Compositor(self.lab, 0, kind, xwayland=xwayland)
            self.addCleanup(self.compositor.stop)
            environment = self.compositor.app_environment(wayland)
        home = self.lab.homes[0]
        folder = os.path.join(home, ".config", "com.tarvelo.Corvaline")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "defaults.json"), "w") as stored:
            json.dump({"autoAwayEnabled": True, "autoAwayMinutes": 1}, stored)
        self.node = Node(self, self.lab, 1)
        self.app = App(self, self.compositor, home, environment=environment)
        seen = self.node.wait(lambda e: e[0] == "user" and e[4] == self.lab.addresses[0]
                              and e[2] == AVAILABLE, 30)
        self.app_id = seen[1]

    def app_status(self, status, timeout, since):
        return self.node.wait(lambda e: e[:2] == ["user", self.app_id] and e[2] == status,
                              timeout, since)

    def idle_time(self, timeout=15):
        """The idle time of the app's user information as the node receives it, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            since = self.node.mark()
            self.node.command("info", self.app_id)
            line = self.node.wait(lambda e: e[0] == "info", 10, since)
            value = dict(f.split("=", 1) for f in line[2:]).get("idleTime", "")
            if value.isdigit():
                return int(value)
            time.sleep(0.5)
        return None

    def assert_away_with_the_idle_time(self, since):
        self.app_status(AWAY, ONE_MINUTE_AND_SOME, since)
        idle = self.idle_time()
        self.assertIsNotNone(idle, "no idle time in the user information\n" + self.app.tail())
        self.assertGreater(idle, 60000)

    def come_back_at_input(self, tool, variable, argv, env):
        """Moves the pointer with an input tool ("ok" when ready, then "motion DX DY" answered
        "ok"); the app takes its status before the idle time back."""
        remote = self.lab.popen(0, [program(variable, tool), *argv], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(remote.kill)
        self.assertEqual(remote.stdout.readline().strip(), "ok", self.compositor.tail())
        since = self.node.mark()
        remote.stdin.write("motion 12 7\n")
        remote.stdin.flush()
        self.assertEqual(remote.stdout.readline().strip(), "ok")
        self.app_status(AVAILABLE, 15, since)
        remote.stdin.close()
        self.assertEqual(remote.wait(timeout=10), 0)
        remote.stdout.close()

    def test_gnome_goes_away_after_a_minute_without_input_and_comes_back_at_input(self):
        self.start("mutter")
        self.assert_away_with_the_idle_time(0)
        self.come_back_at_input("remote input tool", "CORVALINE_REMOTE_INPUT",
                                [self.compositor.bus_address], self.compositor.env)

    def test_kde_goes_away_by_the_compositors_idle_notices_and_comes_back_at_input(self):
        self.start("kwin")
        self.assert_away_with_the_idle_time(0)
        self.come_back_at_input("KWin input tool", "CORVALINE_KWIN_INPUT", [],
                                {**self.compositor.env,
                                 "WAYLAND_DISPLAY": self.compositor.wayland_display})

    def test_sway_1_7_goes_away_by_the_older_idle_notices_and_comes_back_at_input(self):
        self.start("sway")
        self.assert_away_with_the_idle_time(0)
        since = self.node.mark()
        self.compositor.key("Shift_L")
        self.app_status(AVAILABLE, 15, since)

    def test_under_xwayland_it_keeps_running_and_quits_with_uo(self):
        self.start("mutter", xwayland=True, wayland=False)
        try:
            ended = self.app.process.wait(timeout=65)
        except subprocess.TimeoutExpired:
            ended = None
        self.assertIsNone(ended, self.app.tail())
        roster = self.node.request("roster")
        self.assertIn(["user", self.app_id, AVAILABLE], [e[:3] for e in roster])
        since = self.node.mark()
        self.app.process.send_signal(signal.SIGTERM)
        self.app_status(OFFLINE, 10, since)
        self.assertEqual(self.app.process.wait(timeout=10), 0, self.app.tail())


if __name__ == "__main__":
    unittest.main()
