/*
 * Checks the MD5 functions. computeMd5 is first held against fixed digests and then serves as the
 * reference for computeFileMd5 on files of several sizes. The read counter shows how many reads a
 * file took, and paths that do not exist must raise the documented exception.
 */
#include "kessaro_adapter/tools/hex_and_digest.h"

#include <gtest/gtest.h>

#include <ios>

#include "testing/files/temporary_folder.h"

namespace tvn::tools {
namespace {

// The case with a zero byte passes its length of 3, because the literal alone would end after "a".
TEST(Md5DigestTest, FollowsTheRfc1321Vectors) {
    const struct {
        std::string message;
        std::string digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeMd5(c.message), c.digest) << c.message;
}

TEST(Md5DigestTest, WritesLowBytesWithALeadingZero) {
    // 0x0a must give "0a": without the leading zero the text would fall short of 32 digits.
    const unsigned char digest[16] = {0x0a, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff};
    EXPECT_EQ(md5ToHex(digest), "0a000102030405060708090a0b0c0dff");
}

TEST(Md5DigestTest, DigestsWholeFilesAcrossReadChunks) {
    testfiles::TemporaryFolder folder;
    folder.Write("empty", "");
    const std::string big(25000, 'x'); // more than two read chunks
    folder.Write("big", big);
    EXPECT_EQ(computeFileMd5(folder.Wide("empty")), computeMd5(""));
    EXPECT_EQ(computeFileMd5(folder.Wide("big")), computeMd5(big));
}

// The digest an upload needs before its body is one pass of large reads: a file of a few
// blocks takes a handful of reads, whatever the size of a block of the disk.
TEST(Md5DigestTest, AFileIsDigestedInAFewLargeReads) {
    testfiles::TemporaryFolder folder;
    constexpr std::size_t kMiB = 1 << 20;
    // With 4 MiB blocks the empty file takes one read that finds the end, and 25000 bytes take one
    // more for the data. Exactly 4 MiB is a full block plus the read that returns 0. 9 MiB + 5 is
    // two full blocks, the rest, and a last read that returns 0.
    const struct {
        std::size_t size;
        std::size_t mostReads;
    } cases[] = {{0, 1}, {25000, 2}, {4 * kMiB, 2}, {9 * kMiB + 5, 4}};
    for (const auto& c : cases) {
        std::string content(c.size, '\0');
        // i * 7 alone repeats every 256 bytes, so blocks digested in the wrong order would go
        // unnoticed; i / 4099 makes them differ.
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + i / 4099);
        const std::string name = "file" + std::to_string(c.size);
        folder.Write(name, content);
        // The counter is never reset, so only the difference belongs to this file.
        const std::size_t before = FileDigestReadsSoFar();
        EXPECT_EQ(computeFileMd5(folder.Wide(name)), computeMd5(content)) << c.size;
        EXPECT_LE(FileDigestReadsSoFar() - before, c.mostReads) << c.size;
    }
}

TEST(Md5DigestTest, RefusesAFileThatCannotBeRead) {
    testfiles::TemporaryFolder folder;
    for (const char* name : {"missing", "missing/below"}) {
        try {
            computeFileMd5(folder.Wide(name));
            ADD_FAILURE() << name;
        } catch (const std::ios_base::failure& e) {
            // The library may add its own error text to the message, hence a search and not a
            // comparison.
            EXPECT_NE(std::string(e.what()).find("failed reading"), std::string::npos) << name;
        }
    }
}

} // namespace
} // namespace tvn::tools
