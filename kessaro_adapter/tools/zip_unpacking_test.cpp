/*
 * Tests the unpacking on real archives, which minizip writes to download.zip in a temporary folder
 * and which are unpacked into the folder D beside it. The fixture opens a download stream on the
 * archive, as a caller would, and returns either the first entry's name or the message of the
 * exception. Failure tests damage or patch the archive's bytes, or lower the process-wide limit,
 * then check the message and that D holds neither new files nor a staging folder.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/zip_unpacking.h"
#include "testing/files/temporary_folder.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// A name ending in a slash with empty content makes a folder entry.
struct Entry {
    std::string name;
    std::string content;
};

// Writes an archive with minizip; stored entries keep their bytes in the clear, so a
// test can damage one.
void writeArchive(const std::string& path, const std::vector<Entry>& entries,
                  int method = Z_DEFLATED) {
    // Create mode replaces an existing file, so a test can write the same path again. With no
    // entries, zipClose leaves just the end record, which is what the empty-archive case needs.
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        throw std::runtime_error("cannot create " + path);
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              method, Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(archive, entry.content.data(),
                            static_cast<unsigned>(entry.content.size()));
        zipCloseFileInZip(archive);
    }
    zipClose(archive, nullptr);
}

// Each test gets its own temporary folder with an empty D, so no test sees another's files.
class ZipUnpackingTest : public ::testing::Test {
protected:
    std::u16string unzip(const std::vector<Entry>& entries, int method = Z_DEFLATED) {
        writeArchive(temp.Narrow("download.zip"), entries, method);
        return unzipArchive();
    }
    std::u16string unzipArchive() {
        // Append mode opens the archive without truncating it. The stream is open on purpose: the
        // unpacking has to close it, which is checked after success and after failure.
        std::ofstream download(temp.Narrow("download.zip"), std::ios::app);
        const std::u16string first = FileSystemTools::unzipZipFileWithNameInFolder(
            download, temp.Wide("download.zip"), temp.Wide("D"));
        EXPECT_FALSE(download.is_open());
        return first;
    }
    std::string unzipFailure() {
        std::ofstream download(temp.Narrow("download.zip"), std::ios::app);
        try {
            FileSystemTools::unzipZipFileWithNameInFolder(download, temp.Wide("download.zip"),
                                                          temp.Wide("D"));
        } catch (const std::exception& error) {
            EXPECT_FALSE(download.is_open());
            return error.what();
        }
        // An archive that unpacks after all fails the test here; the empty string is there only to
        // give the function a result.
        ADD_FAILURE() << "the archive was unpacked";
        return std::string();
    }

    void SetUp() override { std::filesystem::create_directories(temp.Narrow("D")); }

    TemporaryFolder temp;
};

TEST_F(ZipUnpackingTest, UnpacksIntoTheFolderThroughAStagingFolder) {
    WriteWholeFile(temp.Narrow("D/a.txt"), "old");
    // Puts a file in the staging folder beforehand, so the run has to clear a folder that is not
    // empty.
    WriteWholeFile(temp.Narrow("D/.tmp/left-over"), "from an interrupted run");
    EXPECT_EQ(unzip({{"a.txt", "alpha"}}), u"a.txt");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("D/a.txt")), "alpha");
    EXPECT_FALSE(EntryExists(temp.Narrow("D/.tmp")));
}

TEST_F(ZipUnpackingTest, FolderEntriesAndFilesInFoldersArrive) {
    // The first name comes back with its slash, as the archive has it.
    EXPECT_EQ(unzip({{"sub/", ""}, {"sub/b.txt", "beta"}, {"other/deep/c.txt", "gamma"}}), u"sub/");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("D/sub/b.txt")), "beta");
    // no folder entry ahead of it: the folders are made
    EXPECT_EQ(ReadWholeFile(temp.Narrow("D/other/deep/c.txt")), "gamma");
}

TEST_F(ZipUnpackingTest, EntriesThatWouldLeaveTheFolderUnpackNothing) {
    // In the first set a good file is already staged when the bad name turns up, so it must vanish
    // too. The others climb out after going down ("sub" then two ".."), use a backslash as
    // separator, and give an absolute path.
    const std::vector<std::vector<Entry>> crafted = {
        {{"good.txt", "fine"}, {"../evil.txt", "escaped"}},
        {{"sub/../../evil.txt", "escaped"}},
        {{"..\\evil.txt", "escaped"}},
        {{temp.Narrow("evil.txt"), "escaped"}},
    };
    for (const auto& entries : crafted) {
        writeArchive(temp.Narrow("download.zip"), entries);
        EXPECT_EQ(unzipFailure(), "Can't unzip downloaded file");
        EXPECT_FALSE(EntryExists(temp.Narrow("evil.txt")));
        EXPECT_FALSE(EntryExists(temp.Narrow("D/good.txt")));
        EXPECT_FALSE(EntryExists(temp.Narrow("D/.tmp")));
        std::remove(temp.Narrow("download.zip").c_str());
    }
}

TEST_F(ZipUnpackingTest, ADamagedEntryLeavesTheFolderUntouched) {
    WriteWholeFile(temp.Narrow("D/a.txt"), "old");
    // Stored, not deflated, so that the text can be found in the archive's bytes.
    writeArchive(temp.Narrow("download.zip"), {{"a.txt", "0123456789ABCDEF"}}, 0 /* stored */);
    std::string bytes = ReadWholeFile(temp.Narrow("download.zip"));
    const size_t body = bytes.find("0123456789ABCDEF");
    ASSERT_NE(body, std::string::npos);
    // Changes the '3' to an 'X'. The length stays 16, so the size comparison passes and it is the
    // checksum that fails.
    bytes[body + 3] = 'X';
    WriteWholeFile(temp.Narrow("download.zip"), bytes);

    EXPECT_EQ(unzipFailure(), "Error while unzipping downloaded file");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("D/a.txt")), "old");
    EXPECT_FALSE(EntryExists(temp.Narrow("D/.tmp")));
}

// Sets the 32-bit little-endian field at offset in every record that begins with signature.
void patchField(std::string& bytes, const std::string& signature, std::size_t offset,
                std::uint32_t value) {
    // The value is written lowest byte first: 32 becomes 20 00 00 00 in hex. The caller must make
    // sure that offset + 4 bytes follow each match, and that the signature does not also occur in
    // the entry's content.
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
        for (int index = 0; index < 4; ++index)
            bytes[at + offset + index] = static_cast<char>((value >> (8 * index)) & 0xff);
    }
}

TEST_F(ZipUnpackingTest, AnEntryShorterThanItsDeclaredSizeIsDamaged) {
    WriteWholeFile(temp.Narrow("D/a.txt"), "old");
    writeArchive(temp.Narrow("download.zip"), {{"a.txt", "0123456789ABCDEF"}}, 0 /* stored */);
    std::string bytes = ReadWholeFile(temp.Narrow("download.zip"));
    // The uncompressed size, in the local header and in the central directory alike.
    patchField(bytes, "PK\x03\x04", 22, 32);
    // Both records must agree, because minizip compares them when it opens the entry and would
    // fail there with another message. The entry now declares 32 bytes but holds 16, so reading
    // ends without an error and the comparison of copied with declared size rejects it.
    patchField(bytes, "PK\x01\x02", 24, 32);
    WriteWholeFile(temp.Narrow("download.zip"), bytes);

    EXPECT_EQ(unzipFailure(), "Error while unzipping downloaded file");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("D/a.txt")), "old");
    EXPECT_FALSE(EntryExists(temp.Narrow("D/.tmp")));
}

TEST_F(ZipUnpackingTest, OutputBeyondTheLimitUnpacksNothing) {
    // The limit is shared by the whole process, so this also notices a changed value left behind
    // by an earlier test.
    ASSERT_EQ(maximumUnzippedBytes(), defaultMaximumUnzippedBytes);
    struct Case {
        std::uint64_t limit;
        bool fits;
    };
    const std::vector<Entry> entries = {{"a.txt", std::string(3000, 'a')},
                                        {"b.txt", std::string(3000, 'b')}};
    // The two files need 3000 + 3000 = 6000 bytes. With 5999, the first leaves 2999 and the second
    // no longer fits; with 6000 the budget ends at exactly zero, which is allowed. The failing
    // case runs first, since its check that a.txt is absent would not hold after a successful run.
    for (const Case& test : {Case{5999, false}, Case{6000, true}}) {
        SCOPED_TRACE(test.limit);
        setMaximumUnzippedBytes(test.limit);
        writeArchive(temp.Narrow("download.zip"), entries);
        if (test.fits) {
            EXPECT_EQ(unzipArchive(), u"a.txt");
            EXPECT_EQ(ReadWholeFile(temp.Narrow("D/b.txt")), entries[1].content);
        } else {
            EXPECT_EQ(unzipFailure(), "Error while unzipping downloaded file");
            EXPECT_FALSE(EntryExists(temp.Narrow("D/a.txt")));
            EXPECT_FALSE(EntryExists(temp.Narrow("D/.tmp")));
        }
        std::remove(temp.Narrow("download.zip").c_str());
    }
    // Puts the default back for the tests that run after this one in the same process.
    setMaximumUnzippedBytes(defaultMaximumUnzippedBytes);
}

TEST_F(ZipUnpackingTest, ArchivesThatCannotBeReadFailWithTheirOwnMessage) {
    // minizip refuses both files at opening; the first four bytes decide which message is thrown.
    // This text does not begin with an end record, the archive without entries does.
    WriteWholeFile(temp.Narrow("download.zip"), "this is no archive");
    EXPECT_EQ(unzipFailure(), "Can't open downloaded zipped file");
    writeArchive(temp.Narrow("download.zip"), {});
    EXPECT_EQ(unzipFailure(), "Can't find file in downloaded zipped file");
}

TEST_F(ZipUnpackingTest, RemovingAnUnpackedFileClosesItsStream) {
    std::ofstream stream;
    FileSystemTools::createUnzippedFileInFolder(stream, u"x.bin", temp.Wide("D"));
    ASSERT_TRUE(stream.is_open());
    // Takes the path of the file itself here, whereas the unpacking passes its staging folder.
    FileSystemTools::removeUnzippedFileInFolder(stream, temp.Wide("D/x.bin"));
    EXPECT_FALSE(stream.is_open());
    EXPECT_FALSE(EntryExists(temp.Narrow("D/x.bin")));
    // The name is rejected before the stream is touched, so the closed stream can be used again
    // for this call.
    EXPECT_THROW(FileSystemTools::createUnzippedFileInFolder(stream, u"../x.bin", temp.Wide("D")),
                 std::runtime_error);
}

} // namespace
} // namespace tvn::tools
