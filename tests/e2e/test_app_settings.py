"""The windowed program's settings under Xvfb against a windowless node, all in a lab: the full
name typed on the "User Info" page reaches the node; the global shortcut, Super+Shift+S,
pressed anywhere brings the main window back (from minimised, and over a conversation), while
Ctrl+Shift+S stays with the window that has the keyboard. Every step waits a bounded time."""

import unittest

from applab import AppWithOneNode
from desktop import until


class AppSettingsTest(AppWithOneNode):
    def test_full_name_reaches_the_node_and_the_shortcut_brings_the_window_back(self):
        main = self.app.main_window()
        self.desktop.key(main, "ctrl+comma")
        settings = self.desktop.wait_window("^Settings$")
        general = self.size(settings)
        self.desktop.click(settings, 369, 45)   # the "User Info" page of the toolbar
        # The window takes the height of the page it shows: the page is there.
        self.assertTrue(until(lambda: self.size(settings) != general, 10), general)
        self.desktop.click(settings, 290, 87)   # its full-name field
        since = self.node.mark()
        self.desktop.key(settings, "ctrl+a")
        self.desktop.tool("xdotool", "type", "--delay", "40", "Zoe Quill")
        self.desktop.key(settings, "Tab")
        self.node.wait(lambda e: e[:2] == ["user", self.app_id] and e[3] == "Zoe Quill", 15,
                       since)

        self.desktop.tool("xdotool", "windowminimize", main)
        self.assertTrue(until(lambda: self.desktop.iconic(main), 10), "never minimised")
        self.assertFalse(self.desktop.windows("^Corvaline$"), "the main window stayed shown")
        self.desktop.tool("xdotool", "key", "super+shift+s")
        self.app.main_window(timeout=10)

    def size(self, window):
        return self.desktop.tool("xdotool", "getwindowgeometry", window).split("Geometry:")[-1]

    def test_super_shift_s_brings_the_main_window_over_a_conversation_and_ctrl_shift_s_does_not(
            self):
        main = self.app.main_window()
        self.node.command("send", self.app_id, "hello application")
        conversation = self.desktop.wait_window(f"^{self.node.name} - Conversation$")
        self.desktop.activate(conversation)
        self.assertTrue(until(lambda: self.active_window() == conversation, 10),
                        "the conversation window never became active")

        # Ctrl+Shift+S between two pieces of typing: the message input gets every key in order
        # and keeps the keyboard; a grab of Ctrl+Shift+S would bring the main window forward
        # and the rest of the text would go there.
        since = self.node.mark()
        self.desktop.tool("xdotool", "type", "--delay", "40", "before")
        self.desktop.tool("xdotool", "key", "ctrl+shift+s")
        self.desktop.tool("xdotool", "type", "--delay", "40", " after")
        self.desktop.tool("xdotool", "key", "Return")
        self.node.wait(lambda e: e[0] == "message" and e[1] == self.app_id and
                       e[4] == "before after", 15, since)
        self.assertEqual(self.active_window(), conversation)

        self.desktop.tool("xdotool", "key", "super+shift+s")
        self.assertTrue(until(lambda: self.active_window() == main, 10),
                        "Super+Shift+S did not bring the main window forward")


if __name__ == "__main__":
    unittest.main()
