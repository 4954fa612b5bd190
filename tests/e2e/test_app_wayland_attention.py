"""The windowed program on a Wayland session (headless sway, its windows in tabs, so that all
but one are covered) against windowless nodes, all in a lab: a message for a covered
conversation asks for attention and leaves the keyboard where it was; keys typed into one
conversation while a message opens a window for another all land in the first; with
"minimizeMessages" 1 a message opens no window; a pause in a half-written sentence keeps a new
window off the screen until the sentence is sent; the file chooser, after the drag-and-drop
tip or without it, leaves the conversation unmarked. On GNOME's compositor (headless mutter, input
through its remote-desktop service) a message for another conversation asks for attention while
the keys stay where the person types. Every step waits a bounded time."""

import subprocess
import time

from applab import AppWithTwoNodes
from desktop import program, until
from sway import Sway
from wayland import Compositor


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

    def send_line(self, text):
        """Types a line and sends it with Return; the node whose conversation had the keys."""
        since_a, since_b = self.a.mark(), self.b.mark()
        self.desktop.type(text)
        self.desktop.key("Return")
        sent = lambda node, since: [e for e in self.sent_by_the_app(node, since) if e[4] == text]
        until(lambda: sent(self.a, since_a) or sent(self.b, since_b), 10)
        return self.a if sent(self.a, since_a) else self.b if sent(self.b, since_b) else None


class MutterSeat(Compositor):
    """Headless mutter whose keyboard the test types on through its remote-desktop service."""

    def __init__(self, test, lab, host):
        super().__init__(lab, host, "mutter")
        self.remote = lab.popen(host, [program("CORVALINE_REMOTE_INPUT", "remote input tool"),
                                       self.bus_address], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.close_remote)
        test.assertEqual(self.remote.stdout.readline().strip(), "ok", self.tail())

    def close_remote(self):
        self.remote.stdin.close()
        self.remote.wait(timeout=10)
        self.remote.stdout.close()

    def keysym(self, value, verb="key"):
        self.remote.stdin.write(f"{verb} {value}\n")
        self.remote.stdin.flush()
        answer = self.remote.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError(f"mutter took no key: {answer}")

    def type(self, text):
        """Latin letters and spaces: their keysyms are their code points."""
        for character in text:
            self.keysym(ord(character))
            time.sleep(0.04)

    def key(self, name, verb="key"):
        self.keysym({"Return": 0xFF0D, "Shift_L": 0xFFE1}[name], verb)


class CoveredConversationOnGnome(OnSway):
    """Mutter hands the keyboard to a window whose activation token carries the serial of a key
    the person holds down in the focused window (Shift for a capital, or the next key pressed
    before the last is let go); a request for attention must carry no serial."""

    def start_desktop(self):
        mutter = MutterSeat(self, self.lab, 0)
        self.addCleanup(mutter.stop)
        return mutter, mutter.app_environment()

    def test_a_message_for_another_conversation_leaves_the_keys_where_the_person_types(self):
        self.b.command("send", self.app_id, "from b")
        self.assertTrue(self.stored("from b"))
        self.a.command("send", self.app_id, "from a")
        self.assertTrue(self.stored("from a"))
        # Mutter gives a new window the keyboard once it is on the screen. A line typed before
        # that goes to b's window and holds a's back until nothing was typed for the quiet time
        # after sending (5 s): a try sooner than that would keep it back for good.
        self.assertTrue(until(lambda: self.send_line("ready") is self.a, 40, 7))

        since_a, since_b = self.a.mark(), self.b.mark()
        words = ["every", "key", "stays", "here"]
        for number, word in enumerate(words):
            self.desktop.type(word[:2])
            self.desktop.key("Shift_L", "press")
            self.b.command("send", self.app_id, f"interruption {number}")
            self.assertTrue(self.stored(f"interruption {number}"))
            time.sleep(0.3)  # the window for the message has asked for attention meanwhile
            self.desktop.key("Shift_L", "release")
            self.desktop.type(word[2:] + " ")
        self.desktop.key("Return")
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id, 15, since_a)
        self.assertEqual([e[4] for e in self.sent_by_the_app(self.a, since_a)],
                         [" ".join(words) + " "])
        # Afterwards too: the window that asked for attention did not take the keyboard.
        self.assertIs(self.send_line("later"), self.a)
        self.assertEqual(self.sent_by_the_app(self.b, since_b, ("message", "typing")), [])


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


class NewWindowWaitsForTheUnsentSentence(OnSway):
    """A pause in the middle of a sentence, longer than counts as typing: the window for
    another person's message stays off the screen until the sentence is sent and the person
    has not typed there for a while (sway would give it the keyboard; a next line typed a
    moment after sending would go into it), and the main window asks for attention
    meanwhile."""

    def test_the_rest_of_a_sentence_after_a_pause_stays_in_the_first_conversation(self):
        main = self.desktop.wait_new_view("Corvaline")
        self.a.command("send", self.app_id, "from a")
        first = self.desktop.wait_new_view(self.title(self.a), {main})
        self.desktop.focus(first)
        self.assertFalse(self.desktop.view(main)["urgent"])

        since_a, since_b = self.a.mark(), self.b.mark()
        self.desktop.type("see you at ")
        self.b.command("send", self.app_id, "from b")
        self.assertTrue(self.stored("from b"))
        # The person thinks: once the pause is long enough, the main window asks for attention.
        self.assertTrue(until(lambda: self.desktop.view(main)["urgent"], 10), self.desktop.views())
        self.assertEqual([v for v in self.desktop.views() if v["id"] not in (main, first)], [])
        self.desktop.type("three")
        self.desktop.key("Return")
        self.a.wait(lambda e: e[0] == "message" and e[1] == self.app_id, 15, since_a)
        self.assertEqual([e[4] for e in self.sent_by_the_app(self.a, since_a)],
                         ["see you at three"])
        # The next short line, a moment after sending, still goes where the person types.
        time.sleep(2)
        self.assertIs(self.send_line("ok?"), self.a)
        # Sent, and nothing typed since for a while: the window comes.
        self.desktop.wait_new_view(self.title(self.b), {first, main}, 20)
        self.assertEqual(self.sent_by_the_app(self.b, since_b, ("message", "typing")), [])


class NewWindowStaysMinimised(OnSway):
    """With "minimizeMessages" 1 a window for a message is not put on the screen at all: a
    Wayland window cannot appear minimised, and sway would give it the keyboard."""
    app_defaults = {"minimizeMessages": 1}

    def test_a_message_opens_no_window(self):
        main = self.desktop.wait_new_view("Corvaline")
        self.desktop.focus(main)
        self.b.command("send", self.app_id, "from b")
        self.assertTrue(self.stored("from b"))
        # A window the program opens after the message, by a key pressed once it was stored:
        # one for the message would have come before it.
        self.desktop.tool("wtype", "-M", "ctrl", "m", "-m", "ctrl")
        mass = self.desktop.wait_new_view("Mass Message", {main})
        views = self.desktop.views()
        self.assertEqual(sorted(v["id"] for v in views), sorted([main, mass]), views)
        self.desktop.tool("swaymsg", f"[con_id={mass}] kill")
        self.assertTrue(until(lambda: self.desktop.view(mass) is None, 10), self.desktop.views())
        self.assertTrue(until(lambda: (self.desktop.view(main) or {}).get("focused"), 10),
                        self.desktop.views())


class FileChooserOnSway(OnSway):
    """The file chooser of a conversation, opened from its menu and closed, leaves the window
    as it was: focused and not marked urgent (no message came), nor marked while the chooser
    is open."""
    app_defaults = {"showFileTransferPanelRequest": True}
    tip = False  # whether the drag-and-drop tip comes first (answered with Return)

    def test_closing_the_file_chooser_leaves_no_urgency(self):
        self.a.command("send", self.app_id, "send me something")
        window = self.desktop.wait_new_view(self.title(self.a))
        self.desktop.focus(window)
        for close in (["wtype", "-k", "Escape"], ["wtype", "-k", "Return"]):
            known = {view["id"] for view in self.desktop.views()}
            self.desktop.tool("wtype", "-M", "alt", "v", "-m", "alt")
            self.desktop.tool("wtype", "f")
            if self.tip:
                tip = self.desktop.wait_new_view("Corvaline", known)
                self.assertTrue(until(lambda: (self.desktop.view(tip) or {}).get("focused"), 10))
                self.desktop.key("Return")  # "Browse files"
            chooser = self.desktop.wait_new_view("Send Files")
            self.assertTrue(until(lambda: (self.desktop.view(chooser) or {}).get("focused"), 10))
            time.sleep(1)  # an activation request takes a round trip
            self.assertFalse(self.desktop.view(window)["urgent"], self.desktop.views())
            if close[-1] == "Return":
                self.desktop.type("/etc/hostname")  # a file the chooser sends at Return
            self.desktop.tool(*close)
            self.assertTrue(until(lambda: self.desktop.view(chooser) is None, 10),
                            self.desktop.views())
            time.sleep(1)  # an activation request takes a round trip
            view = self.desktop.view(window)
            self.assertTrue(view["focused"], self.desktop.views())
            self.assertFalse(view["urgent"], self.desktop.views())


class FileChooserAfterTheTipOnSway(FileChooserOnSway):
    """The same after the drag-and-drop tip: the chooser opens once the tip has handed the keys
    back to the window, which would otherwise ask for them while the chooser has them."""
    app_defaults = {}
    tip = True
