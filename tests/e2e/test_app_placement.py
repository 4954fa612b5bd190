"""Where the windowed program's windows open, as a person sees them under Xvfb and openbox: the
main window comes back where it was after quitting, a frame saved on a monitor that has gone
since opens on the screen, and a new conversation and the mass-message window lie inside the
screen, decorations included, on a 1440x900 screen and on one lower than they would be."""

import json
import os
import re
import signal
import unittest

from desktop import App, Desktop, fill_store, until
from lab import Lab
from node import Node


class PlacementTest(unittest.TestCase):
    SCREEN = (1440, 900)

    def setUp(self):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)
        self.desktop = Desktop(self.lab, 0, size="%dx%d" % self.SCREEN)
        self.home = self.lab.homes[0]

    def contents(self, window):
        """(x, y, width, height) of the window's contents on the screen."""
        info = self.desktop.tool("xwininfo", "-id", window)
        value = {key: int(number) for key, number in re.findall(
            r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
                value["Height"])

    def frame(self, window):
        """(x, y, width, height) with the decorations the window manager draws around it."""
        x, y, width, height = self.contents(window)
        extents = self.desktop.tool("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", extents.split("=")[-1]))
        return x - left, y - top, width + left + right, height + top + bottom

    def assert_on_screen(self, window, what):
        x, y, width, height = self.frame(window)
        self.assertTrue(x >= 0 and y >= 0 and x + width <= self.SCREEN[0]
                        and y + height <= self.SCREEN[1],
                        f"{what} reaches off the screen: {(x, y, width, height)}")

    def saved_frame(self):
        """The main window's frame as the settings file holds it, None before it is saved."""
        path = os.path.join(self.home, ".config", "com.tarvelo.Corvaline", "defaults.json")
        try:
            with open(path) as defaults:
                return json.load(defaults).get("NSWindow Frame mainWindow")
        except (OSError, ValueError):  # not written yet, or being replaced
            return None

    def managed(self, window):
        """Whether the window manager has framed and shown the window."""
        return ("Normal" in self.desktop.tool("xprop", "-id", window, "WM_STATE") and
                "=" in self.desktop.tool("xprop", "-id", window, "_NET_FRAME_EXTENTS"))

    def quit(self, app):
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.process.wait(timeout=20), 0, app.tail())

    def test_the_main_window_comes_back_where_it_was(self):
        first = App(self, self.desktop, self.home)
        window = first.main_window()
        self.desktop.tool("xdotool", "windowmove", window, "130", "170")
        self.desktop.tool("xdotool", "windowsize", window, "300", "520")
        self.assertTrue(until(lambda: self.contents(window)[2:] == (300, 520), 10))
        left = self.contents(window)
        # Saved once it settles, before and apart from the save on quitting.
        self.assertTrue(until(lambda: self.saved_frame() == "%d %d %d %d" % left, 10),
                        f"saved {self.saved_frame()!r}, shown {left}")
        self.quit(first)

        again = App(self, self.desktop, self.home)
        self.assertEqual(self.contents(again.main_window()), left)

    def test_a_frame_saved_on_a_monitor_that_is_gone_opens_on_the_screen(self):
        folder = os.path.join(self.home, ".config", "com.tarvelo.Corvaline")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "defaults.json"), "w") as defaults:
            json.dump({"NSWindow Frame mainWindow": "2400 300 280 480"}, defaults)
        app = App(self, self.desktop, self.home)
        window = app.main_window()
        self.assertEqual(self.contents(window)[2:], (280, 480))
        self.assert_on_screen(window, "the main window")

    def new_windows_lie_inside_the_screen(self):
        ann = Node(self, self.lab, 1)
        ann.command("name", "Ann Lee")
        fill_store(self.lab, 0, f"Friends/{ann.user_id}/Ann Lee/offline", me="Robin Hale")
        app = App(self, self.desktop, self.home)
        main = app.main_window()
        app_id = ann.wait(lambda e: e[0] == "user" and e[4] == self.lab.addresses[0], 30)[1]
        ann.command("send", app_id, "Are you coming to lunch?")
        conversation = self.desktop.wait_window("^Ann Lee - Conversation$")
        self.desktop.key(main, "ctrl+m")
        mass = self.desktop.wait_window("^Mass Message$")
        for window in (main, conversation, mass):
            self.assertTrue(until(lambda: self.managed(window), 10), window)
        self.assert_on_screen(main, "the main window")
        self.assert_on_screen(conversation, "the new conversation window")
        self.assert_on_screen(mass, "the mass-message window")
        self.assertNotEqual(self.frame(conversation)[:2], self.frame(mass)[:2])

    def test_new_conversation_and_mass_message_windows_lie_inside_the_screen(self):
        self.new_windows_lie_inside_the_screen()


class LowScreenTest(PlacementTest):
    """A screen lower than the windows' own sizes: they are fitted to it."""
    SCREEN = (1024, 440)

    def test_new_conversation_and_mass_message_windows_lie_inside_the_screen(self):
        self.new_windows_lie_inside_the_screen()

    # The other cases are the same on any screen.
    test_the_main_window_comes_back_where_it_was = None
    test_a_frame_saved_on_a_monitor_that_is_gone_opens_on_the_screen = None

if __name__ == "__main__":
    unittest.main()
