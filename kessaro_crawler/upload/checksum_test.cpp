/*
 * Checks the checksum rule against digests computed separately with OpenSSL. The helpers write
 * mostly empty files and build in memory the bytes the rule should feed to SHA-1, so the expected
 * value does not come from the code under test. The cases cover lengths around the tail limit,
 * ranges of a file, and files that have no checksum.
 */
#include "kessaro_crawler/upload/checksum.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tvn::crawler {
namespace {

std::u16string Sha1(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::u16string text;
    // Two hex digits and the terminator. The digits are copied one by one because the checksum is
    // UTF-16 text.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += static_cast<char16_t>(pair[0]);
        text += static_cast<char16_t>(pair[1]);
    }
    return text;
}

std::string Digits30(long long length) {
    char digits[31];
    std::snprintf(digits, sizeof digits, "%030lld", length);
    return digits;
}

// Mostly a hole, with marks at the start and in the last bytes, so the tail
// rule shows which bytes count.
std::string SparseFile(const testfiles::TemporaryFolder& folder, const char* name, off_t length) {
    const std::string path = folder.Narrow(name);
    const int descriptor = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(pwrite(descriptor, "head", 4, 0), 4);
    // Writing at length - 4 sets the file's size; the gap after the head is never written and
    // reads back as zeros. The length must be at least 8 to keep the two marks apart.
    EXPECT_EQ(pwrite(descriptor, "tail", 4, length - 4), 4);
    close(descriptor);
    return path;
}

// Builds what SHA-1 should see for a file from SparseFile. For 2,000,001 bytes the first byte, the
// h of the head mark, is cut off and the 30 length digits follow the tail.
std::string Expected(off_t length) {
    std::string bytes(static_cast<size_t>(length), '\0');
    bytes.replace(0, 4, "head");
    bytes.replace(bytes.size() - 4, 4, "tail");
    if (length < 2'000'000)
        return bytes;
    return bytes.substr(bytes.size() - 2'000'000) + Digits30(length);
}

TEST(Checksum, SmallBodiesAreTheirPlainDigest) {
    EXPECT_EQ(ChecksumOfBytes(""), u"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(ChecksumOfBytes("abc"), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Checksum, FilesAroundTheTailLimitFollowTheTailRule) {
    testfiles::TemporaryFolder folder;
    // One byte below the limit, where no length is added; exactly at it, where every byte counts
    // and the length is added too; and one above, where the first byte drops out.
    for (off_t length : {off_t{1'999'999}, off_t{2'000'000}, off_t{2'000'001}}) {
        const std::string path = SparseFile(folder, "file", length);
        const std::string expected = Expected(length);
        const std::u16string checksum = Sha1(expected);
        EXPECT_EQ(ComputeFileChecksum(path), checksum) << length;
        // The same rule in memory, as segments are checked.
        std::string bytes(static_cast<size_t>(length), '\0');
        bytes.replace(0, 4, "head");
        bytes.replace(bytes.size() - 4, 4, "tail");
        EXPECT_EQ(ChecksumOfBytes(bytes), checksum) << length;
    }
}

// The rule's blind spot: from 2,000,000 bytes on, the first bytes do not count.
TEST(Checksum, ChangeBeforeTheTailOfALargeFileIsNotSeen) {
    testfiles::TemporaryFolder folder;
    const std::string one = SparseFile(folder, "one", 3'000'000);
    const std::string two = SparseFile(folder, "two", 3'000'000);
    // Opened without O_TRUNC, so only the first four bytes change and the length stays at
    // 3,000,000. The tail starts at offset 1,000,000, well past them.
    const int descriptor = open(two.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(descriptor, "HEAD", 4, 0), 4);
    close(descriptor);
    EXPECT_EQ(ComputeFileChecksum(one), ComputeFileChecksum(two));

    const std::string small = SparseFile(folder, "small", 1'999'999);
    const std::u16string before = *ComputeFileChecksum(small);
    // The same edit one byte below the limit has to change the checksum, since the whole file is
    // hashed there.
    const int smallDescriptor = open(small.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(smallDescriptor, "HEAD", 4, 0), 4);
    close(smallDescriptor);
    EXPECT_NE(ComputeFileChecksum(small), before);
}

TEST(Checksum, RangeOfAFileCountsAsAStreamOfItsOwnBytes) {
    testfiles::TemporaryFolder folder;
    const auto path = folder.Write("file", "0123456789");
    const int descriptor = open(path.c_str(), O_RDONLY);
    // Start 2 and count 3 cover offsets 2 to 4. In the next check -1 stands for 10 - 7 = 3 bytes.
    EXPECT_EQ(ComputeStreamChecksum(descriptor, 10, 2, 3), Sha1("234"));
    EXPECT_EQ(ComputeStreamChecksum(descriptor, 10, 7, -1), Sha1("789"));
    // A file shorter than its recorded length cannot be read in full.
    EXPECT_EQ(ComputeStreamChecksum(descriptor, 12, 8, -1), std::nullopt);
    // 8 + 3 is 11, beyond the given length of 10, so the range is refused before anything is read.
    EXPECT_EQ(ComputeStreamChecksum(descriptor, 10, 8, 3), std::nullopt);
    close(descriptor);
}

TEST(Checksum, MissingOrNonRegularFileHasNone) {
    testfiles::TemporaryFolder folder;
    EXPECT_EQ(ComputeFileChecksum(folder.Narrow("absent")), std::nullopt);
    // A folder can be opened for reading, so it is the check for a regular file that refuses it.
    EXPECT_EQ(ComputeFileChecksum(folder.Narrow()), std::nullopt);
}

} // namespace
} // namespace tvn::crawler
