#pragma once

#include <string>
#include <vector>

#include "platform/drives/test_support/fake_drive_tree.h"

namespace tvn::tools::testing {

// One line of the fake mount table.
struct FakeMount {
    std::string mountPoint; // a real folder (made if missing)
    std::string fileSystemType;
    std::string source;
    std::string numbers; // "8:17"
};

// Points the drive and USB tools at a copy of the machine "hub-and-sticks" of the
// platform's drive trees (an internal disk sda, a two-partition USB stick sdb with serial
// 0123456789AB, a stick sdc without serial behind a hub) and at a mount table the test
// writes. Everything is put back when the object goes.
class FakeMachine {
public:
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    // Replaces the mount table; like a real plug-in, the drive list sees it only after
    // resetLogicalDrives.
    void setMounts(const std::vector<FakeMount>& mounts);
    // "/" on sda2 (C:), sdb1 at media/BACKUP (D:), sdb2 at media/SECOND (E:), sdc at
    // media/STICK (F:) and a network share at net (no letter). Resets the drive list.
    void mountStandardDrives();

    std::string mountPoint(const std::string& name) const { return tree.Path(name).string(); }
    // The machine's tree in the sources, for readers that take their root directly.
    static std::string testData();

private:
    platform::FakeDriveTree tree{"hub-and-sticks"};
};

} // namespace tvn::tools::testing
