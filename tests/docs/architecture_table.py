#!/usr/bin/env python3
"""Holds the layer table of docs/architecture.md against the code.

Each row's "uses" column names, in backticks, the folders of src/ (or the libraries of the
table) and the outside libraries that the row's code includes or its CMake target links. A
name that nothing includes or links, an include or a link that the row does not name, and a
file of src/ that no row holds are each reported. An outside library that a project header
brings along counts as used by whoever includes that header, unless the header lies in the
one folder that its row keeps the library to (that folder's headers hide it). The C++
library and the system's own headers need no name.

Inside a library, a sentence "Inside `LIB` the folders stack ...: `A`, `B`, ..." lists its
folders from the bottom up; a file of one of them may include only from the folders listed
before its own, and every file of the library must lie in one of them.

    architecture_table.py [--links TARGET=ITEM,ITEM ...] ROOT

ROOT is the checkout; the links come from the build (ctest passes them).
"""

import argparse
import pathlib
import posixpath
import re
import sys

# Outside libraries by the first part of what an include names, and by CMake link item.
OUTSIDE_INCLUDES = [
    (re.compile(r"^sys/epoll\.h$"), "epoll"),
    (re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/"), "Qt"),
    (re.compile(r"^openssl/"), "OpenSSL"),
    (re.compile(r"^unicode/"), "ICU"),
    (re.compile(r"^systemd/"), "sd-bus"),
    (re.compile(r"^nlohmann/"), "nlohmann-json"),
    (re.compile(r"^sqlite3\.h$"), "SQLite"),
    (re.compile(r"^pugixml\.hpp$"), "pugixml"),
    (re.compile(r"^xcb/"), "xcb"),
    (re.compile(r"^X11/"), "X11 keysyms"),
    (re.compile(r"^wayland-client\.h$|-client-protocol\.h$"), "libwayland-client"),
    (re.compile(r"^hunspell/"), "Hunspell"),
]
# What every layer may include without a name: the C++ and C libraries and the kernel's and
# the system's headers.
SYSTEM_INCLUDE = re.compile(r"^[a-z_]+$|^[a-z_0-9]+\.h$|^(sys|netinet|arpa|net|linux)/")
OUTSIDE_LINKS = [
    (re.compile(r"^Threads::"), None),
    (re.compile(r"^Qt6::"), "Qt"),
    (re.compile(r"^OpenSSL::"), "OpenSSL"),
    (re.compile(r"^ICU::"), "ICU"),
    (re.compile(r"^PkgConfig::SYSTEMD$"), "sd-bus"),
    (re.compile(r"^nlohmann_json::"), "nlohmann-json"),
    (re.compile(r"^SQLite::"), "SQLite"),
    (re.compile(r"^pugixml"), "pugixml"),
    (re.compile(r"^PkgConfig::(UI_)?XCB$"), "xcb"),
    (re.compile(r"^PkgConfig::WAYLAND_CLIENT$"), "libwayland-client"),
    (re.compile(r"^PkgConfig::HUNSPELL$"), "Hunspell"),
]
OUTSIDE_NAMES = {name for _, name in OUTSIDE_INCLUDES + OUTSIDE_LINKS if name}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
STACK = re.compile(r"^Inside `([^`]+)` the folders stack[^:]*:(.*?)(?:\n\n|\Z)",
                   re.MULTILINE | re.DOTALL)
NAME = re.compile(r"`([^`]+)`(?:\s*\(only inside `([^`]+)`\))?")


class Row:
    def __init__(self, folder, library, uses):
        self.folder = folder  # below src/, without the trailing slash
        self.library = library  # the CMake target: the first name of the library column
        self.uses = uses  # name -> the subfolder it is restricted to, or None


def read_table(document):
    """The rows of the layer table: the first table whose head names a "uses" column."""
    rows = []
    columns = None
    for line in document.splitlines():
        if not line.startswith("|"):
            if rows:
                break
            columns = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if columns is None:
            columns = cells
            continue
        if set("".join(cells)) <= set("-: "):
            continue
        if "uses" not in columns:
            continue
        row = dict(zip(columns, cells))
        folder = NAME.search(row["folder"]).group(1).removeprefix("src/").rstrip("/")
        library = NAME.search(row["library"]).group(1)
        uses = {name: only for name, only in NAME.findall(row["uses"])}
        rows.append(Row(folder, library, uses))
    return rows


def owner(rows, path):
    """The row holding a path below src/: the one with the longest folder around it."""
    best = None
    for row in rows:
        if path == row.folder or path.startswith(row.folder + "/"):
            if best is None or len(row.folder) > len(best.folder):
                best = row
    return best


def folder_of(rows, name):
    """The folder below src/ that a project name stands for: a library's (around all its
    rows) or the folder of that name."""
    folders = [row.folder for row in rows if row.library == name]
    return posixpath.commonpath(folders) if folders else name


def within(path, folder):
    return path == folder or path.startswith(folder + "/")


def read_stacks(document):
    """Each library's folders in the order they stack, bottom first."""
    return {library: re.findall(r"`([^`]+)`", names)
            for library, names in STACK.findall(document)}


def stack_level(stack, library_folder, path):
    """The index of the stacked folder holding a path, the longest that does; None if none."""
    best = None
    for index, folder in enumerate(stack):
        if within(path, f"{library_folder}/{folder}"):
            if best is None or len(folder) > len(stack[best]):
                best = index
    return best


def check_stacks(src, rows, stacks):
    faults = []
    for library, stack in stacks.items():
        library_folder = folder_of(rows, library)
        for file in sorted((src / library_folder).rglob("*")):
            if file.suffix not in (".h", ".cpp") or not file.is_file():
                continue
            path = file.relative_to(src).as_posix()
            level = stack_level(stack, library_folder, path)
            if level is None:
                faults.append(f"src/{path}: lies in no folder that the stack of {library} "
                              "lists")
                continue
            for included in INCLUDE.findall(file.read_text(errors="replace")):
                if not within(included, library_folder):
                    continue
                target = stack_level(stack, library_folder, included)
                if target is not None and target > level:
                    faults.append(f"src/{path}: includes {included}, from {stack[target]}, "
                                  f"which stacks above {stack[level]} in {library}")
    return faults


def outside_name(included):
    return next((name for pattern, name in OUTSIDE_INCLUDES if pattern.search(included)), None)


def kept_to(rows, header, name):
    """Whether the header lies in the folder its row keeps that outside library to."""
    row = owner(rows, header)
    only = row.uses.get(name) if row else None
    return bool(only) and within(header, f"{row.folder}/{only.rstrip('/')}")


def brought_along(src, rows, header, memo, visiting=()):
    """The outside libraries a project header includes, itself or through its headers."""
    if header in memo:
        return memo[header]
    names = set()
    file = src / header
    if file.is_file() and header not in visiting:
        for included in INCLUDE.findall(file.read_text(errors="replace")):
            name = outside_name(included)
            if name:
                names.add(name)
            elif "/" in included and (src / included).is_file():
                names |= brought_along(src, rows, included, memo, visiting + (header,))
    names = {name for name in names if not kept_to(rows, header, name)}
    memo[header] = names
    return names


def check(root, links):
    root = pathlib.Path(root)
    src = root / "src"
    document = (root / "docs" / "architecture.md").read_text()
    rows = read_table(document)
    if not rows:
        return ["docs/architecture.md: no layer table with a \"uses\" column"]
    faults = []
    project_names = {}
    for row in rows:
        for name in row.uses:
            if name in OUTSIDE_NAMES:
                continue
            folder = folder_of(rows, name)
            if not (src / folder).is_dir():
                faults.append(f"{row.folder}: names `{name}`, which is neither a folder of "
                              "src/ nor a known outside library")
            else:
                project_names[(row.folder, name)] = folder
    used = set()
    brought = {}
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        path = file.relative_to(src).as_posix()
        row = owner(rows, path)
        if row is None:
            faults.append(f"src/{path}: no row of the table holds it")
            continue
        for included in INCLUDE.findall(file.read_text(errors="replace")):
            top = included.split("/")[0]
            if "/" in included and (src / top).is_dir():
                target = included
                if within(target, row.folder) and owner(rows, target) is row:
                    continue
                names = [name for name in row.uses
                         if (row.folder, name) in project_names
                         and within(target, project_names[(row.folder, name)])]
                if not names:
                    faults.append(f"src/{path}: includes {included}, which the row of "
                                  f"{row.folder}/ does not name")
                used.update((row.folder, name) for name in names)
                for outside in sorted(brought_along(src, rows, included, brought)):
                    if outside not in row.uses:
                        faults.append(f"src/{path}: reaches {outside} through {included}, "
                                      f"which the row of {row.folder}/ does not name")
                    else:
                        used.add((row.folder, outside))
                continue
            outside = outside_name(included)
            if outside is None:
                if SYSTEM_INCLUDE.search(included) or (file.parent / included).is_file():
                    continue
                faults.append(f"src/{path}: includes <{included}>, a library the table "
                              "does not know")
                continue
            if outside not in row.uses:
                faults.append(f"src/{path}: includes <{included}> ({outside}), which the row "
                              f"of {row.folder}/ does not name")
                continue
            only = row.uses[outside]
            if only and not within(path, f"{row.folder}/{only.rstrip('/')}"):
                faults.append(f"src/{path}: includes <{included}>, which the row of "
                              f"{row.folder}/ allows only inside {only}")
            used.add((row.folder, outside))
    for target, items in links.items():
        holders = [row for row in rows if row.library == target]
        if not holders:
            faults.append(f"CMake target {target}: no row of the table names it")
            continue
        for item in items:
            item = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", item)
            if not item or item.startswith("::@"):
                continue
            if any(item == row.library for row in rows):
                folder = folder_of(rows, item)
                named = [(row.folder, name) for row in holders for name in row.uses
                         if (row.folder, name) in project_names
                         and within(project_names[(row.folder, name)], folder)]
                if not named:
                    faults.append(f"CMake target {target} links {item}, which its row does "
                                  "not name")
                elif not any(key in used for key in named):
                    faults.append(f"CMake target {target} links {item}, which its code never "
                                  "includes")
                continue
            outside = next((name for pattern, name in OUTSIDE_LINKS if pattern.search(item)),
                           "unknown")
            if outside is None:
                continue
            if outside == "unknown":
                faults.append(f"CMake target {target} links {item}, a library the table does "
                              "not know")
                continue
            named = [row for row in holders if outside in row.uses]
            if not named:
                faults.append(f"CMake target {target} links {item} ({outside}), which its row "
                              "does not name")
            used.update((row.folder, outside) for row in named)
    for row in rows:
        for name in row.uses:
            if (row.folder, name) not in used and (name in OUTSIDE_NAMES
                                                   or (row.folder, name) in project_names):
                faults.append(f"{row.folder}: the row names `{name}`, which its code neither "
                              "includes nor links")
    return faults + check_stacks(src, rows, read_stacks(document))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--links", nargs="*", default=[], metavar="TARGET=ITEM,ITEM")
    arguments = parser.parse_args()
    links = {}
    for entry in arguments.links:
        target, _, items = entry.partition("=")
        links[target] = [item for item in items.split(",") if item]
    faults = check(arguments.root, links)
    for fault in faults:
        print(fault)
    if faults:
        print("docs/architecture.md and the code disagree: mend whichever is wrong.")
        return 1
    print("docs/architecture.md names what each layer includes and links.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
