/*
 * Tests the bridge against MemorySource, an in-memory source that counts calls, can be told to
 * fail and shows what it stores. Tests put data straight into the source, act through the bridge
 * and then look at the source again, so a value the bridge merely made up would not pass. The
 * fixture gives the bridge the address of its source variable, which one test points at another
 * source while the bridge is alive.
 */
#include "tessaro/datasources/cdb_adaptor.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"

#include <gtest/gtest.h>

#include <memory>

namespace tvnDB {
namespace {

using tvnItem::CSuperItem;

// Sets up two mail folders, the first of which is the default inbox, and a bridge that refuses
// sample data. The bridge starts closed; tests that need it open call Open themselves.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory = std::make_unique<MemorySource>();
        folder = memory->AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        otherFolder = memory->AddFolder(u"Archive", u"", tvnItem::kKindMail);
        memory->SetDefaultFolderId(kDefaultInbox, folder);
        source = memory.get();
        bridge = std::make_unique<CDBAdaptor>(&source);
    }

    // Goes round the bridge, so mails can be stored before it is opened and no bridge call is
    // counted for them.
    std::u16string AddMail(const std::u16string& id, const std::u16string& parentId) {
        tvnItem::CMailItem mail;
        mail.SetcId(id);
        mail.SetcIdParent(parentId);
        return memory->AddItem(mail);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // bridge goes while source and memory, which its destructor uses, still exist.
    std::unique_ptr<MemorySource> memory;
    IDB* source = nullptr;
    std::unique_ptr<CDBAdaptor> bridge;
    std::u16string folder;
    std::u16string otherFolder;
};

TEST_F(BridgeTest, OpensAndClosesThroughTheSource) {
    EXPECT_FALSE(bridge->isOpen());
    ASSERT_EQ(bridge->Open(FORCE_READ, u"/data"), 0);
    EXPECT_TRUE(memory->isOpen());
    EXPECT_EQ(memory->LastOpenPath(), u"/data");
    EXPECT_EQ(bridge->Open(FORCE_READ, u""), kAlreadyOpen);
    EXPECT_EQ(bridge->Close(0), 0);
    EXPECT_FALSE(memory->isOpen());

    // A failure code of the source has to come back unchanged, and the bridge must not count as
    // open afterwards.
    memory->FailOperation(MemorySource::Operation::Open, 0x10123);
    EXPECT_EQ(bridge->Open(FORCE_READ, u""), 0x10123);
    EXPECT_FALSE(bridge->isOpen());
}

TEST_F(BridgeTest, RefusesToRecreateAUsersSource) {
    AddMail(u"m1", folder);
    // Recreating with samples, recreating alone, and samples without recreating: each of the three
    // has to be refused for itself.
    const DWORD modes[] = {FORCE_CREATE | EMULATE_PIM_FIRST, FORCE_CREATE | EMULATE_NOTHING,
                           FORCE_READ | EMULATE_PIM_FIRST};
    for (const DWORD mode : modes) {
        EXPECT_EQ(bridge->Open(mode, u""), kMissingArgument) << mode;
        // Zero opens shows that the refusal comes before the source is touched, not after an open
        // that is then undone.
        EXPECT_EQ(memory->CallCount(MemorySource::Operation::Open), 0) << mode;
    }
    EXPECT_TRUE(memory->Contains(u"m1"));
}

TEST_F(BridgeTest, RecreatingATestSourceEmptiesIt) {
    AddMail(u"m1", folder);
    CDBAdaptor testBridge(&source, CDBAdaptor::SampleData::Allowed);
    // The same mode that the test above sees refused; only SampleData::Allowed makes the
    // difference.
    ASSERT_EQ(testBridge.Open(FORCE_CREATE | EMULATE_NOTHING, u""), 0);
    EXPECT_TRUE(testBridge.isOpen());
    EXPECT_FALSE(memory->Contains(u"m1"));
}

TEST_F(BridgeTest, TypedGettersAppendAndItemListReplaces) {
    AddMail(u"m1", folder);
    AddMail(u"m2", folder);
    AddMail(u"m3", otherFolder);
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);

    SuperItemList list;
    ASSERT_EQ(bridge->GetMailList(list, folder, 1), 0);
    ASSERT_EQ(bridge->GetMailList(list, otherFolder, 1), 0);
    // Two mails from the first call and one from the second: the second call must not clear the
    // list. The GetItemList call below then replaces all three by the single mail m3.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().GetKind(), tvnItem::kKindMail);
    EXPECT_EQ(list.front().GetIdParent(), folder);

    ASSERT_EQ(bridge->GetItemList(list, otherFolder, 1, tvnItem::kKindMail), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().GetId(), u"m3");

    SuperItemList roots;
    ASSERT_EQ(bridge->GetAllRoot(roots), 0);
    EXPECT_EQ(roots.size(), 2u);
}

TEST_F(BridgeTest, InsertSearchAndRemoveReachTheSource) {
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);
    CSuperItem mail(tvnItem::kKindMail);
    mail.SetcIdParent(folder);
    ASSERT_EQ(bridge->InsertItem(&mail), 0);
    // The mail went in without an id, so the id read here was assigned during the insert and came
    // back through the wrapper.
    const std::u16string id = mail.GetId();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(memory->Contains(id));
    EXPECT_EQ(bridge->InsertItem(nullptr), kMissingArgument);

    CSuperItem probe(tvnItem::kKindMail);
    probe.SetcId(id);
    int state = 0;
    ASSERT_EQ(bridge->SearchItem(&probe, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    // The probe was given only a kind and an id, so a filled parent id proves that the found item
    // was copied back.
    EXPECT_EQ(probe.GetIdParent(), folder);

    CSuperItem absent(tvnItem::kKindMail);
    absent.SetcId(u"absent");
    // A miss is a successful search: the result is 0, and state changes from found to not found.
    ASSERT_EQ(bridge->SearchItem(&absent, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);

    ASSERT_EQ(bridge->RemoveItem(id, tvnItem::kKindMail, 0), 0);
    EXPECT_FALSE(memory->Contains(id));
}

// Remembers the stored id of the last update.
class UpdateWatch : public MemorySource {
public:
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override {
        // Noted before the call is passed on, so the values are there even when the update itself
        // fails. The test needs this, as no mail m1 was ever stored in this source.
        lastStoredId = storedId;
        lastUpdateWord = updateWord;
        return MemorySource::UpdateItem(item, storedId, updateWord);
    }
    std::u16string lastStoredId;
    DWORD lastUpdateWord = 0;
};

TEST(BridgeUpdate, UpdatesPassTheirStoredIdAndWord) {
    UpdateWatch watch;
    // Declared after watch and before the bridge, so both are still there when the bridge's
    // destructor reads the variable.
    IDB* watched = &watch;
    CDBAdaptor bridge(&watched);
    ASSERT_EQ(bridge.Open(FORCE_READ, u""), 0);
    tvnItem::CMailItem mail;
    mail.SetcId(u"m1");
    bridge.UpdateItem(&mail);
    EXPECT_EQ(watch.lastStoredId, u"Pzzfvlbf");
    EXPECT_EQ(watch.lastUpdateWord, 1u);

    CSuperItem wrapped(tvnItem::kKindMail);
    wrapped.SetcId(u"m1");
    bridge.UpdateItem(&wrapped, u"stored", 5);
    EXPECT_EQ(watch.lastStoredId, u"stored");
    EXPECT_EQ(watch.lastUpdateWord, 5u);
    EXPECT_EQ(bridge.UpdateItem(&wrapped, u"", 5), kMissingArgument);
    // The cast picks the overload for a bare item; an untyped null would not say which pointer
    // type is meant.
    EXPECT_EQ(bridge.UpdateItem(static_cast<tvnItem::CPyxItem*>(nullptr)), kMissingArgument);
}

TEST_F(BridgeTest, SearchForAnUnknownKindDoesNotAskTheSource) {
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);
    CSuperItem unknown(0x8000);
    unknown.SetcId(u"x");
    int state = 0;
    EXPECT_EQ(bridge->SearchItem(&unknown, &state, 1), kMissingArgument);
    // The refusal alone could also come from the source, so the count checks that it was not
    // asked.
    EXPECT_EQ(memory->CallCount(MemorySource::Operation::Search), 0);
}

TEST_F(BridgeTest, TransferInsertsInTheTargetAndWritesBack) {
    const std::u16string id = AddMail(u"m1", folder);
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);
    MemorySource targetMemory;
    const std::u16string targetFolder = targetMemory.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
    IDB* targetSource = &targetMemory;
    CDBAdaptor target(&targetSource);
    ASSERT_EQ(target.Open(FORCE_READ, u""), 0);

    // The transfer changes nothing else in the origin, so a higher stamp afterwards is the sign
    // that the item was written back there.
    const std::uint64_t stampBefore = memory->ChangeStamp(id);
    CSuperItem item(tvnItem::kKindMail);
    item.SetcId(id);
    ASSERT_EQ(bridge->TransferItem(&item, &target, 0, 1), 0);
    EXPECT_EQ(targetMemory.CallCount(MemorySource::Operation::Insert), 1);
    EXPECT_GT(memory->ChangeStamp(id), stampBefore);

    CSuperItem absent(tvnItem::kKindMail);
    absent.SetcId(u"absent");
    EXPECT_EQ(bridge->TransferItem(&absent, &target, 0, 1), kItemNotInSource);
    // Still 1 from the first transfer: an item the origin does not have must not reach the target.
    EXPECT_EQ(targetMemory.CallCount(MemorySource::Operation::Insert), 1);
}

TEST_F(BridgeTest, DefaultFoldersOfTheSourcesKindsAreCopied) {
    // Sent points at the second folder and inbox at the first, so two codes mixed up in the copy
    // would be noticed.
    memory->SetDefaultFolderId(kDefaultSent, otherFolder);
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);
    // Made in the same order, the target's folders get the same ids.
    MemorySource targetMemory(tvnItem::kKindMail);
    targetMemory.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
    targetMemory.AddFolder(u"Archive", u"", tvnItem::kKindMail);
    IDB* targetSource = &targetMemory;
    CDBAdaptor target(&targetSource);
    ASSERT_EQ(target.Open(FORCE_READ, u""), 0);

    EXPECT_EQ(bridge->TransferDefaultFoldersId(&target), 0);
    std::u16string id;
    ASSERT_EQ(target.GetDefaultFolder(id, kDefaultInbox), 0);
    EXPECT_EQ(id, folder);
    ASSERT_EQ(target.GetDefaultFolder(id, kDefaultSent), 0);
    EXPECT_EQ(id, otherFolder);
}

TEST_F(BridgeTest, CancelCheckerFollowsTheProgressAndLeavesWithTheBridge) {
    EXPECT_FALSE(source->isInCancelState());
    ScriptedProgress progress(0);
    bridge->progress = &progress;
    EXPECT_TRUE(source->isInCancelState());
    bridge->progress = nullptr;
    EXPECT_FALSE(source->isInCancelState());

    // The progress is set again before the bridge goes. The false below therefore comes from the
    // missing checker, not from a missing progress.
    bridge->progress = &progress;
    bridge.reset();
    EXPECT_FALSE(source->isInCancelState());
    EXPECT_EQ(source->GetCancelStateChecker(), nullptr);
}

TEST_F(BridgeTest, ACancelledListingStopsInTheSource) {
    AddMail(u"m1", folder);
    ASSERT_EQ(bridge->Open(FORCE_READ, u""), 0);
    memory->CloseListingGate();
    ScriptedProgress progress(0);
    bridge->progress = &progress;
    SuperItemList list;
    // The result is left unchecked on purpose of the test: what counts is that the source itself
    // saw the cancel during the listing.
    bridge->GetMailList(list, folder, 1);
    EXPECT_TRUE(memory->ListingWasCancelled());
}

TEST_F(BridgeTest, ReachesAReplacedSource) {
    MemorySource replacement;
    replacement.AddFolder(u"Only", u"", tvnItem::kKindMail);
    ASSERT_EQ(replacement.Open(FORCE_READ, u""), 0);
    source = &replacement;
    SuperItemList roots;
    ASSERT_EQ(bridge->GetAllRoot(roots), 0);
    EXPECT_EQ(roots.size(), 1u);
    // Put back before replacement goes out of scope; the fixture's bridge is destroyed later and
    // its destructor still reads this variable.
    source = memory.get();
}

} // namespace
} // namespace tvnDB
