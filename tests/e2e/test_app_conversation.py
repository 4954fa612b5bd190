"""The windowed program under Xvfb against windowless nodes, all in a lab: messages open
conversation windows, text typed into a window reaches the node, group chats made by an
invitation from a window or by a node show their members' messages and leaves. Every step
waits a bounded time."""

import os
import time
import unittest

from applab import AppWithTwoNodes
from desktop import until


class AppConversationTest(AppWithTwoNodes):
    def window(self, title):
        return self.desktop.wait_window("^" + title + "$")

    def test_messages_typing_and_a_group_chat(self):
        since = self.a.mark()
        self.a.command("send", self.app_id, "hello application")
        window = self.window(f"{self.a.name} - Conversation")
        self.assertTrue(self.stored("hello application"))

        self.desktop.activate(window)
        self.desktop.tool("xdotool", "type", "--delay", "60", "hi node")
        self.a.wait(lambda e: e == ["typing", self.app_id], 15, since)
        self.desktop.key(window, "Return")
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id and e[4] == "hi node",
                    15, since)

        since = self.a.mark()
        self.a.command("chat", f"{self.app_id},{self.b.user_id}")
        room = self.a.wait(lambda e: e[0] == "chat", 10, since)[1]
        self.a.command("chat-send", room, "to the group")
        names = sorted([self.a.name, self.b.name])
        self.window("(" + "|".join(f"{n}, {m}" for n, m in (names, names[::-1])) + ")"
                    " - Conversation")
        self.assertTrue(self.stored("to the group"))

        self.b.command("chat-leave", room)
        self.assertTrue(self.stored(f"{self.b.name} has left the conversation.", "text"))
        # Fallen to one member, the chat stays a window of its own beside that member's.
        self.window(f"{self.a.name} - Group Conversation")
        self.window(f"{self.a.name} - Conversation")

    def test_a_group_chat_made_by_inviting_from_the_window(self):
        since_a, since_b = self.a.mark(), self.b.mark()
        self.a.command("send", self.app_id, "hello application")
        window = self.window(f"{self.a.name} - Conversation")

        # The window's own menu, "Conversation", first item "Invite...".
        self.desktop.click(window, 40, 10)
        self.desktop.tool("xdotool", "key", "Down", "Return")
        sheet = self.window("Invite")
        # The first row is the group holding the other node (the window's user and the local
        # one are not offered): ticking it ticks the node.
        self.desktop.click(sheet, 60, 22)
        self.desktop.tool("xdotool", "key", "Return")

        self.a.wait(lambda e: e[0] == "chat-joined" and self.b.user_id in e[2], 15, since_a)
        room = self.b.wait(lambda e: e[0] == "chat-joined" and self.a.user_id in e[2], 15,
                           since_b)[1]
        names = sorted([self.a.name, self.b.name])
        window = self.window("(" + "|".join(f"{n}, {m}" for n, m in (names, names[::-1])) +
                             ") - Conversation")

        since_a, since_b = self.a.mark(), self.b.mark()
        self.desktop.activate(window)
        self.desktop.tool("xdotool", "type", "--delay", "40", "to you both")
        self.desktop.key(window, "Return")
        for node, since in ((self.a, since_a), (self.b, since_b)):
            node.wait(lambda e: e[:2] == ["chat-message", room] and e[2] == self.app_id and
                      e[3] == "to you both", 15, since)



class KeyboardStaysWhereThePersonTypes(AppWithTwoNodes):
    """Two conversation windows are open, the second under the first; the person types into
    the first while messages arrive for the second, minimised or covered: every keystroke
    lands in the first, which keeps the keyboard and stays on top (the person would finish the
    sentence blind), and the second asks for attention where it is. With "Bring a window with
    a new message to the front" off (here) or on (the class below: the person is typing, so
    the window still does not take the keyboard)."""

    def window(self, node):
        return self.desktop.wait_window(f"^{node.name} - Conversation$")

    def open_two_windows(self):
        """The first window, active, over the second."""
        self.a.command("send", self.app_id, "from a")
        typed_into = self.window(self.a)
        self.b.command("send", self.app_id, "from b")
        # The nodes may have one name: the second window is the one that is not the first.
        other = until(lambda: [w for w in self.desktop.windows(f"^{self.b.name} - Conversation$")
                               if w != typed_into], 20)[0]
        self.assertTrue(self.stored("from b"))
        for window in (other, typed_into):
            self.desktop.tool("xdotool", "windowsize", window, "500", "400")
            self.desktop.tool("xdotool", "windowmove", window, "60", "60")
        self.desktop.activate(typed_into)
        self.assertEqual(self.desktop.tool("xdotool", "getactivewindow"), typed_into)
        return typed_into, other

    def above(self, window, other):
        stacking = self.desktop.stacking()
        return stacking.index(int(window)) > stacking.index(int(other))

    def test_keystrokes_land_in_the_window_being_typed_in(self):
        typed_into, other = self.open_two_windows()
        since_a, since_b = self.a.mark(), self.b.mark()
        words = ["every", "key", "stays", "in", "this", "window"]
        for number, word in enumerate(words):
            minimised = number % 2 == 0
            self.desktop.activate(other)  # seen: its request for attention ends
            self.assertTrue(until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" not in
                                  self.desktop.wm_state(other), 10))
            if minimised:
                self.desktop.tool("xdotool", "windowminimize", other)
                # Iconic once openbox has drawn the window going (it says hidden before).
                self.assertTrue(until(lambda: self.desktop.iconic(other), 10))
            self.desktop.activate(typed_into)  # over the other one again
            self.assertTrue(self.above(typed_into, other))
            # The message arrives while the word is being typed.
            self.desktop.tool("xdotool", "type", "--delay", "40", word[:2])
            self.b.command("send", self.app_id, f"interruption {number}")
            self.desktop.tool("xdotool", "type", "--delay", "40", word[2:] + " ")
            self.assertTrue(self.stored(f"interruption {number}"))
            # Asked for attention last: a window brought up would be up by then.
            self.assertTrue(until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in
                                  self.desktop.wm_state(other), 10), self.desktop.wm_state(other))
            self.assertEqual(self.desktop.iconic(other), minimised)
            self.assertTrue(self.above(typed_into, other),
                            f"{'minimised' if minimised else 'covered'}: "
                            f"{self.desktop.wm_state(other)} {self.desktop.stacking()}")
            self.assertEqual(self.desktop.tool("xdotool", "getactivewindow"), typed_into)
            if not minimised and os.environ.get("CORVALINE_PICTURES"):
                self.desktop.picture(os.path.join(os.environ["CORVALINE_PICTURES"],
                                                  f"{type(self).__name__}-covered-{number}.png"))
        # Typed into whichever window has the keyboard, as a person's keys are.
        self.desktop.tool("xdotool", "key", "Return")
        sent = " ".join(words) + " "
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id, 15, since_a)
        self.assertEqual(self.desktop.tool("xdotool", "getactivewindow"), typed_into)
        received_a = [e[4] for e in self.a.events[since_a:]
                      if e and e[0] == "message" and e[1] == self.app_id]
        self.assertEqual(received_a, [sent])
        strays = [e for e in self.b.events[since_b:]
                  if e and e[0] in ("message", "typing") and e[1] == self.app_id]
        self.assertEqual(strays, [])


    def test_a_window_for_a_message_opens_below_while_the_person_writes(self):
        self.a.command("send", self.app_id, "from a")
        typed_into = self.window(self.a)
        self.desktop.activate(typed_into)
        self.desktop.tool("xdotool", "type", "--delay", "40", "half a")
        self.b.command("send", self.app_id, "from b")
        self.assertTrue(self.stored("from b"))
        other = until(lambda: [w for w in self.desktop.windows(f"^{self.b.name} - Conversation$")
                               if w != typed_into], 20)[0]
        # Asked for attention last: a window that opened on top would be there by then.
        self.assertTrue(until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in
                              self.desktop.wm_state(other), 10), self.desktop.wm_state(other))
        self.assertTrue(self.above(typed_into, other), self.desktop.stacking())
        self.assertEqual(self.desktop.tool("xdotool", "getactivewindow"), typed_into)


class KeyboardStaysWithWindowsBroughtToTheFront(KeyboardStaysWhereThePersonTypes):
    app_defaults = {"keepFocus": True}

    def test_a_window_takes_the_keyboard_only_when_nothing_is_left_unsent(self):
        typed_into, other = self.open_two_windows()
        since_a = self.a.mark()
        self.desktop.tool("xdotool", "type", "--delay", "40", "paused")
        time.sleep(2.5)  # the person has stopped typing, in the middle of the sentence
        self.b.command("send", self.app_id, "after the pause")
        self.assertTrue(self.stored("after the pause"))
        self.assertTrue(until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in
                              self.desktop.wm_state(other), 10), self.desktop.wm_state(other))
        self.assertEqual(self.desktop.tool("xdotool", "getactivewindow"), typed_into)

        self.desktop.tool("xdotool", "type", "--delay", "40", " here")
        self.desktop.key(typed_into, "Return")
        self.a.wait(lambda e: e[:2] == ["message", self.app_id] and e[4] == "paused here", 15,
                    since_a)
        time.sleep(2.5)  # sent, and nobody types
        self.b.command("send", self.app_id, "after the sentence")
        self.assertTrue(self.stored("after the sentence"))
        self.assertTrue(until(lambda: self.desktop.tool("xdotool", "getactivewindow") == other,
                              10))

if __name__ == "__main__":
    unittest.main()
