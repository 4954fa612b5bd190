"""The end of a desktop session under a running copy of the windowed program, against a
windowless node: whatever ends it, the copy says goodbye ("UO") before it goes. The display
server goes away (Xvfb, GNOME's compositor, GNOME's compositor with the XWayland the copy runs
on); GNOME's session manager (a stand-in) ends the session; logind (a stand-in on a bus of the
test's own) announces the machine's shutdown. Every step waits a bounded time."""

import shutil
import signal
import tempfile
import unittest

from desktop import App, Desktop, until
from lab import Lab
from node import Node
from standin import StandIn, private_bus
from wayland import Compositor

AVAILABLE, OFFLINE = "0", "10"


class SessionEndTest(unittest.TestCase):
    def start(self, desktop, environment=None):
        """The app on `desktop` (made in host 0 of a two-host lab) and a node that sees it."""
        self.desktop = desktop
        self.app = App(self, desktop, self.lab.homes[0], environment=environment)
        seen = self.node.wait(lambda e: e[0] == "user" and e[4] == self.lab.addresses[0]
                              and e[2] == AVAILABLE, 30)
        self.app_id = seen[1]

    def setUp(self):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)
        self.node = Node(self, self.lab, 1)

    def assert_goodbye(self, since, timeout=3):
        """"UO" within `timeout`: without it, peers only find out seconds later, when a
        request of theirs goes unanswered."""
        self.node.wait(lambda e: e[:2] == ["user", self.app_id] and e[2] == OFFLINE, timeout,
                       since)
        self.assertIsNotNone(until(lambda: self.app.process.poll() is not None, 10),
                             self.app.tail())

    def assert_goodbye_when_the_display_dies(self, display, environment, server, broke):
        """The app on `display` says goodbye and tells why when `server()`, the process that
        serves its connection, is killed."""
        self.start(display, environment)
        since = self.node.mark()
        server().kill()
        self.assert_goodbye(since)
        self.assertIn(f"The {broke} connection broke", self.app.tail())

    def test_x_server_goes_away(self):
        self.assert_goodbye_when_the_display_dies(
            Desktop(self.lab, 0), None,
            lambda: next(p for p in self.lab.processes if "Xvfb" in p.args), "X11")

    def test_gnome_compositor_goes_away(self):
        compositor = Compositor(self.lab, 0, "mutter")
        self.addCleanup(compositor.stop)
        self.assert_goodbye_when_the_display_dies(
            compositor, compositor.app_environment(), lambda: compositor.process, "Wayland")

    def test_the_compositor_goes_away_under_its_xwayland(self):
        compositor = Compositor(self.lab, 0, "mutter", xwayland=True)
        self.addCleanup(compositor.stop)
        self.assert_goodbye_when_the_display_dies(
            compositor, compositor.app_environment(wayland=False), lambda: compositor.process,
            "X11")

    def test_gnome_session_manager_ends_the_session(self):
        compositor = Compositor(self.lab, 0, "mutter")
        self.addCleanup(compositor.stop)
        manager = StandIn(self, self.lab, 0, "session", compositor.bus_address)
        self.start(compositor, compositor.app_environment())
        self.assertEqual(manager.wait("registered"), "registered com.tarvelo.Corvaline")
        manager.send("query")
        self.assertEqual(manager.wait("response"), "response 1")
        since = self.node.mark()
        manager.send("end")
        # The goodbye is out before the session manager hears that the copy is done.
        self.assertEqual(manager.wait("response", 10), "response 1", self.app.tail())
        self.node.wait(lambda e: e[:2] == ["user", self.app_id] and e[2] == OFFLINE, 0.5, since)
        self.assertEqual(self.app.process.wait(timeout=10), 0, self.app.tail())
        self.assertIsNone(manager.wait("unregistered", 0.5))

    def test_a_copy_that_quits_by_itself_leaves_the_gnome_session(self):
        compositor = Compositor(self.lab, 0, "mutter")
        self.addCleanup(compositor.stop)
        manager = StandIn(self, self.lab, 0, "session", compositor.bus_address)
        self.start(compositor, compositor.app_environment())
        self.assertIsNotNone(manager.wait("registered"))
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=10), 0, self.app.tail())
        self.assertIsNotNone(manager.wait("unregistered", 5))

    def test_logind_announces_the_shutdown(self):
        folder = tempfile.mkdtemp(prefix="logind-")
        self.addCleanup(shutil.rmtree, folder, True)
        system_bus = private_bus(self.lab, 0, folder)
        logind = StandIn(self, self.lab, 0, "logind", system_bus)
        self.start(Desktop(self.lab, 0), {"DBUS_SYSTEM_BUS_ADDRESS": system_bus})
        self.assertEqual(logind.wait("inhibit"), "inhibit sleep:shutdown delay")
        since = self.node.mark()
        logind.send("shutdown")
        self.node.wait(lambda e: e[:2] == ["user", self.app_id] and e[2] == OFFLINE, 10, since)
        self.assertIsNotNone(logind.wait("released", 10), self.app.tail())
        self.assertEqual(self.app.process.wait(timeout=10), 0, self.app.tail())


if __name__ == "__main__":
    unittest.main()
