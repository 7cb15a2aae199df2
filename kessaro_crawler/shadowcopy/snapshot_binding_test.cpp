/*
 * Checks the version classes, the choice of entry point, the release of backup components and the
 * rule that picks components, all against a scripted snapshot service and a settable system
 * version. The version answers and the library binding are cached for the whole process, so the
 * fixture clears them around each test. A test that changes the version or the library state
 * halfway has to reset the caches itself before the change can show. The component tests need no
 * service and work on plain lists.
 */
#include "kessaro_crawler/shadowcopy/snapshot_binding.h"

#include "platform/shadowcopy/test_support/scripted_snapshot.h"
#include "platform/win32/last_error.h"
#include "platform/win32/system_info.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

using platform::testing::ScriptedSnapshotService;

// The cached answers and the binding start afresh for each test, and the
// system version is put back afterwards.
class SnapshotBindingTest : public ::testing::Test {
protected:
    SnapshotBindingTest() { ResetSnapshotBindingForTests(); }
    // The simulated version and library state outlive a test as well, so both go back to their
    // defaults here together with the caches; otherwise the next test would start from this one's
    // system.
    ~SnapshotBindingTest() override {
        platform::SetWindowsVersionForTests();
        platform::SnapshotLibraryStateForTests() = {};
        ResetSnapshotBindingForTests();
    }
};

TEST_F(SnapshotBindingTest, VersionClassesFollowThePlatformAndTheVersion) {
    struct Case {
        DWORD platformId, major, minor;
        int expected;
    };
    // The rows sit on both sides of each limit. On the older platform, 4.9 still gives 0 while
    // 4.10 gives 2, and 4.89 gives 2 while 4.90 gives 3, so minor numbers compare as integers and
    // not as decimal fractions. A major version of 3 there falls through to 3.
    const Case cases[] = {
        {VER_PLATFORM_WIN32_NT, 10, 0, 6},      {VER_PLATFORM_WIN32_NT, 6, 0, 6},
        {VER_PLATFORM_WIN32_NT, 5, 2, 5},       {VER_PLATFORM_WIN32_NT, 5, 1, 5},
        {VER_PLATFORM_WIN32_NT, 5, 0, 4},       {VER_PLATFORM_WIN32_NT, 4, 0, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0},  {VER_PLATFORM_WIN32_WINDOWS, 4, 9, 0},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2}, {VER_PLATFORM_WIN32_WINDOWS, 4, 89, 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3}, {VER_PLATFORM_WIN32_WINDOWS, 3, 0, 3},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message()
                     << item.platformId << " " << item.major << "." << item.minor);
        EXPECT_EQ(WindowsVersionClassOf(item.platformId, item.major, item.minor), item.expected);
    }
}

TEST_F(SnapshotBindingTest, TheRunningVersionIsReadOnceOnly) {
    platform::SetWindowsVersionForTests({5, 2, 3790, VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(GetWindowsVersionClass(), 5);
    EXPECT_TRUE(IsWindows2003());
    // The version changes from 5.2 to 5.0 without a reset, so both functions must still give the
    // answers cached for 5.2. Only after the reset below do they see 5.0, which is class 4 and not
    // 5.2 or later.
    platform::SetWindowsVersionForTests({5, 0, 2195, VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(GetWindowsVersionClass(), 5);
    EXPECT_TRUE(IsWindows2003());
    ResetSnapshotBindingForTests();
    EXPECT_EQ(GetWindowsVersionClass(), 4);
    EXPECT_FALSE(IsWindows2003());
}

TEST_F(SnapshotBindingTest, OlderSystemsUseTheLinkedEntryNewerOnesTheLibraryLoadedOnce) {
    ScriptedSnapshotService service;
    // Version 5.0 is class 4, so the linked entry is taken and the count of library loads has to
    // stay at zero.
    platform::SetWindowsVersionForTests({5, 0, 2195, VER_PLATFORM_WIN32_NT});
    IVssBackupComponents* components = nullptr;
    EXPECT_EQ(CreateBackupComponents(&components), S_OK);
    components->Release();
    EXPECT_EQ(platform::SnapshotLibraryStateForTests().loads, 0);

    // The cached class 4 would otherwise hide the new version 6.1, and the run-time entry would
    // not be reached.
    ResetSnapshotBindingForTests();
    platform::SetWindowsVersionForTests({6, 1, 7601, VER_PLATFORM_WIN32_NT});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CreateBackupComponents(&components), S_OK);
        components->Release();
    }
    // Two rounds of creation share one load and one lookup, while each round gives an object of
    // its own, released in the loop. The live count of 0 covers those two and the one from the
    // linked entry.
    EXPECT_EQ(platform::SnapshotLibraryStateForTests().loads, 1);
    EXPECT_EQ(platform::SnapshotLibraryStateForTests().lookups, 1);
    EXPECT_EQ(service.Script().liveObjects, 0);
}

TEST_F(SnapshotBindingTest, AMissingLibraryOrEntryIsAFailureThatIsNotTriedAgain) {
    platform::SnapshotLibraryStateForTests().libraryPresent = false;
    IVssBackupComponents* components = nullptr;
    EXPECT_EQ(CreateBackupComponents(&components), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    // The library is present again, yet the first failure is what the binding remembers: the same
    // error comes back and the load count stays at 1.
    platform::SnapshotLibraryStateForTests().libraryPresent = true;
    EXPECT_EQ(CreateBackupComponents(&components), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(platform::SnapshotLibraryStateForTests().loads, 1);

    ResetSnapshotBindingForTests();
    // After the reset the library loads but the lookup fails, which has to give a different error
    // from a missing library.
    platform::SnapshotLibraryStateForTests().entryPresent = false;
    EXPECT_EQ(CreateBackupComponents(&components), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
}

TEST_F(SnapshotBindingTest, ReleaseAbortsAndDeletesAsAskedAndKeepsTheCallersReference) {
    ScriptedSnapshotService service;
    // Null components are accepted even when both actions are asked for.
    ReleaseBackupComponents(true, true, nullptr, GUID_NULL);
    IVssBackupComponents* components = nullptr;
    ASSERT_EQ(CreateVssBackupComponents(&components), S_OK);
    const VSS_ID set = {9, 0, 0, {}};
    struct Case {
        bool abort, deleteSnapshots;
        int aborts, deletes;
    };
    for (const Case& item : {Case{false, false, 0, 0}, Case{true, false, 1, 0},
                             Case{false, true, 0, 1}, Case{true, true, 1, 1}}) {
        // The script gathers calls over the whole test, so clearing them makes the counts below
        // belong to one case.
        service.Script().calls.clear();
        ReleaseBackupComponents(item.abort, item.deleteSnapshots, components, set);
        EXPECT_EQ(service.Script().CountOf("AbortBackup"), item.aborts);
        EXPECT_EQ(service.Script().CountOf("DeleteSnapshots"), item.deletes);
    }
    // Four releases have run on the same object and it is still alive; the reference is dropped by
    // the caller's own Release below.
    EXPECT_EQ(service.Script().liveObjects, 1);
    components->Release();
    EXPECT_EQ(service.Script().liveObjects, 0);
}

WriterComponent Component(std::u16string logicalPath, std::u16string name, bool selectable) {
    WriterComponent component;
    component.SetLogicalPath(std::move(logicalPath));
    component.SetName(std::move(name));
    component.SetSelectableForBackup(selectable);
    return component;
}

TEST_F(SnapshotBindingTest, ComponentsLinkToTheFirstParentOfTheirWriterAndAreIncludedByTheRule) {
    std::vector<WriterComponent> components = {
        Component(u"", u"Root", true),            // 0
        Component(u"Root", u"Child", false),      // 1: under a selectable parent
        Component(u"", u"Loose", false),          // 2: no parent
        Component(u"Loose", u"Leaf", false),      // 3: all ancestors not selectable
        Component(u"Root\\Child", u"Deep", true), // 4: selectable under selectable
        Component(u"", u"Root", false),           // 5: same full path as 0
        Component(u"Root", u"Second", false),     // 6: links to 0, the first
    };
    // Linking has to come before any inclusion check, since ancestors are found through the parent
    // positions it sets. Component 4 has the logical path Root\Child, the full path of component
    // 1, so its chain runs 4, 1, 0.
    ResolveComponentParents(components);
    EXPECT_EQ(components[0].GetParent(), std::nullopt);
    EXPECT_EQ(components[1].GetParent(), 0u);
    EXPECT_EQ(components[3].GetParent(), 2u);
    EXPECT_EQ(components[4].GetParent(), 1u);
    EXPECT_EQ(components[6].GetParent(), 0u);

    // Components 1 and 6 are left out because selectable component 0 covers them. Component 3
    // stays in since its only ancestor, 2, is not selectable, and component 4 stays in because it
    // is selectable itself.
    const bool included[] = {true, false, true, true, true, true, false};
    for (std::size_t index = 0; index < components.size(); ++index)
        EXPECT_EQ(IsIncludedInBackup(components, index), included[index]) << index;

    // Links are positions, so a copy of the writer keeps them pointing into itself.
    WriterInfo writer;
    writer.SetComponents(components);
    const WriterInfo stored = writer;
    EXPECT_FALSE(IsIncludedInBackup(stored.GetComponents(), 1));
}

} // namespace
} // namespace tvn::crawler
