/*
 * Checks the free registry functions against a seeded registry that is built again for each test.
 * The two readers run through tables of cases, each row naming a key, a value and the expected
 * answer. The writer is checked with raw registry calls, so its test does not depend on the
 * readers and can see the stored type and size.
 */
#include "tessaro/toolbox/registry_values.h"

#include "platform/registry/test_support/scoped_test_registry.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The values are chosen for the branches of the readers: Negative has all bits set, Short has
// fewer than four bytes, WideBytes has a zero character between B and C, and Expand has a type
// without a text form.
constexpr std::string_view Seed = "Windows Registry Editor Version 5.00\r\n"
                                  "\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Probe]\r\n"
                                  "\"Text\"=\"hello\"\r\n"
                                  "\"Number\"=dword:00000102\r\n"
                                  "\"Negative\"=dword:ffffffff\r\n"
                                  "\"Bytes\"=hex:01,02,03,04\r\n"
                                  "\"Short\"=hex:0a\r\n"
                                  "\"WideBytes\"=hex:41,00,42,00,00,00,43,00\r\n"
                                  "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                                  "\"Eight\"=hex:01,02,03,04,05,06,07,08\r\n"
                                  "\r\n";

class RegistryValuesTest : public ::testing::Test {
protected:
    platform::ScopedTestRegistry registry{Seed};
};

TEST_F(RegistryValuesTest, ReadGivesEachTypeItsTextForm) {
    struct Case {
        const char16_t* key;
        const char16_t* name;
        bool hex;
        std::u16string expected;
    };
    // Number is 0x102, hence 258. Short is filled up with zero bytes to 0000000a. WideBytes stops
    // at its zero character, so C is not part of the result.
    const Case cases[] = {
        {u"Software\\Probe", u"Text", false, u"hello"},
        {u"Software\\Probe", u"Number", false, u"258"},
        {u"Software\\Probe", u"Negative", false, u"-1"},
        {u"Software\\Probe", u"Bytes", true, u"04030201"},
        {u"Software\\Probe", u"Short", true, u"0000000a"},
        {u"Software\\Probe", u"WideBytes", false, u"AB"},
        {u"Software\\Probe", u"Expand", false, u""},
        {u"Software\\Probe", u"Missing", false, u""},
        {u"Software\\Nothing", u"Text", false, u""},
    };
    for (const Case& c : cases) {
        // Narrowed character by character for the failure message, which works because the
        // expected texts are plain ASCII.
        EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, c.key, c.name, c.hex), c.expected)
            << std::string(c.expected.begin(), c.expected.end());
    }
}

TEST_F(RegistryValuesTest, ReadBinaryKeepsOneByteOfTheBufferFree) {
    struct Case {
        const char* key;
        const char* name;
        int bufferSize;
        int expected;
    };
    // Eight bytes need a buffer of nine: with bufferSize 8 only seven are usable, so the value is
    // refused as a whole and not cut short.
    const Case cases[] = {
        {"Software\\Probe", "Eight", 9, 8},    {"Software\\Probe", "Eight", 8, 0},
        {"Software\\Probe", "Text", 64, 0},    {"Software\\Probe", "Missing", 64, 0},
        {"Software\\Nothing", "Eight", 64, 0},
    };
    for (const Case& c : cases) {
        std::array<BYTE, 64> buffer;
        // A non-zero filling, so that the zeros found below must come from the function.
        buffer.fill(0xEE);
        EXPECT_EQ(
            ReadBinaryRegistryValue(HKEY_CURRENT_USER, c.key, c.name, buffer.data(), c.bufferSize),
            c.expected)
            << c.name << " " << c.bufferSize;
        // Starts after the bytes read: on success this checks the free last byte, and on failure,
        // where 0 is expected, the whole bufferSize.
        for (int i = c.expected; i < c.bufferSize; ++i)
            EXPECT_EQ(buffer[i], 0) << c.name << " byte " << i;
    }
    // The table checks only counts and zeros; this checks the data itself, in a buffer of the
    // smallest size that fits.
    std::array<BYTE, 9> buffer{};
    ReadBinaryRegistryValue(HKEY_CURRENT_USER, "Software\\Probe", "Eight", buffer.data(), 9);
    EXPECT_EQ(buffer, (std::array<BYTE, 9>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST_F(RegistryValuesTest, WriteStoresFourBinaryBytesInExistingKeysOnly) {
    WriteRegistryValue(HKEY_CURRENT_USER, u"Software\\Probe", u"Flags", 0x12345678);
    DWORD type = 0;
    std::array<BYTE, 8> bytes{};
    // Goes in as the capacity, 8, and comes back as the stored size, 4.
    DWORD size = bytes.size();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Probe", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Flags", nullptr, &type, bytes.data(), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 4u);
    // The lowest byte comes first, so 0x12345678 is stored as 78 56 34 12; the last four bytes
    // keep their initial zeros.
    EXPECT_EQ(bytes, (std::array<BYTE, 8>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));

    WriteRegistryValue(HKEY_CURRENT_USER, u"Software\\Absent", u"Flags", 1);
    // The open must fail, which shows that the write did not create the key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Absent", 0, KEY_READ, &key),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

} // namespace
