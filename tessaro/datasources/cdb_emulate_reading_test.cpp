/*
 * Checks which calls CDB::emulateReading makes on its data source, in what order and with what
 * arguments, and how it combines their return codes. RecordingSource overrides the insert and
 * query calls, turns each into a text line through CallLine, and answers 0 or a code planted in
 * its failures map. The tests set up the source, run one mode, then compare the recorded lines
 * with golden lists read from files and joined in the expected order. The trace tests compare log
 * lines instead, and the last test runs the same sample sets through CDBAdaptor into a
 * MemorySource and checks the stored items.
 */
#include "tessaro/datasources/cdb.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/sample_texts.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "tessaro/toolbox/trace_log.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tvnDB {
namespace {

using tvn::testfiles::SourcePath;

using tvnItem::CSuperItem;
using Lines = std::vector<std::string>;

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// One recorded call: its name and its arguments, texts quoted, dates as raw
// numbers, states in hexadecimal.
class CallLine {
public:
    explicit CallLine(const char* name) : text_(std::string(name) + "(") {}

    // The appenders return the line itself, so arguments chain in call order. A temporary CallLine
    // stays alive until the full expression ends, which is long enough for Record to read it.
    // Quotes inside a value are not escaped.
    CallLine& Text(const std::u16string& value) { return Raw("\"" + Utf8(value) + "\""); }
    CallLine& Bytes(const std::string& value) { return Raw("\"" + value + "\""); }
    // Signed and unsigned 32-bit arguments both fit in long long, so a negative argument keeps its
    // sign in the recorded line.
    CallLine& Number(long long value) { return Raw(std::to_string(value)); }
    CallLine& Date(Time64Value value) { return Number(value.Get()); }
    CallLine& Hex(DWORD value) { return Raw(Utf8(platform::Format(u"0x%x", value))); }
    CallLine& Raw(const std::string& value) {
        // The separator goes in front of every argument but the first, so a call with arguments 1
        // and "a" becomes 1, "a" with no stray comma.
        text_ += (first_ ? "" : ", ") + value;
        first_ = false;
        return *this;
    }
    // Adds the closing bracket to a copy, so the line itself stays open and Done can be called
    // again.
    std::string Done() const { return text_ + ")"; }

private:
    std::string text_;
    bool first_ = true;
};

// Records every call emulateReading can make on its source, one line each,
// and answers each with 0 unless a failure was asked for a line that starts
// with a given text.
class RecordingSource : public CDB {
public:
    // Every call in the order it arrived. The golden comparison depends on this order as much as
    // on the text.
    Lines calls;
    // Maps the start of a call line to the code that call returns. A key ending in an open bracket
    // hits every call of that method, and a key that goes on with the quoted id hits only calls
    // whose id matches.
    std::map<std::string, int> failures;
    // Handed out by GetSupportMask. The golden cases show that bit 0x4000 is the one that turns
    // the posts lines on.
    DWORD supportMask = 0;
    bool unicode = true;
    // The id the source gives the root folder on insert.
    std::u16string storedRootId = u"R1";
    // Ids of the folders GetFolderList answers.
    std::vector<std::u16string> folderIds;
    // The member lists in call order. The recorded line holds only their length, so the contents
    // are compared from here.
    std::vector<std::vector<tvnItem::CDestItem>> memberLists;

    // The recording tests call emulateReading without opening the source first, so it starts out
    // marked as open.
    RecordingSource() { open_ = true; }

    int InsertItem(CSuperItem* item) override {
        CallLine line("InsertItem");
        line.Number(item->GetKind()).Text(item->GetId()).Text(item->GetIdParent());
        DWORD state = 0;
        item->GetcState(state);
        line.Hex(state);
        // The name is added only when the item holds a folder. For other items the line ends after
        // the state.
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item->GetItem()))
            line.Text(folder->GetcNom());
        // The line must be recorded before the id is replaced below, so it shows the id the caller
        // chose. On success the item then carries storedRootId, and that is why the golden lists
        // speak of R1 and not of ROOT\ROOT1. On failure the id is left alone.
        const int result = Record(line);
        if (result == 0)
            item->SetcId(storedRootId);
        return result;
    }
    int GetDefaultFolder(std::u16string& id, int code) override {
        const int result = Record(CallLine("GetDefaultFolder").Number(code));
        // A failed lookup clears the id, so a caller that ignores the code goes on with an empty
        // parent id. SecondPimSetIgnoresDefaultFolderFailures relies on this.
        id = result == 0 ? DefaultFolderId(code) : std::u16string();
        return result;
    }
    int SetDefaultFolder(const std::u16string& id, int code) override {
        return Record(CallLine("SetDefaultFolder").Text(id).Number(code));
    }
    // Shows the mask as handed in, so a caller that does not clear it shows.
    int GetSupportMask(DWORD& mask) override {
        // On failure the caller's mask is not written, so the support bits set in the test do not
        // reach it.
        const int result = Record(CallLine("GetSupportMask").Hex(mask));
        if (result == 0)
            mask = supportMask;
        return result;
    }
    int GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail) override {
        const int result = Record(CallLine("GetFolderList").Text(parentId).Number(detail));
        // The folders are appended even when a failure code is returned, and the list is not
        // cleared first.
        for (const std::u16string& id : folderIds) {
            CSuperItem folder(tvnItem::kKindFolder);
            folder.SetcId(id);
            list.push_back(folder);
        }
        return result;
    }
    bool isUnicode() override {
        // Pushed directly and not through Record, because the answer is a bool and not a code. An
        // entry in failures therefore has no effect on this call.
        calls.push_back("isUnicode()");
        return unicode;
    }

    int InsertSMS(unsigned int n, std::u16string parentId) override {
        return Record(CallLine("InsertSMS").Number(n).Text(parentId));
    }
    int InsertMail(std::u16string id, std::u16string parentId, std::u16string subject,
                   std::u16string sender, Time64Value modified, DWORD state, int read,
                   std::u16string body, Time64Value received, int importance,
                   int relayState) override {
        return Record(CallLine("InsertMail")
                          .Text(id)
                          .Text(parentId)
                          .Text(subject)
                          .Text(sender)
                          .Date(modified)
                          .Hex(state)
                          .Number(read)
                          .Text(body)
                          .Date(received)
                          .Number(importance)
                          .Hex(static_cast<DWORD>(relayState)));
    }
    int InsertContact(std::u16string id, std::u16string parentId, Time64Value modified,
                      int keptAddresses) override {
        return Record(
            CallLine("InsertContact").Text(id).Text(parentId).Date(modified).Number(keptAddresses));
    }
    int InsertFolder(std::u16string id, std::u16string parentId, Time64Value modified, DWORD state,
                     std::u16string name, int subItemCount, DWORD itemType, int subFolders,
                     int defaultFolderCode) override {
        return Record(CallLine("InsertFolder")
                          .Text(id)
                          .Text(parentId)
                          .Date(modified)
                          .Hex(state)
                          .Text(name)
                          .Number(subItemCount)
                          .Number(itemType)
                          .Number(subFolders)
                          .Number(defaultFolderCode));
    }
    int
    EmulateReading_InsertDistributionList(std::u16string id, std::u16string parentId,
                                          std::u16string name, Time64Value modified, DWORD state,
                                          const std::vector<tvnItem::CDestItem>& members) override {
        // Stored before Record decides the result, so a list whose insert is made to fail is kept
        // as well.
        memberLists.push_back(members);
        return Record(CallLine("EmulateReading_InsertDistributionList")
                          .Text(id)
                          .Text(parentId)
                          .Text(name)
                          .Date(modified)
                          .Hex(state)
                          .Raw(std::to_string(members.size()) + " members"));
    }
    int InsertFile(std::u16string id, std::u16string parentId, Time64Value modified, DWORD state,
                   std::u16string name, int spare, Time64Value created, Time64Value accessed,
                   int securityFlag, std::string rawData) override {
        return Record(CallLine("InsertFile")
                          .Text(id)
                          .Text(parentId)
                          .Date(modified)
                          .Hex(state)
                          .Text(name)
                          .Number(spare)
                          .Date(created)
                          .Date(accessed)
                          .Number(securityFlag)
                          .Bytes(rawData));
    }
    // Only the id and the parent are recorded here and in the four methods that follow. A change
    // in their other arguments does not show up in the golden comparison.
    int InsertNotes(std::u16string id, std::u16string parentId, std::u16string, std::u16string,
                    Time64Value, DWORD, int, std::u16string, Time64Value) override {
        return Record(CallLine("InsertNotes").Text(id).Text(parentId));
    }
    int InsertAttachment(std::u16string id, std::u16string parentId, std::u16string, std::u16string,
                         std::u16string, std::string, int) override {
        return Record(CallLine("InsertAttachment").Text(id).Text(parentId));
    }
    int InsertCalendar(std::u16string id, std::u16string parentId, std::u16string, std::u16string,
                       Time64Value, DWORD, int, std::u16string, Time64Value, int, int, Time64Value,
                       Time64Value) override {
        return Record(CallLine("InsertCalendar").Text(id).Text(parentId));
    }
    int InsertTask(std::u16string id, std::u16string parentId, std::u16string, std::u16string,
                   Time64Value, DWORD, int, std::u16string, Time64Value, int, int, Time64Value,
                   Time64Value, int, unsigned int) override {
        return Record(CallLine("InsertTask").Text(id).Text(parentId));
    }
    int InsertDest(std::u16string id, std::u16string parentId, std::u16string, std::u16string,
                   std::u16string, int) override {
        return Record(CallLine("InsertDest").Text(id).Text(parentId));
    }
    int InsertBookMark(std::u16string id, std::u16string parentId, std::u16string name,
                       std::u16string link, Time64Value modified, DWORD state) override {
        return Record(CallLine("InsertBookMark")
                          .Text(id)
                          .Text(parentId)
                          .Text(name)
                          .Text(link)
                          .Date(modified)
                          .Hex(state));
    }

private:
    static std::u16string DefaultFolderId(int code) {
        // The named boxes get readable ids that the golden lists can quote. Any other code gets an
        // id holding its number, for example DEFAULT followed by 77 for code 77, so two codes
        // never share an id.
        switch (code) {
        case kDefaultDrafts:
            return u"DRAFTS";
        case kDefaultOutbox:
            return u"OUTBOX";
        case kDefaultSent:
            return u"SENT";
        case kDefaultContacts:
            return u"CONTACTS";
        default:
            return u"DEFAULT" + platform::Format(u"%d", code);
        }
    }

    // Records the line first, so a failing call is still part of the list. The map is walked in
    // key order and the first key that matches wins. A shorter key sorts before a longer one that
    // begins with it, so "InsertFile(" would take precedence over a key naming a single file.
    int Record(const CallLine& line) {
        calls.push_back(line.Done());
        for (const auto& [start, code] : failures) {
            if (calls.back().starts_with(start))
                return code;
        }
        return 0;
    }
};

// ---- Golden call lists (testdata/emulate_reading) ----
//
// Blank lines and lines starting with "#" are skipped; "{root}" stands for the
// id the set works under, "{host}" and "{http}" for the two sample web
// addresses, "{name1}" to "{name3}" for the sample given names. A line
// starting with "{posts}" belongs to the list only when the source supports
// posts.

struct GoldenOptions {
    // The id put in for the root mark. It must equal storedRootId of the source for ordinary
    // sources, and the id of the listed folder or the contacts folder for an address book.
    std::string root = "R1";
    // Set this when the source's mask has bit 0x4000 and the set asks for it. Otherwise the marked
    // lines are left out of the list.
    bool posts = false;
};

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at every
// position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

Lines Golden(const std::string& file, const GoldenOptions& options = {}) {
    const std::filesystem::path path =
        SourcePath("tessaro/datasources/testdata/emulate_reading") / file;
    std::ifstream in(path);
    // A missing file is reported but does not stop the test, because a function that returns a
    // value cannot use the ASSERT macros. The result is then an empty list and the comparison
    // reports more differences.
    EXPECT_TRUE(in.good()) << "missing golden file " << path;
    Lines lines;
    std::string line;
    const std::string postsMark = "{posts}";
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.starts_with(postsMark)) {
            if (!options.posts)
                continue;
            // The mark is cut off before the placeholders are filled in, so the rest of the line
            // is treated like any other.
            line.erase(0, postsMark.size());
        }
        ReplaceAll(line, "{root}", options.root);
        ReplaceAll(line, "{host}", Utf8(std::u16string(sample::kFirstWebAddress)));
        ReplaceAll(line, "{http}", Utf8(std::u16string(sample::kSecondWebAddress)));
        // The placeholders count from 1 and the array from 0, so "{name1}" takes element 0.
        for (int i = 0; i < 3; ++i)
            ReplaceAll(line, "{name" + std::to_string(i + 1) + "}",
                       Utf8(std::u16string(sample::kGivenNames[i])));
        lines.push_back(line);
    }
    return lines;
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The arguments are the kind, id, parent id, state and folder name, in the order InsertItem
// records them. The raw string keeps the backslash as a single character.
const Lines kRootInsert = {R"(InsertItem(8, "ROOT\ROOT1", "ROOT", 0x1, "ROOT1"))"};
// An address book source starts with this lookup where the others insert a root folder.
const Lines kContactsRoot = {"GetDefaultFolder(9)"};
const Lines kFolderListing = {R"(GetFolderList("", 1))"};

// Shows the first difference rather than two long lists.
void ExpectCalls(const Lines& actual, const Lines& expected) {
    // Only positions that exist in both lists are compared. If they all agree, the lengths decide:
    // lists of 5 and 7 lines that share their first 5 are reported as a missing or unexpected call
    // 5, counted from 0.
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "call " << i << " differs\n  actual:   " << actual[i]
                          << "\n  expected: " << expected[i];
            return;
        }
    }
    if (actual.size() > common)
        ADD_FAILURE() << "unexpected call " << common << ": " << actual[common];
    if (expected.size() > common)
        ADD_FAILURE() << "missing call " << common << ": " << expected[common];
}

// The sets each mode bit makes, alone and together, on each kind of source.
struct GoldenCase {
    // Shown by SCOPED_TRACE when the case fails, so it should tell which combination is meant.
    const char* name;
    DWORD kind;
    DWORD supportMask;
    std::vector<std::u16string> folderIds;
    DWORD mode;
    // A plain function pointer, so the lambdas in the table must not capture anything. The golden
    // files are read when the case runs, and a missing file is reported under that case's name.
    Lines (*expected)();
};

const GoldenCase kGoldenCases[] = {
    {"no sample bit: root folder only", 0, 0, {}, FORCE_CREATE, [] { return kRootInsert; }},
    {"pim first",
     0,
     0,
     {},
     EMULATE_PIM_FIRST,
     [] {
         return Join({kRootInsert, Golden("pim_first.txt")});
     }},
    {"pim first with posts",
     0,
     0x4000,
     {},
     EMULATE_PIM_FIRST,
     [] {
         return Join({kRootInsert, Golden("pim_first.txt", {.posts = true})});
     }},
    {"pim second",
     0,
     0xBFFF,
     {},
     EMULATE_PIM_SECOND,
     [] {
         // The mask 0xBFFF has all of the low 16 bits except 0x4000, so leaving out the posts
         // lines here proves that no other low bit switches them on.
         return Join({kRootInsert, Golden("pim_second.txt")});
     }},
    {"pim second with posts",
     0,
     0x4000,
     {},
     EMULATE_PIM_SECOND,
     [] {
         return Join({kRootInsert, Golden("pim_second.txt", {.posts = true})});
     }},
    {"files first",
     0,
     0,
     {},
     EMULATE_FILES_FIRST,
     [] {
         return Join({kRootInsert, Golden("files_first.txt")});
     }},
    {"files second",
     0,
     0,
     {},
     EMULATE_FILES_SECOND,
     [] {
         return Join({kRootInsert, Golden("files_second.txt")});
     }},
    {"loose mails first, called directly",
     0,
     0,
     {},
     EMULATE_LOOSE_MAILS_FIRST,
     [] {
         return Join({kRootInsert, Golden("loose_mails_first.txt")});
     }},
    {"loose mails second after files first",
     0,
     0,
     {},
     FORCE_CREATE | EMULATE_FILES_FIRST | EMULATE_LOOSE_MAILS_SECOND,
     [] {
         // FORCE_CREATE shares the mode word with the sample bits and adds no call of its own.
         return Join({kRootInsert, Golden("files_first.txt"), Golden("loose_mails_second.txt")});
     }},
    {"every set, first variants before second ones",
     0,
     0,
     {},
     EMULATE_LOOSE_MAILS_SECOND | EMULATE_LOOSE_MAILS_FIRST | EMULATE_FILES_SECOND |
         EMULATE_FILES_FIRST | EMULATE_PIM_SECOND | EMULATE_PIM_FIRST,
     [] {
         // The mode names its bits in the reverse order, which makes no difference to the value.
         // The sets still run in this fixed order, and the root folder is inserted just once for
         // all of them.
         return Join({kRootInsert, Golden("pim_first.txt"), Golden("pim_second.txt"),
                      Golden("files_first.txt"), Golden("files_second.txt"),
                      Golden("loose_mails_first.txt"), Golden("loose_mails_second.txt")});
     }},
    {"folder source is an ordinary source",
     16,
     0,
     {},
     EMULATE_PIM_FIRST,
     [] {
         return Join({kRootInsert, Golden("pim_first.txt")});
     }},
    {"own store, pim first: sms folders",
     4,
     0,
     {},
     EMULATE_PIM_FIRST,
     [] {
         return Join({kRootInsert, Golden("pim_first.txt"), Golden("sms_folders.txt")});
     }},
    {"own store, pim second: sms folders",
     4,
     0x4000,
     {},
     EMULATE_PIM_SECOND,
     [] {
         // The posts lines and the sms folders depend on different settings, the mask and the
         // kind, and appear together when both are present.
         return Join(
             {kRootInsert, Golden("pim_second.txt", {.posts = true}), Golden("sms_folders.txt")});
     }},
    {"own store, files first: no sms folders",
     4,
     0,
     {},
     EMULATE_FILES_FIRST,
     [] {
         // Kind 4 alone is not enough. The sms folders come only with a pim bit.
         return Join({kRootInsert, Golden("files_first.txt")});
     }},
    {"address book, no folder listed",
     32,
     0x4000,
     {},
     EMULATE_PIM_FIRST,
     [] {
         // No root folder is inserted and the support mask is not asked for, although bit 0x4000
         // is set in it. With an empty listing the pim set has nothing to fill.
         return Join({kContactsRoot, kFolderListing});
     }},
    {"address book, pim first over two folders",
     32,
     0x4000,
     {u"WAB-A", u"WAB-B"},
     EMULATE_PIM_FIRST,
     [] {
         // The contact set is repeated for each listed folder, with that folder's id taking the
         // place of the root id.
         return Join({kContactsRoot, kFolderListing, Golden("contacts_first.txt", {"WAB-A"}),
                      Golden("contacts_first.txt", {"WAB-B"})});
     }},
    {"address book, pim second over two folders",
     32,
     0x4000,
     {u"WAB-A", u"WAB-B"},
     EMULATE_PIM_SECOND,
     [] {
         return Join({kContactsRoot, kFolderListing, Golden("contacts_second.txt", {"WAB-A"}),
                      Golden("contacts_second.txt", {"WAB-B"})});
     }},
    {"address book, later sets under the last listed folder",
     32,
     0,
     {u"WAB-A", u"WAB-B"},
     EMULATE_PIM_FIRST | EMULATE_FILES_FIRST,
     [] {
         // The walk over the folders leaves the last one as the parent for later sets, so the
         // files are expected once, under WAB-B, and not under both folders.
         return Join({kContactsRoot, kFolderListing, Golden("contacts_first.txt", {"WAB-A"}),
                      Golden("contacts_first.txt", {"WAB-B"}),
                      Golden("files_first.txt", {"WAB-B"})});
     }},
    {"address book, no folder listed: later sets under the contacts folder",
     32,
     0,
     {},
     EMULATE_PIM_FIRST | EMULATE_PIM_SECOND | EMULATE_FILES_SECOND,
     [] {
         // Each pim bit asks for its own listing, hence two of them. As neither finds a folder,
         // the id from the contacts lookup stays the parent for the files.
         return Join({kContactsRoot, kFolderListing, kFolderListing,
                      Golden("files_second.txt", {"CONTACTS"})});
     }},
};

TEST(EmulateReading, MakesTheCallsOfEachSampleSet) {
    for (const GoldenCase& test : kGoldenCases) {
        SCOPED_TRACE(test.name);
        // A new source for each case, so that no recorded calls or ids carry over.
        RecordingSource source;
        source.kind = test.kind;
        source.supportMask = test.supportMask;
        source.folderIds = test.folderIds;
        EXPECT_EQ(source.emulateReading(test.mode), 0);
        ExpectCalls(source.calls, test.expected());
    }
}

TEST(EmulateReading, NothingBitMakesNoCallWhateverElseIsSet) {
    for (DWORD kind : {0u, 4u, 32u}) {
        RecordingSource source;
        source.kind = kind;
        // All bits are set, EMULATE_NOTHING among them, and it must win over every sample bit. The
        // second call uses the same source, so the check below covers both.
        EXPECT_EQ(source.emulateReading(0xFFFFFFFF), 0);
        EXPECT_EQ(source.emulateReading(EMULATE_NOTHING), 0);
        // The message is evaluated only when the check fails, and then there is at least one call,
        // so front() has an element to return.
        EXPECT_TRUE(source.calls.empty()) << "kind " << kind << ": " << source.calls.front();
    }
}

TEST(EmulateReading, DistributionListsGetThreeSampleRecipients) {
    for (bool unicode : {true, false}) {
        RecordingSource source;
        source.kind = kSourceKindAddressBook;
        source.unicode = unicode;
        source.folderIds = {u"WAB-A"};
        ASSERT_EQ(source.emulateReading(EMULATE_PIM_FIRST), 0);
        // The length checks use ASSERT because the loops below index into the lists.
        ASSERT_EQ(source.memberLists.size(), 5u);
        for (const auto& members : source.memberLists) {
            ASSERT_EQ(members.size(), 3u);
            for (unsigned int i = 0; i < 3; ++i) {
                tvnItem::CDestItem expected;
                // The expected recipient is built from its position and the source's unicode
                // answer, so running both answers shows that the flag reaches the recipients.
                expected.SetDefaultValue(i, unicode);
                EXPECT_TRUE(members[i].isAllTheSame(&expected)) << "member " << i;
            }
        }
    }
}

// ---- Failures ----

TEST(EmulateReading, FailedRootInsertMakesNothingElse) {
    RecordingSource source;
    // The key has no id, so it matches the root insert whatever id it carries. The code must come
    // back unchanged.
    source.failures["InsertItem("] = 0x10038;
    EXPECT_EQ(
        source.emulateReading(EMULATE_PIM_FIRST | EMULATE_FILES_FIRST | EMULATE_LOOSE_MAILS_FIRST),
        0x10038);
    ExpectCalls(source.calls, kRootInsert);
}

TEST(EmulateReading, MissingContactsFolderMakesNothingElseOnAddressBook) {
    RecordingSource source;
    source.kind = kSourceKindAddressBook;
    source.folderIds = {u"WAB-A"};
    source.failures["GetDefaultFolder(9)"] = 0x10011;
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_FIRST | EMULATE_FILES_FIRST), 0x10011);
    ExpectCalls(source.calls, kContactsRoot);
}

// Cuts a golden list just after the first line that starts with start.
Lines UpTo(const Lines& lines, const std::string& start) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The matching line is kept, since a failing call is recorded before its code is returned.
        // If nothing matches, the test is marked as failed and the whole list comes back.
        if (lines[i].starts_with(start))
            return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    ADD_FAILURE() << "no line starts with " << start;
    return lines;
}

TEST(EmulateReading, GuardedSetStopsAtFirstFailureButLaterSetsRun) {
    RecordingSource source;
    source.failures[R"(InsertMail("iddraft2")"] = 7;
    source.failures[R"(InsertFile("R1\idFile001.txt")"] = 5;
    // The pim set stops at the mail that returns 7. The file set still runs, goes on past its own
    // failure of 5, and the two codes are added: 7 + 5 = 12.
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_FIRST | EMULATE_FILES_FIRST), 12);
    ExpectCalls(source.calls,
                Join({kRootInsert, UpTo(Golden("pim_first.txt"), R"(InsertMail("iddraft2")"),
                      Golden("files_first.txt")}));
}

TEST(EmulateReading, FailedSupportMaskSkipsThePostsDefaultOnly) {
    RecordingSource source;
    source.supportMask = 0x4000;
    // The source does support posts, but the failed query leaves the caller without that bit. The
    // list is therefore the one without posts, and the code 0x10009 is not part of the result.
    source.failures["GetSupportMask("] = 0x10009;
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_FIRST), 0);
    ExpectCalls(source.calls, Join({kRootInsert, Golden("pim_first.txt")}));
}

TEST(EmulateReading, SummedSetRunsEveryStepAndAddsTheCodes) {
    RecordingSource source;
    source.failures["InsertFile("] = 2;
    source.failures["InsertBookMark("] = 0x100;
    source.failures[R"(InsertFolder("ROOT\ROOT3")"] = 0x10000;
    // Ten files return 2, eight bookmarks 0x100 and one folder 0x10000, which gives 20 + 2048 +
    // 65536 = 67604. The codes differ so much in size that a wrong count of one kind cannot be
    // hidden by another.
    EXPECT_EQ(source.emulateReading(EMULATE_FILES_SECOND), 10 * 2 + 8 * 0x100 + 0x10000);
    ExpectCalls(source.calls, Join({kRootInsert, Golden("files_second.txt")}));
}

TEST(EmulateReading, SummedCodesThatCancelOutStillReportFailure) {
    RecordingSource source;
    source.failures[R"(InsertMail("id1")"] = 1;
    source.failures[R"(InsertMail("id2")"] = -1;
    // The plain sum 1 + (-1) is 0 and would look like success. Only a nonzero result is required,
    // not a particular value.
    EXPECT_NE(source.emulateReading(EMULATE_LOOSE_MAILS_SECOND), 0);

    RecordingSource topBits;
    // Two codes with only the top bit set add up to 0x100000000, whose low 32 bits are 0. This is
    // the same cancelling as above, caused by overflow and not by opposite signs.
    topBits.failures[R"(InsertFolder("R1\Dede")"] = static_cast<int>(0x80000000u);
    topBits.failures[R"(InsertFolder("R1\Didi")"] = static_cast<int>(0x80000000u);
    EXPECT_NE(topBits.emulateReading(EMULATE_FILES_FIRST), 0);
}

TEST(EmulateReading, SecondPimSetIgnoresDefaultFolderFailures) {
    RecordingSource source;
    source.supportMask = 0x4000;
    source.failures["SetDefaultFolder("] = 0x10038;
    source.failures["GetDefaultFolder("] = 0x10011;
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_SECOND), 0);
    // The boxes read back empty, so the moving mails go to the empty parent.
    Lines expected = Join({kRootInsert, Golden("pim_second.txt", {.posts = true})});
    // The quotes belong to the searched text, so only whole arguments are emptied and longer texts
    // that contain such a word are left as they are.
    for (std::string& line : expected) {
        ReplaceAll(line, R"("DRAFTS")", R"("")");
        ReplaceAll(line, R"("OUTBOX")", R"("")");
        ReplaceAll(line, R"("SENT")", R"("")");
    }
    ExpectCalls(source.calls, expected);
}

TEST(EmulateReading, SecondPimSetSumsItsInsertsAndGuardsTheSmsFolders) {
    RecordingSource source;
    source.kind = kSourceKindOwnStore;
    source.failures[R"(InsertMail("idmovemove1")"] = 3;
    source.failures[R"(InsertFolder("idFolderNotes2")"] = 4;
    // Both inserts fail and the set still runs to its end, so the result is 3 + 4 = 7.
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_SECOND), 7);
    // A nonzero result keeps the guarded sms folders from being made.
    ExpectCalls(source.calls, Join({kRootInsert, Golden("pim_second.txt")}));
}

TEST(EmulateReading, SmsFoldersStopAtTheFirstFailure) {
    RecordingSource source;
    source.kind = kSourceKindOwnStore;
    source.failures[R"(InsertFolder("idFolderSMS2")"] = 9;
    // The pim set itself succeeds, so the sms folders are started. The second one fails, its code
    // 9 becomes the result and no further folder is made.
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_SECOND), 9);
    ExpectCalls(source.calls,
                Join({kRootInsert, Golden("pim_second.txt"),
                      UpTo(Golden("sms_folders.txt"), R"(InsertFolder("idFolderSMS2")")}));
}

TEST(EmulateReading, FailedContactStopsTheContactSetButTheFolderWalkGoesOn) {
    RecordingSource source;
    source.kind = kSourceKindAddressBook;
    source.folderIds = {u"WAB-A", u"WAB-B"};
    // Contact ids begin with the id of their folder, so this key fails one contact in WAB-A only.
    source.failures[R"(InsertContact("WAB-AidContact2")"] = 6;
    EXPECT_EQ(source.emulateReading(EMULATE_PIM_FIRST | EMULATE_PIM_SECOND | EMULATE_FILES_FIRST),
              6);
    // Only the recipient lists are still built; the files land in the last folder.
    const Lines recipients = {"isUnicode()", "isUnicode()", "isUnicode()"};
    // The first listing is followed by the cut contact list and two groups of recipient queries,
    // one for each folder. The second pim set lists the folders again and adds two more groups,
    // but no contact, because the earlier code 6 still blocks its inserts.
    ExpectCalls(source.calls, Join({kContactsRoot, kFolderListing,
                                    UpTo(Golden("contacts_first.txt", {"WAB-A"}),
                                         R"(InsertContact("WAB-AidContact2")"),
                                    recipients, recipients, kFolderListing, recipients, recipients,
                                    Golden("files_first.txt", {"WAB-B"})}));
}

// ---- Trace ----

// The lines that mention emulateReading, without time stamp and indentation.
Lines EmulateLines(TraceCapture& trace) {
    Lines lines;
    for (const std::string& line : trace.Lines()) {
        const std::size_t at = line.find("CDB::emulateReading");
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

TEST(EmulateReadingTrace, NothingBitShowsOnlyTheEntryAndExitLines) {
    TraceCapture trace(40);
    RecordingSource source;
    source.emulateReading(EMULATE_NOTHING | EMULATE_PIM_FIRST);
    // The pim bit is set as well, yet neither a detail line nor an error code may appear.
    EXPECT_EQ(EmulateLines(trace),
              (Lines{"CDB::emulateReading IN", "CDB::emulateReading OUT <0x00000000>"}));
}

TEST(EmulateReadingTrace, ExitLineCarriesTheResultAndSecondSetItsOwnLine) {
    TraceCapture trace(40);
    RecordingSource source;
    source.failures[R"(InsertMail("id3")"] = 0x10038;
    source.emulateReading(EMULATE_PIM_SECOND);
    // The exit line shows the result as eight hexadecimal digits, so 0x10038 is padded to
    // 0x00010038.
    EXPECT_EQ(EmulateLines(trace), (Lines{"CDB::emulateReading IN", "CDB::emulateReading 2",
                                          "CDB::emulateReading OUT <0x00010038>"}));
}

TEST(EmulateReadingTrace, AddressBookWritesNoSecondSetLine) {
    TraceCapture trace(40);
    RecordingSource source;
    source.kind = kSourceKindAddressBook;
    source.emulateReading(EMULATE_PIM_SECOND);
    // The same mode writes the extra line on an ordinary source, so its absence here comes from
    // the kind alone.
    EXPECT_EQ(EmulateLines(trace),
              (Lines{"CDB::emulateReading IN", "CDB::emulateReading OUT <0x00000000>"}));
}

TEST(EmulateReadingTrace, SecondSetLineIsADetailLine) {
    // At 30 the entry and exit lines are still captured but the line for the second set is not,
    // while the tests above capture it at 40.
    TraceCapture trace(30);
    RecordingSource source;
    source.emulateReading(EMULATE_PIM_SECOND);
    EXPECT_EQ(EmulateLines(trace),
              (Lines{"CDB::emulateReading IN", "CDB::emulateReading OUT <0x00000000>"}));
}

// ---- Through the bridge, with the real sample inserters ----

std::u16string FolderName(MemorySource& memory, const std::u16string& id) {
    // The copy is owned here and freed on return, so the name is returned by value. A null item
    // and an item of another type both fail the cast and give the placeholder text.
    std::unique_ptr<ISynchronizableItem> item(memory.CopyOf(id));
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item.get());
    return folder != nullptr ? folder->GetcNom() : u"(no folder)";
}

TEST(EmulateReadingOnBridge, PimAndFilesFirstFillTheSourceAndItsDefaultFolders) {
    MemorySource memory;
    // The root folder and the file set's folders beside it hang under "ROOT".
    tvnItem::CFolder top;
    top.SetcId(u"ROOT");
    top.SetcNom(u"ROOT");
    memory.AddItem(top);
    IDB* source = &memory;
    // The memory source and the pointer to it are declared before the bridge, so they are
    // destroyed after it.
    CDBAdaptor bridge(&source, CDBAdaptor::SampleData::Allowed);
    ASSERT_EQ(bridge.Open(FORCE_READ, u"memory"), 0);

    EXPECT_EQ(bridge.emulateReading(EMULATE_PIM_FIRST | EMULATE_FILES_FIRST), 0);

    std::u16string root;
    // The inbox is looked up first because its folder is the sample root, and its id serves as the
    // reference for the checks that follow.
    ASSERT_EQ(bridge.GetDefaultFolder(root, kDefaultInbox), 0);
    EXPECT_EQ(memory.ParentOf(root), u"ROOT");
    EXPECT_EQ(FolderName(memory, root), u"ROOT1");
    // These codes must all lead to the same folder as the inbox. The outbox and the sent box have
    // folders of their own below it and are checked separately.
    for (int code : {kDefaultDrafts, kDefaultDeleted, kDefaultNotes, kDefaultTasks,
                     kDefaultCalendar, kDefaultContacts, kDefaultPosts, kDefaultRoot}) {
        std::u16string id;
        EXPECT_EQ(bridge.GetDefaultFolder(id, code), 0) << "code " << code;
        EXPECT_EQ(id, root) << "code " << code;
    }
    const std::pair<int, std::u16string> boxes[] = {
        {kDefaultOutbox, u"OutBox_bis" + std::u16string(sample::kSpacedWord)},
        {kDefaultSent, u"SentBox_bis" + std::u16string(sample::kSpacedWord)},
    };
    for (const auto& [code, name] : boxes) {
        std::u16string id;
        EXPECT_EQ(bridge.GetDefaultFolder(id, code), 0) << "code " << code;
        EXPECT_EQ(FolderName(memory, id), name) << "code " << code;
        EXPECT_EQ(memory.ParentOf(id), root) << "code " << code;
    }
    // Root folder, 21 sample folders, 24 mails, and the generated content.
    EXPECT_GT(memory.ItemCount(), 60u);
    bridge.Close(0);
}

} // namespace
} // namespace tvnDB
