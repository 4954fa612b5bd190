"""A full disk loses nothing: a message the receiver's store cannot hold gets no receipt and
the sender keeps it for the relay; a store on a full disk stays where it is and is read whole;
what cannot be saved is kept in memory and saved once there is space; the node says so."""

import os
import shutil
import subprocess
import time
import unittest

from lab import Lab
from node import Node, start_nodes
from test_relay import RelayTest

# The store of the receiver lives on a file system of its own, this small.
STORE_SPACE = "4m"


def data_home(home):
    return os.path.join(home, ".local", "share")


class FullStoreTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("unshare") is None or shutil.which("nsenter") is None:
            raise unittest.SkipTest("needs unshare and nsenter (util-linux)")
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)

    wait_held = RelayTest.wait_held

    def small_disk(self, host):
        """Mounts a small file system of its own on the host's data folder, kept from one run
        of a node to the next; answers the folder."""
        folder = data_home(self.lab.homes[host])
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={STORE_SPACE}", "tmpfs", folder],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", folder], check=False)
        return folder

    @staticmethod
    def fill_folder(folder):
        subprocess.run(["sh", "-c", f"cat /dev/zero > '{folder}/filler'"], capture_output=True)

    @staticmethod
    def free_folder(folder):
        os.remove(os.path.join(folder, "filler"))

    @staticmethod
    def errors(node, since=0):
        return [e for e in node.events[since:] if e and e[0] == "error"]

    def two_nodes(self):
        """Nodes on hosts 0 and 1 that see each other online."""
        a = Node(self, self.lab, 0)
        b = Node(self, self.lab, 1)
        a.wait_user(b, "0")
        b.wait_user(a, "0")
        return a, b

    def history(self, node, other):
        return [e[-1] for e in node.request("history", other.user_id) if e[0] == "entry"]

    def test_a_node_started_on_a_full_disk_keeps_its_store_and_shows_the_whole_history(self):
        folder = self.small_disk(1)
        a, b = self.two_nodes()
        texts = [f"kept {i}" for i in range(30)]
        since = b.mark()
        for text in texts:
            a.command("send", b.user_id, text)
        for text in texts:
            b.wait(lambda e, text=text: e[0] == "message" and e[-1] == text, 15, since)
        self.assertEqual(b.quit(), 0)
        self.fill_folder(folder)

        b = Node(self, self.lab, 1)
        self.assertEqual(self.history(b, a), texts, "the whole history, on the full disk")
        b.wait(lambda e: e[0] == "error", 10)
        store = os.path.join(folder, "com.tarvelo.Corvaline")
        self.assertEqual([n for n in os.listdir(store) if n.startswith("Corvaline-v2.storedata.")],
                         [], "nothing moved aside")
        self.free_folder(folder)
        b.wait(lambda e: e[0] == "saved", 15)
        self.assertEqual(len(self.errors(b)), 1, b.events)
        self.assertEqual(b.quit(), 0)
        b = Node(self, self.lab, 1)
        self.assertEqual(self.history(b, a), texts)
        self.assertEqual(self.errors(b), [])

    def test_a_sender_whose_disk_fills_while_sending_says_so_and_keeps_every_message(self):
        folder = self.small_disk(0)
        a, b = self.two_nodes()
        self.fill_folder(folder)
        since = [a.mark(), b.mark()]
        texts = [f"sent {i}" for i in range(10)]
        for text in texts:
            a.command("send", b.user_id, text)
        b.wait(lambda e: e[0] == "message" and e[-1] == texts[-1], 15, since[1])
        a.wait(lambda e: e[0] == "error", 10, since[0])
        self.assertIn("full", self.errors(a, since[0])[0][1])
        self.free_folder(folder)
        a.wait(lambda e: e[0] == "saved", 15, since[0])
        self.assertEqual(len(self.errors(a, since[0])), 1, "one line when saving starts failing")
        self.assertEqual(a.quit(), 0)
        a = Node(self, self.lab, 0)
        self.assertEqual(self.history(a, b), texts)

    def test_a_receiver_whose_disk_had_filled_is_delivered_to_within_seconds_once(self):
        folder = self.small_disk(1)
        a, b = self.two_nodes()
        self.fill_folder(folder)
        since = [a.mark(), b.mark()]
        texts = [f"held {i}" for i in range(10)]
        for text in texts:
            a.command("send", b.user_id, text)
        a.wait_user(b, "10", 15, since[0])
        self.wait_held(a, len(texts), 30)
        self.free_folder(folder)
        freed = time.monotonic()
        b.wait(lambda e: e[0] == "saved", 15, since[1])
        for text in texts:
            b.wait(lambda e, text=text: e[0] == "message" and e[-1] == text, 20, since[1])
        self.assertLess(time.monotonic() - freed, 25, "delivered without waiting for the timer")
        self.assertEqual(sorted(self.history(b, a)), sorted(texts), "each message stored once")

    def fill(self, node):
        """Takes the last free byte of the node's store file system."""
        filler = os.path.join(data_home(node.home), "filler")
        subprocess.run(["nsenter", "-t", str(node.process.pid), "-m", "--",
                        "sh", "-c", f"cat /dev/zero > '{filler}'"], capture_output=True)

    def test_a_receiver_whose_store_is_full_sends_no_receipt_and_the_sender_keeps_the_message(self):
        os.makedirs(data_home(self.lab.homes[1]), exist_ok=True)
        # The receiver's mount namespace of its own holds a small file system for its store.
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   f'mount -t tmpfs -o size={STORE_SPACE} tmpfs "$0" && exec "$@"',
                   data_home(self.lab.homes[1])]
        a = Node(self, self.lab, 0)
        b = Node(self, self.lab, 1, wrapper=wrapper)
        a.wait_user(b, "0")
        b.wait_user(a, "0")
        self.fill(b)

        since = [a.mark(), b.mark()]
        for text in ("first", "second"):
            a.command("send", b.user_id, text)
        # No receipt: A takes B for offline and keeps both messages to deliver later.
        a.wait_user(b, "10", 15, since[0])
        self.wait_held(a, 2)
        b.wait(lambda e: e[0] == "error", 15, since[1])
        self.assertEqual([e for e in b.events[since[1]:] if e and e[0] == "message"], [])
        self.assertEqual(len([e for e in b.events[since[1]:] if e and e[0] == "error"]), 1,
                         "the store error is shown once")


if __name__ == "__main__":
    unittest.main()
