#!/usr/bin/env python3
"""The install check's verdicts on installed trees made by hand: links where files belong,
links that do not lead where they should, and entries missing from the manifest."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_install  # noqa: E402


class InstallCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.prefix = self.folder.name
        self.lib = os.path.join(self.prefix, "lib/tessaro")
        self.bin = os.path.join(self.prefix, "bin")
        os.makedirs(self.lib)
        os.makedirs(self.bin)
        self.program = os.path.join(self.lib, "tessaro")
        with open(self.program, "w", encoding="utf-8") as program:
            program.write("program")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_deliverable_must_be_a_file_of_its_own(self):
        outside = os.path.join(self.prefix, "elsewhere.so")
        with open(outside, "w", encoding="utf-8") as library:
            library.write("library")
        linked = os.path.join(self.lib, "libNubilo.so")
        os.symlink(outside, linked)
        cases = [(self.program, 0), (linked, 1), (os.path.join(self.lib, "absent.so"), 1)]
        for path, count in cases:
            with self.subTest(path):
                self.assertEqual(len(check_install.deliverable_failures(path)), count)

    def test_a_program_link_leads_to_its_program_by_a_relative_path(self):
        cases = [("../lib/tessaro/tessaro", 0), (self.program, 1), ("../lib/tessaro/other", 1), (None, 1)]
        for target, count in cases:
            with self.subTest(target):
                link = os.path.join(self.bin, "tessaro")
                if os.path.lexists(link):
                    os.remove(link)
                if target is None:
                    with open(link, "w", encoding="utf-8") as copy:
                        copy.write("program")
                else:
                    os.symlink(target, link)
                self.assertEqual(len(check_install.program_link_failures(link, self.program)), count)

    def test_a_link_to_a_folder_must_be_in_the_manifest_too(self):
        os.symlink(self.lib, os.path.join(self.bin, "tessaro-folder"))
        manifest = os.path.join(self.prefix, "manifest.txt")
        with open(manifest, "w", encoding="utf-8") as listing:
            listing.write(self.program + "\n")
        failures = check_install.unrecorded_files(self.prefix, manifest)
        self.assertTrue(any("tessaro-folder" in failure for failure in failures), failures)
        self.assertFalse(any(failure.startswith(self.program) for failure in failures), failures)
        with open(manifest, "a", encoding="utf-8") as listing:
            listing.write(os.path.join(self.bin, "tessaro-folder") + "\n" + manifest + "\n")
        self.assertEqual(check_install.unrecorded_files(self.prefix, manifest), [])

    def test_a_prefix_whose_name_is_not_utf8_is_read_as_the_file_system_names_it(self):
        folder = os.path.join(os.fsencode(self.prefix), b"caf\xe9 \xff")
        os.makedirs(folder)
        resource = os.path.join(folder, b"fr.txt")
        with open(resource, "wb") as text:
            text.write(b"bonjour")
        manifest = os.path.join(os.fsencode(self.prefix), b"manifest.txt")
        with open(manifest, "wb") as listing:
            listing.write(b"\n".join([os.fsencode(self.program), resource, manifest]) + b"\n")
        self.assertEqual(check_install.unrecorded_files(self.prefix, os.fsdecode(manifest)), [])


if __name__ == "__main__":
    unittest.main()
