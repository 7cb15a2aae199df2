/*
 * Writes sample items of each kind into a fresh SQLite store and checks that lists, searches,
 * updates, removals and transfers give back what was written. Factory functions build one item per
 * kind with fixed values, and a table pairs them with their kinds so that the round trip and the
 * statement reuse test run over the same set. The tests go through the store's own calls and check
 * the return code apart from the found state. Several then close the store and look at the raw
 * columns with an SQLite tool, because a value can read back right and still be held in an
 * unexpected type. The last tests cover list filters, cancelling and hand-written queries.
 */
#include "tessaro/store/sqlite_db.h"

#include "platform/places/places.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <functional>

namespace {

using namespace tvnDB;
using namespace store_test;


// The wrapper is made for a kind, and the cast to the concrete class is used without a check, so
// the two must match: a wrong pair gives a null pointer at the first setter. The other factories
// below follow the same pattern. Edits through the pointer show in the wrapper that is returned.
CSuperItem Folder(const std::u16string& id, const std::u16string& parent, int itemType) {
    CSuperItem wrapper(kKindFolder);
    auto* folder = dynamic_cast<CFolder*>(wrapper.GetItem());
    folder->SetcId(id);
    folder->SetcIdParent(parent);
    folder->SetcState(1);
    folder->SetcNom(u"Dossier " + id);
    folder->SetcSyncProps(0x10000F0);
    folder->SetcItemType(itemType);
    // The counts and the size are plain sample numbers. No subfolder or item is written along with
    // the folder, so comparing them tests storage and not counting.
    folder->SetcSubFolders(3);
    folder->SetcSize(123456);
    folder->SetcNbSubItems(7);
    folder->SetcDateModif(Time64Value(std::int64_t{1600000000}));
    return wrapper;
}

CSuperItem Contact(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindContact);
    auto* contact = dynamic_cast<CContactItem*>(wrapper.GetItem());
    contact->SetcId(id);
    contact->SetcIdParent(parent);
    contact->SetcState(1);
    // 5000000000 does not fit in 32 bits: a date cut to its low 32 bits would come back as
    // 705032704 and fail the comparison.
    contact->SetcDateModif(Time64Value(std::int64_t{5000000000}));
    contact->SetcFirstName(u"Anaïs");
    contact->SetcLastName(u"Müller");
    contact->SetcEmail1(u"anais@example.org");
    contact->SetcEmail1Type(u"SMTP");
    // The second address is not an SMTP one. The test of FindSMTPAddress looks this text up and
    // expects the first address of the same contact, so the two must stay together here.
    contact->SetcEmail2(u"/o=Org/cn=anais");
    contact->SetcEmail2Type(u"EX");
    contact->SetcCellularPhone(u"+33 6");
    contact->SetcHomeCity(u"Lyon");
    contact->SetcOfficeCountry(u"France");
    contact->SetcCompany(u"Tolvane");
    contact->SetcTitle(u"Dr");
    contact->SetcBody(u"note");
    return wrapper;
}

CSuperItem Calendar(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindCalendar);
    auto* entry = dynamic_cast<CCalendarItem*>(wrapper.GetItem());
    entry->SetcId(id);
    entry->SetcIdParent(parent);
    entry->SetcState(1);
    entry->SetcDateModif(Time64Value(std::int64_t{1600000001}));
    entry->SetcSubject(u"Réunion");
    entry->SetcDate1(Time64Value(std::int64_t{1700000000}));
    entry->SetcDate2(Time64Value(std::int64_t{1700003600}));
    entry->SetcLocation(u"Salle 2");
    entry->SetcIsAllDayEvent(0);
    entry->SetcReminderSet(true);
    entry->SetcReminderMinutesBeforeStart(15);
    // This agrees with the fifteen minutes above: 1700000000 - 15 * 60 = 1699999100. Change the
    // start, the minutes and this date together.
    entry->SetcDateReminder(Time64Value(std::int64_t{1699999100}));
    return wrapper;
}

CSuperItem Task(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindTask);
    auto* task = dynamic_cast<CTaskItem*>(wrapper.GetItem());
    task->SetcId(id);
    task->SetcIdParent(parent);
    task->SetcState(1);
    task->SetcSubject(u"Tâche");
    task->SetcStatus(2);
    // The advance is a fraction here but a whole percentage in the column. 0.5 becomes 50 and
    // returns exactly, so the equality check needs no tolerance.
    task->SetcAdvance(0.5);
    task->SetcBody(u"à faire");
    task->SetcDate1(Time64Value(std::int64_t{1700000000}));
    return wrapper;
}

CSuperItem Note(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindNotes);
    auto* note = dynamic_cast<CNotesItem*>(wrapper.GetItem());
    note->SetcId(id);
    note->SetcIdParent(parent);
    note->SetcState(1);
    // The line break is a carriage return and a line feed, and the text has an accent, so a store
    // that normalised line ends or narrowed the text would fail the comparison.
    note->SetcData(u"Première ligne\r\nseconde");
    note->SetcDateCreation(Time64Value(std::int64_t{1500000000}));
    note->SetcDateModif(Time64Value(std::int64_t{1500000001}));
    return wrapper;
}

CSuperItem Bookmark(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindBookmark);
    auto* bookmark = dynamic_cast<CBookMarkItem*>(wrapper.GetItem());
    bookmark->SetcId(id);
    bookmark->SetcIdParent(parent);
    bookmark->SetcState(1);
    bookmark->SetcName(u"Site");
    // The quotes would end an SQL string literal if the link were pasted into the statement text,
    // and the accent lies outside ASCII. Both must return unchanged.
    bookmark->SetcWebLink(u"https://example.org/é?q='x'");
    return wrapper;
}

CSuperItem Sms(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindSms);
    auto* sms = dynamic_cast<CSMSItem*>(wrapper.GetItem());
    sms->SetcId(id);
    sms->SetcIdParent(parent);
    sms->SetcState(1);
    sms->SetcBody(u"Salut");
    sms->SetcFrom(u"+33612345678");
    // 1.25 is exact in binary, and the column keeps hundredths as text, so it is held as 125 with
    // nothing lost to rounding.
    sms->SetcCost(1.25f);
    // The recipient names the message's id as its parent, which is how it is found again as a row
    // belonging to this message. The test that removes all mail counts on there being exactly one.
    sms->AddcPhoneNumber(Recipient(u"p1", id, 7));
    return wrapper;
}

CSuperItem File(const std::u16string& id, const std::u16string& parent, const std::string& bytes) {
    CSuperItem wrapper(kKindFile);
    auto* file = dynamic_cast<CFileItem*>(wrapper.GetItem());
    file->SetcId(id);
    file->SetcIdParent(parent);
    file->SetcState(1);
    // A file row keeps status and moved bits only.
    file->SetcEditable(0);
    file->SetcName(u"rapport.pdf");
    file->SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    file->SetcSize(bytes.size());
    // 0x100000000 is 2^32, whose low 32 bits are zero: a date narrowed to 32 bits would come back
    // as 0.
    file->SetcDateModif(Time64Value(std::int64_t{0x100000000}));
    file->SetcDateCreat(Time64Value(std::int64_t{1400000000}));
    file->SetcFlagSecu(0x20);
    return wrapper;
}

CSuperItem DistributionList(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindDistributionList);
    auto* list = dynamic_cast<CDistributionList*>(wrapper.GetItem());
    list->SetcId(id);
    list->SetcIdParent(parent);
    list->SetcState(1);
    list->SetcName(u"Équipe");
    // The members carry the list's id as their parent. The removal test finds these three rows
    // through that id after a mail of the same folder has gone.
    list->SetcDestList({Recipient(u"d1", id, 1), Recipient(u"d2", id, 2), Recipient(u"d3", id, 3)});
    return wrapper;
}

// The item comes from a function and not from a stored value, so that a test which changes ids,
// dates or states gets a new item at each call and leaves the table as it was.
struct KindCase {
    const char* name;
    int kind;
    std::function<CSuperItem()> make;
};

// Contact and distribution list share the parent "contacts" on purpose: the round trip expects a
// single row for each, so a list must filter by kind as well as by parent. Keep one entry per
// kind, since the lists over "ALL" expect a single row too.
const KindCase kindCases[] = {
    {"mail", kKindMail, [] { return Mail(u"m1", u"inbox"); }},
    {"post", kKindPost, [] { return Mail(u"p1", u"public", 1, kKindPost); }},
    {"folder", kKindFolder, [] { return Folder(u"f1", u"ROOT", kKindMail); }},
    {"contact", kKindContact, [] { return Contact(u"c1", u"contacts"); }},
    {"calendar", kKindCalendar, [] { return Calendar(u"e1", u"calendar"); }},
    {"task", kKindTask, [] { return Task(u"t1", u"tasks"); }},
    {"note", kKindNotes, [] { return Note(u"n1", u"notes"); }},
    {"bookmark", kKindBookmark, [] { return Bookmark(u"b1", u"favourites"); }},
    {"sms", kKindSms, [] { return Sms(u"s1", u"sms"); }},
    {"file", kKindFile, [] { return File(u"C:\\Docs\\rapport.pdf", u"C:\\Docs", "%PDF\0\1\2'x"); }},
    {"distribution list", kKindDistributionList,
     [] { return DistributionList(u"l1", u"contacts"); }},
};

// One store serves the whole loop, so the rows of earlier kinds are still there when a later kind
// is listed. A list that let a foreign kind through would break the size checks.
TEST(StoreItems, EachKindIsWrittenListedAndReadBackEqual) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    for (const KindCase& each : kindCases) {
        SCOPED_TRACE(each.name);
        CSuperItem written = each.make();
        ASSERT_EQ(store.InsertItem(&written), 0);
        SuperItemList list;
        ASSERT_EQ(store.GetItemList(list, written.GetIdParent(), 1, each.kind), 0);
        ASSERT_EQ(list.size(), 1u);
        // The marker holds the detail level the row was read with, and 1 is the full level. The
        // lighter lists below expect their own level back in the same place.
        EXPECT_EQ(list.front().GetNotFull(), 1);
        EXPECT_TRUE(list.front().isAllTheSame(written));
        EXPECT_EQ(list.front().GetIdParent(), written.GetIdParent());

        // SearchItem takes no kind argument, so the wrapper has to be made with the kind that is
        // sought. The parent is filled in as well, because some kinds are keyed by it: see the
        // attachment search further down.
        CSuperItem found(each.kind);
        found.SetcIdParent(written.GetIdParent());
        int state = 0;
        ASSERT_EQ(store.SearchItem(written.GetId(), &found, &state, 1), 0);
        EXPECT_EQ(state, kSearchFound);
        EXPECT_TRUE(found.isAllTheSame(written));
        for (int level : {2, 3, 4, 6}) {
            SuperItemList lighter;
            // "ALL" lifts the filter on the parent. A lighter level may leave content out, so just
            // the level and the id are compared and not the whole item.
            ASSERT_EQ(store.GetItemList(lighter, u"ALL", level, each.kind), 0);
            ASSERT_EQ(lighter.size(), 1u);
            EXPECT_EQ(lighter.front().GetNotFull(), level);
            EXPECT_EQ(lighter.front().GetId(), written.GetId());
        }
    }
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

// The levels are not simple bit masks. 2 brings the attachments without content, 4 the recipients,
// and 6 both, but 3 brings neither although it contains the bit of 2, and 1 brings everything
// checked here. Code that tests a level bit by bit would get 3 wrong.
TEST(StoreItems, DetailLevelsDecideWhatAMailCarries) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem written = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&written), 0);
    struct Case {
        int level;
        std::size_t recipients;
        std::size_t attachments;
        bool content;
        bool body;
    };
    for (const Case& each : {Case{1, 2, 2, true, true}, Case{2, 0, 2, false, false},
                             Case{4, 2, 0, false, false}, Case{6, 2, 2, false, false},
                             Case{3, 0, 0, false, false}, Case{0, 0, 0, false, false}}) {
        SCOPED_TRACE(each.level);
        SuperItemList list;
        ASSERT_EQ(fixture.store->GetMailList(list, u"inbox", each.level), 0);
        ASSERT_EQ(list.size(), 1u);
        const auto* mail = dynamic_cast<const CMailItem*>(list.front().GetItem());
        EXPECT_EQ(mail->GetcTo().size(), each.recipients);
        std::vector<CAttachedItem> attachments;
        mail->GetcAttachedFiles(attachments);
        ASSERT_EQ(attachments.size(), each.attachments);
        // front() on an empty vector is undefined, so content is looked at only where attachments
        // came back. For levels 4, 3 and 0 the content column of the table therefore has no
        // effect.
        if (!attachments.empty()) {
            EXPECT_EQ(attachments.front().GetcData().empty(), !each.content);
        }
        EXPECT_EQ(mail->GetcBody().empty(), !each.body);
        EXPECT_EQ(mail->GetcSubject(), u"Objet: été m1");
        // A recipient is marked as fully read even when its mail was read at a lighter level such
        // as 4 or 6: the marker belongs to the single item and is not inherited from the mail.
        for (const CDestItem& recipient : mail->GetcTo())
            EXPECT_EQ(recipient.GetNotFull(), 1);
    }
}

// A mail list asks for what its rows show; the texts it does not show (parent,
// internet id, bodies) are left unread, as each costs a decoding per row.
TEST(StoreItems, AMailListRowCarriesWhatTheRowShowsAndNoOtherText) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem written = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&written), 0);
    SuperItemList identities;
    SuperItemList rows;
    // The mail is read twice, and the identity level serves as the reference for the row level.
    // Fields that both carry are compared with each other, so the check does not depend on the
    // sample dates.
    ASSERT_EQ(fixture.store->GetItemList(identities, u"inbox", kDetailIdentity, kKindMail), 0);
    ASSERT_EQ(fixture.store->GetItemList(rows, u"inbox", kDetailMailListRow, kKindMail), 0);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(identities.size(), 1u);
    const auto* row = dynamic_cast<const CMailItem*>(rows.front().GetItem());
    const auto* identity = dynamic_cast<const CMailItem*>(identities.front().GetItem());
    ASSERT_TRUE(row && identity);
    EXPECT_EQ(row->GetcId(), u"m1");
    EXPECT_EQ(row->GetcState(), identity->GetcState());
    EXPECT_EQ(row->GetcRead(), identity->GetcRead());
    EXPECT_EQ(row->GetcSubject(), u"Objet: été m1");
    EXPECT_EQ(row->GetcFrom(), u"Zoë");
    EXPECT_EQ(row->GetcDateReciep().Get(), identity->GetcDateReciep().Get());
    EXPECT_EQ(row->GetcDateSend().Get(), identity->GetcDateSend().Get());
    EXPECT_EQ(row->GetcHasAttached(), identity->GetcHasAttached());
    // The identity read proves that the internet id is in the store. Without this line, an empty
    // value in the row could also mean that it had not been written at all.
    EXPECT_EQ(identity->GetcInternetId(), u"<m1@example.org>");
    EXPECT_EQ(row->GetcInternetId(), u"");
    EXPECT_EQ(row->GetcIdParent(), u"");
    EXPECT_EQ(row->GetcBody(), u"");
    EXPECT_TRUE(row->GetcTo().empty());
}

TEST(StoreItems, ValuesKeepTheirWidthAndNumbersInTextReadBack) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem mail = Mail(u"m1", u"inbox", 0);
    auto* item = dynamic_cast<CMailItem*>(mail.GetItem());
    // A date of -1 has all its bits set. It must stay a signed number: read as unsigned 32 bits it
    // would turn into 4294967295.
    item->SetcDateModif(Time64Value(std::int64_t{-1}));
    item->SetcDateReciep(Time64Value(std::int64_t{-1}));
    ASSERT_EQ(store.InsertItem(&mail), 0);
    CSuperItem file = File(u"big", u"C:\\", "x");
    // 5 << 30 is 5368709120, above the 32-bit range. Cut to 32 bits it would read as 1073741824.
    dynamic_cast<CFileItem*>(file.GetItem())->SetcSize(std::uint64_t{5} << 30);
    ASSERT_EQ(store.InsertItem(&file), 0);
    CSuperItem sms = Sms(u"s1", u"sms");
    ASSERT_EQ(store.InsertItem(&sms), 0);

    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(store.SearchItem(u"m1", &found, &state, 1), 0);
    Time64Value modified;
    found.GetcDateModif(modified);
    EXPECT_EQ(modified.Get(), -1);
    EXPECT_EQ(dynamic_cast<CMailItem*>(found.GetItem())->GetcDateReciep().Get(), -1);
    const auto* recipients = &dynamic_cast<CMailItem*>(found.GetItem())->GetcTo();
    ASSERT_EQ(recipients->size(), 2u);
    EXPECT_EQ((*recipients)[1].GetcFlag(), 123) << "a decimal text of several digits";

    CSuperItem foundFile(kKindFile);
    ASSERT_EQ(store.SearchItem(u"big", &foundFile, &state, 2), 0);
    EXPECT_EQ(foundFile.GetItem()->GetcSize(), std::uint64_t{5} << 30);

    CSuperItem foundSms(kKindSms);
    ASSERT_EQ(store.SearchItem(u"s1", &foundSms, &state, 1), 0);
    float cost = 0;
    dynamic_cast<CSMSItem*>(foundSms.GetItem())->GetcCost(&cost);
    EXPECT_FLOAT_EQ(cost, 1.25f);
    fixture.store->Close(0);
    // An insert binds the date as a true integer. The extra light update tested below leaves a
    // blob in the same column, so readers have to cope with both.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT typeof(dateModif), dateModif FROM tblMail;"),
              "integer|-1\n");
    // The bytes 31 32 35 00 are the text "125" and a closing zero byte: 1.25 is held as 1.25 * 100
    // hundredths, in text form, and divided again on reading.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT hex(cost) FROM tblSms;"), "31323500\n");
}

TEST(StoreItems, ATaskKeepsTheWholePercentageItShows) {
    // The column holds whole percents: 0.29 * 100 is just below 29.
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    // 0.29, 0.57 and 0.58 give products just below the whole percent, so cutting off the fraction
    // would store 28, 56 and 57. 0.07 * 100 falls just above 7, so always rounding up would store
    // 8. Only rounding to the nearest number passes both ways.
    const double advances[] = {0.29, 0.57, 0.58, 0.07, 1.0};
    int n = 0;
    for (const double advance : advances) {
        // The id takes a single digit from the counter, t0 to t4 here, so the list of advances can
        // grow to ten entries before the ids leave the digits.
        const std::u16string id = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        CSuperItem task = Task(id, u"tasks");
        dynamic_cast<CTaskItem*>(task.GetItem())->SetcAdvance(advance);
        ASSERT_EQ(fixture.store->InsertItem(&task), 0);
        CSuperItem found(kKindTask);
        int state = 0;
        ASSERT_EQ(fixture.store->SearchItem(id, &found, &state, 1), 0);
        EXPECT_DOUBLE_EQ(dynamic_cast<CTaskItem*>(found.GetItem())->GetcAdvance(), advance);
    }
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT group_concat(advance, ' ') FROM tblTask;"),
              "29 57 58 7 100\n");
}

// Updates can leave numbers in other storage types than inserts do, and SQLite keeps the type per
// value. The test rewrites an inserted row by each of two update paths, reads the values back, and
// then pins down which types are in the file.
TEST(StoreItems, NumbersWrittenAsTextReadBackWithAllTheirBits) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem file = File(u"f", u"C:\\", "x");
    ASSERT_EQ(store.InsertItem(&file), 0);
    auto* item = dynamic_cast<CFileItem*>(file.GetItem());
    // 6 << 32 has a low half of zero, so a reader that kept just 32 bits would return 0. The
    // negative date below checks that the sign survives in text.
    item->SetcSize(std::uint64_t{6} << 32);
    item->SetcDateModif(Time64Value(std::int64_t{-5}));
    // The factory sets 0x20, so reading 0x21 shows that the update wrote the flags and that the
    // value is not left over from the insert.
    item->SetcFlagSecu(0x21);
    ASSERT_EQ(store.UpdateFileItem(&file, u"f"), 0);
    CSuperItem mail = Mail(u"m1", u"inbox", 0);
    ASSERT_EQ(store.InsertItem(&mail), 0);
    mail.SetcDateModif(Time64Value(std::int64_t{-2}));
    ASSERT_EQ(store.UpdateItem_ExtraLight(&mail, u"m1"), 0);

    CSuperItem foundFile(kKindFile);
    int state = 0;
    ASSERT_EQ(store.SearchItem(u"f", &foundFile, &state, 2), 0);
    ASSERT_EQ(state, kSearchFound);
    EXPECT_EQ(foundFile.GetItem()->GetcSize(), std::uint64_t{6} << 32);
    EXPECT_EQ(foundFile.GetItem()->GetcDateModif().Get(), -5);
    EXPECT_EQ(dynamic_cast<CFileItem*>(foundFile.GetItem())->GetcFlagSecu(), 0x21);
    CSuperItem foundMail(kKindMail);
    ASSERT_EQ(store.SearchItem(u"m1", &foundMail, &state, 2), 0);
    EXPECT_EQ(foundMail.GetItem()->GetcDateModif().Get(), -2);
    store.Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT typeof(cSize), typeof(dateModif) FROM tblFile;"),
              "text|text\n");
    // The same column holds an integer after an insert. The blob is what UpdateItem_ExtraLight
    // leaves, and the search above has shown that it still reads as -2.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT typeof(dateModif) FROM tblMail;"), "blob\n");
}

// The store with a count of the statements its connection holds prepared.
class StatementCountingStore : public CSQLLiteDB_v40 {
public:
    // Given a null statement, sqlite3_next_stmt starts at the connection's first one, and it
    // returns null after the last. The count thus covers statements that are prepared and not yet
    // finalized, idle ones kept for reuse included.
    int PreparedStatements() {
        int count = 0;
        for (sqlite3_stmt* each = sqlite3_next_stmt(GetConnection(), nullptr); each;
             each = sqlite3_next_stmt(GetConnection(), each))
            ++count;
        return count;
    }
};

// The folder is declared before the store, so it is destroyed after it and the database file is
// not removed while the store still has it open.
TEST(StoreItems, WritersReuseTheirStatementsWhateverTheNumbersOfTheRow) {
    tvn::testfiles::TemporaryFolder folder;
    StatementCountingStore store;
    store.SetFilePath(folder.Wide("Sync.4.0.db"));
    ASSERT_EQ(store.Open(0x42, u"secret"), 0);
    // Each round writes every kind with other dates, states and sizes, then
    // changes their identity; only the first round may prepare statements.
    const auto writeRound = [&](int round) {
        for (const KindCase& each : kindCases) {
            SCOPED_TRACE(each.name);
            CSuperItem item = each.make();
            // The last letter of the id encodes the round: "m1" becomes "m1-a" in round 0 and
            // "m1-f" in round 5. It keeps the ids apart, and the check at the end takes the round
            // back from it.
            item.SetcId(item.GetId() + u"-" + std::u16string(1, static_cast<char16_t>(u'a' + round)));
            item.GetItem()->SetcDateModif(Time64Value(std::int64_t{1000003} * (round + 1)));
            // The insert writes states 0 to 3, and the update below writes the same number plus 4.
            // The final check therefore tells a row that was updated from one that was merely
            // inserted.
            item.GetItem()->SetcState(static_cast<DWORD>(round % 4));
            if (auto* mail = dynamic_cast<CMailItem*>(item.GetItem())) {
                mail->SetcDateReciep(Time64Value(std::int64_t{1700000000} + round));
                mail->SetcImportance(round % 3);
            }
            // A failed ASSERT inside the lambda ends just this round. The test body goes on, so a
            // later mismatch in the count can be a consequence of the failure here.
            ASSERT_EQ(store.InsertItem(&item), 0);
            item.GetItem()->SetcState(static_cast<DWORD>(round % 4 + 4));
            ASSERT_EQ(store.UpdateItem_ExtraLight(&item, item.GetId()), 0);
        }
    };
    writeRound(0);
    // The count is taken once each kind has been inserted and updated, when the writers have
    // prepared what they need. If a number were part of the SQL text, later rounds would need new
    // statements and the final count would be higher.
    const int afterFirstRound = store.PreparedStatements();
    for (int round = 1; round < 6; ++round)
        writeRound(round);
    EXPECT_EQ(store.PreparedStatements(), afterFirstRound);

    // The numbers reached their rows all the same.
    SuperItemList mails;
    ASSERT_EQ(store.GetMailList(mails, u"inbox", 1), 0);
    // One mail per round lies in the inbox. The posts of the same rounds are under "public" and do
    // not count here.
    ASSERT_EQ(mails.size(), 6u);
    for (const CSuperItem& mail : mails) {
        const int round = mail.GetId().back() - u'a';
        EXPECT_EQ(mail.GetItem()->GetcDateModif().Get(), std::int64_t{1000003} * (round + 1));
        // Just the low byte of the state is compared. For round 5 that is 5 % 4 + 4 = 5.
        EXPECT_EQ(static_cast<int>(mail.GetItem()->GetcState() & 0xFF), round % 4 + 4);
        const auto* item = dynamic_cast<const CMailItem*>(mail.GetItem());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetcDateReciep().Get(), std::int64_t{1700000000} + round);
        EXPECT_EQ(item->GetcImportance(), round % 3);
    }
    store.Close(0);
}

// Attachment ids repeat from mail to mail, a0 being the first of each, so an id alone does not
// name a row. The same id must be missed under m2, which does not exist, and found under m1.
TEST(StoreItems, SearchKeysAttachmentsByIdAndParent) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    CSuperItem attachment(kKindAttachment);
    attachment.SetcIdParent(u"m2");
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"a0", &attachment, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);
    attachment.SetcIdParent(u"m1");
    ASSERT_EQ(fixture.store->SearchItem(u"a0", &attachment, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    CSuperItem missing(kKindMail);
    // A search without a match is no failure: the call returns 0, and the state alone tells that
    // nothing was found. Callers have to check both.
    ASSERT_EQ(fixture.store->SearchItem(u"nothing", &missing, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

// Both mails own an attachment a0. An update that matched the old id alone would also rename the
// one under m2, which is why the changed item has to carry its parent.
TEST(StoreItems, ExtraLightUpdateRewritesOnlyTheAttachmentOfThatMail) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem first = Mail(u"m1", u"inbox");
    CSuperItem second = Mail(u"m2", u"inbox");
    ASSERT_EQ(store.InsertItem(&first), 0);
    ASSERT_EQ(store.InsertItem(&second), 0);
    CSuperItem changed(kKindAttachment);
    changed.SetcId(u"a0-new");
    changed.SetcIdParent(u"m1");
    changed.SetcState(2);
    ASSERT_EQ(store.UpdateItem_ExtraLight(&changed, u"a0"), 0);
    SuperItemList underSecond;
    store.GetAttachedList(underSecond, u"m2", 1);
    ASSERT_EQ(underSecond.size(), 2u);
    EXPECT_EQ(underSecond.front().GetId(), u"a0");
    SuperItemList underFirst;
    store.GetAttachedList(underFirst, u"m1", 1);
    ASSERT_EQ(underFirst.size(), 2u);
    EXPECT_EQ(underFirst.front().GetId(), u"a0-new");
}

TEST(StoreItems, ExtraLightUpdateChangesIdentityNotContent) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    CSuperItem identity(kKindMail);
    identity.SetcId(u"m1b");
    identity.SetcIdParent(u"sent");
    identity.SetcState(1);
    // 0x7FFFFFFFFF is 549755813887 and needs 39 bits, so the date also shows that this update path
    // does not narrow to 32 bits.
    identity.SetcDateModif(Time64Value(std::int64_t{0x7FFFFFFFFF}));
    // The last argument is the detail level. At 3 just the identity is rewritten: the item passed
    // in has no body, yet the stored body must survive. The failed update test passes 1, which
    // replaces the row as a whole.
    ASSERT_EQ(fixture.store->UpdateItem(&identity, u"m1", 3), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"m1b", &found, &state, 1), 0);
    ASSERT_EQ(state, kSearchFound);
    EXPECT_EQ(found.GetIdParent(), u"sent");
    Time64Value modified;
    found.GetcDateModif(modified);
    EXPECT_EQ(modified.Get(), 0x7FFFFFFFFF);
    EXPECT_EQ(dynamic_cast<CMailItem*>(found.GetItem())->GetcBody(),
              dynamic_cast<CMailItem*>(mail.GetItem())->GetcBody());
}

TEST(StoreItems, AFailedUpdateLeavesTheOldItemInPlace) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    // Another program's rule refuses the new row.
    ASSERT_EQ(fixture.store->ExecuteRequest("CREATE TRIGGER refuse BEFORE INSERT ON tblMail "
                                            "WHEN NEW.importance = 9 BEGIN "
                                            "SELECT RAISE(ABORT, 'refused'); END;"),
              0);
    CSuperItem changed = Mail(u"m1", u"inbox");
    dynamic_cast<CMailItem*>(changed.GetItem())->SetcImportance(9);
    // The trigger watches inserts, so the refusal shows that a full update puts in a new row for
    // the old one. When that insert fails, the old row, its attachments and their blobs must all
    // be as before, and the checks below go through them in turn.
    EXPECT_NE(fixture.store->UpdateItem(&changed, u"m1", 1), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"m1", &found, &state, 1), 0);
    ASSERT_EQ(state, kSearchFound);
    EXPECT_TRUE(found.isAllTheSame(mail));
    int blobs = 0;
    fixture.store->GetDeposit()->GetItemCount(blobs);
    // The check asks for at least two and not exactly two: it guards the content of the kept mail
    // and does not say whether blobs of the refused version may remain.
    EXPECT_GE(blobs, 2) << "the attachments of the kept mail keep their content";
    SuperItemList attachments;
    fixture.store->GetAttachedList(attachments, u"m1", 1);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_FALSE(dynamic_cast<CAttachedItem*>(attachments.front().GetItem())->GetcData().empty());
}

TEST(StoreItems, MovingAFolderUnderANewIdTakesItsChildren) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem folder = Folder(u"f1", u"ROOT", kKindMail);
    CSuperItem mail = Mail(u"m1", u"f1");
    CSuperItem sub = Folder(u"f2", u"f1", kKindMail);
    ASSERT_EQ(store.InsertItem(&folder), 0);
    ASSERT_EQ(store.InsertItem(&mail), 0);
    ASSERT_EQ(store.InsertItem(&sub), 0);
    folder.SetcId(u"f1-new");
    // The item holds the new id and the argument names the old one. Rows whose parent was f1 must
    // be moved to f1-new in the same update, or the mail and the subfolder would hang under an id
    // that is gone.
    ASSERT_EQ(store.UpdateItem(&folder, u"f1", 1), 0);
    SuperItemList children;
    // Kinds can be combined with a bitwise or, so a single call returns the mail and the subfolder
    // together.
    store.GetItemList(children, u"f1-new", 1, kKindMail | kKindFolder);
    EXPECT_EQ(children.size(), 2u);
    SuperItemList roots;
    ASSERT_EQ(store.GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots.front().GetId(), u"f1-new");
}

TEST(StoreItems, RemovalTakesDependentRowsAndBlobs) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem mail = Mail(u"m1", u"f1");
    CSuperItem post = Mail(u"p1", u"f1", 1, kKindPost);
    CSuperItem list = DistributionList(u"l1", u"f1");
    ASSERT_EQ(store.InsertItem(&mail), 0);
    ASSERT_EQ(store.InsertItem(&post), 0);
    ASSERT_EQ(store.InsertItem(&list), 0);
    ASSERT_EQ(store.RemoveItem(&mail, 1), 0);
    SuperItemList rows;
    store.GetAttachedList(rows, u"m1", 1);
    store.GetDestList(rows, u"m1", 1);
    EXPECT_TRUE(rows.empty());
    store.GetDestList(rows, u"l1", 1);
    EXPECT_EQ(rows.size(), 3u);
    CDistributionList members;
    ASSERT_EQ(store.GetDestData(&members, u"l1"), 0);
    EXPECT_EQ(members.GetcDestList().size(), 3u);
    int blobs = 0;
    store.GetDeposit()->GetItemCount(blobs);
    // The mail brought two blobs and the post one, so a count of 1 shows that removing the mail
    // took its two and left the other. A higher count would mean blobs that no row refers to.
    EXPECT_EQ(blobs, 1) << "only the post's attachment";

    CSuperItem task = Task(u"t1", u"tasks");
    CSuperItem tasks = Folder(u"tasks", u"ROOT", kKindTask);
    ASSERT_EQ(store.InsertItem(&task), 0);
    ASSERT_EQ(store.InsertItem(&tasks), 0);
    // The last argument decides about children: with 1 a folder that still holds something is
    // refused, with 3 its content goes with it. The task was inserted before its folder, so the
    // link is the parent id alone and not the order of insertion.
    EXPECT_EQ(store.RemoveItem(&tasks, 1), failureBit | StoreFolderNotEmpty);
    EXPECT_EQ(store.RemoveItem(&tasks, 3), 0);
    SuperItemList left;
    store.GetItemList(left, u"ALL", 1, kKindTask | kKindFolder);
    EXPECT_TRUE(left.empty());
}

// Recipients of mails and of SMS share a table, as do attachments of mails and posts. Removing all
// mail must pick rows by their owner's kind: what stays is the one SMS recipient, the one
// attachment of the post, and its blob.
TEST(StoreItems, RemoveAllMailLeavesOtherOwnersRows) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem mail = Mail(u"m1", u"f1");
    CSuperItem post = Mail(u"p1", u"f1", 1, kKindPost);
    CSuperItem sms = Sms(u"s1", u"sms");
    ASSERT_EQ(store.InsertItem(&mail), 0);
    ASSERT_EQ(store.InsertItem(&post), 0);
    ASSERT_EQ(store.InsertItem(&sms), 0);
    ASSERT_EQ(store.RemoveAllItem(kKindMail, u"ALL"), 0);
    SuperItemList rows;
    store.GetDestList(rows, u"ALL", 1);
    EXPECT_EQ(rows.size(), 1u);
    rows.clear();
    store.GetAttachedList(rows, u"ALL", 1);
    EXPECT_EQ(rows.size(), 1u);
    int blobs = 0;
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 1);
}

TEST(StoreItems, AHostileTicketInARowReadsNothingAndDeletesNothingOutside) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    const auto outside = fixture.folder.Write("victim.txt", "keep me");
    CSuperItem mail = Mail(u"m1", u"inbox", 1);
    ASSERT_EQ(store.InsertItem(&mail), 0);
    // The path is coded with the store's own Encode, so what is put to the test is where it points
    // and not a malformed text. The statement needs no WHERE, since the mail has the one
    // attachment in the table.
    const std::vector<std::string> parameters{store.Encode(std::string("..\\..\\victim.txt"))};
    ASSERT_EQ(store.ExecuteRequest("UPDATE tblAttachments SET data = ?", &parameters), 0);
    SuperItemList attachments;
    store.GetAttachedList(attachments, u"m1", 1);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_TRUE(dynamic_cast<CAttachedItem*>(attachments.front().GetItem())->GetcData().empty());
    // Removal also follows the reference in the row to delete the blob. It must still succeed for
    // the mail itself while the file the altered reference names stays where it is.
    ASSERT_EQ(store.RemoveItem(&mail, 1), 0);
    EXPECT_TRUE(std::filesystem::exists(outside));
}

// Several file rows may have the same id, and a list joins them into one item: four rows give two
// files. The joined content follows the order of insertion, here 4 + 4 + 5 = 13 bytes.
TEST(StoreItems, FilePiecesWithOneIdAreJoinedInRowOrder) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    for (const char* piece : {"one-", "two-", "three"}) {
        CSuperItem file = File(u"C:\\big.bin", u"C:\\", piece);
        ASSERT_EQ(store.InsertItem(&file), 0);
    }
    CSuperItem other = File(u"C:\\other.bin", u"C:\\", "o");
    ASSERT_EQ(store.InsertItem(&other), 0);
    SuperItemList files;
    ASSERT_EQ(store.GetFileList(files, u"C:\\", 1), 0);
    ASSERT_EQ(files.size(), 2u);
    auto* joined = dynamic_cast<CAttachedItem*>(files.front().GetItem());
    // GetcRawData is given no buffer size, so the buffer must be large enough beforehand. The
    // extra byte keeps it from being empty when there is no data, and the comparison uses just the
    // length that was reported.
    std::vector<unsigned char> bytes(joined->GetcData().size() + 1);
    std::int64_t length = 0;
    joined->GetcRawData(bytes.data(), length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + length), "one-two-three");
}

TEST(StoreItems, FilesGoToTheFileSystemAndBack) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    const auto source = fixture.folder.Write("in/report.txt", "contents\n");
    EXPECT_EQ(store.InsertFromFileSystem(u"id1", u"docs", u"report.txt", 1, Time64Value(),
                                         fixture.folder.Wide("in/missing.txt"), nullptr),
              failureBit | StoreNotFound);
    ASSERT_EQ(store.InsertFromFileSystem(u"id1", u"docs", u"report.txt", 1, Time64Value(),
                                         fixture.folder.Wide("in/report.txt"), nullptr),
              0);
    struct stat status {};
    ASSERT_EQ(::stat(source.c_str(), &status), 0);
    CSuperItem stored(kKindFile);
    int state = 0;
    ASSERT_EQ(store.SearchItem(u"id1", &stored, &state, 2), 0);
    // An empty date in the insert call makes the store take the file's own modification time. The
    // second insert passes 12345, and an explicit date wins over the file's.
    EXPECT_EQ(stored.GetItem()->GetcDateModif().Get(), status.st_mtime);
    EXPECT_EQ(stored.GetItem()->GetcSize(), 9u);
    ASSERT_EQ(store.InsertFromFileSystem(u"id2", u"docs", u"report.txt", 1,
                                         Time64Value(std::int64_t{12345}),
                                         fixture.folder.Wide("in/report.txt"), nullptr),
              0);
    ASSERT_EQ(store.SearchItem(u"id2", &stored, &state, 2), 0);
    EXPECT_EQ(stored.GetItem()->GetcDateModif().Get(), 12345);
    const std::u16string target = fixture.folder.Wide("out.txt");
    ASSERT_EQ(store.CopyToFileSystem(u"id1", target, 0, Time64Value(), Time64Value(),
                                     Time64Value()),
              0);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(fixture.folder.path() / "out.txt"), "contents\n");
    // An unknown id must come back as an error, as there is no row to copy from. The target
    // already exists from the copy before, so the code is what tells the caller that nothing was
    // delivered.
    EXPECT_EQ(store.CopyToFileSystem(u"nothing", target, 0, Time64Value(), Time64Value(),
                                     Time64Value()),
              failureBit | 101);
}

TEST(StoreItems, InternetIdsAreListedAndCounted) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem first = Mail(u"m1", u"inbox", 0);
    CSuperItem second = Mail(u"m2", u"inbox", 0);
    // Both mails now share an internet id. The count goes by rows and gives 2, while the list
    // gives the id once.
    dynamic_cast<CMailItem*>(second.GetItem())->SetcInternetId(u"<m1@example.org>");
    ASSERT_EQ(store.InsertItem(&first), 0);
    ASSERT_EQ(store.InsertItem(&second), 0);
    DWORD count = 0;
    ASSERT_EQ(store.GetInternetIdCount(u"<m1@example.org>", count), 0);
    EXPECT_EQ(count, 2u);
    std::set<std::string> ids;
    ASSERT_EQ(store.GetInternetIdList(ids), 0);
    EXPECT_EQ(ids, std::set<std::string>{"<m1@example.org>"});
    std::vector<std::u16string> wide;
    // The form that fills a vector of wide strings is called through the base class. It must agree
    // with the set of narrow strings above, without duplicates.
    ASSERT_EQ(static_cast<CDB&>(store).GetInternetIdList(wide), 0);
    EXPECT_EQ(wide, std::vector<std::u16string>{u"<m1@example.org>"});
    CSuperItem contact = Contact(u"c1", u"contacts");
    ASSERT_EQ(store.InsertItem(&contact), 0);
    std::u16string smtp;
    ASSERT_EQ(store.FindSMTPAddress(u"/o=Org/cn=anais", smtp), 0);
    EXPECT_EQ(smtp, u"anais@example.org");
}

} // namespace

namespace {

// A file-system source over a real folder: it finds a file by its path and
// refuses what it cannot find.
class FolderTarget : public CDB {
public:
    FolderTarget() {
        // No Open is called on this object, so the constructor sets the two fields that present it
        // to the transfer as an open folder tree.
        kind = kSourceKindFolderTree;
        open_ = true;
    }
    using CDB::SearchItem;
    int SearchItem(CSuperItem* item, int* state, int) override {
        if (!item || !state)
            return kMissingArgument;
        *state = kSearchNotFound;
        // The item's id is a path with backslashes, so it is converted before the system is asked.
        // The state is set to not found beforehand, and a failing stat, whatever its reason,
        // leaves it so and still returns 0.
        const std::string path = platform::ToLinuxPath(item->GetId()).string();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return 0;
        item->SetcDateModif(Time64Value(static_cast<std::int64_t>(status.st_mtime)));
        *state = kSearchFound;
        return 0;
    }
};

TEST(StoreItems, TransferOfAFileWritesItIntoItsFolderAndRenamesTheRow) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    std::filesystem::create_directories(fixture.folder.path() / "target");
    const std::u16string folder = fixture.folder.Wide("target");
    CSuperItem file = File(u"old-place", folder, "payload");
    ASSERT_EQ(store.InsertItem(&file), 0);
    FolderTarget target;
    ASSERT_EQ(store.TransferItem(&file, &target, 0, 1), 0);
    // The target path is the row's parent followed by the item's name. The transfer must put it in
    // as the new id in two places, the caller's item and the stored row, or the next search by the
    // item's id would miss.
    const std::u16string newPath = folder + u"\\rapport.pdf";
    EXPECT_EQ(file.GetId(), newPath);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(fixture.folder.path() / "target/rapport.pdf"),
              "payload");
    // The copy keeps the stored modification time, not the time it was written.
    struct stat copied {};
    ASSERT_EQ(::stat((fixture.folder.path() / "target/rapport.pdf").c_str(), &copied), 0);
    // The date is 2^32 seconds, one more than 32 bits can hold, so it must pass from the row to
    // the file system without narrowing.
    EXPECT_EQ(static_cast<std::int64_t>(copied.st_mtime), std::int64_t{0x100000000});
    CSuperItem stored(kKindFile);
    int state = 0;
    ASSERT_EQ(store.SearchItem(newPath, &stored, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
}

TEST(StoreItems, TransferRefusesANameThatLeavesTheTargetFolder) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    std::filesystem::create_directories(fixture.folder.path() / "target");
    CSuperItem file = File(u"old-place", fixture.folder.Wide("target"), "payload");
    // Joined to the target folder, this name would land one level up, in the fixture's own folder.
    // That is the place checked below, so the test covers the missing file as well as the error
    // code.
    dynamic_cast<CFileItem*>(file.GetItem())->SetcName(u"../escaped.txt");
    ASSERT_EQ(store.InsertItem(&file), 0);
    FolderTarget target;
    EXPECT_EQ(store.TransferItem(&file, &target, 0, 1), failureBit | StoreBadArgument);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.path() / "escaped.txt"));
}

TEST(StoreItems, AStoreLockedByAnotherWriterAnswersBusyInsteadOfWaitingForever) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    ASSERT_EQ(fixture.ReopenImpatient(10), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(fixture.narrowPath().c_str(), &other), SQLITE_OK);
    // The exclusive transaction of a second connection keeps the store from writing, so the insert
    // must come back with SQLite's busy code under the failure bit.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    CSuperItem mail = Mail(u"m1", u"inbox", 0);
    EXPECT_EQ(fixture.store->InsertItem(&mail), failureBit | SQLITE_BUSY);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same item goes in once the lock is gone, so the refused attempt must not leave a partial
    // row or an unfinished transaction in its way.
    EXPECT_EQ(fixture.store->InsertItem(&mail), 0);
}

TEST(StoreItems, SampleContentFillsANewStoreThroughItsOwnWriters) {
    StoreInFolder fixture;
    // The fixture's Create is not used: this open call itself both makes the store and fills it,
    // so folders and mails are there without any insert by the test.
    ASSERT_EQ(fixture.store->Open(0x12, u"secret"), 0);
    SuperItemList folders;
    ASSERT_EQ(fixture.store->GetFolderList(folders, u"ALL", 1), 0);
    EXPECT_FALSE(folders.empty());
    SuperItemList mails;
    ASSERT_EQ(fixture.store->GetMailList(mails, u"ALL", 1), 0);
    EXPECT_FALSE(mails.empty());
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

} // namespace

namespace {

TEST(StoreLists, FiltersOfTheTypedListsAndOfFolderRemoval) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem sms = Sms(u"s1", u"phone");
    CSuperItem bookmark = Bookmark(u"b1", u"favourites");
    CSuperItem notes = Folder(u"notes", u"ROOT", kKindNotes);
    CSuperItem mails = Folder(u"mails", u"ROOT", kKindMail);
    for (CSuperItem* item : {&sms, &bookmark, &notes, &mails})
        ASSERT_EQ(store.InsertItem(item), 0);
    struct Case {
        int kind;
        std::u16string parent;
        std::size_t found;
    };
    // For SMS and bookmarks a leading slash is ignored, so "/phone" finds the row under "phone".
    // Folders take the parent literally: "/ROOT" and the lower-case "all" match nothing, while an
    // empty parent lifts the filter and returns both folders.
    for (const Case& each : {Case{kKindSms, u"/phone", 1}, Case{kKindBookmark, u"/favourites", 1},
                             Case{kKindFolder, u"/ROOT", 0}, Case{kKindFolder, u"all", 0},
                             Case{kKindFolder, u"", 2}, Case{kKindSms, u"ALL", 1}}) {
        SuperItemList list;
        ASSERT_EQ(store.GetItemList(list, each.parent, 1, each.kind), 0);
        EXPECT_EQ(list.size(), each.found);
    }
    // The folders to remove are chosen by the item type they were made for, so the notes folder
    // goes and the mail folder under the same root stays.
    ASSERT_EQ(store.RemoveAllFolders(kKindNotes), 0);
    SuperItemList left;
    store.GetFolderList(left, u"ALL", 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().GetId(), u"mails");
}

TEST(StoreLists, ACancelledListEndsAndKeepsTheRowsAlreadyRead) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    for (int number = 0; number < 5; ++number) {
        CSuperItem note = Note(u"n" + std::u16string(1, u'0' + number), u"notes");
        ASSERT_EQ(store.InsertItem(&note), 0);
    }
    ScriptedProgress progress(3);
    store.progress = &progress;
    SuperItemList list;
    // The scripted progress cancels after three of the five notes. The caller gets an error and a
    // partial list together, so the size of a list does not prove that it is complete.
    EXPECT_EQ(store.GetNotesList(list, u"notes", 1), failureBit | StoreCancelled);
    EXPECT_EQ(list.size(), 3u);
    // The progress object is local and is destroyed before the fixture, so the store must let go
    // of its address before the test ends.
    store.progress = nullptr;
}

TEST(StoreLists, EveryRowIsReadByColumnNameInAnyOrderAndUnknownColumnsAreIgnored) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    for (const std::u16string name : {u"Anna", u"Bruno", u"Chloé"}) {
        CSuperItem contact = Contact(u"c-" + name, u"contacts");
        dynamic_cast<CContactItem*>(contact.GetItem())->SetcFirstName(name);
        ASSERT_EQ(store.InsertItem(&contact), 0);
    }
    SuperItemList list;
    // The query names its columns out of table order and adds one the store does not know. Values
    // must be matched by column name: reading by position would put the last name where another
    // field belongs. Ordering by rowid gives insertion order, which the loop below relies on.
    ASSERT_EQ(store.GetSQLList(list,
                               "SELECT lastName, 'spare' AS extra, firstName, id FROM tblContact "
                               "ORDER BY rowid",
                               kKindContact, 3, u"", u""),
              0);
    ASSERT_EQ(list.size(), 3u);
    auto row = list.begin();
    for (const std::u16string name : {u"Anna", u"Bruno", u"Chloé"}) {
        const auto* contact = dynamic_cast<const CContactItem*>(row->GetItem());
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->GetcId(), u"c-" + name);
        EXPECT_EQ(contact->GetcFirstName(), name);
        EXPECT_EQ(contact->GetcLastName(), u"Müller");
        // The factory did write a company, so an empty one here means the column was not selected,
        // and the reader must leave such a field at its default.
        EXPECT_EQ(contact->GetcCompany(), u"") << "a column not selected stays empty";
        ++row;
    }
}

} // namespace
