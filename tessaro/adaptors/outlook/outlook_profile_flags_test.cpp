#include "tessaro/adaptors/outlook/outlook_profile_flags.h"

#include "tessaro/adaptors/outlook/test_support/outlook_test_registry.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::EngineProfileAccess;
using tvnDB::outlook_test::OutlookTestRegistry;

// The engine's profile switches 0x7 to HTTP first: 0x28 set, 0x4 cleared.
constexpr std::uint32_t kUserFlags = 0x7;
constexpr std::uint32_t kSwitchedFlags = 0x2B;

TEST(OutlookProfileFlagsTest, SwitchKeepsAMarkerUntilTheValueIsBack) {
    const OutlookTestRegistry registry;
    const auto access = EngineProfileAccess();

    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserFlags);
    EXPECT_EQ(registry.ProfileFlags(), kSwitchedFlags);
    EXPECT_EQ(registry.Marker(), kUserFlags);

    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);

    // A restore without a switch leaves the profile alone.
    registry.SetProfileFlags(0x11);
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), 0x11u);
}

TEST(OutlookProfileFlagsTest, ARunThatDidNotCloseIsUndoneAtTheNextStart) {
    // What a crashed run leaves: the switched flags and the marker.
    const OutlookTestRegistry registry;
    registry.SetProfileFlags(kSwitchedFlags);
    registry.Seed("[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel\\Outlook]\r\n"
                  "\"SavedProfileFlags\"=dword:00000007\r\n\r\n");

    EXPECT_TRUE(OutlookProfileFlags::RestoreAfterCrash(EngineProfileAccess()));
    EXPECT_EQ(registry.ProfileFlags(), kUserFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
    EXPECT_FALSE(OutlookProfileFlags::RestoreAfterCrash(EngineProfileAccess()));
}

TEST(OutlookProfileFlagsTest, ASwitchAfterACrashKeepsTheUsersValueNotTheSwitchedOne) {
    const OutlookTestRegistry registry;
    registry.SetProfileFlags(kSwitchedFlags);
    registry.Seed("[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel\\Outlook]\r\n"
                  "\"SavedProfileFlags\"=dword:00000007\r\n\r\n");
    const auto access = EngineProfileAccess();

    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserFlags);
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserFlags);
}

TEST(OutlookProfileFlagsTest, TheLastOfTwoOpenSourcesRestores) {
    const OutlookTestRegistry registry;
    const auto access = EngineProfileAccess();
    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserFlags);
    // The second does not take the switched value for the user's.
    EXPECT_EQ(OutlookProfileFlags::Override(access), kUserFlags);
    // Not a crash: the marker belongs to this process.
    EXPECT_FALSE(OutlookProfileFlags::RestoreAfterCrash(access));

    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kSwitchedFlags);
    OutlookProfileFlags::Restore(access);
    EXPECT_EQ(registry.ProfileFlags(), kUserFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
}

TEST(OutlookProfileFlagsTest, WithoutProfileCallsNothingIsSwitched) {
    const OutlookTestRegistry registry;
    EXPECT_EQ(OutlookProfileFlags::Override({}), 0u);
    EXPECT_EQ(registry.ProfileFlags(), kUserFlags);
    EXPECT_EQ(registry.Marker(), std::nullopt);
}

} // namespace
