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
#include "kessaro_adapter/tools/test_support/temp_folder.h"
#include "kessaro_adapter/tools/time_helpers.h"
#include "kessaro_adapter/tools/xml_files.h"

namespace tvn::tools {
namespace {

using testing::exists;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

class FileHelpersTest : public ::testing::Test {
protected:
    TempFolder temp;
};

// Puts an environment variable back as it was.
class VariableGuard {
public:
    explicit VariableGuard(const char* name) : name(name) {
        const char* value = std::getenv(name);
        if (value != nullptr)
            saved = value;
        wasSet = value != nullptr;
    }
    ~VariableGuard() {
        if (wasSet) {
            ::setenv(name, saved.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    const char* name;
    std::string saved;
    bool wasSet = false;
};

TEST_F(FileHelpersTest, TemporaryFolderPrefersTmpAndIsKeptForTheProcess) {
    const VariableGuard tmp("TMP"), tmpdir("TMPDIR"), tempVariable("TEMP");
    testing::makeFolders(temp.at("tmp"));
    ::setenv("TMP", temp.at("tmp").c_str(), 1);
    ::setenv("TMPDIR", temp.at("tmpdir").c_str(), 1);
    ::setenv("TEMP", temp.at("temp").c_str(), 1);
    const std::u16string first = FileSystemTools::getTempDirectory();
    EXPECT_EQ(toNativePath(first), temp.at("tmp"));
    ::setenv("TMP", "/elsewhere", 1);
    EXPECT_EQ(FileSystemTools::getTempDirectory(), first);
}

TEST_F(FileHelpersTest, EmptyFilesAreCutToNothing) {
    writeFile(temp.at("full.txt"), "content");
    FileSystemTools::createEmptyFile(temp.wideAt("full.txt"));
    EXPECT_EQ(readFile(temp.at("full.txt")), "");
    try {
        FileSystemTools::createEmptyFile(temp.wideAt("no/such/folder/f.txt"));
        FAIL();
    } catch (const FileException& error) {
        EXPECT_EQ(error.getPath1(), temp.wideAt("no/such/folder/f.txt"));
        EXPECT_EQ(std::string(error.what()).substr(0, 28), "Failed to create empty file.");
    }
}

TEST_F(FileHelpersTest, TextFilesUseCarriageReturnLineFeedOnDisk) {
    FileSystemTools::writeStringToFile("one\ntwo\n", temp.wideAt("t.txt"));
    EXPECT_EQ(readFile(temp.at("t.txt")), "one\r\ntwo\r\n");
    std::string text;
    FileSystemTools::readFileToString(temp.wideAt("t.txt"), text);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_THROW(FileSystemTools::readFileToString(temp.wideAt("missing"), text),
                 std::ios::failure);
    EXPECT_THROW(FileSystemTools::writeStringToFile("x", temp.wideAt("no/folder/t.txt")),
                 std::ios::failure);
}

TEST_F(FileHelpersTest, XmlRoundTripsThroughAFile) {
    TiXmlDocument document;
    document.Parse("<options><rule enabled=\"true\">a &amp; b</rule></options>");
    saveXmlToFile(document, temp.wideAt("o.xml"));
    TiXmlDocument loaded;
    loadXmlFromFile(temp.wideAt("o.xml"), loaded);
    ASSERT_NE(loaded.RootElement(), nullptr);
    EXPECT_STREQ(loaded.RootElement()->FirstChildElement("rule")->GetText(), "a & b");
}

TEST_F(FileHelpersTest, CopyFolderLeavesOnlyMetadataBehind) {
    writeFile(temp.at("P/a.txt"), "a");
    writeFile(temp.at("P/.svn/entries"), "meta");
    writeFile(temp.at("P/.DS_Store"), "meta");
    writeFile(temp.at("P/notes.svn.txt"), "data, not metadata");
    writeFile(temp.at("P/sub/b.txt"), "b");
    writeFile(temp.at("outside/big.bin"), "not to be copied");
    ASSERT_EQ(::symlink(temp.at("outside").c_str(), temp.at("P/link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.at("P").c_str(), temp.at("P/sub/loop").c_str()), 0);

    EXPECT_TRUE(FileSystemTools::copyFolder(temp.wideAt("P"), temp.wideAt("T")));
    EXPECT_EQ(readFile(temp.at("T/P/a.txt")), "a");
    EXPECT_EQ(readFile(temp.at("T/P/sub/b.txt")), "b");
    EXPECT_EQ(readFile(temp.at("T/P/notes.svn.txt")), "data, not metadata");
    EXPECT_FALSE(exists(temp.at("T/P/.svn")));
    EXPECT_FALSE(exists(temp.at("T/P/.DS_Store")));
    // links come over as links, never as what they point to
    struct stat status {};
    ASSERT_EQ(::lstat(temp.at("T/P/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(FileHelpersTest, CopyFolderOfASingleFileKeepsItsTimes) {
    writeFile(temp.at("F.txt"), "f");
    ASSERT_TRUE(FileSystemTools::setLastWriteTime(temp.wideAt("F.txt"), 1234567890));
    EXPECT_TRUE(FileSystemTools::copyFolder(temp.wideAt("F.txt"), temp.wideAt("T")));
    struct stat status {};
    ASSERT_EQ(::stat(temp.at("T/F.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
}

TEST_F(FileHelpersTest, SameOrAncestor) {
    testing::makeFolders(temp.at("a/b/c"));
    testing::makeFolders(temp.at("a/sibling"));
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
        EXPECT_EQ(FileSystemTools::isSameOrAncestor(temp.wideAt(c.candidate), temp.wideAt(c.path)),
                  c.expected)
            << c.candidate << " / " << c.path;
    }
}

TEST_F(FileHelpersTest, ExtensionPatterns) {
    struct Case {
        std::u16string pattern, text;
        bool expected;
    };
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
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    EXPECT_TRUE(FileSystemTools::setCurrentDirectory(temp.widePath()));
    EXPECT_EQ(toNativePath(FileSystemTools::getCurrentDirectory()), temp.path());
    EXPECT_THROW(FileSystemTools::setCurrentDirectory(temp.wideAt("missing")), FileException);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(FileHelpersTest, BackupFolderIsFoundByTheEditionsName) {
    const std::u16string name =
        options::getPropertyWithVariable(u"APPLICATION_NAME", u"APPALIAS", u"BACKUP");
    EXPECT_FALSE(FileSystemTools::hasBackupFolder(temp.widePath()));
    testing::makeFolders(temp.at(std::string(name.begin(), name.end())));
    EXPECT_EQ(FileSystemTools::hasBackupFolder(temp.widePath()),
              name.find(u'@') == std::u16string::npos);
}

TEST(TimeHelpersTest, SecondsSince1970AreSixtyFourBit) {
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    EXPECT_EQ(toTimeT(time_from_string("1970-01-01 00:00:00")), 0);
    EXPECT_EQ(toTimeT(time_from_string("1970-01-02 00:00:00")), 86400);
    EXPECT_EQ(toTimeT(time_from_string("1969-12-31 23:59:59")), -1);
    EXPECT_EQ(toTimeT(time_from_string("2040-01-01 00:00:00.750")), 2208988800); // past 2038
    EXPECT_EQ(isoStringToTimeT("19700102T000000"), 86400);
    EXPECT_EQ(isoStringToTimeT("20090315T143000.5"), 1237127400);
    EXPECT_ANY_THROW(isoStringToTimeT("not a date"));
    const std::tm calendar = toUtcCalendarTime(2208988800);
    EXPECT_EQ(calendar.tm_year, 140);
    EXPECT_EQ(calendar.tm_yday, 0);
}

} // namespace
} // namespace tvn::tools
