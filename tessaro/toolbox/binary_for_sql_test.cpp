/*
 * Checks the escape by encoding sources, inspecting the text and decoding it again in the same
 * buffer. EncodeForSql sizes the buffer by the documented bound, and ExpectRoundTrip builds on it
 * for the round trips. The remaining tests fix the choice of the offset, the empty source and the
 * answer to a broken escape.
 */
#include "tessaro/toolbox/binary_for_sql.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> EncodeForSql(const std::vector<unsigned char>& source) {
    // The filling is not zero, so a missing terminator is noticed. For an empty source the size is
    // 2, just enough for "x" and its terminator.
    std::vector<unsigned char> text(2 * source.size() + 2, 0xEE);
    const int length = EncodeBinaryForSql(source.data(), source.size(), text.data());
    EXPECT_GE(length, 1);
    EXPECT_EQ(text[static_cast<std::size_t>(length)], 0) << "terminated";
    text.resize(static_cast<std::size_t>(length) + 1);
    return text;
}

// Checks what the store relies on: no zero byte inside, no quote after the
// offset, and decoding (in place) gives the source back.
void ExpectRoundTrip(const std::vector<unsigned char>& source) {
    std::vector<unsigned char> text = EncodeForSql(source);
    const std::size_t length = text.size() - 1;
    EXPECT_NE(text[0], 39) << "the offset is never a quote";
    for (std::size_t index = 1; index < length; ++index) {
        ASSERT_NE(text[index], 0) << "at " << index;
        ASSERT_NE(text[index], 39) << "at " << index;
    }
    // Decoding in place works because the offset byte is read first and gives no output, so the
    // write position stays behind the read position.
    const int count = DecodeBinaryFromSql(text.data(), text.data());
    ASSERT_EQ(count, static_cast<int>(source.size()));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), text.begin()));
    EXPECT_EQ(text[source.size()], 0);
}

TEST(BinaryForSql, EverySingleByteValueRoundTrips) {
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        ExpectRoundTrip({static_cast<unsigned char>(value)});
        // A source of one repeated value needs no escape, since some low offset misses it. For the
        // value 2, offsets 1 and 2 would escape all 50 bytes, while offset 3 escapes only 3, 4 and
        // 42 and is chosen.
        ExpectRoundTrip(std::vector<unsigned char>(50, static_cast<unsigned char>(value)));
    }
}

TEST(BinaryForSql, MixedSourcesRoundTrip) {
    std::vector<unsigned char> everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue.push_back(static_cast<unsigned char>(value));
    ExpectRoundTrip(everyValue);

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (std::size_t size : {2u, 3u, 17u, 255u, 4096u}) {
        std::vector<unsigned char> random(size);
        for (auto& byte : random)
            byte = static_cast<unsigned char>(generator());
        ExpectRoundTrip(random);
    }
}

TEST(BinaryForSql, OffsetAvoidsTheMostFrequentEscapes) {
    // Every value once: each offset costs 3 escapes, so the first (1) wins.
    std::vector<unsigned char> everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue.push_back(static_cast<unsigned char>(value));
    EXPECT_EQ(EncodeForSql(everyValue)[0], 1);
    // Without the bytes 1, 2 and 40 the offset 1 needs no escape at all.
    EXPECT_EQ(EncodeForSql({0, 3, 39, 255})[0], 1);
    // 1, 2, 3 and 40 present: offsets 1 to 3 each meet one of them, 4 meets none.
    const std::vector<unsigned char> blocked = {1, 2, 40, 3};
    // Offset 4 would escape only 4, 5 and 43. The four bytes become 253, 254, 36 and 255, the
    // first two and the last by wrapping below zero.
    const std::vector<unsigned char> text = EncodeForSql(blocked);
    EXPECT_EQ(text[0], 4);
    EXPECT_EQ(text.size() - 1, 1 + blocked.size()) << "no escapes";
}

TEST(BinaryForSql, EmptySourceIsTheLetterX) {
    unsigned char text[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The null source is allowed here because a count of 0 returns before the source is read.
    EXPECT_EQ(EncodeBinaryForSql(nullptr, 0, text), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "x");
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The "x" is taken as an offset of 120 with nothing after it, so no byte comes out.
    EXPECT_EQ(DecodeBinaryFromSql(text, out), 0);
    EXPECT_EQ(out[0], 0);
    const unsigned char empty[1] = {0};
    EXPECT_EQ(DecodeBinaryFromSql(empty, out), 0) << "an empty text reads nothing past its end";
}

TEST(BinaryForSql, BadEscapeGivesMinusOneAndKeepsWhatWasDecoded) {
    // Offset 1: 'a' - 1 = '`'; the escape 1 followed by 4 is invalid.
    const unsigned char text[] = {1, '`', 1, 4, 'b', 0};
    unsigned char out[8] = {};
    EXPECT_EQ(DecodeBinaryFromSql(text, out), -1);
    EXPECT_EQ(out[0], 'a');
    const unsigned char cutAfterEscape[] = {1, '`', 1, 0};
    EXPECT_EQ(DecodeBinaryFromSql(cutAfterEscape, out), -1) << "the escape is followed by the end";
}

} // namespace
