/*
 * Checks the path helpers against literal paths, the process's current folder and real temporary
 * files. The tests that create files first point TMPDIR at a folder of their own, so the private
 * folder is made inside it and the user's real one is left alone. They then look at the disk
 * itself for type, size, mode and leftovers, because a returned name alone would not show them.
 */
#include "kessaro_crawler/upload/path_helpers.h"

#include "platform/places/places.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using testfiles::ScopedEnvironment;
using testfiles::TemporaryFolder;

struct PathPartCase {
    std::u16string path;
    std::u16string fileName;
    std::u16string extension;
    std::u16string drive;
};

// The dot search does not stop at a backslash, so "C:\My.Folder\README" has the extension
// "Folder\README". A forward slash splits nothing, so "C:/Data/report.txt" is its own file name.
TEST(PathHelpersTest, PartsOfAPathFollowTheBackslashAndTheLastDot) {
    const PathPartCase cases[] = {
        {u"C:\\Data\\report.txt", u"report.txt", u"txt", u"C:"},
        {u"C:\\Data\\Folder\\", u"", u"", u"C:"},
        {u"report", u"report", u"", u""},
        {u"name.", u"name.", u".", u""},
        {u"C:/Data/report.txt", u"C:/Data/report.txt", u"txt", u"C:"},
        {u"C:\\My.Folder\\README", u"README", u"Folder\\README", u"C:"},
        {u"\\\\server\\share\\file.doc", u"file.doc", u"doc", u""},
        {u"d:\\x.tar.gz", u"x.tar.gz", u"gz", u"d:"},
    };
    for (const PathPartCase& item : cases) {
        // Copying each UTF-16 unit into a char is enough for the trace, as these paths are all
        // ASCII.
        SCOPED_TRACE(std::string(item.path.begin(), item.path.end()));
        EXPECT_EQ(GetFileNameOfPath(item.path), item.fileName);
        EXPECT_EQ(GetExtensionOfPath(item.path), item.extension);
        EXPECT_EQ(GetDriveOfPath(item.path), item.drive);
    }
}

TEST(PathHelpersTest, FolderAndFullFormComeFromTheCurrentFolderForRelativePaths) {
    std::u16string current = platform::ToWindowsPath(fs::current_path());
    // A current folder that is a root may end in a backslash already; a second one would spoil the
    // comparisons.
    if (!current.ends_with(u'\\'))
        current += u'\\';
    EXPECT_EQ(GetFolderOfPath(u"report.txt"), current);
    EXPECT_EQ(GetFolderOfPath(u"C:\\Data\\Mail\\"), u"C:\\Data\\Mail\\");
    EXPECT_EQ(GetFolderOfPath(u"C:\\Data\\Mail\\inbox.db"), u"C:\\Data\\Mail\\");
    EXPECT_EQ(GetFullPathOf(u"a\\..\\b.txt"), current + u"b.txt");

    bool resolved = false;
    EXPECT_EQ(ResolveFullPath(u"", resolved), u"");
    EXPECT_TRUE(resolved);
    // 3 + 1100 = 1103 characters do not fit the 1040 limit, so the input must come back as it was.
    const std::u16string tooLong = u"C:\\" + std::u16string(1100, u'x');
    EXPECT_EQ(GetFullPathOf(tooLong), tooLong);
}

TEST(PathHelpersTest, TemporaryNamesAreFreshPrivateAndOurs) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.Set("TMPDIR", temp.Narrow());

    // Both prefixes shorten to "tmp", so the names can differ only after it. The second call also
    // clears leftovers under that prefix, and the first file must survive this because its process
    // still runs.
    const std::u16string first = MakeTempFileName(u"tmpfile");
    const std::u16string second = MakeTempFileName(u"tmp");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // The prefix's first three characters, six random ones (which may be "f" too), ".tmp".
    EXPECT_TRUE(GetFileNameOfPath(first).starts_with(u"tmp"));
    EXPECT_EQ(GetFileNameOfPath(first).size(), 3u + 6u + 4u);
    EXPECT_EQ(GetExtensionOfPath(first), u"tmp");
    const fs::path onDisk = platform::ToLinuxPath(first);
    EXPECT_TRUE(fs::is_regular_file(onDisk));
    EXPECT_EQ(fs::file_size(onDisk), 0u);
    // Not in the shared folder itself, but in one only this user may enter.
    EXPECT_NE(onDisk.parent_path(), temp.path());
    struct stat status {};
    ASSERT_EQ(stat(onDisk.parent_path().c_str(), &status), 0);
    // The mask 0077 picks the group and other bits; none of them may be set.
    EXPECT_EQ(status.st_mode & 0077, 0u);

    const std::u16string folder = MakeTempFolderName();
    EXPECT_TRUE(GetFileNameOfPath(folder).starts_with(u"fld"));
    EXPECT_TRUE(fs::is_directory(platform::ToLinuxPath(folder)));
    EXPECT_TRUE(fs::is_empty(platform::ToLinuxPath(folder)));
}

TEST(PathHelpersTest, WhatAnEndedProcessLeftIsRemovedBeforeANewNameIsMade) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.Set("TMPDIR", temp.Narrow());
    // The first call is made to learn where the private folder lies and to have it created.
    const fs::path privateFolder = platform::ToLinuxPath(MakeTempFileName(u"tmp")).parent_path();
    // The child exits at once and is reaped below, which yields the id of a process that has
    // really ended.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    // The leftover folder has an entry inside, so its removal has to be recursive.
    fs::create_directories(privateFolder / ("fld" + ended + "-abcdef") / "staged.db");
    std::ofstream(privateFolder / ("tmp" + ended + "-abcdef.tmp")) << "copy of a private file";

    // Each maker clears its own prefix: this call removes the "fld" leftover, the file call below
    // the "tmp" one.
    EXPECT_FALSE(MakeTempFolderName().empty());
    EXPECT_FALSE(fs::exists(privateFolder / ("fld" + ended + "-abcdef")));
    EXPECT_FALSE(MakeTempFileName(u"tmp").empty());
    EXPECT_FALSE(fs::exists(privateFolder / ("tmp" + ended + "-abcdef.tmp")));
}

TEST(PathHelpersTest, ASharedFolderInTheWayGivesNoName) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.Set("TMPDIR", temp.Narrow());
    // The same name PrivateTemporaryFolder builds, taken here before it can make the folder.
    const fs::path taken =
        temp.path() / (platform::ProgramName() + "-temp-" + std::to_string(geteuid()));
    fs::create_directory(taken);
    // Set apart from the creation, since the umask would take bits away from the mode of a new
    // folder.
    fs::permissions(taken, fs::perms(0777));
    EXPECT_EQ(MakeTempFileName(u"tmp"), u"");
    EXPECT_EQ(MakeTempFolderName(), u"");
}

} // namespace
} // namespace tvn::crawler
