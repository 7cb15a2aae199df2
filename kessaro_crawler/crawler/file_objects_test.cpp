#include "kessaro_crawler/crawler/file_objects.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/queue_state_stream.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace tvn::crawler {
namespace {

using FlapFiles::CFile;
using FlapFiles::CFileBuffered;
using FlapFiles::CMemoryFileAutoClose;

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::u16string MessageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuillonException& error) {
        return error.GetMessage();
    }
    return u"(none)";
}

class FileObjects : public ::testing::Test {
protected:
    tvn::testfiles::TemporaryFolder folder_;
};

TEST_F(FileObjects, RemainingCountsFromThePositionAndKeepsIt) {
    folder_.Write("data", std::string(100, 'x'));
    CFile file;
    file.OpenExisting(folder_.Wide("data"), CFile::ReadAccess);
    char buffer[10];
    ASSERT_EQ(file.Read(buffer, 10), 10u);
    EXPECT_EQ(file.GetRemaining(), 90);
    EXPECT_EQ(file.Tell(), 10);
    file.Seek(0, 2);
    EXPECT_EQ(file.GetRemaining(), 0);
    EXPECT_EQ(file.Tell(), 100);
}

TEST_F(FileObjects, AClonesEndLeavesTheFileOpenForItsOwner) {
    folder_.Write("data", "abcdef");
    CFile file;
    file.OpenExisting(folder_.Wide("data"), CFile::ReadAccess);
    delete file.Clone();
    char buffer[6];
    EXPECT_EQ(file.Read(buffer, 6), 6u);
    EXPECT_TRUE(file.Close());
}

TEST_F(FileObjects, OpeningAMissingFileNamesIt) {
    const std::u16string path = folder_.Wide("absent");
    EXPECT_EQ(MessageOf([&] {
                  CFile file;
                  file.OpenExisting(path, CFile::ReadAccess);
              }),
              u"Error opening file: " + path);
}

TEST_F(FileObjects, WritingNothingSucceeds) {
    CFile file;
    file.Create(folder_.Wide("out"), CFile::WriteAccess);
    EXPECT_EQ(file.Write("", 0), 0u);
}

// Records crossing the 1 MiB buffer reach the disk whole and in order.
TEST_F(FileObjects, BufferedWritesEqualTheUnbufferedStream) {
    std::string expected;
    {
        CFileBuffered file;
        file.Create(folder_.Wide("stream"), CFile::WriteAccess);
        for (int record = 0; record < 40000; ++record) {
            const std::u16string name = u"entry-" + std::u16string(record % 50, u'n');
            WriteString(file, name);
            expected += std::string("\0\0\0\0", 4);
            expected[expected.size() - 4] = static_cast<char>(name.size() + 1);
            for (char16_t unit : name)
                expected += {static_cast<char>(unit), '\0'};
            expected += std::string(2, '\0');
        }
        const std::string large(CFileBuffered::BufferSize + 7, 'L');
        EXPECT_EQ(file.Write(large.data(), large.size()), large.size());
        expected += large;
        EXPECT_TRUE(file.Flush());
    }
    EXPECT_GT(expected.size(), 2u * CFileBuffered::BufferSize);
    EXPECT_EQ(Slurp(folder_.path() / "stream"), expected);
}

TEST_F(FileObjects, AnEmptyFileCannotBeLoadedIntoMemory) {
    folder_.Write("empty", "");
    EXPECT_EQ(MessageOf([&] { CMemoryFileAutoClose file(folder_.Wide("empty")); }),
              u"Error loading file into memory file");
}

TEST_F(FileObjects, MemoryFileReadsWhatWasLoadedAndStaysInsideIt) {
    folder_.Write("data", "0123456789");
    CMemoryFileAutoClose file(folder_.Wide("data"));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.GetRemaining(), 6);
    EXPECT_EQ(file.Read(buffer, 16), 6u);
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    // A seek outside the block is refused, so no later read leaves it.
    EXPECT_EQ(file.Seek(-5, 2), 10);
    EXPECT_EQ(file.Seek(100, 0), 10);
    EXPECT_EQ(file.Seek(-1, 0), 10);
    EXPECT_EQ(file.Seek(2, 0), 2);
    EXPECT_EQ(MessageOf([&] { delete file.Clone(); }), u"Not implemented");
}

TEST_F(FileObjects, MemoryFileGrowsOnWrite) {
    CMemoryFileAutoClose file;
    EXPECT_EQ(file.Write("abc", 3), 3u);
    EXPECT_EQ(file.Write("de", 2), 2u);
    EXPECT_EQ(file.Size(), 5);
    EXPECT_EQ(std::string(static_cast<const char*>(file.Data()), 5), "abcde");
}

} // namespace
} // namespace tvn::crawler
