/*
 * Turns the bytes of one received message into a PipeRequest, or into nothing when they do not
 * form one. ParsePipeRequest first matches the length word against the bytes received, then asks
 * MinimumRequestBytes whether the type's fixed fields are present, and only then reads them. Texts
 * are bounded by ReadText itself, so they may be short or empty.
 */
#include "kessaro_crawler/crawler/pipe_requests.h"

#include "kessaro_crawler/crawler/pipe_messages.h"

#include <algorithm>

namespace tvn::crawler {

namespace {

constexpr std::size_t kPathField = 1040;
constexpr std::size_t kVerbOffset = 12 + 2 * kPathField;
// Fields whose size no layout gives run to the end of the message.
constexpr std::size_t kToTheEnd = SIZE_MAX;

std::u16string ReadText(const std::uint8_t* message, std::size_t received, std::size_t offset,
                        std::size_t characters) {
    std::u16string text;
    // Must come before the subtraction below, which would wrap around; a bare 12-byte request thus
    // yields an empty text.
    if (offset >= received)
        return text;
    // Half a unit at the end is ignored: 15 bytes received with offset 12 give one unit.
    const std::size_t available = std::min(characters, (received - offset) / 2);
    for (std::size_t i = 0; i < available; ++i) {
        const auto unit = static_cast<char16_t>(message[offset + 2 * i] | message[offset + 2 * i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

} // namespace

// Covers the fields that are read without a bound of their own: 13 is the header and a flag byte,
// 16 the header and a four-byte value.
std::size_t MinimumRequestBytes(std::int32_t type) {
    switch (type) {
    case kRestartBackupRequest:
        return 13;
    case kLogModeRequest:
    case kClientNotificationRequest:
    case kBackupCycleRequest:
        return 16;
    case kShellMessageRequest:
        return kVerbOffset;
    case kApplyConfigurationRequest:
        return kVerbOffset + 1;
    default:
        return kPipeHeaderBytes;
    }
}

std::optional<PipeRequest> ParsePipeRequest(const std::uint8_t* message, std::size_t received) {
    // The order counts: the length word may be read only once the pointer and the 12 header bytes
    // are certain.
    if (message == nullptr || received < kPipeHeaderBytes || ReadPipeUint32(message) != received)
        return std::nullopt;
    PipeRequest request;
    request.type = ReadPipeInt32(message + 4);
    request.tag = ReadPipeInt32(message + 8);
    if (received < MinimumRequestBytes(request.type))
        return std::nullopt;
    switch (request.type) {
    case kRestartBackupRequest:
        request.flag = message[12];
        break;
    case kLogModeRequest:
    case kClientNotificationRequest:
    case kBackupCycleRequest:
        request.value = ReadPipeInt32(message + 12);
        break;
    case kShellMessageRequest:
        request.text = ReadText(message, received, 12, kPathField);
        request.verb = ReadText(message, received, kVerbOffset, kToTheEnd);
        break;
    case kApplyConfigurationRequest:
        request.text = ReadText(message, received, 12, kPathField);
        request.flag = message[kVerbOffset];
        break;
    case kFileInfoRequest:
    case kLowerFilePriorityRequest:
    case kLowerExtensionPriorityRequest:
    case kManualUploadRequest:
        request.text = ReadText(message, received, 12, kToTheEnd);
        break;
    // An unlisted type is not refused; the request carries just its type and tag.
    default:
        break;
    }
    return request;
}

} // namespace tvn::crawler
