/*
 * Runs the file helpers on real items in a temporary folder and checks the results on disk, then
 * tests the conversions between dates and seconds. The helpers get wide engine paths, while set-up
 * and direct checks use native paths to the same items. The tests of the temporary and current
 * folders touch state shared by the whole process, so they depend on what ran before them or must
 * put things back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdlib>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/time_helpers.h"
#include "kessaro_adapter/tools/xml_files.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

class FileHelpersTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so no test sees the files of
    // another.
    TemporaryFolder temp;
};

TEST_F(FileHelpersTest, TemporaryFolderPrefersTmpAndIsKeptForTheProcess) {
    ScopedEnvironment environment;
    std::filesystem::create_directories(temp.Narrow("tmp"));
    environment.Set("TMP", temp.Narrow("tmp"));
    environment.Set("TMPDIR", temp.Narrow("tmpdir"));
    environment.Set("TEMP", temp.Narrow("temp"));
    // The helper keeps its first answer for the whole process. This call must therefore come after
    // the variables are set, and the test holds only if nothing earlier in the process has asked
    // for the folder.
    const std::u16string first = FileSystemTools::getTempDirectory();
    EXPECT_EQ(toNativePath(first), temp.Narrow("tmp"));
    // Changed after the first call, so the same answer as before proves that the value was kept.
    environment.Set("TMP", "/elsewhere");
    EXPECT_EQ(FileSystemTools::getTempDirectory(), first);
}

TEST_F(FileHelpersTest, EmptyFilesAreCutToNothing) {
    WriteWholeFile(temp.Narrow("full.txt"), "content");
    FileSystemTools::createEmptyFile(temp.Wide("full.txt"));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("full.txt")), "");
    try {
        FileSystemTools::createEmptyFile(temp.Wide("no/such/folder/f.txt"));
        FAIL();
    } catch (const FileException& error) {
        EXPECT_EQ(error.getPath1(), temp.Wide("no/such/folder/f.txt"));
        // The first 28 characters are the message itself; what() goes on with a Path1 line.
        EXPECT_EQ(std::string(error.what()).substr(0, 28), "Failed to create empty file.");
    }
}

TEST_F(FileHelpersTest, TextFilesUseCarriageReturnLineFeedOnDisk) {
    FileSystemTools::writeStringToFile("one\ntwo\n", temp.Wide("t.txt"));
    // Read raw from disk, because readFileToString would take the carriage returns out again and
    // hide whether they were written.
    EXPECT_EQ(ReadWholeFile(temp.Narrow("t.txt")), "one\r\ntwo\r\n");
    std::string text;
    FileSystemTools::readFileToString(temp.Wide("t.txt"), text);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_THROW(FileSystemTools::readFileToString(temp.Wide("missing"), text), std::ios::failure);
    EXPECT_THROW(FileSystemTools::writeStringToFile("x", temp.Wide("no/folder/t.txt")),
                 std::ios::failure);
}

TEST_F(FileHelpersTest, XmlRoundTripsThroughAFile) {
    TiXmlDocument document;
    document.Parse("<options><rule enabled=\"true\">a &amp; b</rule></options>");
    saveXmlToFile(document, temp.Wide("o.xml"));
    TiXmlDocument loaded;
    loadXmlFromFile(temp.Wide("o.xml"), loaded);
    ASSERT_NE(loaded.RootElement(), nullptr);
    // The ampersand has to be escaped when saved and decoded when loaded; the plain text here
    // shows that both happened.
    EXPECT_STREQ(loaded.RootElement()->FirstChildElement("rule")->GetText(), "a & b");
}

// The parser recurses per level: a file nested deeper than the bound (a hostile file on a
// drive the engine reads) loads as nothing instead of ending the process.
TEST_F(FileHelpersTest, XmlFileNestedTooDeeplyLoadsAsNothing) {
    constexpr std::size_t levels = 200000;
    std::string text;
    // Seven characters per level, three for the opening tag and four for the closing one:
    // 1,400,000 in all.
    text.reserve(levels * 7);
    for (std::size_t level = 0; level < levels; ++level)
        text += "<a>";
    for (std::size_t level = 0; level < levels; ++level)
        text += "</a>";
    WriteWholeFile(temp.path() / "deep.xml", text);
    // The load runs in a child process, with no limit set on file size, so running out of stack
    // there gives a wrong exit code instead of ending the whole test run.
    const int exitCode = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
        TiXmlDocument loaded;
        loadXmlFromFile(temp.Wide("deep.xml"), loaded);
        return loaded.RootElement() == nullptr ? 0 : 1;
    });
    EXPECT_EQ(exitCode, 0);
}

TEST_F(FileHelpersTest, CopyFolderLeavesOnlyMetadataBehind) {
    WriteWholeFile(temp.Narrow("P/a.txt"), "a");
    WriteWholeFile(temp.Narrow("P/.svn/entries"), "meta");
    WriteWholeFile(temp.Narrow("P/.DS_Store"), "meta");
    // Holds ".svn" inside a longer name; a search for the text instead of a comparison of whole
    // elements would lose this file.
    WriteWholeFile(temp.Narrow("P/notes.svn.txt"), "data, not metadata");
    WriteWholeFile(temp.Narrow("P/sub/b.txt"), "b");
    WriteWholeFile(temp.Narrow("outside/big.bin"), "not to be copied");
    ASSERT_EQ(::symlink(temp.Narrow("outside").c_str(), temp.Narrow("P/link").c_str()), 0);
    // Points back to the folder being copied. Following it would lead into the same tree again and
    // again, so the copy ends only if links are copied as links.
    ASSERT_EQ(::symlink(temp.Narrow("P").c_str(), temp.Narrow("P/sub/loop").c_str()), 0);

    // "T" does not exist yet; the copy has to make it.
    EXPECT_TRUE(FileSystemTools::copyFolder(temp.Wide("P"), temp.Wide("T")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("T/P/a.txt")), "a");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("T/P/sub/b.txt")), "b");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("T/P/notes.svn.txt")), "data, not metadata");
    EXPECT_FALSE(EntryExists(temp.Narrow("T/P/.svn")));
    EXPECT_FALSE(EntryExists(temp.Narrow("T/P/.DS_Store")));
    // links come over as links, never as what they point to
    struct stat status {};
    // lstat looks at the link itself, where stat would follow it and report the folder outside.
    ASSERT_EQ(::lstat(temp.Narrow("T/P/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(FileHelpersTest, CopyFolderLeavesEverythingInsideMetadataBehind) {
    WriteWholeFile(temp.Narrow("P/.svn/pristine/a.txt"), "meta");
    // Here the metadata name belongs to a folder, which must be skipped like a file of that name.
    WriteWholeFile(temp.Narrow("P/.DS_Store/b.txt"), "meta");
    WriteWholeFile(temp.Narrow("P/x.svnkit/c.txt"), "data");
    struct Case {
        const char* source;
        const char* copied;
    };
    // Each source is named directly, so its last element looks like ordinary data and only an
    // element further up marks it as metadata. The call still answers true, which is why the
    // missing copy is checked separately.
    for (const Case& test : {Case{"P/.svn/pristine", "T/pristine"},
                             Case{"P/.svn/pristine/a.txt", "T/a.txt"},
                             Case{"P/.DS_Store/b.txt", "T/b.txt"}}) {
        EXPECT_TRUE(FileSystemTools::copyFolder(temp.Wide(test.source), temp.Wide("T")));
        EXPECT_FALSE(EntryExists(temp.Narrow(test.copied))) << test.source;
    }
    // The counterpart: a folder name that merely begins an extension with the same letters is
    // copied with its content.
    EXPECT_TRUE(FileSystemTools::copyFolder(temp.Wide("P/x.svnkit"), temp.Wide("T")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("T/x.svnkit/c.txt")), "data");
}

TEST_F(FileHelpersTest, CopyFolderOfASingleFileKeepsItsTimes) {
    WriteWholeFile(temp.Narrow("F.txt"), "f");
    // A moment far in the past, so a copy stamped with the time of copying cannot pass by chance.
    ASSERT_TRUE(FileSystemTools::setLastWriteTime(temp.Wide("F.txt"), 1234567890));
    EXPECT_TRUE(FileSystemTools::copyFolder(temp.Wide("F.txt"), temp.Wide("T")));
    struct stat status {};
    ASSERT_EQ(::stat(temp.Narrow("T/F.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
}

TEST_F(FileHelpersTest, SameOrAncestor) {
    // "a/x" is deliberately not created. In the last row neither side exists at first, and the
    // climb from "a/x/y/z" reaches "a/x", where the texts are equal. The other rows are decided by
    // the objects on disk.
    std::filesystem::create_directories(temp.Narrow("a/b/c"));
    std::filesystem::create_directories(temp.Narrow("a/sibling"));
    struct Case {
        std::string candidate, path;
        bool expected;
    };
    const Case cases[] = {
        {"a", "a", true},
        {"a", "a/b/c", true},
        {"a/b", "a/sibling", false},
        {"a/b/c", "a/b", false},
        {"a/x", "a/x/y/z", true} /* neither exists: by text */,
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystemTools::isSameOrAncestor(temp.Wide(c.candidate), temp.Wide(c.path)),
                  c.expected)
            << c.candidate << " / " << c.path;
    }
}

TEST_F(FileHelpersTest, ExtensionPatterns) {
    struct Case {
        std::u16string pattern, text;
        bool expected;
    };
    // The rows cover, in order, case being ignored, text after the extension, a pattern without a
    // dot, free text around the part before the dot, and an unclosed parenthesis that must answer
    // false rather than throw.
    const Case cases[] = {
        {u".txt", u"notes.TXT", true},
        {u".txt", u"notes.txt.bak", false},
        {u"txt", u"notes.txt", false},
        {u"report.doc", u"my_report_2.doc", true},
        {u"(.txt", u"(.txt", false} /* no valid expression */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSystemTools::matchesExtensionPattern(c.pattern, c.text), c.expected);
}

TEST_F(FileHelpersTest, CurrentFolderCanBeSetAndRead) {
    // The current folder belongs to the whole process, so it is noted here and restored at the
    // end. The checks between are of the kind that carries on after a failed comparison, so the
    // restoring line is still reached.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    EXPECT_TRUE(FileSystemTools::setCurrentDirectory(temp.Wide()));
    EXPECT_EQ(toNativePath(FileSystemTools::getCurrentDirectory()), temp.Narrow());
    EXPECT_THROW(FileSystemTools::setCurrentDirectory(temp.Wide("missing")), FileException);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(FileHelpersTest, BackupFolderIsFoundByTheEditionsName) {
    const std::u16string name =
        options::getPropertyWithVariable(u"APPLICATION_NAME", u"APPALIAS", u"BACKUP");
    EXPECT_FALSE(FileSystemTools::hasBackupFolder(temp.Wide()));
    // The name is narrowed one unit at a time, which keeps it intact only while it is plain ASCII.
    std::filesystem::create_directories(temp.Narrow(std::string(name.begin(), name.end())));
    EXPECT_EQ(FileSystemTools::hasBackupFolder(temp.Wide()),
              name.find(u'@') == std::u16string::npos);
}

TEST(TimeHelpersTest, SecondsSince1970AreSixtyFourBit) {
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    EXPECT_EQ(toTimeT(time_from_string("1970-01-01 00:00:00")), 0);
    EXPECT_EQ(toTimeT(time_from_string("1970-01-02 00:00:00")), 86400);
    // Times before 1970 count backwards, so the result has to be signed.
    EXPECT_EQ(toTimeT(time_from_string("1969-12-31 23:59:59")), -1);
    // 2208988800 is above 2147483647, the largest signed 32-bit value, and the 0.750 seconds are
    // cut off, not rounded up.
    EXPECT_EQ(toTimeT(time_from_string("2040-01-01 00:00:00.750")), 2208988800); // past 2038
    EXPECT_EQ(isoStringToTimeT("19700102T000000"), 86400);
    // 14318 days of 86400 seconds, plus 52200 for 14:30; the half second is dropped.
    EXPECT_EQ(isoStringToTimeT("20090315T143000.5"), 1237127400);
    EXPECT_ANY_THROW(isoStringToTimeT("not a date"));
    const std::tm calendar = toUtcCalendarTime(2208988800);
    // tm_year counts from 1900, so 2040 is 140, and tm_yday counts from 0, so the first of January
    // is 0.
    EXPECT_EQ(calendar.tm_year, 140);
    EXPECT_EQ(calendar.tm_yday, 0);
}

} // namespace
} // namespace tvn::tools
