#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>

#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/test_support/temp_folder.h"

namespace tvn::tools {
namespace {

using testing::exists;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

class FileSystemToolsTest : public ::testing::Test {
protected:
    TempFolder temp;
};

TEST_F(FileSystemToolsTest, RemoveReportsWhetherSomethingWasThere) {
    EXPECT_FALSE(FileSystemTools::remove(temp.wideAt("missing")));
    writeFile(temp.at("tree/a.txt"), "a");
    writeFile(temp.at("tree/sub/b.txt"), "b");
    ::chmod(temp.at("tree/sub/b.txt").c_str(), 0444);
    writeFile(temp.at("single.txt"), "s");
    ::chmod(temp.at("single.txt").c_str(), 0444);

    EXPECT_TRUE(FileSystemTools::remove(temp.wideAt("single.txt")));
    EXPECT_TRUE(FileSystemTools::remove(temp.wideAt("tree")));
    EXPECT_FALSE(exists(temp.at("single.txt")));
    EXPECT_FALSE(exists(temp.at("tree")));
}

TEST_F(FileSystemToolsTest, RemoveNeverFollowsALinkOutOfTheTree) {
    writeFile(temp.at("outside/keep.txt"), "precious");
    testing::makeFolders(temp.at("tree"));
    ASSERT_EQ(::symlink(temp.at("outside").c_str(), temp.at("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.at("outside/keep.txt").c_str(), temp.at("filelink").c_str()), 0);

    EXPECT_TRUE(FileSystemTools::remove(temp.wideAt("tree")));
    EXPECT_TRUE(FileSystemTools::remove(temp.wideAt("filelink")));
    EXPECT_FALSE(exists(temp.at("tree")));
    EXPECT_EQ(readFile(temp.at("outside/keep.txt")), "precious");
}

TEST_F(FileSystemToolsTest, MoveAndCopyCreateTheTargetFolderChainAndReplaceFiles) {
    writeFile(temp.at("a.txt"), "new");
    writeFile(temp.at("b.txt"), "copy me");
    writeFile(temp.at("deep/x/a.txt"), "old");
    ::chmod(temp.at("deep/x/a.txt").c_str(), 0444);

    EXPECT_TRUE(FileSystemTools::moveFile(temp.wideAt("a.txt"), temp.wideAt("deep/x/a.txt")));
    EXPECT_EQ(readFile(temp.at("deep/x/a.txt")), "new");
    EXPECT_FALSE(exists(temp.at("a.txt")));

    EXPECT_TRUE(FileSystemTools::copyFile(temp.wideAt("b.txt"), temp.wideAt("new/chain/b.txt")));
    EXPECT_EQ(readFile(temp.at("new/chain/b.txt")), "copy me");
    EXPECT_EQ(readFile(temp.at("b.txt")), "copy me");
}

TEST_F(FileSystemToolsTest, CopyKeepsTheSourceStampsAndRefusesToCopyOntoItself) {
    writeFile(temp.at("src.txt"), "data");
    ASSERT_TRUE(FileSystemTools::setLastWriteTime(temp.wideAt("src.txt"), 1000000000));
    ASSERT_TRUE(FileSystemTools::setLastAccessTime(temp.wideAt("src.txt"), 1100000000));
    ASSERT_TRUE(FileSystemTools::setCreationTime(temp.wideAt("src.txt"), 900000000));

    ASSERT_TRUE(FileSystemTools::copyFile(temp.wideAt("src.txt"), temp.wideAt("dst.txt")));
    struct stat status {};
    ASSERT_EQ(::stat(temp.at("dst.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.wideAt("dst.txt")), 1100000000);
    EXPECT_EQ(FileSystemTools::getCreationTime(temp.wideAt("dst.txt")), 900000000);

    EXPECT_THROW(FileSystemTools::copyFile(temp.wideAt("src.txt"), temp.wideAt("src.txt")),
                 FileException);
    EXPECT_EQ(readFile(temp.at("src.txt")), "data");
}

TEST_F(FileSystemToolsTest, FailuresCarryTheirPrefixReasonCodeAndPaths) {
    writeFile(temp.at("file"), "x");
    struct Case {
        std::function<void()> call;
        std::string what;
        int code;
        std::u16string path1, path2;
    };
    const std::u16string missing = temp.wideAt("missing");
    const std::u16string target = temp.wideAt("t");
    const std::u16string underFile = temp.wideAt("file/sub");
    const Case cases[] = {
        {[&] { FileSystemTools::moveFile(missing, target); }, "Failed to move file: no such file",
         2, missing, u""},
        {[&] { FileSystemTools::copyFile(missing, target); }, "Failed to copy file: no such file",
         2, missing, u""},
        {[&] { FileSystemTools::createDirectories(underFile); },
         "Failed to create directory: no such device or address", 6, underFile, u""},
        // a file standing where the folder must go is no existing folder
        {[&] { FileSystemTools::createDirectories(temp.wideAt("file")); },
         "Failed to create directory", 5, temp.wideAt("file"), u""},
        {[&] { FileSystemTools::setHidden(missing); },
         "Failed to set hidden property to the destination path", 5, missing, u""},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no failure for " << c.what;
        } catch (const FileException& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, what.find('\n')), c.what);
            EXPECT_EQ(error.getCode(), c.code) << c.what;
            EXPECT_EQ(error.getPath1(), c.path1) << c.what;
            EXPECT_EQ(error.getPath2(), c.path2) << c.what;
        }
    }
}

TEST_F(FileSystemToolsTest, TimeStampsAreSixtyFourBitSeconds) {
    writeFile(temp.at("f"), "x");
    const std::int64_t stamps[] = {0, 1000000000, 4102444800 /* 2100-01-01 */, -86400};
    for (std::int64_t seconds : stamps) {
        ASSERT_TRUE(FileSystemTools::setLastAccessTime(temp.wideAt("f"), seconds));
        EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.wideAt("f")), seconds);
        ASSERT_TRUE(FileSystemTools::setCreationTime(temp.wideAt("f"), seconds));
        EXPECT_EQ(FileSystemTools::getCreationTime(temp.wideAt("f")), seconds);
    }
    EXPECT_FALSE(FileSystemTools::setLastWriteTime(temp.wideAt("missing"), 5));
    EXPECT_FALSE(FileSystemTools::setCreationTime(temp.wideAt("missing"), 5));
    EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.wideAt("missing")), 0);
    EXPECT_EQ(FileSystemTools::getCreationTime(temp.wideAt("missing")), 0);
}

TEST_F(FileSystemToolsTest, HiddenFoldersAreCreatedWithParentsAndMarked) {
    EXPECT_TRUE(FileSystemTools::createHiddenDirectory(temp.wideAt("a/b/store")));
    EXPECT_TRUE(FileSystemTools::createDirectories(temp.wideAt("a/b/store"))); // existing is fine
    const auto attributes = attributes::read(temp.at("a/b/store"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_TRUE(attributes->hidden);
    EXPECT_FALSE(attributes::read(temp.at("a/b"))->hidden);
}

TEST_F(FileSystemToolsTest, UserFoldersComeFromTheDesktopSettingsInTableOrder) {
    writeFile(temp.at("config/user-dirs.dirs"),
              "# written by the "
              "desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    testing::makeFolders(temp.at("Dokumente"));
    testing::makeFolders(temp.at("Musik"));
    testing::makeFolders(temp.at("Desktop")); // default place, no entry
    ::setenv("HOME", temp.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", temp.at("config").c_str(), 1);

    const auto folders = FileSystemTools::getUserFolders();
    ASSERT_EQ(folders.size(), 3u); // pictures and videos do not exist here
    EXPECT_EQ(folders[0].label, u" mydocuments");
    EXPECT_EQ(folders[0].displayName, u"Dokumente");
    EXPECT_EQ(folders[1].label, u" mymusic");
    EXPECT_EQ(folders[2].label, u" mydesktop");
    EXPECT_EQ(folders[2].path.substr(folders[2].path.size() - 8), u"/Desktop");
}

TEST_F(FileSystemToolsTest, MachineFacts) {
    EXPECT_EQ(FileSystemTools::getSystemDriveRoot(), u"C:\\");
    EXPECT_EQ(FileSystemTools::getWindowsDirectory(), u"C:/usr");
    EXPECT_FALSE(FileSystemTools::getSystemDiskId().empty());
    const std::u16string binary = FileSystemTools::getApplicationBinaryPath();
    EXPECT_EQ(binary.substr(0, 3), u"C:/");
    EXPECT_EQ(FileSystemTools::getCaCertificatePath().substr(
                  FileSystemTools::getCaCertificatePath().size() - 11),
              u"/cacert.pem");
    EXPECT_THROW(FileSystemTools::getLongPathName(temp.wideAt("missing")), FileException);
}

TEST_F(FileSystemToolsTest, StreamsReadAndWriteWholeFiles) {
    {
        auto output = FileSystemTools::openOutputFile(temp.wideAt("s.bin"));
        *output << std::string("a\0b", 3);
    }
    auto input = FileSystemTools::openInputFile(temp.wideAt("s.bin"));
    std::string content((std::istreambuf_iterator<char>(*input)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("a\0b", 3));
    EXPECT_FALSE(*FileSystemTools::openInputFile(temp.wideAt("missing")));
}

} // namespace
} // namespace tvn::tools
