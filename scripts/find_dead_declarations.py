#!/usr/bin/env python3
"""Lists the function declarations of the library's headers that nothing
defines (no body of that name anywhere in the tree) and, with --uncalled,
those whose name occurs nowhere but in the declaration and one definition.

Usage: find_dead_declarations.py SOURCE_DIR [--uncalled]

A search by name, not a compiler: a name that another entity shares hides a
dead declaration, and an override of a third-party class (cpp-httplib's
process_and_close_socket) or a member called only from its own inline body
shows up with --uncalled; read each hit before removing it.
"""
import collections
import os
import re
import sys

SKIP_DIRS = {'build', '.git', 'node_modules'}
OUTSIDE = ('tests', 'bench', 'fuzz')
DECLARATION = re.compile(
    r'^[ \t]*(?![ \t]|return\b|throw\b|typedef\b)'
    r'(?:virtual\s+|static\s+|inline\s+|explicit\s+|extern\s+(?:"C"\s+)?)*[\w:<>,*& ]+?[\s*&]([A-Za-z_]\w*)\s*\(([^;{()]*(?:\([^()]*\)[^;{()]*)*)\)'
    r'\s*(?:const\s*)?(?:noexcept\s*)?(override\s*)?(= 0\s*)?;', re.M)


def strip(text):
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS]
        for name in filenames:
            if name.endswith(('.h', '.cc')):
                yield os.path.join(dirpath, name)


def main():
    root = sys.argv[1]
    uncalled = '--uncalled' in sys.argv[2:]
    text = {path: strip(open(path, errors='replace').read()) for path in sources(root)}
    everything = '\n'.join(text.values())
    words = collections.Counter(re.findall(r'\b[A-Za-z_]\w*\b', everything))
    found = 0
    for path, body in sorted(text.items()):
        rel = os.path.relpath(path, root)
        if not rel.endswith('.h') or rel.split(os.sep)[0] in OUTSIDE:
            continue
        for m in DECLARATION.finditer(body):
            name = m.group(1)
            if m.group(4) or name == 'operator':  # pure virtual: the overrides define it
                continue
            line = body[:m.start()].count('\n') + 1
            defined = re.search(r'\b' + re.escape(name) + r'\s*\([^;{}]*\)\s*(?:const\s*)?'
                                r'(?:noexcept\s*)?(?:override\s*)?(?::[^;{]*)?(?:\{|=\s*(?:default|delete))',
                                everything)
            if not defined:
                print(f'{rel}:{line}: {name}: declared, defined nowhere')
                found += 1
            elif uncalled and words[name] <= 2:
                print(f'{rel}:{line}: {name}: defined, called nowhere')
                found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
