#!/usr/bin/env python3
"""Runs the layer check on small trees it makes, so a check that lets an
offence through fails here."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text=""):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)

    def run_check(self, targets=None, sources=(), extra=()):
        command = [sys.executable, CHECK, "--source", self.root, *extra]
        if targets is not None:
            self.write("build/CMakeCache.txt")
            self.write("build/layer_targets.tsv", "".join("\t".join(row) + "\n" for row in targets))
            self.write("build/layer_sources.tsv", "".join("\t".join(row) + "\n" for row in sources))
            command += ["--targets", os.path.join(self.root, "build/layer_targets.tsv"),
                        "--sources", os.path.join(self.root, "build/layer_sources.tsv")]
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()

    def run_check_with_dependency_log(self, log):
        # A stand-in ninja whose "-t deps" prints the given dependency log.
        self.write("deps.txt", log)
        ninja = os.path.join(self.root, "ninja")
        self.write("ninja", f"#!/bin/sh\ncat {os.path.join(self.root, 'deps.txt')}\n")
        os.chmod(ninja, 0o755)
        return self.run_check(extra=["--ninja", ninja, "--build", os.path.join(self.root, "build")])

    def test_includes_of_lower_layers_and_outside_headers_pass(self):
        self.write("platform/text/format.h")
        self.write("tessaro/toolbox/trace_log.h", '#include "platform/text/format.h"\n#include <string>\n')
        self.write("tessaro/items/mail_item.cpp", '#include "tessaro/toolbox/trace_log.h"\n#include "mail_item.h"\n')
        self.write("tessaro/items/mail_item.h", '#include "tessaro/interfaces/progress.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 0, output)

    def test_each_kind_of_offence_is_reported_with_its_line(self):
        cases = [
            ("a higher layer", "platform/text/format.cpp", '#include "tessaro/toolbox/trace_log.h"',
             'platform/text/format.cpp:2: #include "tessaro/toolbox/trace_log.h": platform/text may not include toolbox'),
            ("a sibling", "tessaro/toolbox/images/jpeg.cpp", '#include "tessaro/toolbox/crypto/digests.h"',
             'tessaro/toolbox/images/jpeg.cpp:2: #include "tessaro/toolbox/crypto/digests.h": '
             'toolbox/images may not include toolbox/crypto'),
            ("another stack", "kessaro_adapter/tools/zip.cpp", "#include <tessaro/toolbox/base64.h>",
             "kessaro_adapter/tools/zip.cpp:2: #include <tessaro/toolbox/base64.h>: "
             "kessaro_adapter/tools may not include toolbox"),
            ("test support outside a test", "tessaro/datasources/cdb.cpp", '#include "testing/files/temporary_folder.h"',
             'tessaro/datasources/cdb.cpp:2: #include "testing/files/temporary_folder.h": '
             'datasources may not include testing/files'),
            ("a layer's test material outside a test", "tessaro/datasources/cdb.h",
             '#include "tessaro/items/test_support/trace_capture.h"',
             'tessaro/datasources/cdb.h:2: #include "tessaro/items/test_support/trace_capture.h": '
             'datasources may not include test material of items'),
            ("a higher layer's test material in a test", "tessaro/toolbox/files_test.cpp",
             '#include "tessaro/items/test_support/trace_capture.h"',
             'tessaro/toolbox/files_test.cpp:2: #include "tessaro/items/test_support/trace_capture.h": '
             'tests of toolbox may not include test material of items'),
            ("a folder in no layer", "tessaro/unplaced/unplaced.cpp", '#include "platform/text/format.h"',
             "tessaro/unplaced/unplaced.cpp: the folder tessaro/unplaced is in no layer of cmake/check_layers.py"),
        ]
        for what, path, include, expected in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                self.write(path, "// first line\n" + include + "\n")
                status, output = self.run_check()
                self.assertEqual(status, 1, output)
                self.assertEqual(output[0], expected)

    def test_tests_may_use_testing_and_lower_test_material(self):
        self.write("tessaro/datasources/cdb_test.cpp",
                   '#include "testing/files/temporary_folder.h"\n'
                   '#include "tessaro/items/test_support/trace_capture.h"\n')
        self.write("tessaro/items/test_support/trace_capture.cpp", '#include "testing/files/temporary_folder.h"\n')
        status, output = self.run_check()
        self.assertEqual(status, 0, output)

    def test_links_between_targets_follow_the_layers(self):
        self.write("platform/text/format.cpp")
        targets = [
            ("platform_text", "platform/text", "STATIC_LIBRARY", "tessaro_items"),
            ("tessaro_items", "tessaro/items", "STATIC_LIBRARY", "platform_text", "GTest::gtest"),
            ("tessaro_items_test_support", "tessaro/items", "STATIC_LIBRARY", "tessaro_items", "testing_files"),
            ("tessaro_datasources", "tessaro/datasources", "STATIC_LIBRARY",
             "$<LINK_ONLY:tessaro_items_test_support>"),
            ("tessaro_datasources_test", "tessaro/datasources", "EXECUTABLE", "tessaro_items_test_support",
             "testing_files"),
            ("testing_files", "testing/files", "STATIC_LIBRARY"),
        ]
        status, output = self.run_check(targets)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:2], [
            "platform/text/CMakeLists.txt: target platform_text (platform/text) may not link tessaro_items (items)",
            "tessaro/datasources/CMakeLists.txt: target tessaro_datasources (datasources) "
            "may not link tessaro_items_test_support (items)",
        ])
        self.assertEqual(len(output), 3)  # and the count

    def test_a_file_includes_only_what_its_target_links(self):
        self.write("tessaro/items/mail_item.h", '#include "platform/text/format.h"\n')
        self.write("tessaro/items/mail_item_test.cpp",
                   '#include "tessaro/items/mail_item.h"\n#include "testing/files/temporary_folder.h"\n')
        self.write("tessaro/items/test_support/trace_capture.h", '#include "testing/files/temporary_folder.h"\n')
        self.write("tessaro/datasources/cdb.cpp", '#include "tessaro/items/mail_item.h"\n')
        # One folder, two programs: each file answers to the target that compiles it.
        self.write("bench/items_bench.cpp", '#include "tessaro/items/mail_item.h"\n')
        self.write("bench/text_bench.cpp", '#include "tessaro/items/mail_item.h"\n')
        targets = [
            ("platform_text", "platform/text", "STATIC_LIBRARY"),
            ("tessaro_items", "tessaro/items", "STATIC_LIBRARY"),
            ("tessaro_items_test", "tessaro/items", "EXECUTABLE", "tessaro_items", "testing_files"),
            ("tessaro_datasources", "tessaro/datasources", "STATIC_LIBRARY", "tessaro_items"),
            ("testing_files", "testing/files", "STATIC_LIBRARY"),
            ("items_bench", "bench", "EXECUTABLE", "tessaro_items"),
            ("text_bench", "bench", "EXECUTABLE", "platform_text"),
        ]
        sources = [("bench/items_bench.cpp", "items_bench"), ("bench/text_bench.cpp", "text_bench")]
        status, output = self.run_check(targets, sources)
        self.assertEqual(status, 1, output)
        # Header-only test support has no target of its own and is left to the layer rules.
        self.assertEqual(output[:-1], [
            'bench/text_bench.cpp:1: #include "tessaro/items/mail_item.h": text_bench does not link tessaro_items',
            'tessaro/items/mail_item.h:1: #include "platform/text/format.h": tessaro_items does not link platform_text',
        ])

    def test_an_include_with_a_comment_inside_is_still_read(self):
        for line in ('#include /* the trace */ "tessaro/toolbox/trace_log.h"',
                     '# /* old */ include "tessaro/toolbox/trace_log.h" // the trace'):
            with self.subTest(line):
                self.write("platform/text/format.cpp", line + "\n")
                status, output = self.run_check()
                self.assertEqual(status, 1, output)
                self.assertTrue(output[0].startswith("platform/text/format.cpp:1: "), output)

    def test_links_through_generator_expressions_and_aliases_follow_the_layers(self):
        targets = [
            ("platform_text", "platform/text", "STATIC_LIBRARY", "$<BUILD_INTERFACE:tessaro_items>"),
            ("platform_win32", "platform/win32", "STATIC_LIBRARY", "$<$<CONFIG:Debug>:tessaro_items>"),
            ("platform_places", "platform/places", "STATIC_LIBRARY", "tessaro::items"),
            ("tessaro::items", "tessaro/items", "ALIAS", "tessaro_items"),
            ("tessaro_items", "tessaro/items", "STATIC_LIBRARY"),
        ]
        status, output = self.run_check(targets)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/places/CMakeLists.txt: target platform_places (platform/places) may not link tessaro::items (items)",
            "platform/text/CMakeLists.txt: target platform_text (platform/text) may not link tessaro_items (items)",
            "platform/win32/CMakeLists.txt: target platform_win32 (platform/win32) may not link tessaro_items (items)",
        ])

    def test_includes_the_compiler_read_follow_the_layers(self):
        # Through a macro, and by a bare name found through another layer's include folder:
        # text matching sees neither, the compiler's dependency log sees both.
        self.write("platform/text/format.cpp", '#define TRACE "tessaro/toolbox/trace_log.h"\n#include TRACE\n')
        self.write("platform/win32/handles.cpp", '#include "trace_log.h"\n')
        self.write("tessaro/toolbox/trace_log.h")
        self.write("tessaro/items/mail_item.cpp", '#include "trace_log.h"\n')
        self.write("build/CMakeCache.txt")
        self.write("build/generated/table.h")
        log = ("platform/text/CMakeFiles/platform_text.dir/format.cpp.o: #deps 3, deps mtime 1 (VALID)\n"
               "    ../platform/text/format.cpp\n    /usr/include/stdc-predef.h\n"
               "    ../tessaro/toolbox/trace_log.h\n\n"
               "platform/win32/CMakeFiles/platform_win32.dir/handles.cpp.o: #deps 3, deps mtime 1 (VALID)\n"
               "    ../platform/win32/handles.cpp\n    generated/table.h\n    ../tessaro/toolbox/trace_log.h\n\n"
               "tessaro/items/CMakeFiles/tessaro_items.dir/mail_item.cpp.o: #deps 2, deps mtime 1 (VALID)\n"
               "    ../tessaro/items/mail_item.cpp\n    ../tessaro/toolbox/trace_log.h\n\n")
        status, output = self.run_check_with_dependency_log(log)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/text/format.cpp: the compiler read tessaro/toolbox/trace_log.h: platform/text may not include toolbox",
            "platform/win32/handles.cpp: the compiler read tessaro/toolbox/trace_log.h: "
            "platform/win32 may not include toolbox",
        ])

    def test_a_unity_batch_judges_each_header_by_the_source_that_read_it(self):
        # One object compiles files of several folders: a header belongs to the source
        # listed before it, not to the batch's first file.
        self.write("platform/files/listing.cpp")
        self.write("platform/registry/registry.cpp", '#include "platform/registry/registry.h"\n')
        self.write("platform/registry/registry.h")
        self.write("tessaro/toolbox/trace_log.h")
        self.write("build/CMakeCache.txt")
        self.write("build/platform/Unity/unity_0_cxx.cxx")
        log = ("platform/CMakeFiles/platform_runtime.dir/Unity/unity_0_cxx.cxx.o: #deps 5, deps mtime 1 (VALID)\n"
               "    platform/Unity/unity_0_cxx.cxx\n    ../platform/files/listing.cpp\n"
               "    ../platform/registry/registry.cpp\n    ../platform/registry/registry.h\n"
               "    ../tessaro/toolbox/trace_log.h\n\n")
        status, output = self.run_check_with_dependency_log(log)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/registry/registry.cpp: the compiler read tessaro/toolbox/trace_log.h: "
            "platform/registry may not include toolbox",
        ])

    def test_an_object_built_before_its_sources_changed_is_not_taken_as_checked(self):
        # The log of an object not rebuilt since an edit lists what the source included
        # before: an include added by the edit would pass unseen.
        self.write("platform/text/format.cpp")
        self.write("build/CMakeCache.txt")
        log = ("platform/text/CMakeFiles/platform_text.dir/format.cpp.o: #deps 1, deps mtime 1 (STALE)\n"
               "    ../platform/text/format.cpp\n\n")
        status, output = self.run_check_with_dependency_log(log)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/text/CMakeFiles/platform_text.dir/format.cpp.o: built before its sources "
            "last changed: build, then check",
        ])

    def compile_archive(self, folder, name, text):
        source = os.path.join(self.root, folder, f"{name}.c")
        self.write(os.path.join(folder, f"{name}.c"), text)
        made = os.path.join(self.root, "build", folder)
        os.makedirs(made, exist_ok=True)
        subprocess.run(["cc", "-c", source, "-o", os.path.join(made, f"{name}.o")], check=True)
        subprocess.run(["ar", "rcs", os.path.join(made, f"lib{name}.a"), os.path.join(made, f"{name}.o")],
                       check=True)

    def test_a_symbol_taken_from_a_higher_layer_is_found_in_the_built_libraries(self):
        # An extern declaration needs no include: only the libraries show the call upwards.
        self.compile_archive("tessaro/toolbox", "tessaro_toolbox",
                             "int TraceLine(void) { return 1; }\n")
        self.compile_archive("platform/text", "platform_text",
                             "int TraceLine(void);\nint Format(void) { return TraceLine(); }\n")
        self.compile_archive("tessaro/items", "tessaro_items",
                             "int TraceLine(void);\nint Item(void) { return TraceLine(); }\n")
        targets = [("tessaro_toolbox", "tessaro/toolbox", "STATIC_LIBRARY"),
                   ("platform_text", "platform/text", "STATIC_LIBRARY"),
                   ("tessaro_items", "tessaro/items", "STATIC_LIBRARY", "tessaro_toolbox")]
        status, output = self.run_check(targets, extra=["--build", os.path.join(self.root, "build")])
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/text: library platform_text (platform/text) takes TraceLine from "
            "tessaro_toolbox, a layer it may not use",
        ])

    def test_a_generated_source_is_judged_by_the_folder_that_compiles_it(self):
        # A source the build writes (a table from data files) lies in the build folder; what
        # it includes is still held to the layer of the folder whose target compiles it.
        self.write("tessaro/toolbox/trace_log.h")
        self.write("platform/text/format.h")
        self.write("build/CMakeCache.txt")
        self.write("build/platform/text/generated/table.cpp")
        log = ("platform/text/CMakeFiles/platform_text.dir/generated/table.cpp.o: #deps 3, deps mtime 1 (VALID)\n"
               "    platform/text/generated/table.cpp\n    ../platform/text/format.h\n"
               "    ../tessaro/toolbox/trace_log.h\n\n")
        status, output = self.run_check_with_dependency_log(log)
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], [
            "platform/text/table.cpp (generated): the compiler read tessaro/toolbox/trace_log.h: "
            "platform/text may not include toolbox",
        ])

    def test_the_readme_has_a_row_for_every_folder_of_its_stack(self):
        self.write("tessaro/items/mail_item.h")
        self.write("tessaro/update/auto_update.cpp")
        self.write("tessaro/adaptors/CMakeLists.txt")  # no code of its own: no row
        self.write("tessaro/adaptors/files/folder_tree.cpp")
        table = "| folder | library |\n|---|---|\n| `items/` | `tessaro_items` |\n"
        self.write("tessaro/README.md", table + "| `adaptors/files/` | `tessaro_adaptors_files` |\n")
        status, output = self.run_check(extra=["--readme", "tessaro/README.md"])
        self.assertEqual(status, 1, output)
        self.assertEqual(output[:-1], ["tessaro/README.md: no row for the folder `update/`"])

        self.write("tessaro/README.md", table + "| (to come) | | more adaptors |\n")
        status, output = self.run_check(extra=["--readme", "tessaro/README.md"])
        self.assertEqual(output[:-1], [
            "tessaro/README.md:4: a row stands in for folders to come",
            "tessaro/README.md: no row for the folder `update/`",
            "tessaro/README.md: no row for the folder `adaptors/files/`",
        ])

        self.write("tessaro/README.md", table + "| `update/` | |\n| `adaptors/files/` | |\n")
        status, output = self.run_check(extra=["--readme", "tessaro/README.md"])
        self.assertEqual(status, 0, output)


class IncludeCircleTest(unittest.TestCase):
    """Files in one folder that used to include each other, in pairs or round a longer circle
    (a file's header or source including the next one's header); the pieces they shared moved
    down or are reached through a lower piece, and no circle among them comes back."""

    ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    BROKEN = [("tessaro/internet/smtp_client", "tessaro/internet/direct_delivery"),
              ("platform/ui/core/window", "platform/ui/core/painting"),
              ("platform/ui/core/message_queue", "platform/ui/core/window_tree"),
              ("kessaro_crawler/crawler/backup_statistics2",
               "kessaro_crawler/crawler/backup_queue_manager"),
              ("platform/ui/mfc/cwin_app", "platform/ui/mfc/cwnd", "platform/ui/mfc/data_exchange",
               "platform/ui/mfc/cimage_list"),
              ("platform/ui/core/window", "platform/ui/core/window_tree", "platform/ui/core/cursors",
               "platform/ui/core/input_state")]

    def includes(self, module, other):
        header = os.path.basename(other) + ".h"
        for suffix in (".h", ".cpp"):
            path = os.path.join(self.ROOT, module + suffix)
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8") as source:
                for line in source:
                    if re.match(r'\s*#\s*include\s*"(?:[^"]*/)?' + re.escape(header) + '"', line):
                        return True
        return False

    def circle(self, modules):
        """A circle of includes among the modules, as a list, or None."""
        edges = {module: [other for other in modules
                          if other != module and self.includes(module, other)]
                 for module in modules}
        state = {}

        def visit(module, path):
            state[module] = "open"
            for other in edges[module]:
                if state.get(other) == "open":
                    return path[path.index(other):] + [other]
                if other not in state:
                    found = visit(other, path + [other])
                    if found:
                        return found
            state[module] = "done"
            return None

        for module in modules:
            if module not in state:
                found = visit(module, [module])
                if found:
                    return found
        return None

    def test_files_that_included_each_other_no_longer_do(self):
        for group in self.BROKEN:
            with self.subTest(group[0]):
                self.assertIsNone(self.circle(group))

    def test_a_circle_round_three_files_is_found(self):
        with tempfile.TemporaryDirectory() as root:
            for name, other in (("a", "b"), ("b", "c"), ("c", "a")):
                with open(os.path.join(root, name + ".cpp"), "w", encoding="utf-8") as source:
                    source.write('#include "dir/%s.h"\n' % other)
            probe = IncludeCircleTest("test_a_circle_round_three_files_is_found")
            probe.ROOT = root
            self.assertEqual(probe.circle(["a", "b", "c"]), ["a", "b", "c", "a"])
            self.assertIsNone(probe.circle(["a", "b"]))


if __name__ == "__main__":
    unittest.main()
