#!/usr/bin/env python3
"""Checks the direction of the program's #include "..." lines.

A unit is a header and its source file taken together (app/scene/world.h and
app/scene/world.cpp are the unit app/scene/world); its quoted includes are its arrows.
The check fails on
  - any cycle of units, and
  - any include of a folder that the layout below does not allow to the including
    folder (a folder may always include its own files).
A folder with C++ files that the layout does not name fails too, so that a new room
gets its place in the layout before it gets its first include.

Usage: scripts/check-includes.py [ROOT]   (ROOT: the source tree, default: this one)
"""
import os
import re
import sys

# The layout, bottom up: each folder and the folders it may include. The layout
# page (docs/layout.md) says the same in words.
APP_BASE = ["vexl", "ogl"]
LAYOUT = {
    "vexl": [],
    "ogl": ["vexl"],
    "glui": [],
    "alloc_count": [],
    # The program, app/, room by room.
    "app/files": [],
    "app/driver": APP_BASE,
    "app/threads": [],
    "app/raster_assist": ["app/threads"] + APP_BASE,
    "app/settings": APP_BASE,
    "app/scene": ["app/settings"] + APP_BASE,
    "app/techniques": ["app/scene", "app/settings", "app/raster_assist"] + APP_BASE,
    "app/exact": ["app/techniques", "app/scene", "app/settings", "app/driver", "app/threads"] + APP_BASE,
    "app/frame": ["app/exact", "app/techniques", "app/scene", "app/settings", "app/threads"] + APP_BASE,
    "app/window": [
        "app/frame", "app/exact", "app/techniques", "app/scene", "app/settings", "app/raster_assist",
        "app/driver", "app/files", "glui",
    ] + APP_BASE,
    "app/harness": [
        "app/window", "app/frame", "app/exact", "app/techniques", "app/scene", "app/settings",
        "app/raster_assist", "app/driver", "app/files", "glui",
    ] + APP_BASE,
    "bench": ["app/*", "alloc_count", "glui"] + APP_BASE,
    "scripts": [],
    # The tests of a layer use that layer, what it uses, and tests/support.
    "tests/support": ["app/*", "glui"] + APP_BASE,
    "tests/vexl": ["tests/support", "vexl"],
    "tests/ogl": ["tests/support"] + APP_BASE,
    "tests/glui": ["tests/support", "glui"],
    "tests/app": ["tests/support", "app/*", "alloc_count", "glui"] + APP_BASE,
    "tests/soak": ["tests/support", "app/*", "glui"] + APP_BASE,
}
SKIP = {"build", ".git"}  # and any folder whose name starts with "build"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allowed(src, dst):
    if src == dst:
        return True
    for room in LAYOUT[src]:
        if room == dst or (room.endswith("/*") and dst.startswith(room[:-1])):
            return True
    return False


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build") and not d.startswith("."))
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, f), root)


def cycles(graph):
    """The strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def one_loop(graph, component):
    """One closed path through the component, for the message."""
    members = set(component)
    start = component[0]
    path, seen = [start], {start: 0}
    node = start
    while True:
        node = next(n for n in sorted(graph[node]) if n in members)
        if node in seen:
            return path[seen[node]:] + [node]
        seen[node] = len(path)
        path.append(node)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    graph, faults = {}, []
    files = list(sources(root))
    units = {os.path.splitext(f)[0] for f in files}
    for f in files:
        unit = os.path.splitext(f)[0]
        folder = os.path.dirname(f)
        graph.setdefault(unit, set())
        if folder not in LAYOUT:
            faults.append(f"{f}: the folder {folder or '.'} is not in the layout (scripts/check-includes.py)")
            continue
        with open(os.path.join(root, f), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                target_unit = os.path.splitext(target)[0]
                if target_unit not in units:
                    continue  # not one of ours (a package's header in quotes)
                target_folder = os.path.dirname(target)
                if not allowed(folder, target_folder):
                    faults.append(f"{f}:{number}: {folder} may not include {target}")
                if target_unit != unit:
                    graph[unit].add(target_unit)
    for component in cycles(graph):
        loop = one_loop(graph, component)
        faults.append(f"a cycle of {len(component)} units: " + " -> ".join(loop))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-includes: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check-includes: {len(units)} units, no cycle, every include allowed by the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
