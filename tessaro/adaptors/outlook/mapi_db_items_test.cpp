// The item operations of the Outlook source on the stand-in profile.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>
#include <vector>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::OutlookTestProfile;
using SF = platform::mapi::StandardFolder;
using Bytes = platform::mapi::EntryIdBytes;

// Each test gets a fresh profile and a source already opened on it. The tests act through source
// and check the result directly in the store through the profile's builder.
class ItemOperationsTest : public testing::Test {
protected:
    // A fatal ASSERT cannot be used in a constructor, so a failed Open is recorded with EXPECT and
    // the test body still runs.
    ItemOperationsTest() { EXPECT_EQ(source.Open(0, u""), 0); }

    static std::u16string Text(const Bytes& id) { return OutlookTestProfile::Text(id); }
    static Bytes BytesOf(const std::u16string& id) { return OutlookTestProfile::Bytes(id); }

    // Adds a message with a class and a subject and nothing else. The returned bytes are the entry
    // id, which Text turns into the form the items carry.
    Bytes AddMail(const Bytes& folder, const std::u16string& subject) {
        return profile.Builder().AddMessage(
            folder, "IPM.Note", {platform::mapi::TextProperty(PR_SUBJECT_W, subject)});
    }

    // Keeps the order of the list, so comparing the result also checks the order in which items
    // were listed.
    std::vector<std::u16string> Ids(const ItemList& list) const {
        std::vector<std::u16string> ids;
        for (const ISynchronizableItem* item : list)
            ids.push_back(item->GetcId());
        return ids;
    }

    // The profile has to be declared before source: it then exists when source opens and is
    // destroyed only after it.
    OutlookTestProfile profile;
    CMAPIDBv2 source;
};

// Follows the path of an item with an empty parent: NewItemFolderOf picks the contacts folder, and
// InsertItem writes both the parent and the new id back into the contact.
TEST_F(ItemOperationsTest, AContactWithoutParentGoesToTheContactsFolder) {
    tvnItem::CContactItem contact;
    contact.SetcFirstName(u"Ann");
    contact.SetcLastName(u"Lee");
    ASSERT_EQ(source.InsertItem(&contact), 0);
    const Bytes contacts = profile.Folder(profile.Personal(), SF::Contacts);
    EXPECT_EQ(contact.GetcIdParent(), Text(contacts));
    const auto messages = profile.Builder().Messages(contacts);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Text(messages.front()), contact.GetcId());
    // MAPI_CreateMail sets no message class, so finding the contact class here shows that the
    // properties were written as well.
    const auto messageClass = profile.Builder().Get(messages.front(), PR_MESSAGE_CLASS_A);
    ASSERT_TRUE(std::holds_alternative<std::string>(messageClass));
    EXPECT_EQ(std::get<std::string>(messageClass), "IPM.Contact");
}

// Covers the three ways to name the place: all folders, one folder by id and one folder by name.
TEST_F(ItemOperationsTest, ListingsTakeTheAskedKindsFromTheirFolders) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes calendar = profile.Folder(profile.Personal(), SF::Calendar);
    const Bytes mail = AddMail(inbox, u"Hello");
    const Bytes meeting = profile.Builder().AddMessage(calendar, "IPM.Appointment");
    // An appointment left in a mail folder is no calendar entry of a calendar.
    profile.Builder().AddMessage(inbox, "IPM.Appointment");

    ItemList list;
    // The mask holds the calendar kind alone, so the inbox is passed over as a folder of another
    // type and the appointment in it stays out.
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, tvnItem::kKindCalendar), 0);
    EXPECT_EQ(Ids(list), std::vector<std::u16string>{Text(meeting)});
    source.FreeList(list);

    // Here the inbox is opened directly, and its appointment is left out by the kind test on the
    // row instead.
    ASSERT_EQ(source.GetItemList(list, Text(inbox), kDetailIdentity, tvnItem::kKindMail), 0);
    EXPECT_EQ(Ids(list), std::vector<std::u16string>{Text(mail)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->GetcIdParent(), Text(inbox));
    source.FreeList(list);

    // Mail and folders of one folder given by name.
    const Bytes sub = profile.Builder().AddFolder(inbox, u"Sub");
    ASSERT_EQ(source.GetItemList(list, u"Inbox", kDetailIdentity,
                                 tvnItem::kKindMail | tvnItem::kKindFolder),
              0);
    // The mail comes ahead of the subfolder because GetItemList handles messages before folders.
    EXPECT_EQ(Ids(list), (std::vector<std::u16string>{Text(mail), Text(sub)}));
    source.FreeList(list);
}

TEST_F(ItemOperationsTest, AnItemThatCannotBeReadIsNotListed) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    AddMail(inbox, u"One");
    const Bytes second = AddMail(inbox, u"Two");
    // The first message does not open for its read.
    profile.Builder().FailCall("IMAPISession::OpenEntry", MAPI_E_NOT_FOUND, 1, 1);
    ItemList list;
    // The listing still returns 0: a message that cannot be read is skipped inside GetObjectList
    // and is no error of the listing. Only the second id may appear.
    ASSERT_EQ(source.GetItemList(list, Text(inbox), kDetailFull, tvnItem::kKindMail), 0);
    EXPECT_EQ(Ids(list), std::vector<std::u16string>{Text(second)});
    source.FreeList(list);
}

// Checks that code and state are told apart: both searches return 0, and only state says whether
// the mail is there.
TEST_F(ItemOperationsTest, SearchFindsWhatExistsAndNothingElse) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes mail = AddMail(inbox, u"Hello");
    tvnItem::CMailItem found;
    found.SetcId(Text(mail));
    int state = 0;
    ASSERT_EQ(source.SearchItem(&found, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(found.GetcSubject(), u"Hello");
    EXPECT_EQ(found.GetcIdParent(), Text(inbox));

    ASSERT_EQ(source.RemoveItem(Text(mail), tvnItem::kKindMail, 0), 0);
    EXPECT_FALSE(profile.Builder().Exists(mail));
    tvnItem::CMailItem gone;
    gone.SetcId(Text(mail));
    ASSERT_EQ(source.SearchItem(&gone, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
    // Removing what is gone removes nothing and is no failure.
    EXPECT_EQ(source.RemoveItem(Text(mail), tvnItem::kKindMail, 1), 0);
}

// The target lies in another store, so the message gets a new entry id there and the item has to
// take it over.
TEST_F(ItemOperationsTest, AMoveReturnsTheNewIdTheStoreGives) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes archiveInbox = profile.Folder(profile.Archive(), SF::Inbox);
    const Bytes mail = AddMail(inbox, u"Moving");
    tvnItem::CMailItem item;
    item.SetcId(Text(mail));
    item.SetcIdParent(Text(inbox));

    // The expected code is the one for a missing argument. The two checks after it make sure that
    // the mail stayed where it was and that nothing reached the outbox.
    EXPECT_EQ(source.MoveTo(&item, u""), 0x10004);
    EXPECT_TRUE(profile.Builder().Exists(mail));
    EXPECT_TRUE(profile.Builder().Messages(profile.Folder(profile.Personal(), SF::Outbox)).empty());

    ASSERT_EQ(source.MoveTo(&item, Text(archiveInbox)), 0);
    EXPECT_EQ(item.GetcIdParent(), Text(archiveInbox));
    const auto moved = profile.Builder().Messages(archiveInbox);
    ASSERT_EQ(moved.size(), 1u);
    // The id in the item must be that of the message now in the archive, not the one the mail had
    // before.
    EXPECT_EQ(item.GetcId(), Text(moved.front()));
    EXPECT_NE(item.GetcId(), Text(mail));

    // The item answers to its new id.
    tvnItem::CMailItem again;
    again.SetcId(item.GetcId());
    int state = 0;
    ASSERT_EQ(source.SearchItem(&again, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(again.GetcSubject(), u"Moving");
}

// Changes the subject and the parent in one update. If the write did not follow the move with the
// new id, the message in the target folder would still be called Before.
TEST_F(ItemOperationsTest, UpdateMovesAMailToItsNewFolderThenWritesIt) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes other = profile.Builder().AddFolder(inbox, u"Other");
    const Bytes mail = AddMail(inbox, u"Before");
    tvnItem::CMailItem item;
    item.SetcId(Text(mail));
    int state = 0;
    ASSERT_EQ(source.SearchItem(&item, state, kDetailFull), 0);
    item.SetcSubject(u"After");
    item.SetcIdParent(Text(other));
    // The update word is 1 because a 2 would return 0 without touching the store, and the checks
    // below would fail.
    ASSERT_EQ(source.UpdateItem(&item, Text(mail), 1), 0);
    const auto messages = profile.Builder().Messages(other);
    ASSERT_EQ(messages.size(), 1u);
    // An update that moves also changes the id in the caller's item.
    EXPECT_EQ(item.GetcId(), Text(messages.front()));
    const auto subject = profile.Builder().Get(messages.front(), PR_SUBJECT_W);
    ASSERT_TRUE(std::holds_alternative<std::u16string>(subject));
    EXPECT_EQ(std::get<std::u16string>(subject), u"After");
}

// Writes a mail through InsertItem and reads it back by its new id through a separate item, so the
// values compared come from the store and not from the object that was inserted.
TEST_F(ItemOperationsTest, InsertedMailsKeepBodiesBeyondWindows1252InEitherStore) {
    // Greek, Cyrillic, Japanese and an emoji: none of these characters exists in Windows-1252, and
    // the emoji needs two UTF-16 units. Both a conversion to 8 bits and a cut within a pair would
    // show up.
    const std::u16string text = u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1, "
                                u"\u041F\u0440\u0438\u0432\u0435\u0442, \u65E5\u672C "
                                u"\U0001F600";
    const std::u16string html = u"<HTML><BODY>" + text + u"</BODY></HTML>";
    for (const Bytes& store : {profile.Personal(), profile.Archive()}) {
        SCOPED_TRACE(store == profile.Personal() ? "unicode" : "8-bit");
        tvnItem::CMailItem mail;
        mail.SetcIdParent(Text(profile.Folder(store, SF::Inbox)));
        mail.SetcSubject(u"Greetings");
        mail.SetcHTMLBody(html);
        mail.SetcBody(text);
        ASSERT_EQ(source.InsertItem(&mail), 0);
        ASSERT_FALSE(mail.GetcId().empty());

        tvnItem::CMailItem read;
        read.SetcId(mail.GetcId());
        int state = 0;
        ASSERT_EQ(source.SearchItem(&read, state, kDetailFull), 0);
        EXPECT_EQ(read.GetcHTMLBody(), html);
        // The HTML body must survive in both stores, but the plain body is compared only for the
        // personal one, which the trace labels as unicode.
        if (store == profile.Personal()) {
            EXPECT_EQ(read.GetcBody(), text);
        }
    }
}

// Combines both removals: first the mails of one folder, then the folders themselves.
TEST_F(ItemOperationsTest, RemoveAllTakesEveryItemOfTheKindsAndLeavesDefaultFolders) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    AddMail(inbox, u"One");
    AddMail(inbox, u"Two");
    const Bytes sub = profile.Builder().AddFolder(inbox, u"Sub");
    AddMail(sub, u"Three");
    // Naming a parent limits the removal to that folder. The mail in the subfolder must remain, as
    // the count of 1 below checks.
    EXPECT_EQ(source.RemoveAllItem(tvnItem::kKindMail, Text(inbox)), 0);
    EXPECT_TRUE(profile.Builder().Messages(inbox).empty());
    EXPECT_EQ(profile.Builder().Messages(sub).size(), 1u);
    // The result is 0 although the default folders refuse their removal, because only the code of
    // the listing is returned. The subfolder goes even though it still holds a mail.
    EXPECT_EQ(source.RemoveAllFolders(tvnItem::kKindFolder), 0);
    EXPECT_FALSE(profile.Builder().Exists(sub));
    EXPECT_TRUE(profile.Builder().Exists(inbox));
}

TEST_F(ItemOperationsTest, ACancelEndsTheListing) {
    AddMail(profile.Folder(profile.Personal(), SF::Inbox), u"One");
    // The checker asks for a cancel from the first call on, so the walk over the folders ends
    // before the mail in the inbox is read.
    source.SetCancelStateChecker([](std::uintptr_t) { return true; }, 0);
    ItemList list;
    // This is the value of kMapiCancelled; a cancel reaches the caller as a code of its own and
    // not as an empty success.
    EXPECT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, tvnItem::kKindMail), 0x1006A);
    EXPECT_TRUE(list.empty());
}

} // namespace

namespace {

// Two mails with one attachment each are listed with a mask of both kinds. The attachments must
// form a block after the mails and not follow each mail singly.
TEST_F(ItemOperationsTest, MailsComeFirstThenTheirAttachments) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes first = AddMail(inbox, u"First");
    const Bytes second = AddMail(inbox, u"Second");
    for (const Bytes& mail : {first, second})
        profile.Builder().AddAttachment(
            mail, {platform::mapi::TextProperty(PR_ATTACH_LONG_FILENAME_W, u"a.txt")}, "abc");
    ItemList list;
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity,
                                 tvnItem::kKindMail | tvnItem::kKindAttachment),
              0);
    std::vector<int> kinds;
    std::vector<std::u16string> parents;
    for (const ISynchronizableItem* item : list) {
        kinds.push_back(item->GetcObjectType());
        if (item->GetcObjectType() == tvnItem::kKindAttachment)
            parents.push_back(item->GetcIdParent());
    }
    // 2 is the mail kind and 16 the attachment kind, so the sequence shows both mails ahead of
    // both attachments.
    EXPECT_EQ(kinds, (std::vector<int>{2, 2, 16, 16}));
    // Each attachment names its mail as parent, in the same order in which the mails were listed.
    EXPECT_EQ(parents, (std::vector<std::u16string>{Text(first), Text(second)}));
    source.FreeList(list);
}

// Checks that a named property gets the same tag each time it is translated, carries the type that
// was asked for, and can be looked up again through a cached object.
TEST_F(ItemOperationsTest, NamedPropertiesKeepTheirTagsPerStore) {
    const std::u16string inbox = profile.Id(SF::Inbox);
    ULONG first = 0;
    ULONG again = 0;
    ASSERT_EQ(source.TranslateName(inbox, 0x00020329, u"Keywords", first, PT_MV_UNICODE), 0);
    ASSERT_EQ(source.TranslateName(inbox, 0x00020329, u"Keywords", again, PT_MV_UNICODE), 0);
    EXPECT_EQ(first, again);
    EXPECT_EQ(PROP_TYPE(first), PT_MV_UNICODE);
    // MAPI keeps property ids from 0x8000 upward for named properties.
    EXPECT_GE(PROP_ID(first), 0x8000u);

    ULONG byNumber = 0;
    LPMAPIPROP cache = nullptr;
    // The call leaves an open object in cache. The next call passes an empty id and still gets the
    // same tag, so it works from that object; the test owns the reference and releases it
    // afterwards.
    ASSERT_EQ(source.TranslateID(inbox, 0x00062004, 0x8083, byNumber, PT_UNICODE, &cache), 0);
    ASSERT_NE(cache, nullptr);
    ULONG cached = 0;
    ASSERT_EQ(source.TranslateID(u"", 0x00062004, 0x8083, cached, PT_UNICODE, &cache), 0);
    EXPECT_EQ(cached, byNumber);
    cache->Release();
    EXPECT_EQ(PROP_ID(byNumber),
              profile.Builder().NamedPropertyId(profile.Personal(), PSETID_Address, 0x8083));

    ULONG untouched = 7;
    // An id that names no object gives an error code, and the output argument keeps the 7 it had,
    // so a caller cannot mistake a leftover for a new tag.
    EXPECT_EQ(source.TranslateID(u"ABC", 0x00062004, 0x8083, untouched, PT_UNICODE), 0x20010024);
    EXPECT_EQ(untouched, 7u);
}

} // namespace
