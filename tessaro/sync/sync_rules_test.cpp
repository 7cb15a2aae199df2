#include "tessaro/sync/sync_rules.h"

#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <memory>

namespace tvnSync {
namespace {

using namespace sync_test;
using tvnItem::CSuperItem;

constexpr int Yes = 6;
constexpr int No = 7;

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
            CSuperItem copy = folder;
            ASSERT_EQ(drive.store->InsertItem(&copy), 0);
        }
        Add(u"synced", u"C1", ItemInStep);
        Add(u"created", u"C1", ItemCreatedOnDrive);
        Add(u"other", u"C2", ItemInStep);
    }

    void Add(const std::u16string& id, const std::u16string& parent, DWORD state) {
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(id);
        contact.SetcIdParent(parent);
        contact.SetcState(state);
        ASSERT_EQ(drive.store->InsertItem(&contact), 0);
    }

    bool OnDrive(const std::u16string& id, int kind = tvnItem::kKindContact) {
        CSuperItem probe(kind);
        probe.SetcId(id);
        int found = 0;
        return drive.store->SearchItem(&probe, &found, 1) == 0 && found == tvnDB::kSearchFound;
    }

    // Deselects C1, keeping C2 selected.
    int DeselectFirstFolder() {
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
        drive.store->RemoveAllItem(tvnItem::kKindContact, u"ALL");
        Add(u"synced", u"C1", ItemInStep);
        Add(u"created", u"C1", ItemCreatedOnDrive);
        Add(u"other", u"C2", ItemInStep);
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
        if (presenter) {
            EXPECT_EQ(presenter->messages.size(), 1u);
        }
    }
}

TEST_F(SyncRulesTest, KindSwitchedOffKeepsDriveOnlyItemsOnNo) {
    ScriptedPresenter presenter;
    presenter.answer = No;
    CAllTrueOption before;
    CAllTrueOption after;
    after.SetSyncContact(false);
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &before, &after), 0);
    EXPECT_FALSE(OnDrive(u"synced"));
    EXPECT_FALSE(OnDrive(u"other"));
    EXPECT_TRUE(OnDrive(u"created"));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0], DriveOnlyItemsQuestion);

    presenter.answer = Yes;
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &before, &after), 0);
    EXPECT_FALSE(OnDrive(u"created"));
}

TEST_F(SyncRulesTest, NothingSwitchedOffRemovesNothing) {
    CAllTrueOption same;
    EXPECT_EQ(rules.CleanDeselectedKinds(drive.store.get(), &same, &same), 0);
    EXPECT_TRUE(OnDrive(u"synced"));
    EXPECT_TRUE(OnDrive(u"created"));
}

TEST(ApplyRule, WidensTheCheckedFoldersByTheRules) {
    SyncPair pair;
    const std::u16string top = pair.pc.AddFolder(u"Top", u"", tvnItem::kKindMail);
    const std::u16string middle = pair.pc.AddFolder(u"Middle", top, tvnItem::kKindMail);
    const std::u16string deep = pair.pc.AddFolder(u"Deep", middle, tvnItem::kKindMail);
    const std::u16string below = pair.pc.AddFolder(u"Below", deep, tvnItem::kKindMail);
    tvnDB::SuperItemList checked;
    CSuperItem probe(tvnItem::kKindFolder);
    probe.SetcId(deep);
    int found = 0;
    ASSERT_EQ(pair.source.SearchItem(&probe, &found, 1), 0);
    checked.push_back(probe);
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
    EXPECT_EQ(ApplyRule(&other, checked, output, RULE_0 | RULE_1 | RULE_2), 0);
    EXPECT_TRUE(output.empty());
}

} // namespace
} // namespace tvnSync
