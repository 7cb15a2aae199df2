/*
 * Checks the base64 writer and reader against fixed texts and against each other. Encode and
 * Decode wrap the calls under test and carry checks of their own, so that a test body only has to
 * compare results, while Bytes supplies repeatable binary input for the longer cases. The last
 * test works on the message queue of the calling thread, which it empties before it posts its own
 * messages.
 */
#include "tessaro/toolbox/base64.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(std::string_view bytes, int lineLength = 0) {
    // An encoder that appended instead of replacing would leave this text in front of its result.
    std::string out = "stale";
    EXPECT_EQ(Base64Encode(bytes.data(), bytes.size(), out, lineLength), 0);
    return out;
}

// Both calls as callers make them: the count, then the bytes.
std::string Decode(std::string_view text) {
    // A counting call that left the count untouched would show up as 12345.
    std::size_t count = 12345;
    EXPECT_EQ(Base64Decode(text, nullptr, count), 0);
    // The extra byte marks the end of the permitted room. It also keeps the buffer from being
    // empty when the count is 0, so that buffer[count] exists in that case too.
    std::vector<unsigned char> buffer(count + 1, 0xAA);
    std::size_t decoded = 0;
    Base64Decode(text, buffer.data(), decoded);
    EXPECT_EQ(decoded, count) << "the counting call and the decoding call agree";
    EXPECT_EQ(buffer[count], 0xAA) << "nothing is written past the count";
    return std::string(buffer.begin(), buffer.begin() + static_cast<long>(decoded));
}

std::string Bytes(std::size_t count) {
    std::string bytes;
    // Because 7 is odd, the low byte takes 256 different values before it repeats, so 256 bytes or
    // more cover each byte value.
    for (std::size_t index = 0; index < count; ++index)
        bytes += static_cast<char>(index * 7 + 3);
    return bytes;
}

TEST(Base64, TestVectorsOfTheStandardEncodeAndDecode) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const auto& [clear, encoded] : vectors) {
        EXPECT_EQ(Encode(clear), encoded);
        EXPECT_EQ(Decode(encoded), clear) << encoded;
    }
}

TEST(Base64, LinesEndWithCrLfAfterEveryFullLine) {
    const std::string line(76, 'x');
    // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, exactly one line. The 58th
    // byte adds one padded group of four on a second line, which is not full and so gets no CR LF.
    const std::string oneLine = Encode(Bytes(57), 76);
    EXPECT_EQ(oneLine.size(), 78u);
    EXPECT_EQ(oneLine.substr(76), "\r\n") << "a text ending on a line end gets its CR LF too";
    const std::string longer = Encode(Bytes(58), 76);
    EXPECT_EQ(longer.size(), 76u + 2 + 4);
    EXPECT_EQ(longer.substr(76, 2), "\r\n");
    EXPECT_NE(longer.back(), '\n');
    EXPECT_EQ(Encode(Bytes(114), 76).size(), 2u * 78);
    EXPECT_EQ(Encode("", 76), "");
    EXPECT_EQ(Encode(Bytes(57), 0).find('\r'), std::string::npos);
}

TEST(Base64, DecodesTextSplitIntoLines) {
    const std::string bytes = Bytes(1000);
    EXPECT_EQ(Decode(Encode(bytes, 76)), bytes);
    // Line breaks that do not fall between groups of four are skipped too.
    EXPECT_EQ(Decode(Encode(bytes, 75)), bytes);
    EXPECT_EQ(Decode("Zm\r\n9v\nYmFy"), "foobar");
}

TEST(Base64, MalformedTextDecodesWhatItCanWithoutFailing) {
    // In "Zm9vY" the lone Y has the value 24. Its six bits become the upper bits of the last byte,
    // 24 * 4 = 96, which is the character "`".
    const std::pair<std::string, std::string> cases[] = {
        {"Zg==Zm9v", "f"},                       // decoding stops at the first "="
        {"Zm9vYmE", "fooba"},                    // missing padding reads as padded
        {"Zm9vYg", "foob"},   {"Zm9vY", "foo`"}, // a lone final character still gives one byte
        {"=Zm9v", ""},        {"\r\n", ""},
    };
    for (const auto& [text, clear] : cases)
        EXPECT_EQ(Decode(text), clear) << text;
}

// RFC 2045: characters outside the alphabet are ignored, wherever they stand.
TEST(Base64, CharactersOutsideTheAlphabetAreSkipped) {
    // The explicit length of 5 keeps the zero byte inside the text. The literal with \xFF is split
    // because the F after it would otherwise be read as a further digit of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v!!!!", "foo"},
        {std::string("Zm\0" "9v", 5), "foo"},
        {"Zm 9v Ym Fy", "foobar"},
        {"\tZm9v\r\n\tYmFy\r\n", "foobar"},
        {"Zm9vYg== \r\n", "foob"},
        {"Z-m_9.v*Y\x80m\xFF" "F:y", "foobar"},
        {" \t\v\f", ""},
    };
    for (const auto& [text, clear] : cases)
        EXPECT_EQ(Decode(text), clear) << text;
}

// An attachment of 10,000 bytes as mail programs wrap it, each line with a
// blank before its end or indented by a tab, decodes to its 10,000 bytes.
TEST(Base64, WrappedAttachmentWithBlanksOrTabsDecodesToItsBytes) {
    const std::string bytes = Bytes(10000);
    const std::string wrapped = Encode(bytes, 76);
    std::string blankAfterEachLine;
    std::string tabIndented;
    for (std::size_t start = 0; start < wrapped.size();) {
        // The last line has no CR LF: 10,000 bytes give 13,336 characters, which are 175 full
        // lines and 36 characters more. There `end` is npos, substr takes the rest, and `start`
        // moves to the size, which ends the loop.
        const std::size_t end = wrapped.find("\r\n", start);
        const std::string line = wrapped.substr(start, end - start);
        blankAfterEachLine += line + " \r\n";
        tabIndented += "\t" + line + "\r\n";
        start = end == std::string::npos ? wrapped.size() : end + 2;
    }
    EXPECT_EQ(Decode(blankAfterEachLine), bytes);
    EXPECT_EQ(Decode(tabIndented), bytes);
}

// Long encodings run on the user-interface thread and must let its messages through.
TEST(Base64, LongEncodingDispatchesTheThreadsMessages) {
    MSG message;
    // A message left over from earlier would let the peeks below succeed for the wrong reason.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    const std::string small = Bytes(14999);
    const std::string large = Bytes(15001);
    std::string out;

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 1, 0));
    Base64Encode(small.data(), small.size(), out, 76);
    // PM_REMOVE also takes the message out, so the second half starts with an empty queue.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "no pump below 15,000 bytes";

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 2, 0));
    Base64Encode(large.data(), large.size(), out, 76);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

} // namespace
