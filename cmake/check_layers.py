#!/usr/bin/env python3
"""Layers call only downwards: checks every include of the tree, and every link
between the project's CMake targets, against the layer table below.

    check_layers.py --source <repository> [--targets <build>/layer_targets.tsv]

Prints one line per offence (file:line and the include, or the target and the
library it links) and exits 1 when there is any.
"""

import argparse
import os
import re
import sys

# The layers, bottom up. Each row: the layer's name, the folders it holds, and
# the layers directly below it that its code may use (with everything those may
# use in turn). A new folder joins a row, or gets a row of its own, before its
# code can be checked; a folder in no row fails the check.
#
# Test material is its layer's but usable by tests only: the folders named in
# TEST_FOLDERS below a layer's folder, and the layers marked test-only.
# A test is a *_test.cpp file, a file in such a folder, or a file of a
# test-only layer; it may also use every test-only layer and the test material
# of the layers its own layer may use.
LAYERS = [
    # The platform: our own stand-ins for the system's facilities.
    ("platform/text", ["platform/text"], []),
    ("platform/win32", ["platform/win32"], ["platform/text"]),
    ("platform/places", ["platform/places"], ["platform/win32"]),
    ("platform/registry", ["platform/registry"], ["platform/places"]),
    ("platform/drives", ["platform/drives"], ["platform/places"]),
    ("platform/ui/core", ["platform/ui/core"], ["platform/win32"]),
    # What assembles the platform's modules (its run-time library).
    ("platform", ["platform"], ["platform/registry", "platform/drives", "platform/ui/core"]),

    # The program. What lower layers call upwards (progress, notifications,
    # user warnings, window-manager calls) is declared right above the
    # platform, so that every layer, the toolbox included, reaches up through it.
    ("interfaces", ["tessaro/interfaces"], ["platform"]),
    ("toolbox", ["tessaro/toolbox"], ["interfaces"]),
    ("toolbox/crypto", ["tessaro/toolbox/crypto"], ["toolbox"]),
    ("toolbox/web", ["tessaro/toolbox/web"], ["toolbox/crypto"]),
    ("toolbox/images", ["tessaro/toolbox/images"], ["toolbox"]),
    # Shared by the program and the plug-in.
    ("catalogue/placeholders", ["catalogue/placeholders"], ["platform/text"]),
    ("catalogue", ["catalogue"], ["catalogue/placeholders", "toolbox"]),
    # Command line, localisation, message texts, branding, option files.
    ("services", ["tessaro/app_services"], ["catalogue", "toolbox/crypto"]),
    ("items", ["tessaro/items"], ["services"]),
    ("datasources", ["tessaro/datasources"], ["items"]),
    ("store", [], ["datasources", "toolbox/crypto"]),
    ("sync", [], ["store"]),
    ("internet", [], ["sync", "toolbox/web"]),
    ("adaptors", [], ["internet"]),
    ("controller", [], ["adaptors"]),
    ("ui", [], ["controller", "toolbox/images"]),
    ("program", ["tessaro", "tessaro/app"], ["ui"]),

    # The backup engine's own stack (kessaro_adapter/README.md).
    ("kessaro_adapter/translations", ["kessaro_adapter/translations"], ["platform"]),
    ("kessaro_adapter/properties", ["kessaro_adapter/properties"], ["kessaro_adapter/translations"]),
    ("kessaro_adapter/tools", ["kessaro_adapter/tools"], ["kessaro_adapter/properties"]),
    ("kessaro_adapter/engine", ["kessaro_adapter/engine"], ["kessaro_adapter/tools"]),
    ("kessaro_adapter/filedao", ["kessaro_adapter/filedao"], ["kessaro_adapter/tools"]),
    ("kessaro_adapter/engine_tools", ["kessaro_adapter/engine_tools"], ["kessaro_adapter/engine"]),

    # Support shared by the tests of every folder; it uses no folder of the project.
    ("testing/files", ["testing/files"], []),
    ("testing/loopback", ["testing/loopback"], ["testing/files"]),
    # Outside every stack.
    ("benchmarks", ["bench"], ["program", "kessaro_adapter/engine_tools", "kessaro_adapter/filedao"]),
    ("dependency probe", ["cmake/probe"], []),
]

TEST_ONLY_LAYERS = {"testing/files", "testing/loopback", "benchmarks"}
TEST_FOLDERS = {"test_support", "test_module"}
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


class LayerTable:
    def __init__(self, layers, test_only):
        self.layer_of_folder = {}
        self.uses = {}
        for name, folders, uses in layers:
            for below in uses:
                if below not in self.uses:
                    raise ValueError(f"layer {name} uses {below}, which is not listed below it")
            self.uses[name] = set(uses)
            for folder in folders:
                self.layer_of_folder[folder] = name
        self.test_only = set(test_only)
        self.top_folders = {folder.split("/")[0] for folder in self.layer_of_folder}
        self.allowed = {name: self._reachable(name) for name in self.uses}

    def _reachable(self, name):
        seen = {name}
        pending = [name]
        while pending:
            for below in self.uses[pending.pop()]:
                if below not in seen:
                    seen.add(below)
                    pending.append(below)
        return seen

    def place(self, folder):
        """The layer of a folder and whether it is test material; no layer for a
        folder in no row."""
        parts = folder.split("/") if folder else []
        test_material = False
        while parts and parts[-1] in TEST_FOLDERS:
            parts.pop()
            test_material = True
        layer = self.layer_of_folder.get("/".join(parts))
        if layer in self.test_only:
            test_material = True
        return layer, test_material

    def may_use(self, layer, is_test, used_layer, used_is_test_material):
        if used_layer in self.test_only:
            return is_test
        if used_is_test_material and not is_test:
            return False
        return used_layer in self.allowed[layer]


def is_test_file(path, table):
    layer, test_material = table.place(os.path.dirname(path))
    return test_material or os.path.basename(path).endswith("_test.cpp")


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        # Build trees and hidden folders (.git, .ci) hold no sources of ours.
        subfolders[:] = sorted(s for s in subfolders if not s.startswith(".")
                               and not os.path.exists(os.path.join(folder, s, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def included_folder(root, including, include, table):
    """The repository folder an include names, or None for an outside header."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), include)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, local)):
        return os.path.dirname(local)
    if include.split("/")[0] in table.top_folders:
        return os.path.dirname(include)
    return None


def check_includes(root, table):
    offences = []
    for path in source_files(root):
        layer, _ = table.place(os.path.dirname(path))
        if layer is None:
            offences.append(f"{path}: the folder {os.path.dirname(path) or '.'} is in no layer of cmake/check_layers.py")
            continue
        is_test = is_test_file(path, table)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(2)
                folder = included_folder(root, path, include, table)
                if folder is None:
                    continue
                used, used_test_material = table.place(folder)
                if used is None:
                    offences.append(f"{path}:{number}: #include {match.group(1)}{include}"
                                    f"{'>' if match.group(1) == '<' else chr(34)}: the folder {folder} is in no layer")
                    continue
                if table.may_use(layer, is_test, used, used_test_material):
                    continue
                what = "test material of " if used_test_material and used not in table.test_only else ""
                where = "tests of " if is_test else ""
                offences.append(f"{path}:{number}: #include {match.group(1)}{include}"
                                f"{'>' if match.group(1) == '<' else chr(34)}: {where}{layer} may not include "
                                f"{what}{used}")
    return offences


def check_targets(root, table, targets_file):
    """Each line of the targets file: name, source folder, then the libraries it
    links directly (tab-separated); written by cmake/LayerCheck.cmake."""
    targets = {}
    with open(targets_file, encoding="utf-8") as listing:
        for line in listing:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2:
                targets[fields[0]] = (fields[1], fields[2:])
    offences = []
    for name, (folder, links) in sorted(targets.items()):
        layer, test_material = table.place(folder)
        if layer is None:
            offences.append(f"{folder}/CMakeLists.txt: target {name}: the folder {folder} is in no layer")
            continue
        is_test = test_material or name.endswith(("_test", "_test_support"))
        for link in links:
            link = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", link)
            if link not in targets:
                continue  # an outside library
            used, used_test_material = table.place(targets[link][0])
            if used is None:
                continue  # reported with its own target
            used_test_material = used_test_material or link.endswith("_test_support")
            if table.may_use(layer, is_test, used, used_test_material):
                continue
            offences.append(f"{folder}/CMakeLists.txt: target {name} ({layer}) may not link {link} ({used})")
    return offences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository's root")
    parser.add_argument("--targets", help="the target listing that the configuration wrote")
    arguments = parser.parse_args()

    table = LayerTable(LAYERS, TEST_ONLY_LAYERS)
    offences = check_includes(arguments.source, table)
    if arguments.targets:
        offences += check_targets(arguments.source, table, arguments.targets)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} offence(s) against the layer table in cmake/check_layers.py")
        return 1
    print("Every include and every link of the project's targets keeps to its layer.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
