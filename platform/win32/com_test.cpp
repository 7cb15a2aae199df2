/*
 * Checks how a thread's COM initialisation is counted, the fixed bits and the spread of created
 * GUIDs, and the sorting of result codes into success and failure. The first test leaves its
 * thread uninitialised again, as it found it.
 */
#include "platform/win32/com.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>

namespace {

TEST(Com, InitialisationIsCountedPerThreadAndKeepsItsMode) {
    EXPECT_FALSE(platform::IsComInitializedOnThisThread());
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    // The refused call is not counted: the first two CoUninitialize calls below are enough to
    // balance the two accepted ones.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    bool otherThreadInitialised = true;
    std::thread([&] { otherThreadInitialised = platform::IsComInitializedOnThisThread(); }).join();
    EXPECT_FALSE(otherThreadInitialised);

    CoUninitialize();
    EXPECT_TRUE(platform::IsComInitializedOnThisThread());
    CoUninitialize();
    EXPECT_FALSE(platform::IsComInitializedOnThisThread());
    CoUninitialize(); // unbalanced: no effect
    // Another mode is accepted now because the count is back at zero; S_OK rather than S_FALSE
    // also shows that the surplus call left no trace.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(Com, CreatedGuidsAreRandomVersionFour) {
    std::set<std::tuple<DWORD, WORD, WORD>> seen;
    for (int i = 0; i < 50; ++i) {
        GUID guid{};
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        EXPECT_EQ(guid.Data3 & 0xF000, 0x4000);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        // A repeated GUID would not enlarge the set, so fewer than 50 entries at the end means a
        // duplicate.
        seen.emplace(guid.Data1, guid.Data2, guid.Data3);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Com, ResultCodesClassifyAsTheSystemDoes) {
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

} // namespace
