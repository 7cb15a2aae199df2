#!/usr/bin/env python3
"""Layers call only downwards: checks every include of the tree, and every link
between the project's CMake targets, against the layer table below; with the
targets, also that a file includes only headers of targets its own links.

    check_layers.py --source <repository> [--targets <build>/layer_targets.tsv
                                           --sources <build>/layer_sources.tsv]
                                          [--ninja <ninja>] [--build <build>]
                                          [--readme <stack>/README.md ...]

With the build folder, the symbols its static libraries take from each other are
checked against the table too, and with ninja the includes the compiler read.

Prints one line per offence (file:line and the include, or the target and the
library it links) and exits 1 when there is any.
"""

import argparse
import os
import re
import subprocess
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
    ("platform/files", ["platform/files"], []),
    ("platform/registry", ["platform/registry"], ["platform/places", "platform/files"]),
    ("platform/drives", ["platform/drives"], ["platform/places"]),
    ("platform/wincontacts", ["platform/wincontacts"], ["platform/win32", "platform/files"]),
    # The one channel per user and program to its running instance (lock and socket),
    # and the private folder, address and peer check every per-user socket uses.
    ("platform/instance", ["platform/instance"], []),
    ("platform/pipes", ["platform/pipes"], ["platform/win32", "platform/instance"]),
    # The crawler's service shell (systemd user unit, syslog); not in the run-time library.
    ("platform/service", ["platform/service"], ["platform/files", "platform/win32"]),
    # The snapshot service: point-in-time copies of live files.
    # Change notification over inotify, for the crawler and the live backup.
    ("platform/watch", ["platform/watch"], ["platform/files"]),
    ("platform/shadowcopy", ["platform/shadowcopy"], ["platform/places", "platform/files"]),
    ("platform/mime", ["platform/mime"], ["platform/win32"]),
    ("platform/winmail", ["platform/winmail"], ["platform/mime", "platform/registry"]),
    # The mail and address-book stores of the Outlook profile, over an in-memory object graph.
    ("platform/mapi", ["platform/mapi"], ["platform/registry"]),
    # The address-book library: WABOpen over the Outlook profile's address-book objects.
    ("platform/wab", ["platform/wab"], ["platform/mapi"]),
    # The Outlook Express store namespace: a folder index and one message file each.
    ("platform/oestore", ["platform/oestore"], ["platform/winmail"]),
    # The XPath subset of the Exchange answers, over TinyXML.
    ("platform/xpath", ["platform/xpath"], ["platform/text"]),
    ("platform/ui/core", ["platform/ui/core"], ["platform/win32"]),
    ("platform/ui/gdi", ["platform/ui/gdi"], ["platform/ui/core"]),
    ("platform/ui/controls", ["platform/ui/controls"], ["platform/ui/gdi"]),
    # The HTML view: pages, their history and their fetching.
    ("platform/ui/html", ["platform/ui/html"], ["platform/ui/controls"]),
    ("platform/ui/mfc", ["platform/ui/mfc"], ["platform/ui/html"]),
    # Our own skins, owner-drawn buttons, menu images, links, splitters and
    # flat headers, shaped as MFC classes.
    ("platform/ui/kits", ["platform/ui/kits"], ["platform/ui/mfc"]),
    # Tray icon, folder picker, file dialogs, file drops and file icons.
    ("platform/ui/shell", ["platform/ui/shell"], ["platform/ui/mfc", "platform/places"]),
    # Shows the window layer through Qt; the only layer that includes Qt.
    ("platform/ui/qt", ["platform/ui/qt", "platform/ui/qt/render_dialog"], ["platform/ui/shell", "platform/ui/kits"]),
    # The stand-in for the partner's facade library and its dummy crawler program.
    ("platform/partner", ["platform/partner", "platform/partner/strelvin"], ["platform/text"]),
    # What assembles the platform's modules (its run-time library).
    ("platform", ["platform"], ["platform/registry", "platform/drives", "platform/ui/qt",
                                "platform/ui/kits", "platform/files", "platform/pipes",
                                "platform/instance",
                                "platform/winmail", "platform/wincontacts", "platform/mapi",
                                "platform/oestore", "platform/xpath", "platform/wab"]),

    # The program. What lower layers call upwards (progress, notifications,
    # user warnings, window-manager calls) is declared right above the
    # platform, so that every layer, the toolbox included, reaches up through it.
    ("interfaces", ["tessaro/interfaces"], ["platform"]),
    ("toolbox", ["tessaro/toolbox"], ["interfaces"]),
    ("toolbox/crypto", ["tessaro/toolbox/crypto"], ["toolbox"]),
    ("toolbox/web", ["tessaro/toolbox/web"], ["toolbox/crypto"]),
    ("toolbox/images", ["tessaro/toolbox/images"], ["toolbox"]),
    ("toolbox/xml", ["tessaro/toolbox/xml"], ["toolbox"]),
    # Shared by the program and the plug-in.
    ("catalogue/placeholders", ["catalogue/placeholders"], ["platform/text"]),
    ("catalogue", ["catalogue"], ["catalogue/placeholders", "toolbox"]),
    # Command line, localisation, message texts, branding, option files.
    ("services", ["tessaro/app_services"], ["catalogue", "toolbox/crypto"]),
    ("items", ["tessaro/items"], ["services"]),
    ("datasources", ["tessaro/datasources"], ["items"]),
    ("store", ["tessaro/store"], ["datasources", "toolbox/crypto"]),
    ("sync", ["tessaro/sync"], ["store", "toolbox/xml"]),
    ("internet", ["tessaro/internet", "tessaro/update"], ["sync", "toolbox/web"]),
    ("adaptors", ["tessaro/adaptors", "tessaro/adaptors/files", "tessaro/adaptors/icalendar",
                  "tessaro/adaptors/browsers", "tessaro/adaptors/wincalendar",
                  "tessaro/adaptors/winmail", "tessaro/adaptors/wincontacts",
                  "tessaro/adaptors/outlook", "tessaro/adaptors/oexpress", "tessaro/adaptors/exchange"],
     ["internet"]),
    ("controller", ["tessaro/controller"], ["adaptors", "toolbox/images"]),
    ("ui", ["tessaro/ui", "tessaro/ui/framework", "tessaro/ui/dialogs", "tessaro/ui/lists",
            "tessaro/ui/calendar", "tessaro/ui/item_windows", "tessaro/ui/setup",
            "tessaro/ui/main_window", "tessaro/ui/render_windows", "tessaro/ui/caption_table"],
     ["controller", "toolbox/images"]),
    ("program", ["tessaro", "tessaro/app"], ["ui"]),

    # The backup engine's own stack (kessaro_adapter/README.md).
    ("kessaro_adapter/translations", ["kessaro_adapter/translations"], ["platform"]),
    ("kessaro_adapter/properties", ["kessaro_adapter/properties"], ["kessaro_adapter/translations"]),
    ("kessaro_adapter/tools", ["kessaro_adapter/tools"], ["kessaro_adapter/properties"]),
    ("kessaro_adapter/engine", ["kessaro_adapter/engine"], ["kessaro_adapter/tools"]),
    ("kessaro_adapter/filedao", ["kessaro_adapter/filedao"], ["kessaro_adapter/tools"]),
    ("kessaro_adapter/engine_tools", ["kessaro_adapter/engine_tools"], ["kessaro_adapter/engine"]),
    ("kessaro_adapter/options", ["kessaro_adapter/options"], ["kessaro_adapter/tools"]),
    ("kessaro_adapter/online/account", ["kessaro_adapter/online/account"],
     ["kessaro_adapter/options", "kessaro_adapter/filedao"]),
    ("kessaro_adapter/online/interfaces", ["kessaro_adapter/online/interfaces"],
     ["kessaro_adapter/engine", "kessaro_adapter/options"]),
    ("kessaro_adapter/profiles", ["kessaro_adapter/profiles"],
     ["kessaro_adapter/online/account", "kessaro_adapter/engine"]),
    # The DAO stacks of a profile take their content key from its password controls.
    ("kessaro_adapter/dao", ["kessaro_adapter/dao"],
     ["kessaro_adapter/options", "kessaro_adapter/filedao", "kessaro_adapter/engine",
      "kessaro_adapter/profiles"]),
    ("kessaro_adapter/sync_engine", ["kessaro_adapter/sync_engine"],
     ["kessaro_adapter/dao", "kessaro_adapter/online/interfaces"]),
    # One resource of the storage web service as a data-access object, with its SOAP
    # client; above the engine core so that its tests run backups onto it.
    ("kessaro_adapter/storage", ["kessaro_adapter/storage"], ["kessaro_adapter/sync_engine"]),
    ("kessaro_adapter/desktop", ["kessaro_adapter/desktop"], ["kessaro_adapter/profiles"]),
    # Live backup: the engine's backup over the DAOs, fed by the disk's changes.
    ("kessaro_adapter/live", ["kessaro_adapter/live"],
     ["kessaro_adapter/sync_engine", "platform/watch"]),
    ("kessaro_adapter/app", ["kessaro_adapter/app"],
     ["kessaro_adapter/desktop", "kessaro_adapter/sync_engine", "kessaro_adapter/engine_tools",
      "kessaro_adapter/live"]),
    # The online actions over the partner's backup engine, bound to its facade library at
    # run time; the engine application takes them through its factory maker.
    ("kessaro_adapter/online/partner", ["kessaro_adapter/online/partner"],
     ["kessaro_adapter/app", "platform/partner"]),
    # The own online services: the account client, the online actions and their factory.
    ("kessaro_adapter/online/services", ["kessaro_adapter/online/services"],
     ["kessaro_adapter/app", "kessaro_adapter/storage"]),
    # libKessaroAdapter.so: the exported facade over the whole engine.
    ("kessaro_adapter/facade", ["kessaro_adapter/facade"],
     ["kessaro_adapter/engine_tools", "kessaro_adapter/app", "kessaro_adapter/live",
      "kessaro_adapter/dao", "kessaro_adapter/online/partner", "kessaro_adapter/online/services",
      "platform/partner"]),

    # The plug-in links the engine library's facade, the toolbox (its web client
    # included), the localisation and the catalogue; the crawler links no other
    # deliverable.
    ("nubilo", ["nubilo", "nubilo/core", "nubilo/render_dialogs", "nubilo/own_engine"], ["kessaro_adapter/facade", "services", "toolbox/web"]),
    # The crawler's upload side: request forms, wire messages, checksums, retry rules.
    ("kessaro_crawler/upload", ["kessaro_crawler/upload"], ["platform"]),
    # Copies of busy files through the snapshot service.
    ("kessaro_crawler/shadowcopy", ["kessaro_crawler/shadowcopy"],
     ["kessaro_crawler/upload", "platform/service", "platform/shadowcopy"]),
    # The crawler service: pipes, their messages and commands.
    ("kessaro_crawler/crawler", ["kessaro_crawler/crawler"],
     ["kessaro_crawler/upload", "kessaro_crawler/shadowcopy", "platform/service",
      "platform/watch"]),
    # A client of the crawler's pipe protocol, to look at a running crawler.
    ("kessaro_crawler/pipe_client", ["kessaro_crawler/pipe_client"], ["kessaro_crawler/crawler"]),
    ("kessaro_crawler", ["kessaro_crawler"], ["kessaro_crawler/crawler"]),
    # Loads and installs the deliverables; it includes and links none of them.
    ("packaging", ["packaging"], []),

    # Support shared by the tests of every folder; it uses no folder of the project.
    ("testing/files", ["testing/files"], []),
    ("testing/loopback", ["testing/loopback"], ["testing/files"]),
    # Outside every stack.
    ("benchmarks", ["bench"], ["program", "kessaro_adapter/engine_tools", "kessaro_adapter/filedao",
                               "kessaro_adapter/dao", "kessaro_adapter/sync_engine",
                               "kessaro_adapter/storage",
                               "kessaro_adapter/live", "kessaro_crawler/crawler"]),
    ("dependency probe", ["cmake/probe"], []),
]

TEST_ONLY_LAYERS = {"testing/files", "testing/loopback", "benchmarks"}
TEST_FOLDERS = {"test_support", "test_module", "test_main"}
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
COMPILED_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
BLOCK_COMMENT = re.compile(r"/\*.*?\*/")


def match_include(line):
    """The include a line makes, comments inside the directive left out."""
    return INCLUDE.match(BLOCK_COMMENT.sub(" ", line))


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
        base, test_material = without_test_folders(folder)
        layer = self.layer_of_folder.get(base)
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
    _, test_material = table.place(os.path.dirname(path))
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


def include_text(match):
    opening = match.group(1)
    return f"#include {opening}{match.group(2)}{'>' if opening == '<' else chr(34)}"


def tree_includes(root, table):
    """Every source file of the tree with the includes it makes, read once for all the
    checks: (path, [(line number, include match, folder of the included file or None)])."""
    files = []
    for path in source_files(root):
        includes = []
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                # A line without the word makes no include, comment or not.
                match = match_include(line) if "include" in line else None
                if match:
                    includes.append((number, match, included_folder(root, path, match.group(2), table)))
        files.append((path, includes))
    return files


def check_includes(table, files):
    offences = []
    for path, includes in files:
        layer, _ = table.place(os.path.dirname(path))
        if layer is None:
            offences.append(f"{path}: the folder {os.path.dirname(path) or '.'} is in no layer of cmake/check_layers.py")
            continue
        is_test = is_test_file(path, table)
        for number, match, folder in includes:
            if folder is None:
                continue
            used, used_test_material = table.place(folder)
            if used is None:
                offences.append(f"{path}:{number}: {include_text(match)}: the folder {folder} is in no layer")
                continue
            if table.may_use(layer, is_test, used, used_test_material):
                continue
            what = "test material of " if used_test_material and used not in table.test_only else ""
            where = "tests of " if is_test else ""
            offences.append(f"{path}:{number}: {include_text(match)}: {where}{layer} may not include {what}{used}")
    return offences


def read_targets(targets_file):
    """Each line of the targets file: name, source folder, kind, then the
    libraries it links directly (tab-separated); written by cmake/LayerCheck.cmake."""
    targets = {}
    with open(targets_file, encoding="utf-8") as listing:
        for line in listing:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 3:
                links = [unwrapped(link) for link in fields[3:] if link]
                targets[fields[0]] = (fields[1], fields[2], links)
    # An alias is a target of the folder it belongs to, linking the target it names.
    return targets


GENERATOR_EXPRESSION = re.compile(r"^\$<(?:[A-Z_]+|\$<[^<>]*>):(.*)>$")


def unwrapped(link):
    """The target a link names inside generator expressions ($<BUILD_INTERFACE:x>,
    $<LINK_ONLY:x>, $<$<CONFIG:Debug>:x>)."""
    while True:
        match = GENERATOR_EXPRESSION.match(link)
        if not match:
            return link
        link = match.group(1)


def check_targets(table, targets):
    offences = []
    for name, (folder, kind, links) in sorted(targets.items()):
        if kind == "ALIAS":
            continue  # what it names is checked as the target it is
        layer, test_material = table.place(folder)
        if layer is None:
            offences.append(f"{folder}/CMakeLists.txt: target {name}: the folder {folder} is in no layer")
            continue
        is_test = test_material or name.endswith(("_test", "_test_support"))
        for link in links:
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


def without_test_folders(folder):
    parts = folder.split("/")
    test_material = False
    while parts and parts[-1] in TEST_FOLDERS:
        parts.pop()
        test_material = True
    return "/".join(parts), test_material


def read_sources(sources_file):
    """Each line: a file of the tree and the target that compiles it."""
    sources = {}
    with open(sources_file, encoding="utf-8") as listing:
        for line in listing:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 2:
                sources.setdefault(fields[0], fields[1])
    return sources


def check_linked_includes(table, targets, sources, files):
    """A file includes only headers of targets its own target links, directly or
    through others: a library exposes only what it links. A source file's
    target is the one that compiles it; a header's is its folder's one library.
    Folders of headers only (no target) are left to the layer rules."""
    libraries_of_folder = {}
    for name, (folder, kind, _) in sorted(targets.items()):
        if kind not in ("MODULE_LIBRARY", "ALIAS", "EXECUTABLE") and not name.endswith(("_test", "_test_support")):
            libraries_of_folder.setdefault(folder, []).append(name)

    def target_of(path, folder):
        if path in sources:
            return sources[path]
        base, test_material = without_test_folders(folder)
        libraries = libraries_of_folder.get(base, [])
        if len(libraries) != 1:
            return None
        library = libraries[0]
        if test_material:
            library += "_test_support"
        elif path and path.endswith("_test.cpp"):
            library += "_test"
        return library if library in targets else None

    closures = {}

    def linked(name):
        if name not in closures:
            seen = {name}
            pending = [name]
            while pending:
                for link in targets[pending.pop()][2]:
                    if link in targets and link not in seen:
                        seen.add(link)
                        pending.append(link)
            closures[name] = seen
        return closures[name]

    offences = []
    for path, includes in files:
        folder = os.path.dirname(path)
        own = target_of(path, folder)
        if own is None:
            continue
        for number, match, included in includes:
            if included is None or included == folder:
                continue
            used = target_of(None, included)
            if used is None or used in linked(own):
                continue
            offences.append(f"{path}:{number}: {include_text(match)}: {own} does not link {used}")
    return offences


def check_readme_rows(root, readme):
    """A stack's README has a table row for every folder of that stack that holds
    code (named in the row's first cell as `folder/`, relative to the README), and
    no row standing in for folders still to come."""
    stack = os.path.dirname(readme)
    with open(os.path.join(root, readme), encoding="utf-8") as text:
        lines = text.read().splitlines()
    named = set()
    offences = []
    for number, line in enumerate(lines, 1):
        if not line.startswith("|"):
            continue
        first_cell = line.split("|")[1]
        named.update(re.findall(r"`([^`]+)`", first_cell))
        if "(to come)" in first_cell:
            offences.append(f"{readme}:{number}: a row stands in for folders to come")
    for _, folders, _ in LAYERS:
        for folder in folders:
            if not folder.startswith(stack + "/"):
                continue
            full = os.path.join(root, folder)
            if not os.path.isdir(full) or not any(name.endswith(SOURCE_SUFFIXES)
                                                   for name in os.listdir(full)):
                continue
            row = folder[len(stack) + 1:] + "/"
            if row not in named:
                offences.append(f"{readme}: no row for the folder `{row}`")
    return offences


def compiler_dependencies(ninja, build):
    """Each object of the tree with the files the compiler read for it, its source first,
    from the build's dependency log (what text matching cannot see: includes through a
    macro, or found through an include folder by a bare name), and whether the log is
    older than the files it lists."""
    output = subprocess.run([ninja, "-C", build, "-t", "deps"], check=True, capture_output=True,
                            text=True).stdout
    files = []
    for line in output.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            files.append((line.split(":")[0], [], line.rstrip().endswith("(STALE)")))
            continue
        if files:
            files[-1][1].append(line.strip())
    return files


def check_compiler_dependencies(root, table, ninja, build):
    root = os.path.realpath(root)
    build = os.path.realpath(build)
    offences = []
    seen = set()
    # Objects share most of their headers: each path is resolved once.
    resolved = {}

    def realpath(path):
        if path not in resolved:
            resolved[path] = os.path.realpath(os.path.join(build, path))
        return resolved[path]

    for made, paths, stale in compiler_dependencies(ninja, build):
        # What an object read before its sources changed says nothing of what they
        # include now: a check on it would pass an include it cannot see.
        if stale:
            offences.append(f"{made}: built before its sources last changed: build, then check")
            continue
        inside = []
        for path in paths:
            full = realpath(path)
            if full.startswith(build + os.sep):
                # A source the build generated is judged by the folder whose target
                # compiles it; a generated header, by the source that read it.
                if full.endswith(COMPILED_SUFFIXES) and os.path.isfile(full):
                    folder = made.replace(os.sep, "/").split("/CMakeFiles/")[0]
                    inside.append((f"{folder}/{os.path.basename(full)}", True))
                continue
            if not full.startswith(root + os.sep):
                continue  # an outside header
            inside.append((os.path.relpath(full, root).replace(os.sep, "/"), False))
        for (source, generated), headers in sources_with_their_headers(inside):
            offences += source_dependency_offences(root, table, source, generated, headers, seen)
    return offences


def sources_with_their_headers(paths):
    """Splits one object's dependencies by source file. A unity batch compiles several
    sources in one object; the compiler lists each header after the source that first
    read it, so a header goes with the source before it."""
    groups = []
    for path, generated in paths:
        if path.endswith(COMPILED_SUFFIXES):
            groups.append(((path, generated), []))
        elif groups:
            groups[-1][1].append(path)
    return groups


def source_dependency_offences(root, table, source, generated, headers, seen):
    offences = []
    if not generated and not os.path.isfile(os.path.join(root, source)):
        return offences
    layer, _ = table.place(os.path.dirname(source))
    if layer is None:
        return offences  # reported by the include check
    is_test = is_test_file(source, table)
    for header in headers:
        used, used_test_material = table.place(os.path.dirname(header))
        if used is None or table.may_use(layer, is_test, used, used_test_material):
            continue
        if (source, header) in seen:
            continue
        seen.add((source, header))
        what = "test material of " if used_test_material and used not in table.test_only else ""
        where = "tests of " if is_test else ""
        made = " (generated)" if generated else ""
        offences.append(f"{source}{made}: the compiler read {header}: {where}{layer} may not include {what}{used}")
    return offences


def archive_symbols(archives):
    """For each static library, the symbols it defines for others and those it takes
    from outside, from one listing of them all (a run of nm costs far more than the
    symbols it reads). Weak definitions (inline functions, templates) are everyone's
    and count for none."""
    symbols = {archive: (set(), set()) for archive in archives}
    if not archives:
        return symbols
    output = subprocess.run(["nm", "-g", "-P", "-A", *archives], check=True, capture_output=True,
                            text=True).stdout
    for line in output.splitlines():
        # "archive[member]: name type value size"
        where, _, entry = line.partition(": ")
        fields = entry.split()
        archive = where.rsplit("[", 1)[0] if where.endswith("]") else where
        if len(fields) < 2 or archive not in symbols:
            continue
        if fields[1] in "TDBR":
            symbols[archive][0].add(fields[0])
        elif fields[1] in "Uwv":
            symbols[archive][1].add(fields[0])
    for defined, taken in symbols.values():
        taken -= defined
    return symbols


def check_linked_symbols(table, targets, build):
    """Every symbol a library of the tree takes from another comes from a layer it may
    use: an extern declaration written without its header passes every include check."""
    files = {}
    for name, (folder, kind, _) in targets.items():
        archive = os.path.join(build, folder, f"lib{name}.a")
        if kind == "STATIC_LIBRARY" and os.path.isfile(archive):
            files[name] = (folder, archive)
    symbols = archive_symbols([archive for _, archive in files.values()])
    archives = {name: (folder, *symbols[archive]) for name, (folder, archive) in files.items()}
    definers = {}
    for name, (_, defined, _) in archives.items():
        for symbol in defined:
            definers.setdefault(symbol, set()).add(name)
    offences = []
    for name, (folder, _, taken) in sorted(archives.items()):
        layer, test_material = table.place(folder)
        if layer is None:
            continue  # reported with its target
        is_test = test_material or name.endswith(("_test", "_test_support"))
        for symbol in sorted(taken):
            sources = definers.get(symbol, set()) - {name}
            if not sources or any(
                    table.may_use(layer, is_test, *library_place(table, other, archives))
                    for other in sources):
                continue
            offences.append(f"{folder}: library {name} ({layer}) takes {symbol} from "
                            f"{', '.join(sorted(sources))}, a layer it may not use")
    return offences


def library_place(table, name, archives):
    used, used_test_material = table.place(archives[name][0])
    return used, used_test_material or name.endswith("_test_support")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository's root")
    parser.add_argument("--targets", help="the target listing that the configuration wrote")
    parser.add_argument("--sources", help="the listing of which target compiles which file")
    parser.add_argument("--ninja", help="ninja, to read the build's dependency log")
    parser.add_argument("--build", help="the build folder whose dependency log is read")
    parser.add_argument("--readme", action="append", default=[],
                        help="a stack's README (relative to the root) that lists its folders")
    arguments = parser.parse_args()

    table = LayerTable(LAYERS, TEST_ONLY_LAYERS)
    files = tree_includes(arguments.source, table)
    offences = check_includes(table, files)
    if arguments.targets:
        targets = read_targets(arguments.targets)
        offences += check_targets(table, targets)
        sources = read_sources(arguments.sources) if arguments.sources else {}
        offences += check_linked_includes(table, targets, sources, files)
    if arguments.ninja and arguments.build:
        offences += check_compiler_dependencies(arguments.source, table, arguments.ninja,
                                                arguments.build)
    if arguments.targets and arguments.build:
        offences += check_linked_symbols(table, targets, arguments.build)
    for readme in arguments.readme:
        offences += check_readme_rows(arguments.source, readme)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} offence(s) against the layer table in cmake/check_layers.py")
        return 1
    print("Every include and every link of the project's targets keeps to its layer.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
