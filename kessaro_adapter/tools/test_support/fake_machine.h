#pragma once

#include <string>
#include <vector>

#include "testing/files/temporary_folder.h"

namespace tvn::tools::testing {

// One line of the fake mount table.
struct FakeMount {
    std::string mountPoint; // a real folder (made if missing)
    std::string fileSystemType;
    std::string source;
    std::string numbers; // "8:17"
};

// Points the drive and USB tools at the device tree and device folder kept with the
// tests (an internal disk sda, a two-partition USB stick sdb with serial 0123456789AB,
// a stick sdc without serial behind a hub) and at a mount table the test writes.
// Everything is put back when the object goes.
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

    std::string mountPoint(const std::string& name) const { return folder.Narrow(name); }
    static std::string testData();

private:
    testfiles::TemporaryFolder folder;
};

} // namespace tvn::tools::testing
