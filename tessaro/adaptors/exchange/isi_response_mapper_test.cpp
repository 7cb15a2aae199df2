/*
 * Drives item requests against a fake Exchange Web Services server and checks what the response
 * mapper turns the answers into. The fixture starts the server, connects a provider to it, and
 * posts each request through Run, which waits for the outcome and parses the answer into a list of
 * new items. The per-type tests pass through RoundTrip, where the ids from one answer feed the
 * next request: create, find, get, delete. Folders and attachments follow their own sequences
 * because they need a parent. Request mappers here only borrow their lists, so those lists must
 * outlive every request that uses them.
 */
#include "tessaro/adaptors/exchange/isi_response_mapper.h"

#include "tessaro/adaptors/exchange/create_item_request.h"
#include "tessaro/adaptors/exchange/delete_item_request.h"
#include "tessaro/adaptors/exchange/exchange2007.h"
#include "tessaro/adaptors/exchange/find_item_request.h"
#include "tessaro/adaptors/exchange/get_item_request.h"
#include "tessaro/adaptors/exchange/isi_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/task_item.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace tvnItem;
using tvn::ewstest::FakeEwsServer;

using Items = std::list<ISynchronizableItem*>;

// Owns the items that a mapper appends to the list and deletes them at scope exit, including when
// an ASSERT leaves the test early. To hand an item to another owner, take it out of the list
// first; copying this struct would delete the same items twice.
struct OwnedItems {
    Items list;
    ~OwnedItems() {
        for (ISynchronizableItem* item : list)
            delete item;
    }
};

std::u16string Part(const std::u16string& id, const char16_t* name) {
    std::u16string value;
    CPyxItem::GetSpecialID(id, name, value);
    return value;
}

// Posts the request the way the data source does and waits for its outcome.
class RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The certificate file is set through a free function, not on the provider, so it has to
        // be in place before Connect and is put back to empty in TearDown.
        SetTrustedCertificatesFile(server_.AuthorityFile());
        const std::string port = std::to_string(server_.Port());
        // The port is pure digits, so widening it character by character to UTF-16 is exact.
        provider_ = std::make_unique<CExchange2007>(ExchangeConnection{
            server_.BaseUrl(), u"tester", u"secret", "", std::u16string(port.begin(), port.end())});
        // A fatal failure here makes GoogleTest skip the test body, so tests can rely on a
        // connected provider; TearDown still runs.
        ASSERT_TRUE(provider_->Connect());
    }
    void TearDown() override {
        // The provider goes first, while the server it is connected to and the certificate setting
        // are still there.
        provider_.reset();
        SetTrustedCertificatesFile({});
    }

    // The answer mapped into `out`; false when the request or the reading failed.
    bool Run(IWebRequest& request, Items& out, bool readChangeKey = false) {
        // PostRequest returning true is not yet an outcome: the response or the error code is
        // polled for below, so the request must stay alive meanwhile.
        if (!provider_->PostRequest(&request))
            return false;
        // A steady clock keeps the ten second limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Either a response or a non-zero error code ends the wait. The error is tested again
        // after the loop, so it wins if both are present.
        while (!request.HasResponse() && request.GetExecutionError() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (request.GetExecutionError() != 0)
            return false;
        // The mapper writes through the pointer to the caller's list, which is why callers pass
        // the list of an OwnedItems that frees the results.
        CISIResponseMapper mapper(&out);
        mapper.SetReadChangeKey(readChangeKey);
        return request.GetResponse()->ParseResponse(&mapper);
    }

    // Create, find by class, get in full, delete: what the mapper read back in full.
    std::unique_ptr<ISynchronizableItem> RoundTrip(ISynchronizableItem* item, std::int32_t type,
                                                   DistinguishedFolder folder, const char* itemClass) {
        // The item belongs to the calling test, usually as a local variable, so it sits in a plain
        // list and the mapper is told to own nothing. An OwnedItems here would delete a stack
        // object.
        Items source{item};
        CISIRequestMapper sourceMapper(&source, CISIRequestMapper::OwnsNothing);
        CCreateItemRequest create;
        create.SetItemType(type);
        create.SetItems(&sourceMapper);
        OwnedItems created;
        // Reading the change key is switched on only for the create answer; the CHKEY check below
        // depends on it.
        EXPECT_TRUE(Run(create, created.list, true));
        EXPECT_EQ(created.list.size(), 1U);
        // ASSERT macros need a void function, so this helper records the failure with EXPECT and
        // returns null by hand. The guard also keeps front() from being called on an empty list.
        if (created.list.size() != 1)
            return nullptr;
        EXPECT_FALSE(Part(created.list.front()->GetcId(), u"CHKEY").empty());

        CFindItemRequest find;
        find.SetItemType(type);
        // The create request names no folder, so the folder passed in must be the one where the
        // new item ends up. Otherwise the search finds nothing.
        find.AddFolderID(CSpecialFolderId(folder));
        CContainFilter byClass;
        byClass.SetContainmentMode(1);
        byClass.SetURI("item:ItemClass", 0);
        byClass.SetConstant(itemClass);
        find.AddFilter(byClass);
        OwnedItems found;
        EXPECT_TRUE(Run(find, found.list));
        // GoogleTest builds a new fixture, and with it a new server, for each test, so exactly one
        // item of the class is expected.
        EXPECT_EQ(found.list.size(), 1U);
        if (found.list.size() != 1)
            return nullptr;
        const std::u16string id = found.list.front()->GetcId();
        EXPECT_EQ(Part(id, u"EX2007"), Part(created.list.front()->GetcId(), u"EX2007"));
        // Narrowing one character at a time keeps the id intact only while it is plain ASCII.
        const std::u16string ewsId = Part(id, u"EX2007");
        const std::string entryId = server_.EntryIdHex(std::string(ewsId.begin(), ewsId.end()));
        EXPECT_EQ(Part(id, u""), std::u16string(entryId.begin(), entryId.end()))
            << "the entry id comes back as the DEFAULT part";

        // One mapper over the found items serves both the get and the delete, so both act on the
        // id that the search returned, not on the one from the create.
        CISIRequestMapper foundMapper(&found.list, CISIRequestMapper::OwnsNothing);
        CGetItemRequest get;
        get.SetItemType(type);
        // Level 2 is the value that GetXMLBaseShape writes as AllProperties; a lower level would
        // not ask for the full set of fields that the tests compare.
        get.SetDetailLevel(2);
        get.SetItems(&foundMapper);
        OwnedItems full;
        EXPECT_TRUE(Run(get, full.list));
        EXPECT_EQ(full.list.size(), 1U);

        CDeleteItemRequest remove;
        remove.SetItems(&foundMapper);
        OwnedItems none;
        EXPECT_TRUE(Run(remove, none.list));
        // The folder must be empty again, which shows that the delete reached the server's store
        // and not merely that it was answered.
        EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId(DistinguishedFolderName(folder))), 0);
        EXPECT_EQ(server_.Operations().back(), "cancellations:SendToNone");
        // Checked only after the delete, so that a failed get does not keep the delete from being
        // exercised.
        if (full.list.size() != 1)
            return nullptr;
        // Ownership moves to the unique_ptr. The list has to be cleared straight after, or the
        // destructor of OwnedItems would delete the item that is being returned.
        std::unique_ptr<ISynchronizableItem> result(full.list.front());
        full.list.clear();
        return result;
    }

    // Declaration order matters: the server is built from the folder's path, so the folder must
    // come first. Destruction runs in reverse and removes the folder last.
    tvn::testfiles::TemporaryFolder folder_;
    FakeEwsServer server_{folder_.path()};
    std::unique_ptr<CExchange2007> provider_;
};

// The texts are chosen to strain the XML path: & and < must be escaped, the body has characters
// outside ASCII, and its CR LF pairs would come back as bare LF if written literally, since XML
// parsers normalise line ends.
TEST_F(RoundTripTest, AMailKeepsItsTextsRecipientsAndUnreadState) {
    CMailItem mail;
    mail.SetcSubject(u"Quarterly numbers & <plans>");
    mail.SetcBody(u"First line\r\nSecond line — ünïcode\r\n");
    mail.SetcImportance(2);
    mail.SetcRead(2);
    mail.SetcFrom(u"Ann");
    mail.SetcFromAdress(u"ann@example.org");
    CDestItem to;
    to.SetcDisplayName(u"Bob");
    to.SetcSMTPAdress(u"bob@example.org");
    to.SetcAdressType(u"SMTP");
    to.SetcFlag(1);
    mail.AddcTo(to);
    auto back = RoundTrip(&mail, EwsItemTypeMessage, DistinguishedFolderDrafts, "IPM.Note");
    auto* read = dynamic_cast<CMailItem*>(back.get());
    // A dynamic_cast of null yields null, so this one check covers both a round trip that gave up
    // and an item of the wrong type.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcSubject(), mail.GetcSubject());
    EXPECT_EQ(read->GetcBody(), mail.GetcBody());
    EXPECT_EQ(read->GetcImportance(), 2);
    EXPECT_EQ(read->GetcRead(), 2);
    EXPECT_EQ(read->GetcFrom(), u"Ann");
    // Fatal on purpose, because the next lines index element 0.
    ASSERT_EQ(read->GetcTo().size(), 1U);
    EXPECT_EQ(read->GetcTo()[0].GetcSMTPAdress(), u"bob@example.org");
    EXPECT_EQ(read->GetcTo()[0].GetcFlag(), 1);
}

TEST_F(RoundTripTest, AContactKeepsNamesAddressesAndNumbers) {
    CContactItem contact;
    contact.SetcFirstName(u"Grace");
    contact.SetcLastName(u"Hopper");
    contact.SetcCompany(u"Navy");
    contact.SetcEmail1(u"grace@example.org");
    contact.SetcOfficeTelephone(u"+1 555 0100");
    contact.SetcHomeCity(u"Arlington");
    auto back = RoundTrip(&contact, EwsItemTypeContact, DistinguishedFolderContacts, "IPM.Contact");
    auto* read = dynamic_cast<CContactItem*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcFirstName(), u"Grace");
    EXPECT_EQ(read->GetcLastName(), u"Hopper");
    EXPECT_EQ(read->GetcCompany(), u"Navy");
    EXPECT_EQ(read->GetcEmail1(), u"grace@example.org");
    EXPECT_EQ(read->GetcOfficeTelephone(), u"+1 555 0100");
    EXPECT_EQ(read->GetcHomeCity(), u"Arlington");
}

// The two times lie 3600 apart, an hour if counted in seconds, so a swapped or shifted start or
// end would show up.
TEST_F(RoundTripTest, ACalendarEntryKeepsItsTimesAndLocation) {
    CCalendarItem entry;
    entry.SetcSubject(u"Review");
    entry.SetcLocation(u"Room 4");
    entry.SetcDate1(Time64Value(std::int64_t{1796122800}));
    entry.SetcDate2(Time64Value(std::int64_t{1796126400}));
    entry.SetcReminderMinutesBeforeStart(15);
    auto back = RoundTrip(&entry, EwsItemTypeCalendarItem, DistinguishedFolderCalendar, "IPM.Appointment");
    auto* read = dynamic_cast<CCalendarItem*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcSubject(), u"Review");
    EXPECT_EQ(read->GetcLocation(), u"Room 4");
    EXPECT_EQ(read->GetcDate1().Get(), 1796122800);
    EXPECT_EQ(read->GetcDate2().Get(), 1796126400);
    EXPECT_EQ(read->GetcReminderMinutesBeforeStart(), 15);
}

// The dates are 86400 apart and both are multiples of 86400, so in seconds they are midnights UTC
// of consecutive days. A time zone shift on the way would change them.
TEST_F(RoundTripTest, ATaskKeepsStatusProgressAndDates) {
    CTaskItem task;
    task.SetcSubject(u"Ship it");
    task.SetcStatus(1);
    task.SetcAdvance(0.25);
    task.SetcDate1(Time64Value(std::int64_t{1796083200}));
    task.SetcDate2(Time64Value(std::int64_t{1796169600}));
    auto back = RoundTrip(&task, EwsItemTypeTask, DistinguishedFolderTasks, "IPM.Task");
    auto* read = dynamic_cast<CTaskItem*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcSubject(), u"Ship it");
    EXPECT_EQ(read->GetcStatus(), 1);
    EXPECT_DOUBLE_EQ(read->GetcAdvance(), 0.25);
    EXPECT_EQ(read->GetcDate1().Get(), 1796083200);
    EXPECT_EQ(read->GetcDate2().Get(), 1796169600);
}

// The comparison covers all three lines with their CR LF pairs, not just the first line.
TEST_F(RoundTripTest, ANoteKeepsItsFirstLine) {
    CNotesItem note;
    note.SetcData(u"Shopping\r\nMilk\r\nBread");
    auto back = RoundTrip(&note, EwsItemTypeNote, DistinguishedFolderNotes, "IPM.StickyNote");
    auto* read = dynamic_cast<CNotesItem*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcData(), u"Shopping\r\nMilk\r\nBread");
}

TEST_F(RoundTripTest, APostKeepsItsSender) {
    CPostItem post;
    post.SetcSubject(u"Notice");
    post.SetcBody(u"Text");
    post.SetcFrom(u"Board");
    post.SetcFromAdress(u"board@example.org");
    auto back = RoundTrip(&post, EwsItemTypePost, DistinguishedFolderNotes, "IPM.Post");
    auto* read = dynamic_cast<CPostItem*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcSubject(), u"Notice");
    EXPECT_EQ(read->GetcFrom(), u"Board");
    EXPECT_EQ(read->GetcFromAdress(), u"board@example.org");
}

// Unlike the items in RoundTrip, a folder is created under an explicitly named parent, and the
// search then looks below that same parent.
TEST_F(RoundTripTest, AFolderIsCreatedFoundReadAndDeleted) {
    CFolder folder;
    folder.SetcNom(u"Friends");
    folder.SetcItemType(kKindContact);
    Items source{&folder};
    CISIRequestMapper mapper(&source, CISIRequestMapper::OwnsNothing);
    CCreateItemRequest create;
    create.SetItemType(EwsItemTypeFolder);
    create.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
    create.SetItems(&mapper);
    OwnedItems created;
    ASSERT_TRUE(Run(create, created.list));
    ASSERT_EQ(created.list.size(), 1U);

    CFindItemRequest find;
    find.SetItemType(EwsItemTypeFolder);
    find.SetDetailLevel(2);
    find.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
    OwnedItems found;
    ASSERT_TRUE(Run(find, found.list));
    CFolder* friends = nullptr;
    // The root may hold other folders as well, so the new one is picked by name rather than by
    // position or count.
    for (ISynchronizableItem* item : found.list) {
        auto* candidate = dynamic_cast<CFolder*>(item);
        if (candidate != nullptr && candidate->GetcNom() == u"Friends")
            friends = candidate;
    }
    ASSERT_NE(friends, nullptr);
    EXPECT_EQ(friends->GetcItemType(), kKindContact);
    EXPECT_EQ(Part(friends->GetcId(), u"EX2007"), Part(created.list.front()->GetcId(), u"EX2007"));

    // The pointer still belongs to the found list; the target list and its mapper only borrow it
    // for the delete.
    Items target{friends};
    CISIRequestMapper targetMapper(&target, CISIRequestMapper::OwnsNothing);
    CDeleteItemRequest remove;
    remove.SetItems(&targetMapper);
    OwnedItems none;
    ASSERT_TRUE(Run(remove, none.list));
    // The delete request was given no item type, yet the server must have logged a folder deletion
    // last.
    EXPECT_EQ(server_.Operations().back(), "DeleteFolder");
}

TEST_F(RoundTripTest, AMailWithAnAttachmentGivesItsContentBack) {
    CMailItem mail;
    mail.SetcSubject(u"With file");
    Items source{&mail};
    CISIRequestMapper mapper(&source, CISIRequestMapper::OwnsNothing);
    CCreateItemRequest create;
    create.SetItemType(EwsItemTypeMessage);
    create.SetItems(&mapper);
    OwnedItems created;
    // The change key is read here so that the id handed to the attachment as its parent carries
    // it.
    ASSERT_TRUE(Run(create, created.list, true));
    ASSERT_EQ(created.list.size(), 1U);

    CAttachedItem attachment;
    attachment.SetcName(u"notes.txt");
    // Fourteen bytes, the last two being control characters that XML 1.0 does not allow as text,
    // so the content survives only if it travels encoded.
    const std::string content = "plain bytes\n\x01\x02";
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    attachment.SetcIdParent(created.list.front()->GetcId());
    Items attachments{&attachment};
    CISIRequestMapper attachmentMapper(&attachments, CISIRequestMapper::OwnsNothing);
    CCreateItemRequest attach;
    attach.SetItemType(EwsItemTypeFileAttachment);
    attach.SetItems(&attachmentMapper);
    OwnedItems attached;
    ASSERT_TRUE(Run(attach, attached.list));
    ASSERT_EQ(attached.list.size(), 1U);

    CGetItemRequest getAttachment;
    getAttachment.SetItemType(EwsItemTypeFileAttachment);
    // The answer to the attach request supplies the attachment id for this get, so its list has to
    // stay alive until the request is done.
    CISIRequestMapper attachedMapper(&attached.list, CISIRequestMapper::OwnsNothing);
    getAttachment.SetItems(&attachedMapper);
    OwnedItems read;
    ASSERT_TRUE(Run(getAttachment, read.list));
    ASSERT_EQ(read.list.size(), 1U);
    auto* back = dynamic_cast<CAttachedItem*>(read.list.front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetcName(), u"notes.txt");
    // The extra byte keeps the buffer from being empty when the size is 0. Only the first length
    // bytes are compared, here 14 out of 15.
    std::vector<unsigned char> buffer(back->GetcDataSize() + 1);
    std::int64_t length = 0;
    back->GetcRawData(buffer.data(), length);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), content);
    // Only the EX2007 part is compared, so a differing change key in either id does not matter.
    EXPECT_EQ(Part(back->GetcIdParent(), u"EX2007"), Part(created.list.front()->GetcId(), u"EX2007"));
}

} // namespace
