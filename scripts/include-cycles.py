#!/usr/bin/env python3
"""Finds files of a source folder that include each other, directly or in a loop.

A unit is a source file together with its header (Foo.cpp and Foo.h are one unit), so that a
.cpp including the header of a unit whose .cpp includes its own header counts as a loop: the
two cannot be understood, or built, one before the other. Prints each loop and exits 1 when
there is one.

Usage: include-cycles.py SRC_ROOT FOLDER     e.g. include-cycles.py src src/windows
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(root, folder):
    found = {}
    for d, _, files in os.walk(folder):
        for f in files:
            if f.endswith(('.h', '.cpp')):
                path = os.path.join(d, f)
                unit = os.path.splitext(os.path.relpath(path, root))[0]
                found.setdefault(unit, []).append(path)
    return found


def edges(root, found):
    graph = {u: set() for u in found}
    for unit, paths in found.items():
        for path in paths:
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                target = os.path.splitext(os.path.normpath(inc))[0]
                if target in graph and target != unit:
                    graph[unit].add(target)
    return graph


def cycles(graph):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root, folder = sys.argv[1], sys.argv[2]
    graph = edges(root, units(root, folder))
    loops = cycles(graph)
    for comp in loops:
        members = set(comp)
        print('These include each other: ' + ', '.join(comp))
        for u in comp:
            for w in sorted(graph[u] & members):
                print('    ' + u + ' -> ' + w)
    return 1 if loops else 0


if __name__ == '__main__':
    sys.exit(main())
