/*
 * Checks the Base64 pair on its buffer limits, padding, whitespace and malformed input, including
 * the exact text printed for a failure. A table drives most decoding cases, and a round trip
 * covers the 256 byte values.
 */
#include "kessaro_adapter/tools/base64.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// The '#' fill exposes a missing NUL: "YWJj" without one would read on as "YWJj#".
std::string encode(const std::string& bytes, size_t targetSize, int* result) {
    std::string target(targetSize, '#');
    *result = b64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        target.data(), targetSize);
    return target;
}

TEST(Base64, EncodeNeedsRoomForTheNul) {
    int result = 0;
    std::string target = encode("abc", 5, &result);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(std::string(target.c_str()), "YWJj");

    // Four characters fit, but not the NUL after them.
    encode("abc", 4, &result);
    EXPECT_EQ(result, -1);

    target = encode("a", 5, &result);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(std::string(target.c_str()), "YQ==");

    target = encode("ab", 5, &result);
    EXPECT_EQ(std::string(target.c_str()), "YWI=");

    // Empty input still needs one byte, for the NUL.
    target = encode("", 1, &result);
    EXPECT_EQ(result, 0);
}

struct DecodeCase {
    const char* text;
    int expected;
    // Compared with the whole captured output, so a success must print nothing.
    const char* message; // what is printed on failure
    std::string bytes;
};

TEST(Base64, DecodeAcceptsWhitespaceAndRejectsMalformedInput) {
    const DecodeCase cases[] = {
        {"YWJj", 3, "", "abc"},
        {"Y W\nJ\tj", 3, "", "abc"},
        {"YWI=", 2, "", "ab"},
        {"YQ==", 1, "", "a"},
        {"YQ= =", 1, "", "a"},
        {"YWJ", -1, "B64 fail at 10\n", ""},
        {"YQ=x", -1, "B64 fail at 7\n", ""},
        {"=", -1, "B64 fail at 6\n", ""},
        {"YR==", -1, "B64 fail at 9\n", ""},
        {"YQ==x", -1, "B64 fail at 8\n", ""},
        {"YW*j", -1, "B64 Fail at 1\n", ""},
    };
    for (const DecodeCase& c : cases) {
        unsigned char target[16] = {};
        testing::internal::CaptureStdout();
        const int result = b64Decode(c.text, std::strlen(c.text), target, sizeof target);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected) << c.text;
        EXPECT_EQ(printed, c.message) << c.text;
        // Skips the failures, whose -1 is no usable length.
        if (result > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(target), result), c.bytes) << c.text;
        }
    }
}

TEST(Base64, DecodeStopsAtTheGivenLengthAndChecksRoom) {
    unsigned char target[8] = {};
    // The second group lies beyond the given length and is not read.
    EXPECT_EQ(b64Decode("YWJjYWJj", 4, target, sizeof target), 3);

    testing::internal::CaptureStdout();
    // The third character finishes byte 1 and begins byte 2, which a 2-byte target cannot hold.
    EXPECT_EQ(b64Decode("YWJj", 4, target, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "B64 fail at 4\n");
}

TEST(Base64, DecodeWithoutTargetOnlyCounts) {
    // A full group gives 3 bytes and the padded one gives 1.
    EXPECT_EQ(b64Decode("YWJjYQ==", 8, nullptr, 0), 4);
}

TEST(Base64, RoundTripOfEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // 256 bytes make 86 groups, so 344 characters and the NUL.
    char encoded[400];
    const int length = b64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 encoded, sizeof encoded);
    ASSERT_GT(length, 0);
    unsigned char decoded[300];
    ASSERT_EQ(b64Decode(encoded, length, decoded, sizeof decoded), 256);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), 256), bytes);
}

} // namespace
