#include "tessaro/datasources/test_support/memory_source.h"

#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tvnDB;
using Op = MemorySource::Operation;

class MemorySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = source.AddFolder(u"Root", u"", tvnItem::kKindMail);
        inbox = source.AddFolder(u"Inbox", root, tvnItem::kKindMail);
        trash = source.AddFolder(u"Deleted", root, tvnItem::kKindMail);
        source.SetDefaultFolderId(kDefaultInbox, inbox);
        source.SetDefaultFolderId(kDefaultDeleted, trash);
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    }

    std::u16string InsertMail(const std::u16string& parent) {
        tvnItem::CMailItem mail;
        mail.SetcIdParent(parent);
        EXPECT_EQ(source.InsertItem(&mail), 0);
        return mail.GetcId();
    }

    MemorySource source;
    std::u16string root, inbox, trash;
};

TEST_F(MemorySourceTest, InsertGivesNewIdsAndListsFolderCounts) {
    const std::u16string first = InsertMail(inbox);
    const std::u16string second = InsertMail(inbox);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);

    tvnItem::CMailItem orphan;
    orphan.SetcIdParent(u"nowhere");
    EXPECT_EQ(source.InsertItem(&orphan), kItemNotInSource);

    ItemList roots;
    ASSERT_EQ(source.GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(static_cast<tvnItem::CFolder*>(roots.front())->GetcSubFolders(), 2);
    source.FreeList(roots);

    ItemList mails;
    ASSERT_EQ(source.GetItemList(mails, inbox, kDetailFull, tvnItem::kKindMail), 0);
    EXPECT_EQ(mails.size(), 2u);
    source.FreeList(mails);
}

TEST_F(MemorySourceTest, SearchUpdateMoveAndStamps) {
    const std::u16string id = InsertMail(inbox);
    const std::uint64_t stamp = source.ChangeStamp(id);

    tvnItem::CMailItem probe;
    probe.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(probe.GetcIdParent(), inbox);

    probe.SetcSize(77);
    ASSERT_EQ(source.UpdateItem(&probe, id, 0), 0);
    EXPECT_GT(source.ChangeStamp(id), stamp);

    ASSERT_EQ(source.MoveTo(&probe, trash), 0);
    EXPECT_EQ(source.ParentOf(id), trash);
    EXPECT_EQ(source.MoveTo(&probe, u"nowhere"), kItemNotInSource);

    probe.SetcId(u"missing");
    ASSERT_EQ(source.SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

TEST_F(MemorySourceTest, RemovalToTrashAndPurge) {
    const std::u16string id = InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(id, tvnItem::kKindMail, MemorySource::kRemoveToTrash), 0);
    EXPECT_EQ(source.ParentOf(id), trash);
    ASSERT_EQ(source.DeleteLastTrashedMessage(), 0);
    EXPECT_FALSE(source.Contains(id));

    const std::u16string other = InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(other, tvnItem::kKindMail, 0), 0);
    EXPECT_FALSE(source.Contains(other));
    EXPECT_EQ(source.RemoveItem(other, tvnItem::kKindMail, 0), kItemNotInSource);

    // Removing a folder removes what it holds.
    InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(inbox, tvnItem::kKindFolder, 0), 0);
    EXPECT_EQ(source.ItemCount(), 2u);
}

TEST_F(MemorySourceTest, FailureInjectionCountsDown) {
    source.FailOperation(Op::Insert, 0x80010004, 2);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(inbox);
    EXPECT_EQ(source.InsertItem(&mail), static_cast<int>(0x80010004));
    EXPECT_EQ(source.InsertItem(&mail), static_cast<int>(0x80010004));
    EXPECT_EQ(source.InsertItem(&mail), 0);
    EXPECT_EQ(source.CallCount(Op::Insert), 3);
}

TEST_F(MemorySourceTest, ForceCreateEmptiesAndKeywordsResolve) {
    std::u16string id;
    ASSERT_EQ(source.ResolvePath(u"%INBOX%", id), 0);
    EXPECT_EQ(id, inbox);
    ASSERT_EQ(source.ResolvePath(u"Root/Deleted", id), 0);
    EXPECT_EQ(id, trash);

    source.Close();
    ASSERT_EQ(source.Open(FORCE_CREATE, u""), 0);
    EXPECT_EQ(source.ItemCount(), 0u);
}

bool Cancelled(std::uintptr_t) {
    return true;
}

TEST_F(MemorySourceTest, SlowListingStopsOnCancel) {
    InsertMail(inbox);
    source.SetListDelay(std::chrono::seconds(30));
    source.SetCancelStateChecker(&Cancelled, 0);
    ItemList mails;
    ASSERT_EQ(source.GetItemList(mails, inbox, kDetailFull, tvnItem::kKindMail), 0);
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(source.ListingWasCancelled());
}

} // namespace
