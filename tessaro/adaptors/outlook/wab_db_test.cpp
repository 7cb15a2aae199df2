// The address book of an Outlook session as a data source, on the stand-in profile.

#include "tessaro/adaptors/outlook/test_support/wab_session_test.h"
#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/items/dest_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace tvnDB;
using namespace platform::mapi;
using tvnItem::CContactItem;
using tvnItem::CDistributionList;
using tvnItem::CSuperItem;

class WabDbTest : public tvnDB::outlook_test::WabSessionTest {
protected:
    // The cast is unchecked, so the item must have been made with the contact kind; a folder or
    // group passed here would be read as the wrong type.
    static CContactItem* AsContact(const CSuperItem& item) {
        return static_cast<CContactItem*>(item.GetItem());
    }

    // The entry again, as a fresh search finds it.
    CSuperItem Reread(const std::u16string& id, int kind = tvnItem::kKindContact) {
        // The kind given here must match the entry, as callers cast the payload by it. Both
        // results are checked because SearchItem also returns 0 for an entry that does not exist,
        // and only found tells the two apart. The checks are EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        CSuperItem item(kind);
        int found = 0;
        EXPECT_EQ(source_->SearchItem(id, &item, &found, 1), 0);
        EXPECT_EQ(found, kWabFound);
        return item;
    }
};

TEST_F(WabDbTest, OpenAndCloseFollowTheModeAndWhoOwnsTheSession) {
    // The constructor accepts a mode it does not know, and Open is where it is refused. The source
    // then stays closed, so Close answers kWabNotOpen.
    CWABDB unknownMode(3);
    EXPECT_EQ(unknownMode.Open(0x41, u""), kWabBadParameter);
    EXPECT_FALSE(unknownMode.isOpen());
    EXPECT_EQ(unknownMode.Close(1), kWabNotOpen);

    EXPECT_EQ(source_->Open(0x41, u""), kWabAlreadyOpen);
    // Closing a source built on a given session succeeds but leaves that session alone: the
    // profile still counts 1, and GetSession still returns it.
    EXPECT_EQ(source_->Close(1), 0);
    EXPECT_EQ(profile_.OpenSessions(), 1) << "a given session is never logged off";
    EXPECT_EQ(source_->GetSession(), session_);

    // A source built from a mode logs on for itself, so the count goes from 1 to 2 on Open and
    // back to 1 on Close, and its session pointer is cleared.
    CWABDB own(kWabModeOutlook);
    ASSERT_EQ(own.Open(0x41, u""), 0);
    EXPECT_EQ(profile_.OpenSessions(), 2);
    EXPECT_EQ(own.Close(1), 0);
    EXPECT_EQ(profile_.OpenSessions(), 1);
    EXPECT_EQ(own.GetSession(), nullptr);
}

TEST_F(WabDbTest, SampleDataFlagsNeverEmptyTheAddressBook) {
    const auto ann = AddUser(pab_, u"Ann Lee");
    // All three values have bit 2 set: 0x12 is 0x10 + 2 and 0x102 is 0x100 + 2. Ann is added first
    // so that a source that emptied the book before refusing would be noticed.
    for (DWORD flags : {DWORD(2), DWORD(0x12), DWORD(0x102)}) {
        CWABDB source(session_);
        EXPECT_EQ(source.Open(flags, u""), kWabBadParameter | kWabOpenCloseBit) << flags;
        EXPECT_FALSE(source.isOpen());
    }
    EXPECT_TRUE(profile_.Exists(ann));
}

TEST_F(WabDbTest, SupportMaskAndDefaultFolder) {
    // The mask starts at 2 so that a call that leaves it alone can be told from one that fills it.
    // The expected 0x80E is 0x800 + 8 + 4 + 2.
    DWORD mask = 2;
    EXPECT_EQ(source_->GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0x80Eu);
    std::u16string id = u"unchanged";
    // Asking for kind 1 succeeds without touching the id, so a caller cannot take a 0 result as
    // proof that a folder was filled in. Kind 9 does give the default folder.
    EXPECT_EQ(source_->GetDefaultFolder(id, 1), 0);
    EXPECT_EQ(id, u"unchanged");
    EXPECT_EQ(source_->GetDefaultFolder(id, 9), 0);
    EXPECT_EQ(id, IdText(pab_));
    DWORD count = 7;
    EXPECT_EQ(source_->GetInternetIdCount(u"", count), 0);
    // Once closed, the source reports kWabNotOpen and must leave the output as it was, here still
    // 2.
    source_->Close(1);
    mask = 2;
    EXPECT_EQ(source_->GetSupportMask(mask), kWabNotOpen);
    EXPECT_EQ(mask, 2u);
}

TEST_F(WabDbTest, EntriesOpenByIdOnlyWhenOfTheAskedKind) {
    const auto ann = AddUser(pab_, u"Ann Lee");
    // The result and the opened flag are separate columns because they can differ: an empty id
    // with mask 6 returns 0 and yet gives no object. Bit 8 admits containers and bit 4 contacts,
    // so Ann's id fails with 8 and opens with 4.
    const struct {
        std::string id;
        DWORD mask;
        int result;
        bool opened;
    } cases[] = {
        {"", 8, 0, true},                      // the root container
        {"", 6, 0, false},                     // nothing asked that an empty id could name
        {ToHex(ann), 8, kWabWrongKind, false}, // a contact is no container
        {ToHex(ann), 4, 0, true},
        {ToHex(pab_), 8, 0, true},
        {"00112233", 4, kWabWrongKind, false}, // names nothing
        {"not hex!", 4, kWabWrongKind, false},
    };
    for (const auto& c : cases) {
        // Starts null in each round, so the check below shows whether this very call set it.
        IUnknown* object = nullptr;
        EXPECT_EQ(source_->GET_OBJECT_BY_ID(&object, c.id, c.mask, MAPI_BEST_ACCESS), c.result)
            << c.id << " " << c.mask;
        EXPECT_EQ(object != nullptr, c.opened) << c.id << " " << c.mask;
        // An opened object comes with a reference that the caller must release; the cases that
        // open nothing leave the pointer null.
        if (object != nullptr)
            object->Release();
    }
}

TEST_F(WabDbTest, EntryIdsCompareInFull) {
    const auto ann = IdText(AddUser(pab_, u"Ann Lee"));
    const auto bo = IdText(AddUser(pab_, u"Bo Ek"));
    // Two ids that agree but for their last four bytes name two entries.
    const auto lastBytesDiffer = ann.substr(0, ann.size() - 8) + u"FFFFFFFF";
    // The ids are hex text, so the eight characters replaced above are four bytes. The result is 1
    // for equal and 0 for different, not an error code.
    EXPECT_EQ(source_->IsEqualEntryId(ann, bo), 0);
    EXPECT_EQ(source_->IsEqualEntryId(ann, lastBytesDiffer), 0);
    EXPECT_EQ(source_->IsEqualEntryId(ann, ann), 1);
    // Dropping two characters removes the first byte, so an id must also match in length to be
    // equal.
    EXPECT_EQ(source_->IsEqualEntryId(ann, ann.substr(2)), 0);
}

TEST_F(WabDbTest, FoldersAreTheSearchPathUnderSearchFolder) {
    const auto readOnly = profile_.AddAddressBookContainer(u"Global list", AB_RECIPIENTS | AB_UNMODIFIABLE);
    // Added through the profile, because the source sends inserts for a read-only container to the
    // default folder instead.
    AddUser(readOnly, u"Zed Ro", u"zed@example.org");
    AddUser(pab_, u"Ann Lee", u"ann@example.org");

    SuperItemList folders;
    ASSERT_EQ(source_->GetAllRoot(folders), 0);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders.front().GetId(), IdText(pab_));
    EXPECT_EQ(folders.back().GetId(), IdText(readOnly));
    // Both containers, read-only or not, hang directly under the search folder, which makes the
    // folder tree one level deep.
    for (const auto& folder : folders) {
        EXPECT_EQ(folder.GetIdParent(), kWabSearchFolderId);
        EXPECT_EQ(static_cast<tvnItem::CFolder*>(folder.GetItem())->GetcItemType(), 0x2000);
    }
    EXPECT_EQ(static_cast<tvnItem::CFolder*>(folders.back().GetItem())->GetcNom(), u"Global list");

    // Containers have no subfolders, and the search folder itself holds no contacts. Both calls
    // succeed with an empty list rather than report an error.
    SuperItemList none;
    EXPECT_EQ(source_->GetFolderList(none, IdText(pab_), 1), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(source_->GetObjectList(none, kWabSearchFolderId, 1, 4), 0);
    EXPECT_TRUE(none.empty());

    SuperItemList all;
    // Mask 12 is 8 + 4, folders and contacts together, and the empty id covers the whole book. The
    // 4 results are the two containers followed by Ann and Zed, in container order.
    ASSERT_EQ(source_->GetItemList(all, u"", 1, 12), 0);
    ASSERT_EQ(all.size(), 4u);
    auto it = all.begin();
    EXPECT_EQ(it++->GetKind(), tvnItem::kKindFolder);
    EXPECT_EQ(it++->GetKind(), tvnItem::kKindFolder);
    // The two folders must be stepped over first, since AsContact would misread them. The iterator
    // moves on only in the next statement, after the parent check.
    EXPECT_EQ(AsContact(*it)->GetcSubject(), u"Ann Lee");
    EXPECT_EQ(it++->GetIdParent(), IdText(pab_));
    EXPECT_EQ(AsContact(*it)->GetcEmail1(), u"zed@example.org");
    EXPECT_EQ(it->GetIdParent(), IdText(readOnly));

    SuperItemList one;
    // With a container's id the same mask yields 1 item, its contact: the container does not list
    // itself.
    ASSERT_EQ(source_->GetItemList(one, IdText(readOnly), 1, 12), 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(AsContact(one.front())->GetcSubject(), u"Zed Ro");

    source_->Close(1);
    EXPECT_EQ(source_->GetItemList(one, u"", 1, 12), kWabNotOpen);
}

TEST_F(WabDbTest, InsertedContactsGoToTheDefaultFolderAndReadBack) {
    CSuperItem item = Contact(u"Ann", u"Lee");
    // Points into the item's own payload, so what is set through it is what InsertItem writes, and
    // what the insert changes can be seen through it.
    auto* contact = AsContact(item);
    contact->SetcEmail1(u"ann@example.org");
    contact->SetcEmail1Type(u"SMTP");
    contact->SetcCompany(u"Tessaro");
    contact->SetcOfficeTelephone(u"+33 1 23");
    contact->SetcBody(u"Met at the fair");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    // InsertItem writes the chosen container and the new entry id back into the item. Later calls
    // depend on that id, which is why an empty one ends the test.
    EXPECT_EQ(item.GetIdParent(), IdText(pab_));
    EXPECT_EQ(contact->GetcSubject(), u"Ann Lee");
    ASSERT_FALSE(item.GetId().empty());
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);

    // Read into a new item, so the values below come from the stored entry and not from the
    // caller's copy.
    const CSuperItem back = Reread(item.GetId());
    const auto* read = AsContact(back);
    EXPECT_EQ(read->GetcSubject(), u"Ann Lee");
    EXPECT_EQ(read->GetcFirstName(), u"Ann");
    EXPECT_EQ(read->GetcLastName(), u"Lee");
    EXPECT_EQ(read->GetcEmail1(), u"ann@example.org");
    EXPECT_EQ(read->GetcEmail1Type(), u"SMTP");
    EXPECT_EQ(read->GetcCompany(), u"Tessaro");
    EXPECT_EQ(read->GetcOfficeTelephone(), u"+33 1 23");
    EXPECT_EQ(read->GetcBody(), u"Met at the fair");
    EXPECT_EQ(back.GetIdParent(), IdText(pab_));
    EXPECT_EQ(read->GetcRead(), 1);
}

TEST_F(WabDbTest, ReadOnlyContainersSendNewEntriesToTheDefaultFolder) {
    const auto readOnly = profile_.AddAddressBookContainer(u"Global list", AB_RECIPIENTS | AB_UNMODIFIABLE);
    CSuperItem item = Contact(u"Bo", u"Ek", IdText(readOnly));
    // The insert succeeds even though the entry does not go where it was asked to. A caller learns
    // the real container only from the parent id, which is rewritten.
    ASSERT_EQ(source_->InsertItem(&item), 0);
    EXPECT_EQ(item.GetIdParent(), IdText(pab_));
    EXPECT_TRUE(profile_.AddressBookEntries(readOnly).empty());
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);
}

TEST_F(WabDbTest, ANameTakenInTheContainerIsRefusedNotReplaced) {
    // The stored entry has an address and the new contact sets none, so a replacement would show
    // as a lost address even with the entry count still at 1.
    const auto ann = AddUser(pab_, u"Ann Lee", u"ann@example.org");
    CSuperItem item = Contact(u"Ann", u"Lee");
    EXPECT_EQ(source_->InsertItem(&item), MAPI_E_COLLISION);
    ASSERT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);
    EXPECT_EQ(std::get<std::string>(profile_.Get(ann, PR_EMAIL_ADDRESS_A)), "ann@example.org");
}

TEST_F(WabDbTest, WideContainersKeepTextTheCodePageCannotHold) {
    const auto wide = profile_.AddAddressBookContainer(u"Contacts", AB_RECIPIENTS | AB_MODIFIABLE | AB_UNICODE_OK);
    CSuperItem item = Contact(u"Ζωή", u"Παππά", IdText(wide));
    // The Greek name must survive both writing and reading, so a conversion to the code page on
    // either way would break the comparison.
    ASSERT_EQ(source_->InsertItem(&item), 0);
    EXPECT_EQ(item.GetIdParent(), IdText(wide));
    const CSuperItem back = Reread(item.GetId());
    EXPECT_EQ(AsContact(back)->GetcSubject(), u"Ζωή Παππά");
    EXPECT_EQ(AsContact(back)->GetcFirstName(), u"Ζωή");

    // Listing a container is checked apart from searching by id, so that both ways of reading keep
    // the wide text.
    SuperItemList listed;
    ASSERT_EQ(source_->GetContactList(listed, IdText(wide), 1), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(AsContact(listed.front())->GetcLastName(), u"Παππά");
}

TEST_F(WabDbTest, WritingNeverClearsTheCallersFields) {
    CSuperItem item = Contact(u"Ann", u"Lee");
    auto* contact = AsContact(item);
    // The web page and home city are not stored by the source, so if an insert refreshed the item
    // from the stored entry they would come back blank. The caller's values must stay as they were
    // set.
    contact->SetcWebpage(u"https://example.org");
    contact->SetcHomeCity(u"Lyon");
    contact->SetcFax(u"+33 4");
    contact->SetcEmail1(u"ann@example.org");
    contact->SetcEmail2(u"ann@work.example");
    contact->SetcEmail2Type(u"SMTP");
    contact->SetcCategory(u"Friends");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    EXPECT_EQ(contact->GetcWebpage(), u"https://example.org");
    EXPECT_EQ(contact->GetcHomeCity(), u"Lyon");
    EXPECT_EQ(contact->GetcFax(), u"+33 4");
    EXPECT_EQ(contact->GetcEmail2(), u"ann@work.example");
    EXPECT_EQ(contact->GetcEmail2Type(), u"SMTP");
    EXPECT_EQ(contact->GetcCategory(), u"Friends");
    EXPECT_NE(item.GetItem()->GetcDateModif().Get(), 0);
}

TEST_F(WabDbTest, EmptyFieldsAreRemovedNotWrittenAsBlanks) {
    CSuperItem item = Contact(u"Ann", u"Lee");
    AsContact(item)->SetcCompany(u"Tessaro");
    AsContact(item)->SetcEmail1(u"ann@example.org");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    // The profile looks entries up by raw bytes while the item keeps its id as hex text, so the id
    // is converted before the store can be examined directly.
    const CSBinary binary(item.GetId());
    const EntryIdBytes entry(binary.Bytes(), binary.Bytes() + binary.Count());
    ASSERT_EQ(std::get<std::string>(profile_.Get(entry, PR_COMPANY_NAME_A)), "Tessaro");
    // Index 0 is the variant's state for a property the entry does not have. The title was never
    // set, so it must be absent and not stored as an empty string.
    EXPECT_EQ(profile_.Get(entry, PR_TITLE_A).index(), 0u);

    // Clearing a field and updating must delete the stored property: the company goes from
    // "Tessaro" to absent, and reading the entry again turns that back into an empty string.
    AsContact(item)->SetcCompany(u"");
    AsContact(item)->SetcEmail1(u"");
    ASSERT_EQ(source_->UpdateItem(&item, item.GetId(), 0), 0);
    EXPECT_EQ(profile_.Get(entry, PR_COMPANY_NAME_A).index(), 0u);
    EXPECT_EQ(profile_.Get(entry, PR_EMAIL_ADDRESS_A).index(), 0u);
    const CSuperItem back = Reread(item.GetId());
    EXPECT_EQ(AsContact(back)->GetcCompany(), u"");
    EXPECT_EQ(AsContact(back)->GetcEmail1(), u"");
}

TEST_F(WabDbTest, TheNoteLosesOnlyARealTrailingLineEnd) {
    // Only one final CR LF pair is cut, so two pairs leave one. "Hi!\n" guards against cutting two
    // characters blindly, which would turn it into "Hi".
    const struct {
        std::u16string stored;
        std::u16string read;
    } cases[] = {
        {u"Hi\r\n", u"Hi"},
        {u"Hi", u"Hi"},
        {u"Hi\r\n\r\n", u"Hi\r\n"},
        {u"Hi!\n", u"Hi!\n"},
        {u"\r\n", u""},
    };
    for (const auto& c : cases) {
        // Two cases give the same display name, "Note Hi". They do not get mixed up because the
        // entry is read again by its id.
        const auto id = profile_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_A, u"Note " + c.read),
                                                    TextProperty(PR_BODY_A, c.stored)});
        EXPECT_EQ(AsContact(Reread(IdText(id)))->GetcBody(), c.read);
    }
}

TEST_F(WabDbTest, ExchangeUsersReadTheirSmtpAddressFirst) {
    // The entry has two addresses. The SMTP one takes the first slot and the native EX one moves
    // to the second, each with its own type, so code that reads only the first address gets one
    // usable for internet mail.
    const auto id = profile_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_A, u"Ex User"),
                                                TextProperty(PR_ADDRTYPE_A, u"EX"),
                                                TextProperty(PR_EMAIL_ADDRESS_A, u"/o=org/cn=ex"),
                                                TextProperty(PR_SMTP_ADDRESS_A, u"ex@example.org")});
    const CSuperItem back = Reread(IdText(id));
    EXPECT_EQ(AsContact(back)->GetcEmail1(), u"ex@example.org");
    EXPECT_EQ(AsContact(back)->GetcEmail1Type(), u"SMTP");
    EXPECT_EQ(AsContact(back)->GetcEmail2(), u"/o=org/cn=ex");
    EXPECT_EQ(AsContact(back)->GetcEmail2Type(), u"EX");
}

TEST_F(WabDbTest, GroupsReadBackWithTheirMembers) {
    const auto ann = AddUser(pab_, u"Ann Lee", u"ann@example.org");
    const auto inner = profile_.AddDistList(pab_, u"Inner", {});
    // Three members of different sorts: an entry of the book, a one-off id that carries its own
    // name, type and address, and a nested list. Only the first two are expected back.
    const auto team = profile_.AddDistList(
        pab_, u"Team", {ann, MakeOneOffEntryId(u"Bo", u"SMTP", u"bo@example.org", false), inner});

    SuperItemList lists;
    ASSERT_EQ(source_->GetDistributionListList(lists, IdText(pab_), 1), 0);
    ASSERT_EQ(lists.size(), 2u);
    // The order of the two lists is not relied on; the team is picked by its id.
    const CSuperItem& listed = lists.front().GetId() == IdText(team) ? lists.front() : lists.back();
    const auto* group = static_cast<CDistributionList*>(listed.GetItem());
    EXPECT_EQ(group->GetcName(), u"Team");
    ASSERT_EQ(group->GetcDestList().size(), 2u) << "a member that is a list is left out";
    EXPECT_EQ(group->GetcDestList()[0].GetcDisplayName(), u"Ann Lee");
    EXPECT_EQ(group->GetcDestList()[0].GetcSMTPAdress(), u"ann@example.org");
    EXPECT_EQ(group->GetcDestList()[1].GetcAdress(), u"bo@example.org");
    EXPECT_EQ(group->GetcDestList()[1].GetcAdressType(), u"SMTP");

    // This copy already holds the two members from the listing. If SearchItem appended instead of
    // replacing, the count below would be 4.
    CSuperItem back = lists.back().GetId() == IdText(team) ? lists.back() : lists.front();
    int found = 0;
    ASSERT_EQ(source_->SearchItem(&back, &found, 1), 0);
    EXPECT_EQ(found, kWabFound);
    EXPECT_EQ(static_cast<CDistributionList*>(back.GetItem())->GetcDestList().size(), 2u)
        << "searching again replaces the members";
}

TEST_F(WabDbTest, InsertedGroupsAndUpdatesOfOtherKinds) {
    CSuperItem group(tvnItem::kKindDistributionList);
    static_cast<CDistributionList*>(group.GetItem())->SetcName(u"Friends");
    ASSERT_EQ(source_->InsertItem(&group), 0);
    // The kind must be passed here, since the default would build a contact and the cast below
    // would be wrong.
    const CSuperItem back = Reread(group.GetId(), tvnItem::kKindDistributionList);
    EXPECT_EQ(static_cast<CDistributionList*>(back.GetItem())->GetcName(), u"Friends");
    // Groups can be inserted but not updated, and the refusal is reported. Notes and folders are
    // instead passed over with 0, so success for those kinds does not mean that anything was
    // written.
    EXPECT_EQ(source_->UpdateItem(&group, group.GetId(), 0), kWabWrongKind);
    CSuperItem note(tvnItem::kKindNotes);
    EXPECT_EQ(source_->UpdateItem(&note, group.GetId(), 0), 0);
    CSuperItem folder(tvnItem::kKindFolder);
    EXPECT_EQ(source_->InsertItem(&folder), 0);
    // The single entry is the group, which shows that the folder insert and the note update added
    // nothing.
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);
}

TEST_F(WabDbTest, SearchReportsEntriesThatAreGone) {
    CSuperItem item = Contact(u"Ann", u"Lee");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    ASSERT_EQ(source_->RemoveItem(&item, 1), 0);
    EXPECT_TRUE(profile_.AddressBookEntries(pab_).empty());
    CSuperItem again(tvnItem::kKindContact);
    int found = 0;
    // The removed item still carries its old id, so it can be searched for. A missing entry is not
    // an error: the call returns 0 and only found says it is gone.
    EXPECT_EQ(source_->SearchItem(item.GetId(), &again, &found, 1), 0);
    EXPECT_EQ(found, kWabNotFound);

    // A container's id can be searched for as well, given an item of the folder kind to receive
    // its name.
    CSuperItem folder(tvnItem::kKindFolder);
    EXPECT_EQ(source_->SearchItem(IdText(pab_), &folder, &found, 1), 0);
    EXPECT_EQ(found, kWabFound);
    EXPECT_EQ(static_cast<tvnItem::CFolder*>(folder.GetItem())->GetcNom(), u"Personal Address Book");
}

TEST_F(WabDbTest, RemovalByIdFindsTheContainerThatHoldsTheEntry) {
    // Removal by id names no container, so the entries are put outside the default folder; a
    // source that tried only pab_ would miss them. Bo shares the container to show that just the
    // one entry goes.
    const auto work = profile_.AddAddressBookContainer(u"Work", AB_RECIPIENTS | AB_MODIFIABLE);
    const auto ann = AddUser(work, u"Ann Lee");
    const auto bo = AddUser(work, u"Bo Ek");
    EXPECT_EQ(source_->RemoveItem(IdText(ann), tvnItem::kKindContact, 1), 0);
    EXPECT_FALSE(profile_.Exists(ann));
    EXPECT_TRUE(profile_.Exists(bo));
    EXPECT_EQ(source_->RemoveItem(IdText(ann), tvnItem::kKindContact, 1), kWabNotFound);
    EXPECT_EQ(source_->RemoveItem(u"Bo Ek", tvnItem::kKindContact, 1), kWabNotFound)
        << "a name is never taken for an id";
    EXPECT_TRUE(profile_.Exists(bo));
}

TEST_F(WabDbTest, HomeAddressAndWebPageReadBackButAreNotWritten) {
    const auto ann = profile_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_A, u"Ann Lee"),
                                                 TextProperty(PR_HOME_ADDRESS_CITY_A, u"Lyon"),
                                                 TextProperty(PR_PERSONAL_HOME_PAGE_A, u"https://ann.example")});
    CSuperItem back = Reread(IdText(ann));
    EXPECT_EQ(AsContact(back)->GetcHomeCity(), u"Lyon");
    EXPECT_EQ(AsContact(back)->GetcWebpage(), u"https://ann.example");
    // The update reports success although the new city is not stored: the entry keeps "Lyon" while
    // the caller's item keeps "Paris". The two differ until the item is read again.
    AsContact(back)->SetcHomeCity(u"Paris");
    ASSERT_EQ(source_->UpdateItem(&back, back.GetId(), 0), 0);
    EXPECT_EQ(std::get<std::string>(profile_.Get(ann, PR_HOME_ADDRESS_CITY_A)), "Lyon");
    EXPECT_EQ(AsContact(back)->GetcHomeCity(), u"Paris");
}

TEST_F(WabDbTest, RemoveAllItemHonoursItsKindsAndFolder) {
    // Each container gets one contact and one list, so that ignoring either the kind or the folder
    // would delete an entry that is checked below.
    const auto other = profile_.AddAddressBookContainer(u"Work", AB_RECIPIENTS | AB_MODIFIABLE);
    const auto ann = AddUser(pab_, u"Ann Lee");
    const auto pabList = profile_.AddDistList(pab_, u"Family", {ann});
    const auto bo = AddUser(other, u"Bo Ek");
    const auto otherList = profile_.AddDistList(other, u"Team", {bo});

    ASSERT_EQ(source_->RemoveAllItem(tvnItem::kKindDistributionList, IdText(other)), 0);
    EXPECT_FALSE(profile_.Exists(otherList));
    EXPECT_TRUE(profile_.Exists(bo));
    EXPECT_TRUE(profile_.Exists(ann));
    EXPECT_TRUE(profile_.Exists(pabList));

    // kWabAllId reaches every container but still keeps to the kind. The family list must survive
    // even though its only member, Ann, is deleted.
    ASSERT_EQ(source_->RemoveAllItem(tvnItem::kKindContact, kWabAllId), 0);
    EXPECT_FALSE(profile_.Exists(ann));
    EXPECT_FALSE(profile_.Exists(bo));
    EXPECT_TRUE(profile_.Exists(pabList));
}

} // namespace

namespace {

TEST_F(WabDbTest, ARefusedEntryGoesToTheDefaultFolderOnce) {
    const auto work = profile_.AddAddressBookContainer(u"Work", AB_RECIPIENTS | AB_MODIFIABLE);
    // One failure hits the attempt in the Work container, so the second attempt, in the default
    // folder, goes through.
    profile_.FailCall("IABContainer::CreateEntry", MAPI_E_NO_ACCESS, 0, 1);
    CSuperItem item = Contact(u"Ann", u"Lee", IdText(work));
    ASSERT_EQ(source_->InsertItem(&item), 0);
    EXPECT_EQ(item.GetIdParent(), IdText(pab_));
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);

    // Two failures use up both attempts, and the error of the refused call is returned. A third
    // attempt would succeed and leave an entry, so the unchanged counts show that the fallback
    // happens only once.
    profile_.FailCall("IABContainer::CreateEntry", MAPI_E_NO_ACCESS, 0, 2);
    CSuperItem refused = Contact(u"Bo", u"Ek", IdText(work));
    EXPECT_EQ(source_->InsertItem(&refused), MAPI_E_NO_ACCESS);
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);
    EXPECT_TRUE(profile_.AddressBookEntries(work).empty());
}

TEST_F(WabDbTest, ACallThatRaisesEndsTheOperationWithItsCode) {
    const auto ann = AddUser(pab_, u"Ann Lee");
    // Each case pairs a MAPI call with a source operation that reaches it. The operations are
    // stored as functions so that they run only after the loop has set up the failure.
    const struct {
        const char* call;
        std::function<int()> operation;
    } cases[] = {
        {"IABContainer::DeleteEntries", [&] { return source_->RemoveItem(IdText(ann), 4, 1); }},
        {"IABContainer::GetContentsTable",
         [&] {
             SuperItemList list;
             return source_->GetItemList(list, IdText(pab_), 1, 4);
         }},
        {"IAddrBook::GetPAB",
         [&] {
             std::u16string id;
             return source_->GetDefaultFolder(id, 9);
         }},
        {"IMailUser::SaveChanges",
         [&] {
             // The failure comes at the save, after the entry has been created, so a half-made
             // contact must not stay in the book.
             CSuperItem item = Contact(u"Cy", u"Ode");
             return source_->InsertItem(&item);
         }},
    };
    for (const auto& c : cases) {
        // The exception must be turned into kWabCaught inside the source; if it escaped, the test
        // itself would fail.
        profile_.ThrowOnCall(c.call, 0, 1);
        EXPECT_EQ(c.operation(), kWabCaught) << c.call;
        // Clears the failure so that it cannot carry over into the next case.
        profile_.ClearFailures();
    }
    // Ann survived the failed delete, and the count of 1 shows that the contact whose save failed
    // was not kept.
    EXPECT_TRUE(profile_.Exists(ann));
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 1u);
}

} // namespace
