/*
 * Checks the working copy functions: names, numbering, shortening, stamps, open files and the
 * recognition of programs. The name cases are plain path arithmetic on a folder that need not
 * exist. The other tests build real files, links and folders in a temporary folder of their own,
 * because the functions under test ask the file system. Where numbering matters, a test must write
 * each copy before asking for the next path.
 */
#include "tessaro/ui/item_windows/working_copy.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(WorkingCopyTest, TheCopyStaysInsideTheTempFolder) {
    const fs::path temp = "/profile/Temp";
    // Bad characters are replaced one for one, so the seven after "q" give seven underscores.
    // "a/.." shows that the check for ".." comes after the folder is cut off.
    const struct {
        const char16_t* stored;
        const char* expected;
    } cases[] = {{u"report.odt", "report.odt"},
                 {u"../../etc/passwd", "passwd"},
                 {u"..\\..\\boot.ini", "boot.ini"},
                 {u"..", "_"},
                 {u"a/..", "_"},
                 {u"", "_"},
                 {u"q?:*\"<>|.txt", "q_______.txt"},
                 {u"C:\\Documents\\Budget 2026.ods", "Budget 2026.ods"},
                 {u"\u65E5\u672C.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}};
    for (const auto& c : cases) {
        const fs::path path = WorkingCopyPath(temp, c.stored);
        EXPECT_EQ(path, temp / c.expected);
        // A separator left in the name would show here as a deeper parent folder.
        EXPECT_EQ(path.parent_path(), temp);
    }
}

TEST(WorkingCopyTest, ACopyNeverGoesWhereSomethingStands) {
    tvn::testfiles::TemporaryFolder folder;
    const fs::path temp = folder.Narrow("Temp");
    fs::create_directories(temp);
    EXPECT_EQ(FreeWorkingCopyPath(temp, u"a/report.txt"), temp / "report.txt");
    std::ofstream(temp / "report.txt") << "another window's copy";
    // The link's target does not exist. The link must still count as something standing there, or
    // writing the copy would create the file outside the folder, so the next free number is 3.
    fs::create_symlink(folder.Narrow("outside.txt"), temp / "report (2).txt");
    EXPECT_EQ(FreeWorkingCopyPath(temp, u"b/report.txt"), temp / "report (3).txt");
    // A folder takes a name as well as a file does. Without an extension the number goes at the
    // end.
    fs::create_directory(temp / "data");
    EXPECT_EQ(FreeWorkingCopyPath(temp, u"data"), temp / "data (2)");
}

TEST(WorkingCopyTest, ANameLongerThanTheFileSystemTakesIsShortenedKeepingItsType) {
    // Another system counts a name's length in characters: 200 Japanese ones
    // are 600 bytes here, more than a Linux file name may hold.
    tvn::testfiles::TemporaryFolder folder;
    const fs::path temp = folder.Narrow("Temp");
    fs::create_directories(temp);
    // The first name has 200 * 3 + 4 = 604 bytes. In the last one the dot is followed by 300
    // characters, which is over the limit for a type, so its extension is not compared.
    const struct {
        std::u16string stored;
        const char* extension; // nullptr: a "type" too long to be one is cut like the rest
    } cases[] = {{std::u16string(200, u'\u65E5') + u".txt", ".txt"},
                 {std::u16string(300, u'a') + u".tar.gz", ".gz"},
                 {std::u16string(300, u'b'), ""},
                 {u"c." + std::u16string(300, u'd'), nullptr}};
    for (const auto& c : cases) {
        // Three rounds give the bare name, then " (2)" and " (3)": the number is added after the
        // cut and must still fit into 255 bytes.
        for (int copy = 0; copy < 3; ++copy) {
            const fs::path path = FreeWorkingCopyPath(temp, c.stored);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.parent_path(), temp);
            EXPECT_LE(path.filename().string().size(), 255u);
            if (c.extension) {
                EXPECT_EQ(path.extension().string(), c.extension);
            }
            std::ofstream out(path);
            out << "copy";
            out.close();
            // The stream fails if the file system refuses the name, so this tests the real limit
            // besides the computed length.
            EXPECT_TRUE(out) << path.filename().string().size();
        }
    }
}

TEST(WorkingCopyTest, AChangeIsAnotherWriteTimeOrSize) {
    tvn::testfiles::TemporaryFolder folder;
    const fs::path copy = folder.Narrow("Temp/report.txt");
    fs::create_directories(copy.parent_path());
    std::ofstream(copy) << "first";
    const auto recorded = ReadCopyStamp(copy);
    ASSERT_TRUE(recorded);
    EXPECT_FALSE(CopyChanged(*recorded, *ReadCopyStamp(copy)));
    // Same size, later write.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(2));
    EXPECT_TRUE(CopyChanged(*recorded, *ReadCopyStamp(copy)));
    // Same write time, other size.
    const auto written = fs::last_write_time(copy);
    std::ofstream(copy) << "second text";
    fs::last_write_time(copy, written);
    EXPECT_TRUE(CopyChanged(*recorded, *ReadCopyStamp(copy)));
    // A missing copy gives no stamp at all, not one filled with zeros.
    EXPECT_FALSE(ReadCopyStamp(folder.Narrow("Temp/missing.txt")));
    // Read back, a changed copy goes into the store: a link put in its place
    // would bring in the file it names.
    const fs::path secret = folder.Narrow("secret.txt");
    std::ofstream(secret) << "not for the store, of another length";
    fs::remove(copy);
    fs::create_symlink(secret, copy);
    EXPECT_FALSE(ReadCopyStamp(copy));
}

TEST(WorkingCopyTest, ACopyHeldByAnotherProgramIsSeen) {
    tvn::testfiles::TemporaryFolder folder;
    const fs::path copy = folder.Narrow("held.txt");
    std::ofstream(copy) << "x";
    // The stream above was a temporary and is already closed, and the test's own process is not
    // counted anyway.
    EXPECT_FALSE(IsOpenElsewhere(copy));
    // Another process keeps the file open for a moment.
    const std::string command = "exec 3<'" + copy.string() + "'; sleep 1 & echo $! > '" + folder.Narrow("pid") + "'; wait";
    // The background sleep inherits descriptor 3 and holds the file for about a second.
    // std::system blocks until the shell ends, hence the thread.
    std::thread holder([command] { std::system(("sh -c \"" + command + "\" 3<'/dev/null'").c_str()); });
    bool seen = false;
    // Looks up to 40 times, 50 ms apart: two seconds, which covers the start of the shell and the
    // second it holds the file.
    for (int i = 0; i < 40 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = IsOpenElsewhere(copy);
    }
    // Joined before the check and before the folder is removed; destroying a thread that was not
    // joined would end the test program.
    holder.join();
    EXPECT_TRUE(seen);
}

TEST(WorkingCopyTest, ProgramsAreKnownByTypeBitOrInterpreterLine) {
    tvn::testfiles::TemporaryFolder folder;
    // The mode is set explicitly, so the umask of whoever runs the tests has no influence.
    const auto make = [&](const char* name, const char* text, bool executable) {
        const fs::path path = folder.Narrow(name);
        std::ofstream(path) << text;
        chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    };
    EXPECT_TRUE(IsExecutableType(make("start.desktop", "[Desktop Entry]", false)));
    // Each of these files carries a single sign: here the type in capitals, then the execute bit
    // alone, then the interpreter line alone.
    EXPECT_TRUE(IsExecutableType(make("Run.SH", "echo", false)));
    EXPECT_TRUE(IsExecutableType(make("tool", "\x7f" "ELF", true)));
    EXPECT_TRUE(IsExecutableType(make("notes", "#!/bin/sh\necho", false)));
    EXPECT_FALSE(IsExecutableType(make("letter.odt", "PK", false)));
    EXPECT_FALSE(IsExecutableType(make("photo.jpg", "\xff\xd8", false)));
}

} // namespace
