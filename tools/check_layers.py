#!/usr/bin/env python3
"""Checks that every #include follows the layers of the tree, and that the two other places
that state the layers agree with the table below: STYLE.md's sentence and CMake's links.

  tools/check_layers.py [SOURCE_DIR]          exit 1 and one line per disagreement
  tools/check_layers.py --graph [SOURCE_DIR]  the includes between folders, with counts
  tools/check_layers.py --style [SOURCE_DIR]  the sentence STYLE.md must hold

Layers, lowest first: a folder sees its own files and the folders of lower layers; the
exceptions are listed in SIBLINGS. Hosts see only the virtual PC, the chip and host/common.
The program logic sees no operating-system or library header, only the C++ library.
CMake (SOURCE_DIR/CMakeLists.txt) links no library to one its folder may not include, and
links every library whose folder it includes; STYLE.md holds the sentence of --style.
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
HOST_SEES = ["pc", "opl", "host/common"]
# Everything above the layers: the wiring (the program's entry, and the library with its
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
    if parts[0] == "host" or path.startswith("tests/common/"):
        return "/".join(parts[:2])
    return parts[0]


def rank(folder):
    for i, layer in enumerate(LAYERS):
        if folder in layer:
            return i
    return None


def allowed(source, target):
    if target == "tests/common":
        return source == "bench"  # the rigs that the tests share, which the benchmarks use too
    if target == "tests":
        return False  # a test folder's own rigs serve its tests only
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


def sources(root, also_skipped=()):
    """The C++ files of the tree, but for the skipped top folders and also_skipped."""
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        dirs[:] = sorted(d for d in dirs
                         if not (rel == "." and (skipped(d) or d in also_skipped)))
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == "<", match.group(2)


def quoted(folders):
    names = [f"`{folder}/`" for folder in folders]
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else names[0]


def style_sentence():
    """The layers in the words of STYLE.md."""
    chain = " <- ".join(", ".join(f"`{folder}/`" for folder in layer) for layer in LAYERS)
    siblings = "; ".join(f"`{source}/` also sees {quoted(sorted(targets))}"
                         for source, targets in sorted(SIBLINGS.items()))
    return (f"{chain} <- `entry/` ({siblings}). The hosts (`host/*`) see only "
            f"{quoted(HOST_SEES)}")


def check_style(root):
    path = os.path.join(root, "STYLE.md")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as text:
        style = " ".join(text.read().split())
    if style_sentence() in style:
        return []
    return [f"STYLE.md: the layers are not given as the checker's table has them: "
            f"\"{style_sentence()}\" (tools/check_layers.py --style)"]


def cmake_links(root):
    """The libraries of the tree's folders and their links: ({folder: target}, {target: links})."""
    path = os.path.join(root, "CMakeLists.txt")
    if not os.path.exists(path):
        return {}, {}
    with open(path, encoding="utf-8") as text:
        cmake = re.sub(r"#.*", "", text.read())
    targets = {"opl": "opl"}
    for listed in re.findall(r"foreach\(dir\s([^)]*)\)", cmake):
        for folder in listed.split():
            targets[folder] = "qt_" + folder.replace("/", "_")
    links = {}
    for target, listed in re.findall(
            r"target_link_libraries\(\s*(\S+)\s+(?:PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)\)", cmake):
        links.setdefault(target, set()).update(listed.split())
    return targets, links


def linked(links, target):
    """Every library that target links, directly or through others."""
    seen, todo = set(), [target]
    while todo:
        for library in links.get(todo.pop(), ()):
            if library not in seen:
                seen.add(library)
                todo.append(library)
    return seen


def check_cmake(root, edges):
    targets, links = cmake_links(root)
    folder_of_target = {target: folder for folder, target in targets.items()}
    wrong = []
    for target, libraries in sorted(links.items()):
        source = folder_of_target.get(target)
        for library in sorted(libraries):
            folder = folder_of_target.get(library)
            if source and folder and not allowed(source, folder):
                wrong.append(f"CMakeLists.txt: {target} links {library}, "
                             f"which {source} may not include")
    for source, target in sorted(edges):
        if source in targets and target in targets and allowed(source, target):
            if targets[target] not in linked(links, targets[source]):
                wrong.append(f"CMakeLists.txt: {source} includes {target} but {targets[source]} "
                             f"does not link {targets[target]}")
    return wrong


def main(argv):
    graph = "--graph" in argv
    if "--style" in argv:
        print(style_sentence())
        return 0
    args = [a for a in argv if a not in ("--graph", "--style")]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    edges = Counter()
    built_edges = set()  # from the files a folder's library compiles: those beside each other
    wrong = []
    for path in sources(root):
        source = folder_of(path)
        if source is None:
            continue
        in_library = os.path.dirname(path) == source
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
                if in_library:
                    built_edges.add((source, target))
            if not allowed(source, target):
                wrong.append(f"{path}:{number}: {source} may not include {header}")
    if graph:
        for (source, target), count in sorted(edges.items()):
            print(f"{source} -> {target}: {count}")
        return 0
    wrong += check_cmake(root, built_edges) + check_style(root)
    return report(wrong, "disagreement(s) with the layers (see tools/check_layers.py)",
                  "includes, CMake's links and STYLE.md follow the layers")


def report(wrong, what, fine):
    """Prints each line of wrong and their count, or that all is fine; the exit status."""
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} {what}")
        return 1
    print(fine)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
