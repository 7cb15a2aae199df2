/*
 * Runs the sample filler against an in-memory source and compares what it leaves behind, written
 * out as an indented text tree, with literals or golden files. RecordingSource notes the id each
 * item was inserted with, and TreeWriter reads the stored items back through roots, children and
 * default-folder codes. The fixture pins the clock first, because sample dates and the seed for
 * drawn names come from it. The last tests open the source through the bridge, which starts the
 * fill itself.
 */
#include "tessaro/datasources/db_fill.h"

#include "platform/win32/time.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "tessaro/toolbox/trace_log.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tvnDB {
namespace {

using tvn::testfiles::SourcePath;

using tvnItem::CFolder;
using tvnItem::CMailItem;

// Serves both as a listing filter that leaves out no kind and as a source mask. Clearing one bit
// from it describes a source that lacks just that kind.
constexpr DWORD kEveryKind = ~DWORD{0};
// In seconds, as the item dates are. The time hook works in milliseconds, so SetUp passes this
// value times 1000.
constexpr std::int64_t kPinnedSeconds = 1'700'000'000;

// Works per UTF-16 unit: anything from 0x80 up becomes one '?', so a surrogate pair gives two.
// Enough for the plain ASCII names compared here.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (const char16_t unit : text)
        narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return narrow;
}

// Remembers the id the filler asked for (a folder's name) before the memory
// source replaces it, and can fail one chosen insert.
class RecordingSource : public MemorySource {
public:
    using MemorySource::MemorySource;

    // The counter rises on each call, failed ones included, so a chosen failure hits once and
    // later inserts go through again. A failing insert returns before the base class sees the
    // item, so nothing is stored or recorded for it.
    int InsertItem(ISynchronizableItem* item) override {
        if (++insertCalls_ == failingInsert_)
            return failureCode_;
        // Copied before the base call, because afterwards the item carries the source's own id and
        // the requested one is gone.
        const std::u16string asked = item == nullptr ? std::u16string() : item->GetcId();
        const int result = MemorySource::InsertItem(item);
        if (result == 0) {
            // Keyed by the id the item has after the insert, which is the one later listings show.
            askedById_[item->GetcId()] = asked;
            asked_.push_back(asked);
        }
        return result;
    }

    // Counting from 1 over this source's inserts.
    void FailInsertNumber(int number, int code) {
        // Counted from the inserts already made: after 4 inserts, number 3 fails the seventh.
        // Number 0 names an insert that is already past, and since the counter is raised before
        // the comparison, nothing fails.
        failingInsert_ = insertCalls_ + number;
        failureCode_ = code;
    }
    // An id that was never recorded gives an empty string, not an error.
    std::u16string AskedId(const std::u16string& id) const {
        auto found = askedById_.find(id);
        return found == askedById_.end() ? std::u16string() : found->second;
    }
    const std::vector<std::u16string>& AskedIds() const { return asked_; }

private:
    std::map<std::u16string, std::u16string> askedById_;
    // Requested ids of the successful inserts, in insert order and with duplicates kept.
    std::vector<std::u16string> asked_;
    int insertCalls_ = 0;
    int failingInsert_ = 0;
    int failureCode_ = 0;
};

using OwnedItems = std::vector<std::unique_ptr<ISynchronizableItem>>;

// Takes ownership of the raw pointers the listing hands out. The items die with the returned
// vector, so a caller has to keep it for as long as it uses them.
OwnedItems Children(MemorySource& source, const std::u16string& parentId) {
    ItemList listed;
    source.GetItemList(listed, parentId, kDetailFull, kEveryKind);
    OwnedItems children;
    for (ISynchronizableItem* item : listed)
        children.emplace_back(item);
    return children;
}

// Tells the filler's numbered sample folders, which count as plain content, from the folders that
// get a line of their own in the tree.
bool IsSampleFolder(const ISynchronizableItem& item) {
    const auto* folder = dynamic_cast<const CFolder*>(&item);
    return folder != nullptr && folder->GetcNom().starts_with(u"FolderName_");
}

// Decides between the two ways a child is shown: true gives it its own indented line, false makes
// it a token on its parent's line.
bool IsNamedFolder(const ISynchronizableItem& item) {
    return item.GetcObjectType() == tvnItem::kKindFolder && !IsSampleFolder(item);
}

// A kind without an entry still gets readable text, so it shows up in a tree comparison: kind 0
// becomes "kind0".
std::string KindName(int kind) {
    static const std::map<int, std::string> names = {{tvnItem::kKindMail, "mail"},
                                                     {tvnItem::kKindContact, "contact"},
                                                     {tvnItem::kKindFolder, "folder"},
                                                     {tvnItem::kKindAttachment, "att"},
                                                     {tvnItem::kKindNotes, "note"},
                                                     {tvnItem::kKindCalendar, "cal"},
                                                     {tvnItem::kKindTask, "task"},
                                                     {tvnItem::kKindDest, "dest"},
                                                     {tvnItem::kKindFile, "file"},
                                                     {tvnItem::kKindBookmark, "bookmark"},
                                                     {tvnItem::kKindDistributionList, "list"},
                                                     {tvnItem::kKindSms, "sms"},
                                                     {tvnItem::kKindPost, "post"}};
    auto found = names.find(kind);
    return found == names.end() ? "kind" + std::to_string(kind) : found->second;
}

// Equal neighbours become "token*count".
std::string Grouped(const std::vector<std::string>& tokens) {
    std::string text;
    // Only runs of neighbours merge, so the listing order stays visible: mail, mail, cal gives
    // "mail*2 cal*1", while mail, cal, mail gives three groups. Each pass moves i to the end of
    // its run, which is at least one further on.
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t end = i;
        while (end < tokens.size() && tokens[end] == tokens[i])
            ++end;
        if (!text.empty())
            text += ' ';
        text += tokens[i] + "*" + std::to_string(end - i);
        i = end;
    }
    return text;
}

// The tree of named folders in the form of the files in testdata/db_fill
// (see README.txt there).
class TreeWriter {
public:
    // Keeps a reference, so the source has to outlive the writer.
    explicit TreeWriter(RecordingSource& source) : source_(source) {}

    // Appends to text_ without clearing it, so one writer is good for one call. Root items that
    // are not named folders are left out of the text.
    std::string Write() {
        ItemList roots;
        source_.GetAllRoot(roots);
        for (ISynchronizableItem* root : roots) {
            if (IsNamedFolder(*root))
                Folder(*root, 0);
        }
        // The root folders are still read during the recursion, so the list can be released only
        // after the loop.
        source_.FreeList(roots);
        return text_;
    }

private:
    // Writes one folder line, then its sub-folders two spaces deeper. Content and sub-folders are
    // taken in separate passes, so their mixture in the listing does not matter. An inbox with
    // nine mails one level down reads "  INBOX/ =1 : mail*9". Callers pass only what IsNamedFolder
    // accepted, and the cast below relies on that.
    void Folder(const ISynchronizableItem& folder, int depth) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        const std::u16string& name = static_cast<const CFolder&>(folder).GetcNom();
        // Folders stored without a name are shown by the id they were inserted with, since the id
        // the source gave them is of no use in a fixed expected text.
        line += Narrow(name.empty() ? source_.AskedId(folder.GetcId()) : name);
        const std::string defaults = DefaultCodes(folder.GetcId());
        if (!defaults.empty())
            line += " =" + defaults;
        OwnedItems children = Children(source_, folder.GetcId());
        std::vector<std::string> tokens;
        for (const auto& child : children) {
            if (!IsNamedFolder(*child))
                tokens.push_back(Token(*child));
        }
        if (!tokens.empty())
            line += " : " + Grouped(tokens);
        text_ += line + "\n";
        for (const auto& child : children) {
            if (IsNamedFolder(*child))
                Folder(*child, depth + 1);
        }
    }

    // Describes one item together with everything stored below it. Braces hold what the mail
    // object itself carries, parentheses hold separate items whose parent is this one: a list with
    // five recipient items reads "list(dest*5)". Grouped compares whole tokens, so two mails merge
    // only when all these details agree.
    std::string Token(const ISynchronizableItem& item) {
        std::string token = KindName(item.GetcObjectType());
        if (item.GetcObjectType() == tvnItem::kKindMail) {
            const auto& mail = static_cast<const CMailItem&>(item);
            std::vector<tvnItem::CAttachedItem> attachments;
            mail.GetcAttachedFiles(attachments);
            if (!mail.GetcTo().empty())
                token += "{to*" + std::to_string(mail.GetcTo().size()) + "}";
            if (!attachments.empty())
                token += "{att*" + std::to_string(attachments.size()) + "}";
        }
        std::vector<std::string> inner;
        for (const auto& child : Children(source_, item.GetcId()))
            inner.push_back(Token(*child));
        if (!inner.empty())
            token += "(" + Grouped(inner) + ")";
        return token;
    }

    // Asks the source for every default code in ascending order and keeps those that lead to this
    // folder. A folder serving codes 1 and 4 would read "1,4"; codes the source has no folder for
    // are skipped.
    std::string DefaultCodes(const std::u16string& id) {
        std::string codes;
        for (int code = kDefaultInbox; code <= kDefaultPosts; ++code) {
            std::u16string defaultId;
            if (source_.GetDefaultFolder(defaultId, code) != 0 || defaultId != id)
                continue;
            codes += (codes.empty() ? "" : ",") + std::to_string(code);
        }
        return codes;
    }

    RecordingSource& source_;
    std::string text_;
};

// Makes a new writer per call, so trees taken one after another do not run together.
std::string Tree(RecordingSource& source) {
    return TreeWriter(source).Write();
}

// Lines that begin with '#' are notes and are dropped. The others get a newline each, even a last
// line without one, to match what TreeWriter produces. A file that cannot be opened is reported by
// name, and the empty text returned then fails the comparison as well.
std::string GoldenTree(const std::string& name) {
    std::ifstream in(SourcePath("tessaro/datasources/testdata/db_fill") / name);
    EXPECT_TRUE(in.good()) << name;
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("#"))
            text += line + "\n";
    }
    return text;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DBFillTest : public ::testing::Test {
protected:
    // Has to run before a fill, since the sample dates are compared with the pinned second.
    void SetUp() override {
        platform::SetTimeSourceForTests([] { return kPinnedSeconds * 1000; });
    }
    // Takes the test clock out again, including one that a test body set in place of the pinned
    // one.
    void TearDown() override { platform::SetTimeSourceForTests({}); }
};

TEST_F(DBFillTest, MailOnlySourceGetsTheMailTree) {
    RecordingSource source(tvnItem::kKindMail);
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    TraceCapture trace(20);
    EXPECT_EQ(DBFill::Fill(&source, EMULATE_PIM_FIRST), 0);
    const std::string traced = trace.Text();
    EXPECT_TRUE(Has(traced, "DBFill::Fill IN"));
    EXPECT_TRUE(Has(traced, "DBFill::Fill OUT"));

    EXPECT_EQ(Tree(source), GoldenTree("mail_only.txt"));

    std::u16string inbox;
    ASSERT_EQ(source.GetDefaultFolder(inbox, kDefaultInbox), 0);
    // The listing holds any sub-folders as well as the mails, so date and state have to be right
    // on both.
    for (const auto& item : Children(source, inbox)) {
        EXPECT_EQ(item->GetcDateModif().Get(), kPinnedSeconds);
        EXPECT_EQ(item->GetcState() & tvnItem::STATUS_MASK, 1u);
    }
}

// The source is built without a kind mask, and the sample bit differs from the one in the
// mail-only test: the tree depends on what the source supports, not on the bit.
TEST_F(DBFillTest, FullMaskSourceRunsEveryKindStep) {
    RecordingSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    EXPECT_EQ(DBFill::Fill(&source, EMULATE_FILES_FIRST), 0);
    EXPECT_EQ(Tree(source), GoldenTree("full_mask.txt"));
}

TEST_F(DBFillTest, ExistingRootAndMainFolderAreKept) {
    RecordingSource source(tvnItem::kKindMail);
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const std::u16string top = source.AddFolder(u"Top", u"", tvnItem::kKindFolder);
    const std::u16string main = source.AddFolder(u"Main", top, tvnItem::kKindFolder);
    // With codes 10 and 13 already taken, the fill makes no ROOTNAME/ or FOLDER/ of its own. The
    // new folders go below Top, and Main stays without the five sample folders a new main folder
    // receives.
    source.SetDefaultFolderId(kDefaultRoot, top);
    source.SetDefaultFolderId(kDefaultMain, main);

    EXPECT_EQ(DBFill::Fill(&source, EMULATE_PIM_SECOND), 0);

    EXPECT_EQ(Tree(source), "Top =10\n"
                            "  Main =13\n"
                            "  NonDefaultInROOT/\n"
                            "  INBOX/ =1 : mail*9\n"
                            "    FOLDER01/ : mail*5\n"
                            "    FOLDER02/ : mail*5\n"
                            "    FOLDER03/ : mail*5\n"
                            "    FOLDER04/ : mail*5\n"
                            "    FOLDER05/\n"
                            "  DRAFT/ =2 : mail*9\n"
                            "  TRASH/ =3 : mail*9\n"
                            "  OUTBOX/ =4 : mail*9\n"
                            "  SENT/ =5 : mail*9\n"
                            "  JUNK/ =16 : mail*9\n"
                            "  JOURNAL/ =17 : mail*5\n");
}

// Diary stays in the source but loses code 8 to the new CALENDAR/ folder, and none of the sample
// entries go into it. Contacts behave the other way round, as the next test shows.
TEST_F(DBFillTest, ExistingDefaultCalendarIsReplacedByANewOne) {
    RecordingSource source(tvnItem::kKindCalendar);
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const std::u16string diary = source.AddFolder(u"Diary", u"", tvnItem::kKindCalendar);
    source.SetDefaultFolderId(kDefaultCalendar, diary);

    EXPECT_EQ(DBFill::Fill(&source, EMULATE_PIM_FIRST), 0);

    EXPECT_EQ(Tree(source), "Diary\n"
                            "ROOTNAME/ =10\n"
                            "  NonDefaultInROOT/\n"
                            "  FOLDER/ =13 : folder*5\n"
                            "  CALENDAR/ =8 : cal*9\n");
}

TEST_F(DBFillTest, ExistingDefaultContactsFolderGetsTheContacts) {
    // The folder bit is needed next to the contact bit, because the typed sub-folders are made
    // only when the source supports folders.
    RecordingSource source(tvnItem::kKindContact | tvnItem::kKindFolder);
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const std::u16string friends = source.AddFolder(u"Friends", u"", tvnItem::kKindContact);
    source.SetDefaultFolderId(kDefaultContacts, friends);

    EXPECT_EQ(DBFill::Fill(&source, EMULATE_PIM_FIRST), 0);

    // Friends keeps code 9 and is filled in place. The typed sub-folders hold as many contacts as
    // their index says, from 0 to 3.
    EXPECT_EQ(Tree(source), "Friends =9 : contact*4\n"
                            "  FOLDER_0_type_0x4\n"
                            "  FOLDER_1_type_0x4 : contact*1\n"
                            "  FOLDER_2_type_0x4 : contact*2\n"
                            "  FOLDER_3_type_0x4 : contact*3\n"
                            "ROOTNAME/ =10\n"
                            "  NonDefaultInROOT/\n"
                            "  FOLDER/ =13 : folder*5\n");
}

TEST_F(DBFillTest, FailedMailStepDoesNotStopTheNotesStep) {
    RecordingSource source(tvnItem::kKindMail | tvnItem::kKindNotes);
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    // The root, the two main folders and five sample folders come first; the inbox is insert 9.
    source.FailInsertNumber(9, 0x10123);

    DBFill::Fill(&source, EMULATE_PIM_FIRST);

    // The failed inbox ends the whole mail step: no drafts, sent or other mail folder appears. The
    // notes folder is still made and filled, so one failing kind does not cost the others.
    EXPECT_EQ(Tree(source), "ROOTNAME/ =10\n"
                            "  NonDefaultInROOT/\n"
                            "  FOLDER/ =13 : folder*5\n"
                            "  NOTES/ =6 : note*9\n");
}

// The sample number belongs to the process and not to a source, so the second fill goes on where
// the first ended and the requested mail ids never meet.
TEST_F(DBFillTest, TwoFillsUseDifferentSampleNumbers) {
    RecordingSource first(tvnItem::kKindMail);
    ASSERT_EQ(first.Open(FORCE_READ, u""), 0);
    RecordingSource second(tvnItem::kKindMail);
    ASSERT_EQ(second.Open(FORCE_READ, u""), 0);
    DBFill::Fill(&first, EMULATE_PIM_FIRST);
    DBFill::Fill(&second, EMULATE_PIM_FIRST);

    // A set drops duplicates, so the size checks below also prove that no id occurs twice within
    // one fill. The prefix separates mails from the folders recorded in the same list.
    const auto mailIds = [](const RecordingSource& source) {
        std::set<std::u16string> ids;
        for (const std::u16string& id : source.AskedIds()) {
            if (id.starts_with(u"id_Mail"))
                ids.insert(id);
        }
        return ids;
    };
    const std::set<std::u16string> firstIds = mailIds(first);
    const std::set<std::u16string> secondIds = mailIds(second);
    // The total agrees with the mail folders listed in the existing-root test: 9 in the inbox, 4 *
    // 5 in its sub-folders, 5 * 9 in drafts, trash, outbox, sent and junk, and 5 in the journal
    // make 79.
    EXPECT_EQ(firstIds.size(), 79u); // every mail of the tree has its own
    EXPECT_EQ(secondIds.size(), 79u);
    std::vector<std::u16string> shared;
    // Needs both ranges sorted, which iterating a std::set guarantees.
    std::set_intersection(firstIds.begin(), firstIds.end(), secondIds.begin(), secondIds.end(),
                          std::back_inserter(shared));
    EXPECT_TRUE(shared.empty());
}

// The number in the folder name is the kind in hexadecimal, so files, kind 512, give 0x200. In the
// last case the mask lacks the folder bit: nothing is inserted, and the answer is still 0.
TEST_F(DBFillTest, TypedFoldersHoldZeroToThreeItems) {
    struct Case {
        DWORD mask;
        DWORD type;
        const char* tree;
    };
    const Case cases[] = {
        {kEveryKind, tvnItem::kKindContact,
         "Parent\n"
         "  FOLDER_0_type_0x4\n"
         "  FOLDER_1_type_0x4 : contact*1\n"
         "  FOLDER_2_type_0x4 : contact*2\n"
         "  FOLDER_3_type_0x4 : contact*3\n"},
        {kEveryKind, tvnItem::kKindFile,
         "Parent\n"
         "  FOLDER_0_type_0x200\n"
         "  FOLDER_1_type_0x200 : file*1\n"
         "  FOLDER_2_type_0x200 : file*2\n"
         "  FOLDER_3_type_0x200 : file*3\n"},
        {kEveryKind & ~DWORD{tvnItem::kKindFolder}, tvnItem::kKindContact, "Parent\n"},
    };
    for (const Case& test : cases) {
        RecordingSource source(test.mask);
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
        const std::u16string parent = source.AddFolder(u"Parent", u"", tvnItem::kKindFolder);
        EXPECT_EQ(DBFill::InsertTypedFolders(&source, parent, test.type), 0);
        EXPECT_EQ(Tree(source), test.tree) << test.type;
    }
}

TEST_F(DBFillTest, FailingListMemberDoesNotStopTheNext) {
    struct Case {
        int failingInsert; // the list is insert 1, its members 2 to 6
        int result;
    };
    // The answer is that of the last member. Insert 3 is the second member, and the successes
    // after it bring the result back to 0; insert 6 is the fifth and last, so its code comes out.
    // Either way the other four members are stored. Number 0 makes no insert fail.
    const Case cases[] = {{0, 0}, {3, 0}, {6, 0x10123}};
    for (const Case& test : cases) {
        RecordingSource source;
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
        const std::u16string parent = source.AddFolder(u"Lists", u"", tvnItem::kKindContact);
        source.FailInsertNumber(test.failingInsert, 0x10123);
        EXPECT_EQ(DBFill::InsertSampleDistributionList(&source, 3, parent, Time64Value(0), 1, 5),
                  test.result);
        const char* expected =
            test.failingInsert == 0 ? "Lists : list(dest*5)*1\n" : "Lists : list(dest*4)*1\n";
        EXPECT_EQ(Tree(source), expected) << test.failingInsert;
    }
}

// 0x804 joins two kind bits, 0x800 and 0x4, and the factory builds only single kinds. The one item
// counted afterwards is the parent folder.
TEST_F(DBFillTest, SampleItemsOfUnknownKindsAndMissingMails) {
    RecordingSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const std::u16string parent = source.AddFolder(u"Parent", u"", tvnItem::kKindFolder);
    EXPECT_EQ(DBFill::InsertSampleItem(&source, 1, parent, Time64Value(0), 1, 0x804), 0);
    EXPECT_EQ(source.ItemCount(), 1u);
    EXPECT_EQ(DBFill::AddSampleRecipients(nullptr, 2, &source), kMissingArgument);
    EXPECT_EQ(DBFill::AddSampleAttachments(nullptr, 2, &source), kMissingArgument);
}

// The upper end is exclusive: span 11 from 0 gives 0 to 10, and span 1 leaves only low itself. The
// many draws are there so that both ends turn up and can be checked exactly.
TEST_F(DBFillTest, RandomInRangeStaysInItsRange) {
    int lowest = 100;
    int highest = -1;
    for (int i = 0; i < 2000; ++i) {
        const int drawn = DBFill::RandomInRange(0, 11);
        lowest = std::min(lowest, drawn);
        highest = std::max(highest, drawn);
        EXPECT_EQ(DBFill::RandomInRange(5, 1), 5);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 10);
}

TEST_F(DBFillTest, NamedContactFollowsTheClassicGenerator) {
    // Seeded with 1 (time 1 s times i = 1) the classic generator's first two
    // values are 41 and 18467: the first name and the surname of index 0 and 7.
    platform::SetTimeSourceForTests([] { return std::int64_t{1000}; });
    RecordingSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    tvnItem::CContactItem contact;
    ASSERT_EQ(DBFill::FillNamedContact(&contact, &source, 1), 0);
    EXPECT_EQ(contact.GetcFirstName(), u"0001Alan");
    EXPECT_EQ(contact.GetcLastName(), u"Hughes");
    EXPECT_EQ(contact.GetcEmail1(), u"a.hughes@example.com");
}

// The names drawn here depend on the pinned time, so the test checks how the fields relate to each
// other instead of fixed names.
TEST_F(DBFillTest, NamedContactSeven) {
    RecordingSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    tvnItem::CContactItem contact;
    ASSERT_EQ(DBFill::FillNamedContact(&contact, &source, 7), 0);
    const std::u16string first = contact.GetcFirstName();
    const std::u16string last = contact.GetcLastName();
    // Guards first[4] below: the first four characters are the zero-padded number, and the name's
    // initial comes right after them.
    ASSERT_GT(first.size(), 4u);
    EXPECT_EQ(first.substr(0, 4), u"0007");
    EXPECT_EQ(contact.GetcSubject(), first + u" " + last);
    // The address is the initial without the number, a dot and the surname, all in lower case; the
    // subject keeps number and capitals.
    std::u16string expected = std::u16string(1, first[4]) + u"." + last + u"@example.com";
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; });
    EXPECT_EQ(contact.GetcEmail1(), expected);
    EXPECT_EQ(contact.GetcEmail1Type(), u"SMTP");
    const std::u16string mobile = contact.GetcCellularPhone();
    // A plus sign and eleven digits.
    ASSERT_EQ(mobile.size(), 12u);
    EXPECT_EQ(mobile[0], u'+');
    EXPECT_TRUE(std::all_of(mobile.begin() + 1, mobile.end(),
                            [](char16_t c) { return c >= u'0' && c <= u'9'; }));
    // Filling leaves the id empty.
    EXPECT_TRUE(contact.GetcId().empty());

    tvnItem::CNotesItem note;
    EXPECT_EQ(DBFill::FillNamedContact(&note, &source, 7), 1);
}

// Starts each test with a single stored item, the default contacts folder, so item counts and
// trees are measured from there. A failed Open in SetUp is fatal and keeps the test body from
// running.
class FillByCountTest : public DBFillTest {
protected:
    void SetUp() override {
        DBFillTest::SetUp();
        contacts = source.AddFolder(u"Contacts", u"", tvnItem::kKindContact);
        source.SetDefaultFolderId(kDefaultContacts, contacts);
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    }

    RecordingSource source;
    std::u16string contacts;
};

// Even an empty run writes both trace lines. The single item counted is the fixture's folder.
TEST_F(FillByCountTest, CountZeroInsertsNothing) {
    TraceCapture trace(20);
    EXPECT_EQ(DBFill::FillWithContacts(&source, 0), 0);
    const std::string traced = trace.Text();
    EXPECT_TRUE(Has(traced, "DBFill::FillWithContacts IN"));
    EXPECT_TRUE(Has(traced, "DBFill::FillWithContacts OUT <0>"));
    EXPECT_EQ(source.ItemCount(), 1u);
}

// Items are numbered from 0, so the third insert is traced as item 2. The two contacts made before
// it stay, since nothing is rolled back.
TEST_F(FillByCountTest, ThirdFailingInsertStopsAndIsReturned) {
    source.FailInsertNumber(3, 0x10123);
    TraceCapture trace(20);
    EXPECT_EQ(DBFill::FillWithContacts(&source, 5), 0x10123);
    // The expected literal is split after \xB0 because a hex escape takes in every hex digit that
    // follows; written together, it would be read as \xB02.
    const std::string traced = trace.Text();
    // The log file is written in the ANSI code page, where the degree sign is 0xB0.
    EXPECT_TRUE(Has(traced, "DBFill::FillWithContacts Stopped processing at item n\xB0"
                            "2"));
    EXPECT_TRUE(Has(traced, "DBFill::FillWithContacts OUT <" + std::to_string(0x10123) + ">"));
    EXPECT_EQ(Tree(source), "Contacts =9 : contact*2\n");
}

// Numbering starts at 0, so the first names begin with 0000, 0001 and 0002. The check builds a
// single digit from the position and therefore works for fewer than ten contacts.
TEST_F(FillByCountTest, NamedContactsAreNumbered) {
    EXPECT_EQ(DBFill::FillWithNamedContacts(&source, 3), 0);
    const OwnedItems made = Children(source, contacts);
    ASSERT_EQ(made.size(), 3u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto& contact = static_cast<const tvnItem::CContactItem&>(*made[i]);
        EXPECT_TRUE(contact.GetcFirstName().starts_with(
            u"000" + std::u16string(1, static_cast<char16_t>(u'0' + i))));
    }
}

TEST_F(FillByCountTest, ItemsOfOneKindReuseOneItem) {
    EXPECT_EQ(DBFill::FillWithItems(&source, tvnItem::kKindNotes, contacts, 3), 0);
    // With count 0 the missing item class goes unnoticed and the answer is 0; only a real count
    // turns it into an error. InsertSampleItem differs, answering 0 for the same kind.
    EXPECT_EQ(DBFill::FillWithItems(&source, 0x804, contacts, 0), 0);
    // A kind without an item class fails instead of writing through nothing.
    EXPECT_EQ(DBFill::FillWithItems(&source, 0x804, contacts, 2), kMissingArgument);
    EXPECT_EQ(Tree(source), "Contacts =9 : note*3\n");
}

// The bridge fills a test source after opening it for every sample bit, and
// never for a plain open or one that asks for no samples.
TEST_F(DBFillTest, BridgeFillsForEverySampleBit) {
    // The loose-mail bits pass the open check only beside another bit.
    const DWORD filling[] = {EMULATE_PIM_SECOND,
                             EMULATE_PIM_FIRST,
                             EMULATE_FILES_SECOND,
                             EMULATE_FILES_FIRST,
                             EMULATE_NOTHING | EMULATE_LOOSE_MAILS_SECOND,
                             FORCE_CREATE | EMULATE_NOTHING | EMULATE_LOOSE_MAILS_FIRST};
    const std::string expected = GoldenTree("mail_only.txt");
    for (const DWORD mode : filling) {
        // Each mode needs a source of its own, because a second fill would add to the first tree.
        RecordingSource memory(tvnItem::kKindMail);
        IDB* source = &memory;
        // The bridge is given the address of the local pointer. Being declared last, it is
        // destroyed before the pointer and the source it leads to.
        CDBAdaptor bridge(&source, CDBAdaptor::SampleData::Allowed);
        ASSERT_EQ(bridge.Open(mode, u""), 0) << mode;
        EXPECT_EQ(Tree(memory), expected) << mode;
    }

    // Not even a root folder may appear for these modes, so the count has to be 0.
    for (const DWORD mode : {FORCE_READ, FORCE_CREATE | EMULATE_NOTHING}) {
        RecordingSource memory(tvnItem::kKindMail);
        IDB* source = &memory;
        CDBAdaptor bridge(&source, CDBAdaptor::SampleData::Allowed);
        ASSERT_EQ(bridge.Open(mode, u""), 0) << mode;
        EXPECT_EQ(memory.ItemCount(), 0u) << mode;
    }
}

// The fill's error does not reach the caller: Open still answers 0, although the source ends up
// empty.
TEST_F(DBFillTest, BridgeOpenIgnoresAFailingFill) {
    RecordingSource memory(tvnItem::kKindMail);
    memory.FailOperation(MemorySource::Operation::Insert, 0x10123, -1);
    IDB* source = &memory;
    CDBAdaptor bridge(&source, CDBAdaptor::SampleData::Allowed);
    EXPECT_EQ(bridge.Open(EMULATE_PIM_FIRST, u""), 0);
    EXPECT_EQ(memory.ItemCount(), 0u);
}

} // namespace
} // namespace tvnDB
