"""A full disk loses nothing and hides nobody: a message that arrives is answered, shown and
kept in memory until there is space, and then saved once; a copy to hold for somebody else is
refused meanwhile, and its author keeps it; a store on a full disk stays where it is and is
read whole; the node says what it cannot save, also when it is ended."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from lab import Lab
from node import Node, start_nodes
from test_relay import RelayTest, held_copies

# The store of the receiver lives on a file system of its own, this small.
STORE_SPACE = "4m"


def data_home(home):
    return os.path.join(home, ".local", "share")


def build_lab(test, hosts):
    """The test's lab of `hosts` hosts, its stores to be put on small file systems."""
    if shutil.which("unshare") is None or shutil.which("nsenter") is None:
        raise unittest.SkipTest("needs unshare and nsenter (util-linux)")
    test.lab = Lab(hosts)
    test.addCleanup(test.lab.close)


class FullStoreTest(unittest.TestCase):
    def setUp(self):
        build_lab(self, 2)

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

    def failing_disk(self, host):
        """Mounts a small ext4 file system of its own on the host's data folder, one that turns
        read-only at its first error; answers the folder and a function that makes that error."""
        if shutil.which("mkfs.ext4") is None or not os.path.isdir("/sys/fs/ext4"):
            raise unittest.SkipTest("needs mkfs.ext4 and ext4 loop mounts")
        image = os.path.join(self.lab.homes[host], "disk.img")
        with open(image, "wb") as disk:
            disk.truncate(32 * 1024 * 1024)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
        folder = data_home(self.lab.homes[host])
        os.makedirs(folder, exist_ok=True)
        if subprocess.run(["mount", "-o", "loop,errors=remount-ro", image, folder]).returncode:
            raise unittest.SkipTest("no loop device to mount a disk image on")
        self.addCleanup(subprocess.run, ["umount", "-l", folder], check=False)
        device = subprocess.run(["findmnt", "-n", "-o", "SOURCE", folder], capture_output=True,
                                text=True, check=True).stdout.strip()

        def fail():
            with open(f"/sys/fs/ext4/{os.path.basename(device)}/trigger_fs_error", "w") as error:
                error.write("1")
        return folder, fail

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

    def test_a_receiver_whose_disk_is_full_answers_at_once_and_saves_each_message_once(self):
        folder = self.small_disk(1)
        a, b = self.two_nodes()
        self.fill_folder(folder)
        since = [a.mark(), b.mark()]
        texts = [f"while full {i}" for i in range(10)]
        for text in texts:
            a.command("send", b.user_id, text)
        for text in texts:
            b.wait(lambda e, text=text: e[0] == "message" and e[-1] == text, 15, since[1])
        b.wait(lambda e: e[0] == "error", 10, since[1])
        self.assertEqual(self.history(a, b), texts, "sent, and answered")
        self.assertEqual([e for e in a.events[since[0]:] if e and e[0] == "user"
                          and e[1] == b.user_id and e[2] == "10"], [], "B never looked gone")
        self.assertEqual(held_copies(a), 0, "nothing left to the relay")
        self.assertEqual(sorted(self.history(b, a)), sorted(texts), "shown while unsaved")

        self.free_folder(folder)
        b.wait(lambda e: e[0] == "saved", 15, since[1])
        self.assertEqual(b.quit(), 0)
        b = Node(self, self.lab, 1)
        self.assertEqual(sorted(self.history(b, a)), sorted(texts), "each on disk once")

    def test_a_disk_that_turns_read_only_while_running_is_not_called_full(self):
        folder, fail = self.failing_disk(1)
        a, b = self.two_nodes()

        def send_all(texts):
            since = b.mark()
            for text in texts:
                a.command("send", b.user_id, text)
            for text in texts:
                b.wait(lambda e, text=text: e[0] == "message" and e[-1] == text, 15, since)
        before = [f"before {i}" for i in range(5)]
        send_all(before)
        fail()
        since = [a.mark(), b.mark()]
        after = [f"after {i}" for i in range(5)]
        send_all(after)
        error = b.wait(lambda e: e[0] == "error", 10, since[1])
        self.assertIn("cannot be written", error[1])
        self.assertNotIn("full", error[1])
        self.assertEqual(self.history(b, a), before + after, "answered and kept meanwhile")
        self.assertEqual([e for e in a.events[since[0]:] if e and e[0] == "user"
                          and e[1] == b.user_id and e[2] == "10"], [], "B never looked gone")

    def test_a_node_ended_by_sigterm_tries_to_save_and_says_what_is_lost(self):
        folder = self.small_disk(1)
        a, b = self.two_nodes()
        self.fill_folder(folder)
        since = [a.mark(), b.mark()]
        a.command("send", b.user_id, "not saved")
        b.wait(lambda e: e[0] == "message" and e[-1] == "not saved", 15, since[1])
        b.process.send_signal(signal.SIGTERM)
        self.assertEqual(b.process.wait(timeout=20), 0)
        a.wait_user(b, "10", 10, since[0])  # it said goodbye
        unsaved = b.wait(lambda e: e[0] == "unsaved", 5, since[1])
        self.assertGreaterEqual(int(unsaved[2]), 1, "the message is among what is lost")

    def fill(self, node):
        """Takes the last free byte of the node's store file system."""
        filler = os.path.join(data_home(node.home), "filler")
        subprocess.run(["nsenter", "-t", str(node.process.pid), "-m", "--",
                        "sh", "-c", f"cat /dev/zero > '{filler}'"], capture_output=True)

class FullRelayTest(unittest.TestCase):
    """A relay whose store is full: host 0 writes to host 2, who is away; host 1 relays."""

    def setUp(self):
        build_lab(self, 3)

    wait_held = RelayTest.wait_held
    history = FullStoreTest.history
    fill = FullStoreTest.fill

    def in_mount_namespace(self, node, code):
        """Runs Python `code` in the node's mount namespace (its store on a file system of its
        own); answers what it prints."""
        return subprocess.run(["nsenter", "-t", str(node.process.pid), "-m", "--",
                               "python3", "-c", code], capture_output=True, text=True,
                              check=True).stdout.strip()

    def held_in_namespace(self, node):
        store = os.path.join(data_home(node.home), "com.tarvelo.Corvaline",
                             "Corvaline-v2.storedata")
        return int(self.in_mount_namespace(node, (
            "import sqlite3\n"
            f"c = sqlite3.connect('file:{store}?mode=ro', uri=True, timeout=5)\n"
            "print(c.execute('SELECT COUNT(*) FROM MessageForForwarding').fetchone()[0])")))

    def test_a_relay_whose_store_is_full_gives_no_receipt_for_a_copy_it_cannot_keep(self):
        os.makedirs(data_home(self.lab.homes[1]), exist_ok=True)
        # The relay's mount namespace of its own holds a small file system for its store.
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   f'mount -t tmpfs -o size={STORE_SPACE} tmpfs "$0" && exec "$@"',
                   data_home(self.lab.homes[1])]
        a = Node(self, self.lab, 0)
        b = Node(self, self.lab, 1, wrapper=wrapper)
        c = Node(self, self.lab, 2)
        for node, others in ((a, (b, c)), (b, (a, c)), (c, (a, b))):
            for other in others:
                node.wait_user(other, "0")
        since = [a.mark(), b.mark()]
        self.assertEqual(c.quit(), 0)
        a.wait_user(c, "10", 10, since[0])
        b.wait_user(c, "10", 10, since[1])
        self.fill(b)

        a.command("send", c.user_id, "for C")
        # The relay could not keep it and said nothing: A takes it for gone and keeps its own.
        a.wait_user(b, "10", 20, since[0])
        self.wait_held(a, 1)
        b.wait(lambda e: e[0] == "error", 15, since[1])
        self.assertEqual(self.held_in_namespace(b), 0)

        c = Node(self, self.lab, 2)
        c.wait(lambda e: e[0] == "message" and e[-1] == "for C", 30)
        self.wait_held(a, 0, 30)
        self.assertEqual(self.history(c, a), ["for C"])


if __name__ == "__main__":
    unittest.main()
