#!/usr/bin/env python3
"""Builds the Debian package of the install, checks what it holds and what it depends on,
unpacks it into a scratch root with dpkg and runs the program from there."""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from check_install import scratch_environment, started_program_failures

ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)


def runtime_packages(install_script):
    with open(install_script, encoding="utf-8") as script:
        text = script.read()
    listed = re.search(r"runtime_packages=\(([^)]*)\)", text).group(1)
    return [word for line in listed.splitlines() for word in line.split("#")[0].split()]


def package_failures(root):
    failures = []
    share = os.path.join(root, "usr", "share")
    entry = os.path.join(share, "applications", "tessaro.desktop")
    if not os.path.isfile(entry):
        failures.append(f"{entry} is missing")
    elif shutil.which("desktop-file-validate"):
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        if checked.returncode != 0 or checked.stdout.strip():
            failures.append(f"{entry} is not a valid desktop entry: {checked.stdout}")
    for side in ICON_SIDES:
        icon = os.path.join(share, "icons", "hicolor", f"{side}x{side}", "apps", "tessaro.png")
        if not os.path.isfile(icon):
            failures.append(f"{icon} is missing")
    for page in ("tessaro.1", "kessaro_crawler.1"):
        if not os.path.isfile(os.path.join(share, "man", "man1", page)):
            failures.append(f"the manual page {page} is missing")
    resources = os.path.join(root, "usr", "lib", "tessaro", "resources")
    for demonstration in ("sample_data", "dialogs/100.dialog", "dialogs/9100.dialog",
                          "menus/200.menu"):
        if os.path.exists(os.path.join(resources, demonstration)):
            failures.append(f"{demonstration} is packaged but is no part of the program")
    return failures


def main():
    parser = argparse.ArgumentParser()
    for option in ("--build-dir", "--install-script", "--version"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    build_dir = os.path.realpath(args.build_dir)
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "out")
        subprocess.run(["cpack", "-G", "DEB", "--config",
                        os.path.join(build_dir, "CPackConfig.cmake"), "-B", output],
                       check=True, stdout=subprocess.DEVNULL)
        packages = glob.glob(os.path.join(output, "*.deb"))
        if len(packages) != 1:
            sys.exit(f"cpack made {packages}, not one package")
        depends = subprocess.run(["dpkg-deb", "-f", packages[0], "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        expected = runtime_packages(args.install_script)
        if [name.strip() for name in depends.split(",")] != expected:
            failures.append(f"the package depends on {depends.strip()!r}, not on {expected}")
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", packages[0], root], check=True)
        failures += package_failures(root)
        failures += started_program_failures(
            os.path.join(root, "usr", "bin", "tessaro"),
            os.path.join(root, "usr", "lib", "tessaro", "tessaro"), args.version, build_dir,
            scratch_environment(scratch))
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
