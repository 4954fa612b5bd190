"""The windowed program on a Wayland session (headless sway, its windows in tabs, so that all
but one are covered) against windowless nodes, all in a lab: a message for a covered
conversation asks for attention and leaves the keyboard where it was; keys typed into one
conversation while a message opens a window for another all land in the first; with
"minimizeMessages" 1 a message opens no window. Every step waits a bounded time."""

import time

from applab import AppWithTwoNodes
from desktop import until
from sway import Sway


class OnSway(AppWithTwoNodes):
    def start_desktop(self):
        sway = Sway(self, self.lab, 0)
        return sway, sway.app_environment()

    def title(self, node):
        return f"{node.name} - Conversation"

    def type_while_messages_arrive(self, node, words):
        """Types the words into the focused window while `node` sends a message in the middle
        of each; then Return."""
        for number, word in enumerate(words):
            self.desktop.type(word[:2])
            node.command("send", self.app_id, f"interruption {number}")
            self.desktop.type(word[2:] + " ")
            self.assertTrue(self.stored(f"interruption {number}"))
        self.desktop.key("Return")

    def sent_by_the_app(self, node, since, kinds=("message",)):
        return [e for e in node.events[since:] if e and e[0] in kinds and e[1] == self.app_id]


class CoveredConversationAsksForAttention(OnSway):
    def test_a_covered_conversation_asks_for_attention_and_the_keys_stay(self):
        self.b.command("send", self.app_id, "from b")
        covered = self.desktop.wait_new_view(self.title(self.b))
        self.a.command("send", self.app_id, "from a")
        first = self.desktop.wait_new_view(self.title(self.a), {covered})
        self.desktop.focus(first)
        self.assertFalse(self.desktop.view(covered)["visible"])

        since_a, since_b = self.a.mark(), self.b.mark()
        words = ["every", "key", "stays", "here"]
        self.type_while_messages_arrive(self.b, words)
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id, 15, since_a)
        self.assertEqual([e[4] for e in self.sent_by_the_app(self.a, since_a)],
                         [" ".join(words) + " "])
        self.assertEqual(self.sent_by_the_app(self.b, since_b, ("message", "typing")), [])
        self.assertTrue(self.desktop.view(first)["focused"], self.desktop.views())
        self.assertTrue(self.desktop.view(covered)["urgent"], self.desktop.views())


class NewWindowWaitsForTheTyping(OnSway):
    """The window for the second node's first message opens only once the person has stopped
    typing (sway gives every new window the keyboard)."""

    def test_keys_typed_while_a_message_opens_a_window_land_in_the_first(self):
        self.a.command("send", self.app_id, "from a")
        first = self.desktop.wait_new_view(self.title(self.a))
        self.desktop.focus(first)

        since_a, since_b = self.a.mark(), self.b.mark()
        words = ["the", "rest", "of", "the", "sentence"]
        self.type_while_messages_arrive(self.b, words)
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id, 15, since_a)
        self.assertEqual([e[4] for e in self.sent_by_the_app(self.a, since_a)],
                         [" ".join(words) + " "])
        self.assertEqual(self.sent_by_the_app(self.b, since_b, ("message", "typing")), [])
        # Once the typing has stopped.
        self.desktop.wait_new_view(self.title(self.b), {first}, 15)


class NewWindowStaysMinimised(OnSway):
    """With "minimizeMessages" 1 a window for a message is not put on the screen at all: a
    Wayland window cannot appear minimised, and sway would give it the keyboard."""
    app_defaults = {"minimizeMessages": 1}

    def test_a_message_opens_no_window(self):
        main = self.desktop.wait_new_view("Corvaline")
        self.desktop.focus(main)
        self.b.command("send", self.app_id, "from b")
        self.assertTrue(self.stored("from b"))
        time.sleep(3)  # longer than a window takes to come
        views = self.desktop.views()
        self.assertEqual([(v["id"], v["focused"]) for v in views], [(main, True)], views)
