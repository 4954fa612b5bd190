"""A message for a user who is away waits at the other nodes and reaches him when he is back."""

import os
import sqlite3
import time
import unittest

from lab import Lab
from node import Node, start_nodes

TEXT = "while you were out ¦ 🦊"


def held_copies(node):
    """The relay records in the node's store, read beside the running (or ended) node."""
    store = os.path.join(node.home, ".local", "share", "com.tarvelo.Corvaline",
                         "Corvaline-v2.storedata")
    connection = sqlite3.connect(f"file:{store}?mode=ro", uri=True, timeout=5)
    try:
        return connection.execute("SELECT COUNT(*) FROM MessageForForwarding").fetchone()[0]
    finally:
        connection.close()


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(3)
        self.addCleanup(self.lab.close)
        self.nodes = start_nodes(self, self.lab, 3)

    def wait_held(self, node, count, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            try:
                held = held_copies(node)
            except sqlite3.OperationalError:  # the node is writing just now
                held = None
            if held == count:
                return
            if time.monotonic() > deadline:
                self.fail(f"node on host {node.host} holds {held} copies, not {count}")
            time.sleep(0.1)

    def test_a_message_for_a_user_who_is_away_reaches_him_once_through_another_node(self):
        a, b, c = self.nodes
        marks = [a.mark(), c.mark()]
        self.assertEqual(b.quit(), 0)
        for node, since in zip((a, c), marks):
            node.wait_user(b, "10", 10, since)

        a.command("send", b.user_id, TEXT)
        self.wait_held(c, 1)
        self.wait_held(a, 1)
        [sent] = a.request("history", b.user_id)
        self.assertEqual(a.quit(), 0)

        # Only C is there to deliver the message.
        since = c.mark()
        b = Node(self, self.lab, 1)
        c.wait_user(b, "0", 15, since)
        b.wait(lambda e: e == ["message", a.user_id, "0", "1", TEXT], 20)
        self.wait_held(c, 0)
        [received] = b.request("history", a.user_id)
        self.assertEqual(received[1], sent[1], "the time the author sent it")
        self.assertEqual(received[2:], ["1", "0", "1", a.name, TEXT])

        # A comes back with its own copy: B answers it as one it has, and A drops it.
        a = Node(self, self.lab, 0)
        a.wait_user(b, "0", 15)
        self.wait_held(a, 0, 90)
        self.assertEqual(len(b.request("history", a.user_id)), 1)
        self.assertEqual(len([e for e in b.events if e and e[0] == "message"]), 1)
        self.wait_held(b, 0)


    def lose_replies(self, host):
        """From now on the answers the node on `host` writes on the message port (data, not
        the connection's set-up or end) are dropped on its link, as a lost receipt is; answers
        a function that lets them through again."""
        def tc(*argv):
            self.lab.run(host, ["tc", *argv], check=True, capture_output=True)
        tc("qdisc", "add", "dev", "eth0", "root", "handle", "1:", "htb", "default", "10")
        tc("class", "add", "dev", "eth0", "parent", "1:", "classid", "1:10", "htb", "rate",
           "1gbit")
        tc("class", "add", "dev", "eth0", "parent", "1:", "classid", "1:20", "htb", "rate", "8bit")
        tc("qdisc", "add", "dev", "eth0", "parent", "1:20", "pfifo", "limit", "0")
        # TCP from source port 19771 with PSH set: the reply line. Offsets from the start of
        # an IP header without options (the node's packets have none).
        tc("filter", "add", "dev", "eth0", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
           "match", "ip", "protocol", "6", "0xff", "match", "u16", "19771", "0xffff", "at", "20",
           "match", "u8", "0x08", "0x08", "at", "33", "flowid", "1:20")
        return lambda: tc("qdisc", "del", "dev", "eth0", "root")

    def test_a_mass_message_whose_receipt_was_lost_is_kept_once(self):
        a, b, c = self.nodes
        since = [a.mark(), b.mark()]
        let_through = self.lose_replies(1)
        a.command("mass", f"{b.user_id},{c.user_id}", "lunch?")
        b.wait(lambda e: e[0] == "message" and e[-1] == "lunch?", 15, since[1])
        # No receipt: A takes B for gone and leaves the message to the relay, under the id of
        # B's copy, at home and at C.
        a.wait_user(b, "10", 20, since[0])
        self.wait_held(a, 1)
        self.wait_held(c, 1)
        let_through()
        b.command("status", "1")  # seen again, B gets what is held for it
        self.wait_held(a, 0, 30)
        self.wait_held(c, 0, 90)
        self.assertEqual([e[-1] for e in b.request("history", a.user_id)], ["lunch?"])
        self.assertEqual([e for e in b.events[since[1]:] if e and e[0] == "message"],
                         [["message", a.user_id, "1", "0", "lunch?"]])


class MassRelayTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(4)
        self.addCleanup(self.lab.close)
        self.nodes = start_nodes(self, self.lab, 4)

    wait_held = RelayTest.wait_held

    def test_a_mass_message_to_two_users_who_are_away_arrives_once_at_each(self):
        a, b, c, d = self.nodes
        marks = [a.mark(), d.mark()]
        self.assertEqual(b.quit(), 0)
        self.assertEqual(c.quit(), 0)
        for node, since in zip((a, d), marks):
            node.wait_user(b, "10", 10, since)
            node.wait_user(c, "10", 10, since)

        a.command("mass", f"{b.user_id},{c.user_id}", TEXT)
        self.wait_held(d, 2)

        # A and D both hold the message for each of them and both deliver it.
        back = [Node(self, self.lab, 1), Node(self, self.lab, 2)]
        for node in back:
            node.wait(lambda e: e[0] == "message" and e[-1] == TEXT, 30)
        for holder in (a, d):
            self.wait_held(holder, 0, 90)
        for node in back:
            self.assertEqual(len([e for e in node.events if e and e[0] == "message"]), 1,
                             node.events)
            self.assertEqual(len(node.request("history", a.user_id)), 1)


if __name__ == "__main__":
    unittest.main()
