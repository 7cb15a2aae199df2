// The address-book source in library mode: the library found through the
// registry, loaded as a module and opened over a file in a temporary folder.

#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/mapi_tags.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/wab/wab_builder.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/dest_item.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace tvnDB;
using platform::mapi::EntryIdBytes;
using platform::mapi::TextProperty;
using platform::wab::WabBuilder;
using tvnItem::CContactItem;
using tvnItem::CSuperItem;

// The hex text is ASCII, so widening it char by char gives the same text in UTF-16. The tests
// compare it directly with the ids and parent ids that the source hands back.
std::u16string LibraryIdText(const EntryIdBytes& bytes) {
    const std::string hex = platform::mapi::ToHex(bytes);
    return std::u16string(hex.begin(), hex.end());
}

// The cast is unchecked, so the item must have been built with the contact kind. The pointer
// belongs to the item and is good only while the item lives.
CContactItem* ContactOf(const CSuperItem& item) {
    return static_cast<CContactItem*>(item.GetItem());
}

// Sets both names but no subject. The insertion test relies on this: "Ann" and "Lee0" must come
// back from InsertItem with the subject "Ann Lee0".
CSuperItem NewContact(const std::u16string& first, const std::u16string& last,
                      const std::u16string& parent) {
    CSuperItem item(tvnItem::kKindContact);
    item.SetcIdParent(parent);
    ContactOf(item)->SetcFirstName(first);
    ContactOf(item)->SetcLastName(last);
    return item;
}

class WabLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder is redirected before the default file is asked for, so that the address
        // book falls inside the temporary folder and not in the user's own data.
        environment_.Set("XDG_DATA_HOME", folder_.Narrow("data"));
        file_ = platform::wab::DefaultAddressBookFile().lexically_normal();
        // Failures are armed through static calls and belong to no builder, so they are cleared on
        // both sides of each test.
        WabBuilder::ClearFailures();
        WabBuilder::RegisterLibrary();
        friends_ = wab_.AddFolder(u"Friends");
        // The first flag makes the folder read-only, so that insertions have to go elsewhere. The
        // second, false for Narrow, makes a folder that holds only 8-bit text.
        locked_ = wab_.AddFolder(u"Locked", true);
        narrow_ = wab_.AddFolder(u"Narrow", false, false);
        pab_ = wab_.PersonalAddressBook();
        // Sam is held by the personal address book alone and Fay by Friends alone. Several tests
        // count on this, for instance on one entry in the personal address book at the start.
        shared_ = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_A, u"Sam Shared")});
        friend_ = wab_.AddMailUser(friends_, {TextProperty(PR_DISPLAY_NAME_A, u"Fay Friend")});
        std::filesystem::create_directories(file_.parent_path());
        ASSERT_TRUE(wab_.Save(file_));
    }
    void TearDown() override {
        // The source goes first, while the registry, the environment and the folder it was opened
        // with are still in place.
        source_.reset();
        WabBuilder::ClearFailures();
    }

    // Replaces any source left from an earlier call. A failed ASSERT here returns from this helper
    // only, and the calling test goes on.
    void OpenSource() {
        source_ = std::make_unique<CWABDB>(kWabModeLibrary);
        ASSERT_EQ(source_->Open(0x41, u""), 0);
    }

    // What the library holds now: the file's address book while it is open.
    WabBuilder Book() const {
        // While the file is open the builder works on the live book, so a test can see unsaved
        // changes and also add entries that the source finds at once. Otherwise the saved file is
        // loaded, which must exist by then; SetUp has written it.
        auto open = WabBuilder::OpenFile(file_);
        return open ? WabBuilder(open) : *WabBuilder::Load(file_);
    }

    // Searches into a fresh item, so that nothing the test set before insertion can pass for
    // something read back. Needs an open source and serves contacts only. The checks are not
    // fatal, so the item is returned even when the search failed.
    CSuperItem Reread(const std::u16string& id) {
        CSuperItem item(tvnItem::kKindContact);
        int found = 0;
        EXPECT_EQ(source_->SearchItem(id, &item, &found, 1), 0);
        EXPECT_EQ(found, kWabFound);
        return item;
    }

    // Members are destroyed in reverse order, so the source, declared last, goes before the
    // registry, the environment and the folder it depends on. Keep it last.
    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    platform::ScopedTestRegistry registry_;
    std::filesystem::path file_;
    WabBuilder wab_;
    EntryIdBytes friends_, locked_, narrow_, pab_, shared_, friend_;
    std::unique_ptr<CWABDB> source_;
};

// Each case spoils one thing in a working setup. The open must then report that step's own code
// with the open/close bit added, and leave no module, address book or open state behind.
TEST_F(WabLibraryTest, TheLibraryIsFoundThroughTheRegistryOrTheOpenFails) {
    // A library that does exist and does load, but has no address-book entry point. It takes the
    // open past loading, so the expected code is the bad parameter and not the failed load.
    const std::u16string runtime =
        (platform::wab::ModulePath().parent_path() / "libtessaro_platform.so").u16string();
    const struct {
        const char* what;
        std::function<void()> arrange;
        int result;
    } cases[] = {
        {"no key", [] { WabBuilder::RemoveLibraryKey(); }, kWabLoadFailed},
        {"an empty path names the system's library", [] { WabBuilder::RegisterLibrary(u""); },
         kWabLoadFailed},
        {"no such file", [&] { WabBuilder::RegisterLibrary(folder_.Wide("none.so")); }, kWabLoadFailed},
        {"no export", [&] { WabBuilder::RegisterLibrary(runtime); }, kWabBadParameter},
        {"the library fails",
         [] { WabBuilder::FailCall("WABOpen", MAPI_E_CALL_FAILED, 0, 1); },
         int(MAPI_E_CALL_FAILED)},
        {"the library raises", [] { WabBuilder::ThrowOnCall("WABOpen", 0, 1); }, 1},
        {"UseOutlook 2 takes the system's library", [] { WabBuilder::SetUseOutlook(2); },
         kWabLoadFailed},
    };
    for (const auto& c : cases) {
        // The registry lives as long as the test, so both settings are put back before each case.
        // Without this the removed key of the first case would decide the later ones.
        WabBuilder::RegisterLibrary();
        WabBuilder::SetUseOutlook(std::nullopt);
        c.arrange();
        CWABDB source(kWabModeLibrary);
        // The bit is or'ed onto whatever code came back. A library that raises gives 1 with the
        // bit set, which shows that the exception did not leave Open.
        EXPECT_EQ(source.Open(0x41, u""), c.result | kWabOpenCloseBit) << c.what;
        EXPECT_FALSE(source.isOpen()) << c.what;
        EXPECT_EQ(source.GetLibrary(), nullptr) << c.what << ": nothing stays loaded";
        EXPECT_EQ(source.GetAddressBook(), nullptr) << c.what;
        EXPECT_EQ(source.GetWabOpenFlags(), ULONG(WAB_ENABLE_PROFILES)) << c.what;
        // A failed open leaves nothing to close, so Close answers as for a source that was never
        // opened.
        EXPECT_EQ(source.Close(1), kWabNotOpen) << c.what;
    }
}

// No value and 0 both mean profiles: the three user folders in the order they were added, then the
// shared folder. The value 1 gives the personal address book as the only folder.
TEST_F(WabLibraryTest, UseOutlookChoosesProfilesAndTheFolders) {
    const struct {
        std::optional<DWORD> useOutlook;
        ULONG flags;
        std::vector<std::u16string> folderIds;
    } cases[] = {
        {std::nullopt, WAB_ENABLE_PROFILES,
         {LibraryIdText(friends_), LibraryIdText(locked_), LibraryIdText(narrow_), kWabShareFolderId}},
        {0, WAB_ENABLE_PROFILES,
         {LibraryIdText(friends_), LibraryIdText(locked_), LibraryIdText(narrow_), kWabShareFolderId}},
        {1, 0, {LibraryIdText(pab_)}},
    };
    for (const auto& c : cases) {
        WabBuilder::SetUseOutlook(c.useOutlook);
        OpenSource();
        EXPECT_EQ(source_->GetWabOpenFlags(), c.flags);
        SuperItemList folders;
        ASSERT_EQ(source_->GetAllRoot(folders), 0);
        std::vector<std::u16string> ids;
        for (const auto& folder : folders) {
            ids.push_back(folder.GetId());
            EXPECT_EQ(folder.GetIdParent(), kWabRootId);
            EXPECT_EQ(static_cast<tvnItem::CFolder*>(folder.GetItem())->GetcItemType(), tvnItem::kKindContact);
        }
        // Compares whole vectors, so the order of the folders counts as well as their ids.
        EXPECT_EQ(ids, c.folderIds);
        // The last folder is the shared one with profiles, and the source names it from the
        // message catalogue. With flags 0 it is the only folder, and its name comes from the
        // library itself.
        EXPECT_EQ(static_cast<tvnItem::CFolder*>(folders.back().GetItem())->GetcNom(),
                  c.flags ? LoadCatalogueString(1600) : std::u16string(u"Shared Contacts"));

        // Without profiles every contact is in the one folder.
        SuperItemList contacts;
        ASSERT_EQ(source_->GetItemList(contacts, u"", 1, tvnItem::kKindContact), 0);
        ASSERT_EQ(contacts.size(), 2u);
        ASSERT_EQ(source_->Close(1), 0);
        EXPECT_EQ(source_->GetLibrary(), nullptr);
    }
}

// With profiles a contact starts out in the shared folder and moves to a user folder that holds
// it. The test follows that through the whole listing, the shared folder, one user folder and a
// search.
TEST_F(WabLibraryTest, ProfileListingsPlaceContactsInTheirFolderOrTheSharedOne) {
    OpenSource();
    SuperItemList all;
    // Mask 12 asks for folders and contacts together. Folders are listed first: Friends, Locked,
    // Narrow and the shared one, so the contacts begin at index 4.
    ASSERT_EQ(source_->GetItemList(all, u"", 1, 12), 0);
    ASSERT_EQ(all.size(), 6u) << "four folders, then two contacts";
    auto it = std::next(all.begin(), 4);
    EXPECT_EQ(ContactOf(*it)->GetcSubject(), u"Sam Shared");
    EXPECT_EQ(it++->GetIdParent(), kWabShareFolderId);
    EXPECT_EQ(ContactOf(*it)->GetcSubject(), u"Fay Friend");
    EXPECT_EQ(it->GetIdParent(), LibraryIdText(friends_));

    SuperItemList shared;
    // The shared folder is listed by taking the whole book and keeping what no user folder
    // claimed, which leaves Sam.
    ASSERT_EQ(source_->GetObjectList(shared, kWabShareFolderId, 1, tvnItem::kKindContact), 0);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.front().GetId(), LibraryIdText(shared_));

    SuperItemList inFolder;
    // The same mask on a user folder brings no folders, since only the top level has them. The
    // single item is Fay.
    ASSERT_EQ(source_->GetItemList(inFolder, LibraryIdText(friends_), 1, 12), 0);
    ASSERT_EQ(inFolder.size(), 1u);
    EXPECT_EQ(inFolder.front().GetId(), LibraryIdText(friend_));

    // A search without a folder finds the one that holds the contact.
    CSuperItem found(tvnItem::kKindContact);
    // Only the id is set. The parent checked below must therefore come from the search.
    found.SetcId(LibraryIdText(friend_));
    int code = 0;
    ASSERT_EQ(source_->SearchItem(&found, &code, 1), 0);
    EXPECT_EQ(code, kWabFound);
    EXPECT_EQ(found.GetIdParent(), LibraryIdText(friends_));
}

// Sam is now in the personal address book, Friends and Narrow, and Fay in Friends and Narrow.
// These five memberships must still give two contacts, both placed in Narrow, the last folder in
// listing order.
TEST_F(WabLibraryTest, AContactInTwoFoldersIsListedOnceInTheLaterFolder) {
    wab_.AddToFolder(friends_, shared_);
    wab_.AddToFolder(narrow_, shared_);
    wab_.AddToFolder(narrow_, friend_);
    // The file written by SetUp does not have the new memberships, so it is saved again before the
    // source opens it.
    ASSERT_TRUE(wab_.Save(file_));
    OpenSource();
    SuperItemList contacts;
    ASSERT_EQ(source_->GetItemList(contacts, u"", 1, tvnItem::kKindContact), 0);
    ASSERT_EQ(contacts.size(), 2u);
    for (const auto& contact : contacts)
        EXPECT_EQ(contact.GetIdParent(), LibraryIdText(narrow_));
    SuperItemList shared;
    ASSERT_EQ(source_->GetObjectList(shared, kWabShareFolderId, 1, tvnItem::kKindContact), 0);
    // Both contacts have a user folder now, so the shared folder has nothing left to show.
    EXPECT_TRUE(shared.empty());
    // A search agrees with the listing.
    EXPECT_EQ(Reread(LibraryIdText(shared_)).GetIdParent(), LibraryIdText(narrow_));
    EXPECT_EQ(Reread(LibraryIdText(friend_)).GetIdParent(), LibraryIdText(narrow_));
}

TEST_F(WabLibraryTest, InsertionGoesThroughTheTemplatesAndFallsBackFromReadOnlyFolders) {
    OpenSource();
    // The parent asked for, the parent the item must report afterwards, and the library folder
    // that must really hold the entry. The last two differ for the shared folder, whose entries
    // live in the personal address book.
    const struct {
        std::u16string parent;
        std::u16string landedParent;
        EntryIdBytes holder;
    } cases[] = {
        {LibraryIdText(friends_), LibraryIdText(friends_), friends_},
        {LibraryIdText(locked_), kWabShareFolderId, pab_},
        {kWabShareFolderId, kWabShareFolderId, pab_}, // the root takes no entries
        {u"", kWabShareFolderId, pab_},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Gives Lee0 to Lee3, so that no case collides with an earlier one. The counter has
        // already moved on here, so the failure messages number the cases from 1.
        const std::u16string last = u"Lee" + std::u16string(1, char16_t(u'0' + n++));
        CSuperItem item = NewContact(u"Ann", last, c.parent);
        ASSERT_EQ(source_->InsertItem(&item), 0) << n;
        // InsertItem writes the folder it really used, the subject and the new id back into the
        // caller's item, and the checks below depend on all three.
        EXPECT_EQ(item.GetIdParent(), c.landedParent) << n;
        EXPECT_EQ(ContactOf(item)->GetcSubject(), u"Ann " + last);
        // Looks into the library's own folder, so that a mistake shared by the source's writing
        // and reading would still show.
        const auto held = Book().Entries(c.holder);
        EXPECT_NE(std::find_if(held.begin(), held.end(),
                               [&](const EntryIdBytes& id) { return LibraryIdText(id) == item.GetId(); }),
                  held.end())
            << n;
        EXPECT_EQ(Reread(item.GetId()).GetIdParent(), c.landedParent) << n;
    }
    // The insertion aimed at Locked must not have left anything there before it fell back.
    EXPECT_TRUE(Book().Entries(locked_).empty());

    // The first case already put an "Ann Lee0" into Friends, so a second one is refused.
    CSuperItem same = NewContact(u"Ann", u"Lee0", LibraryIdText(friends_));
    EXPECT_EQ(source_->InsertItem(&same), MAPI_E_COLLISION);

    CSuperItem list(tvnItem::kKindDistributionList);
    list.SetcIdParent(LibraryIdText(friends_));
    static_cast<tvnItem::CDistributionList*>(list.GetItem())->SetcName(u"Team");
    // A distribution list can be inserted in this mode, but an update of one is refused for its
    // kind.
    ASSERT_EQ(source_->InsertItem(&list), 0);
    EXPECT_EQ(source_->UpdateItem(&list, list.GetId(), 0), kWabWrongKind);
}

// Writes one full contact into a folder that takes wide text and one that does not. In Narrow the
// ë survives the code page, while each of the two Japanese characters becomes a question mark.
TEST_F(WabLibraryTest, ContactFieldsSurviveInEightBitAndWideFolders) {
    OpenSource();
    const struct {
        EntryIdBytes folder;
        std::u16string last;
        std::u16string readLast;
    } cases[] = {
        {friends_, u"Zoë 日本", u"Zoë 日本"},
        {narrow_, u"Zoë 日本", u"Zoë ??"}, // the code page holds what it can
    };
    for (const auto& c : cases) {
        CSuperItem item = NewContact(u"Ann", c.last, LibraryIdText(c.folder));
        auto* contact = ContactOf(item);
        contact->SetcEmail1(u"ann@example.org");
        contact->SetcEmail1Type(u"SMTP");
        contact->SetcEmail2(u"ann@work.example");
        contact->SetcEmail2Type(u"SMTP");
        contact->SetcEmail3(u"ann@home.example");
        contact->SetcEmail3Type(u"X400");
        contact->SetcHomeCity(u"Lyon");
        contact->SetcFax(u"+33 4");
        contact->SetcWebpage(u"https://example.org");
        contact->SetcBody(u"Met at the fair");
        contact->SetcCellularPhone(u"+33 6");
        ASSERT_EQ(source_->InsertItem(&item), 0);

        SuperItemList listed;
        // The listing reads table rows and the search reads the entry's own properties. Both paths
        // have to give the same contact. Friends already holds Fay, so the new contact is taken
        // from the end of the list.
        ASSERT_EQ(source_->GetContactList(listed, LibraryIdText(c.folder), 1), 0);
        const CSuperItem searched = Reread(item.GetId());
        for (const CSuperItem* back : std::initializer_list<const CSuperItem*>{&listed.back(), &searched}) {
            const auto* read = ContactOf(*back);
            EXPECT_EQ(read->GetcLastName(), c.readLast);
            EXPECT_EQ(read->GetcEmail1(), u"ann@example.org");
            EXPECT_EQ(read->GetcEmail2(), u"ann@work.example");
            EXPECT_EQ(read->GetcEmail3(), u"ann@home.example");
            EXPECT_EQ(read->GetcEmail3Type(), u"X400");
            EXPECT_EQ(read->GetcHomeCity(), u"Lyon");
            EXPECT_EQ(read->GetcFax(), u"+33 4");
            EXPECT_EQ(read->GetcWebpage(), u"https://example.org");
            EXPECT_EQ(read->GetcBody(), u"Met at the fair");
            EXPECT_EQ(read->GetcCellularPhone(), u"+33 6");
        }
    }
}

// Slot 1 stays empty while slot 2 is filled. If the empty slot were dropped on writing, the
// address would come back as the first one.
TEST_F(WabLibraryTest, AnEmptyFirstAddressKeepsTheOthersInTheirSlots) {
    OpenSource();
    CSuperItem item = NewContact(u"Bo", u"Ek", LibraryIdText(friends_));
    ContactOf(item)->SetcEmail2(u"bo@example.org");
    ContactOf(item)->SetcEmail2Type(u"SMTP");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    const CSuperItem back = Reread(item.GetId());
    EXPECT_EQ(ContactOf(back)->GetcEmail1(), u"");
    EXPECT_EQ(ContactOf(back)->GetcEmail2(), u"bo@example.org");
    EXPECT_EQ(ContactOf(back)->GetcEmail2Type(), u"SMTP");

    // Stored by another program: the entry's own address comes first.
    const EntryIdBytes other = Book().AddMailUser(
        friends_, {TextProperty(PR_DISPLAY_NAME_A, u"Cy"), TextProperty(PR_EMAIL_ADDRESS_A, u"d"),
                   platform::mapi::MultiTextProperty(PR_CONTACT_EMAIL_ADDRESSES_A, {u"a", u"b", u"c"})});
    // The entry was added to the open book, so no reopening is needed. Its list is a, b, c and its
    // own address is d. The own address replaces slot 1 only, which gives d, b, c.
    const CSuperItem read = Reread(LibraryIdText(other));
    EXPECT_EQ(ContactOf(read)->GetcEmail1(), u"d");
    EXPECT_EQ(ContactOf(read)->GetcEmail2(), u"b");
    EXPECT_EQ(ContactOf(read)->GetcEmail3(), u"c");
}

TEST_F(WabLibraryTest, GroupsReadBackWithTheirMembersAddresses) {
    const EntryIdBytes member = wab_.AddMailUser(
        friends_, {TextProperty(PR_DISPLAY_NAME_A, u"Gil"), TextProperty(PR_EMAIL_ADDRESS_A, u"gil@example.org"),
                   TextProperty(PR_ADDRTYPE_A, u"SMTP")});
    // A one-off id carries the name, type and address in itself, so Hal is a member without having
    // an entry in the book.
    const EntryIdBytes oneOff = platform::mapi::MakeOneOffEntryId(u"Hal", u"SMTP", u"hal@example.org", false);
    const EntryIdBytes nested = wab_.AddDistList(friends_, u"Inner");
    const EntryIdBytes group = wab_.AddDistList(friends_, u"Team", {member, oneOff, nested});
    ASSERT_TRUE(wab_.Save(file_));
    OpenSource();
    CSuperItem item(tvnItem::kKindDistributionList);
    // Only the id is given. The search has to find the folder and read the members as well.
    item.SetcId(LibraryIdText(group));
    int found = 0;
    ASSERT_EQ(source_->SearchItem(&item, &found, 1), 0);
    ASSERT_EQ(found, kWabFound);
    EXPECT_EQ(item.GetIdParent(), LibraryIdText(friends_));
    const auto& members = static_cast<tvnItem::CDistributionList*>(item.GetItem())->GetcDestList();
    // Three member ids go in and two addresses come out, because the group Inner is neither
    // expanded nor listed.
    ASSERT_EQ(members.size(), 2u) << "a nested list is no member address";
    EXPECT_EQ(members[0].GetcDisplayName(), u"Gil");
    EXPECT_EQ(members[0].GetcSMTPAdress(), u"gil@example.org");
    EXPECT_EQ(members[0].GetcAdressType(), u"SMTP");
    EXPECT_EQ(members[1].GetcAdress(), u"hal@example.org");
}

// Changes, additions and removals are made in one session, then the file is closed and opened
// again to see what was really stored.
TEST_F(WabLibraryTest, UpdatesAndRemovalsReachTheFileAndSurviveReopening) {
    OpenSource();
    CSuperItem sam = Reread(LibraryIdText(shared_));
    ContactOf(sam)->SetcCompany(u"Tessaro");
    ASSERT_EQ(source_->UpdateItem(&sam, sam.GetId(), 0), 0);

    // Addresses taken away are taken from the book too.
    CSuperItem withMail = NewContact(u"Ed", u"Ma", LibraryIdText(friends_));
    ContactOf(withMail)->SetcEmail1(u"ed@example.org");
    ContactOf(withMail)->SetcEmail2(u"ed@work.example");
    ASSERT_EQ(source_->InsertItem(&withMail), 0);
    // The same item is emptied and written again. An empty address must remove the stored
    // property, or the old address would come back on the next read.
    ContactOf(withMail)->SetcEmail1(u"");
    ContactOf(withMail)->SetcEmail2(u"");
    ASSERT_EQ(source_->UpdateItem(&withMail, withMail.GetId(), 0), 0);
    EXPECT_EQ(ContactOf(Reread(withMail.GetId()))->GetcEmail1(), u"");
    EXPECT_EQ(ContactOf(Reread(withMail.GetId()))->GetcEmail2(), u"");
    EXPECT_EQ(source_->RemoveItem(&withMail, 1), 0);

    CSuperItem fay = Reread(LibraryIdText(friend_));
    // Fay, Ed and Di are all gone before the close, so Sam is the only contact the reopened book
    // may show.
    EXPECT_EQ(source_->RemoveItem(&fay, 1), 0);
    // By id alone: the folder that holds it is looked up.
    CSuperItem added = NewContact(u"Di", u"Oh", LibraryIdText(friends_));
    ASSERT_EQ(source_->InsertItem(&added), 0);
    EXPECT_EQ(source_->RemoveItem(added.GetId(), tvnItem::kKindContact, 1), 0);
    ASSERT_EQ(source_->Close(1), 0);
    // No open book is left for the file, so the next open must read what was saved.
    EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr);

    OpenSource();
    SuperItemList contacts;
    ASSERT_EQ(source_->GetItemList(contacts, u"", 1, tvnItem::kKindContact), 0);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(ContactOf(contacts.front())->GetcCompany(), u"Tessaro");
    EXPECT_EQ(contacts.front().GetIdParent(), kWabShareFolderId);

    // Removing a contact of the shared folder goes through the root.
    EXPECT_EQ(source_->RemoveItem(&contacts.front(), 1), 0);
    EXPECT_TRUE(Book().Entries(pab_).empty());
}

// Before emptying, Sam is in the personal address book, Fay in Friends and Di in Narrow, so each
// of the three folders checked at the end had something to lose.
TEST_F(WabLibraryTest, EmptyingTakesEveryContactFromEveryFolderAndKeepsTheFolders) {
    OpenSource();
    CSuperItem added = NewContact(u"Di", u"Oh", LibraryIdText(narrow_));
    ASSERT_EQ(source_->InsertItem(&added), 0);
    ASSERT_EQ(source_->RemoveAllItem(tvnItem::kKindContact, kWabAllId), 0);
    SuperItemList left;
    ASSERT_EQ(source_->GetItemList(left, u"", 1, 12), 0);
    // Mask 12 would show contacts too. The four items left are the three user folders and the
    // shared one.
    ASSERT_EQ(left.size(), 4u);
    for (const auto& item : left)
        EXPECT_EQ(item.GetKind(), tvnItem::kKindFolder);
    for (const auto& folder : {pab_, friends_, narrow_})
        EXPECT_TRUE(Book().Entries(folder).empty());
}

TEST_F(WabLibraryTest, BuffersComeFromTheLibrarysObject) {
    // Arms one failure for the object's FreeBuffer. Seeing that code come back proves that the
    // call reached the library's object.
    WabBuilder::FailCall("IWABObject::FreeBuffer", MAPI_E_CALL_FAILED, 0, 1);
    void* buffer = nullptr;
    CWABDB unopened(kWabModeLibrary);
    EXPECT_EQ(unopened.AllocateBuffer(16, &buffer), kWabNotOpen) << "no allocator, no buffer";
    EXPECT_EQ(buffer, nullptr);
    OpenSource();
    ASSERT_EQ(source_->AllocateBuffer(16, &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(source_->FreeBuffer(buffer), int(MAPI_E_CALL_FAILED)) << "the library's object answered";
    // The failed call did not free the buffer, so it is freed again, this time for real. Freeing
    // null is accepted as well.
    EXPECT_EQ(source_->FreeBuffer(buffer), 0);
    EXPECT_EQ(source_->FreeBuffer(nullptr), 0);

    // An object given at construction serves until the library hands out its own.
    LPADRBOOK book = nullptr;
    LPWABOBJECT object = nullptr;
    ASSERT_EQ(platform::wab::OpenAddressBook(&book, &object, nullptr, 0), S_OK);
    // Only the object is needed for the source below, so the book's reference is given back at
    // once.
    book->Release();
    CWABDB given(object);
    EXPECT_EQ(given.GetWabObject(), object);
    ASSERT_EQ(given.AllocateBuffer(8, &buffer), 0);
    EXPECT_EQ(given.FreeBuffer(buffer), 0);
    ASSERT_EQ(given.Open(0x41, u""), 0);
    EXPECT_NE(given.GetWabObject(), nullptr);
}

// These flags are refused in library mode with nothing left loaded. The saved file is then read
// directly and must still hold Sam.
TEST_F(WabLibraryTest, SampleDataFlagsNeverEmptyTheLibrarysBook) {
    CWABDB source(kWabModeLibrary);
    EXPECT_EQ(source.Open(0x12, u""), kWabBadParameter | kWabOpenCloseBit);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.GetLibrary(), nullptr);
    EXPECT_EQ(Book().Entries(pab_).size(), 1u);
}

// One contact written and read back by each mode: what each keeps.
TEST_F(WabLibraryTest, TheModesKeepWhatTheirAddressBookHolds) {
    platform::mapi::ProfileBuilder outlook;
    // The profile has to be installed before the logon, which asks for the default one.
    platform::mapi::InstallProfile(outlook.State());
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    IMAPISession* session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NEW_SESSION, &session),
              S_OK);
    struct Mode {
        const char* name;
        // A function and not a ready source, so that each source is made only when its turn comes,
        // after the one before is gone.
        std::function<std::unique_ptr<CWABDB>()> make;
        std::u16string parent;
        std::u16string email2;
        std::u16string homeCity;
    };
    // Outlook mode keeps the first address and the note but neither the second address nor the
    // home city. Library mode keeps all four.
    const Mode modes[] = {
        {"Outlook", [&] { return std::make_unique<CWABDB>(session); },
         LibraryIdText(outlook.PersonalAddressBook()), u"", u""},
        {"library", [] { return std::make_unique<CWABDB>(kWabModeLibrary); }, kWabShareFolderId,
         u"ann@work.example", u"Lyon"},
    };
    for (const auto& mode : modes) {
        source_ = mode.make();
        ASSERT_EQ(source_->Open(0x41, u""), 0) << mode.name;
        // No parent is given, so each mode picks its own: the personal address book in Outlook
        // mode, the shared folder in library mode.
        CSuperItem item = NewContact(u"Ann", u"Lee", u"");
        ContactOf(item)->SetcEmail1(u"ann@example.org");
        ContactOf(item)->SetcEmail2(u"ann@work.example");
        ContactOf(item)->SetcHomeCity(u"Lyon");
        ContactOf(item)->SetcBody(u"Note");
        ASSERT_EQ(source_->InsertItem(&item), 0) << mode.name;
        EXPECT_EQ(item.GetIdParent(), mode.parent) << mode.name;
        const CSuperItem back = Reread(item.GetId());
        EXPECT_EQ(ContactOf(back)->GetcEmail1(), u"ann@example.org") << mode.name;
        EXPECT_EQ(ContactOf(back)->GetcEmail2(), mode.email2) << mode.name;
        EXPECT_EQ(ContactOf(back)->GetcHomeCity(), mode.homeCity) << mode.name;
        EXPECT_EQ(ContactOf(back)->GetcBody(), u"Note") << mode.name;
        // The Outlook source works on the session, so it must be gone before the session is logged
        // off and released below.
        source_.reset();
    }
    session->Logoff(0, 0, 0);
    session->Release();
    // Balances MAPIInitialize once the session is released. The installed profile is then
    // withdrawn so that later tests do not find it.
    MAPIUninitialize();
    platform::mapi::InstallProfile(nullptr);
}

} // namespace
