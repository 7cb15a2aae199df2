#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's main job on its embedded
# default: a profile on a scratch drive synchronised with the sample data the repository
# ships (resources/sample_data), twice, with a report of what the store holds. The
# second start opens the main window: on the display when there is one (it stays until
# closed), else under xvfb-run, where it synchronises, saves a picture of itself
# (build/run/main_window.png) and ends. TESSARO_SCRIPTED=1 runs the scripted way on a
# display too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
program="$PWD/$build_dir/bin/tessaro"
scratch="$PWD/$build_dir/run"

# A fresh machine each time: the user's home (a copy of the sample data), the program's
# configuration, log and runtime folders, and the "drive" that holds the profile.
rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/drive" "$scratch/config" "$scratch/state" "$scratch/runtime" \
  "$scratch/drives/sys/dev/block/8:17"
chmod 700 "$scratch/runtime"
cp -R resources/sample_data/home/. "$scratch/home/"
# The simulated registry: where the mail store lies and which mail client is the default.
cp resources/sample_data/registry.reg "$scratch/config/registry.reg"

# The drives stand-in shows the scratch drive folder as a removable medium (a USB
# stick's partition) and everything else as the system disk.
# Escaped as the mount table escapes its fields: backslash first, then blank and tab.
drive_mount=$(printf '%s' "$scratch/drive" | sed -e 's/\\/\\134/g' -e 's/ /\\040/g' -e 's/\t/\\011/g')
printf '1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n' > "$scratch/drives/mountinfo"
printf '40 1 8:17 / %s rw,relatime shared:20 - vfat /dev/sdb1 rw\n' "$drive_mount" >> "$scratch/drives/mountinfo"
echo 1 > "$scratch/drives/sys/dev/block/8:17/removable"

launcher=()
scripted=${TESSARO_SCRIPTED:-}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  launcher=(xvfb-run -a -s "-screen 0 1280x800x24")
  scripted=1
fi
picture=""
if [ -n "$scripted" ]; then
  picture="$scratch/main_window.png"
fi

run_program() {
  "${launcher[@]}" env TESSARO_MAIN_WINDOW_PICTURE="$picture" HOME="$scratch/home" USERPROFILE="$scratch/home" USERNAME=Sample XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/state" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
    TMPDIR="$scratch" TESSARO_DRIVE_TREE="$scratch/drives" TESSARO_REGISTRY_FILE="$scratch/config/registry.reg" \
    "$program" --datapath="$scratch/drive" --profile=Sample --pwd=sample-password
}

echo "== First start: no profile yet, the set-up makes one on the drive"
run_program
echo "== Second start: the password opens the profile and the main window; it is synchronised, then again"
run_program
echo "== The profile on the drive"
find "$scratch/drive" -type f | sed "s|$scratch/||" | sort
