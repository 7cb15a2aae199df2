/*
 * Checks the path helpers against tables of expected strings, the folder helpers against a real
 * temporary folder, and the error texts and console handler by direct calls. The path tests pin
 * exact backslashes, because the engine builds snapshot and target paths from these results.
 */
#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"

#include "platform/places/places.h"
#include "platform/win32/console_control.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using testfiles::TemporaryFolder;

TEST(ShadowCopyPathsTest, CombinePathPutsExactlyOneBackslashBetween) {
    struct Case {
        std::u16string folder, name, expected;
    };
    const Case cases[] = {
        {u"", u"file.txt", u"file.txt"},
        {u"C:\\", u"file.txt", u"C:\\file.txt"},
        {u"C:\\Data", u"", u"C:\\Data\\"},
        {u"C:\\Data", u"file.txt", u"C:\\Data\\file.txt"},
        {u"C:\\Data\\", u"sub\\file.txt", u"C:\\Data\\sub\\file.txt"},
    };
    for (const Case& item : cases)
        EXPECT_EQ(CombinePath(item.folder, item.name), item.expected);
    EXPECT_TRUE(StartsWithText(u"C:\\Data", u"C:\\"));
    EXPECT_FALSE(StartsWithText(u"C:", u"C:\\"));
    // The comparison is exact, so a drive letter in the other case does not match.
    EXPECT_FALSE(StartsWithText(u"c:\\Data", u"C:\\"));
    EXPECT_FALSE(EndsWithChar(u"", u'\\'));
}

TEST(ShadowCopyPathsTest, LongPathPrefixAndRebasing) {
    struct Case {
        std::u16string path, expected;
    };
    const Case prefixes[] = {
        {u"\\\\?\\C:\\Data", u"\\\\?\\C:\\Data"},
        {u"\\\\server\\share\\dir", u"\\\\?\\UNC\\server\\share\\dir"},
        {u"C:\\Data\\file", u"\\\\?\\C:\\Data\\file"},
    };
    for (const Case& item : prefixes) {
        std::u16string path = item.path;
        AddLongPathPrefix(path);
        EXPECT_EQ(path, item.expected);
    }
    // The old root "C:\" is 3 characters, which leaves "Data\Mail\". The device path has no
    // closing backslash, so one is put between.
    EXPECT_EQ(RebasePath(u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7",
                         u"C:\\Data\\Mail\\", u"C:\\"),
              u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7\\Data\\Mail\\");
    // Here 11 characters are dropped and "x\" remains; the new root already ends in a backslash
    // and gets no second one.
    EXPECT_EQ(RebasePath(u"D:\\snap\\", u"C:\\mnt\\vol\\x\\", u"C:\\mnt\\vol\\"), u"D:\\snap\\x\\");
    // A path shorter than the old root must not reach substr with a start past its end; the rest
    // is taken as empty.
    EXPECT_EQ(RebasePath(u"D:\\snap", u"C:\\", u"C:\\longer\\root\\"), u"D:\\snap\\");
}

TEST(ShadowCopyPathsTest, ComponentsDropEmptyPieces) {
    EXPECT_EQ(SplitPathComponents(u"\\a\\\\b\\"), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(GetFileNamePart(u"C:\\Data\\Mail\\"), u"Mail");
    EXPECT_EQ(GetFileNamePart(u""), u"");
    EXPECT_EQ(GetFileNamePart(u"C:\\Data\\inbox.db"), u"inbox.db");
}

// A file, a missing name, a missing parent and a file used as a parent all answer false; none of
// them may throw.
TEST(ShadowCopyFoldersTest, DirectoryExistsAnswersOnlyForFolders) {
    TemporaryFolder temp;
    const fs::path file = temp.Write("file.txt", "x");
    EXPECT_TRUE(DirectoryExists(platform::ToWindowsPath(temp.path())));
    EXPECT_FALSE(DirectoryExists(platform::ToWindowsPath(file)));
    EXPECT_FALSE(DirectoryExists(platform::ToWindowsPath(temp.path() / "missing")));
    EXPECT_FALSE(DirectoryExists(platform::ToWindowsPath(temp.path() / "missing" / "below")));
    EXPECT_FALSE(DirectoryExists(platform::ToWindowsPath(file / "below")));
}

TEST(ShadowCopyFoldersTest, CreateDirectoryTreeMakesWhatIsMissingAndNamesThePrefixItCannotMake) {
    TemporaryFolder temp;
    const std::u16string root = platform::ToWindowsPath(temp.path());
    CreateDirectoryTree(root + u"\\a\\b\\c");
    EXPECT_TRUE(fs::is_directory(temp.path() / "a" / "b" / "c"));
    // Existing folders are skipped, so a repeated call, here with a closing backslash, does
    // nothing.
    EXPECT_NO_THROW(CreateDirectoryTree(root + u"\\a\\b\\c\\"));

    temp.Write("a/file", "x");
    try {
        CreateDirectoryTree(root + u"\\a\\file\\d");
        FAIL() << "a file stands in the way";
    } catch (const CFerrolinException& failure) {
        // rfind with position 0 matches at the start alone, so this is a prefix test. The message
        // names the prefix that failed, "a\file\", and not the full path that was asked for.
        EXPECT_EQ(failure.GetMessage().rfind(
                      u"Failure creating directory " + root + u"\\a\\file\\ - ", 0),
                  0u);
        // DirectoryExists answers false for the file, so mkdir is tried and fails because the name
        // is taken: 183, already exists.
        EXPECT_NE(failure.GetMessage().find(u"(Error number 183)"), std::u16string::npos);
    }
}

TEST(ShadowCopyErrorsTest, ErrorTextsCarryTheSystemTextAndTheNumber) {
    // A code without a system text falls back to the bare number; 0x7FFF1234 is 2147422772 in
    // decimal.
    EXPECT_EQ(GetErrorText(0x7FFF1234), u"Error 2147422772");
    const std::u16string denied = GetErrorText(ERROR_ACCESS_DENIED);
    EXPECT_NE(denied.find(u" (Error number 5)"), std::u16string::npos);
    // Longer than the number part alone, so some system text stands before it. Its wording is left
    // open.
    EXPECT_GT(denied.size(), std::u16string(u" (Error number 5)").size());
    const CComException failure(static_cast<std::int32_t>(0x80042301), "engine.cpp", 42);
    EXPECT_EQ(failure.GetSourceFile(), u"engine.cpp");
    EXPECT_EQ(failure.GetLine(), 42);
}

TEST(ShadowCopyConsoleTest, EveryConsoleEventSetsTheCancelFlagAndCountsAsHandled) {
    for (DWORD type : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                       CTRL_SHUTDOWN_EVENT}) {
        // Cleared for each type, or the flag set by the first event would make the others pass.
        CopyCancelled = false;
        EXPECT_TRUE(ConsoleControlHandler(type));
        EXPECT_TRUE(CopyCancelled);
    }
    // The flag is shared by the whole process and must not stay set for later tests.
    CopyCancelled = false;
}

} // namespace
} // namespace tvn::crawler
