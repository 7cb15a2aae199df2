#pragma once

// The drives can come from a prepared tree instead of the live system: when
// $TESSARO_DRIVE_TREE names a folder, its "mountinfo", "sys", "dev" and
// "udev" stand for /proc/self/mountinfo, /sys, /dev and /run/udev/data (the
// run command presents a scratch folder as a removable drive this way).

namespace platform {

// True when the variable was set and the tree put in place.
bool UseDriveSourcesFromEnvironment();

} // namespace platform
