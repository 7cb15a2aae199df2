/*
 * Builds a pretend Linux machine for drive tests: setMounts writes a mountinfo-style table into
 * the fake tree, and resetting the engine's drive list makes it pick the table up. A test
 * constructs the object, which starts with an empty table, and then fills in its mounts.
 * Destruction hands the drive sources back to the system.
 */
#include "kessaro_adapter/tools/test_support/fake_machine.h"

#include <filesystem>
#include <fstream>

#include "kessaro_adapter/tools/file_system_tools.h"
#include "platform/drives/drives.h"
#include "testing/files/source_path.h"

namespace tvn::tools::testing {

std::string FakeMachine::testData() {
    return testfiles::SourcePath("platform/drives/testdata/hub-and-sticks").string();
}

FakeMachine::FakeMachine() {
    setMounts({});
    FileSystemTools::resetLogicalDrives();
}

FakeMachine::~FakeMachine() {
    // Back to the live machine before the engine's drive list is read again.
    platform::UseSystemDriveSources();
    FileSystemTools::resetLogicalDrives();
}

void FakeMachine::setMounts(const std::vector<FakeMount>& mounts) {
    std::ofstream table(tree.Sources().mountInfo, std::ios::trunc);
    int id = 20;
    for (const FakeMount& mount : mounts) {
        if (mount.mountPoint != "/")
            std::filesystem::create_directories(mount.mountPoint);
        // As first entry, {"/", "ext4", "/dev/sda2", "8:2"} becomes "20 1 8:2 / / rw,relatime -
        // ext4 /dev/sda2 rw"; the next line gets id 21.
        table << id++ << " 1 " << mount.numbers << " / " << mount.mountPoint << " rw,relatime - "
              << mount.fileSystemType << " " << mount.source << " rw\n";
    }
}

void FakeMachine::mountStandardDrives() {
    setMounts({
        {"/", "ext4", "/dev/sda2", "8:2"},
        {"/proc", "proc", "proc", "0:22"},
        {mountPoint("media/BACKUP"), "vfat", "/dev/sdb1", "8:17"},
        {mountPoint("media/SECOND"), "vfat", "/dev/sdb2", "8:18"},
        {mountPoint("media/STICK"), "exfat", "/dev/sdc", "8:32"},
        {mountPoint("net"), "nfs4", "server:/export", "0:50"},
    });
    FileSystemTools::resetLogicalDrives();
}

} // namespace tvn::tools::testing
