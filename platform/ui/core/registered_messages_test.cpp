/*
 * Checks that registering a name is repeatable, ignores case, refuses empty names and holds up
 * under concurrent use. The tests share the process-wide table, and nothing is unregistered
 * between them. They therefore compare numbers with each other and with the permitted range
 * instead of expecting particular values.
 */
#include "platform/ui/core/registered_messages.h"

#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registered while static objects are built, before main runs.
const UINT registeredEarly = RegisterWindowMessageW(u"ComboSelEndOK");

TEST(RegisterWindowMessageTest, TheSameNameGetsTheSameNumberRegardlessOfCase) {
    const UINT first = RegisterWindowMessageW(u"TessaroTestMessage");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"tessarotestmessage"), first);
    EXPECT_EQ(RegisterWindowMessageW(u"TESSAROTESTMESSAGE"), first);
    EXPECT_NE(RegisterWindowMessageW(u"TessaroTestMessage2"), first);

    ASSERT_NE(registeredEarly, 0u);
    EXPECT_EQ(RegisterWindowMessageW(u"comboselendok"), registeredEarly);
}

TEST(RegisterWindowMessageTest, EmptyNamesAreRefused) {
    for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(u"")}) {
        // Cleared first, so an error left by an earlier call cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(RegisterWindowMessageW(name), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(RegisterWindowMessageTest, ManyNamesFromManyThreadsAgreeAndNeverShareANumber) {
    constexpr int Names = 300;
    auto nameOf = [](int i) {
        // The two letters encode i % 26 and i / 26, so the 300 names stay distinct even after case
        // folding: 27 gives "Bb".
        return u"Concurrent message " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
               std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
    };
    // Sized before the threads start, so each writes only its own elements and needs no lock.
    std::vector<std::vector<UINT>> seen(4, std::vector<UINT>(Names));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Names; ++i)
                seen[t][i] = RegisterWindowMessageW(nameOf(t % 2 == 0 ? i : Names - 1 - i).c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<UINT> distinct;
    for (int i = 0; i < Names; ++i) {
        ASSERT_NE(seen[0][i], 0u);
        // Odd-numbered threads register in reverse, so name i sits at index 299 - i there.
        EXPECT_EQ(seen[1][Names - 1 - i], seen[0][i]);
        EXPECT_EQ(seen[2][i], seen[0][i]);
        distinct.insert(seen[0][i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Names));
}

} // namespace
