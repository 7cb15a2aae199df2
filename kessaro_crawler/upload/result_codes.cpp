/*
 * Turns upload result codes into text for the logs. The constructor fetches the code texts through
 * the lookup, and ResultCodeToText adds a suffix for failures, chosen by level and code. The
 * suffix is fetched during the call, so the lookup has to stay usable as long as the object is.
 */
#include "kessaro_crawler/upload/result_codes.h"

namespace tvn::crawler {

namespace {

// The position is the code's number, so the order has to follow ResultCode. The entry at 4 is
// empty because that code has a fixed text and its key is not looked up.
constexpr std::u16string_view Keys[16] = {u"Transferring",
                                          u"AlreadyInVendrel",
                                          u"Uploaded",
                                          u"Suspended",
                                          u"",
                                          u"ServerErrorMessage",
                                          u"TransferError",
                                          u"FileNotFound",
                                          u"UnableToAccessFile",
                                          u"ServerInternalError",
                                          u"Skipped",
                                          u"UnknownError",
                                          u"NetworkDown",
                                          u"ProblemWithUserAccount",
                                          u"ProxyAuthenticationError",
                                          u"ServerMaintenance"};

constexpr int PrefetchedCode = 4;

} // namespace

bool IsSuccessClass(ResultCode code) {
    return static_cast<int32_t>(code) <= 3;
}

ResultCodeTexts::ResultCodeTexts(ResourceText lookup) : lookup_(std::move(lookup)) {
    // The parameter has been moved from by now, so the loop has to call the member.
    for (int code = 0; code < 16; ++code)
        texts_[code] = code == PrefetchedCode ? u"Prefetched_DONOTTRANSLATE_" : lookup_(Keys[code]);
}

std::u16string ResultCodeTexts::ResultCodeToText(ResultCode code, ErrorLevel level) const {
    const auto index = static_cast<int32_t>(code);
    if (index < 0 || index >= 16)
        return {};
    const std::u16string& text = texts_[index];
    if (IsSuccessClass(code))
        return text;
    // The level is tested before FileNotFound, so a missing file still gets this suffix when the
    // failure is permanent.
    if (level == ErrorLevel::Permanent)
        return text + u", " + lookup_(u"PermanentFailure");
    if (code == ResultCode::FileNotFound)
        return text;
    return text + u", " + lookup_(u"WillTryLater");
}

} // namespace tvn::crawler
