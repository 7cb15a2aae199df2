#!/usr/bin/env python3
"""Fails when a shared library exports a name it should not, or misses one it should.

  check_exports.py --exact <list> <library>      the exported names are exactly the list
  check_exports.py --patterns <file> <library>   every exported name matches a pattern

Lists hold demangled names, one a line; pattern files hold regular expressions that must
match a whole name. Lines starting with # are comments.

Either way, no exported name may belong to an outside library the library loads (a name
that library defines, or a member of a class or namespace it defines): such a name is an
inline function or template of that library's headers leaking through ours.
"""
import os
import re
import subprocess
import sys


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n") for line in file if line.strip() and not line.startswith("#")]


def exported_names(library):
    return exported_names_of([library])[library]


def exported_names_of(libraries):
    """The names each library exports, from one run of nm over them all (a run costs
    far more than the names it reads)."""
    names = {library: set() for library in libraries}
    if not libraries:
        return names
    output = subprocess.run(["nm", "-D", "--defined-only", "-C", *libraries],
                            check=True, capture_output=True, text=True).stdout
    # Given more than one file, nm heads each one's names with "<file>:".
    current = libraries[0]
    for line in output.splitlines():
        if line.endswith(":") and line[:-1] in names:
            current = line[:-1]
            continue
        # "<address> <type> <name>"; the name may hold blanks.
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names[current].add(parts[2])
    return names


# What the demangler puts before the name a table or a thunk belongs to.
SPECIAL_PREFIXES = ("typeinfo name for ", "typeinfo for ", "construction vtable for ",
                    "vtable for ", "VTT for ", "guard variable for ", "non-virtual thunk to ",
                    "virtual thunk to ")
LEADING_SCOPE = re.compile(r"^(?:[\w]+ )?([A-Za-z_]\w*)(?=<|::)")


def leading_scope(name):
    """The outermost class or namespace a name belongs to, or None for a plain name."""
    for prefix in SPECIAL_PREFIXES:
        if name.startswith(prefix):
            name = name[len(prefix):]
            break
    match = LEADING_SCOPE.match(name)
    return match.group(1) if match else None


def outside_libraries(library):
    """The shared libraries the library loads that are not built beside it."""
    output = subprocess.run(["ldd", library], check=True, capture_output=True, text=True).stdout
    own_folder = os.path.dirname(os.path.realpath(library))
    paths = []
    for line in output.splitlines():
        fields = line.split("=>")
        if len(fields) != 2 or not fields[1].strip().startswith("/"):
            continue
        path = os.path.realpath(fields[1].split("(")[0].strip())
        if os.path.dirname(path) != own_folder:
            paths.append(path)
    return paths


def outside_names(library, names):
    """Our exported names that belong to an outside library."""
    foreign = set()
    scopes = set()
    for outside_exports in exported_names_of(outside_libraries(library)).values():
        for name in outside_exports:
            foreign.add(name)
            scope = leading_scope(name)
            if scope:
                scopes.add(scope)
    return sorted(n for n in names if n in foreign or leading_scope(n) in scopes)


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
    leaked = outside_names(library, names)
    for name in unexpected:
        print(f"{library}: exports {name!r}, which {list_path} does not allow")
    for name in missing:
        print(f"{library}: does not export {name!r}")
    for name in leaked:
        print(f"{library}: exports {name!r}, a name of an outside library it loads")
    sys.exit(1 if unexpected or missing or leaked else 0)


if __name__ == "__main__":
    main()
