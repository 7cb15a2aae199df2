/*
 * Checks what the sample inserters of CDB hand to InsertItem, and what they do with its answer.
 * RecordingSource takes the place of a store and keeps the items, Describe turns an item into one
 * line of text, and the tests compare those lines with a golden file or with literals written
 * beside the call. One test runs the same folder filling through CDBAdaptor into MemorySource,
 * where the store picks the ids. PinnedClock holds the time still where whole lines are compared,
 * and the last test reads the trace output rather than the stored items.
 */
#include "tessaro/datasources/cdb.h"

#include "platform/text/encoding.h"
#include "platform/win32/time.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/sample_texts.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "tessaro/toolbox/program_constants.h"
#include "tessaro/toolbox/trace_log.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tvnDB {
namespace {

using tvn::testfiles::SourcePath;

using tvnItem::CSuperItem;

// A source that keeps a copy of what every insert receives (failed ones
// included), stores its n-th folder under the id "F<n>" so that tests see
// where the stored id is used, and can fail one insert.
class RecordingSource : public CDB {
public:
    // Grows before the failure check in InsertItem, so a refused item is counted too: with
    // failingInsert = 3 it holds three items when the failure is returned.
    std::vector<CSuperItem> received;
    std::vector<std::pair<std::u16string, int>> defaultFolderCalls;
    // Answer given by GetSupportMask; the golden file test sets it from each section header before
    // it calls InsertFolder.
    DWORD supportMask = 0;
    std::size_t failingInsert = 0; // 1-based; 0: none fails
    // In decimal this is 65689 (65536 + 153), the number that the trace test expects after
    // "InsertMail OUT".
    int failureCode = 0x10099;
    // Returned by SetDefaultFolder after the call is recorded, so a test can make that step fail
    // without losing its arguments.
    int defaultFolderResult = 0;

    int InsertItem(CSuperItem* item) override {
        received.push_back(*item);
        // The size already includes the current item, which makes the count 1-based; it is at
        // least 1 here, so a failingInsert of 0 can't match.
        if (received.size() == failingInsert)
            return failureCode;
        // The id is replaced on the caller's item, as a store with its own ids would do. A refused
        // folder has returned above and uses up no number, so the first stored folder is F1.
        if (item->GetKind() == tvnItem::kKindFolder)
            item->SetcId(u"F" + platform::Utf8ToUtf16(std::to_string(++storedFolders_)));
        return 0;
    }
    int GetSupportMask(DWORD& mask) override {
        mask = supportMask;
        return 0;
    }
    int SetDefaultFolder(const std::u16string& id, int code) override {
        defaultFolderCalls.emplace_back(id, code);
        return defaultFolderResult;
    }

    // Gives the item at a zero-based index as the wanted class. A bad index or a wrong class
    // throws instead of giving a bad reference. Take the reference after the inserts that a check
    // needs, because a later push_back may move the wrappers.
    template <class Item> const Item& Received(std::size_t index) const {
        return dynamic_cast<const Item&>(*received.at(index).GetItem());
    }

private:
    int storedFolders_ = 0;
};

// Stands the clock at a fixed instant for one test.
class PinnedClock {
public:
    // The time source answers in milliseconds, so 1000000000 seconds is handed over as
    // 1000000000000.
    explicit PinnedClock(std::int64_t seconds) {
        platform::SetTimeSourceForTests([seconds] { return seconds * 1000; });
    }
    // Runs on scope exit, which includes the early return of a failed ASSERT, so the pinned
    // instant doesn't leak into the next test.
    ~PinnedClock() { platform::SetTimeSourceForTests({}); }
    // Copying is ruled out because the destructor of a copy would clear the pinned source while
    // the original is still in scope.
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
};

// The trace lines that end in one of the known messages, as those messages.
std::vector<std::string> Messages(TraceCapture& trace, const std::vector<std::string>& known) {
    std::vector<std::string> messages;
    for (const std::string& line : trace.Lines()) {
        // Comparing the end of the line ignores whatever the trace puts before the message. There
        // is no break, so a line is added once per match; keep the known messages free of entries
        // that are the tail of another. "InsertMail OUT" and "InsertMail OUT0" can stand together,
        // since neither ends with the other.
        for (const std::string& message : known) {
            if (line.ends_with(message))
                messages.push_back(message);
        }
    }
    return messages;
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// Masks off the bits outside the status part: a state of 0x1001 is printed as 1. The bits above it
// are checked separately through GetcEditable.
std::string Status(DWORD state) {
    return Number(state & tvnItem::STATUS_MASK);
}

// Opens the line of each known kind with the same three fields, so the callers append just what is
// particular to theirs.
std::string Common(const char* kind, const tvnItem::CPyxItem& item) {
    return std::string(kind) + " | id=" + Utf8(item.GetcId()) +
           " | parent=" + Utf8(item.GetcIdParent());
}

// Formats the fields shared by mails, posts, calendar entries and tasks. The reception date is
// optional because the post inserter takes none, so a post line has no "received" part.
std::string MailFields(const tvnItem::CMailItem& mail, bool withReception) {
    std::string text =
        " | subject=" + Utf8(mail.GetcSubject()) + " | from=" + Utf8(mail.GetcFrom()) + " <" +
        Utf8(mail.GetcFromAdress()) + ">" + " | modified=" + Number(mail.GetcDateModif().Get()) +
        " | state=" + Status(mail.GetcState()) + " | read=" + Number(mail.GetcRead());
    if (withReception)
        text += " | received=" + Number(mail.GetcDateReciep().Get());
    std::vector<tvnItem::CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    return text + " | importance=" + Number(mail.GetcImportance()) +
           " | relay=" + Number(mail.GetcRelayState()) +
           " | recipients=" + Number(static_cast<std::int64_t>(mail.GetcTo().size())) +
           " | attachments=" + Number(static_cast<std::int64_t>(attachments.size()));
}

std::string EntryFields(const tvnItem::CCalendarItem& entry) {
    return MailFields(entry, true) + " | start=" + Number(entry.GetcDate1().Get()) +
           " | end=" + Number(entry.GetcDate2().Get());
}

// Reads the bytes of an attachment into a string that keeps embedded zero bytes, because it is
// built from a range and not from a C string.
std::string RawData(const tvnItem::CAttachedItem& attachment) {
    // The extra byte keeps the buffer non-empty, and its pointer usable, when the data size is 0.
    std::vector<unsigned char> buffer(attachment.GetcDataSize() + 1);
    std::int64_t length = 0;
    attachment.GetcRawData(buffer.data(), length);
    // The length comes back through the out parameter; clamping it at 0 stops a negative value
    // from putting the end of the range before its start.
    return std::string(buffer.begin(), buffer.begin() + std::max<std::int64_t>(length, 0));
}

// One line with the fields that the sample inserters set, in the form of the
// golden file.
std::string Describe(const CSuperItem& wrapper) {
    // The order of the casts below matters, because a cast to a base class also succeeds for a
    // derived item. Tasks are calendar entries, calendar entries and posts are mails, and files
    // are attachments, so the derived class has to be tried first. A null item fails every cast
    // and ends at the "unknown kind" line.
    const tvnItem::CPyxItem* item = wrapper.GetItem();
    if (const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item)) {
        return Common("folder", *folder) + " | name=" + Utf8(folder->GetcNom()) +
               " | modified=" + Number(folder->GetcDateModif().Get()) +
               " | state=" + Status(folder->GetcState()) +
               " | type=" + Number(folder->GetcItemType()) +
               " | subFolders=" + Number(folder->GetcSubFolders()) +
               " | subItems=" + Number(folder->GetcNbSubItems()) + " | sync=0x" + [&] {
                   // A stream of its own keeps the hex format away from the decimal fields: a
                   // value of 255 would read sync=0xff.
                   std::ostringstream hex;
                   hex << std::hex << folder->GetcSync();
                   return hex.str();
               }();
    }
    // Must stay above the calendar branch, or a task would be described as "calendar" and lose its
    // status and progress.
    if (const auto* task = dynamic_cast<const tvnItem::CTaskItem*>(item)) {
        return Common("task", *task) + EntryFields(*task) +
               " | status=" + Number(task->GetcStatus()) +
               " | progress=" + Number(static_cast<std::int64_t>(task->GetcAdvance()));
    }
    if (const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(item))
        return Common("calendar", *entry) + EntryFields(*entry);
    if (const auto* contact = dynamic_cast<const tvnItem::CContactItem*>(item)) {
        // Adds up three booleans, so two filled addresses give 2. The names are left out of the
        // line because they carry a running sample number that goes on from one source to the next
        // and would make the text depend on which tests ran before.
        const int addresses = !contact->GetcEmail1().empty() + !contact->GetcEmail2().empty() +
                              !contact->GetcEmail3().empty();
        return Common("contact", *contact) +
               " | modified=" + Number(contact->GetcDateModif().Get()) +
               " | addresses=" + Number(addresses);
    }
    // Must stay above the mail branch, which would otherwise take posts and print a reception date
    // for them.
    if (const auto* post = dynamic_cast<const tvnItem::CPostItem*>(item)) {
        return Common("post", *post) + MailFields(*post, false) +
               " | hasAttached=" + Number(post->GetcHasAttached());
    }
    if (const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(item)) {
        return Common("mail", *mail) + MailFields(*mail, true) +
               " | hasAttached=" + Number(mail->GetcHasAttached());
    }
    if (const auto* list = dynamic_cast<const tvnItem::CDistributionList*>(item)) {
        return Common("list", *list) + " | name=" + Utf8(list->GetcName()) +
               " | modified=" + Number(list->GetcDateModif().Get()) +
               " | state=" + Status(list->GetcState()) +
               " | members=" + Number(static_cast<std::int64_t>(list->GetcDestList().size()));
    }
    // Must stay above the attachment branch. The bytes go through RawData, so a file holding a
    // zero byte is compared in full.
    if (const auto* file = dynamic_cast<const tvnItem::CFileItem*>(item)) {
        return Common("file", *file) + " | name=" + Utf8(file->GetcName()) +
               " | modified=" + Number(file->GetcDateModif().Get()) +
               " | state=" + Status(file->GetcState()) +
               " | size=" + Number(static_cast<std::int64_t>(file->GetcSize())) +
               " | created=" + Number(file->GetcDateCreat().Get()) +
               " | accessed=" + Number(file->GetcDateAcces().Get()) +
               " | security=" + Number(file->GetcFlagSecu()) + " | data=" + RawData(*file);
    }
    if (const auto* attachment = dynamic_cast<const tvnItem::CAttachedItem*>(item)) {
        return Common("attachment", *attachment) + " | data=" + attachment->GetcData() +
               " | size=" + Number(static_cast<std::int64_t>(attachment->GetcSize()));
    }
    if (const auto* note = dynamic_cast<const tvnItem::CNotesItem*>(item)) {
        return Common("note", *note) + " | data=" + Utf8(note->GetcData()) +
               " | modified=" + Number(note->GetcDateModif().Get()) +
               " | state=" + Status(note->GetcState()) +
               " | created=" + Number(note->GetcDateCreation().Get());
    }
    if (const auto* bookmark = dynamic_cast<const tvnItem::CBookMarkItem*>(item)) {
        return Common("favourite", *bookmark) + " | name=" + Utf8(bookmark->GetcName()) +
               " | link=" + Utf8(bookmark->GetcWebLink()) +
               " | modified=" + Number(bookmark->GetcDateModif().Get()) +
               " | state=" + Status(bookmark->GetcState());
    }
    if (const auto* recipient = dynamic_cast<const tvnItem::CDestItem*>(item)) {
        return Common("recipient", *recipient) + " | address=" + Utf8(recipient->GetcAdress()) +
               " | name=" + Utf8(recipient->GetcDisplayName()) +
               " | flag=" + Number(recipient->GetcFlag()) +
               " | type=" + Utf8(recipient->GetcAdressType());
    }
    if (const auto* message = dynamic_cast<const tvnItem::CSMSItem*>(item))
        return Common("sms", *message);
    // Reached by a kind without a branch above; the number then shows up in the failed comparison.
    // Add a branch, placed before that of any base class, when an inserter starts to make a new
    // kind.
    return "unknown kind " + Number(wrapper.GetKind());
}

std::vector<std::string> DescribeAll(const std::vector<CSuperItem>& items) {
    std::vector<std::string> lines;
    for (const CSuperItem& item : items)
        lines.push_back(Describe(item));
    return lines;
}

// The sections of the golden file: "[type=.. count=.. mask=..]" headers, each
// followed by the lines expected for that call.
std::map<std::string, std::vector<std::string>> ReadGoldenSections() {
    // If the file can't be opened, the loop ends at once and the map stays empty, which the caller
    // detects by its section count.
    std::ifstream in(SourcePath("tessaro/datasources/testdata/sample_items/insert_folder.txt"));
    std::map<std::string, std::vector<std::string>> sections;
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            current = line;
            // Creates the entry even if no lines follow, so a call that is expected to store
            // nothing still counts as a section and gets run.
            sections[current];
            continue;
        }
        // A line ahead of the first header lands under the empty key. That adds a section, so the
        // count check in the test fails instead of the line being dropped unseen.
        sections[current].push_back(line);
    }
    return sections;
}

// In seconds, as PinnedClock expects. Expected lines that contain the current time depend on this
// value.
constexpr std::int64_t kPinnedNow = 1000000000;

TEST(SampleFolders, InsertFolderMakesTheDocumentedContentForEachItemType) {
    const auto sections = ReadGoldenSections();
    // Without this check an empty map would let the loop below pass with nothing compared. Change
    // the number along with the sections of the golden file.
    ASSERT_EQ(sections.size(), 11u) << "golden file not found or incomplete";
    PinnedClock clock(kPinnedNow);
    for (const auto& [header, expected] : sections) {
        unsigned int type = 0;
        int count = 0;
        unsigned int mask = 0;
        // A result of 3 means that all three numbers were read. The mask is hexadecimal: "[type=2
        // count=1 mask=10]" would give type 2, count 1 and mask 16.
        ASSERT_EQ(std::sscanf(header.c_str(), "[type=%u count=%d mask=%x]", &type, &count, &mask),
                  3)
            << header;
        // A new source per section restarts the folder numbering at F1 and the item list at zero,
        // so the sorted order of the map has no influence on the results.
        RecordingSource source;
        source.supportMask = mask;
        // The last argument, 0, asks for no default folder, which is why defaultFolderCalls has to
        // stay empty below.
        EXPECT_EQ(source.InsertFolder(u"A", u"P", Time64Value(5), 3, u"N", count, type, 1, 0), 0);
        const auto actual = DescribeAll(source.received);
        // A plain EXPECT lets the test go on after a size mismatch. The loop stops at the shorter
        // list, so the lines present on both sides are still compared without reading past an end.
        EXPECT_EQ(actual.size(), expected.size()) << header;
        for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            EXPECT_EQ(actual[i], expected[i]) << header << " item " << i + 1;
        EXPECT_TRUE(source.defaultFolderCalls.empty());
    }
}

TEST(SampleFolders, FirstFailedInsertStopsTheContentAndIsReturned) {
    RecordingSource source;
    source.failingInsert = 3; // the folder, the first mail, then the second mail
    EXPECT_EQ(source.InsertFolder(u"A", u"P", Time64Value(5), 3, u"N", 1, tvnItem::kKindMail, 1, 0),
              0x10099);
    // The third item is the refused one; a fourth would mean that the filling went on after the
    // failure.
    ASSERT_EQ(source.received.size(), 3u);
    // The folder was stored as F1, yet the id of the second mail is built on the requested id "A".
    EXPECT_EQ(source.received[2].GetId(), u"Aid1");

    RecordingSource failingFolder;
    failingFolder.failingInsert = 1;
    // Here a default folder is asked for, so the empty call list below shows that the failed
    // insert prevented it and not the argument.
    EXPECT_EQ(failingFolder.InsertFolder(u"A", u"P", Time64Value(5), 3, u"N", 1, tvnItem::kKindMail,
                                         1, kDefaultInbox),
              0x10099);
    EXPECT_EQ(failingFolder.received.size(), 1u);
    // A folder that was not stored does not become a default folder.
    EXPECT_TRUE(failingFolder.defaultFolderCalls.empty());
}

TEST(SampleFolders, DefaultFolderIsSetToTheStoredFolderAndItsAnswerIgnored) {
    RecordingSource source;
    // A failing answer from SetDefaultFolder; InsertFolder must still return 0.
    source.defaultFolderResult = 0x10050;
    EXPECT_EQ(source.InsertFolder(u"A", u"P", Time64Value(5), 3, u"N", 0, tvnItem::kKindMail, 1,
                                  kDefaultInbox),
              0);
    // The id passed on is the one the source wrote back into the folder, F1, and not the "A" that
    // was asked for.
    const std::vector<std::pair<std::u16string, int>> expected = {{u"F1", kDefaultInbox}};
    EXPECT_EQ(source.defaultFolderCalls, expected);
}

TEST(SampleFolders, FillsAStoreThatGivesItsOwnIds) {
    MemorySource memory;
    // The adaptor takes the address of an IDB pointer, and a MemorySource** doesn't convert to
    // IDB**, so the base pointer needs a variable of its own. It is declared, like the store,
    // before the bridge and thus outlives it.
    IDB* inner = &memory;
    CDBAdaptor bridge(&inner, CDBAdaptor::SampleData::Allowed);
    ASSERT_EQ(bridge.Open(FORCE_READ, u""), 0);
    ASSERT_EQ(bridge.InsertFolder(u"A", u"", Time64Value(5), 1, u"Inbox", 1, tvnItem::kKindMail, 1,
                                  kDefaultInbox),
              0);

    std::u16string inbox;
    // InsertFolder returns just a result code, so the id chosen by the store is fetched through
    // the default folder that the same call has set.
    ASSERT_EQ(bridge.GetDefaultFolder(inbox, kDefaultInbox), 0);
    ASSERT_FALSE(inbox.empty());
    EXPECT_NE(inbox, u"A");
    SuperItemList mails;
    // Finding the mails under the store's own id shows that the content was attached to the stored
    // folder; mails filed under "A" would not be listed here.
    ASSERT_EQ(bridge.GetItemList(mails, inbox, 1, tvnItem::kKindMail), 0);
    EXPECT_EQ(mails.size(), 3u);
    SuperItemList folders;
    ASSERT_EQ(bridge.GetFolderList(folders, inbox, 1), 0);
    ASSERT_EQ(folders.size(), 1u);
    const auto& subFolder = dynamic_cast<const tvnItem::CFolder&>(*folders.front().GetItem());
    EXPECT_EQ(subFolder.GetcNom(), u"InboxSubFolder" + std::u16string(sample::kSpacedWord));
    // One inbox, three mails and one subfolder make 5, so nothing else was stored, not even inside
    // the subfolder.
    EXPECT_EQ(memory.ItemCount(), 5u);
}

// What single inserter calls store, the senders' address rules included.
TEST(SampleInserters, StoreTheValuesTheyAreGiven) {
    PinnedClock clock(kPinnedNow);
    struct Case {
        // Takes the base class, so a case calls the inserter on CDB while InsertItem still goes to
        // the recording override.
        std::function<int(CDB&)> call;
        std::string expected;
    };
    const Case cases[] = {
        {[](CDB& db) {
             // An empty sender gives an empty address. The three recipients and three attachments
             // are samples, as the call passes none.
             return db.InsertMail(u"m", u"p", u"s", u"", Time64Value(7), 1, 0, u"b", Time64Value(8),
                                  2, 3);
         },
         "mail | id=m | parent=p | subject=s | from= <> | modified=7 | state=1 | read=0 | "
         "received=8 | importance=2 | relay=3 | recipients=3 | attachments=3 | hasAttached=1"},
        {[](CDB& db) {
             return db.InsertMail(u"m", u"p", u"s", u"bob", Time64Value(7), 2, 1, u"b",
                                  Time64Value(8), 2, 3);
         },
         "mail | id=m | parent=p | subject=s | from=bob <bob@example.com> | modified=7 | state=2 | "
         "read=1 | received=8 | importance=2 | relay=3 | recipients=3 | attachments=3 | "
         "hasAttached=1"},
        {[](CDB& db) {
             // A post follows the mail rule for an empty sender and carries the sample
             // attachments, but no recipients.
             return db.EmulateReading_InsertPost(u"o", u"p", u"s", u"", Time64Value(7), 1, 0, u"b",
                                                 2, 3);
         },
         "post | id=o | parent=p | subject=s | from= <> | modified=7 | state=1 | read=0 | "
         "importance=2 | relay=3 | recipients=0 | attachments=3 | hasAttached=1"},
        {[](CDB& db) {
             // Calendar entries add their domain even to an empty sender, which leaves
             // "@test.example.com", and they get neither recipients nor attachments.
             return db.InsertCalendar(u"c", u"p", u"s", u"", Time64Value(7), 1, 0, u"b",
                                      Time64Value(8), 2, 3, Time64Value(100), Time64Value(200));
         },
         "calendar | id=c | parent=p | subject=s | from= <@test.example.com> | modified=7 | "
         "state=1 | read=0 | received=8 | importance=2 | relay=3 | recipients=0 | attachments=0 "
         "| start=100 | end=200"},
        // The progress is read as unsigned.
        {[](CDB& db) {
             // The progress is above 2147483647, so reading it as a signed 32-bit number would
             // print -294967296. The subject gains a suffix here, unlike that of the calendar
             // entry above.
             return db.InsertTask(u"t", u"p", u"s", u"x", Time64Value(7), 1, 0, u"b",
                                  Time64Value(8), 2, 3, Time64Value(100), Time64Value(200), 30,
                                  4000000000u);
         },
         "task | id=t | parent=p | subject=s 今月 | from=x <x@test.example.com> | modified=7 | "
         "state=1 | read=0 | received=8 | importance=2 | relay=3 | recipients=0 | attachments=0 "
         "| start=100 | end=200 | status=30 | progress=4000000000"},
        {[](CDB& db) { return db.InsertSMS(3, u"P"); }, "sms | id=P-idSMS3 | parent=P"},
        {[](CDB& db) {
             return db.InsertNotes(u"n", u"p", u"s", u"x", Time64Value(7), 2, 0, u"text",
                                   Time64Value(9));
         },
         "note | id=n | parent=p | data=text | modified=7 | state=2 | created=9"},
        {[](CDB& db) { return db.InsertAttachment(u"a", u"m", u"x", u"y", u"z", "raw", 3); },
         "attachment | id=a | parent=m | data=raw | size=3"},
        {[](CDB& db) { return db.InsertDest(u"d", u"m", u"x", u"x@y.test", u"X Y", 2); },
         "recipient | id=d | parent=m | address=x@y.test | name=X Y | flag=2 | type=SMTP"},
        {[](CDB& db) { return db.InsertBookMark(u"b", u"p", u"name", u"link", Time64Value(7), 2); },
         "favourite | id=b | parent=p | name=name | link=link | modified=7 | state=2"},
        {[](CDB& db) {
             // The explicit length keeps the zero byte; built from the bare literal, the string
             // would end after "a". No number passed in is 3, so the expected size follows from
             // the data.
             return db.InsertFile(u"f", u"p", Time64Value(7), 2, u"f.bin", 0, Time64Value(8),
                                  Time64Value(9), 0, std::string("a\0b", 3));
         },
         "file | id=f | parent=p | name=f.bin | modified=7 | state=2 | size=3 | created=8 | "
         "accessed=9 | security=0 | data=" +
             std::string("a\0b", 3)},
        {[](CDB& db) {
             return db.EmulateReading_InsertDistributionList(u"l", u"p", u"team", Time64Value(7), 2,
                                                             {tvnItem::CDestItem()});
         },
         "list | id=l | parent=p | name=team 今月 | modified=7 | state=2 | members=1"},
    };
    for (const Case& test : cases) {
        // Each case gets its own source, so the item to check is always at index 0 and the size
        // check also catches an inserter that stores more than one item.
        RecordingSource source;
        EXPECT_EQ(test.call(source), 0);
        ASSERT_EQ(source.received.size(), 1u);
        EXPECT_EQ(Describe(source.received[0]), test.expected);
    }
}

TEST(SampleInserters, ReturnTheInsertResult) {
    RecordingSource source;
    source.failingInsert = 1;
    EXPECT_EQ(source.InsertNotes(u"n", u"p", u"", u"", Time64Value(7), 1, 0, u"d", Time64Value(7)),
              0x10099);
}

TEST(SampleInserters, MailBodiesAreThePunctuationSampleWhateverTheBody) {
    const std::u16string punctuation(program_constants::PunctuationSampleText);
    RecordingSource source;
    source.InsertMail(u"m", u"p", u"Hi <b>", u"bob", Time64Value(7), 1, 0, u"my own body",
                      Time64Value(8), 1, 1);
    source.EmulateReading_InsertPost(u"o", u"p", u"Hi <b>", u"bob", Time64Value(7), 1, 0,
                                     u"my own body", 1, 1);
    // Index 0 is the mail and index 1 the post; both can be read as CMailItem because posts derive
    // from it.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& mail = source.Received<tvnItem::CMailItem>(i);
        // The plain body ends with a line break that the HTML body lacks. Calendar entries,
        // checked after the loop, have the bare text.
        EXPECT_EQ(mail.GetcBody(), punctuation + u"\r\n");
        // The subject goes in as it is, unescaped.
        EXPECT_EQ(mail.GetcHTMLBody(),
                  u"<HTML><HEAD>Hi <b></HEAD><BODY>" + punctuation + u"</BODY></HTML>");
    }
    source.InsertCalendar(u"c", u"p", u"s", u"x", Time64Value(7), 1, 0, u"my own body",
                          Time64Value(8), 1, 1, Time64Value(9), Time64Value(9));
    EXPECT_EQ(source.Received<tvnItem::CCalendarItem>(2).GetcBody(), punctuation);
}

TEST(SampleInserters, MailCarriesTheSampleRecipientsAndAttachments) {
    RecordingSource source;
    source.InsertMail(u"m", u"p", u"s", u"bob", Time64Value(7), 1, 0, u"", Time64Value(8), 1, 1);
    const auto& mail = source.Received<tvnItem::CMailItem>(0);
    std::vector<tvnItem::CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    // These sizes must hold before the loop indexes both lists, so they are asserted and not just
    // expected.
    ASSERT_EQ(mail.GetcTo().size(), 3u);
    ASSERT_EQ(attachments.size(), 3u);
    for (unsigned int n = 1; n <= 3; ++n) {
        tvnItem::CDestItem recipient;
        // Builds the n-th sample afresh to compare with, so the test needs no copy of the sample
        // texts. Samples count from 1 and the lists from 0, hence n - 1 below. The parent is
        // checked against "m" because the inserter sets it to the id of the mail.
        recipient.SetDefaultValue(n, true);
        tvnItem::CAttachedItem attachment;
        attachment.SetDefaultValue(n, true);
        EXPECT_EQ(mail.GetcTo()[n - 1].GetcAdress(), recipient.GetcAdress());
        EXPECT_EQ(mail.GetcTo()[n - 1].GetcIdParent(), u"m");
        EXPECT_EQ(attachments[n - 1].GetcName(), attachment.GetcName());
        EXPECT_EQ(attachments[n - 1].GetcIdParent(), u"m");
    }
}

TEST(SampleInserters, EditableGroupFollowsTheStateOnlyWhenItHasEditableBits) {
    RecordingSource source;
    // 0x1001 joins a status of 1 with the editable bit 0x1000; the two parts are expected back in
    // separate fields.
    source.InsertMail(u"m", u"p", u"s", u"", Time64Value(7), 0x1001, 0, u"", Time64Value(8), 1, 1);
    source.InsertMail(u"m", u"p", u"s", u"", Time64Value(7), 1, 0, u"", Time64Value(8), 1, 1);
    const auto& editable = source.Received<tvnItem::CMailItem>(0);
    EXPECT_EQ(editable.GetcState() & tvnItem::STATUS_MASK, 1u);
    EXPECT_EQ(editable.GetcEditable(), 0x1000u);
    // With a state of 1 there are no editable bits to take over, so the value has to equal that of
    // a newly made mail, whatever that default is.
    EXPECT_EQ(source.Received<tvnItem::CMailItem>(1).GetcEditable(),
              tvnItem::CMailItem().GetcEditable());
}

TEST(SampleInserters, ContactKeepsTheRequestedNumberOfAddresses) {
    struct Case {
        int kept;
        bool first, second, third;
    };
    // Addresses are dropped from the last one backwards: 1 keeps the first, 2 the first two.
    // Counts outside 0 to 2, such as 7 and -1, leave all three in place.
    const Case cases[] = {{0, false, false, false}, {1, true, false, false},
                          {2, true, true, false},   {3, true, true, true},
                          {7, true, true, true},    {-1, true, true, true}};
    for (const Case& test : cases) {
        RecordingSource source;
        source.InsertContact(u"c", u"p", Time64Value(7), test.kept);
        const auto& contact = source.Received<tvnItem::CContactItem>(0);
        // Adds the requested count to the failure messages, since the checks below look the same
        // for every case.
        SCOPED_TRACE(test.kept);
        EXPECT_EQ(!contact.GetcEmail1().empty(), test.first);
        // The type has to go together with its address, so that no type is left for an address
        // that was removed.
        EXPECT_EQ(!contact.GetcEmail1Type().empty(), test.first);
        EXPECT_EQ(!contact.GetcEmail2().empty(), test.second);
        EXPECT_EQ(!contact.GetcEmail2Type().empty(), test.second);
        EXPECT_EQ(!contact.GetcEmail3().empty(), test.third);
        EXPECT_EQ(!contact.GetcEmail3Type().empty(), test.third);
        EXPECT_EQ(contact.GetcId(), u"c");
        EXPECT_EQ(contact.GetcIdParent(), u"p");
        EXPECT_EQ(contact.GetcDateModif(), Time64Value(7));
    }
}

// The sample number behind a sample contact, read from its first name.
unsigned long SampleNumberOf(const tvnItem::CContactItem& contact) {
    const std::string name = Utf8(contact.GetcFirstName());
    const std::string prefix = "SetcFirstName_";
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the name begins with the prefix. "SetcFirstName_12" then gives 12; a name without digits
    // after the prefix makes stoul throw, which also fails the test.
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    return std::stoul(name.substr(prefix.size()));
}

TEST(SampleInserters, SuccessiveContactsTakeConsecutiveSampleNumbers) {
    RecordingSource first;
    RecordingSource second;
    first.InsertContact(u"same", u"p", Time64Value(7), 3);
    second.InsertContact(u"same", u"p", Time64Value(7), 3);
    // Compared by difference and not with a fixed number, because contacts made earlier in the
    // same process have already moved the count on. Two sources are used to show that the count
    // isn't kept per source.
    const auto number = SampleNumberOf(first.Received<tvnItem::CContactItem>(0));
    EXPECT_EQ(SampleNumberOf(second.Received<tvnItem::CContactItem>(0)), number + 1);
}

TEST(SampleInserters, WriteTheirEntryAndExitTraceLines) {
    // Also lists messages that neither run expects, such as those of InsertContact, so that one
    // appearing by surprise breaks the comparison instead of being filtered out.
    const std::vector<std::string> known = {
        "InsertMail IN",
        "InsertMail OUT",
        "InsertMail OUT0",
        "InsertMail OUT65689",
        "InsertFolder IN",
        "InsertFolder OUT <0x00000000>",
        "InsertNotes IN",
        "InsertNotes OUT",
        "InsertContact IN",
        "InsertContact OUT",
        "BookMark IN",
        "BookMark OUT",
        "InsertFile IN",
        "InsertFile OUT",
        "CDB::EmulateReading_InsertPost IN",
        "CDB::EmulateReading_InsertPost OUT",
        "EmulateReading_InsertDistributionList IN",
        "EmulateReading_InsertDistributionList OUT",
    };
    auto callEach = [](RecordingSource& source) {
        source.InsertSMS(1, u"p");
        source.InsertTask(u"t", u"p", u"", u"", Time64Value(1), 1, 0, u"", Time64Value(1), 1, 1,
                          Time64Value(1), Time64Value(1), 0, 0);
        // With a count of 0 no item lines are expected between the entry and exit lines of the
        // folder.
        source.InsertFolder(u"f", u"p", Time64Value(1), 1, u"n", 0, 2, 0, 0);
        source.InsertAttachment(u"a", u"p", u"", u"", u"", "", 0);
        source.InsertDest(u"d", u"p", u"", u"", u"", 0);
        source.InsertBookMark(u"b", u"p", u"", u"", Time64Value(1), 1);
        source.InsertFile(u"f", u"p", Time64Value(1), 1, u"", 0, Time64Value(1), Time64Value(1), 0,
                          "");
        // Aims at the very next insert, however many items the calls above have stored, so the
        // last InsertSMS is the one that fails.
        source.failingInsert = source.received.size() + 1;
        source.failureCode = 0x10099;
        source.InsertSMS(1, u"p");
    };
    {
        // The block ends this capture before the next one starts with another level.
        TraceCapture trace(30);
        RecordingSource source;
        callEach(source);
        // Several inserters write the name of another one: InsertSMS and InsertTask trace as
        // InsertMail, InsertAttachment and InsertDest as InsertNotes. The eight calls give two
        // lines each, 16 in all, and the last pair ends in 65689, the decimal form of the failure
        // code 0x10099.
        const std::vector<std::string> expected = {
            "InsertMail IN",       "InsertMail OUT0", "InsertMail IN",
            "InsertMail OUT0",     "InsertFolder IN", "InsertFolder OUT <0x00000000>",
            "InsertNotes IN",      "InsertNotes OUT", "InsertNotes IN",
            "InsertNotes OUT",     "BookMark IN",     "BookMark OUT",
            "InsertFile IN",       "InsertFile OUT",  "InsertMail IN",
            "InsertMail OUT65689",
        };
        EXPECT_EQ(Messages(trace, known), expected);
    }
    {
        // Files and favourites show at the quieter level, the others do not.
        TraceCapture trace(20);
        RecordingSource source;
        callEach(source);
        const std::vector<std::string> expected = {"BookMark IN", "BookMark OUT", "InsertFile IN",
                                                   "InsertFile OUT"};
        EXPECT_EQ(Messages(trace, known), expected);
    }
}

} // namespace
} // namespace tvnDB
