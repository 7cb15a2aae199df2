/*
 * Exercises the folder walk, the copying visitor and the filters against real temporary folders.
 * NamedFileCopy wires them together with an accept-all filter in front of the name filter and
 * returns the number of files copied. The tests cover name matching, replacement of a target,
 * sources with nothing to copy, and the two failures that leave the walk as an exception. The last
 * test asks the filters directly and touches no files.
 */
#include "kessaro_crawler/shadowcopy/copy_action.h"

#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"
#include "platform/places/places.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using testfiles::ReadWholeFile;
using testfiles::TemporaryFolder;

// One copy as the engine makes it: the named file out of `source` into `destination`.
class NamedFileCopy {
public:
    NamedFileCopy(const fs::path& source, const fs::path& destination, const std::u16string& name)
        : options_(MakeCopyOptions(platform::ToWindowsPath(source), name,
                                   platform::ToWindowsPath(destination))),
          byName_(options_.filePatterns) {}

    std::uint32_t Run(const std::u16string& sourceRoot) {
        // The action keeps a reference to its root, so the root is stored in a member that
        // outlives both the action and the walk.
        sourceRoot_ = sourceRoot;
        CCopyAction action(sourceRoot_, options_.destinationFolder, {&includeAll_, &byName_});
        WalkDirectory(sourceRoot_, action, u"");
        return action.GetFilesCopied();
    }
    std::uint32_t Run() { return Run(options_.sourceFolder); }

private:
    // Must stay declared before byName_, which binds to this object's filePatterns when it is
    // constructed. For the same reason a copied NamedFileCopy would still refer to the patterns of
    // the original.
    CopyOptions options_;
    std::u16string sourceRoot_;
    CIncludeAllCopyFilter includeAll_;
    CFilespecCopyFilter byName_;
};

TEST(CopyActionTest, OnlyTheNamedFileIsCopiedWhateverTheCaseOfItsName) {
    TemporaryFolder source, destination;
    source.Write("Inbox.DB", "mail");
    source.Write("other.txt", "other");
    source.Write("sub/inbox.db", "deeper");
    // The request is in lower case while the file is "Inbox.DB"; the copy takes the spelling found
    // in the folder. The count of 1 also shows that the match inside "sub" was not reached.
    NamedFileCopy copy(source.path(), destination.path(), u"inbox.db");
    EXPECT_EQ(copy.Run(), 1u);
    EXPECT_EQ(ReadWholeFile(destination.path() / "Inbox.DB"), "mail");
    EXPECT_FALSE(fs::exists(destination.path() / "other.txt"));
    EXPECT_FALSE(fs::exists(destination.path() / "sub"));
}

TEST(CopyActionTest, AnExistingTargetIsReplacedAndTheCopyKeepsTheModificationTime) {
    TemporaryFolder source, destination;
    const fs::path file = source.Write("data.bin", "fresh");
    // The first entry is the access time and the second the modification time, which is the one
    // checked below. The 7 nanoseconds show that the part below a second is kept too.
    const struct timespec times[2] = {{1400000000, 0}, {1450000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The old content has 16 bytes and the new one 5, so a copy that overwrote without truncating
    // would leave a tail behind.
    destination.Write("data.bin", "stale and longer");
    NamedFileCopy copy(source.path(), destination.path(), u"data.bin");
    // With or without a trailing backslash on the root, the same paths.
    EXPECT_EQ(copy.Run(platform::ToWindowsPath(source.path()) + u"\\"), 1u);
    EXPECT_EQ(ReadWholeFile(destination.path() / "data.bin"), "fresh");
    struct stat status {};
    ASSERT_EQ(stat((destination.path() / "data.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1450000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 7);
}

TEST(CopyActionTest, AVanishedFileOrAnUnreadableFolderCopiesNothingWithoutFailing) {
    TemporaryFolder source, destination;
    NamedFileCopy gone(source.path(), destination.path(), u"gone.txt");
    EXPECT_EQ(gone.Run(), 0u);
    // The destination exists, so the walk gets past its first step and then finds no names to
    // visit in the missing source folder.
    NamedFileCopy noFolder(source.path() / "missing", destination.path(), u"gone.txt");
    EXPECT_EQ(noFolder.Run(), 0u);
}

TEST(CopyActionTest, AMatchingEntryThatIsNoFileFailsTheCopyWithItsSystemError) {
    TemporaryFolder source, destination;
    // Opening a FIFO for reading can block until a writer appears, so the copy has to refuse it
    // and not wait. The name matches, hence the refusal must surface as a failure and not as a
    // skipped file.
    ASSERT_EQ(mkfifo((source.path() / "queue").c_str(), 0600), 0);
    NamedFileCopy copy(source.path(), destination.path(), u"queue");
    try {
        copy.Run();
        FAIL() << "a FIFO is never read";
    } catch (const CFerrolinException& failure) {
        const std::u16string expectedEnd =
            u" on file " + platform::ToWindowsPath(source.path()) + u"\\queue";
        EXPECT_EQ(failure.GetMessage().rfind(u"Copy of file failed with error ", 0), 0u);
        EXPECT_TRUE(failure.GetMessage().ends_with(expectedEnd));
    }
}

TEST(CopyActionTest, ADestinationThatCannotBeMadeFailsTheWalk) {
    TemporaryFolder source, destination;
    source.Write("a.txt", "x");
    // Two levels are absent and the visitor creates one, so the walk fails at the folder, before
    // any file is visited.
    NamedFileCopy copy(source.path(), destination.path() / "missing" / "deeper", u"a.txt");
    try {
        copy.Run();
        FAIL() << "the destination's parent is missing";
    } catch (const CFerrolinException& failure) {
        EXPECT_EQ(failure.GetMessage().rfind(u"Creation of directory failed with error ", 0), 0u);
        // The message shows the path as it was used: with the long-path prefix, and with the
        // trailing backslash left by joining the root to the empty relative folder.
        EXPECT_TRUE(failure.GetMessage().ends_with(
            u" on directory \\\\?\\" +
            platform::ToWindowsPath(destination.path() / "missing" / "deeper") + u"\\"));
    }
}

TEST(CopyActionTest, FiltersAreAskedInOrderUntilOneRefuses) {
    const std::vector<std::u16string> patterns = {u"a.txt", u"B.TXT"};
    CFilespecCopyFilter byName(patterns);
    EXPECT_TRUE(byName.IsFileMatch(u"C:\\x\\b.txt"));
    EXPECT_FALSE(byName.IsFileMatch(u"C:\\x\\c.txt"));
    const std::vector<std::u16string> none;
    CFilespecCopyFilter everything(none);
    EXPECT_TRUE(everything.IsFileMatch(u"C:\\x\\c.txt"));
    EXPECT_FALSE(MatchesFilePattern(u"a.txt", u"a.tx"));

    // A named variable, because the actions hold references to their roots; a temporary string
    // built from a literal would be gone after the constructor call.
    const std::u16string root = u"C:\\src";
    CIncludeAllCopyFilter all;
    CCopyAction noFilters(root, root, {});
    EXPECT_TRUE(noFilters.PassesFilters(u"C:\\src\\c.txt"));
    CCopyAction chained(root, root, {&all, &byName});
    // The accept-all filter lets c.txt through and the name filter then refuses it, so one refusal
    // is enough.
    EXPECT_FALSE(chained.PassesFilters(u"C:\\src\\c.txt"));
    EXPECT_TRUE(chained.PassesFilters(u"C:\\src\\A.TXT"));
}

} // namespace
} // namespace tvn::crawler
