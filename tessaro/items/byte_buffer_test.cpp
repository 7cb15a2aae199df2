/*
 * Checks the hexadecimal conversion, byte order, cursor movement and growth of ByteBuffer. Since
 * reading and writing share one cursor, the tests rewind or skip explicitly before the step they
 * examine and then compare the position, size or hexadecimal text.
 */
#include "tessaro/items/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteBuffer, HexTextRoundTripsWithOddAndInvalidDigits) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"0a1B", {0x0A, 0x1B}, "0A1B"},
        {"abc", {0xAB, 0xC0}, "ABC0"},
        {"zz7G", {0x00, 0x70}, "0070"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer(c.text);
        EXPECT_EQ(buffer.GetPosition(), 0u) << c.text;
        ASSERT_EQ(buffer.GetSize(), c.bytes.size()) << c.text;
        for (std::uint8_t expected : c.bytes)
            EXPECT_EQ(buffer.ReadUInt8(), expected) << c.text;
        EXPECT_EQ(buffer.ToHex(), c.hex);
    }
}

TEST(ByteBuffer, IntegersAreLittleEndian) {
    ByteBuffer buffer;
    buffer.Append16(0x3004);
    buffer.Append32(0x12345678);
    EXPECT_EQ(buffer.ToHex(), "043078563412");
    // The two appends left the cursor at 6, the end of the data, where a read would return 0.
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.ReadUInt16(), 0x3004);
    EXPECT_EQ(buffer.ReadUInt32(), 0x12345678u);
}

TEST(ByteBuffer, ShortReadsReturnZeroAndKeepThePosition) {
    ByteBuffer buffer("0102030405");
    // Three bytes remain, so both four-byte reads fail without using them up, and the three-byte
    // read then takes them all.
    buffer.Skip(2);
    EXPECT_EQ(buffer.ReadUInt32(), 0u);
    EXPECT_EQ(buffer.GetPosition(), 2u);
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(buffer.ReadBytes(bytes, 4), 0u);
    EXPECT_EQ(buffer.ReadBytes(bytes, 3), 3u);
    EXPECT_EQ(buffer.ReadUInt8(), 0u);
    EXPECT_EQ(buffer.ReadUInt16(), 0u);
    EXPECT_EQ(buffer.GetPosition(), 5u);
}

TEST(ByteBuffer, SkipStopsAtTheEnd) {
    ByteBuffer buffer("00112233445566778899");
    buffer.SetPosition(4);
    EXPECT_EQ(buffer.Skip(100), 10u);
    EXPECT_EQ(buffer.GetRemaining(), 0u);
}

TEST(ByteBuffer, WritingAfterRewindOverwritesAndKeepsTheSize) {
    ByteBuffer buffer("00112233445566778899");
    buffer.SetPosition(0);
    buffer.Append32(0xFFFFFFFF);
    EXPECT_EQ(buffer.GetSize(), 10u);
    EXPECT_EQ(buffer.ToHex(), "FFFFFFFF445566778899");
    // Four bytes from position 8 overwrite the last two and add two more, so the size goes from 10
    // to 12.
    buffer.SetPosition(8);
    buffer.Append32(0);
    EXPECT_EQ(buffer.GetSize(), 12u);
}

TEST(ByteBuffer, GrowsInSixteenByteSteps) {
    ByteBuffer buffer;
    buffer.Append8(1);
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    const std::uint8_t more[17] = {};
    // 18 bytes are needed and 16 held; the 2 missing round up to 16, which here equals doubling.
    EXPECT_EQ(buffer.AppendBytes(more, 17), 18u);
    EXPECT_EQ(buffer.GetCapacity(), 32u);
    buffer.Free();
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.ToHex(), "");
}
