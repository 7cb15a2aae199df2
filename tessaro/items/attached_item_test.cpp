/*
 * Exercises attachments and the file items built on them: escaping and decoding of content,
 * extensions, and field-by-field comparison. Content goes in through SetcRawData or, already
 * escaped, through SetcData, and is read back through GetcRawData or DecodedData. The comparison
 * tests fill an original, change one field of a copy, and expect both a false answer and a trace
 * entry naming that field.
 */
#include "tessaro/items/file_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvnItem {
namespace {

TEST(CAttachedItemTest, RawDataRoundTripsThroughTheEscapedForm) {
    // Covers zero bytes, the quote character both as a literal and as 39, the extremes 0 and 255,
    // a single byte, and a run of 300 equal bytes.
    const std::vector<std::vector<unsigned char>> contents = {
        {0, 0, 0}, {'\'', 0, 1, 2, 255, 39}, {1}, std::vector<unsigned char>(300, 7)};
    for (const auto& content : contents) {
        CAttachedItem attachment;
        attachment.SetcSize(content.size());
        EXPECT_EQ(attachment.SetcRawData(content.data(), content.size()), 0);
        // The escaped form is longer than the content by at least one byte.
        EXPECT_GE(attachment.cDataSize, content.size() + 1);
        EXPECT_EQ(attachment.cDataSize, attachment.cData.size());
        // Without zero bytes the text can be handled as a C string, which GetcRawData relies on
        // when it passes c_str() without a length.
        EXPECT_EQ(attachment.cData.find('\0'), std::string::npos);
        // Filled with 0xEE so that the zero checked after the content must have been written by
        // the decoder call.
        std::vector<unsigned char> buffer(attachment.cDataSize + 1, 0xEE);
        std::int64_t length = -5;
        EXPECT_EQ(attachment.GetcRawData(buffer.data(), length), 0);
        ASSERT_EQ(length, static_cast<std::int64_t>(content.size()));
        EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
        EXPECT_EQ(buffer[content.size()], 0);
        // Storing the data must not disturb the separately kept cSize.
        EXPECT_EQ(attachment.GetcSize(), content.size());
    }
}

TEST(CAttachedItemTest, EmptyContentAndBrokenEscape) {
    CAttachedItem attachment;
    attachment.SetcRawData(nullptr, 0);
    EXPECT_TRUE(attachment.cData.empty());
    EXPECT_EQ(attachment.cDataSize, 0u);
    // Non-zero filling shows that the closing zero is written even when there is nothing to
    // decode.
    unsigned char buffer[4] = {9, 9, 9, 9};
    std::int64_t length = -1;
    attachment.GetcRawData(buffer, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0);

    // SetcData stores text without checking it, so a broken escape shows up only on decoding, as a
    // negative length.
    attachment.SetcData("\x05\x01\x09");
    unsigned char broken[8] = {};
    attachment.GetcRawData(broken, length);
    EXPECT_LT(length, 0);
}

TEST(CAttachedItemTest, DecodedDataFollowsTheDataWhateverTheSizeFieldSays) {
    std::vector<unsigned char> content(5000);
    // Since 7 is odd, the low bytes run through all 256 values before they repeat; i = 37 gives
    // 259, stored as 3.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 7);
    // The claims run from far below the 5000 real bytes to the largest 64-bit value. A buffer
    // sized from them would be too small or impossible to allocate.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CAttachedItem attachment;
        attachment.SetcRawData(content.data(), content.size());
        // Must follow SetcRawData, which sets the size field itself.
        attachment.SetcDataSize(claimed);
        EXPECT_TRUE(attachment.DecodedData() == content) << claimed;
    }
    CAttachedItem empty;
    empty.SetcDataSize(50);
    EXPECT_TRUE(empty.DecodedData().empty());
    CAttachedItem broken;
    broken.SetcData("\x05\x01\x09");
    EXPECT_TRUE(broken.DecodedData().empty());
}

TEST(CAttachedItemTest, Extensions) {
    const struct {
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {{u"report.TXT", u"txt"},
                 {u"archive.tar.gz", u"gz"},
                 {u".profile", u""},
                 {u"noext", u""},
                 {u"ends.", u""}};
    for (const auto& c : cases) {
        // Old text in the output shows that names without an extension clear it.
        std::u16string extension = u"stale";
        EXPECT_EQ(CAttachedItem::GetExtension(c.name, &extension), 0);
        EXPECT_EQ(extension, c.extension);
    }
    EXPECT_EQ(CAttachedItem::GetExtension(u"a.txt", nullptr), kEntryMissing);
}

TEST(CAttachedItemTest, ComparisonTracesChangedFieldsAndIgnoresThePhotoFlag) {
    CAttachedItem original;
    original.SetDefaultValue(1, true);
    CAttachedItem copy(original);
    copy.SetcIsPhoto(true);
    EXPECT_TRUE(copy.isAllTheSame(&original));

    // The cData entry flips one bit in place, which leaves both sizes unchanged, so only the
    // content comparison can notice it. Its search text is the full phrase because "cData" alone
    // would also match "cDataSize".
    const struct {
        const char* traced;
        void (*change)(CAttachedItem&);
    } changes[] = {
        {"cDisplayName", [](CAttachedItem& a) { a.SetcDisplayName(u"x"); }},
        {"cName", [](CAttachedItem& a) { a.SetcName(u"x"); }},
        {"this->cData != p->cData", [](CAttachedItem& a) { a.cData[1] ^= 1; }},
        {"cDataSize", [](CAttachedItem& a) { a.SetcDataSize(1); }},
        {"this->cSize != p->cSize", [](CAttachedItem& a) { a.SetcSize(1); }},
    };
    for (const auto& change : changes) {
        CAttachedItem changed = original;
        change.change(changed);
        // Capturing starts after the change. Setter names such as SetcName contain the field name
        // too, and could otherwise satisfy the search without any comparison trace.
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

TEST(CFileItemTest, CopyComparesEqualAndEachFileFieldCounts) {
    CFileItem original;
    original.SetDefaultValue(3, false);
    // An odd n gives names ending in ".dat", an even one ".txt".
    EXPECT_EQ(original.cId, u"id_FileItem3.dat");
    EXPECT_EQ(original.cName, u"FileItemName_3.dat");
    EXPECT_EQ(original.GetcEditable(), 0x1000u);
    CFileItem even;
    even.SetDefaultValue(4, false);
    EXPECT_EQ(even.cName, u"FileItemName_4.txt");

    CFileItem copy;
    copy = original;
    EXPECT_TRUE(copy.isAllTheSame(&original));
    const struct {
        const char* traced;
        void (*change)(CFileItem&);
    } changes[] = {
        {"cFlagSecu", [](CFileItem& f) { f.SetcFlagSecu(0x20); }},
        {"cDateCreat", [](CFileItem& f) { f.SetcDateCreat(Time64Value(std::int64_t{9})); }},
        {"cDateAcces", [](CFileItem& f) { f.SetcDateAcces(Time64Value(std::int64_t{9})); }},
        {"cIsBookMark", [](CFileItem& f) { f.SetcIsBookMark(1); }},
    };
    for (const auto& change : changes) {
        CFileItem changed = original;
        change.change(changed);
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
        // Through the attachment's typed comparison only the attachment part counts.
        EXPECT_TRUE(
            changed.CAttachedItem::isAllTheSame(static_cast<const CAttachedItem*>(&original)));
    }
    CAttachedItem attachment;
    // The cast selects the overload that takes any item; a plain attachment is not a file, so the
    // answer is false.
    EXPECT_FALSE(original.isAllTheSame(static_cast<const ISynchronizableItem*>(&attachment)));
}

} // namespace
} // namespace tvnItem
