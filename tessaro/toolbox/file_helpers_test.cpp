/*
 * Runs the file helpers on real files below a temporary folder. A test builds a small tree with
 * std::filesystem, calls a helper with paths in Windows or Linux form, then compares the result
 * code and what is left on disk. FileHelpersTest owns the temporary folder, and RecycleTest adds
 * an environment setting that moves the trash into it. Failures are provoked rather than
 * simulated: missing folders, an entry that cannot be deleted, a file size limit, or a scripted
 * user who stops the copy. Several copy tests end by listing the folder, so that a forgotten
 * temporary file shows up.
 */
#include "tessaro/toolbox/file_helpers.h"

#include "platform/files/test_support/child_process.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"
#include "platform/win32/modules.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// Changes only the encoding and keeps the slashes, so tests that use it pass the Linux form of a
// path to the helpers.
std::u16string Wide(const fs::path& path) {
    return platform::Utf8ToUtf16(path.string());
}

// The same path as the program's callers write it: drive C and backslashes.
std::u16string WindowsForm(const fs::path& path) {
    return platform::ToWindowsPath(path);
}

// Sorted because a directory iterator promises no order and the callers compare with fixed lists.
// Hidden files are included, so a left-over temporary file is seen whatever its name; sub-folders
// are named but not entered.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fills data so that misplaced blocks are noticed. i * 7 alone repeats every 256 bytes and would
// make all 1 MiB blocks equal; i / 251 shifts the sequence. Byte 0 is 0, byte 1048576 is 0 + 4177,
// cut to 81, and byte 2097152 is 0 + 8355, cut to 163, so a repeated or swapped block does not
// compare equal.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// An entry that the tree deletion cannot remove: a folder it may not list
// (ordinary users) or an immutable file (the superuser, where the file system
// allows it). Undone by the destructor.
class UndeletableEntry {
public:
    // Permission bits do not stop the superuser, hence the two ways. `folder` must already exist
    // for the immutable file, because an output stream creates no folders. Callers must ask
    // ready() first: it stays false where the file system refuses the attribute.
    explicit UndeletableEntry(const fs::path& folder) {
        if (::geteuid() != 0) {
            locked_ = folder / "locked";
            fs::create_directories(locked_);
            // The file must go in before the permissions are taken away. It also matters for the
            // effect: an empty folder could be removed through its parent without being listed, a
            // filled one cannot.
            std::ofstream(locked_ / "inside") << "x";
            fs::permissions(locked_, fs::perms::none);
            ready_ = true;
            return;
        }
        immutable_ = folder / "immutable";
        std::ofstream(immutable_) << "x";
        ready_ = SetImmutable(true);
    }
    // Runs before the fixture's temporary folder is destroyed, since the object is a local of the
    // test, so the tree can be removed again by then.
    ~UndeletableEntry() {
        if (!locked_.empty())
            fs::permissions(locked_, fs::perms::owner_all);
        if (!immutable_.empty())
            SetImmutable(false);
    }
    bool ready() const { return ready_; }

private:
    // Sets or clears the immutable attribute and tells whether that worked. Opening for reading is
    // enough for the ioctl, and it is the only mode that works for clearing, because an immutable
    // file cannot be opened for writing.
    bool SetImmutable(bool on) {
        const int descriptor = ::open(immutable_.c_str(), O_RDONLY);
        if (descriptor < 0)
            return false;
        int flags = 0;
        // The call that sets flags replaces the whole set, so the present flags are read first and
        // one bit is changed.
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Skipped when reading failed; otherwise a flag set built from 0 would wipe the file's
        // other attributes.
        done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(descriptor);
        return done;
    }

    // At most one of the two paths is filled, and the destructor tells from the empty one what it
    // need not undo.
    fs::path locked_;
    fs::path immutable_;
    bool ready_ = false;
};

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class FileHelpersTest : public ::testing::Test {
protected:
    TemporaryFolder temp;
};

// --- CreatePathW ------------------------------------------------------------

TEST_F(FileHelpersTest, CreatePathCreatesMissingLevelsAndAnswersByWhatWasThere) {
    temp.Write("file", "x");
    fs::create_directories(temp.path() / "existing");
    struct Case {
        std::u16string path;
        int expected;
        const char* mustExist;
    };
    const Case cases[] = {
        {WindowsForm(temp.path() / "existing"), -1, "existing"},
        {WindowsForm(temp.path() / "a" / "b" / "c"), 1, "a/b/c"},
        {Wide(temp.path() / "x" / "y" / "z"), 1, "x/y/z"},
        {WindowsForm(temp.path() / "new") + u"\\", 1, "new"},
    };
    for (const Case& c : cases) {
        // CreatePathW edits its argument, so it gets a copy; the case stays unchanged for the
        // failure message.
        std::u16string path = c.path;
        EXPECT_EQ(CreatePathW(path), c.expected) << platform::Utf16ToUtf8(c.path);
        EXPECT_TRUE(fs::is_directory(temp.path() / c.mustExist)) << c.mustExist;
    }
}

TEST_F(FileHelpersTest, CreatePathDropsOneTrailingSeparatorFromTheCallersText) {
    std::u16string path = WindowsForm(temp.path() / "folder") + u"\\";
    CreatePathW(path);
    EXPECT_EQ(path, WindowsForm(temp.path() / "folder"));
}

TEST_F(FileHelpersTest, CreatePathOverAFileFailsWithFileExists) {
    temp.Write("file", "x");
    std::u16string path = WindowsForm(temp.path() / "file");
    // Clears the error first, so that a value left by an earlier call cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(CreatePathW(path), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(fs::is_regular_file(temp.path() / "file"));
}

// --- DeletePath -------------------------------------------------------------

TEST_F(FileHelpersTest, DeletePathRemovesTreeWithReadOnlyFilesAndFolders) {
    temp.Write("tree/a.txt", "a");
    temp.Write("tree/sub/deeper/b.txt", "b");
    fs::permissions(temp.path() / "tree/a.txt", fs::perms::owner_read);
    // Without write permission on "deeper" an ordinary user cannot remove b.txt from it, so the
    // deletion has to restore that right first. The read-only a.txt is different: on Linux the
    // folder's permissions decide whether an entry may be removed, not the file's.
    fs::permissions(temp.path() / "tree/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(DeletePath(WindowsForm(temp.path() / "tree")), 0);
    EXPECT_FALSE(fs::exists(temp.path() / "tree"));
}

TEST_F(FileHelpersTest, DeletePathOfMissingFolderCannotList) {
    EXPECT_EQ(DeletePath(WindowsForm(temp.path() / "missing")), CodeFolderNotListed);
}

TEST_F(FileHelpersTest, DeletePathRemovesLinksWithoutTouchingWhatTheyPointTo) {
    temp.Write("outside/keep.txt", "keep");
    temp.Write("tree/file.txt", "x");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "tree/folder-link");
    fs::create_symlink(temp.path() / "outside/keep.txt", temp.path() / "tree/file-link");
    // Here the path handed to DeletePath is itself a link, not just an entry met inside the tree.
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "top-link");

    EXPECT_EQ(DeletePath(WindowsForm(temp.path() / "tree")), 0);
    EXPECT_EQ(DeletePath(WindowsForm(temp.path() / "top-link")), 0);

    // symlink_status looks at the link itself. A plain exists() follows links and would report a
    // remaining dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "top-link")));
    EXPECT_EQ(ReadWholeFile(temp.path() / "outside/keep.txt"), "keep");
}

TEST_F(FileHelpersTest, DeletePathReportsAFailureEvenWhenLaterEntriesSucceed) {
    // Files are created on both sides of the blocker because the listing order is not fixed. With
    // 40 of them some very likely come after the failing entry, where a later success could
    // overwrite the remembered failure.
    for (int i = 0; i < 20; ++i)
        temp.Write("tree/file" + std::to_string(i), "x");
    UndeletableEntry blocker(temp.path() / "tree");
    if (!blocker.ready())
        GTEST_SKIP() << "no way to make an entry undeletable here";
    for (int i = 0; i < 20; ++i)
        temp.Write("tree/later" + std::to_string(i), "x");

    // Only a non-zero code is required, because the code depends on which kind of entry blocks the
    // deletion.
    EXPECT_NE(DeletePath(WindowsForm(temp.path() / "tree")), 0);
    EXPECT_FALSE(fs::exists(temp.path() / "tree/file0"));
    EXPECT_FALSE(fs::exists(temp.path() / "tree/later19"));
}

// --- Listings ----------------------------------------------------------------

TEST_F(FileHelpersTest, GetFolderListAppendsSubFoldersOnly) {
    fs::create_directories(temp.path() / "one");
    fs::create_directories(temp.path() / "two/three");
    temp.Write("file.txt", "x");
    // The entry already in the list must survive, as the helper appends and does not clear.
    std::list<std::u16string> folders{u"kept"};
    EXPECT_EQ(GetFolderList(WindowsForm(temp.path()), folders), 0);
    EXPECT_THAT(folders, UnorderedElementsAre(u"kept", u"one", u"two"));

    std::list<std::u16string> none;
    EXPECT_EQ(GetFolderList(WindowsForm(temp.path() / "missing"), none), CodeFolderNotListed);
    EXPECT_TRUE(none.empty());
}

// Two names that differ only in bytes that are not UTF-8 stay two names, and each
// leads back to its own folder; a link to a folder is listed as a folder.
TEST_F(FileHelpersTest, GetFolderListKeepsNamesThatAreNotUtf8Apart) {
    // A lone 0xFC or 0xFD byte is not valid UTF-8. The escape ends before the "n", which is not a
    // hexadecimal digit.
    fs::create_directories(temp.path() / "M\xfcnchen");
    fs::create_directories(temp.path() / "M\xfdnchen");
    temp.Write("M\xfcnchen/inside.txt", "x");
    fs::create_directory_symlink(temp.path() / "M\xfdnchen", temp.path() / "link");
    const std::u16string base = WindowsForm(temp.path());
    std::list<std::u16string> folders;
    EXPECT_EQ(GetFolderList(base, folders), 0);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_THAT(folders, ::testing::Contains(u"link"));
    // Leaves exactly the two folders, so front and back below are the two names to tell apart.
    folders.remove(u"link");
    EXPECT_NE(folders.front(), folders.back());
    std::vector<std::u16string> inner;
    for (const std::u16string& name : folders) {
        std::list<std::u16string> below;
        // Uses the listed name as a path again. If the conversion replaced the bad byte by a
        // common substitute, the two names would be equal and neither folder would be found.
        EXPECT_EQ(GetFolderList(base + u"\\" + name, below), 0) << platform::Utf16ToUtf8(name);
        ULONGLONG total = 0;
        DWORD subfolders = 0;
        DWORD files = 0;
        GetFolderTreeSize(base + u"\\" + name, &total, true, &subfolders, &files,
                          [&](std::u16string_view file) { inner.emplace_back(file); });
    }
    // Only the first folder holds a file, so one hit proves the mapping: if both names led to that
    // folder the file would appear twice, and if both led to the other one not at all.
    EXPECT_THAT(inner, UnorderedElementsAre(u"inside.txt"));
}

TEST_F(FileHelpersTest, GetExeListTakesNamesEndingInLowerCaseExe) {
    // Each other name breaks one rule: "UPPER.EXE" the case, ".exe" has nothing before the ending,
    // "a.exe.txt" does not end in it, and in "b.exe.exe" the first ".exe" is at index 1 and not at
    // the end.
    for (const char* name : {"setup.exe", "UPPER.EXE", ".exe", "a.exe.txt", "b.exe.exe", "readme"})
        temp.Write(name, "x");
    std::list<std::u16string> programs;
    EXPECT_EQ(GetExeList(WindowsForm(temp.path()), programs), 0);
    EXPECT_THAT(programs, UnorderedElementsAre(u"setup.exe"));
}

// --- copyFileW --------------------------------------------------------------

TEST_F(FileHelpersTest, CopyCopiesAllBytesAndRedrawsAfterEveryBlock) {
    // Two full blocks and a rest of 12345 bytes, so three blocks are copied and the last one is
    // short.
    const std::string data = Pattern(2 * 1048576 + 12345);
    temp.Write("source.bin", data);
    ScriptedProgress progress;
    EXPECT_EQ(copyFileW(WindowsForm(temp.path() / "source.bin"),
                        WindowsForm(temp.path() / "target.bin"), &progress),
              0);
    EXPECT_EQ(ReadWholeFile(temp.path() / "target.bin"), data);
    // At least three, one for each block; a further redraw is allowed. The next check ties each
    // redraw to one question whether to stop.
    EXPECT_GE(progress.refreshes, 3);
    EXPECT_EQ(progress.stopQueries, progress.refreshes);
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"source.bin", "target.bin"}));
}

TEST_F(FileHelpersTest, CopyReplacesAnExistingTargetAndKeepsItsPermissions) {
    temp.Write("source", "new content");
    // The old text is longer than the new one, so a tail left over from it would show in the
    // comparison.
    const fs::path target = temp.Write("target", "old content that is longer");
    // The target is replaced by a new file, which would otherwise get default permissions; the
    // copy has to carry over those of the old target.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(copyFileW(Wide(temp.path() / "source"), Wide(target), nullptr), 0);
    EXPECT_EQ(ReadWholeFile(target), "new content");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Files are replaced, never written in place: a link at the target is
// replaced by the new file and what it names stays untouched.
TEST_F(FileHelpersTest, SavingOntoALinkReplacesTheLinkNeverTheFileItNames) {
    temp.Write("source", "new");
    const fs::path real = temp.Write("elsewhere/real", "old");
    using Save = std::function<int(const fs::path& target)>;
    const std::pair<const char*, Save> savers[] = {
        {"copyFileW",
         [&](const fs::path& target) {
             return copyFileW(Wide(temp.path() / "source"), Wide(target), nullptr);
         }},
        {"SaveFileAs", [&](const fs::path& target) { return SaveFileAs("new", Wide(target), 0); }},
    };
    for (const auto& [name, save] : savers) {
        // The second link dangles. Opening such a link for writing would create the file it names,
        // which the last check of this test rules out.
        for (const fs::path& pointsTo : {real, temp.path() / "nowhere"}) {
            const fs::path link = temp.path() / "link";
            fs::create_symlink(pointsTo, link);
            EXPECT_EQ(save(link), 0) << name;
            EXPECT_FALSE(fs::is_symlink(link)) << name;
            EXPECT_EQ(ReadWholeFile(link), "new") << name;
            // Frees the name, as create_symlink fails when the entry exists.
            fs::remove(link);
        }
    }
    EXPECT_EQ(ReadWholeFile(real), "old");
    EXPECT_FALSE(tvn::testfiles::EntryExists(temp.path() / "nowhere"));
}

TEST_F(FileHelpersTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const std::string big = Pattern(256 * 1024);
    temp.Write("source", big);
    const fs::path target = temp.Write("target", "old content");
    using Save = std::function<int()>;
    const std::pair<const char*, Save> savers[] = {
        {"copyFileW",
         [&] { return copyFileW(Wide(temp.path() / "source"), Wide(target), nullptr); }},
        {"SaveFileAs", [&] { return SaveFileAs(big, Wide(target), 0); }},
    };
    for (const auto& [name, save] : savers) {
        // The limit of 64 KiB stands in for the full disk: the 256 KiB of data cannot be written
        // completely. Any failure code becomes 1, because the two savers fail with different
        // codes.
        const int result = platform::RunWithFileSizeLimit(64 * 1024, [&] { return save() == 0 ? 0 : 1; });
        EXPECT_EQ(result, 1) << name;
        EXPECT_EQ(ReadWholeFile(target), "old content") << name;
        EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"source", "target"})) << name;
    }
}

TEST_F(FileHelpersTest, CopyOntoTheSameFileUnderAnotherNameCopiesNothing) {
    const fs::path file = temp.Write("data.txt", "precious");
    fs::create_symlink(file, temp.path() / "symbolic");
    fs::create_hard_link(file, temp.path() / "hard");
    // The last spelling below goes through "sub" and back by "..", which the file system resolves
    // only if that folder exists.
    fs::create_directories(temp.path() / "sub");
    const std::u16string source = WindowsForm(file);
    const std::u16string others[] = {
        Wide(temp.path()) + u"/data.txt",  // slashes for backslashes
        Wide(temp.path()) + u"//data.txt", // doubled separators
        WindowsForm(temp.path() / "symbolic"),
        WindowsForm(temp.path() / "hard"),
        WindowsForm(temp.path() / "sub") + u"\\..\\data.txt",
    };
    for (const std::u16string& other : others) {
        EXPECT_EQ(copyFileW(source, other, nullptr), 0) << platform::Utf16ToUtf8(other);
        // The other direction as well, so each spelling is used once as the source and once as the
        // target.
        EXPECT_EQ(copyFileW(other, source, nullptr), 0) << platform::Utf16ToUtf8(other);
        EXPECT_EQ(ReadWholeFile(file), "precious");
    }
}

TEST_F(FileHelpersTest, CopyStoppedByTheUserLeavesTheOldTargetUntouched) {
    temp.Write("source.bin", Pattern(3 * 1048576));
    const fs::path target = temp.Write("target.bin", "previous version");
    // The argument is the number of stop questions answered with "go on": with 0 the copy ends
    // after one redraw, with 1, as in the next test, after two.
    ScriptedProgress progress(0);
    EXPECT_EQ(copyFileW(Wide(temp.path() / "source.bin"), Wide(target), &progress),
              CodeStoppedByUser);
    EXPECT_EQ(progress.refreshes, 1);
    EXPECT_EQ(ReadWholeFile(target), "previous version");
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"source.bin", "target.bin"}));
}

TEST_F(FileHelpersTest, CopyStoppedAfterTheFirstBlockCreatesNoTarget) {
    temp.Write("source.bin", Pattern(3 * 1048576));
    ScriptedProgress progress(1);
    EXPECT_EQ(
        copyFileW(Wide(temp.path() / "source.bin"), Wide(temp.path() / "target.bin"), &progress),
        CodeStoppedByUser);
    EXPECT_EQ(progress.refreshes, 2);
    // Blocks were already copied when the stop came, so this shows that they never reached the
    // target's name and that their temporary file was removed.
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"source.bin"}));
}

TEST_F(FileHelpersTest, CopyThatCannotOpenItsFilesFails) {
    temp.Write("source", "x");
    fs::create_directories(temp.path() / "folder");
    struct Case {
        const char* source;
        const char* target;
    };
    // In the last case the source is a folder, which Linux lets a program open for reading; only
    // the read fails. That is why opening and reading share one code.
    const Case cases[] = {
        {"missing", "target"},
        {"source", "no-such-folder/target"},
        {"source", "folder"},
        {"folder", "target"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copyFileW(Wide(temp.path() / c.source), Wide(temp.path() / c.target), nullptr),
                  CodeCopyOpenOrReadFailed)
            << c.source << " -> " << c.target;
    }
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"folder", "source"}));
    // A folder as the target must not be taken to mean "copy into it".
    EXPECT_TRUE(fs::is_empty(temp.path() / "folder"));
}

// --- SaveFileAs -------------------------------------------------------------

TEST_F(FileHelpersTest, SaveFileAsWritesEveryByteOrTheDecodedBytes) {
    // The length is given because the text holds zero bytes; without it the string would end after
    // "a".
    const std::string withZeros("a\0b\0\0c", 6);
    // Offset 5: the escapes stand for 5, 6 and 44; 0x3C stands for 0x41.
    const std::string encoded("\x05\x01\x01\x01\x02\x01\x03\x3C", 8);
    struct Case {
        std::string data;
        int decode;
        std::string expected;
    };
    // The same encoded text appears with both flags, since the flag alone decides about decoding.
    // Empty text counts as decodable although it has no offset byte.
    const Case cases[] = {
        {withZeros, 0, withZeros},
        {encoded, 1, std::string("\x05\x06\x2C\x41", 4)},
        {encoded, 0, encoded},
        {"", 1, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has its own file, so the result of an earlier case cannot pass for a later
        // one.
        const fs::path target = temp.path() / ("out" + std::to_string(index++));
        EXPECT_EQ(SaveFileAs(c.data, Wide(target), c.decode), 0);
        EXPECT_EQ(ReadWholeFile(target), c.expected);
    }
}

TEST_F(FileHelpersTest, SaveFileAsWithoutTargetWritesNothing) {
    EXPECT_EQ(SaveFileAs("data", u"", 0), 0);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(FileHelpersTest, SaveFileAsRefusesTextThatDoesNotDecode) {
    const fs::path target = temp.path() / "out";
    // The text begins well, but 0x01 is followed by 0x04, which is no valid escape. The error
    // comes after a decodable byte, and still no file may appear.
    EXPECT_EQ(SaveFileAs(std::string("\x05\x41\x01\x04\x42", 5), Wide(target), 1),
              CodeFileNotWritten);
    EXPECT_FALSE(fs::exists(target));
    // The same code for a different reason: missing parent folders are not created for the target.
    EXPECT_EQ(SaveFileAs("x", Wide(temp.path() / "missing/out"), 0), CodeFileNotWritten);
}

// --- Existence and sizes ------------------------------------------------------

TEST_F(FileHelpersTest, FolderExistFindsFilesAndFolders) {
    temp.Write("file.txt", "x");
    fs::create_directories(temp.path() / "sub");
    EXPECT_TRUE(FolderExist(u"file.txt", WindowsForm(temp.path())));
    EXPECT_TRUE(FolderExist(u"sub", WindowsForm(temp.path())));
    EXPECT_FALSE(FolderExist(u"other", WindowsForm(temp.path())));
    // An empty name must be refused explicitly, because joined to the folder it would name the
    // folder itself, which exists.
    EXPECT_FALSE(FolderExist(u"", WindowsForm(temp.path())));
}

TEST_F(FileHelpersTest, GetFileSize64ReadsFilesOnly) {
    temp.Write("file", std::string(70000, 'x'));
    fs::create_directories(temp.path() / "folder");
    ULONGLONG size = 0;
    EXPECT_EQ(GetFileSize64(WindowsForm(temp.path() / "file"), size), 0);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(GetFileSize64(WindowsForm(temp.path() / "missing"), size), CodeFolderNotListed);
    // Linux opens a folder for reading without an error, so success in opening is not enough for
    // the helper to report a size.
    EXPECT_EQ(GetFileSize64(WindowsForm(temp.path() / "folder"), size), CodeFolderNotListed);
}

TEST_F(FileHelpersTest, GetFolderTreeSizeAddsBytesAndCountsTheTree) {
    temp.Write("top.txt", std::string(10, 'x'));
    temp.Write("a/one.txt", std::string(100, 'x'));
    temp.Write("a/b/two.txt", std::string(1000, 'x'));
    fs::create_directories(temp.path() / "empty");
    // A link back up would make a walk that follows links endless.
    fs::create_directory_symlink(temp.path(), temp.path() / "a/loop");

    // The total starts at 5 because sizes are added to it; the counts start at 99 because they are
    // to be overwritten.
    ULONGLONG total = 5;
    DWORD folders = 99;
    DWORD files = 99;
    std::vector<std::u16string> seen;
    GetFolderTreeSize(WindowsForm(temp.path()), &total, true, &folders, &files,
                      [&](std::u16string_view name) { seen.emplace_back(name); });
    EXPECT_EQ(total, 5u + 10 + 100 + 1000);
    // The folders are "a", "a/b" and "empty"; the starting folder is not counted. The four files
    // are the three written ones and the link "loop", which adds no bytes.
    EXPECT_EQ(folders, 3u);
    EXPECT_EQ(files, 4u);
    EXPECT_THAT(seen, UnorderedElementsAre(u"top.txt", u"one.txt", u"two.txt", u"loop"));

    total = 0;
    // Without recursion only top.txt counts, and the folder count is 0 although sub-folders exist.
    // The empty callback must be accepted too.
    GetFolderTreeSize(WindowsForm(temp.path()), &total, false, &folders, &files, nullptr);
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(folders, 0u);
    EXPECT_EQ(files, 1u);
}

// --- Deleting and the trash ---------------------------------------------------

class RecycleTest : public FileHelpersTest {
protected:
    // The user's trash lies in "Trash" below XDG_DATA_HOME. Without this setting the tests would
    // fill the real trash of whoever runs them. The "data" folder is not created here, so
    // recycling has to create it.
    void SetUp() override { environment.Set("XDG_DATA_HOME", (temp.path() / "data").string()); }
    fs::path Trash() const { return temp.path() / "data/Trash"; }
    ScopedEnvironment environment;
};

TEST_F(RecycleTest, DeleteWithoutRecycleRemovesFilesOnly) {
    const fs::path file = temp.Write("docs/file.txt", "x");
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(file), false), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(file), false), 1);
    // "docs" is empty by now, so the refusal comes from its being a folder and not from its
    // contents.
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(temp.path() / "docs"), false), 1);
    EXPECT_TRUE(fs::exists(temp.path() / "docs"));
    EXPECT_FALSE(fs::exists(Trash()));
}

TEST_F(RecycleTest, RecycledFilesCanBeRestoredFromTheTrash) {
    const fs::path first = temp.Write("docs/report 1.txt", "first");
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(first), true), 0);
    // Writes the same path again, so the second recycling meets a name that the trash already
    // holds.
    const fs::path second = temp.Write("docs/report 1.txt", "second");
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(second), true), 0);

    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadWholeFile(Trash() / "files/report 1.txt"), "first");
    // The number goes after the whole name, extension included, and the info file carries the same
    // numbered name; that pairing is what leads a restore back to the original path.
    EXPECT_EQ(ReadWholeFile(Trash() / "files/report 1.txt.2"), "second");
    const std::string info = ReadWholeFile(Trash() / "info/report 1.txt.trashinfo");
    // The info file stores the path percent-encoded: the space becomes %20 and the slashes stay.
    // Only the file name is escaped here, so the temporary folder's own path must hold no
    // character that needs escaping.
    const std::string escaped = (temp.path() / "docs").string() + "/report%201.txt";
    EXPECT_THAT(info, ::testing::StartsWith("[Trash Info]\nPath=" + escaped + "\n"));
    EXPECT_THAT(info, ::testing::ContainsRegex("\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T"
                                               "[0-9]{2}:[0-9]{2}:[0-9]{2}\n$"));
    EXPECT_TRUE(fs::exists(Trash() / "info/report 1.txt.2.trashinfo"));
}

TEST_F(RecycleTest, RecycleTakesFoldersAndReportsMissingFiles) {
    temp.Write("docs/folder/inner.txt", "x");
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(temp.path() / "docs/folder"), true), 0);
    EXPECT_EQ(ReadWholeFile(Trash() / "files/folder/inner.txt"), "x");
    EXPECT_EQ(DeleteFileOrRecycle(WindowsForm(temp.path() / "docs/none"), true),
              static_cast<int>(ERROR_FILE_NOT_FOUND));
    // An info file without its file would be a trash entry that cannot be restored.
    EXPECT_FALSE(fs::exists(Trash() / "info/none.trashinfo"));
}

// --- The program's folder -----------------------------------------------------

TEST_F(FileHelpersTest, GetModuleFolderSplitsTheProgramPath) {
    ScopedEnvironment environment;
    // The variable decides the folder, while the file name still comes from the running test
    // program. The "program" folder is never created, so the answer cannot depend on its existing.
    environment.Set("TESSARO_PROGRAM_DIR", (temp.path() / "program").string());
    std::u16string folder;
    std::u16string name;
    EXPECT_EQ(GetModuleFolder(folder, &name), WindowsForm(temp.path() / "program"));
    EXPECT_EQ(folder, WindowsForm(temp.path() / "program"));
    EXPECT_EQ(name, Wide(platform::ExecutablePath().filename()));
    EXPECT_NE(folder.back(), u'\\');
}

} // namespace
