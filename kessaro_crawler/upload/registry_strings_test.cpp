/*
 * Runs the registry text functions against a ScopedTestRegistry, which each of those tests fills
 * with just the key it needs. Values are written through RegistryWriteString and read back through
 * RegistryReadString, so the two have to agree on sizes and terminators.
 */
#include "kessaro_crawler/upload/registry_strings.h"

#include "platform/registry/test_support/scoped_test_registry.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

TEST(RegistryStringsTest, SplitLastPartNeedsABackslashBeforeTheLastCharacter) {
    const auto parts = SplitLastPart(u"Software\\Kessaro\\Folder");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, u"Software\\Kessaro");
    EXPECT_EQ(parts->second, u"Folder");
    EXPECT_FALSE(SplitLastPart(u"Folder"));
    EXPECT_FALSE(SplitLastPart(u"Software\\"));
}

TEST(RegistryStringsTest, AWrittenValueIsReadBackAndItsKeyIsCreatedUnderAnExistingParent) {
    platform::ScopedTestRegistry registry(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n");
    EXPECT_TRUE(RegistryWriteString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Folder", u"C:\\Data"));
    bool found = false;
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Folder", &found),
              u"C:\\Data");
    EXPECT_TRUE(found);

    // Only the key right above the value is created.
    EXPECT_FALSE(RegistryWriteString(HKEY_CURRENT_USER, u"Missing\\Kessaro\\Folder", u"x"));
    EXPECT_FALSE(RegistryWriteString(HKEY_CURRENT_USER, u"Software\\Folder", u"x"));
    EXPECT_FALSE(RegistryWriteString(HKEY_CURRENT_USER,
                                     u"Software\\" + std::u16string(500, u'k') + u"\\v", u"x"));
}

TEST(RegistryStringsTest, AMissingOrOverlongValueReadsAsEmptyAndNotFound) {
    platform::ScopedTestRegistry registry(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kessaro]\n");
    // Starting from true shows that the function itself clears the flag when it fails.
    bool found = true;
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Nothing", &found), u"");
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"NoKey\\Value", &found), u"");
    EXPECT_FALSE(found);

    // With its terminator this text takes 1041 characters, one more than the read buffer has. One
    // character less fills the buffer exactly and is the longest text that can be read back.
    const std::u16string tooLong(1040, u'a');
    ASSERT_TRUE(RegistryWriteString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Long", tooLong));
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Long"), u"");
    ASSERT_TRUE(
        RegistryWriteString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Long", tooLong.substr(1)));
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Long"), tooLong.substr(1));
}

TEST(RegistryStringsTest, TheTextEndsAtItsFirstZeroCharacter) {
    platform::ScopedTestRegistry registry(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kessaro]\n");
    // The explicit length 5 keeps the zero and the cd behind it in the string, so they are written
    // too and the cut happens in the read.
    ASSERT_TRUE(RegistryWriteString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Cut",
                                    std::u16string(u"ab\0cd", 5)));
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, u"Software\\Kessaro\\Cut"), u"ab");
}

} // namespace
} // namespace tvn::crawler
