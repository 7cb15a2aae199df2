#!/usr/bin/env python3
"""Installs the build into a temporary prefix, checks the layout and run paths, and runs
the installed program there with the build tree out of reach."""
import argparse
import os
import subprocess
import sys
import tempfile

DELIVERABLES = ["tessaro", "kessaro_crawler", "libKessaroAdapter.so", "libNubilo.so",
                "libtessaro_platform.so", "libNubiloFacade.so", "Strelvin.exe"]


def run_paths(path):
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                             text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
            if "(RUNPATH)" in line or "(RPATH)" in line]


def unrecorded_files(prefix, manifest):
    """Every file and link the install made is in its manifest, so that an uninstall by
    the manifest leaves nothing behind. A link to a folder is an entry of its own, and
    what lies behind it is not the install's."""
    # A name that is not UTF-8 is read as os.walk gives it, not refused.
    with open(manifest, encoding="utf-8", errors="surrogateescape") as listing:
        recorded = {os.path.normpath(line.rstrip("\n")) for line in listing if line.strip()}
    failures = []
    for folder, subfolders, names in os.walk(prefix):
        linked = [name for name in subfolders if os.path.islink(os.path.join(folder, name))]
        for name in names + linked:
            path = os.path.normpath(os.path.join(folder, name))
            if path not in recorded:
                failures.append(f"{path} is installed but not in {manifest}")
    return failures


def deliverable_failures(path):
    """A deliverable is a file of its own: a link would lead out of the install (into
    the build tree) and dangle once that is gone."""
    if os.path.islink(path):
        return [f"{path} is a link to {os.readlink(path)}, not a file"]
    if not os.path.isfile(path):
        return [f"{path} is missing"]
    return []


def program_link_failures(link, program):
    """A program's link in the bin folder leads to it by a relative path, so that it
    still does when the prefix is staged or moved."""
    if not os.path.islink(link):
        return [f"{link} is not a link"]
    if os.path.isabs(os.readlink(link)):
        return [f"{link} leads to {os.readlink(link)} by an absolute path"]
    if os.path.realpath(link) != os.path.realpath(program):
        return [f"{link} does not lead to {program}"]
    return []


def scratch_environment(folder):
    """A user whose home, settings and temporary files lie in the scratch folder."""
    return {"PATH": "/usr/bin:/bin", "HOME": folder,
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_STATE_HOME": os.path.join(folder, "state"),
            "TMPDIR": folder}


def started_program_failures(link, program, version, build_dir, environment):
    """The program, started by its link in the bin folder, answers its version and loads
    nothing from the build tree."""
    failures = []
    result = subprocess.run([link, "--version"], capture_output=True, text=True,
                            env=environment, cwd=environment["HOME"])
    if result.returncode != 0 or f"Tessaro {version}" not in result.stdout:
        failures.append(f"{link} --version gave {result.returncode}: "
                        f"{result.stdout}{result.stderr}")
    loaded = subprocess.run(["ldd", program], capture_output=True, text=True,
                            env=environment).stdout
    if build_dir in loaded:
        failures.append(f"{program} loads from the build tree:\n{loaded}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cmake", "--build-dir", "--install-dir", "--bin-dir", "--version"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    build_dir = os.path.realpath(args.build_dir)
    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([args.cmake, "--install", build_dir, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        folder = os.path.join(prefix, args.install_dir)
        for name in DELIVERABLES:
            path = os.path.join(folder, name)
            problems = deliverable_failures(path)
            if problems:
                failures += problems
                continue
            for run_path in run_paths(path):
                if build_dir in run_path or run_path != "$ORIGIN":
                    failures.append(f"{path} has the run path {run_path!r}")
        # Dialog templates and menus are read from "resources" beside the program.
        for resource in ("dialogs/103.dialog", "menus/147.menu"):
            path = os.path.join(folder, "resources", resource)
            if not os.path.isfile(path) or os.path.islink(path):
                failures.append(f"{path} is missing")
        failures += unrecorded_files(prefix, os.path.join(build_dir, "install_manifest.txt"))
        for name in ("tessaro", "kessaro_crawler"):
            failures += program_link_failures(os.path.join(prefix, args.bin_dir, name),
                                              os.path.join(folder, name))
        failures += started_program_failures(
            os.path.join(prefix, args.bin_dir, "tessaro"), os.path.join(folder, "tessaro"),
            args.version, build_dir, scratch_environment(prefix))
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
