/*
 * Pins the wording that ResultCodeTexts builds from a result code and an error level. The first
 * test feeds it a lookup that returns the key itself, so the expected strings show which keys are
 * used and how they are joined. The second records each key asked for, which separates lookups
 * made while constructing from those made per call.
 */
#include "kessaro_crawler/upload/result_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn::crawler {
namespace {

// The shipped repository: every key is its own text.
std::u16string KeyItself(std::u16string_view key) {
    return std::u16string(key);
}

TEST(ResultCodeToText, AddsTheFailureSuffixByLevel) {
    // The level alone does not settle the suffix: TransferError gets WillTryLater even at None,
    // while FileNotFound gets none at WillRetry. The values 16 and -1 lie outside the known codes
    // and must give empty text.
    const ResultCodeTexts texts(KeyItself);
    const struct {
        ResultCode code;
        ErrorLevel level;
        std::u16string text;
    } cases[] = {
        {ResultCode::Uploaded, ErrorLevel::Permanent, u"Uploaded"},
        {ResultCode::Transferring, ErrorLevel::WillRetry, u"Transferring"},
        {ResultCode::Suspended, ErrorLevel::None, u"Suspended"},
        {ResultCode::TransferError, ErrorLevel::WillRetry, u"TransferError, WillTryLater"},
        {ResultCode::TransferError, ErrorLevel::None, u"TransferError, WillTryLater"},
        {ResultCode::FileNotFound, ErrorLevel::WillRetry, u"FileNotFound"},
        {ResultCode::FileNotFound, ErrorLevel::Permanent, u"FileNotFound, PermanentFailure"},
        {ResultCode::Prefetched, ErrorLevel::None, u"Prefetched_DONOTTRANSLATE_, WillTryLater"},
        {ResultCode::ServerMaintenance, ErrorLevel::Warning, u"ServerMaintenance, WillTryLater"},
        {static_cast<ResultCode>(16), ErrorLevel::None, u""},
        {static_cast<ResultCode>(-1), ErrorLevel::None, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts.ResultCodeToText(c.code, c.level), c.text)
            << static_cast<int>(c.code) << "/" << static_cast<int>(c.level);
}

TEST(ResultCodeToText, LooksCodeTextsUpOnceAndSuffixesEachTime) {
    std::vector<std::u16string> asked;
    const ResultCodeTexts texts([&asked](std::u16string_view key) {
        asked.emplace_back(key);
        return u"<" + std::u16string(key) + u">";
    });
    // Construction alone asks for 15 keys; the two calls below add one suffix lookup each, making
    // 17.
    EXPECT_EQ(asked.size(), 15u);
    EXPECT_EQ(texts.ResultCodeToText(ResultCode::NetworkDown, ErrorLevel::Permanent),
              u"<NetworkDown>, <PermanentFailure>");
    texts.ResultCodeToText(ResultCode::NetworkDown, ErrorLevel::WillRetry);
    EXPECT_EQ(asked.size(), 17u);
}

} // namespace
} // namespace tvn::crawler
