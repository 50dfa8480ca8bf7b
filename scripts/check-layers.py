#!/usr/bin/env python3
"""Fails on an include that goes up a layer.

The layers, their members and what each links come from
cmake/QelLayers.cmake (the same table the build makes its libraries from).
An include may name a file of its own layer or of any layer below it; for
every other one this prints file:line, the included path and both layers.
"""
import os
import re
import sys

EXTS = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inc')


def read_table(root):
    layers = {}  # name -> (links, members), in table order
    text = open(os.path.join(root, 'cmake', 'QelLayers.cmake'), encoding='utf-8').read()
    for m in re.finditer(r'^\s*qel_layer\(([^)]*)\)', text, re.M):
        words = m.group(1).split()
        name, links, members, cur = words[0], [], [], None
        for w in words[1:]:
            if w in ('LINKS', 'MEMBERS'):
                cur = w
            elif cur == 'LINKS':
                links.append(w)
            elif cur == 'MEMBERS':
                members.append(w)
        layers[name] = (links, members)
    return layers


def below(layers):
    """Each layer's closure of LINKS: the layers it may include."""
    out = {}

    def walk(name, seen):
        for b in layers[name][0]:
            if b not in seen:
                seen.add(b)
                walk(b, seen)
        return seen

    for name in layers:
        out[name] = walk(name, set())
    return out


def layer_of(path, layers):
    best, best_len = None, -1
    stem = os.path.splitext(path)[0]
    for name, (_, members) in layers.items():
        for m in members:
            hit = path.startswith(m) if m.endswith('/') else stem == m
            if hit and len(m) > best_len:
                best, best_len = name, len(m)
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    layers = read_table(root)
    allowed = below(layers)
    tops = sorted({m.split('/')[0] for _, members in layers.values() for m in members})
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    faults = 0
    checked = 0
    for top in tops:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if not f.endswith(EXTS):
                    continue
                full = os.path.join(d, f)
                rel = os.path.relpath(full, root)
                src = layer_of(rel, layers)
                if src is None:
                    continue
                checked += 1
                with open(full, encoding='utf-8', errors='replace') as fh:
                    for n, line in enumerate(fh, 1):
                        m = include.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        # Includes name paths from the source root; a bare
                        # name may also be beside the including file.
                        if os.path.exists(os.path.join(root, inc)):
                            target = os.path.normpath(inc)
                        elif os.path.exists(os.path.join(d, inc)):
                            target = os.path.relpath(os.path.normpath(os.path.join(d, inc)), root)
                        else:
                            continue  # generated or from outside the tree
                        dst = layer_of(target, layers)
                        if dst is None or dst == src or dst in allowed[src]:
                            continue
                        print(f'{rel}:{n}: includes "{inc}": layer {src} may not include layer {dst} (it is not below)')
                        faults += 1
    print(f'check-layers: {checked} files, {faults} upward include(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
