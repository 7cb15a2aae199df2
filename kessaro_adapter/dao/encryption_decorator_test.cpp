/*
 * Runs the decorator over the disk driver and checks both sides of it: what callers read back, and
 * what lies on the disk. Stored files are read directly and deciphered with a separate OpenSSL
 * helper, so an error shared by the writing and reading streams would still show. The last test
 * goes through the file DAOs and a conveyor instead of calling the decorator itself.
 */
#include "kessaro_adapter/dao/encryption_decorator.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/device_file_dao.h"
#include "kessaro_adapter/dao/envelope_streams.h"
#include "kessaro_adapter/dao/memory_streams.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/test_support/openssl_reference.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "testing/files/temporary_folder.h"

namespace tvn::filedao {
namespace {

using dao::testing::DiskTree;

const std::string kKey = "k3y-of-16-bytes!";

std::shared_ptr<dao::ICypher> contentCypher() {
    return dao::makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(kKey));
}

// Reads until the stream returns 0 or less, so short reads are fine and the announced size is not
// consulted.
std::string readAll(dao::IInputStream& stream) {
    std::string content;
    char buffer[4096];
    for (std::streamsize got; (got = stream.read(buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(got));
    return content;
}

class EncryptionDecoratorTest : public ::testing::Test {
protected:
    // Each call builds a new driver and a new cypher from the same key, so one decorator can read
    // what another stored.
    EncyptionDecorator decorator(bool digest) {
        return EncyptionDecorator(std::make_shared<diskfiledao::DiskFileDriver>(), contentCypher(),
                                  digest);
    }
    DiskTree disk;
};

TEST_F(EncryptionDecoratorTest, CopiesMustPassItsStreams) {
    const auto plain = std::make_shared<diskfiledao::DiskFileDriver>();
    // Checked first, because the refusal below proves something about the decorator only if the
    // driver beneath it can copy directly.
    ASSERT_TRUE(plain->getCapabilities()->canDirectCopy());
    const auto capabilities = decorator(false).getCapabilities();
    EXPECT_FALSE(capabilities->canDirectCopy());
    EXPECT_TRUE(capabilities->canStream());
    EXPECT_EQ(capabilities->isTransactional(), plain->getCapabilities()->isTransactional());
}

TEST_F(EncryptionDecoratorTest, ACreatedFileIsTheEnvelopeOfNothing) {
    disk.folder("store");
    auto driver = decorator(false);
    driver.createFile(u"D:/store/empty");
    const std::string stored = testfiles::ReadWholeFile(disk.native("store/empty"));
    // The header is "0 " filled with '$' to 16 bytes. Empty content still gets a full chunk of
    // padding, which makes 32 stored bytes.
    EXPECT_EQ(dao::testing::opensslEcbDecrypt(kKey, stored),
              "0 $$$$$$$$$$$$$$" + std::string(16, '$'));
    // The size is the announced 0, not the 32 bytes on the disk.
    EXPECT_EQ(driver.getFileInfo(u"D:/store/empty").size, 0u);
    EXPECT_EQ(readAll(*driver.openInputStream(u"D:/store/empty")), "");
}

TEST_F(EncryptionDecoratorTest, AStoredFileIsHeaderPaddingAndBodyUnderTheKey) {
    disk.folder("store");
    auto driver = decorator(true);
    // One byte more than a chunk, so the content cannot line up with the chunk borders by itself:
    // 15 bytes of padding and 17 of content fill two chunks after the header.
    const std::string content = "seventeen bytes!!";
    auto output = driver.openOutputStream(u"D:/store/doc", content.size());
    output->write(content.data(), static_cast<std::streamsize>(content.size()));
    output->close();

    const std::string stored = testfiles::ReadWholeFile(disk.native("store/doc"));
    EXPECT_EQ(stored.find("seventeen"), std::string::npos);
    EXPECT_EQ(dao::testing::opensslEcbDecrypt(kKey, stored),
              "17 $$$$$$$$$$$$$" + std::string(15, '$') + content);
    // The digest is of the stored bytes, as the disk driver reads them back.
    EXPECT_EQ(output->getSha(), tools::computeSha256(stored));
    EXPECT_EQ(output->getSha(), tools::computeSha256(""));
    EXPECT_EQ(driver.computeSha(u"D:/store/doc"), tools::computeSha256(stored));

    EXPECT_EQ(readAll(*driver.openInputStream(u"D:/store/doc")), content);
    const drivers::FileAttributes attributes = driver.getFileInfo(u"D:/store/doc");
    EXPECT_EQ(attributes.size, content.size());
    // getFileInfo carries over the times and sets the size, and leaves the other attributes at
    // their defaults.
    EXPECT_TRUE(attributes.md5.empty());
}

TEST_F(EncryptionDecoratorTest, TimesAreSetAndTheSizeIsTheContentLength) {
    disk.folder("store");
    auto driver = decorator(false);
    auto output = driver.openOutputStream(u"D:/store/doc", 5);
    output->write("hello", 5);
    output->close();
    drivers::FileAttributes wanted;
    wanted.lastModificationTime = 1'600'000'000;
    wanted.lastAccessTime = 1'600'000'100;
    // Wrong on purpose: setFileInfo must replace it with the 5 bytes the header announces.
    wanted.size = 999;
    driver.setFileInfo(u"D:/store/doc", wanted);
    const drivers::FileAttributes read = driver.getFileInfo(u"D:/store/doc");
    EXPECT_EQ(read.lastModificationTime, wanted.lastModificationTime);
    EXPECT_EQ(read.size, 5u);
}

TEST_F(EncryptionDecoratorTest, AForeignFileIsBadCypherAndAMissingOneIsMissing) {
    // 64 bytes are four whole chunks, so the refusal comes from a header that makes no sense once
    // deciphered and not from a file that is too short.
    disk.file("store/plain", std::string(64, 'p'));
    auto driver = decorator(false);
    try {
        driver.getFileInfo(u"D:/store/plain");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Bad Cypher");
    }
    // A missing file is a missing file, not a wrong key.
    EXPECT_THROW(driver.getFileInfo(u"D:/store/missing"), tools::FileException);
}

// A sparse source above 4 GiB: its length is announced in the stored header and read back
// whole (the stored body is sparse too; only the header chunks are real).
TEST_F(EncryptionDecoratorTest, ASourceAbove4GiBGetsItsFullLengthInTheHeader) {
    disk.folder("store");
    // 5368709127 does not fit in 32 bits. Cut to 32 bits it would become 1073741831, which the
    // header check below would reveal.
    const std::uint64_t length = 5ull * 1024 * 1024 * 1024 + 7;
    disk.file("source.bin", "");
    std::filesystem::resize_file(disk.native("source.bin"), length);
    diskfiledao::InputDiskFileStream source(u"D:/source.bin");
    ASSERT_EQ(source.getSize(), length);

    std::string lead;
    auto ciphering = dao::openCipheringStream(
        contentCypher(), std::make_shared<dao::MemoryOutputStream>(&lead), source.getSize());
    // The length leaves 7 over a multiple of 16, so the padding is 9 bytes. These 7 bytes complete
    // the second chunk, which brings the lead to 32 bytes. The stream is not closed, since close
    // would throw for a count so far below the announced length.
    ciphering->write(std::string(7, '\0').data(), 7);
    ASSERT_EQ(lead.size(), 32u);
    // Ten digits, a space and five '$' fill the header chunk exactly.
    EXPECT_EQ(dao::testing::opensslEcbDecrypt(kKey, lead).substr(0, 16), "5368709127 $$$$$");
    testfiles::WriteWholeFile(disk.native("store/big"), lead);
    // The full stored size by the same formula as openOutputStream: 5368709152 bytes, which is 16
    // of header, 9 of padding and the content. The extension needs no real body, because the size
    // is taken from the header.
    std::filesystem::resize_file(disk.native("store/big"), (length / 16 + 2) * 16);

    // A new decorator learns the length from the stored file alone.
    EXPECT_EQ(decorator(false).getFileInfo(u"D:/store/big").size, length);
}

TEST_F(EncryptionDecoratorTest, AProtectedDeviceStoresNoNameContentInClear) {
    disk.file("data/secret.txt", "the secret content");
    disk.folder("dest");
    auto rule = DiskTree::rule({u"D:/data"}, {});
    auto host = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
    auto device = std::make_shared<diskfiledao::DeviceFileDao>(u"D:/dest", u"SPFS", rule, true,
                                                               contentCypher());
    DiskTree::walk(*host);
    DiskTree::walk(*device);
    auto conveyor =
        std::make_shared<dao::Conveyor>(host->getOperator(), device->getOperator(), true);
    // Ids are upper-cased and end in "/" even for files.
    const auto source = host->findById("D:/DATA/SECRET.TXT/");
    ASSERT_TRUE(source);
    device->createItem(source, conveyor);

    // The device keeps the PC's drive as a folder below its base, so D:/data/secret.txt lands in
    // dest/D/data.
    const std::string stored = testfiles::ReadWholeFile(disk.native("dest/D/data/secret.txt"));
    // The word occurs in the content, so finding it would mean that the body was stored in clear.
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    // 18 bytes of content leave 2 over a chunk, hence 14 bytes of padding and 48 stored bytes in
    // all.
    EXPECT_EQ(dao::testing::opensslEcbDecrypt(kKey, stored),
              "18 $$$$$$$$$$$$$" + std::string(14, '$') + "the secret content");
    const auto copy = std::dynamic_pointer_cast<File>(device->findById("D:/DATA/SECRET.TXT/"));
    ASSERT_TRUE(copy);
    // The registered copy must carry the content length. The stored 48 would make it look
    // different in size from its source.
    EXPECT_EQ(copy->getFileSize(), 18u);
}

} // namespace
} // namespace tvn::filedao
