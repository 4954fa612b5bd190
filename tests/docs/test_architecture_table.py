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

Inside `core` the folders stack, bottom first: `model`,
`net`.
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

    def assert_each_found(self, cases):
        """Each case, a file written on its own, brings the fault it expects."""
        for what, path, text, expected in cases:
            with self.subTest(what):
                self.write("src/" + path, text)
                faults = self.faults()
                (self.root / "src" / path).unlink()
                self.assertTrue(any(expected in fault for fault in faults), faults)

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
        self.assert_each_found(cases)

    def test_a_library_a_header_brings_along_counts_unless_its_folder_hides_it(self):
        # Every layer includes the queue, which brings epoll along from its own folder.
        self.write("src/base/loop/Poll.h", "#pragma once\n#include <sys/epoll.h>\n")
        self.write("src/base/Queue.h", '#pragma once\n#include "base/loop/Poll.h"\n')
        self.write("src/core/model/User.h", "#pragma once\n#include <sqlite3.h>\n")
        self.assertEqual([f"src/{path}: reaches SQLite through core/model/User.h, which the row "
                          f"of {row}/ does not name"
                          for path, row in (("core/net/Server.cpp", "core/net"),
                                            ("ui/Window.cpp", "ui"))], self.faults())

    def test_the_folders_of_a_library_stack(self):
        cases = [
            ("an include from a folder above", "core/model/Back.cpp",
             '#include "core/net/Server.h"\n', "from net, which stacks above model in core"),
            ("a folder the stack does not list", "core/tools/Tool.cpp", "",
             "lies in no folder that the stack of core lists"),
        ]
        self.write("docs/architecture.md", TABLE.replace("| `base`, `SQLite` |",
                                                         "| `base`, `SQLite`, `core/net` |"))
        self.assert_each_found(cases)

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
