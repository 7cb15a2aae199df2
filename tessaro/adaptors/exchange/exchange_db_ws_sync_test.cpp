// The Exchange source synchronised with a real own store by the sync engine,
// over the fake mailbox.

#include "tessaro/adaptors/exchange/exchange_db_ws.h"

#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::ewstest::FakeEwsServer;
using tvnItem::CSuperItem;

// Widens byte by byte, so it holds only for ASCII text. Ids, ports and addresses of the fake
// server fit; a name with an accent in UTF-8 would come out as two wrong characters.
std::u16string WideText(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void ConfigureSyncedSource(CExchangeDB_WS& source, const FakeEwsServer& server) {
    source.SetURL(WideText(server.BaseUrl()));
    source.SetEmail(u"tester@example.org");
    source.SetLogin(u"tester");
    source.SetPassword(u"secret");
    source.SetPort(WideText(std::to_string(server.Port())));
    source.SetUseProxy(false);
}

// One mailbox source as the sync engine wants it: the source, a pointer to it, and an adaptor that
// is handed the address of that pointer. The members are initialised in this order and point at
// each other, so an object of this type must stay where it was built; a copy would still refer to
// the old one.
struct ExchangePc {
    explicit ExchangePc(const FakeEwsServer& server) {
        ConfigureSyncedSource(source, server);
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // open is therefore noted here and the test runs on, with its later calls failing too.
        EXPECT_EQ(source.Open(1, u""), 0);
    }
    CExchangeDB_WS source;
    IDB* reference = &source;
    CDBAdaptor adaptor{&reference};
};

// Runs one whole synchronisation and returns the number of changes the engine counted. The callers
// use it in pairs: above zero when there is something to carry over, then exactly zero, which
// shows that both sides now agree.
int ExchangeSyncPass(store_test::StoreInFolder& drive, ExchangePc& pc,
                     sync_test::SourcePcOption& option, sync_test::RecordingLog& log) {
    int changes = 0;
    // The log is shared by the passes of a test; emptied here, it holds the entries of the latest
    // pass alone.
    log.entries.clear();
    EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc.adaptor, nullptr, &changes, nullptr, nullptr,
                                &option, tvnSync::PassAll, &log),
              0);
    return changes;
}

// The own store keeps an item under its entry id; null when absent.
std::unique_ptr<CSuperItem> StoredItemOf(store_test::StoreInFolder& drive, int kind,
                                         const std::string& entryIdHex) {
    // The fake server gives an empty entry id for something it no longer holds. Such an id must
    // not reach the store as a search key, so it counts as absent.
    if (entryIdHex.empty())
        return nullptr;
    auto stored = std::make_unique<CSuperItem>(kind);
    stored->SetcId(WideText(entryIdHex));
    int found = 0;
    // The search gives two answers, a return code and a found state, and the item is filled only
    // when both are good. A failed search also ends as null, so a test expecting null cannot tell
    // it from an absent item.
    if (drive.store->SearchItem(stored.get(), &found, kDetailFull) != 0 || found != kSearchFound)
        return nullptr;
    return stored;
}

// Takes the Exchange id out of a packed id, where it is stored under the tag EX2007, in the narrow
// form the fake server's own calls use.
std::string ExchangeIdIn(const std::u16string& id) {
    std::u16string part;
    tvnItem::CPyxItem::GetSpecialID(id, u"EX2007", part);
    return std::string(part.begin(), part.end());
}

class ExchangeSyncTest : public ::testing::Test {
protected:
    // The server presents a certificate of its own authority, so that authority has to be trusted
    // before a source opens. The setting is global to the process, which is why TearDown clears it
    // again for the tests that follow.
    void SetUp() override { SetTrustedCertificatesFile(server_.AuthorityFile()); }
    void TearDown() override { SetTrustedCertificatesFile({}); }

    // Declared before the server, which is built with this folder's path and is destroyed first,
    // while the folder still exists.
    tvn::testfiles::TemporaryFolder folder_;
    FakeEwsServer server_{folder_.path()};
};

TEST_F(ExchangeSyncTest, AMailboxGoesToTheStoreFollowsItsChangesAndTakesChangesBack) {
    const std::string inbox = server_.DistinguishedFolderId("inbox");
    const std::string projects = server_.AddFolder(inbox, "Projects", "IPF.Note");
    // The body repeats the subject, as in "Body of Kept". The loop over the stored mails can then
    // check each one against itself and would notice a body that landed on the wrong mail.
    const auto mail = [&](const std::string& folder, const std::string& subject) {
        return server_.AddItem(folder, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass><t:Subject>" +
                                           subject + "</t:Subject><t:Body BodyType=\"Text\">Body of " +
                                           subject + "</t:Body></t:Message>");
    };
    const std::string kept = mail(inbox, "Kept");
    const std::string moving = mail(inbox, "Moving");
    const std::string deleted = mail(projects, "Deleted");
    server_.AddAttachment(kept, "table.csv", "a,b\n1,2\n");
    server_.AddAttachment(deleted, "notes.txt", "remember");
    const std::string ann = server_.AddItem(
        server_.DistinguishedFolderId("contacts"),
        "<t:Contact><t:GivenName>Ann</t:GivenName><t:Surname>Lee</t:Surname>"
        "<t:CompanyName>Acme</t:CompanyName></t:Contact>");
    // The entry ids are read now because two of these mails will later be moved or deleted. Once
    // an id is gone from the server its entry id can no longer be asked for, and the checks for
    // leftovers in the store need it.
    const std::string keptEntry = server_.EntryIdHex(kept);
    const std::string movingEntry = server_.EntryIdHex(moving);
    const std::string deletedEntry = server_.EntryIdHex(deleted);
    const std::string annEntry = server_.EntryIdHex(ann);
    // The order matters: later checks address these by index, 0 for the calendar entry, 1 for the
    // task and 2 for the note.
    const std::vector<std::pair<int, std::string>> others = {
        {tvnItem::kKindCalendar,
         server_.AddItem(server_.DistinguishedFolderId("calendar"),
                         "<t:CalendarItem><t:Subject>Review</t:Subject>"
                         "<t:Start>2026-12-20T09:00:00Z</t:Start><t:End>2026-12-20T10:00:00Z</t:End>"
                         "</t:CalendarItem>")},
        {tvnItem::kKindTask, server_.AddItem(server_.DistinguishedFolderId("tasks"),
                                             "<t:Task><t:Subject>File report</t:Subject></t:Task>")},
        {tvnItem::kKindNotes,
         server_.AddItem(server_.DistinguishedFolderId("notes"),
                         "<t:Item><t:ItemClass>IPM.StickyNote</t:ItemClass><t:Subject>Call Bob"
                         "</t:Subject><t:Body BodyType=\"Text\">Call Bob\nabout the report</t:Body>"
                         "</t:Item>")},
    };

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    {
        // Each stage opens a new source in a scope of its own, so nothing an earlier source kept
        // in memory can stand in for what the server says now. The store, the option and the log
        // live on through the whole test.
        ExchangePc pc(server_);
        // Done once, on the new store and before the first pass; the later stages synchronise the
        // same store without it.
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
        EXPECT_GT(ExchangeSyncPass(drive, pc, option, log), 0);
        EXPECT_EQ(ExchangeSyncPass(drive, pc, option, log), 0) << "a second pass changes nothing";
    }
    for (const std::string& idEntry : {keptEntry, movingEntry, deletedEntry}) {
        const auto stored = StoredItemOf(drive, tvnItem::kKindMail, idEntry);
        ASSERT_NE(stored, nullptr) << idEntry;
        auto* storedMail = dynamic_cast<tvnItem::CMailItem*>(stored->GetItem());
        ASSERT_NE(storedMail, nullptr);
        EXPECT_EQ(u"Body of " + storedMail->GetcSubject(), storedMail->GetcBody());
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindMail, keptEntry);
        ASSERT_NE(stored, nullptr);
        std::vector<tvnItem::CAttachedItem> attachments;
        dynamic_cast<tvnItem::CMailItem*>(stored->GetItem())->GetcAttachedFiles(attachments);
        ASSERT_EQ(attachments.size(), 1U);
        EXPECT_EQ(attachments[0].GetcName(), u"table.csv");
        // The text "a,b\n1,2\n" is two lines of four bytes, newline included, so the size is 8.
        EXPECT_EQ(attachments[0].GetcSize(), 8U);
    }
    for (const auto& [kind, id] : others)
        EXPECT_NE(StoredItemOf(drive, kind, server_.EntryIdHex(id)), nullptr) << kind;
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindCalendar, server_.EntryIdHex(others[0].second));
        ASSERT_NE(stored, nullptr);
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(stored->GetItem());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetcSubject(), u"Review");
        // 1797757200 is 2026-12-20 09:00:00 UTC in seconds since 1970, the start given to the
        // server above; the end is one hour, 3600 seconds, later.
        EXPECT_EQ(entry->GetcDate1().Get(), 1797757200);
        EXPECT_EQ(entry->GetcDate2().Get() - entry->GetcDate1().Get(), 3600);
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindTask, server_.EntryIdHex(others[1].second));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(dynamic_cast<tvnItem::CTaskItem*>(stored->GetItem())->GetcSubject(), u"File report");
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindNotes, server_.EntryIdHex(others[2].second));
        ASSERT_NE(stored, nullptr);
        auto* note = dynamic_cast<tvnItem::CNotesItem*>(stored->GetItem());
        ASSERT_NE(note, nullptr);
        // The server was given a bare line feed. The note in the store has a carriage return and
        // line feed, so a comparison with the mailbox must allow for that difference.
        EXPECT_EQ(note->GetcData(), u"Call Bob\r\nabout the report");
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindFolder, server_.EntryIdHex(projects));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(dynamic_cast<tvnItem::CFolder*>(stored->GetItem())->GetcNom(), u"Projects");
        // In the store a parent is named by its entry id too, not by the packed Exchange id, so
        // the folder tree can be followed with the same keys as the items.
        EXPECT_EQ(stored->GetIdParent(), WideText(server_.EntryIdHex(inbox)));
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindContact, annEntry);
        ASSERT_NE(stored, nullptr);
        auto* contact = dynamic_cast<tvnItem::CContactItem*>(stored->GetItem());
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->GetcCompany(), u"Acme");
        EXPECT_EQ(contact->GetcLastName(), u"Lee");
    }

    // In the mailbox: a mail moves, one is deleted, a contact changes.
    std::string moved;
    {
        ExchangePc user(server_);
        std::u16string projectsId;
        tvnItem::CPyxItem::PackSpecialID(WideText(projects), u"EX2007", projectsId);
        tvnItem::CMailItem item;
        std::u16string movingId;
        tvnItem::CPyxItem::PackSpecialID(WideText(moving), u"EX2007", movingId);
        item.SetcId(movingId);
        ASSERT_EQ(user.source.MoveTo(&item, projectsId), 0);
        // The move gives the mail a new Exchange id and MoveTo writes it back into the item. The
        // old id in "moving" is of no use from here on.
        moved = ExchangeIdIn(item.GetcId());
        std::u16string deletedId;
        tvnItem::CPyxItem::PackSpecialID(WideText(deleted), u"EX2007", deletedId);
        ASSERT_EQ(user.source.RemoveItem(deletedId, tvnItem::kKindMail, 0), 0);
        tvnItem::CContactItem contact;
        std::u16string annId;
        tvnItem::CPyxItem::PackSpecialID(WideText(ann), u"EX2007", annId);
        contact.SetcId(annId);
        int state = 0;
        // The contact is read in full before the update, so that the write starts from the stored
        // values and changes the company alone.
        ASSERT_EQ(user.source.SearchItem(&contact, state, kDetailFull), 0);
        ASSERT_EQ(state, kSearchFound);
        contact.SetcCompany(u"Acme Ltd");
        ASSERT_EQ(user.source.UpdateItem(&contact, contact.GetcId(), 0), 0);
    }
    {
        ExchangePc pc(server_);
        EXPECT_GT(ExchangeSyncPass(drive, pc, option, log), 0);
        EXPECT_EQ(ExchangeSyncPass(drive, pc, option, log), 0) << "a second pass changes nothing";
    }
    const std::string movedEntry = server_.EntryIdHex(moved);
    {
        const auto movedMail = StoredItemOf(drive, tvnItem::kKindMail, movedEntry);
        ASSERT_NE(movedMail, nullptr);
        EXPECT_EQ(movedMail->GetIdParent(), WideText(server_.EntryIdHex(projects)));
        // To the store the moved mail is an item with a new entry id. The copy under the old one
        // has to be gone, or the same mail would be kept twice.
        EXPECT_EQ(StoredItemOf(drive, tvnItem::kKindMail, movingEntry), nullptr);
        EXPECT_EQ(StoredItemOf(drive, tvnItem::kKindMail, deletedEntry), nullptr);
        EXPECT_NE(StoredItemOf(drive, tvnItem::kKindMail, keptEntry), nullptr);
        const auto stored = StoredItemOf(drive, tvnItem::kKindContact, annEntry);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(dynamic_cast<tvnItem::CContactItem*>(stored->GetItem())->GetcCompany(), u"Acme Ltd");
    }

    // On the drive: the contact changes and goes back to the mailbox.
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindContact, annEntry);
        ASSERT_NE(stored, nullptr);
        dynamic_cast<tvnItem::CContactItem*>(stored->GetItem())->SetcCompany(u"Acme Group");
        // A change made on the drive is carried over because of this state. The test writes to the
        // store directly, so it has to set the mark itself.
        stored->SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(stored.get(), stored->GetId(), 1), 0);
    }
    // ... a mail moves to the own folder and the task is deleted.
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindMail, keptEntry);
        ASSERT_NE(stored, nullptr);
        // A move on the drive takes three marks together: the new parent, the moved flag, and the
        // changed state that brings the item to the engine's notice.
        stored->GetItem()->SetcIdParent(WideText(server_.EntryIdHex(projects)));
        stored->GetItem()->SetcMoved(tvnSync::MovedOnDrive);
        stored->SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(stored.get(), stored->GetId(), 1), 0);
    }
    {
        const auto stored = StoredItemOf(drive, tvnItem::kKindTask, server_.EntryIdHex(others[1].second));
        ASSERT_NE(stored, nullptr);
        // A deletion starts as a state on a record that stays in the store, so that the engine
        // still has the id to delete in the mailbox. The end of the test checks that the record is
        // gone after the passes.
        stored->SetcState(tvnSync::ItemDeletedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(stored.get(), stored->GetId(), 1), 0);
    }
    // Untouched until here: the passes above brought the mailbox's changes to the store. The
    // passes below have to take the drive's marks to the mailbox instead.
    option.sourcePc = false;
    {
        ExchangePc pc(server_);
        EXPECT_GT(ExchangeSyncPass(drive, pc, option, log), 0);
        EXPECT_EQ(ExchangeSyncPass(drive, pc, option, log), 0) << "no ping-pong";
    }
    const std::string contactXml = server_.ItemXml(ann);
    EXPECT_NE(contactXml.find("Acme Group"), std::string::npos) << contactXml;
    // The company was the only field changed on the drive. The names must survive the write, so an
    // update may not replace the contact by the changed field alone.
    EXPECT_NE(contactXml.find("<t:Surname>Lee</t:Surname>"), std::string::npos) << contactXml;
    EXPECT_NE(contactXml.find("<t:GivenName>Ann</t:GivenName>"), std::string::npos) << contactXml;
    EXPECT_FALSE(server_.HasItem(others[1].second)) << "the task deleted on the drive";
    EXPECT_TRUE(server_.HasItem(others[0].second));
    EXPECT_TRUE(server_.HasItem(others[2].second));
    // The inbox began with Kept and Moving, and both have left it. Projects lost Deleted and
    // gained those two, which makes 2.
    EXPECT_EQ(server_.ItemCount(inbox), 0);
    ASSERT_EQ(server_.ItemCount(projects), 2);

    // The mail moved on the drive arrives whole, attachment included.
    ExchangePc reader(server_);
    std::u16string projectsId;
    tvnItem::CPyxItem::PackSpecialID(WideText(projects), u"EX2007", projectsId);
    ItemList listed;
    ASSERT_EQ(reader.source.GetItemList(listed, projectsId, kDetailFull, tvnItem::kKindMail), 0);
    const tvnItem::CMailItem* keptMail = nullptr;
    for (ISynchronizableItem* entry : listed) {
        auto* candidate = dynamic_cast<tvnItem::CMailItem*>(entry);
        if (candidate != nullptr && candidate->GetcSubject() == u"Kept")
            keptMail = candidate;
    }
    ASSERT_NE(keptMail, nullptr);
    EXPECT_EQ(keptMail->GetcBody(), u"Body of Kept");
    std::vector<tvnItem::CAttachedItem> attachments;
    keptMail->GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1U);
    EXPECT_EQ(attachments[0].GetcName(), u"table.csv");
    EXPECT_EQ(attachments[0].GetcSize(), 8U);
    // The list owns its items and keptMail points into it, so it is freed only after the last look
    // at that mail.
    reader.source.FreeList(listed);

    // The drive follows: one copy of each mail, the task gone.
    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity, tvnItem::kKindMail), 0);
    // Two mails across all the store's folders: the one moved in the mailbox and the one moved on
    // the drive. A third would be a copy left under an old entry id.
    EXPECT_EQ(stored.size(), 2U);
    for (const CSuperItem& entry : stored)
        EXPECT_EQ(entry.GetIdParent(), WideText(server_.EntryIdHex(projects)));
    // Emptied before it is used again, so that the check for no tasks does not count the mails
    // listed before.
    stored.clear();
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity, tvnItem::kKindTask), 0);
    EXPECT_TRUE(stored.empty());
}

} // namespace
