#!/usr/bin/env python3
"""Holds the includes of the source tree to the layer graph.

Usage: check_layers.py SOURCE_DIR LAYERS_TXT
       check_layers.py --self-test

LAYERS_TXT is what the build writes: one line per layer, "layer: used...",
naming the layers right below it. A file of a layer may include the headers
of its own layer, of the layers it uses and, through them, of everything
below; the public headers (include/) are open to all and include nothing of
the library's folders. Folders outside the graph (tests, benchmarks, fuzz
targets) may include anything. Prints each include that runs upward and exits
1 when there is one.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read_graph(path):
    graph = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            layer, _, uses = line.partition(':')
            graph[layer.strip()] = uses.split()
    return graph


def closure(graph, layer):
    seen, todo = set(), list(graph.get(layer, []))
    while todo:
        used = todo.pop()
        if used not in seen:
            seen.add(used)
            todo.extend(graph.get(used, []))
    return seen


def layer_of(graph, rel_dir):
    """The layer whose folder holds rel_dir: the longest matching prefix."""
    best = None
    for layer in graph:
        if rel_dir == layer or rel_dir.startswith(layer + '/'):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def violations(root, graph):
    found = []
    allowed = {layer: closure(graph, layer) for layer in graph}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in ('build', 'node_modules', '.git')]
        rel_dir = os.path.relpath(dirpath, root)
        public = rel_dir == 'include' or rel_dir.startswith('include/')
        layer = layer_of(graph, rel_dir)
        if layer is None and not public:
            continue
        for name in sorted(filenames):
            if not name.endswith(('.h', '.cc')):
                continue
            rel = os.path.join(rel_dir, name)
            with open(os.path.join(dirpath, name), errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) != '"':
                        continue
                    target_layer = layer_of(graph, os.path.dirname(m.group(2)))
                    if target_layer is None:
                        continue
                    if public:
                        found.append(f'{rel}:{number}: a public header includes {m.group(2)}')
                    elif target_layer != layer and target_layer not in allowed[layer]:
                        found.append(f'{rel}:{number}: {layer} includes {m.group(2)} of '
                                     f'{target_layer}, which is not below it')
    return found


def self_test():
    """The check finds an upward include placed on purpose, and passes the rest."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            'low/a.h': '#include <string>\n',
            'low/deep/b.h': '#include "low/a.h"\n',
            'high/c.cc': '#include "low/deep/b.h"\n#include "high/c.h"\n',
            'high/c.h': '',
            'include/pub.h': '#include <tarvelle/types.h>\n',
            'tests/t.cc': '#include "high/c.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w') as f:
                f.write(text)
        graph = {'low': [], 'high': ['low']}
        clean = violations(root, graph)
        with open(os.path.join(root, 'low/deep/b.h'), 'a') as f:
            f.write('#include "high/c.h"\n')
        with open(os.path.join(root, 'include/pub.h'), 'a') as f:
            f.write('#include "low/a.h"\n')
        upward = violations(root, graph)
    ok = (clean == [] and len(upward) == 2
          and any(v.startswith('low/deep/b.h:2: low includes high/c.h') for v in upward)
          and any(v.startswith('include/pub.h:2: a public header') for v in upward))
    print('self-test', 'passed' if ok else f'failed: {clean} {upward}')
    return 0 if ok else 1


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    found = violations(argv[1], read_graph(argv[2]))
    for v in found:
        print(v)
    print(f'{len(found)} includes run upward' if found else 'every include runs downward')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
