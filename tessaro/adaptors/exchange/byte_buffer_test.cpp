/*
 * Checks the byte buffer at its edges: malformed hex and base64, reads past the end, overwriting,
 * shrinking and text-mode loading. Each test builds its own buffers, and only the loading test
 * touches the disk, in a temporary folder. The expected values also fix the byte order and the
 * rule that reading and writing share one position.
 */
#include "tessaro/adaptors/exchange/byte_buffer.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteBufferTest, HexInAndOut) {
    struct Case {
        const char* text;
        // A string with its length given, since an expected result may hold a NUL.
        std::string bytes;
    };
    const Case cases[] = {
        {"0aFF", std::string("\x0A\xFF", 2)},
        {"ABC", std::string("\xAB\xC0", 2)},
        {"zz12", std::string("\x00\x12", 2)},
        {"", std::string()},
    };
    for (const Case& c : cases) {
        EwsByteBuffer buffer;
        buffer.SetFromHex(c.text);
        EXPECT_EQ(buffer.ToString(), c.bytes) << c.text;
    }
    EwsByteBuffer buffer;
    buffer.SetFromHex("0aFF");
    EXPECT_EQ(buffer.ToHex(), "0AFF");
}

TEST(ByteBufferTest, Base64InAndOut) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Decoding stops at the first character outside the alphabet, so "QUJD*REVG" gives only "ABC".
    // "QQ" ends in a group of two, which carries one byte.
    const Case cases[] = {
        {"QUJD", "ABC"},  {"QUI=", "AB"},       {"QUI", "AB"},          {"QQ", "A"},
        {"Q", ""},        {"QUJD\r\nREVG", "ABC"}, {"QUJD*REVG", "ABC"}, {"QUJDREVG", "ABCDEF"},
    };
    for (const Case& c : cases) {
        EwsByteBuffer buffer;
        buffer.SetFromBase64(c.text);
        EXPECT_EQ(buffer.ToString(), c.bytes) << c.text;
    }
    EwsByteBuffer buffer;
    buffer.AppendString("AB");
    EXPECT_EQ(buffer.ToBase64(), "QUI=");
}

TEST(ByteBufferTest, ReadsPastTheEndGiveZerosAndStop) {
    EwsByteBuffer buffer;
    buffer.AppendString("\x01\x02\x03\x04\x05\x06");
    // Two of the six bytes remain: 05 and 06 become the low half of the number and the missing
    // high half reads as zeros.
    buffer.SetPosition(4);
    EXPECT_EQ(buffer.ReadInt32(), 0x0605u);
    EXPECT_EQ(buffer.GetPosition(), 6u);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(buffer.ReadByte(), 0);
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.ReadInt16(), 0x0201);
    buffer.Skip(100);
    EXPECT_EQ(buffer.GetPosition(), 6u);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(buffer.GetRemaining(), 0u);
}

TEST(ByteBufferTest, WritingAtTheStartOverwritesAndKeepsTheLength) {
    EwsByteBuffer buffer;
    buffer.AppendString("0123456789");
    buffer.SetPosition(0);
    buffer.AppendString("ab");
    EXPECT_EQ(buffer.GetLength(), 10u);
    EXPECT_EQ(buffer.ToString(), "ab23456789");
    // The position is 2 after "ab". Four, two and two bytes fill the buffer exactly to 10, the
    // last being the zero high byte of the wide 'G'.
    buffer.AppendInt32(0x44434241);
    buffer.AppendInt16(0x4645);
    buffer.AppendWideString(u"G");
    EXPECT_EQ(buffer.ToString(), std::string("abABCDEFG\0", 10));
    // Written at position 10, the old end, so the length grows by one.
    buffer.AppendByte('!');
    EXPECT_EQ(buffer.GetLength(), 11u);
}

TEST(ByteBufferTest, ResizeClampsAndTruncateKeepsTheBlock) {
    EwsByteBuffer buffer;
    buffer.AppendString("0123456789");
    buffer.Resize(4);
    EXPECT_EQ(buffer.GetLength(), 4u);
    // The position stood at 10 and is pulled back to the new end.
    EXPECT_EQ(buffer.GetPosition(), 4u);
    EXPECT_EQ(buffer.ToString(), "0123");
    buffer.Truncate();
    EXPECT_EQ(buffer.GetLength(), 0u);
    buffer.Free();
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(ByteBufferTest, LoadFileReadsTextModeAndEndsWithANul) {
    tvn::testfiles::TemporaryFolder folder;
    const auto path = folder.Write("a.txt", "one\r\ntwo\r");
    EwsByteBuffer buffer;
    ASSERT_TRUE(buffer.LoadFile(path.string()));
    // Eight characters remain once the CR of the pair is gone, and the NUL makes nine.
    EXPECT_EQ(buffer.ToString(), std::string("one\ntwo\r\0", 9));
    EXPECT_EQ(buffer.GetPosition(), 0u);
    // A failed load must also drop what the earlier one put in.
    EXPECT_FALSE(buffer.LoadFile(folder.Narrow("missing.txt")));
    EXPECT_EQ(buffer.GetLength(), 0u);
}

} // namespace
