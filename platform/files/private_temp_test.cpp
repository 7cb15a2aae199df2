/*
 * Exercises the private folder, the unique names, the sweep and the remover against a real file
 * system. Each test works in its own TemporaryFolder, so entries of one cannot disturb another.
 * The sweep test needs a process id that has really ended, and gets it from a forked child.
 */
#include "platform/files/private_temp.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::TemporaryFolder;

mode_t ModeOf(const fs::path& path) {
    // lstat gives a link's own mode, and the mask drops the file type bits. The zeroed status
    // makes a failed lstat read as mode 0.
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(PrivateTempTest, PrivateFolderIsMadeOnceAndOnlyForItsOwner) {
    TemporaryFolder temp;
    const auto first = platform::EnsurePrivateFolder(temp.path(), "mine");
    ASSERT_TRUE(first);
    EXPECT_EQ(ModeOf(*first), 0700u);
    // The second call meets EEXIST in mkdir and passes on the checks alone.
    EXPECT_EQ(platform::EnsurePrivateFolder(temp.path(), "mine"), first);

    // A folder others may enter, a link and a file are all refused.
    fs::create_directory(temp.path() / "open");
    // Set explicitly because the umask may narrow the mode a new folder gets.
    fs::permissions(temp.path() / "open", fs::perms(0755));
    EXPECT_FALSE(platform::EnsurePrivateFolder(temp.path(), "open"));
    // The link leads to a folder that would itself pass, so only its being a link can cause the
    // refusal.
    fs::create_directory_symlink(*first, temp.path() / "link");
    EXPECT_FALSE(platform::EnsurePrivateFolder(temp.path(), "link"));
    temp.Write("file", "x");
    EXPECT_FALSE(platform::EnsurePrivateFolder(temp.path(), "file"));
}

TEST(PrivateTempTest, UniqueNamesAreFreshEmptyAndPrivate) {
    TemporaryFolder temp;
    const auto one = platform::MakeUniqueFile(temp.path(), "tmp", ".tmp");
    const auto two = platform::MakeUniqueFile(temp.path(), "tmp", ".tmp");
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    EXPECT_EQ(fs::file_size(*one), 0u);
    EXPECT_EQ(ModeOf(*one), 0600u);
    EXPECT_TRUE(one->filename().string().starts_with("tmp"));
    EXPECT_TRUE(one->filename().string().ends_with(".tmp"));

    const auto folder = platform::MakeUniqueFolder(temp.path(), "fld");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(ModeOf(*folder), 0700u);
    // No parent folders are created on the way: a missing one makes the creation fail.
    EXPECT_FALSE(platform::MakeUniqueFile(temp.path() / "missing", "tmp", ".tmp"));
}

TEST(PrivateTempTest, LeftoversOfEndedProcessesGoAndThoseOfLiveOnesStay) {
    TemporaryFolder temp;
    const pid_t child = fork();
    // _exit skips destructors, so the child does not remove the folder its parent still uses.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // Until it is reaped, an ended child still answers kill with signal 0 and would count as
    // running.
    waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    temp.Write("snap" + ended + "-abcdef/volume/file", "left behind");
    temp.Write("tmp" + ended + "-abcdef.tmp", "");
    const auto ours = platform::MakeUniqueFolder(temp.path(), "snap");
    ASSERT_TRUE(ours);
    temp.Write("snap1-notours", "");      // process 1 never ends
    temp.Write("snapshot-notes.txt", ""); // not a unique name at all

    platform::RemoveLeftoversOfEndedProcesses(temp.path(), "snap");
    EXPECT_FALSE(fs::exists(temp.path() / ("snap" + ended + "-abcdef")));
    EXPECT_TRUE(fs::exists(*ours));
    EXPECT_TRUE(fs::exists(temp.path() / "snap1-notours"));
    EXPECT_TRUE(fs::exists(temp.path() / "snapshot-notes.txt"));
    // Its maker has ended as well, but the sweep was given "snap", so other prefixes stay.
    EXPECT_TRUE(fs::exists(temp.path() / ("tmp" + ended + "-abcdef.tmp")));
}

TEST(PrivateTempTest, RemoverTakesTheWholeTreeButNotWhatLinksLeadTo) {
    TemporaryFolder temp;
    const fs::path kept = temp.Write("kept/file", "keep me");
    const fs::path tree = temp.path() / "tree";
    temp.Write("tree/a/b.txt", "x");
    // The link sits inside the tree and leads out to "kept": following it would delete the file
    // checked below.
    fs::create_directory_symlink(kept.parent_path(), tree / "link");
    { platform::FolderRemover remover(tree); }
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(kept));
}

} // namespace
