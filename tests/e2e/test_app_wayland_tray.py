"""The tray on a Wayland session (headless sway with a bus of the test's own, and a stand-in
for a panel's StatusNotifier watcher) coming after the program and going before it: a tray that
comes late takes the program's icon, and the main window closes into it while the copy keeps
running; when that tray goes away, the main window comes back. A watcher that Qt does not draw
icons through is no tray. Every step waits a bounded time."""

import os
import time

from applab import AppWithTwoNodes
from desktop import until
from standin import StandIn, private_bus
from sway import Sway

AVAILABLE = "0"


class TrayOnSway(AppWithTwoNodes):
    def start_desktop(self):
        sway = Sway(self, self.lab, 0)
        self.bus = private_bus(self.lab, 0, sway.folder)
        return sway, {**sway.app_environment(), "DBUS_SESSION_BUS_ADDRESS": self.bus}

    def main_window(self):
        return next((v for v in self.desktop.views() if v["name"] == "Corvaline"), None)

    def test_a_tray_that_comes_late_keeps_the_copy_and_its_going_shows_the_window(self):
        window = until(self.main_window, 20)
        self.assertIsNotNone(window, self.app.tail())
        tray = StandIn(self, self.lab, 0, "tray", self.bus)
        self.assertIsNotNone(tray.wait("item ", 15), self.app.tail())

        self.desktop.tool("swaymsg", f"[con_id={window['id']}] kill")
        self.assertTrue(until(lambda: self.main_window() is None, 10), self.desktop.views())
        time.sleep(1)  # a copy that quits would be gone by now
        self.assertIsNone(self.app.process.poll(), self.app.tail())
        roster = self.a.request("roster")
        self.assertIn(["user", self.app_id, AVAILABLE], [e[:3] for e in roster])

        tray.stop()
        self.assertIsNotNone(until(self.main_window, 15), self.app.tail())
        self.assertIsNone(self.app.process.poll(), self.app.tail())

    def test_a_tray_that_comes_back_gets_the_icon_again(self):
        self.assertIsNotNone(until(self.main_window, 20), self.app.tail())
        first = StandIn(self, self.lab, 0, "tray", self.bus)
        self.assertIsNotNone(first.wait("item ", 15), self.app.tail())
        first.stop()
        second = StandIn(self, self.lab, 0, "tray", self.bus)
        self.assertIsNotNone(second.wait("item ", 15), self.app.tail())

    def test_a_watcher_qt_does_not_use_is_no_tray_to_close_into(self):
        window = until(self.main_window, 20)
        self.assertIsNotNone(window, self.app.tail())
        foreign = StandIn(self, self.lab, 0, "foreign-tray", self.bus)
        # Qt reads the watcher's description once the program has heard of a host.
        self.assertIsNotNone(foreign.wait("described", 15), self.app.tail())
        self.desktop.tool("swaymsg", f"[con_id={window['id']}] kill")
        # Nothing would bring the window back: closing it ends the program, as without a tray.
        self.assertTrue(until(lambda: self.app.process.poll() is not None, 15), self.app.tail())


if __name__ == "__main__":
    unittest.main()
