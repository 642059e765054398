#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Fails when a source file includes a header that its CMake target does not link.

The map (written by tests/CMakeLists.txt when CMake configures) has one line per target:
NAME <TAB> SOURCE_DIR <TAB> SOURCES <TAB> LINK_LIBRARIES <TAB> INTERFACE_LINK_LIBRARIES, lists separated
by ';'. A project header belongs to the targets whose source lists name it; an outside library's header
is known by its path (<QString>, <httplib.h>, <openssl/...>). A file may include its own target's
headers and those of every target it links, directly or through a dependency's public links.
Every .h and .cpp file in a folder of a configured target must be in some target's source list.

check_includes.py MAP ROOT        check the project
check_includes.py --includes-only MAP ROOT
                                  check the includes only, for a build that configures some of a folder's
                                  targets (the Release build builds the benchmarks but not the tests)
check_includes.py --self-test     check the checker on a small tree with known faults
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Outside libraries: what their headers look like, and the link names that provide them.
EXTERNAL = [
    (re.compile(r"^Q[A-Za-z]+$|^Qt[A-Za-z]+/"), re.compile(r"^Qt6::")),
    (re.compile(r"^httplib\.h$"), re.compile(r"^PkgConfig::HTTPLIB$")),
    (re.compile(r"^openssl/"), re.compile(r"^OpenSSL::")),
    (re.compile(r"^sqlite3\.h$"), re.compile(r"^SQLite::")),
    (re.compile(r"^libpq-fe\.h$"), re.compile(r"^PostgreSQL::")),
    (re.compile(r"^sodium\.h$"), re.compile(r"^PkgConfig::SODIUM$")),
    (re.compile(r"^qrencode\.h$"), re.compile(r"^PkgConfig::QRENCODE$")),
    (re.compile(r"^nlohmann/"), re.compile(r"^nlohmann_json::")),
    (re.compile(r"^CLI/"), re.compile(r"^CLI11::")),
    (re.compile(r"^boost/"), re.compile(r"^Boost::")),
    (re.compile(r"^(gtest|gmock)/"), re.compile(r"^GTest::")),
    (re.compile(r"^benchmark/"), re.compile(r"^benchmark::")),
]

# Folders whose every .h/.cpp must belong to a target.
CHECKED = ("platform", "server", "chamber", "forms", "assets", "tests", "bench")


def split(field):
    return [x for x in field.split(";") if x]


def link_name(entry):
    """The target a link entry names; None for a private link of a static library ($<LINK_ONLY:..>)."""
    if entry.startswith("$<LINK_ONLY:"):
        return None
    return entry


def read_map(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            name, source_dir, sources, links, interface = parts
            files = [os.path.realpath(os.path.join(source_dir, s)) for s in split(sources)]
            targets[name] = {"files": files, "links": split(links), "interface": split(interface)}
    return targets


def usable(targets, name):
    """Everything `name` may include from: itself, its links, and their public links, transitively."""
    seen = {name}
    todo = targets[name]["links"] + targets[name]["interface"]
    while todo:
        entry = link_name(todo.pop())
        if entry is None or entry in seen:
            continue
        seen.add(entry)
        if entry in targets:
            todo.extend(targets[entry]["interface"])
    return seen


def owners(targets):
    """Each listed file's targets: a header that several targets share is in each one's list."""
    owner = {}
    for name, t in targets.items():
        for f in t["files"]:
            # A configured header (BuiltIn.h.in) is included under its generated name.
            owner.setdefault(f[:-3] if f.endswith(".h.in") else f, set()).add(name)
    return owner


def check(targets, root, unlisted=True):
    faults = []
    owner = owners(targets)
    for name, t in sorted(targets.items()):
        allowed = usable(targets, name)
        for path in t["files"]:
            if not path.endswith((".h", ".cpp")) or not os.path.exists(path):
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            rel = os.path.relpath(path, root)
            for kind, header in INCLUDE.findall(text):
                if kind == '"':
                    candidates = [os.path.normpath(os.path.join(root, header)),
                                  os.path.normpath(os.path.join(os.path.dirname(path), header))]
                    found = next((owner[c] for c in candidates if c in owner), None)
                    if found is None:
                        faults.append(f"{rel}: \"{header}\" belongs to no target's source list")
                    elif not found & allowed:
                        of = ", ".join(sorted(found))
                        faults.append(f"{rel} ({name}): includes \"{header}\" of {of}, which {name} does not link")
                    continue
                for pattern, provider in EXTERNAL:
                    if pattern.search(header) and not any(provider.search(a) for a in allowed):
                        faults.append(f"{rel} ({name}): includes <{header}> without linking its library")
    if not unlisted:
        return faults
    # Folders of the targets configured (a build without the client or the benchmarks has fewer).
    target_dirs = {os.path.dirname(f) for t in targets.values() for f in t["files"]}
    for folder in CHECKED:
        for base, _, names in os.walk(os.path.join(root, folder)):
            if os.path.realpath(base) not in target_dirs:
                continue
            for n in names:
                p = os.path.normpath(os.path.join(base, n))
                if n.endswith((".h", ".cpp")) and p not in owner:
                    faults.append(f"{os.path.relpath(p, root)}: in no target's source list")
    return faults


def self_test():
    """A tree with one fault of each kind; the check must report exactly these."""
    files = {
        "platform/data/Value.h": "#include <string>\n",
        "platform/data/Value.cpp": '#include "platform/data/Value.h"\n#include <QString>\n',
        "platform/remote/Connection.h": "#include <httplib.h>\n",
        "platform/remote/Connection.cpp": '#include "platform/remote/Connection.h"\n',
        "platform/ui/Box.h": '#include <QWidget>\n#include "platform/data/Value.h"\n',
        "chamber/wire/Server.cpp": '#include "platform/data/Value.h"\n#include "platform/ui/Box.h"\n'
                              '#include "platform/remote/Connection.h"\n#include "chamber/Missing.h"\n',
        "chamber/wire/Loose.h": "\n",
        "chamber/office/Office.h": '#include "chamber/store/Store.h"\n',
        "chamber/store/Store.h": "\n",
        "chamber/store/Store.cpp": '#include "chamber/store/Store.h"\n#include "chamber/office/Office.h"\n',
    }
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.realpath(tmp)
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        rows = [
            ("platform_data", "platform/data", "Value.h;Value.cpp", "", ""),
            ("platform_remote", "platform/remote", "Connection.h;Connection.cpp",
             "platform_data;PkgConfig::HTTPLIB", "platform_data;$<LINK_ONLY:PkgConfig::HTTPLIB>"),
            ("platform_ui", "platform/ui", "Box.h", "platform_data;Qt6::Widgets", "platform_data;Qt6::Widgets"),
            ("chamber_wire", "chamber/wire", "Server.cpp", "platform_data", ""),
            ("chamber_store", "chamber/store", "Store.h;Store.cpp", "platform_data", "platform_data"),
            ("chamber_office", "chamber/office", "Office.h", "chamber_store", "chamber_store"),
        ]
        map_path = os.path.join(root, "targets.map")
        with open(map_path, "w", encoding="utf-8") as f:
            for name, d, *rest in rows:
                f.write("\t".join([name, os.path.join(root, d), *rest]) + "\n")
        got = sorted(check(read_map(map_path), root))
    expected = sorted([
        'chamber/wire/Server.cpp (chamber_wire): includes "platform/ui/Box.h" of platform_ui, which chamber_wire does not link',
        'chamber/wire/Server.cpp (chamber_wire): includes "platform/remote/Connection.h" of platform_remote, which chamber_wire does not link',
        'chamber/wire/Server.cpp: "chamber/Missing.h" belongs to no target\'s source list',
        "platform/data/Value.cpp (platform_data): includes <QString> without linking its library",
        "chamber/wire/Loose.h: in no target's source list",
        'chamber/store/Store.cpp (chamber_store): includes "chamber/office/Office.h" of chamber_office, which chamber_store does not link',
    ])
    if got != expected:
        print("The include check does not report what it should.\nreported:\n  " + "\n  ".join(got) +
              "\nexpected:\n  " + "\n  ".join(expected))
        return 1
    print("The include check reports each planted fault.")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    unlisted = argv[1:2] != ["--includes-only"]
    args = argv[1:] if unlisted else argv[2:]
    if len(args) != 2:
        print(__doc__)
        return 2
    faults = check(read_map(args[0]), os.path.realpath(args[1]), unlisted)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) cross a layer boundary or name a file outside every target")
        return 1
    print("Every include is of a target that its file's target links.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
