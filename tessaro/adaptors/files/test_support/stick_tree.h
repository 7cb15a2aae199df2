#pragma once

// A machine whose only drive is D:, a stick mounted on a folder of a
// temporary tree (its file system named FAT32 in the mount table, a real
// folder on disk), so that a listing of every drive stays inside the test's
// folder. The user's data folder (and so the trash) is in the tree too.

#include "platform/drives/test_support/fake_drive_tree.h"
#include "testing/files/scoped_environment.h"

#include <filesystem>
#include <string>

namespace tvnDB::filetree_test {

class StickTree {
public:
    StickTree();

    // "D:\<below>" on disk.
    std::filesystem::path OnStick(const std::filesystem::path& below = {}) const {
        return drive_.MountPoint("stick") / below;
    }
    std::filesystem::path Trash() const { return drive_.Path("share/Trash"); }
    // Puts the program on the stick, so that its drive is D:.
    void RunProgramFromStick();

private:
    platform::FakeDriveTree drive_;
    tvn::testfiles::ScopedEnvironment environment_;
};

} // namespace tvnDB::filetree_test
