#!/usr/bin/env python3
"""Checks that includes point down the layers and that no two source folders (nor headers) include each other.

    check-layers.py [ROOT]    (ROOT: the source tree, default: this script's parent folder)

Layers, lowest first: engine < platform < app. content (generated pages, sequences, simulated
colourings) sits on the platform beside the app; content/trial, which drives the app, sits on
both. The shipped program (apps/pagepop) includes no content; the other programs (the demo,
tools/, bench/) may include anything; a test folder only what its program links. Prints every fault and exits 1 when there is one.
"""
import os
import re
import sys

# What a folder of each layer may include.
ALLOWED = {
    "engine": {"engine"},
    "platform": {"engine", "platform"},
    "app": {"engine", "platform", "app"},
    "content": {"engine", "platform", "content"},
    "trial": {"engine", "platform", "app", "content", "trial"},
}
# What each test folder may include besides tests/ itself.
TEST_ALLOWED = {
    "engine": ALLOWED["engine"],
    "platform": ALLOWED["platform"] | {"content"},
    "app": ALLOWED["app"] | {"content", "trial"},
    "content": ALLOWED["trial"],
    "tools": ALLOWED["platform"],
    "apps": ALLOWED["app"] | {"content", "trial"},
}
# Programs that ship: they link the app's layers only.
SHIPPED = {"apps/pagepop": ALLOWED["app"]}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SOURCE = (".hpp", ".cpp", ".h", ".cc")


def folder_of(path):
    """The folder an include path or a src-relative file belongs to: engine/core, content,
    content/pagegen, ...; None for paths outside our layers."""
    parts = path.split("/")
    if parts[0] not in ("engine", "platform", "app", "content") or len(parts) < 2:
        return None
    if parts[0] == "content":
        return "content" if len(parts) == 2 else "content/" + parts[1]
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def layer_of(folder):
    return "trial" if folder == "content/trial" or folder.startswith("content/trial/") else folder.split("/")[0]


def includes(file):
    with open(file, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1)


def sources(top):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE):
                yield os.path.join(dirpath, name)


def check(root):
    faults = []
    edges = {}  # folder -> {folder: first include that makes the edge}
    header_edges = {}  # header -> {header: the include}
    src = os.path.join(root, "src")
    for file in sources(src):
        rel = os.path.relpath(file, src).replace(os.sep, "/")
        own = folder_of(rel)
        if own is None:
            continue
        for line, inc in includes(file):
            where = f"src/{rel}:{line}"
            if inc.startswith("."):
                faults.append(f"{where}: relative include \"{inc}\"; name the header from its layer")
                continue
            target = folder_of(inc)
            if target is None:
                continue
            if layer_of(target) not in ALLOWED[layer_of(own)]:
                faults.append(f"{where}: {own} includes \"{inc}\" from a layer above it ({layer_of(target)})")
            if target != own:
                edges.setdefault(own, {}).setdefault(target, f"{where} includes \"{inc}\"")
            if rel.endswith(".hpp"):
                header_edges.setdefault(rel, {}).setdefault(inc, f"{where} includes \"{inc}\"")
    for program, allowed in SHIPPED.items():
        top = os.path.join(root, program)
        for file in sources(top) if os.path.isdir(top) else []:
            rel = os.path.relpath(file, root).replace(os.sep, "/")
            for line, inc in includes(file):
                target = folder_of(inc)
                if target is not None and layer_of(target) not in allowed:
                    faults.append(f"{rel}:{line}: {program} ships and includes \"{inc}\" ({layer_of(target)})")
    tests = os.path.join(root, "tests")
    if os.path.isdir(tests):
        for file in sources(tests):
            rel = os.path.relpath(file, tests).replace(os.sep, "/")
            layer = rel.split("/")[0]
            if layer not in TEST_ALLOWED:
                continue  # support/, fixtures/
            for line, inc in includes(file):
                target = folder_of(inc)
                if target is not None and layer_of(target) not in TEST_ALLOWED[layer]:
                    faults.append(f"tests/{rel}:{line}: a {layer} test includes \"{inc}\" ({layer_of(target)}), which its program does not link")
    for kind, graph in (("folder", edges), ("header", header_edges)):
        for cycle in cycles(graph):
            steps = [graph[a][b] for a, b in zip(cycle, cycle[1:] + cycle[:1])]
            faults.append(f"{kind} cycle " + " -> ".join(cycle + cycle[:1]) + ":\n    " + "\n    ".join(steps))
    return faults


def cycles(edges):
    """One cycle per strongly connected group of two or more folders (Tarjan)."""
    index, low, stack, on, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(set(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    found = []
    for group in groups:
        # The shortest way round from the group's first folder back to itself.
        start = min(group)
        came = {start: None}
        queue = [start]
        end = None
        while queue and end is None:
            v = queue.pop(0)
            for w in sorted(edges.get(v, {})):
                if w == start:
                    end = v
                    break
                if w in group and w not in came:
                    came[w] = v
                    queue.append(w)
        path = []
        while end is not None:
            path.append(end)
            end = came[end]
        found.append(path[::-1])
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layers hold: includes point down, no folder cycles")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
