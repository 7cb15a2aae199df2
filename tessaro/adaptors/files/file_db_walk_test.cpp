// The walks over a whole tree give the same items, in the same order, as the one-kind
// listings of each folder put together by hand: folders, then files, then favourites of
// a folder, then each subfolder's tree in the order its folder was listed.

#include "tessaro/adaptors/files/file_db.h"

#include "tessaro/adaptors/files/folder_entries.h"
#include "platform/files/test_support/status_failures.h"
#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tvnDB;
using tvnItem::CBookMarkItem;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvnItem::CSuperItem;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

std::u16string Number(std::int64_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Everything a caller can read of an item, as one line.
std::u16string Describe(const CSuperItem& item) {
    std::u16string line = Number(item.GetKind()) + u"|" + item.GetId() + u"|" + item.GetIdParent();
    const auto* pyx = item.GetItem();
    line += u"|" + Number(pyx->GetcDateModif().Get()) + u"|" + Number(pyx->GetcState());
    if (const auto* folder = dynamic_cast<const CFolder*>(pyx)) {
        line += u"|" + folder->GetcNom() + u"|" + Number(folder->GetcSubFolders()) + u"|" +
                Number(folder->GetcNbSubItems()) + u"|" + Number(folder->GetcItemType());
    } else if (const auto* file = dynamic_cast<const CFileItem*>(pyx)) {
        line += u"|" + file->GetcName() + u"|" + Number(static_cast<std::int64_t>(file->GetcSize())) +
                u"|" + Number(file->GetcFlagSecu()) + u"|" + Number(file->GetcIsBookMark()) + u"|" +
                Number(file->GetcDateCreat().Get()) + u"|" + Number(file->GetcDateAcces().Get()) +
                u"|" + Number(static_cast<std::int64_t>(file->GetcData().size())) + u"|" +
                Number(file->GetcEditable());
    } else if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(pyx)) {
        line += u"|" + favourite->GetcName() + u"|" + favourite->GetcWebLink();
    }
    return line;
}

std::vector<std::u16string> Describe(const SuperItemList& list) {
    std::vector<std::u16string> lines;
    for (const CSuperItem& item : list)
        lines.push_back(Describe(item));
    return lines;
}

// The tree below id through the one-kind listings, folder by folder.
int ByHand(CFileDB& source, SuperItemList& out, const std::u16string& id, int detail, DWORD kinds) {
    SuperItemList folders;
    int result = source.GetFolderList(folders, id, detail);
    if (result != 0)
        return result;
    if ((kinds & tvnItem::kKindFolder) != 0)
        out.insert(out.end(), folders.begin(), folders.end());
    if ((kinds & tvnItem::kKindFile) != 0 && (result = source.GetFileList(out, id, detail)) != 0)
        return result;
    if ((kinds & tvnItem::kKindBookmark) != 0 &&
        (result = source.GetBookMarkList(out, id, detail)) != 0)
        return result;
    for (const CSuperItem& folder : folders) {
        if ((result = ByHand(source, out, folder.GetId(), detail, kinds)) != 0)
            return result;
    }
    return 0;
}

class FileTreeWalkTest : public ::testing::Test {
protected:
    FileTreeWalkTest() {
        const fs::path data = stick.OnStick("Data");
        WriteWholeFile(data / "top.txt", "top");
        WriteWholeFile(data / "skipped.tmp~", "not an authorized extension");
        WriteWholeFile(data / "Docs/a.txt", "alpha");
        WriteWholeFile(data / "Docs/b.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
        WriteWholeFile(data / "Docs/Inner/c.txt", "gamma");
        WriteWholeFile(data / "Docs/Inner/Deeper/d.doc", "delta");
        fs::create_directories(data / "Empty");
        fs::create_directories(data / "OnlyFolders/One/Two");
        WriteWholeFile(data / "x\xff/y\xfe.txt", "not UTF-8");
        WriteWholeFile(data / "back\\slash/e.txt", "epsilon");
        fs::create_symlink(data / "Docs", data / "LinkToDocs");
        fs::create_symlink(data / "top.txt", data / "Docs/link.txt");
        fs::create_symlink(data / "nowhere", data / "Docs/dangling.txt");
        EXPECT_EQ(::mkfifo((data / "Docs/pipe.txt").c_str(), 0600), 0);
        for (int i = 0; i < 40; ++i)
            WriteWholeFile(data / "Many" / ("f" + std::to_string(i) + ".txt"), std::string(i, 'x'));
        // A read moves an access time that is not after the last change, and the items show it.
        const struct timespec times[2] = {{::time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW),
                          0);
            }
        }
        source.SetFilePath(u"D:\\Data");
        EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    }

    filetree_test::StickTree stick;
    CFileDB source{false};
};

TEST_F(FileTreeWalkTest, WholeTreeWalksGiveTheItemsAndOrderOfTheOneKindListings) {
    const struct {
        const char16_t* top;
        int detail;
        DWORD kinds;
    } cases[] = {
        {u"D:\\Data", kDetailIdentity, tvnItem::kKindFolder | tvnItem::kKindFile},
        {u"D:\\Data", kDetailIdentity, tvnItem::kKindFolder},
        {u"D:\\Data", kDetailIdentity, tvnItem::kKindFile},
        {u"D:\\Data", kDetailIdentity,
         tvnItem::kKindFolder | tvnItem::kKindFile | tvnItem::kKindBookmark},
        {u"D:\\Data", 1, tvnItem::kKindFile | tvnItem::kKindBookmark},
        {u"D:\\Data", 2, tvnItem::kKindFolder | tvnItem::kKindFile},
        {u"D:\\Data\\Docs", kDetailIdentity, tvnItem::kKindFolder | tvnItem::kKindFile},
        {u"D:\\Data\\Empty", kDetailIdentity, tvnItem::kKindFolder | tvnItem::kKindFile},
        {u"D:", kDetailIdentity, tvnItem::kKindFolder | tvnItem::kKindFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.top, c.top + std::char_traits<char16_t>::length(c.top))
                                        << " detail " << c.detail << " kinds " << c.kinds);
        SuperItemList expected;
        ASSERT_EQ(ByHand(source, expected, c.top, c.detail, c.kinds), 0);
        ASSERT_FALSE(expected.empty() && std::u16string(c.top) != u"D:\\Data\\Empty");

        SuperItemList walked;
        ASSERT_EQ(source.rGetItemList(walked, c.top, c.detail, c.kinds), 0);
        EXPECT_EQ(Describe(walked), Describe(expected));

        // The subfolders' trees alone, and every drive's.
        SuperItemList below;
        ASSERT_EQ(source.rfGetItemList(below, c.top, c.detail, c.kinds), 0);
        SuperItemList firstLevel;
        ASSERT_EQ(source.GetItemList(firstLevel, c.top, c.detail, c.kinds), 0);
        std::vector<std::u16string> both = Describe(firstLevel);
        for (const std::u16string& line : Describe(below))
            both.push_back(line);
        EXPECT_EQ(both, Describe(expected));
    }

    SuperItemList everything;
    ASSERT_EQ(source.GetItemList(everything, u"ALL", kDetailIdentity,
                                 tvnItem::kKindFolder | tvnItem::kKindFile),
              0);
    SuperItemList roots;
    ASSERT_EQ(source.GetAllRoot(roots), 0);
    SuperItemList expected;
    for (const CSuperItem& root : roots) {
        ASSERT_EQ(ByHand(source, expected, root.GetId(), kDetailIdentity,
                         tvnItem::kKindFolder | tvnItem::kKindFile),
                  0);
    }
    EXPECT_EQ(Describe(everything), Describe(expected));
}

// With the item trace off a walk writes its files' listed fields without the setters; the
// items are those a walk with the trace on (every field through its setter) gives.
TEST_F(FileTreeWalkTest, WalksGiveTheSameItemsWithTheItemTraceOnAndOff) {
    for (const int detail : {kDetailIdentity, 1}) {
        for (const DWORD kinds : {DWORD{tvnItem::kKindFile},
                                  DWORD{tvnItem::kKindFolder | tvnItem::kKindFile |
                                        tvnItem::kKindBookmark}}) {
            SCOPED_TRACE(testing::Message() << "detail " << detail << " kinds " << kinds);
            std::vector<std::vector<std::u16string>> walks;
            for (const int level : {0, 40}) {
                TraceCapture capture(level);
                SuperItemList walked;
                ASSERT_EQ(source.rGetItemList(walked, u"D:\\Data", detail, kinds), 0);
                walks.push_back(Describe(walked));
                EXPECT_EQ(capture.Lines().empty(), level == 0);
            }
            EXPECT_EQ(walks[0], walks[1]);
        }
    }
}

// Runs `act` at one stop query of a listing (each entry asks once) and never stops.
class ActingProgress : public ScriptedProgress {
public:
    ActingProgress(int at, std::function<void()> act) : at_(at), act_(std::move(act)) {}
    bool IsCancelled() override {
        if (++queries_ == at_)
            act_();
        return false;
    }

private:
    int at_;
    int queries_ = 0;
    std::function<void()> act_;
};

// Data holds only A and B, so the third stop query comes while the first of them is
// listed: both are then put aside and links to a folder outside the root take their places.
TEST(FileTreeWalk, AFolderSwappedForALinkMidWalkIsNotEntered) {
    filetree_test::StickTree stick;
    const fs::path data = stick.OnStick("Data");
    WriteWholeFile(data / "A/a.txt", "a");
    WriteWholeFile(data / "B/b.txt", "b");
    WriteWholeFile(stick.OnStick("Outside/secret.txt"), "outside the root");
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    ActingProgress swap(3, [&] {
        for (const char* name : {"A", "B"}) {
            fs::rename(data / name, data / (std::string(name) + ".aside"));
            fs::create_directory_symlink(stick.OnStick("Outside"), data / name);
        }
    });
    source.progress = &swap;
    SuperItemList walked;
    EXPECT_EQ(source.rGetItemList(walked, u"D:\\Data", kDetailIdentity,
                                  tvnItem::kKindFolder | tvnItem::kKindFile),
              kPathNotFound);
    for (const CSuperItem& item : walked)
        EXPECT_EQ(item.GetId().find(u"secret"), std::u16string::npos);
    source.progress = nullptr;
}

// However early a walk is stopped, each folder it gave carries the counts of its own folder.
TEST_F(FileTreeWalkTest, AStoppedWalkStillCountsEveryFolderItGave) {
    for (int allowed : {0, 1, 2, 5, 9, 14, 20, 30, 45, 60}) {
        SCOPED_TRACE(allowed);
        ScriptedProgress stopping(allowed);
        source.progress = &stopping;
        SuperItemList walked;
        const int result = source.rGetItemList(walked, u"D:\\Data", kDetailIdentity,
                                               tvnItem::kKindFolder | tvnItem::kKindFile);
        source.progress = nullptr;
        EXPECT_TRUE(result == kListingCancelled || result == 0) << result;
        for (const CSuperItem& item : walked) {
            if (item.GetKind() != tvnItem::kKindFolder)
                continue;
            const auto& folder = dynamic_cast<const CFolder&>(*item.GetItem());
            int files = -1;
            int folders = -1;
            ASSERT_TRUE(CountFolderEntries(item.GetId(), files, folders));
            EXPECT_EQ(folder.GetcNbSubItems(), files) << std::string(item.GetId().begin(), item.GetId().end());
            EXPECT_EQ(folder.GetcSubFolders(), folders);
        }
    }
}

// A folder removed while it is walked: the walk says the tree could not be listed rather
// than give part of it as the whole (a sync would take the rest for deleted).
TEST(FileTreeWalk, AFolderRemovedWhileListedFailsTheWalk) {
    filetree_test::StickTree stick;
    const fs::path big = stick.OnStick("Data/Big");
    fs::create_directories(big);
    for (int i = 0; i < 5000; ++i)
        WriteWholeFile(big / ("file" + std::to_string(i) + ".txt"), "");
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    ActingProgress remove(1, [&] { fs::remove_all(big); });
    source.progress = &remove;
    SuperItemList walked;
    EXPECT_EQ(source.rGetItemList(walked, u"D:\\Data\\Big", kDetailIdentity, tvnItem::kKindFile),
              kPathNotFound);
    source.progress = nullptr;
}

// A file whose status cannot be read (an I/O error, a folder that can be read but not
// searched) fails the walk of its folder rather than being left out of it.
TEST_F(FileTreeWalkTest, AFileWhoseStatusCannotBeReadFailsTheWalk) {
    platform::testing::StatusFailures failures({{"c.txt", EIO}}, false);
    SuperItemList walked;
    EXPECT_EQ(source.rGetItemList(walked, u"D:\\Data", kDetailIdentity,
                                  tvnItem::kKindFolder | tvnItem::kKindFile),
              kPathNotFound);
}

// Opens source on D:\Data (data on disk) and gives Data's folders in the order a walk takes
// them, so that a test can change the one a walk reaches second.
std::vector<fs::path> OpenOnData(CFileDB& source, const fs::path& data) {
    source.SetFilePath(u"D:\\Data");
    EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    SuperItemList folders;
    EXPECT_EQ(source.GetFolderList(folders, u"D:\\Data", kDetailIdentity), 0);
    std::vector<fs::path> paths;
    for (const CSuperItem& folder : folders) {
        const std::u16string& id = folder.GetId();
        const std::u16string name = id.substr(id.find_last_of(u'\\') + 1);
        paths.push_back(data / std::string(name.begin(), name.end()));
    }
    return paths;
}

// Walks D:\Data with progress answering the stop queries: the walk gives what the one-kind
// listings give of the tree after it.
void ExpectWalkAsByHandAfter(CFileDB& source, ScriptedProgress& progress) {
    const DWORD kinds = tvnItem::kKindFolder | tvnItem::kKindFile;
    source.progress = &progress;
    SuperItemList walked;
    const int result = source.rGetItemList(walked, u"D:\\Data", kDetailIdentity, kinds);
    source.progress = nullptr;
    ASSERT_EQ(result, 0);
    SuperItemList expected;
    ASSERT_EQ(ByHand(source, expected, u"D:\\Data", kDetailIdentity, kinds), 0);
    EXPECT_EQ(Describe(walked), Describe(expected));
}

// Between the read-ahead of a folder's next sibling and the sibling's own listing, the
// sibling's names change; its listing then gives them as they are by then, as a walk that
// read nothing ahead would. Data holds two folders of files only, so the third stop query
// comes while the first of them is listed, after the second's names were read.
TEST(FileTreeWalk, ASiblingChangedAfterItsNamesWereReadAheadIsListedAsItIsThen) {
    enum class Change { Renamed, Added, MovedIn, Replaced };
    for (const Change change :
         {Change::Renamed, Change::Added, Change::MovedIn, Change::Replaced}) {
        SCOPED_TRACE(static_cast<int>(change));
        filetree_test::StickTree stick;
        const fs::path data = stick.OnStick("Data");
        for (const char* folder : {"A", "B"}) {
            WriteWholeFile(data / folder / "old.txt", "old");
            WriteWholeFile(data / folder / "kept.txt", "kept");
        }
        WriteWholeFile(stick.OnStick("Elsewhere/moved.txt"), "moved");
        CFileDB source(false);
        const std::vector<fs::path> folders = OpenOnData(source, data);
        ASSERT_EQ(folders.size(), 2u);
        const fs::path& second = folders.back();
        // A change then marks the folder as changed whatever the clock's grain.
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, second.c_str(), past, 0), 0);
        ActingProgress changing(3, [&] {
            if (change == Change::Renamed)
                fs::rename(second / "old.txt", second / "new.txt");
            if (change == Change::Added)
                WriteWholeFile(second / "new.txt", "new");
            if (change == Change::MovedIn)
                fs::rename(stick.OnStick("Elsewhere/moved.txt"), second / "new.txt");
            if (change == Change::Replaced) {
                fs::remove(second / "old.txt");
                WriteWholeFile(second / "old.txt/inside.txt", "inside");
            }
        });
        ExpectWalkAsByHandAfter(source, changing);
    }
}

// A folder of more names than are read ahead at once, removed after its first names were
// read ahead, before its listing takes them (the third stop query) or after (the fourth):
// the walk says the tree could not be listed rather than give part of it.
TEST(FileTreeWalk, ALargeSiblingRemovedAfterItsNamesWereReadAheadFailsTheWalk) {
    for (const int at : {3, 4}) {
        SCOPED_TRACE(at);
        filetree_test::StickTree stick;
        const fs::path data = stick.OnStick("Data");
        fs::create_directories(data / "A");
        fs::create_directories(data / "B");
        CFileDB source(false);
        const std::vector<fs::path> folders = OpenOnData(source, data);
        ASSERT_EQ(folders.size(), 2u);
        WriteWholeFile(folders.front() / "a.txt", "a");
        const fs::path& second = folders.back();
        for (int i = 0; i < 3000; ++i)
            WriteWholeFile(second / ("f" + std::to_string(i) + ".txt"), "");
        ActingProgress remove(at, [&] { fs::remove_all(second); });
        source.progress = &remove;
        SuperItemList walked;
        EXPECT_EQ(source.rGetItemList(walked, u"D:\\Data", kDetailIdentity, tvnItem::kKindFile),
                  kPathNotFound);
        source.progress = nullptr;
    }
}

// A stop query that lists through the same source while the walk holds the names of the
// folder it reaches next (that folder, the one under way, their parent): the walk and
// those listings give what they give alone.
TEST(FileTreeWalk, ListingsMadeFromAStopQueryOfAWalkReadingAheadGiveWhatTheyGiveAlone) {
    for (const int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        filetree_test::StickTree stick;
        const fs::path data = stick.OnStick("Data");
        for (const char* folder : {"A", "B"}) {
            for (int i = 0; i < 5; ++i)
                WriteWholeFile(data / folder / ("f" + std::to_string(i) + ".txt"), folder);
        }
        CFileDB source(false);
        const std::vector<fs::path> folders = OpenOnData(source, data);
        ASSERT_EQ(folders.size(), 2u);
        const std::u16string listedWithin =
            which == 2 ? std::u16string(u"D:\\Data")
                       : u"D:\\Data\\" + folders[which == 0 ? 1 : 0].filename().u16string();
        SuperItemList within;
        int withinResult = -1;
        ActingProgress listing(3, [&] {
            withinResult = source.GetItemList(within, listedWithin, kDetailIdentity,
                                              tvnItem::kKindFolder | tvnItem::kKindFile);
        });
        ExpectWalkAsByHandAfter(source, listing);
        EXPECT_EQ(withinResult, 0);
        SuperItemList alone;
        ASSERT_EQ(source.GetItemList(alone, listedWithin, kDetailIdentity,
                                     tvnItem::kKindFolder | tvnItem::kKindFile),
                  0);
        EXPECT_EQ(Describe(within), Describe(alone));
    }
}

// Trees whose folders are read ahead in every way a walk meets them give the items and
// order of the one-kind listings, which read nothing ahead: siblings of files only, empty
// ones, ones of more names than are read ahead at once, names of every length and not
// UTF-8, a link or a file between sibling folders, siblings deeper down.
TEST(FileTreeWalk, TreesReadAheadGiveTheItemsAndOrderOfTheOneKindListings) {
    using Tree = std::vector<std::pair<std::string, int>>; // folder below Data, files in it
    std::vector<std::pair<const char*, Tree>> trees = {
        {"files only", {{"A", 3}, {"B", 2}, {"C", 0}, {"D", 1}, {"E", 0}}},
        {"large", {{"A", 1}, {"B", 2500}, {"C", 1025}, {"D", 1024}, {"E", 3}}},
        {"not UTF-8", {{"\xff", 2}, {"\xfe\xff", 3}, {"a\x80", 1}}},
        {"deeper", {{"A/B", 2}, {"A/C", 0}, {"A/D/E", 1}, {"A/D/F", 4}, {"G", 2}}},
    };
    Tree lengths;
    for (const std::size_t length : {1, 2, 3, 100, 200, 254, 255})
        lengths.emplace_back(std::string(length, 'd'), 2);
    trees.emplace_back("names of every length", lengths);
    // File names of 5 to 255 bytes, in a folder read ahead.
    const std::string everyLength = "ddd";
    for (const auto& [label, tree] : trees) {
        SCOPED_TRACE(label);
        filetree_test::StickTree stick;
        const fs::path data = stick.OnStick("Data");
        for (const auto& [folder, files] : tree) {
            fs::create_directories(data / folder);
            for (int i = 0; i < files; ++i)
                WriteWholeFile(data / folder / ("f" + std::to_string(i) + ".txt"), "x");
        }
        if (label == std::string("names of every length")) {
            for (std::size_t length = 5; length <= 255; ++length)
                WriteWholeFile(data / everyLength / (std::string(length - 4, 'n') + ".txt"), "x");
        }
        WriteWholeFile(data / "between.txt", "a file among the folders");
        fs::create_directory_symlink(data / tree.front().first, data / "link");
        CFileDB source(false);
        source.SetFilePath(u"D:\\Data");
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
        for (const DWORD kinds : {DWORD{tvnItem::kKindFolder | tvnItem::kKindFile},
                                  DWORD{tvnItem::kKindFolder}, DWORD{tvnItem::kKindFile}}) {
            SCOPED_TRACE(kinds);
            SuperItemList expected;
            ASSERT_EQ(ByHand(source, expected, u"D:\\Data", kDetailIdentity, kinds), 0);
            SuperItemList walked;
            ASSERT_EQ(source.rGetItemList(walked, u"D:\\Data", kDetailIdentity, kinds), 0);
            EXPECT_EQ(Describe(walked), Describe(expected));
        }
    }
}

} // namespace

// An item keeps its name while the walk lasts: a listed name beyond ASCII (two to four bytes a
// character on disk, one or two units in the item) holds no more room than a copy would.
TEST(FileTreeWalk, ListedFileNamesKeepNoRoomBeyondTheirLength) {
    std::string cyrillic;
    std::string cjk;
    std::string emoji;
    for (int i = 0; i < 40; ++i) {
        cyrillic += "\xd0\x96";
        cjk += "\xe4\xbb\x8a";
        emoji += "\xf0\x9f\x98\x80";
    }
    const std::vector<std::string> names = {
        "a.txt", "IMG_1234.JPG", std::string(251, 'L') + ".txt", cyrillic + ".txt",
        cjk + ".txt", emoji + ".txt", "caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9.doc", "bad\xff\xfe.txt"};
    filetree_test::StickTree stick;
    const fs::path data = stick.OnStick("Data");
    // Short names listed after a long one that no item took (a folder's).
    const auto shortNames = [&](const char* prefix) {
        for (int i = 0; i < 10; ++i)
            WriteWholeFile(data / "Names" / (prefix + std::to_string(i) + ".txt"), "x");
    };
    shortNames("b");
    fs::create_directories(data / "Names" / std::string(200, 'F'));
    shortNames("a");
    for (const std::string& name : names)
        WriteWholeFile(data / "Names" / name, "x");
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    for (const DWORD kinds : {DWORD{tvnItem::kKindFile},
                              DWORD{tvnItem::kKindFolder | tvnItem::kKindFile}}) {
        SCOPED_TRACE(kinds);
        SuperItemList walked;
        ASSERT_EQ(source.rGetItemList(walked, u"D:\\Data", kDetailIdentity, kinds), 0);
        SuperItemList listed;
        ASSERT_EQ(source.GetFileList(listed, u"D:\\Data\\Names", kDetailIdentity), 0);
        walked.splice(walked.end(), listed);
        std::size_t files = 0;
        for (const CSuperItem& item : walked) {
            const auto* file = dynamic_cast<const CFileItem*>(item.GetItem());
            if (file == nullptr)
                continue;
            ++files;
            const std::u16string& name = file->GetcName();
            const std::u16string copy = name;
            EXPECT_LE(name.capacity(), std::max(copy.capacity(), name.size() + 7))
                << name.size() << " units";
        }
        EXPECT_EQ(files, 2 * (names.size() + 20));
    }
}
