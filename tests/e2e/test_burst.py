"""A burst of messages to a user who is online: each arrives once, straight from the sender."""

import unittest

from lab import Lab
from node import start_nodes
from test_relay import held_copies

BURST = 100


class BurstTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)
        self.nodes = start_nodes(self, self.lab, 2)

    def test_a_quick_burst_arrives_once_and_never_takes_the_receiver_offline(self):
        a, b = self.nodes
        sent_since, received_since = a.mark(), b.mark()
        texts = [f"burst {i}" for i in range(BURST)]
        for text in texts:
            a.command("send", b.user_id, text)
        for text in texts:
            b.wait(lambda e: e[0] == "message" and e[-1] == text, 30, received_since)

        arrived = [e for e in b.events[received_since:] if e and e[0] == "message"]
        # Not one through the relay: every message came on its own connection from the sender.
        self.assertCountEqual(arrived, [["message", a.user_id, "0", "0", t] for t in texts])
        self.assertCountEqual([e[6] for e in b.request("history", a.user_id)], texts)
        self.assertEqual([e for e in a.events[sent_since:]
                          if e and e[:2] == ["user", b.user_id] and e[2] != "0"], [])
        self.assertEqual(held_copies(a), 0)


if __name__ == "__main__":
    unittest.main()
