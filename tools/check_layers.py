#!/usr/bin/env python3
"""Checks that every #include follows the layers of the tree, and prints the include graph.

  tools/check_layers.py [SOURCE_DIR]          exit 1 and one line per wrong include
  tools/check_layers.py --graph [SOURCE_DIR]  the includes between folders, with counts

Layers, lowest first: a folder sees its own files and the folders of lower layers; the
exceptions are listed in SIBLINGS. Hosts see only the virtual PC, the chip and host/common.
The program logic sees no operating-system or library header, only the C++ library.
"""
import os
import re
import sys
from collections import Counter

LAYERS = [
    ["opl"],
    ["pc"],
    ["console"],
    ["safety"],
    ["replayer", "selector", "display", "render"],
    ["app"],
]
SIBLINGS = {"display": {"replayer"}, "render": {"replayer"}}
HOST_SEES = {"pc", "opl", "host/common"}
# Everything above the layers: the wiring (the program's entry and the library with its
# header), and what measures or builds the tree.
TOP = {"entry", "lib", "include", "bench", "tools"}
LOGIC = {folder for layer in LAYERS[2:] for folder in layer}
SKIPPED = ("tests", "songs")
SOURCE = re.compile(r"\.(cpp|h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "host":
        return "/".join(parts[:2])
    return parts[0]


def rank(folder):
    for i, layer in enumerate(LAYERS):
        if folder in layer:
            return i
    return None


def allowed(source, target):
    if target == "tests":
        return False  # test rigs serve the tests only
    if source == target or source in TOP:
        return True
    if source.startswith("host/"):
        return target in HOST_SEES
    if source == "opl":
        return False  # the chip stands alone
    if target.startswith("host/") or target in TOP:
        return False
    r, t = rank(source), rank(target)
    if r is None or t is None:
        return False
    return t < r or (t == r and target in SIBLINGS.get(source, set()))


def system_header_allowed(folder, header):
    # The logic talks to the machine only through pc/: the C++ library, nothing else.
    return folder not in LOGIC or ("." not in header and "/" not in header)


def skipped(folder):
    # Build trees (build, build-asan, ...), hidden folders, and what holds no program code.
    return folder.startswith(("build", ".")) or folder in SKIPPED


def sources(root):
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        dirs[:] = sorted(d for d in dirs if not (rel == "." and skipped(d)))
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == "<", match.group(2)


def main(argv):
    graph = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    edges = Counter()
    wrong = []
    for path in sources(root):
        source = folder_of(path)
        if source is None:
            continue
        for number, system, header in includes(root, path):
            if system:
                if not system_header_allowed(source, header):
                    wrong.append(f"{path}:{number}: {source} may not include <{header}>")
                continue
            target = folder_of(header)
            if target is None:
                continue  # a file beside this one
            if target != source:
                edges[(source, target)] += 1
            if not allowed(source, target):
                wrong.append(f"{path}:{number}: {source} may not include {header}")
    if graph:
        for (source, target), count in sorted(edges.items()):
            print(f"{source} -> {target}: {count}")
        return 0
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) against the layers (see tools/check_layers.py)")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
