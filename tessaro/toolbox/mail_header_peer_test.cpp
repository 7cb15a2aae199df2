// Mail header values from another mail library's test suite, each with that
// library's answer beside it (testdata/mail_headers/README.md). Where this
// program answers otherwise on purpose, the table says so and why.

#include "platform/text/encoding.h"
#include "platform/text/hex_digits.h"
#include "tessaro/toolbox/mime_encoded_words.h"
#include "tessaro/toolbox/time_conversions.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// One table row, its text fields in the order of the tab-separated columns; ReadTable fills it by
// position, so the order of the members matters.
struct PeerRow {
    std::string value;
    std::string from;
    std::string python;
    std::string ours; // empty when ours is Python's answer
    std::string why;
    // Counted from 1 with comment and empty lines included, so a failure message points at the
    // real line of the table.
    int line = 0;

    const std::string& Expected() const { return ours.empty() ? python : ours; }
};

// The tables write "\\" for a backslash and "\uXXXX" for a control character
// or tab; everything else is UTF-8.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\') {
            out += text[index];
            continue;
        }
        if (text.substr(index, 2) == "\\\\") {
            out += '\\';
            ++index;
            continue;
        }
        char16_t code = 0;
        for (std::size_t digit = 2; digit < 6; ++digit)
            code = static_cast<char16_t>(code * 16 + platform::HexDigitValue(text.at(index + digit)));
        out += platform::Utf16ToUtf8(std::u16string(1, code));
        // Together with the loop's own step this passes all six characters.
        index += 5;
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // On the last field tab is npos and substr stops at the end of the line. Empty fields are
        // kept, so "a", two tabs and "b" give three fields.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::vector<PeerRow> ReadTable(const std::string& name) {
    std::ifstream in(tvn::testfiles::SourcePath("tessaro/toolbox/testdata/mail_headers") / name);
    // An ASSERT cannot be used in a function that returns a value. An unreadable table gives no
    // rows, which the callers' minimum counts also reject.
    EXPECT_TRUE(in) << name;
    std::vector<PeerRow> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = Fields(line);
        // A row may leave out its last columns; they become empty strings, so the indexing below
        // stays in range.
        fields.resize(5);
        // Unescaping comes after the split, so an escaped tab inside a value does not start a new
        // column.
        rows.push_back({Unescape(fields[0]), fields[1], Unescape(fields[2]), Unescape(fields[3]),
                        fields[4], number});
        EXPECT_EQ(rows.back().ours.empty(), rows.back().why.empty())
            << name << ":" << number << ": a departure says why";
    }
    return rows;
}

// The values are 8-bit header text: a character below 0x100 is one byte.
std::string HeaderBytes(const std::string& utf8) {
    // The table stores U+00E9 as the UTF-8 bytes C3 A9, while the decoder is to see the single
    // byte E9.
    std::string bytes;
    for (const char16_t unit : platform::Utf8ToUtf16(utf8))
        bytes += static_cast<char>(unit);
    return bytes;
}

TEST(MailHeaderPeer, EncodedWordsDecodeAsPythonsEmailPackage) {
    const std::vector<PeerRow> rows = ReadTable("encoded_words.tsv");
    // Keeps a missing or shortened table from passing with few or no rows compared.
    EXPECT_GE(rows.size(), 50u);
    for (const PeerRow& row : rows) {
        const std::u16string ours = WstrMimeDecodeMailHeaderField(HeaderBytes(row.value));
        EXPECT_EQ(platform::Utf16ToUtf8(ours), row.Expected())
            << "encoded_words.tsv:" << row.line << " " << row.value << " (from " << row.from
            << "; python: " << row.python << (row.why.empty() ? "" : "; ") << row.why << ")";
    }
}

TEST(MailHeaderPeer, DatesReadAsPythonsEmailPackage) {
    const std::vector<PeerRow> rows = ReadTable("dates.tsv");
    EXPECT_GE(rows.size(), 30u);
    // A marker put in before the call: if it is still there afterwards, the date counts as
    // "refused", the word the table has to use for such rows.
    constexpr std::int64_t unchanged = -777;
    for (const PeerRow& row : rows) {
        std::int64_t time64 = unchanged;
        strToDate(row.value, time64);
        const std::string ours = time64 == unchanged ? "refused" : std::to_string(time64);
        EXPECT_EQ(ours, row.Expected())
            << "dates.tsv:" << row.line << " " << row.value << " (from " << row.from
            << "; python: " << row.python << (row.why.empty() ? "" : "; ") << row.why << ")";
    }
}

} // namespace
