/*
 * Checks that an entry id keeps its bytes on the way from hexadecimal text and back, that copies
 * hold separate buffers, and that the object can be read through an SBinary pointer. One table
 * drives the parsing cases through both the wide and the narrow constructor. BytesOf turns pointer
 * and count into a vector, so that whole ids are compared at once.
 */
#include "tessaro/adaptors/outlook/sbinary.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tvnDB::CSBinary;

// An empty id has a null pointer and a count of 0, which makes an empty range.
std::vector<BYTE> BytesOf(const CSBinary& binary) {
    return std::vector<BYTE>(binary.lpb, binary.lpb + binary.cb);
}

TEST(CSBinaryTest, TextParsesIntoBytesAndPrintsBack) {
    const struct {
        const char16_t* text;
        std::vector<BYTE> bytes;
        const char16_t* printed;
    } cases[] = {
        {u"0A1B", {0x0A, 0x1B}, u"0A1B"},
        {u"a1b2", {0xA1, 0xB2}, u"A1B2"},
        // Right-aligned: an odd first digit forms a byte alone.
        {u"ABC", {0x0A, 0xBC}, u"0ABC"},
        {u"0G", {0x00}, u"00"},
        {u"F", {0x0F}, u"0F"},
        {u"", {}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        const CSBinary wide{std::u16string(c.text)};
        EXPECT_EQ(BytesOf(wide), c.bytes);
        EXPECT_EQ(wide.GetEntryID(), c.printed);
        std::string narrowText;
        for (const char16_t* p = c.text; *p != 0; ++p)
            narrowText += static_cast<char>(*p);
        const CSBinary narrow{narrowText};
        EXPECT_EQ(BytesOf(narrow), c.bytes);
    }
    const CSBinary empty{std::u16string()};
    EXPECT_EQ(empty.lpb, nullptr);
    EXPECT_EQ(empty.cb, 0u);
}

TEST(CSBinaryTest, CopiesOwnTheirBytes) {
    BYTE bytes[] = {0x01, 0xFE};
    SBinary binary{2, bytes};
    CSBinary first(&binary);
    // Changing the source array afterwards shows whose bytes first holds: 01FE, not 77FE.
    bytes[0] = 0x77;
    EXPECT_EQ(first.GetEntryID(), u"01FE");

    CSBinary second(first);
    first.SetEntryID(std::u16string(u"AA"));
    EXPECT_EQ(second.GetEntryID(), u"01FE");
    second = first;
    EXPECT_EQ(second.GetEntryID(), u"AA");
    EXPECT_NE(second.lpb, first.lpb);

    // A count of 0 with a non-null pointer must still end in a null lpb.
    SBinary none{0, bytes};
    first.SetEntryID(&none);
    EXPECT_EQ(first.cb, 0u);
    EXPECT_EQ(first.lpb, nullptr);
}

TEST(CSBinaryTest, StaticTextLeavesTheOutputAloneWithoutBytes) {
    std::u16string text = u"kept";
    CSBinary::GetStaticEntryID(text, nullptr, 4);
    EXPECT_EQ(text, u"kept");
    CSBinary::GetStaticEntryID(text, static_cast<const SBinary*>(nullptr));
    EXPECT_EQ(text, u"kept");
    const BYTE bytes[] = {0x00, 0xAB, 0x0F};
    CSBinary::GetStaticEntryID(text, bytes, 3);
    EXPECT_EQ(text, u"00AB0F");
}

TEST(CSBinaryTest, StandsWhereAnSBinaryIsExpected) {
    CSBinary id{std::u16string(u"0102")};
    // The list only points at id, so id has to outlive it.
    ENTRYLIST list{1, id.AsSBinary()};
    EXPECT_EQ(list.lpbin[0].cb, 2u);
    EXPECT_EQ(list.lpbin[0].lpb[1], 0x02);
}

} // namespace
