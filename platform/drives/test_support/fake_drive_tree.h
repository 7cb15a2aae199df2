#pragma once

// A fake machine for the drive calls: a copy of one of the trees kept under
// platform/drives/testdata (sysfs, /dev/disk/by-label, the udev database and
// mountinfo files) in a fresh temporary folder, put in place of the live
// system for as long as the object lives. "@TREE@" in a mountinfo file stands
// for the copy's folder; the mount points it names there are created.

#include "platform/drives/drives.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class FakeDriveTree {
public:
    // The machine is a folder of testdata; the mountinfo file one of its files.
    explicit FakeDriveTree(std::string_view machine = "pc",
                           std::string_view mountInfoFile = "mountinfo");
    ~FakeDriveTree();
    FakeDriveTree(const FakeDriveTree&) = delete;
    FakeDriveTree& operator=(const FakeDriveTree&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // A folder or file of the copy, by its path below the tree ("sys/devices/...").
    std::filesystem::path Path(std::string_view relative) const { return root_ / relative; }
    // Where the mountinfo mounts "@TREE@/mnt/<name>".
    std::filesystem::path MountPoint(std::string_view name) const { return root_ / "mnt" / name; }
    const DriveSources& Sources() const { return sources_; }

    // Puts the tree in place again after a test changed it (the drive table
    // is read from the mounts once, when the tree is put in place).
    void Reload();

private:
    const tvn::testfiles::TemporaryFolder folder_;
    const std::filesystem::path root_ = folder_.path();
    DriveSources sources_;
};

} // namespace platform
