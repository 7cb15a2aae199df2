/*
 * Writes a one-line mount table and points environment variables into the temporary tree.
 */
#include "tessaro/adaptors/files/test_support/stick_tree.h"

#include <fstream>

namespace tvnDB::filetree_test {

StickTree::StickTree() {
    std::ofstream(drive_.Path("mountinfo.live"), std::ios::binary | std::ios::trunc)
        << "40 1 8:17 / " << drive_.MountPoint("stick").string()
        << " rw,nosuid,nodev,relatime shared:20 - vfat /dev/sdb1 rw,uid=1000,gid=1000\n";
    // The temporary stream above closes at the end of its statement, so the line is on disk before
    // the reload.
    drive_.Reload();
    environment_.Set("XDG_DATA_HOME", drive_.Path("share").string());
}

void StickTree::RunProgramFromStick() {
    std::filesystem::create_directories(OnStick("Tessaro"));
    environment_.Set("TESSARO_PROGRAM_DIR", OnStick("Tessaro").string());
}

} // namespace tvnDB::filetree_test
