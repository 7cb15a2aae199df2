#!/usr/bin/env python3
"""Fails when a shared library exports a name it should not, or misses one it should.

  check_exports.py --exact <list> <library>      the exported names are exactly the list
  check_exports.py --patterns <file> <library>   every exported name matches a pattern

Lists hold demangled names, one a line; pattern files hold regular expressions that must
match a whole name. Lines starting with # are comments.
"""
import re
import subprocess
import sys


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n") for line in file if line.strip() and not line.startswith("#")]


def exported_names(library):
    output = subprocess.run(["nm", "-D", "--defined-only", "-C", library],
                            check=True, capture_output=True, text=True).stdout
    names = set()
    for line in output.splitlines():
        # "<address> <type> <name>"; the name may hold blanks.
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.add(parts[2])
    return names


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("--exact", "--patterns"):
        sys.exit(__doc__)
    mode, list_path, library = sys.argv[1:]
    names = exported_names(library)
    if not names:
        sys.exit(f"{library}: exports nothing")
    if mode == "--exact":
        expected = set(read_lines(list_path))
        unexpected = sorted(names - expected)
        missing = sorted(expected - names)
    else:
        patterns = [re.compile(pattern) for pattern in read_lines(list_path)]
        unexpected = sorted(n for n in names if not any(p.fullmatch(n) for p in patterns))
        missing = []
    for name in unexpected:
        print(f"{library}: exports {name!r}, which {list_path} does not allow")
    for name in missing:
        print(f"{library}: does not export {name!r}")
    sys.exit(1 if unexpected or missing else 0)


if __name__ == "__main__":
    main()
