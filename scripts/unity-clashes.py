#!/usr/bin/env python3
"""Finds the file-private names of a target that would meet in some unity batch.

Usage: scripts/unity-clashes.py BUILD_DIR TARGET...

BUILD_DIR is a configured build folder (any QM_UNITY setting) with its compile_commands.json;
TARGET a library or executable (quillmark_core, quillmark_gui, test_link, ...). Every source of
the target is compiled as one unit, syntax only, first in the target's order and then backwards
(a using-directive reaches only the files after it), so a helper in an anonymous namespace that
another file of the target also names, or a name a using-directive brings in, shows as an error
whatever batch a later change of the sources list puts the two files in. Nothing is written to
the build folder; the generated headers (moc) are those of its last build. Exit status 1 when a
target has a clash.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def target_sources(build, target):
    """The target's compile command and its sources, from unity files or from the sources."""
    entries = json.load(open(os.path.join(build, 'compile_commands.json')))
    command, sources = None, []
    for e in entries:
        args = e.get('arguments') or shlex.split(e['command'])
        out = args[args.index('-o') + 1] if '-o' in args else ''
        if f'/{target}.dir/' not in '/' + out or 'autogen' in e['file']:
            continue
        command = args
        if f'/{target}.dir/Unity/' in e['file']:
            for line in open(e['file']):
                m = re.match(r'#include "(.*)"', line)
                if m:
                    sources.append(m.group(1))
        else:
            sources.append(os.path.join(e['directory'], e['file']))
    return command, sources


def compile_as_one(build, command, sources):
    with tempfile.NamedTemporaryFile('w', suffix='.cpp', delete=False) as unit:
        unit.write(''.join(f'#include "{s}"\n' for s in sources))
    try:
        args = list(command)
        o = args.index('-o')
        del args[o:o + 2]
        args[args.index('-c') + 1] = unit.name
        args = [a for a in args if not a.startswith('-fsanitize') and a != '-g'] + ['-fsyntax-only']
        return subprocess.run(args, cwd=build, capture_output=True, text=True)
    finally:
        os.unlink(unit.name)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = sys.argv[1]
    failed = False
    for target in sys.argv[2:]:
        command, sources = target_sources(build, target)
        if not sources:
            sys.exit(f'{target}: no sources in {build}/compile_commands.json')
        for order, listed in (('in order', sources), ('backwards', sources[::-1])):
            r = compile_as_one(build, command, listed)
            errors = [l for l in r.stderr.splitlines() if ' error: ' in l]
            print(f'{target} ({len(sources)} sources, {order}): '
                  + ('no clash' if r.returncode == 0 else f'{len(errors)} errors'))
            if r.returncode != 0:
                failed = True
                print('\n'.join(errors[:40]))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
