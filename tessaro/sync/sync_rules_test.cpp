/*
 * Checks the removal, selection and widening rules against a store that SetUp creates, with
 * ScriptedPresenter giving the user's answer. SyncRulesTest fills two contact folders with
 * ordinary and drive-only contacts; CleanKeyTest builds on it and swaps in a FailingStore before
 * the base SetUp creates the store. Results are read back through OnDrive and Children, which
 * query that same store, so a planned search failure has to be lifted before OnDrive is used.
 * ApplyRule is tested without the fixtures, on a chain of four folders.
 */
#include "tessaro/sync/sync_rules.h"

#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <memory>

namespace tvnSync {
namespace {

using namespace sync_test;
using tvnItem::CSuperItem;

// Must equal the answer code the rules compare with; 7 is just one of the codes that count as No.
constexpr int Yes = 6;
constexpr int No = 7;

// The id serves as the name too, and kind becomes the item type, which ApplyRule compares with the
// store's mask.
CSuperItem Folder(const std::u16string& id, const std::u16string& parent, int kind,
                  DWORD selection = FolderSelectedForSync) {
    CSuperItem folder(tvnItem::kKindFolder);
    auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    item->SetcId(id);
    item->SetcIdParent(parent);
    item->SetcNom(id);
    item->SetcItemType(kind);
    item->SetcSync(selection);
    item->SetcState(ItemInStep);
    return folder;
}

class SyncRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(drive.Create(), 0);
        for (const CSuperItem& folder :
             {Folder(u"C1", u"ROOT", tvnItem::kKindContact),
              Folder(u"C2", u"ROOT", tvnItem::kKindContact)}) {
            // The braced list hands out const elements, while InsertItem takes a pointer to a
            // non-const item.
            CSuperItem copy = folder;
            ASSERT_EQ(drive.store->InsertItem(&copy), 0);
        }
        Add(u"synced", u"C1", ItemInStep);
        Add(u"created", u"C1", ItemCreatedOnDrive);
        Add(u"other", u"C2", ItemInStep);
    }

    // A failed ASSERT ends only this function, so the calling test reports it and runs on.
    void Add(const std::u16string& id, const std::u16string& parent, DWORD state) {
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(id);
        contact.SetcIdParent(parent);
        contact.SetcState(state);
        ASSERT_EQ(drive.store->InsertItem(&contact), 0);
    }

    // A failing search reads the same as a missing item.
    bool OnDrive(const std::u16string& id, int kind = tvnItem::kKindContact) {
        CSuperItem probe(kind);
        probe.SetcId(id);
        int found = 0;
        return drive.store->SearchItem(&probe, &found, 1) == 0 && found == tvnDB::kSearchFound;
    }

    // Deselects C1, keeping C2 selected.
    int DeselectFirstFolder() {
        // C1 is in the old list only and so counts as deselected. removeDeselected is false, so
        // the folder itself must stay while its items go.
        tvnDB::SuperItemList before{Folder(u"C1", u"ROOT", 4), Folder(u"C2", u"ROOT", 4)};
        tvnDB::SuperItemList after{Folder(u"C2", u"ROOT", 4)};
        tvnDB::SuperItemList visible;
        return rules.UpdateFolderList(drive.store.get(), before, after, visible, false);
    }

    store_test::StoreInFolder drive;
    CSyncRules rules;
};

TEST_F(SyncRulesTest, UncheckedFolderKeepsDriveOnlyItemsUnlessTheUserSaysYes) {
    struct Case {
        const char* name;
        bool presenter;
        int answer;
        bool createdKept;
    };
    const Case cases[] = {
        {"no one to ask", false, 0, true},
        {"the user says No", true, No, true},
        {"the user says Yes", true, Yes, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one store and each changes it, so the same three contacts are put back
        // every time.
        drive.store->RemoveAllItem(tvnItem::kKindContact, u"ALL");
        Add(u"synced", u"C1", ItemInStep);
        Add(u"created", u"C1", ItemCreatedOnDrive);
        Add(u"other", u"C2", ItemInStep);
        // Lives for one row, so its messages start empty; the first row leaves it null to take the
        // path without a sink.
        std::unique_ptr<ScriptedPresenter> presenter;
        if (row.presenter) {
            presenter = std::make_unique<ScriptedPresenter>();
            presenter->answer = row.answer;
        }
        EXPECT_EQ(DeselectFirstFolder(), 0);
        EXPECT_FALSE(OnDrive(u"synced"));
        EXPECT_EQ(OnDrive(u"created"), row.createdKept);
        EXPECT_TRUE(OnDrive(u"other"));
        EXPECT_TRUE(OnDrive(u"C1", tvnItem::kKindFolder));
        // One folder is deselected with one drive-only contact in it, so there is one question
        // whatever the answer.
        if (presenter) {
            EXPECT_EQ(presenter->messages.size(), 1u);
        }
    }
}

TEST_F(SyncRulesTest, KindSwitchedOffKeepsDriveOnlyItemsOnNo) {
    ScriptedPresenter presenter;
    presenter.answer = No;
    // The two options start alike and then differ only in contacts, so that is the one kind to be
    // cleaned.
    CAllTrueOption before;
    CAllTrueOption after;
    after.SetSyncContact(false);
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &before, &after), 0);
    EXPECT_FALSE(OnDrive(u"synced"));
    // This contact stands in C2: switching off a kind empties it in all folders.
    EXPECT_FALSE(OnDrive(u"other"));
    EXPECT_TRUE(OnDrive(u"created"));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0], DriveOnlyItemsQuestion);

    // The No left "created" in place, so a second run with the same options asks again and can now
    // remove it.
    presenter.answer = Yes;
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &before, &after), 0);
    EXPECT_FALSE(OnDrive(u"created"));
}

// Saving the selection while another caller's transaction runs (a pass that
// saves its options) must leave that transaction for its owner to commit.
TEST_F(SyncRulesTest, SelectionSavedInsideARunningTransactionLeavesItToItsOwner) {
    // This begin belongs to the owner; UpdateFolderList puts its own begin and commit inside it.
    ASSERT_EQ(drive.store->beginTransaction(), 0);
    Add(u"inside", u"C1", ItemInStep);
    tvnDB::SuperItemList none;
    tvnDB::SuperItemList visible;
    rules.UpdateFolderList(drive.store.get(), none, none, visible, false);
    // The owner's commit must still succeed after the inner one. Looking for "inside" after Reopen
    // shows that the contact was really committed.
    EXPECT_EQ(drive.store->CommitTransaction(), 0);
    ASSERT_EQ(drive.Reopen(), 0);
    EXPECT_TRUE(OnDrive(u"inside"));
}

TEST_F(SyncRulesTest, NothingSwitchedOffRemovesNothing) {
    // The same object on both sides gives equal settings, so no removal may start.
    CAllTrueOption same;
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &same, &same), 0);
    EXPECT_TRUE(OnDrive(u"synced"));
    EXPECT_TRUE(OnDrive(u"created"));
}

// F1 at the top holds a mail with an attachment and a recipient, a post with
// an attachment, a distribution list with a member, and a contact. The
// folder "Gone" was removed and left behind a contact, a drive-only contact,
// and a sub-folder tree with a contact at its bottom.
class CleanKeyTest : public SyncRulesTest {
protected:
    void SetUp() override {
        // The store has to be replaced before the base SetUp runs, since that one creates and
        // fills whatever store it finds in drive.
        drive.store = std::make_unique<FailingStore>();
        drive.store->SetFilePath(drive.path());
        SyncRulesTest::SetUp();
        // "Gone" is named as a parent but never inserted. "A-Deeper" goes in before its parent
        // "Sub" and also sorts before it, so one pass over the listing may not be enough to find
        // it.
        for (const CSuperItem& folder :
             {Folder(u"F1", u"ROOT", tvnItem::kKindMail), Folder(u"A-Deeper", u"Sub", 4),
              Folder(u"Sub", u"Gone", 4)}) {
            CSuperItem copy = folder;
            ASSERT_EQ(drive.store->InsertItem(&copy), 0);
        }
        Add(u"kept", u"F1", ItemInStep);
        Add(u"orphan", u"Gone", ItemInStep);
        Add(u"mine", u"Gone", ItemCreatedOnDrive);
        Add(u"nested", u"A-Deeper", ItemInStep);
        // The attachment goes into the mail and the post, the recipient into the mail and the
        // list, which covers both parent kinds each can have.
        tvnItem::CAttachedItem attachment;
        attachment.SetcId(u"a1");
        attachment.SetcData("content");
        tvnItem::CDestItem recipient;
        recipient.SetcId(u"r1");
        recipient.SetcAdress(u"zoe@example.org");
        CSuperItem mail(tvnItem::kKindMail);
        auto* item = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
        item->AddcAttachedFiles(attachment);
        item->AddcTo(recipient);
        mail.SetcId(u"m1");
        mail.SetcIdParent(u"F1");
        ASSERT_EQ(drive.store->InsertItem(&mail), 0);
        CSuperItem post(tvnItem::kKindPost);
        dynamic_cast<tvnItem::CPostItem*>(post.GetItem())->AddcAttachedFiles(attachment);
        post.SetcId(u"p1");
        post.SetcIdParent(u"F1");
        ASSERT_EQ(drive.store->InsertItem(&post), 0);
        CSuperItem list(tvnItem::kKindDistributionList);
        dynamic_cast<tvnItem::CDistributionList*>(list.GetItem())->AddDest(recipient);
        list.SetcId(u"dl");
        list.SetcIdParent(u"F1");
        ASSERT_EQ(drive.store->InsertItem(&list), 0);
    }

    // kind is passed on as a mask, so several kinds can be counted together.
    std::size_t Children(const std::u16string& parent, int kind) {
        tvnDB::SuperItemList items;
        drive.store->GetItemList(items, parent, tvnDB::kDetailIdentity, kind);
        return items.size();
    }

    // Throws std::bad_cast if drive.store is not the FailingStore that SetUp put there.
    FailingStore& store() { return dynamic_cast<FailingStore&>(*drive.store); }
};

// The answer to the question about drive-only items.
class CleanKeyAnswers : public CleanKeyTest, public ::testing::WithParamInterface<int> {};

TEST_P(CleanKeyAnswers, RemovesWhatLostItsParentAtAnyDepthAndNothingElse) {
    ScriptedPresenter presenter;
    presenter.answer = GetParam();
    EXPECT_EQ(CleanKey(drive.store.get()), 0);
    // On No the orphans are worked out twice, yet the user must be asked only once.
    EXPECT_EQ(presenter.messages.size(), 1u);
    // Both names have six characters, hence the + 6; the copy turns them into char for the failure
    // message.
    for (const char16_t* gone : {u"orphan", u"nested"})
        EXPECT_FALSE(OnDrive(gone)) << std::string(gone, gone + 6);
    EXPECT_FALSE(OnDrive(u"Sub", tvnItem::kKindFolder));
    EXPECT_FALSE(OnDrive(u"A-Deeper", tvnItem::kKindFolder));
    // The drive-only contact in the missing folder stays exactly when the answer was No.
    EXPECT_EQ(OnDrive(u"mine"), GetParam() == No);
    // Four characters are the length of the shortest name, so longer ones appear cut in the
    // message.
    for (const char16_t* kept : {u"kept", u"synced", u"created", u"other"})
        EXPECT_TRUE(OnDrive(kept)) << std::string(kept, kept + 4);
    EXPECT_TRUE(OnDrive(u"F1", tvnItem::kKindFolder));
    EXPECT_TRUE(OnDrive(u"m1", tvnItem::kKindMail));
    // One attachment and one recipient make 2.
    EXPECT_EQ(Children(u"m1", tvnItem::kKindAttachment | tvnItem::kKindDest), 2u);
    // This attachment stands in a post, so it would be lost if only mails were tried as its
    // parent.
    EXPECT_EQ(Children(u"p1", tvnItem::kKindAttachment), 1u);
    EXPECT_EQ(Children(u"dl", tvnItem::kKindDest), 1u);
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, CleanKeyAnswers, ::testing::Values(No, Yes));

TEST_F(CleanKeyTest, ParentThatCannotBeSearchedKeepsTheItem) {
    // Every search fails until Heal. Items whose parent was listed need none; "orphan" and "mine"
    // ask for "Gone", get the code and stay, and CleanKey answers that code with SyncFailureBit.
    store().Fail(FailingStore::Call::Search, 0x10077);
    EXPECT_EQ(CleanKey(drive.store.get()), 0x10077 | SyncFailureBit);
    // OnDrive searches too, so without this each check below would find nothing.
    store().Heal();
    for (const char16_t* kept : {u"orphan", u"mine", u"nested", u"kept"})
        EXPECT_TRUE(OnDrive(kept)) << std::string(kept, kept + 4);
    // "Sub" stays because the search for "Gone" failed, and so "A-Deeper" and "nested" keep their
    // parents.
    EXPECT_TRUE(OnDrive(u"Sub", tvnItem::kKindFolder));
    EXPECT_EQ(Children(u"p1", tvnItem::kKindAttachment), 1u);
}

TEST(ApplyRule, WidensTheCheckedFoldersByTheRules) {
    SyncPair pair;
    // The chain is Top > Middle > Deep > Below with Deep checked, so the folder itself, its
    // sub-folder and its ancestors are all different folders and each rule shows its own share.
    const std::u16string top = pair.pc.AddFolder(u"Top", u"", tvnItem::kKindMail);
    const std::u16string middle = pair.pc.AddFolder(u"Middle", top, tvnItem::kKindMail);
    const std::u16string deep = pair.pc.AddFolder(u"Deep", middle, tvnItem::kKindMail);
    const std::u16string below = pair.pc.AddFolder(u"Below", deep, tvnItem::kKindMail);
    tvnDB::SuperItemList checked;
    CSuperItem probe(tvnItem::kKindFolder);
    probe.SetcId(deep);
    int found = 0;
    // Fills the probe with the stored folder, as ApplyRule needs its item type and parent id as
    // well as the id.
    ASSERT_EQ(pair.source.SearchItem(&probe, &found, 1), 0);
    checked.push_back(probe);
    // Both sides are sorted before they are compared, so the order of the output is not tested.
    const auto ids = [](const tvnDB::SuperItemList& list) {
        std::vector<std::u16string> out;
        for (const CSuperItem& item : list)
            out.push_back(item.GetId());
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        long rules;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {RULE_0, {deep}},
        {RULE_1, {below}},
        {RULE_0 | RULE_1 | RULE_2, {top, middle, deep, below}},
        {RULE_3, {top}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rules);
        tvnDB::SuperItemList output;
        EXPECT_EQ(ApplyRule(&pair.source, checked, output, row.rules), 0);
        std::vector<std::u16string> expected = row.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids(output), expected);
    }
    // A source that does not hold mail makes nothing of a mail folder.
    tvnDB::MemorySource contactsOnly(tvnItem::kKindContact);
    tvnDB::IDB* reference = &contactsOnly;
    tvnDB::CDBAdaptor other(&reference);
    other.Open(tvnDB::FORCE_READ, u"other");
    tvnDB::SuperItemList output;
    // The source's mask has contacts only and the checked folder is of type mail, so it is skipped
    // before any of the three rules adds something.
    EXPECT_EQ(ApplyRule(&other, checked, output, RULE_0 | RULE_1 | RULE_2), 0);
    EXPECT_TRUE(output.empty());
}

} // namespace
} // namespace tvnSync
