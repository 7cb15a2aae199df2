/*
 * Drives the unpacking of update archives end to end: archives are built on disk by the real zip
 * tool, by Python's zip writer or byte by byte, then given to the static unpack call or to an
 * archive object, and the result is read back from the folder. A target string goes in as the
 * folder and, after a success, comes out as the path of the last file, so it is set afresh before
 * each unpacking. The unpack limits and the flush observer outlive a single call, so a test that
 * changes them puts them back before it ends.
 */
#include "tessaro/update/unzip_file.h"

#include "tessaro/app_services/option_tolvane.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "testing/files/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ChildProcess;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

// Runs a program in a folder, as a shell user would; its exit code.
int RunIn(const fs::path& folder, std::vector<std::string> words) {
    // After -c the shell takes "sh" as its own name and the folder as $1; shift drops the folder,
    // leaving the words as "$@", each still one argument whatever characters it holds. Because of
    // exec the exit code is that of the program itself, and a failed cd ends with a code other
    // than 0, so the program is not run in the wrong folder.
    std::vector<std::string> arguments{"-c", "cd \"$1\" && shift && exec \"$@\" >/dev/null 2>&1", "sh",
                                       folder.string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ChildProcess child("/bin/sh", arguments);
    child.CloseInput();
    return child.Wait();
}

// Writes an archive with Python's zip writer, for entries Info-ZIP will not make:
// each name with the content "x".
void PythonZip(const fs::path& archive, const std::vector<std::string>& names) {
    // With -c, sys.argv[1] is the archive and the names start at argv[2]. They are passed on as
    // given, with "..", a leading "/" or backslashes in them; an empty list makes an archive
    // without entries.
    std::vector<std::string> arguments{"-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for n in sys.argv[2:]: z.writestr(n, 'x')\n",
                                       archive.string()};
    arguments.insert(arguments.end(), names.begin(), names.end());
    ChildProcess child("/usr/bin/python3", arguments);
    child.CloseInput();
    // ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
    ASSERT_EQ(child.Wait(), 0);
}

// Gives each test a temporary folder of its own with "src", where files to be packed are laid out,
// and "program", the target. Archives sit beside the two, which is why names given to zip, run
// inside src, begin with "../".
class UnzipTest : public ::testing::Test {
protected:
    UnzipTest() {
        fs::create_directories(folder_.path() / "src");
        fs::create_directories(folder_.path() / "program");
    }
    // `zip` run in the src folder with the arguments.
    void Zip(std::vector<std::string> words) {
        words.insert(words.begin(), "zip");
        ASSERT_EQ(RunIn(folder_.path() / "src", words), 0);
    }
    // Without a trailing separator; a test that wants one adds it.
    std::u16string Program() const { return folder_.Wide("program"); }

    TemporaryFolder folder_;
};

TEST_F(UnzipTest, UnpacksTheNewProgramWithItsModeAndNamesItsPath) {
    // The content is long and uniform with a different tail, so a file cut short or missing its
    // last block would not compare equal.
    const std::string program(200000, 'p');
    folder_.Write("src/tessaro.exe", program + "end");
    ::chmod((folder_.path() / "src/tessaro.exe").c_str(), 0755);
    Zip({"-q", "../update.zip", "tessaro.exe"});
    // An older program of that name is replaced.
    folder_.Write("program/tessaro.exe", "old");

    // Here the folder has a trailing separator; the other tests pass it without one, and both
    // forms must lead to the same place.
    std::u16string target = Program() + u"\\";
    ASSERT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("update.zip"), target), 0);
    EXPECT_EQ(platform::ToLinuxPath(target), folder_.path() / "program/tessaro.exe");
    EXPECT_EQ(ReadWholeFile(folder_.path() / "program/tessaro.exe"), program + "end");
    struct stat status {};
    ASSERT_EQ(::stat((folder_.path() / "program/tessaro.exe").c_str(), &status), 0);
    // Info-ZIP records the Unix mode in the archive. The mask drops the file type bits, leaving
    // the permissions to compare with those set by chmod above.
    EXPECT_EQ(status.st_mode & 0777, 0755u);

    CUnzipFile zip;
    ASSERT_EQ(zip.Open(folder_.Wide("update.zip")), 0);
    int count = 0;
    EXPECT_EQ(zip.GetEntryCount(count), 0);
    EXPECT_EQ(count, 1);
    std::u16string name;
    EXPECT_EQ(zip.GetEntryName(0, name), 0);
    EXPECT_EQ(name, u"tessaro.exe");
    // With one entry the only valid index is 0, so 1 is already past the end.
    EXPECT_NE(zip.GetEntryName(1, name), 0);
}

TEST_F(UnzipTest, SeveralEntriesAndFoldersStayBelowTheTarget) {
    folder_.Write("src/bin/readme.txt", "read me");
    folder_.Write("src/tessaro.exe", "new");
    // The folder is named first and the program last, so the program is the file that target must
    // name afterwards.
    Zip({"-qr", "../update.zip", "bin", "tessaro.exe"});
    std::u16string target = Program();
    ASSERT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("update.zip"), target), 0);
    EXPECT_EQ(ReadWholeFile(folder_.path() / "program/bin/readme.txt"), "read me");
    EXPECT_EQ(ReadWholeFile(folder_.path() / "program/tessaro.exe"), "new");
    EXPECT_EQ(platform::ToLinuxPath(target), folder_.path() / "program/tessaro.exe");
}

// What is started afterwards is a file: a folder entry last leaves the target on the last
// file; an archive without a file fails rather than name the folder.
TEST_F(UnzipTest, TheTargetNamesTheLastFileNeverAFolder) {
    folder_.Write("src/tessaro.exe", "new");
    fs::create_directories(folder_.path() / "src/docs");
    // Without -r zip stores "docs" as a bare folder entry, and it comes after the program: the
    // last entry and the last file differ.
    Zip({"-q", "../update.zip", "tessaro.exe", "docs"});
    std::u16string target = Program();
    ASSERT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("update.zip"), target), 0);
    EXPECT_TRUE(fs::is_directory(folder_.path() / "program/docs"));
    EXPECT_EQ(platform::ToLinuxPath(target), folder_.path() / "program/tessaro.exe");

    Zip({"-q", "../folders.zip", "docs"});
    PythonZip(folder_.path() / "empty.zip", {});
    for (const char* archive : {"folders.zip", "empty.zip"}) {
        SCOPED_TRACE(archive);
        // The successful run above left a file's path in target, so the folder has to be set
        // again.
        target = Program();
        EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide(archive), target), CodeUnzipFailed);
    }
}

// Nothing outside the target is written, and the target still names the folder.
TEST_F(UnzipTest, EntriesLeadingOutsideTheTargetAreRefused) {
    folder_.Write("src/evil.exe", "evil");
    // Info-ZIP keeps "../" and stores links as links with -y.
    ASSERT_EQ(RunIn(folder_.path() / "src", {"zip", "-q", "../up.zip", "../src/evil.exe"}), 0);
    fs::create_symlink("/etc/passwd", folder_.path() / "src/link");
    Zip({"-qy", "../link.zip", "link"});
    PythonZip(folder_.path() / "absolute.zip", {"/tmp/update53-absolute-entry"});
    // From program this would lead to program/a/../../evil.exe, which is evil.exe beside the
    // program folder, if the backslashes were taken as separators. On Linux alone they are
    // ordinary characters.
    PythonZip(folder_.path() / "backslash.zip", {"a\\..\\..\\evil.exe"});
    // A colon is an ordinary character in a Linux file name too, so the name rule has to refuse
    // this one.
    PythonZip(folder_.path() / "drive.zip", {"C:evil.exe"});
    // The first entry is acceptable, so the refusal comes in the middle of an archive; the second
    // would resolve to evil.exe beside program.
    PythonZip(folder_.path() / "late.zip", {"good.exe", "sub/../../evil.exe"});

    for (const char* archive : {"up.zip", "link.zip", "absolute.zip", "backslash.zip", "drive.zip", "late.zip"}) {
        SCOPED_TRACE(archive);
        std::u16string target = Program();
        EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide(archive), target), CodeUnzipFailed);
        EXPECT_FALSE(fs::exists(folder_.path() / "evil.exe"));
        EXPECT_FALSE(fs::exists(folder_.path() / "src/evil.exe.new"));
        // fs::exists follows links, and /etc/passwd exists on a Linux system, so a link that had
        // been unpacked would be noticed here.
        EXPECT_FALSE(fs::exists(folder_.path() / "program/link"));
    }
    EXPECT_FALSE(fs::exists("/tmp/update53-absolute-entry"));
    EXPECT_EQ(ReadWholeFile(folder_.path() / "src/evil.exe"), "evil");
}

// A link placed in the target folder beforehand is not followed out of it.
TEST_F(UnzipTest, ALinkInTheTargetFolderIsNotFollowed) {
    fs::create_directories(folder_.path() / "outside");
    // The entry names below are harmless in themselves; it is this link, already in the target,
    // that would carry them to "outside".
    fs::create_directory_symlink(folder_.path() / "outside", folder_.path() / "program/bin");
    folder_.Write("src/bin/tessaro.exe", "new");
    fs::create_directories(folder_.path() / "src/bin/sub");
    // A folder entry is named ahead of the file, so the link must be noticed when a folder is to
    // be created as well as when a file is.
    Zip({"-qr", "../update.zip", "bin/sub", "bin/tessaro.exe"});
    std::u16string target = Program();
    EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("update.zip"), target), CodeUnzipFailed);
    EXPECT_FALSE(fs::exists(folder_.path() / "outside/tessaro.exe"));
    EXPECT_FALSE(fs::exists(folder_.path() / "outside/sub"));
}

TEST_F(UnzipTest, AnArchiveThatCannotBeReadFails) {
    folder_.Write("src/tessaro.exe", std::string(100000, 'z') + "tail");
    Zip({"-q", "../whole.zip", "tessaro.exe"});
    const std::string whole = ReadWholeFile(folder_.path() / "whole.zip");
    // A zip archive keeps its directory at the end, so the first half has lost it.
    folder_.Write("cut.zip", whole.substr(0, whole.size() / 2));
    folder_.Write("text.zip", "not an archive");
    // The stored (uncompressed) data damaged: the checksum fails and no file takes the place.
    Zip({"-q0", "../stored.zip", "tessaro.exe"});
    // Stored with -0, the 100004 content bytes make up nearly the whole archive, so its middle
    // byte lies within them. Changing it leaves every length and the directory intact.
    std::string damaged = ReadWholeFile(folder_.path() / "stored.zip");
    damaged[damaged.size() / 2] ^= 0x55;
    folder_.Write("damaged.zip", damaged);

    for (const char* archive : {"missing.zip", "cut.zip", "text.zip", "damaged.zip"}) {
        SCOPED_TRACE(archive);
        std::u16string target = Program();
        EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide(archive), target), CodeUnzipFailed);
        // A failure leaves target as it was given: still the folder, not a path that could be
        // taken for an unpacked program.
        EXPECT_EQ(target, Program());
        EXPECT_FALSE(fs::exists(folder_.path() / "program/tessaro.exe"));
    }
}

// An archive whose directory claims more entries than a count holds (2^31, 2^32) is
// refused, not taken for one of no or negative entries and reported unpacked.
TEST_F(UnzipTest, AnEntryCountBeyondRangeFails) {
    // Appends the lowest byte first, as zip records are laid out: 0x06064b50 in 4 bytes becomes 50
    // 4B 06 06, the signature "PK\6\6".
    auto little = [](std::string& out, unsigned long long value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // The reverse for a 4-byte field, starting at its highest byte: 2C 01 00 00 gives 0x12C, which
    // is 300.
    auto number = [](const std::string& in, std::size_t at) {
        unsigned long value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(in[at + i]);
        return value;
    };
    PythonZip(folder_.path() / "one.zip", {"tessaro.exe"});
    const std::string one = ReadWholeFile(folder_.path() / "one.zip");
    // Searched from the back, since the end record closes the archive. The directory's size and
    // offset stand 12 and 16 bytes into it.
    const std::size_t end = one.rfind(std::string("PK\5\6", 4));
    ASSERT_NE(end, std::string::npos);
    const unsigned long directorySize = number(one, end + 12);
    const unsigned long directoryOffset = number(one, end + 16);
    // Forced into a 32-bit int, the first would become -2147483648 and the second 0, and a loop
    // over either would unpack nothing.
    for (const unsigned long long entries : {0x80000000ULL, 0x100000000ULL}) {
        SCOPED_TRACE(entries);
        // The directory kept; a large-archive end record claiming the count, its locator, the plain end record.
        std::string zip = one.substr(0, end);
        little(zip, 0x06064b50, 4);
        // The record's size without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44, the
        // bytes the next eight calls append. It has to follow when a field is added.
        little(zip, 44, 8);
        little(zip, 45, 2);
        little(zip, 45, 2);
        little(zip, 0, 4);
        little(zip, 0, 4);
        little(zip, entries, 8);
        little(zip, entries, 8);
        little(zip, directorySize, 8);
        little(zip, directoryOffset, 8);
        little(zip, 0x07064b50, 4);
        little(zip, 0, 4);
        // The large-archive end record starts at this offset, because the copy was cut exactly
        // there.
        little(zip, end, 8);
        little(zip, 1, 4);
        little(zip, 0x06054b50, 4);
        little(zip, 0, 4);
        // Fields filled with ones tell a reader to take the real values from the large-archive
        // record.
        little(zip, 0xffff, 2);
        little(zip, 0xffff, 2);
        little(zip, 0xffffffff, 4);
        little(zip, 0xffffffff, 4);
        little(zip, 0, 2);
        folder_.Write("huge.zip", zip);

        CUnzipFile archive;
        ASSERT_EQ(archive.Open(folder_.Wide("huge.zip")), 0) << "the archive itself is well formed";
        int count = 0;
        EXPECT_EQ(archive.GetEntryCount(count), CodeUnzipFailed);
        archive.Close();
        std::u16string target = Program();
        EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("huge.zip"), target), CodeUnzipFailed);
    }
}

// An archive made to fill the disk or the time is refused: its entries are counted
// before any is unpacked, and its bytes as they come out, whatever it declares.
TEST_F(UnzipTest, AnArchiveBeyondTheEntryOrByteLimitIsRefused) {
    std::vector<std::string> arguments{"-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    for n in range(30): z.writestr('e%02d' % n, 'x')\n"
                                       "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    z.writestr('small.exe', 'x')\n"
                                       "    z.writestr('zeros.bin', bytes(12 << 20))\n",
                                       (folder_.path() / "many.zip").string(), (folder_.path() / "bomb.zip").string()};
    ChildProcess child("/usr/bin/python3", arguments);
    child.CloseInput();
    ASSERT_EQ(child.Wait(), 0);
    // Both limits are inclusive or exceeded by design: 30 entries pass a limit of 30 and fail at
    // 29. The second archive unpacks to 12 MiB and one byte, which fits into 13 MiB but not into
    // 8.
    const struct {
        const char* archive;
        int entries;
        std::uint64_t bytes;
        int result;
    } cases[] = {
        {"many.zip", 30, DefaultUnzipByteLimit, 0},
        {"many.zip", 29, DefaultUnzipByteLimit, CodeUnzipFailed},
        {"bomb.zip", DefaultUnzipEntryLimit, 13 << 20, 0},
        {"bomb.zip", DefaultUnzipEntryLimit, 8 << 20, CodeUnzipFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.entries) + " " + std::to_string(c.bytes));
        // Emptied for every case, or files of an earlier success would spoil the check for an
        // empty folder.
        fs::remove_all(folder_.path() / "program");
        fs::create_directories(folder_.path() / "program");
        SetUnzipLimits(c.entries, c.bytes);
        std::u16string target = Program();
        EXPECT_EQ(AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide(c.archive), target), c.result);
        // Only the entry limit is met before anything is written. With the byte limit, small.exe
        // is already in place when zeros.bin goes over.
        if (c.result != 0 && std::string(c.archive) == "many.zip") {
            EXPECT_TRUE(fs::is_empty(folder_.path() / "program")) << "nothing unpacked";
        }
    }
    // The limits hold for the whole process. The loop uses EXPECT, so a failed case does not leave
    // the test before this line.
    SetUnzipLimits(DefaultUnzipEntryLimit, DefaultUnzipByteLimit);
    EXPECT_EQ(UnzipEntryLimit(), DefaultUnzipEntryLimit);
}

TEST_F(UnzipTest, TheProgramsOptionFileSetsTheLimits) {
    COptionTolvane options;
    ASSERT_EQ(options.Open(folder_.Wide("infos8.dat")), OPTION_OK);
    ApplyUnzipSettings(options);
    // Nothing has been set in the new option file, so both values are missing.
    EXPECT_EQ(UnzipEntryLimit(), DefaultUnzipEntryLimit);
    EXPECT_EQ(UnzipByteLimit(), DefaultUnzipByteLimit);
    options.SetOption(u"UPDATE_UNZIP_MAX_ENTRIES", 50);
    options.SetOption(u"UPDATE_UNZIP_MAX_MB", 4096);
    ApplyUnzipSettings(options);
    EXPECT_EQ(UnzipEntryLimit(), 50);
    // 4096 MiB is 2^32 bytes, which 32-bit arithmetic would turn into 0.
    EXPECT_EQ(UnzipByteLimit(), std::uint64_t{4} << 30);
    options.SetOption(u"UPDATE_UNZIP_MAX_ENTRIES", -1);
    ApplyUnzipSettings(options);
    // A negative value brings back the default; the 50 applied before is not kept.
    EXPECT_EQ(UnzipEntryLimit(), DefaultUnzipEntryLimit);
    SetUnzipLimits(DefaultUnzipEntryLimit, DefaultUnzipByteLimit);
}

TEST_F(UnzipTest, TheUnpackedFilesAreFlushedInOnePassBeforeSuccess) {
    for (const char* name : {"a.exe", "b.dll", "c.dat"})
        folder_.Write(std::string("src/") + name, name);
    Zip({"-q", "../update.zip", "a.exe", "b.dll", "c.dat"});
    std::vector<fs::path> flushed;
    platform::ObserveFlushes([&flushed](const fs::path& path) { flushed.push_back(path); });
    std::u16string target = Program();
    const int result = AutoUpdate_v1_6::UnzipDownloadedFile(folder_.Wide("update.zip"), target);
    // Removed before the first ASSERT that could leave the test, since the callback refers to the
    // local vector.
    platform::ObserveFlushes({});
    ASSERT_EQ(result, 0);
    const fs::path program = folder_.path() / "program";
    for (const char* name : {"a.exe", "b.dll", "c.dat"})
        EXPECT_EQ(std::count(flushed.begin(), flushed.end(), program / name), 1) << name;
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), program), 1) << "the folder once, after its files";
    // The folder has to come last: its flush is what makes the names of the files placed in it
    // durable.
    EXPECT_EQ(flushed.back(), program);
}

// Entries are reached one step from the last, so an archive of many costs linear work.
TEST_F(UnzipTest, AnArchiveOfManyEntriesIsListedInOrder) {
    std::vector<std::string> arguments{"-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for n in range(20000): z.writestr('e%05d' % n, '')\n",
                                       (folder_.path() / "many.zip").string()};
    ChildProcess child("/usr/bin/python3", arguments);
    child.CloseInput();
    ASSERT_EQ(child.Wait(), 0);
    CUnzipFile zip;
    ASSERT_EQ(zip.Open(folder_.Wide("many.zip")), 0);
    int count = 0;
    ASSERT_EQ(zip.GetEntryCount(count), 0);
    // Twice the default entry limit: that limit belongs to the unpacking call, while counting and
    // naming entries work beyond it.
    ASSERT_EQ(count, 20000);
    std::u16string name;
    for (int index = 0; index < count; ++index)
        ASSERT_EQ(zip.GetEntryName(index, name), 0);
    EXPECT_EQ(name, u"e19999");
    // Back to an earlier one, and past the end.
    ASSERT_EQ(zip.GetEntryName(7, name), 0);
    EXPECT_EQ(name, u"e00007");
    // A failed request must not spoil the position, so an earlier entry is asked for right
    // afterwards.
    EXPECT_EQ(zip.GetEntryName(20000, name), CodeUnzipFailed);
    ASSERT_EQ(zip.GetEntryName(3, name), 0);
    EXPECT_EQ(name, u"e00003");
}

TEST(ContainedNames, OnlyNamesBelowTheFolderPass) {
    struct Case {
        std::u16string name;
        bool contained;
    };
    // ".." is refused as a whole part wherever it stands, even in "a\..\b", which would end inside
    // the folder; "a..b" and "..a" merely contain the dots. The last name is built with its
    // length, 3, so that the null character is part of it instead of ending it.
    const Case cases[] = {
        {u"a.exe", true},     {u"bin/a.exe", true},  {u"bin\\a.exe", true}, {u"./a", true},
        {u"a..b", true},      {u"..a", true},        {u"", false},          {u"..", false},
        {u"../a", false},     {u"a/../../b", false}, {u"a\\..\\b", false},  {u"/etc/x", false},
        {u"\\x", false},      {u"C:x", false},       {u"a/..", false},      {std::u16string(u"a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsContainedRelativeName(c.name), c.contained) << std::string(c.name.begin(), c.name.end());
}

} // namespace
