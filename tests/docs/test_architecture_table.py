"""The layer-table check finds each way in which the document and the code can part."""

import pathlib
import tempfile
import unittest

from architecture_table import check

TABLE = """# Layers

| folder | library | what it holds | uses |
|---|---|---|---|
| `src/base/` | `base` | queues | the C++ library, `epoll` (only inside `loop/`) |
| `src/core/model/` | `core` | entities | `base`, `SQLite` |
| `src/core/net/` | `core` | services | `core/model`, `base` |
| `src/ui/` | `ui` | windows | `core/model`, `Qt` |

Text after the table.
"""

SOURCES = {
    "base/loop/Reactor.cpp": "#include <sys/epoll.h>\n#include <vector>\n",
    "base/Queue.h": "#pragma once\n#include <functional>\n",
    "core/model/User.cpp": '#include "core/model/User.h"\n#include "base/Queue.h"\n'
                           "#include <sqlite3.h>\n",
    "core/model/User.h": "#pragma once\n",
    "core/net/Server.cpp": '#include "core/model/User.h"\n#include "base/Queue.h"\n'
                           '#include "core/net/Server.h"\n',
    "core/net/Server.h": "#pragma once\n",
    "ui/Window.cpp": '#include <QWidget>\n#include "core/model/User.h"\n',
}

LINKS = {
    "base": ["Threads::Threads"],
    "core": ["base", "SQLite::SQLite3"],
    "ui": ["core", "Qt6::Widgets"],
}


class ArchitectureTableTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        self.write("docs/architecture.md", TABLE)
        for path, text in SOURCES.items():
            self.write("src/" + path, text)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text):
        file = self.root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(text)

    def faults(self, links=None):
        return check(self.root, LINKS if links is None else links)

    def test_a_table_that_matches_the_code_passes(self):
        self.assertEqual([], self.faults())

    def test_what_the_code_uses_unnamed_is_found(self):
        cases = [
            ("a layer above", "core/model/Up.cpp", '#include "ui/Window.h"\n', "ui/Window.h"),
            ("a sibling folder of the library", "core/model/Back.cpp",
             '#include "core/net/Server.h"\n', "core/net/Server.h"),
            ("an outside library of another row", "base/Widgets.cpp", "#include <QLabel>\n",
             "(Qt)"),
            ("a library the table does not know", "ui/Dbus.cpp", "#include <dbus/dbus.h>\n",
             "does not know"),
            ("a library outside the folder it is kept to", "base/Poll.cpp",
             "#include <sys/epoll.h>\n", "only inside loop/"),
            ("a file no row holds", "tools/Tool.cpp", "", "no row"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                self.write("src/" + path, text)
                faults = self.faults()
                (self.root / "src" / path).unlink()
                self.assertTrue(any(expected in fault for fault in faults), faults)

    def test_what_the_table_names_unused_is_found(self):
        self.write("docs/architecture.md",
                   TABLE.replace("| `core/model`, `Qt` |", "| `core/model`, `Qt`, `xcb` |"))
        self.assertEqual(["ui: the row names `xcb`, which its code neither includes nor links"],
                         self.faults())

    def test_links_are_held_against_the_row_and_the_includes(self):
        cases = [
            ("a layer linked but never included", {"ui": ["core", "base", "Qt6::Widgets"]},
             "ui links base, which its row does not name"),
            ("an outside library the row does not name", {"core": ["base", "SQLite::SQLite3",
                                                                   "Qt6::Core"]},
             "core links Qt6::Core (Qt), which its row does not name"),
            ("an unknown link", {"base": ["Threads::Threads", "PkgConfig::FOO"]},
             "a library the table does not know"),
            ("a target without a row", {"tools": []}, "no row of the table names it"),
        ]
        for what, links, expected in cases:
            with self.subTest(what):
                faults = self.faults({**LINKS, **links})
                self.assertTrue(any(expected in fault for fault in faults), faults)

    def test_a_named_layer_that_is_only_linked_is_found(self):
        self.write("docs/architecture.md",
                   TABLE.replace("| `core/model`, `Qt` |", "| `core/model`, `base`, `Qt` |"))
        faults = self.faults({**LINKS, "ui": ["core", "base", "Qt6::Widgets"]})
        self.assertIn("CMake target ui links base, which its code never includes", faults)


if __name__ == "__main__":
    unittest.main()
