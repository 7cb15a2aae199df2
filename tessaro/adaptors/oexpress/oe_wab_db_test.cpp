// The Outlook Express address book as a data source over a real address-book
// file: opening, folders, listings, search and removal.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "tessaro/adaptors/oexpress/test_support/oe_wab_fixture.h"
#include "platform/win32/last_error.h"
#include "tessaro/datasources/item_factory.h"

#include <functional>
#include <memory>

namespace {

using namespace oe_wab_test;
using platform::mapi::TextProperty;
using tvnDB::COutlookExpressWabDB;
using tvnItem::CContactItem;
using tvnItem::CFolder;

// Exercises the address book as a data source: opening and closing, default folders, listings,
// search, update, removal and cancelling. Most tests seed a store through wab_, open source_ on
// it, call the source and then look at the store behind it through Live(), so that a return code
// is checked against what really changed. Failures and settings made through WabBuilder's static
// calls lie outside the source object and must be in place before the call they are meant to
// affect.
class OeWabSourceTest : public OeWabFixture {
protected:
    // Carries nothing but the id, so a search has no other field to match on.
    std::unique_ptr<CFolder> Folder(const std::u16string& id) {
        auto folder = std::make_unique<CFolder>();
        folder->SetcId(id);
        return folder;
    }

    // The folder of that id as a search finds it; null when not found.
    std::unique_ptr<CFolder> Found(const std::u16string& id) {
        // The search fills the object it is given. Its return code is 0 whether or not anything
        // was found; the answer lies in state.
        auto folder = Folder(id);
        int state = 0;
        EXPECT_EQ(source_.SearchItem(folder.get(), state, 1), 0);
        return state == tvnDB::kSearchFound ? std::move(folder) : nullptr;
    }
};

TEST_F(OeWabSourceTest, OpeningAndClosingAnswerTheirCodes) {
    OpenSource();
    // A second open is refused but leaves the first one working, as the type read next shows.
    EXPECT_EQ(source_.Open(file_.u16string()), tvnDB::kAlreadyOpen);
    EXPECT_EQ(source_.GetType(), 2);
    EXPECT_EQ(source_.Close(), 0);
    EXPECT_EQ(source_.GetType(), tvnDB::kNotOpen);
    // Closing twice combines the not-open code with a bit of its own, unlike the other calls on a
    // closed source, which answer plain kNotOpen.
    EXPECT_EQ(source_.Close(), tvnDB::kNotOpen | tvnDB::kOeWabOpenCloseBit);
    // The default container's id outlives a close.
    ASSERT_EQ(source_.Open(0, u"ignored"), 0);
    std::u16string id;
    EXPECT_EQ(source_.GetDefaultFolder(id, tvnDB::kDefaultContacts), 0);
    EXPECT_EQ(id, IdText(pab_));
}

TEST_F(OeWabSourceTest, OpeningFailsWithoutTheLibraryAndLoadsNothing) {
    // OpenSource is not used here, so the file has to be written by hand before the sources below
    // can open it.
    ASSERT_TRUE(wab_.Save(file_));
    // An existing library that is not the address book. It gives a different code from a path that
    // cannot be loaded.
    const std::u16string runtime =
        (platform::wab::ModulePath().parent_path() / "libtessaro_platform.so").u16string();
    // Each row breaks opening at a different point and expects a code of its own. A failure of
    // WABOpen is translated to kOeWabOpenFailed, whereas the error of GetPAB is passed on
    // unchanged.
    const struct {
        std::function<void()> arrange;
        int result;
    } cases[] = {
        {[] { WabBuilder::RemoveLibraryKey(); }, int(ERROR_FILE_NOT_FOUND)},
        // An empty path names the system's library, which is not here.
        {[] { WabBuilder::RegisterLibrary(u""); }, tvnDB::kOeWabLoadFailed},
        {[&] { WabBuilder::RegisterLibrary(runtime); }, tvnDB::kMissingArgument},
        {[] { WabBuilder::FailCall("WABOpen", MAPI_E_CALL_FAILED, 0, 1); }, tvnDB::kOeWabOpenFailed},
        {[] { WabBuilder::FailCall("IAddrBook::GetPAB", MAPI_E_NOT_FOUND, 0, 1); }, MAPI_E_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // A fresh source for each row, so no state from an earlier failure can influence the next.
        COutlookExpressWabDB source;
        c.arrange();
        EXPECT_EQ(source.Open(file_.u16string()), c.result);
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(source.GetType(), tvnDB::kNotOpen);
        // The registration and the injected failures outlast the source, so each row must undo
        // them or the next would fail for the wrong reason. The checks above are EXPECT, not
        // ASSERT, so that this point is reached even when one fails.
        WabBuilder::RegisterLibrary();
        WabBuilder::ClearFailures();
    }
}

TEST_F(OeWabSourceTest, TheDefaultContainerIsTheOnlyRootAndItsFoldersHangBelowIt) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto work = wab_.AddFolder(u"Work");
    // Read-only, so it must be missing from both the folder count and the folder listing below.
    wab_.AddFolder(u"Locked", true);
    wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    wab_.AddDistList(friends, u"Team");
    OpenSource();

    const struct {
        int code;
        int result;
        std::u16string id;
    } defaults[] = {
        {tvnDB::kDefaultContacts, 0, IdText(pab_)},
        {tvnDB::kDefaultDistributionLists, 0, IdText(pab_)},
        {tvnDB::kDefaultRoot, 0, IdText(pab_)},
        {tvnDB::kDefaultMain, 0, IdText(pab_)},
        {tvnDB::kDefaultInbox, tvnDB::kSearchNotFound, u""},
    };
    for (const auto& d : defaults) {
        // The preset text shows that a code without a folder clears the id instead of leaving it
        // alone.
        std::u16string id = u"unchanged";
        EXPECT_EQ(source_.GetDefaultFolder(id, d.code), d.result) << d.code;
        EXPECT_EQ(id, d.id) << d.code;
    }

    tvnDB::ItemList roots;
    ASSERT_EQ(source_.GetAllRoot(roots), 0);
    ListOwner rootList(source_, roots);
    ASSERT_EQ(rootList.size(), 1u);
    const auto* root = dynamic_cast<CFolder*>(rootList.items().front());
    EXPECT_EQ(root->GetcId(), IdText(pab_));
    EXPECT_EQ(root->GetcIdParent(), u"ROOT");
    EXPECT_EQ(root->GetcNom(), u"Shared Contacts");
    EXPECT_EQ(root->GetcItemType(), tvnItem::kKindContact);
    // Three folders were added; Locked is left out.
    EXPECT_EQ(root->GetcSubFolders(), 2) << "the read-only folder is not listed";

    ListOwner folders(source_, List(IdText(pab_), tvnItem::kKindFolder));
    ASSERT_EQ(folders.size(), 2u);
    const auto* first = dynamic_cast<CFolder*>(folders.Find(IdText(friends)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetcIdParent(), IdText(pab_));
    EXPECT_EQ(first->GetcNom(), u"Friends");
    // One contact and one group: both kinds count.
    EXPECT_EQ(first->GetcNbSubItems(), 2);
    EXPECT_EQ(first->GetcItemType(), tvnItem::kKindContact);
    EXPECT_NE(folders.Find(IdText(work)), nullptr);

    // Level 3 still reads names but leaves the entry count at 0, so that count does not mean an
    // empty folder.
    ListOwner light(source_, List(IdText(pab_), tvnItem::kKindFolder, 3));
    const auto* lightFolder = dynamic_cast<CFolder*>(light.Find(IdText(friends)));
    ASSERT_NE(lightFolder, nullptr);
    EXPECT_EQ(lightFolder->GetcNom(), u"Friends");
    EXPECT_EQ(lightFolder->GetcNbSubItems(), 0) << "the light level counts nothing";

    // "ALL" reaches into the folders below the default container, and each entry reports the
    // folder holding it, not the container where the walk began.
    ListOwner entries(source_, List(u"ALL", tvnItem::kKindContact | tvnItem::kKindDistributionList));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto* item : entries.items())
        EXPECT_EQ(item->GetcIdParent(), IdText(friends));
    ListOwner onlyLists(source_, List(IdText(friends), tvnItem::kKindDistributionList));
    EXPECT_EQ(onlyLists.size(), 1u);
    // An id that is no entry id names no container.
    ListOwner foreign(source_, List(u"12-4", tvnItem::kKindContact | tvnItem::kKindFolder));
    EXPECT_EQ(foreign.size(), 0u);
}

TEST_F(OeWabSourceTest, WithTheOutlookAddressBookInUseEveryListingIsEmpty) {
    // The store does hold a contact, so an empty listing can only come from the setting made next.
    wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    WabBuilder::SetUseOutlook(1);
    OpenSource();
    ListOwner all(source_, List(u"ALL", 0x80C));
    EXPECT_EQ(all.size(), 0u);
}

TEST_F(OeWabSourceTest, FoldersAreMadeRenamedInPlaceAndRemovedByTheirWholeId) {
    // Takes the name that the clash further down runs into.
    wab_.AddFolder(u"Existing");
    OpenSource();
    CFolder folder;
    folder.SetcNom(u"Friends");
    ASSERT_EQ(source_.InsertItem(&folder), 0);
    EXPECT_EQ(folder.GetcIdParent(), IdText(pab_));
    EXPECT_EQ(folder.GetcItemType(), tvnItem::kKindContact);
    // The insert fills in the id, which serves as the key for each later step.
    const std::u16string id = folder.GetcId();
    ASSERT_EQ(Live().Folders().size(), 2u);
    EXPECT_EQ(IdText(Live().Folders().back()), id) << "the id is the new folder's own";
    EXPECT_EQ(Text(id, PR_WAB_FOLDER_MARKER), kWabFolderMarker);

    CContactItem contact;
    contact.SetcLastName(u"Lee");
    // Gives the folder one entry, needed twice: to show that a rename keeps contents, and that
    // mode 1 refuses a folder in use.
    contact.SetcIdParent(id);
    ASSERT_EQ(source_.InsertItem(&contact), 0);
    EXPECT_EQ(contact.GetcIdParent(), id);

    // Has a name but no id; the update takes the id from its argument and writes it into the item.
    // A rename done by deleting and recreating would lose the entry counted below.
    CFolder renamed;
    renamed.SetcNom(u"Family");
    ASSERT_EQ(source_.UpdateItem(&renamed, id, 1), 0);
    EXPECT_EQ(renamed.GetcId(), id);
    EXPECT_EQ(Text(id, PR_DISPLAY_NAME_W), u"Family");
    EXPECT_EQ(Live().Entries(Bytes(id)).size(), 1u) << "the entries stay with the folder";

    // A folder of the same name elsewhere is another folder.
    CFolder clash;
    clash.SetcNom(u"Existing");
    EXPECT_EQ(source_.InsertItem(&clash), MAPI_E_COLLISION);
    EXPECT_EQ(Live().Folders().size(), 2u);

    // Ids that are not the folder's own never remove it.
    const std::u16string sameEnd = std::u16string(id.size() - 8, u'0') + id.substr(id.size() - 8);
    EXPECT_EQ(source_.RemoveItem(sameEnd, tvnItem::kKindFolder, 3), tvnDB::kSearchNotFound);
    EXPECT_EQ(source_.RemoveItem(u"Family", tvnItem::kKindFolder, 3), tvnDB::kSearchNotFound);
    // Mode 1 refuses because a contact is inside; mode 3, used further down, removes the folder
    // together with it. The default container is refused even in mode 3.
    EXPECT_EQ(source_.RemoveItem(id, tvnItem::kKindFolder, 1), tvnDB::kOeWabNotEmpty);
    EXPECT_EQ(source_.RemoveItem(IdText(pab_), tvnItem::kKindFolder, 3), tvnDB::kOeWabNotEmpty);
    // Confirms that none of the four refused removals had an effect before the real one is tried.
    ASSERT_EQ(Live().Folders().size(), 2u);
    EXPECT_EQ(source_.RemoveItem(id, tvnItem::kKindFolder, 3), 0);
    EXPECT_EQ(Live().Folders().size(), 1u);
    EXPECT_EQ(Found(id), nullptr);
}

TEST_F(OeWabSourceTest, SearchesFindByTheWholeIdAndNeverByName) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto ann = wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    OpenSource();
    const auto found = Found(IdText(friends));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetcNom(), u"Friends");
    EXPECT_EQ(found->GetcNbSubItems(), 1);
    EXPECT_EQ(Found(u"Friends"), nullptr);
    // A correct name beside an unknown id does not help: the search goes by id alone.
    auto named = Folder(u"unknown");
    named->SetcNom(u"Friends");
    int state = 0;
    EXPECT_EQ(source_.SearchItem(named.get(), state, 1), 0);
    EXPECT_EQ(state, tvnDB::kSearchNotFound);

    CContactItem contact;
    contact.SetcId(IdText(ann));
    ASSERT_EQ(source_.SearchItem(&contact, state, 1), 0);
    EXPECT_EQ(state, tvnDB::kSearchFound);
    // The parent comes from the folder where the entry was found, as the item passed in had none.
    EXPECT_EQ(contact.GetcIdParent(), IdText(friends));
    EXPECT_EQ(contact.GetcLastName(), u"Lee");
    CContactItem shortened;
    // Drops the first two characters, so the rest is a true tail of the id and still must not
    // match.
    shortened.SetcId(IdText(ann).substr(2));
    ASSERT_EQ(source_.SearchItem(&shortened, state, 1), 0);
    EXPECT_EQ(state, tvnDB::kSearchNotFound);
}

TEST_F(OeWabSourceTest, EntriesGoFromTheContainerThatHoldsThem) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto ann = wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    const auto bo = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Bo Ek")});
    OpenSource();
    // The caller's parent id is wrong, or missing.
    CContactItem contact;
    contact.SetcId(IdText(ann));
    // Names the default container although the entry lives in Friends. Removal has to find the
    // real holder; trusting this field would leave the entry in place.
    contact.SetcIdParent(IdText(pab_));
    EXPECT_EQ(source_.RemoveItem(&contact, 1), 0);
    EXPECT_TRUE(Live().Entries(friends).empty());
    // Here only an id is given, with no parent at all.
    EXPECT_EQ(source_.RemoveItem(IdText(bo), tvnItem::kKindContact, 1), 0);
    EXPECT_TRUE(Live().Entries(pab_).empty());
    // Removing the same id again reports not found instead of success.
    EXPECT_EQ(source_.RemoveItem(IdText(bo), tvnItem::kKindContact, 1), tvnDB::kSearchNotFound);
    EXPECT_EQ(source_.RemoveItem(u"Bo Ek", tvnItem::kKindContact, 1), tvnDB::kSearchNotFound);
}

TEST_F(OeWabSourceTest, AnEntryShownInSeveralFoldersIsListedOnceAndRemovedEverywhere) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto work = wab_.AddFolder(u"Work");
    // One entry reachable from three places: the default container, where it was created, and two
    // folders that show it.
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    wab_.AddToFolder(friends, ann);
    wab_.AddToFolder(work, ann);
    OpenSource();
    {
        // The walk meets the entry more than once but lists it once, under the last folder that
        // showed it. The search below must name the same parent, or the two calls would disagree
        // about where a contact lives.
        ListOwner all(source_, List(u"ALL", tvnItem::kKindContact));
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all.items().front()->GetcIdParent(), IdText(work)) << "the last folder showing it";
        CContactItem found;
        found.SetcId(IdText(ann));
        int state = 0;
        ASSERT_EQ(source_.SearchItem(&found, state, 1), 0);
        EXPECT_EQ(found.GetcIdParent(), IdText(work));
    }
    CContactItem contact;
    contact.SetcId(IdText(ann));
    // Names just one of the places. The entry itself must go, not only its link in Work, which is
    // why the store is asked and the listing repeated.
    contact.SetcIdParent(IdText(work));
    ASSERT_EQ(source_.RemoveItem(&contact, 1), 0);
    EXPECT_FALSE(Live().Profile().Exists(ann));
    ListOwner none(source_, List(u"ALL", tvnItem::kKindContact));
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(OeWabSourceTest, RemoveAllItemHonoursItsKindsAndFolder) {
    // Friends holds a contact and a group, Empty holds nothing, and the default container holds
    // one entry of each kind, so kind and folder can be told apart in what survives.
    const auto friends = wab_.AddFolder(u"Friends");
    const auto empty = wab_.AddFolder(u"Empty");
    const auto ann = wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    const auto team = wab_.AddDistList(friends, u"Team");
    const auto bo = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Bo Ek")});
    const auto family = wab_.AddDistList(pab_, u"Family");
    OpenSource();
    // Asks the store anew at each call, so it reflects the removal just made.
    auto exists = [&](const EntryIdBytes& id) { return Live().Profile().Exists(id); };

    ASSERT_EQ(source_.RemoveAllItem(tvnItem::kKindDistributionList, IdText(friends)), 0);
    EXPECT_FALSE(exists(team));
    EXPECT_TRUE(exists(ann));
    EXPECT_TRUE(exists(family)) << "another folder's lists stay";

    // Folders go only when the kinds asked leave them empty.
    ASSERT_EQ(source_.RemoveAllItem(tvnItem::kKindFolder | tvnItem::kKindDistributionList, u"ALL"), 0);
    EXPECT_FALSE(exists(family));
    EXPECT_FALSE(exists(empty));
    EXPECT_TRUE(exists(friends));
    EXPECT_TRUE(exists(ann));
    EXPECT_TRUE(exists(bo));

    // All bits set asks for every kind. Ann goes this time, which leaves Friends empty and lets it
    // be removed too.
    ASSERT_EQ(source_.RemoveAllItem(~DWORD{0}, u"ALL"), 0);
    EXPECT_FALSE(exists(friends));
    EXPECT_FALSE(exists(ann));
    EXPECT_FALSE(exists(bo));
    EXPECT_TRUE(exists(pab_)) << "the default container is never removed";
}

TEST_F(OeWabSourceTest, UpdatesReportWhatFailedAndModeTwoChangesNothing) {
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    OpenSource();
    CContactItem contact;
    contact.SetcLastName(u"Changed");
    // Mode 2 answers 0 without writing, so success does not prove a change. The surname stays
    // absent because only a display name was seeded.
    EXPECT_EQ(source_.UpdateItem(&contact, IdText(ann), 2), 0);
    EXPECT_EQ(Text(IdText(ann), PR_SURNAME_W), u"<none>");
    ASSERT_EQ(source_.UpdateItem(&contact, IdText(ann), 1), 0);
    EXPECT_EQ(Text(IdText(ann), PR_SURNAME_W), u"Changed");
    EXPECT_EQ(contact.GetcId(), IdText(ann));

    ASSERT_EQ(source_.RemoveItem(IdText(ann), tvnItem::kKindContact, 1), 0);
    // Only a non-zero result is required here; the exact code is left open.
    EXPECT_NE(source_.UpdateItem(&contact, IdText(ann), 1), 0) << "a gone entry is no success";
    tvnItem::CDistributionList group;
    // The id exists but belongs to a container, so the kind is checked as well as the id.
    EXPECT_EQ(source_.UpdateItem(&group, IdText(pab_), 1), tvnDB::kOeWabWrongKind);
}

TEST_F(OeWabSourceTest, AFailedReopenLeavesTheSourceOpenWithoutAnAddressBook) {
    wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    // With 1 as the third argument the open made by OpenSource still succeeds and the next WABOpen
    // fails. That next one happens inside the top-level listing.
    WabBuilder::FailCall("WABOpen", MAPI_E_CALL_FAILED, 1);
    OpenSource();
    ListOwner none(source_, List(u"ALL", 0x80C));
    EXPECT_EQ(none.size(), 0u) << "the top-level listing re-opens the address book and fails";
    EXPECT_TRUE(source_.isOpen());
    CContactItem contact;
    contact.SetcLastName(u"Lee");
    // The source counts as open but has no address book behind it, so a write reports the failed
    // open and not kNotOpen.
    EXPECT_EQ(source_.InsertItem(&contact), tvnDB::kOeWabOpenFailed);
    EXPECT_EQ(source_.Close(), 0);
    // Recovery takes a close, the failure removed and a new open. Without clearing it, WABOpen
    // could fail again.
    WabBuilder::ClearFailures();
    ASSERT_EQ(source_.Open(file_.u16string()), 0);
    ListOwner again(source_, List(u"ALL", 0x80C));
    EXPECT_EQ(again.size(), 2u);
}

TEST_F(OeWabSourceTest, ACancelledWalkStopsWithItsCode) {
    wab_.AddFolder(u"Friends");
    wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    OpenSource();
    // The checker answers true from its first call, so a walk has to stop before it lists or
    // removes anything.
    source_.SetCancelStateChecker([](std::uintptr_t) { return true; }, 0);
    tvnDB::ItemList list;
    EXPECT_EQ(source_.GetItemList(list, u"ALL", 1, tvnItem::kKindContact), tvnDB::kOeWabCancelled);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(source_.RemoveAllItem(0x80C, u"ALL"), tvnDB::kOeWabCancelled);
    // The removal was asked for everything, so the unchanged counts show that it stopped before
    // the first deletion.
    EXPECT_EQ(Live().Entries(pab_).size(), 1u);
    EXPECT_EQ(Live().Folders().size(), 1u);
}

TEST_F(OeWabSourceTest, AClosedSourceAnswersNotOpen) {
    CContactItem contact;
    tvnDB::ItemList list;
    std::u16string id;
    int state = 0;
    // OpenSource is never called here. Each call has to notice the closed state by itself and
    // answer kNotOpen, whatever its arguments.
    const std::function<int()> calls[] = {
        [&] { return source_.InsertItem(&contact); },
        [&] { return source_.SearchItem(&contact, state, 1); },
        [&] { return source_.UpdateItem(&contact, u"00", 1); },
        [&] { return source_.GetAllRoot(list); },
        [&] { return source_.GetItemList(list, u"ALL", 1, 0x80C); },
        [&] { return source_.GetFolderList(list, u"ALL", 1); },
        [&] { return source_.RemoveItem(&contact, 1); },
        [&] { return source_.RemoveAllItem(0x80C, u"ALL"); },
        [&] { return source_.GetDefaultFolder(id, tvnDB::kDefaultContacts); },
        [&] { return source_.IsDefaultFolder(u""); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(call(), tvnDB::kNotOpen);
    // This question needs no open source. The mask goes in as 2 and comes out as 0x80E, which
    // contains that 2 together with the 0x80C used as a kind mask above.
    DWORD mask = 2;
    EXPECT_EQ(source_.GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0x80Eu);
}

} // namespace
