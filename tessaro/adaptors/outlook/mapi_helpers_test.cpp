/*
 * Checks the conversions between MAPI values and text by calling the functions with literal input
 * and comparing the result; no session or store is opened. Bytes go to hexadecimal text and back,
 * result codes go to names, and texts are tested for being entry ids. The tables hold the boundary
 * cases as well as the ordinary ones.
 */
#include "tessaro/adaptors/outlook/mapi_helpers.h"

#include "platform/mapi/mapi_tags.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tvnDB;

TEST(MapiHelpersTest, BinaryIsWrittenAsUpperCaseHex) {
    const BYTE bytes[] = {0x00, 0xAB, 0x0F, 0x7e};
    // The count limits the read, not the array: 3 gives 00, AB and 0F and leaves the fourth byte
    // out.
    EXPECT_EQ(MapiBinaryToHex(3, bytes), "00AB0F");
    EXPECT_EQ(MapiBinaryToHex(4, bytes), "00AB0F7E");
    EXPECT_EQ(MapiBinaryToHex(0, bytes), "");
    // A null pointer gives empty text even though the count is 5.
    EXPECT_EQ(MapiBinaryToHex(5, nullptr), "");
}

TEST(MapiHelpersTest, BinaryPropertiesAreWrittenAsHex) {
    BYTE bytes[] = {0x12, 0xEF};
    SPropValue value{};
    value.ulPropTag = PR_ENTRYID;
    value.Value.bin = {2, bytes};
    EXPECT_EQ(MapiBinaryPropToHex(&value), "12EF");
    // The two bytes stay in place and the tag alone changes to a text type, so the empty result
    // shows that the type decides whether the bytes are read.
    value.ulPropTag = PR_SUBJECT_A;
    EXPECT_EQ(MapiBinaryPropToHex(&value), "");
    EXPECT_EQ(MapiBinaryPropToHex(nullptr), "");
}

TEST(MapiHelpersTest, HexTextFillsAnEntryIdProperty) {
    const struct {
        const char* text;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"0AzZ", {0x0A, 0xFF}},
        {"a1B2", {0xA1, 0xB2}},
        // The leading digits of a pair: "Az" is 0x0A.
        {"Az", {0x0A}},
        // A final single digit is not converted.
        {"123", {0x12}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 0xEE occurs in no expected result, so a byte left unwritten would fail the comparison.
        BYTE buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        SPropValue property{};
        property.Value.bin.lpb = buffer;
        HexToMapiEntryIdProp(c.text, &property);
        EXPECT_EQ(property.ulPropTag, 0x0FFF0102u);
        ASSERT_EQ(property.Value.bin.cb, c.bytes.size());
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + c.bytes.size()), c.bytes);
    }
    // Passes by returning, as there is nothing to compare for a null property.
    HexToMapiEntryIdProp("0A", nullptr);
}

TEST(MapiHelpersTest, ResultCodesHaveTheirTraceNames) {
    const struct {
        // Unsigned, because codes such as 0x8004010F exceed the positive range of a 32-bit signed
        // integer; the cast in the loop keeps the bits.
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x00000000, "S_OK"},
        {0x00000001, "S_FALSE"},
        {0x8000FFFF, "E_UNEXPECTED"},
        {0x80040102, "Set Permissions on Public Folders"},
        {0x80040107, "MAPI_E_INVALID_ENTRYID"},
        {0x8004010F, "MAPI_E_NOT_FOUND"},
        {0x80040113, "MAPI_E_USER_CANCE_TVN("},
        {0x80040700, "MAPI_E_AMBIGUOUS_RECIP"},
        {0x80070057, "MAPI_E_INVALID_PARAMETER"},
        {0x80004005, "code inconnu"},
        {0x00000002, "code inconnu"},
        {0x8004010B, "code inconnu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MapiErrorToText(static_cast<std::int32_t>(c.code)), c.text);
    }
}

TEST(MapiHelpersTest, EntryIdTextsAreCheckedBeforeUse) {
    // ABC fails by its odd length and ROOT by its letters. The last text holds two Arabic-Indic
    // digits, which are digits in Unicode but not hexadecimal ones.
    const struct {
        const char16_t* text;
        bool isId;
    } cases[] = {
        {u"00AB0F", true},   {u"00ab0f", true}, {u"", false},     {u"ABC", false},
        {u"0G", false},      {u"Inbox", false}, {u"ROOT", false}, {u"ALL", false},
        {u"00 A", false},    {u"-1", false},    {u"0x12", false}, {u"\u0660\u0661", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        EXPECT_EQ(IsEntryIdText(std::u16string_view(c.text)), c.isId);
    }
    EXPECT_TRUE(IsEntryIdText(std::string_view("0A1b")));
    EXPECT_FALSE(IsEntryIdText(std::string_view("0A1")));
}

} // namespace
