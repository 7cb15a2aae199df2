/*
 * Runs the file helpers on a real temporary folder holding two files, a subfolder, a link to that
 * subfolder and a FIFO. The tests build Windows-form paths from it and compare listings, entry
 * kinds and folder parts with what was put on disk. Several start an output flag at the opposite
 * of the expected value, so that an answer that was never written would show. The last test works
 * on path text alone and needs no folder.
 */
#include "kessaro_crawler/upload/crawler_file_helpers.h"

#include "platform/places/places.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tvn::crawler {
namespace {

// A folder is read in no particular order, so the names are sorted before they are compared.
std::vector<std::u16string> Sorted(std::vector<std::u16string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class CrawlerFiles : public ::testing::Test {
protected:
    CrawlerFiles() {
        folder_.Write("a.txt", "a");
        folder_.Write("b.doc", "b");
        std::filesystem::create_directory(folder_.path() / "sub");
        // The link points to a folder on purpose: code that followed it would list it among the
        // folders.
        std::filesystem::create_directory_symlink(folder_.path() / "sub", folder_.path() / "link");
        mkfifo((folder_.path() / "fifo").c_str(), 0600);
    }
    std::u16string Windows(const std::filesystem::path& below = {}) const {
        // Joining an empty path would add a trailing slash, which would double the backslash once
        // the tests append their pattern.
        return platform::ToWindowsPath(below.empty() ? folder_.path() : folder_.path() / below);
    }

    testfiles::TemporaryFolder folder_;
};

TEST_F(CrawlerFiles, ListingsSplitFilesFromFoldersAndNeverFollowALink) {
    // The FIFO and the link come back with the files, since that list holds whatever is not a
    // folder. Callers tell them apart with IsSpecialFile.
    EXPECT_EQ(Sorted(ListFiles(Windows() + u"\\*.*")),
              (std::vector<std::u16string>{u"a.txt", u"b.doc", u"fifo", u"link"}));
    EXPECT_EQ(ListFiles(Windows() + u"\\*.txt"), std::vector<std::u16string>{u"a.txt"});
    EXPECT_EQ(ListSubfolders(Windows() + u"\\*"), std::vector<std::u16string>{u"sub"});
    // The subfolder is empty, so an empty result also shows that the dot entries are left out.
    EXPECT_TRUE(ListSubfolders(Windows(u"sub") + u"\\*").empty());
    EXPECT_TRUE(ListFiles(Windows(u"missing") + u"\\*").empty());
    // Case tells names apart.
    EXPECT_TRUE(ListFiles(Windows() + u"\\A.TXT").empty());
}

// A Linux name may hold what the Windows form of a path cannot say as it is: a backslash
// would split it into other names (and "..\\" climb out of the backed-up folder), and
// bytes that are no UTF-8 would come back as another name. Such names come in their
// reversible form: one name each, leading back to the same entry and never out of its folder.
TEST_F(CrawlerFiles, ListingsCarryNamesTheWindowsFormCannotSayAsTheyAre) {
    folder_.Write("..\\..\\escape.txt", "x");
    folder_.Write("bad\xFFname.txt", "x");
    folder_.Write("line\nbreak.txt", "x");
    std::filesystem::create_directory(folder_.path() / "up\\..");
    std::filesystem::create_directory(folder_.path() / "bad\xFE");
    const std::vector<std::u16string> files = Sorted(ListFiles(Windows() + u"\\*"));
    // Each byte that cannot stand as it is becomes U+F700 plus its value: the backslash 5C gives
    // U+F75C and the byte FF gives U+F7FF. A line break is valid in the Windows form and passes
    // unchanged.
    EXPECT_EQ(files, (std::vector<std::u16string>{u"..\uF75C..\uF75Cescape.txt", u"a.txt",
                                                  u"b.doc", u"bad\uF7FFname.txt", u"fifo",
                                                  u"line\nbreak.txt", u"link"}));
    const std::vector<std::u16string> folders = Sorted(ListSubfolders(Windows() + u"\\*"));
    EXPECT_EQ(folders, (std::vector<std::u16string>{u"bad\uF7FE", u"sub", u"up\uF75C.."}));
    for (const auto* names : {&files, &folders}) {
        for (const std::u16string& name : *names) {
            const std::filesystem::path onDisk = platform::ToLinuxPath(Windows() + u"\\" + name);
            // The parent has to be the listed folder itself, which fails if a backslash in a name
            // were taken as a separator. The check after it uses symlink_status so that the link
            // is looked up as itself and not through its target.
            EXPECT_EQ(onDisk.parent_path(), folder_.path());
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(onDisk)));
        }
    }
}

TEST_F(CrawlerFiles, OnlyRegularFilesAndFoldersAreOrdinary) {
    struct Case {
        const char* entry;
        bool special;
        bool known;
    } cases[] = {
        {"a.txt", false, true}, {"sub", false, true}, {"fifo", true, true},
        {"link", true, true},   {"missing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Starts as the wrong answer, so the check on it proves that the call sets it, for the
        // missing entry too.
        bool known = !c.known;
        EXPECT_EQ(IsSpecialFile(Windows(c.entry), known), c.special);
        EXPECT_EQ(known, c.known);
    }
    EXPECT_TRUE(IsPlatformSpecialFolder(platform::ToWindowsPath("/proc")));
    EXPECT_TRUE(IsPlatformSpecialFolder(platform::ToWindowsPath("/dev")));
    // An ordinary folder, wherever the temporary folder lies (it may be under /dev/shm).
    const std::filesystem::path ordinary =
        testfiles::FolderOutsideSystemFolders(std::filesystem::current_path());
    EXPECT_FALSE(IsPlatformSpecialFolder(platform::ToWindowsPath(ordinary)));
}

TEST_F(CrawlerFiles, PathExistsLeavesTheFlagAloneForAMissingPath) {
    // Starts as true because false could not be told from a flag that was cleared for the missing
    // path.
    bool isFolder = true;
    EXPECT_FALSE(PathExists(Windows(u"missing"), isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(PathExists(Windows(u"a.txt"), isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_TRUE(PathExists(Windows(u"sub"), isFolder));
    EXPECT_TRUE(isFolder);
}

TEST_F(CrawlerFiles, CreatesOneFolderOnce) {
    EXPECT_TRUE(CreateDirectoryOfPath(Windows(u"new")));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "new"));
    EXPECT_FALSE(CreateDirectoryOfPath(Windows(u"new")));
    // Only the last folder of a path is made, so a missing parent is a failure.
    EXPECT_FALSE(CreateDirectoryOfPath(Windows() + u"\\no\\such"));
}

TEST_F(CrawlerFiles, DirectoryPartOfFullRelativeAndBarePaths) {
    // The current folder belongs to the whole process, so it is put back at the end; the temporary
    // folder would otherwise vanish from under later tests.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    const std::u16string current = Windows() + u"\\";
    struct Case {
        std::u16string path;
        std::u16string expected;
    } cases[] = {
        {u"C:\\a\\b.txt", u"C:\\a\\"},
        {u"C:\\a\\", u"C:\\a\\"},
        {u"C:\\a\\.\\c\\..\\b.txt", u"C:\\a\\"},
        {u"name.tmp", current},
        {u"x\\y.txt", current + u"x\\"},
    };
    for (const Case& c : cases) {
        std::u16string buffer = c.path;
        // The buffer has to be larger than the path, because the result for a relative path such
        // as name.tmp is longer than its input.
        buffer.resize(1040, u'\0');
        // The size is given in bytes, two for each UTF-16 unit.
        GetDirectoryPart(buffer.data(), 2 * buffer.size());
        EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << platform::ToLinuxPath(c.path);
    }
    // Bounded by the buffer: three characters and the terminator.
    std::u16string small = u"C:\\a\\b.txt";
    GetDirectoryPart(small.data(), 8);
    EXPECT_EQ(std::u16string(small.c_str()), u"C:\\");
    std::filesystem::current_path(previous);
}

TEST(CrawlerPaths, CaseKeepsTwoPathsApartAndResolutionChangesNothing) {
    EXPECT_NE(NormalizePathCase(u"C:\\Docs\\A.txt"), NormalizePathCase(u"C:\\docs\\a.txt"));
    bool resolved = false;
    EXPECT_EQ(ResolvePath(u"C:\\x\\y", resolved), u"C:\\x\\y");
    EXPECT_TRUE(resolved);
}

} // namespace
} // namespace tvn::crawler
