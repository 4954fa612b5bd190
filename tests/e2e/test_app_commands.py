"""The application's commands from a conversation window, under Xvfb with openbox against a
windowless node, all in a lab: the keys of the status, settings and other application commands
work wherever the person is, as one menu bar serving every window would make them, while the
window's own keys stay its own. Every step waits a bounded time."""

import unittest

from applab import AppWithOneNode
from desktop import until


class AppCommandsTest(AppWithOneNode):
    def in_conversation(self, *keys):
        self.desktop.key(self.conversation, *keys)

    def test_status_and_settings_keys_work_in_a_conversation(self):
        self.app.main_window()
        self.node.command("send", self.app_id, "hello application")
        self.conversation = self.desktop.wait_window(f"^{self.node.name} - Conversation$")
        self.desktop.activate(self.conversation)
        self.assertTrue(until(lambda: self.active_window() == self.conversation, 10),
                        "the conversation window never became active")

        # Busy opens the status sheet over the main window; Return in it sets the status.
        since = self.node.mark()
        self.in_conversation("ctrl+2")
        sheet = self.desktop.wait_window("^Status Text$", 10)
        self.desktop.key(sheet, "Return")
        self.node.wait(lambda e: e[:3] == ["user", self.app_id, "1"], 15, since)

        since = self.node.mark()
        self.in_conversation("ctrl+1")
        self.node.wait(lambda e: e[:3] == ["user", self.app_id, "0"], 15, since)

        self.in_conversation("ctrl+comma")
        self.desktop.wait_window("^Settings$", 10)

        # The conversation's own Ctrl+W still closes it.
        self.in_conversation("ctrl+w")
        self.assertTrue(until(lambda: not self.desktop.windows(
            f"^{self.node.name} - Conversation$"), 10), "Ctrl+W left the conversation open")
        self.assertIsNone(self.app.process.poll(), self.app.tail())


if __name__ == "__main__":
    unittest.main()
