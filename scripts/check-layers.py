#!/usr/bin/env python3
"""Checks that the code's layers include only downward and that no header includes itself back.

The layers, from the bottom up: platform, contract, ipc, plugin, testbed, bench. A file may
include a header of its own layer or of one below it; tests and fuzz sit on top of everything.
A quoted include is resolved the way the build finds it: beside the including file first, then
by name anywhere in the tree. Exits 1 and names each offending include, or each loop, when the
layering does not hold.
"""
import os
import re
import sys

LAYERS = ["platform", "contract", "ipc", "plugin", "testbed", "bench"]
TOP = ("tests", "fuzz")
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    first = path.split(os.sep, 1)[0]
    if first in LAYERS:
        return LAYERS.index(first)
    if first in TOP:
        return len(LAYERS)
    return None


def source_files(root):
    found = []
    for folder in LAYERS + list(TOP):
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "build"]
            for name in files:
                if name.endswith(SOURCE_ENDINGS):
                    found.append(os.path.relpath(os.path.join(base, name), root))
    return sorted(found)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = source_files(root)
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)

    def resolve(including, name):
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if beside in by_name.get(os.path.basename(name), []):
            return [beside]
        return [p for p in by_name.get(os.path.basename(name), []) if p.endswith(name)]

    faults = []
    edges = {}
    for path in files:
        own = layer_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                targets = resolve(path, match.group(1))
                if not targets:
                    continue  # a generated or outside header
                allowed = [t for t in targets if layer_of(t) is not None and layer_of(t) <= own]
                if not allowed:
                    faults.append(f"{path}:{number}: includes {targets[0]}, a higher layer")
                    continue
                edges.setdefault(path, []).append(allowed[0])

    # Loops among the headers: a depth-first walk that meets a header still on its path.
    state = {}

    def walk(node, trail):
        state[node] = "open"
        for target in edges.get(node, []):
            if state.get(target) == "open":
                loop = trail[trail.index(target):] + [target]
                faults.append("include loop: " + " -> ".join(loop))
            elif target not in state:
                walk(target, trail + [target])
        state[node] = "done"

    for path in files:
        if path not in state:
            walk(path, [path])

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"layers hold: {len(files)} files, {sum(len(v) for v in edges.values())} includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
