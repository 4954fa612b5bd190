"""The application under Xvfb on the first host of a three-host lab, with a windowless node on
each of the other two; every test starts once both nodes see the application online."""

import json
import os
import sqlite3
import unittest

from desktop import STORE, App, Desktop, until
from lab import Lab
from node import Node


class AppWithOneNode(unittest.TestCase):
    """The application under Xvfb on the first host of a two-host lab and a windowless node on
    the other; every test starts once the node sees the application online."""

    def setUp(self):
        self.lab = Lab(2)
        self.addCleanup(self.lab.close)
        self.desktop = Desktop(self.lab, 0)
        self.app = App(self, self.desktop, self.lab.homes[0])
        self.node = Node(self, self.lab, 1)
        app_address = self.lab.addresses[0]
        seen = self.node.wait(lambda e: e[0] == "user" and e[4] == app_address and e[2] == "0",
                              30)
        self.app_id = seen[1]

    def active_window(self):
        return self.desktop.active_window()


class AppWithTwoNodes(unittest.TestCase):
    # Settings the application finds stored when it starts (key -> JSON value).
    app_defaults = {}

    def start_desktop(self):
        """The display the application runs on, in the first host, and what the
        application's environment needs for it."""
        return Desktop(self.lab, 0), {}

    def setUp(self):
        self.lab = Lab(3)
        self.addCleanup(self.lab.close)
        self.desktop, display = self.start_desktop()
        self.home = self.lab.homes[0]
        if self.app_defaults:
            folder = os.path.join(self.home, ".config", "com.tarvelo.Corvaline")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "defaults.json"), "w") as stored:
                json.dump(self.app_defaults, stored)
        self.app = App(self, self.desktop, self.home, environment=display)
        self.store = os.path.join(self.home, STORE)
        self.a = Node(self, self.lab, 1)
        self.b = Node(self, self.lab, 2)
        app_address = self.lab.addresses[0]
        seen = self.a.wait(lambda e: e[0] == "user" and e[4] == app_address and e[2] == "0", 30)
        self.app_id = seen[1]
        self.b.wait(lambda e: e[:2] == ["user", self.app_id] and e[2] == "0", 30)

    def stored(self, text, column="message"):
        """Whether a history line with that text reaches the application's store in time."""
        def count():
            with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True) as db:
                return db.execute(f"SELECT COUNT(*) FROM LogEntry WHERE {column} = ?",
                                  (text,)).fetchone()[0]
        return until(lambda: os.path.exists(self.store) and count() > 0, 15)
