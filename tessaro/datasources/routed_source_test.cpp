/*
 * Runs the router over two in-memory sources and makes their Open fail on demand to steer which
 * one is chosen. The tests keep plain pointers to both members, so they can check where a call
 * arrived and that the other member was left alone.
 */
#include "tessaro/datasources/routed_source.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using Op = MemorySource::Operation;

// Nothing here frees the two sources. Each test passes them to a router that owns its members, so
// the pointers are valid only as long as that router.
struct Members {
    MemorySource* primary = new MemorySource();
    MemorySource* fallback = new MemorySource();
};

TEST(RoutedSource, CallsReachTheMemberThatOpened) {
    for (bool primaryFails : {false, true}) {
        Members members;
        if (primaryFails)
            members.primary->FailOperation(Op::Open, 0x80010009, -1);
        CRouterDB router(members.primary, members.fallback, true);
        ASSERT_EQ(router.Open(FORCE_READ, u"x"), 0);
        EXPECT_EQ(router.GetActive(), primaryFails ? 2 : 1);
        EXPECT_TRUE(router.isOpen());

        tvnItem::CMailItem mail;
        ASSERT_EQ(router.InsertItem(&mail), 0);
        MemorySource* reached = primaryFails ? members.fallback : members.primary;
        MemorySource* other = primaryFails ? members.primary : members.fallback;
        EXPECT_TRUE(reached->Contains(mail.GetcId()));
        EXPECT_EQ(other->ItemCount(), 0u);
        // The fallback must not even be tried when the primary opens.
        EXPECT_EQ(members.fallback->CallCount(Op::Open), primaryFails ? 1 : 0);
        EXPECT_EQ(router.Close(), 0);
        // Closing keeps the choice, so GetActive still names the member that was used.
        EXPECT_EQ(router.GetActive(), primaryFails ? 2 : 1);
    }
}

TEST(RoutedSource, NeitherOpensSoEveryForwardedCallIsRefused) {
    Members members;
    members.primary->FailOperation(Op::Open, 0x10004, -1);
    members.fallback->FailOperation(Op::Open, 0x10009, -1);
    CRouterDB router(members.primary, members.fallback, true);
    // Each member fails with a code of its own, which shows that the one reported is from the last
    // attempt.
    EXPECT_EQ(router.Open(FORCE_READ, u""), 0x10009);
    EXPECT_FALSE(router.isOpen());
    tvnItem::CMailItem mail;
    ItemList list;
    std::u16string id;
    DWORD mask = 0;
    EXPECT_EQ(router.InsertItem(&mail), kNotOpen);
    EXPECT_EQ(router.GetItemList(list, u"", kDetailFull, ~DWORD{0}), kNotOpen);
    EXPECT_EQ(router.GetDefaultFolder(id, kDefaultInbox), kNotOpen);
    EXPECT_EQ(router.GetSupportMask(mask), kNotOpen);
    EXPECT_EQ(router.Close(), kNotOpen);
}

TEST(RoutedSource, OpeningAgainLeavesTheOpenMemberAloneAndTheFallbackShut) {
    Members members;
    CRouterDB router(members.primary, members.fallback, true);
    ASSERT_EQ(router.Open(FORCE_READ, u""), 0);
    EXPECT_EQ(router.Open(FORCE_READ, u""), kAlreadyOpen);
    EXPECT_EQ(router.GetActive(), 1);
    EXPECT_TRUE(members.primary->isOpen());
    EXPECT_EQ(members.fallback->CallCount(Op::Open), 0);
    EXPECT_FALSE(members.fallback->isOpen());

    // Once closed, the router opens again.
    ASSERT_EQ(router.Close(), 0);
    EXPECT_EQ(router.Open(FORCE_READ, u""), 0);
    EXPECT_EQ(router.GetActive(), 1);
}

TEST(RoutedSource, RemovalByIdIsReportedAsNotDone) {
    Members members;
    CRouterDB router(members.primary, members.fallback, true);
    ASSERT_EQ(router.Open(FORCE_READ, u""), 0);
    // The id need not exist, as the router refuses before asking a member. Any code but 0 will do
    // here.
    EXPECT_NE(router.RemoveItem(u"MEM-1", tvnItem::kKindMail, 0), 0);
}

} // namespace
