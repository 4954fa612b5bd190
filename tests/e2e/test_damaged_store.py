"""A store damaged where its opening does not look, and a store left by kill -9 on a disk that
is read-only at the next start: the node goes on, says what happened, and every message it
acknowledged is shown."""

import os
import shutil
import sqlite3
import subprocess
import unittest

import test_full_store
from lab import Lab
from node import Node

STORE = os.path.join(".local", "share", "com.tarvelo.Corvaline", "Corvaline-v2.storedata")
# Longer than the store the node checks whole as it opens: its damage is met while it runs.
LONG_TEXT = "x" * 8000


def damage(store, tree, pages="%"):
    """Overwrites the pages of a table or index of a closed store, as a failing disk would."""
    database = sqlite3.connect(store)
    # The log carried into the file first: a page written there would hide the damage.
    database.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall()
    numbers = [row[0] for row in database.execute(
        "SELECT pageno FROM dbstat WHERE name = ? AND path LIKE ?", (tree, pages)).fetchall()]
    size = database.execute("PRAGMA page_size").fetchall()[0][0]
    database.close()
    with open(store, "r+b") as file:
        for number in numbers:
            file.seek((number - 1) * size)
            file.write(b"\xa5" * size)
    return len(numbers)


class DamagedStoreTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)

    two_nodes = test_full_store.FullStoreTest.two_nodes

    @staticmethod
    def history(node, other):
        return [e[-1] for e in node.request("history", other.user_id, timeout=30)
                if e[0] == "entry"]

    @staticmethod
    def send_all(a, b, texts):
        """A sends each text to B and B acknowledges it."""
        since = b.mark()
        for text in texts:
            a.command("send", b.user_id, text)
        for text in texts:
            b.wait(lambda e, text=text: e[0] == "message" and e[-1] == text, 30, since)

    def test_a_store_damaged_where_the_opening_does_not_look_loses_no_acknowledged_message(self):
        cases = [
            # An index is built anew from the tables: every line stays.
            ("the index of message ids", [("LogEntry_messageId", "%")], False),
            # A table page too: the store is set aside, the person told where, the new one goes on
            # with every line the damaged file still gives.
            ("a page of the entries too",
             [("LogEntry_messageId", "%"), ("LogEntry", "/000/")], True),
        ]
        for what, trees, set_aside in cases:
            with self.subTest(what):
                for home in self.lab.homes:
                    shutil.rmtree(os.path.join(home, ".local"), ignore_errors=True)
                a, b = self.two_nodes()
                old = [f"old {i} {LONG_TEXT}" for i in range(300)]
                self.send_all(a, b, old)
                self.assertEqual(b.quit(), 0)
                store = os.path.join(b.home, STORE)
                self.assertGreater(os.path.getsize(store), 2 * 1024 * 1024)
                for tree, pages in trees:
                    self.assertGreater(damage(store, tree, pages), 0)

                b = Node(self, self.lab, 1)
                b.wait_user(a, "0")
                if not set_aside:
                    self.assertEqual([e for e in b.events if e and e[0] == "error"], [],
                                     "the opening does not see it")
                new = [f"new {i}" for i in range(5)]
                self.send_all(a, b, new)
                self.assertIsNone(b.process.poll(), "the node runs on")
                errors = [e for e in b.events if e and e[0] == "error"]
                shown = self.history(b, a)
                if set_aside:
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn("found damaged", errors[0][1])
                    aside = [n for n in os.listdir(os.path.dirname(store))
                             if n.startswith("Corvaline-v2.storedata.") and not n.endswith("-wal")]
                    self.assertTrue(aside, os.listdir(os.path.dirname(store)))
                    self.assertIn(aside[0], errors[0][1])
                    kept = [text for text in old if text in shown]
                    self.assertEqual(shown, kept + new)
                    self.assertGreater(len(kept), len(old) // 2, "only a damaged page is lost")
                    self.assertLess(len(kept), len(old))
                else:
                    self.assertEqual(errors, [])
                    self.assertEqual(shown, old + new)
                self.assertEqual(b.quit(), 0)
                b = Node(self, self.lab, 1)
                self.assertEqual(self.history(b, a), shown, "kept, also after a restart")
                self.assertEqual(b.quit(), 0)
                self.assertEqual(a.quit(), 0)

    def test_a_read_only_start_after_kill_shows_every_acknowledged_message_and_saving_resumes(self):
        if shutil.which("unshare") is None or shutil.which("nsenter") is None:
            raise unittest.SkipTest("needs unshare and nsenter (util-linux)")
        a, b = self.two_nodes()
        acknowledged = [f"before the crash {i}" for i in range(50)]
        self.send_all(a, b, acknowledged)
        b.process.kill()
        b.process.wait(timeout=10)
        store = os.path.join(b.home, STORE)
        self.assertGreater(os.path.getsize(store + "-wal"), 0, "the last messages are in the log")

        # The next start sees its data folder read-only, in a mount namespace of its own.
        folder = os.path.join(b.home, ".local", "share")
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"',
                   folder]
        b = Node(self, self.lab, 1, wrapper=wrapper)
        b.wait(lambda e: e[0] == "error", 10)
        self.assertEqual(self.history(b, a), acknowledged, "the log is read")
        b.wait_user(a, "0")
        since = b.mark()
        b.command("send", a.user_id, "typed meanwhile")
        a.wait(lambda e: e[0] == "message" and e[-1] == "typed meanwhile", 15)
        subprocess.run(["nsenter", "-t", str(b.process.pid), "-m", "--",
                        "mount", "-o", "remount,bind,rw", folder], check=True)
        b.wait(lambda e: e[0] == "saved", 15, since)
        self.assertEqual(self.history(b, a), acknowledged + ["typed meanwhile"])
        self.assertEqual(b.quit(), 0)
        b = Node(self, self.lab, 1)
        self.assertEqual(self.history(b, a), acknowledged + ["typed meanwhile"],
                         "saved once, after what the file held")
        self.assertEqual([e for e in b.events if e and e[0] == "error"], [])
        self.assertEqual(b.quit(), 0)


if __name__ == "__main__":
    unittest.main()
