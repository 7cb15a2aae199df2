#include "platform/text/file_names.h"

#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace platform {
namespace {

struct NameCase {
    const char* label;
    std::string bytes;
    std::u16string wide;
    friend void PrintTo(const NameCase& test, std::ostream* out) { *out << test.label; }
};

class FileNameScheme : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameScheme, MapsEachNameToItsOwnWideNameAndBack) {
    const NameCase& test = GetParam();
    EXPECT_EQ(FileNameToUtf16(test.bytes), test.wide);
    EXPECT_EQ(Utf16ToFileName(test.wide), test.bytes);
    EXPECT_EQ(IsPlainFileName(test.bytes), test.wide == Utf8ToUtf16(test.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameScheme,
    testing::Values(
        NameCase{"Ascii", "report.txt", u"report.txt"},
        NameCase{"Utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"café € 😀"},
        NameCase{"Latin1", "caf\xE9.txt", u"caf\uF7E9.txt"},
        NameCase{"LoneContinuation", "x\xFF", u"x\uF7FF"},
        NameCase{"CutSequence", "a\xE2\x82", u"a\uF7E2\uF782"},
        NameCase{"Backslash", "a\\b", u"a\uF75Cb"},
        NameCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uF7ED\uF7A0\uF780"},
        NameCase{"Overlong", "\xC0\xAF", u"\uF7C0\uF7AF"},
        // A real character of the escape range is escaped itself, so it cannot pass for a byte.
        NameCase{"EscapeCharacterOnDisk", "\xEF\x9F\xA9", u"\uF7EF\uF79F\uF7A9"},
        NameCase{"EscapedBackslashOnDisk", "\xEF\x9D\x9C", u"\uF7EF\uF79D\uF79C"},
        // Private-use characters outside the escaped bytes stay as they are.
        NameCase{"OtherPrivateUse", "\xEF\x9C\x81", u"\uF701"}));

TEST(FileNameScheme, NamesThatDifferOnDiskDifferAsWideNames) {
    const std::vector<std::string> names = {"x\xFF.txt", "x\xFE.txt",   "x\xEF\xBF\xBD.txt",
                                            "x\\.txt",   "x\xEF\x9D\x9C.txt", "x\xEF\x9F\xBF.txt",
                                            "x.txt",     "x\xC3\xBF.txt"};
    std::set<std::u16string> wide;
    std::set<std::string> narrow;
    for (const std::string& name : names) {
        wide.insert(FileNameToUtf16(name));
        narrow.insert(Utf16ToUtf8(FileNameToUtf16(name)));
    }
    EXPECT_EQ(wide.size(), names.size());
    // Stored as UTF-8 (stores, logs, the wire), they stay apart as well.
    EXPECT_EQ(narrow.size(), names.size());
}

TEST(FileNameScheme, NoWideNameMakesASeparatorOrNul) {
    for (char32_t c = kFileNameEscapeBase; c <= kFileNameEscapeBase + 0xFF; ++c) {
        const std::string bytes = Utf16ToFileName(std::u16string(1, static_cast<char16_t>(c)));
        EXPECT_EQ(bytes.find('/'), std::string::npos);
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
    }
    EXPECT_EQ(Utf16ToFileName(u"a\xD800z"), "a\xEF\xBF\xBDz");
}

TEST(FileNameScheme, EveryByteStringComesBackTheSame) {
    // Every one- and two-byte name, and three-byte names built from the bytes that matter.
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            std::string name(1, static_cast<char>(first));
            if (second != 0)
                name.push_back(static_cast<char>(second));
            ASSERT_EQ(Utf16ToFileName(FileNameToUtf16(name)), name);
        }
    }
    const unsigned char interesting[] = {'a', '\\', 0x80, 0x9F, 0xBF, 0xC2, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
    for (unsigned char a : interesting)
        for (unsigned char b : interesting)
            for (unsigned char c : interesting)
                for (unsigned char d : interesting) {
                    const std::string name{static_cast<char>(a), static_cast<char>(b),
                                           static_cast<char>(c), static_cast<char>(d)};
                    ASSERT_EQ(Utf16ToFileName(FileNameToUtf16(name)), name);
                }
}

// A walk reuses one buffer for every name: appending keeps what is there and adds the same
// wide name a fresh conversion gives.
TEST(FileNameScheme, AppendingAddsTheWideNameAfterWhatIsThere) {
    for (const std::string name : {"report.txt", "a\\b\\c", "caf\xE9 long plain tail.txt", "\xFF"}) {
        std::u16string out = u"kept/";
        AppendFileNameAsUtf16(out, name);
        EXPECT_EQ(out, u"kept/" + FileNameToUtf16(name));
    }
}

} // namespace
} // namespace platform
