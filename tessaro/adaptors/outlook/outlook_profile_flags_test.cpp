/*
 * Runs the profile switch against a test registry and checks both places that it changes, the
 * profile flags and the restore marker, after each step. A crash is played by seeding the state it
 * would leave behind. The holder count lives for the whole process, so each test must restore as
 * often as it overrides, or the next test would start with the switch held.
 */
#include "tessaro/adaptors/outlook/outlook_profile_flags.h"

#include "tessaro/adaptors/outlook/test_support/outlook_test_registry.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::EngineProfileAccess;
using tvnDB::outlook_test::kSwitchedProfileFlags;
using tvnDB::outlook_test::kUserProfileFlags;
using tvnDB::outlook_test::OutlookTestRegistry;


TEST(OutlookProfileFlagsTest, SwitchKeepsAMarkerUntilTheValueIsBack) {
    const OutlookTestRegistry registry;
    const auto access = EngineProfileAccess();

    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserProfileFlags);
    EXPECT_EQ(registry.ProfileFlags(), kSwitchedProfileFlags);
    EXPECT_EQ(registry.Marker(), kUserProfileFlags);

    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);

    // A restore without a switch leaves the profile alone.
    registry.SetProfileFlags(0x11);
    // The count is 0 by now, so the call returns before it reaches the profile; 0x11 is neither
    // written over nor saved.
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), 0x11u);
}

TEST(OutlookProfileFlagsTest, ARunThatDidNotCloseIsUndoneAtTheNextStart) {
    // What a crashed run leaves: the switched flags and the marker.
    const OutlookTestRegistry registry;
    registry.SetProfileFlags(kSwitchedProfileFlags);
    // The seeded 7 is the value that the restore writes, so it has to equal kUserProfileFlags for
    // the check below to hold.
    registry.Seed("[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel\\Outlook]\r\n"
                  "\"SavedProfileFlags\"=dword:00000007\r\n\r\n");

    EXPECT_TRUE(OutlookProfileFlags::RestoreAfterCrash(EngineProfileAccess()));
    EXPECT_EQ(registry.ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
    // The first call removed the marker, so a second start finds nothing to put back.
    EXPECT_FALSE(OutlookProfileFlags::RestoreAfterCrash(EngineProfileAccess()));
}

TEST(OutlookProfileFlagsTest, ASwitchAfterACrashKeepsTheUsersValueNotTheSwitchedOne) {
    const OutlookTestRegistry registry;
    registry.SetProfileFlags(kSwitchedProfileFlags);
    registry.Seed("[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel\\Outlook]\r\n"
                  "\"SavedProfileFlags\"=dword:00000007\r\n\r\n");
    const auto access = EngineProfileAccess();

    // Override finds the marker, restores the user's value and only then switches. Without that
    // first step it would answer the switched flags, and the final restore would make them
    // permanent.
    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserProfileFlags);
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserProfileFlags);
}

TEST(OutlookProfileFlagsTest, TheLastOfTwoOpenSourcesRestores) {
    const OutlookTestRegistry registry;
    const auto access = EngineProfileAccess();
    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserProfileFlags);
    // The second does not take the switched value for the user's.
    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserProfileFlags);
    // Not a crash: the marker belongs to this process.
    EXPECT_FALSE(OutlookProfileFlags::RestoreAfterCrash(access));

    OutlookProfileFlags::Restore(access);
    // Two overrides need two restores: the first only lowers the count from 2 to 1, and the
    // profile stays switched.
    EXPECT_EQ(registry.ProfileFlags(), kSwitchedProfileFlags);
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
}

TEST(OutlookProfileFlagsTest, WithoutProfileCallsNothingIsSwitched) {
    const OutlookTestRegistry registry;
    // Empty braces give an access without callable functions; Override then answers 0 before it
    // takes the lock or touches the registry.
    EXPECT_EQ(OutlookProfileFlags::Override({}), 0u);
    EXPECT_EQ(registry.ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
}

} // namespace
