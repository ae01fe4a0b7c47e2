#!/usr/bin/env python3
"""The include rules of the layers, checked over the #include lines of every layer's folder.

1. A file includes headers of its own folder and of the layers its folder may use, and nothing else.
   The rule is layers.txt, which the build writes from MORVEN_LAYERS (cmake/MorvenLayers.cmake):
   one line per layer folder, "folder: the folders it may use"; a layer may also be one header
   ("gtlib/controls/sbgtactx.h"), which lets its users include that header and no other of its folder.
   The build's include paths refuse the same includes. An include names a header by its path in the tree
   ("client/engine/x.h") or beside the file ("x.h"), never relative upwards ("../presenters/x.h"), which
   would get past the include paths. Qt's headers (<QWidget>, <QtGlobal>, <QtCore/QString>) are the layer "Qt".
2. No include cycle between the modules of a folder. A module is a header and its source file of the
   same name (loop.h and loop.cpp); module A uses module B when a file of A includes B's header. When
   A uses B and B uses A, neither can be read, tested or changed alone: move the shared declarations to
   a header of their own, which both include.

Prints one line per fault and ends with status 1 when there is any."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_HEADER = re.compile(r'^(Q[A-Z]\w*|Qt[A-Z]\w*(/.*)?)$')
SOURCES = (".h", ".cpp", ".inl")

# Cycles let through while they are being broken (none now). The check refuses any other cycle, and a
# listed one that is gone (take it off the list), so the list only shrinks.
KNOWN_CYCLES = []


def read_layers(path):
    layers = {}
    with open(path) as f:
        for line in f:
            if ":" not in line:
                continue
            folder, uses = line.split(":", 1)
            layers[folder.strip()] = set(uses.split())
    return layers


def includes(source, rel):
    """(line number, text, what it includes) for each include of a file: the included file relative to the
    source tree, "Qt" for a Qt header, ".." for a name that climbs out of the file's folder; includes of
    other files outside the tree (the system's, generated ones) are left out."""
    here = os.path.dirname(rel)
    with open(os.path.join(source, rel), encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if ".." in name.replace("\\", "/").split("/"):
                yield n, line.strip(), ".."
                continue
            if kind == "<" and QT_HEADER.match(name):
                yield n, line.strip(), "Qt"
                continue
            candidates = [os.path.join(here, name), name] if kind == '"' else [name]
            for c in candidates:
                c = os.path.normpath(c)
                if not c.startswith("..") and os.path.isfile(os.path.join(source, c)):
                    yield n, line.strip(), c
                    break


def cycles(graph):
    """The strongly connected parts of more than one module (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                out.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True, help="the source tree")
    ap.add_argument("--layers", required=True, help="layers.txt written by the build")
    a = ap.parse_args()
    layers = read_layers(a.layers)
    faults = []
    found_cycles = []

    for folder in sorted(layers):
        path = os.path.join(a.source, folder)
        if not os.path.isdir(path):
            continue
        graph, why = {}, {}
        for name in sorted(os.listdir(path)):
            if not name.endswith(SOURCES):
                continue
            rel = os.path.join(folder, name)
            module = os.path.splitext(rel)[0]
            graph.setdefault(module, set())
            for n, text, target in includes(a.source, rel):
                if target == "..":
                    faults.append(f"{rel}:{n}: {text}: a relative include; name the header by its path in "
                                  f"the tree (\"client/engine/x.h\") or beside the file (\"x.h\")")
                    continue
                tfolder = "Qt" if target == "Qt" else os.path.dirname(target)
                if tfolder == folder:
                    tmodule = os.path.splitext(target)[0]
                    if tmodule != module:
                        graph[module].add(tmodule)
                        why.setdefault((module, tmodule), f"{rel}:{n}: {text}")
                elif tfolder not in layers.get(folder, ()) and target not in layers.get(folder, ()):
                    may = " ".join(sorted(layers[folder])) or "no other folder"
                    faults.append(f"{rel}:{n}: {text}: {folder} may not include {tfolder} "
                                  f"(it may use: {may}; the layers are MORVEN_LAYERS in cmake/MorvenLayers.cmake)")
        for part in cycles(graph):
            found_cycles.append(part)
            if part in [sorted(c) for c in KNOWN_CYCLES]:
                continue
            lines = [why[(x, y)] for x in part for y in part if (x, y) in why]
            faults.append(f"include cycle between {', '.join(part)}:\n    " + "\n    ".join(lines))

    for known in KNOWN_CYCLES:
        if sorted(known) not in found_cycles:
            faults.append(f"the known cycle {', '.join(sorted(known))} is gone: take it off KNOWN_CYCLES "
                          f"in cmake/check_includes.py")

    for f in faults:
        print(f)
    if faults:
        return 1
    print(f"include rules kept in {len(layers)} layer folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
