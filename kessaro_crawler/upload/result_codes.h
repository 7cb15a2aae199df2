#pragma once

// The outcome of one file's upload and how severe a failure is, and their texts
// for the log and the results logs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tvn::crawler {

enum class ResultCode : int32_t {
    Transferring = 0,
    AlreadyInVendrel = 1,
    Uploaded = 2,
    Suspended = 3,
    Prefetched = 4,
    ServerErrorMessage = 5,
    TransferError = 6,
    FileNotFound = 7,
    UnableToAccessFile = 8,
    ServerInternalError = 9,
    Skipped = 10,
    UnknownError = 11,
    NetworkDown = 12,
    ProblemWithUserAccount = 13,
    ProxyAuthenticationError = 14,
    ServerMaintenance = 15,
};

enum class ErrorLevel : int32_t { None = 0, Warning = 1, WillRetry = 2, Permanent = 3 };

// Codes 0 to 3.
bool IsSuccessClass(ResultCode code);

// The status-text repository's lookup: the text for a key.
using ResourceText = std::function<std::u16string(std::u16string_view key)>;

// The sixteen code texts are looked up once, when built (before the dispatchers
// start, so that no two threads fill them); the suffixes at every call.
class ResultCodeTexts {
public:
    explicit ResultCodeTexts(ResourceText lookup);

    // The code's text; for a failure followed by ", " and the text of
    // "PermanentFailure" (level 3) or "WillTryLater" (other levels, but not for
    // FileNotFound). A code outside 0 to 15 has the empty text.
    std::u16string ResultCodeToText(ResultCode code, ErrorLevel level) const;

private:
    ResourceText lookup_;
    std::u16string texts_[16];
};

} // namespace tvn::crawler
