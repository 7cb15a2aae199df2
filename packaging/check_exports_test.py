#!/usr/bin/env python3
"""Runs the export check on small libraries it builds, so a check that lets a leaked
name through fails here.

    check_exports_test.py <C++ compiler>
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_exports.py")
COMPILER = "c++"

# An outside library with a class whose destructor is inline, and ours, which uses it.
OUTSIDE = """
struct TiXmlThing { TiXmlThing(); virtual ~TiXmlThing() {} int value; };
TiXmlThing::TiXmlThing() : value(1) {}
"""
OURS = """
struct TiXmlThing { TiXmlThing(); virtual ~TiXmlThing() {} int value; };
__attribute__((visibility("default"))) int CreateThing() { TiXmlThing thing; return thing.value; }
"""


class ExportCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        os.makedirs(os.path.join(self.root, "outside"))
        os.makedirs(os.path.join(self.root, "ours"))
        self.build("outside/libthing.so", OUTSIDE)

    def tearDown(self):
        self.folder.cleanup()

    def build(self, library, source, *options):
        source_path = os.path.join(self.root, library + ".cpp")
        with open(source_path, "w", encoding="utf-8") as file:
            file.write(source)
        subprocess.run([COMPILER, "-shared", "-fPIC", "-o", os.path.join(self.root, library),
                        source_path, *options], check=True)

    def check(self, patterns, *options):
        with open(os.path.join(self.root, "patterns"), "w", encoding="utf-8") as file:
            file.write(patterns)
        outside = os.path.join(self.root, "outside")
        ours = os.path.join(self.root, "ours")
        self.build("ours/libours.so", OURS, "-L" + outside, "-lthing", "-Wl,-rpath," + outside,
                   *options)
        done = subprocess.run([sys.executable, CHECK, "--patterns", os.path.join(self.root, "patterns"),
                               os.path.join(ours, "libours.so")], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_a_name_of_an_outside_library_fails_even_where_a_pattern_allows_it(self):
        status, output = self.check(".*\n")
        self.assertEqual(status, 1, output)
        self.assertIn("'TiXmlThing::~TiXmlThing()', a name of an outside library it loads", output)
        self.assertNotIn("CreateThing", output)

    def test_a_library_that_keeps_the_outside_names_inside_passes(self):
        status, output = self.check("CreateThing\\(\\)\n", "-fvisibility=hidden")
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        COMPILER = sys.argv.pop(1)
    unittest.main()
