#pragma once

// The byte layout of the messages on the crawler's pipes: the header every message
// starts with, the batch of queued messages, and every message the crawler sends.
// Little-endian; texts are UTF-16 in fixed arrays, zero-terminated, cut to fit; bytes
// no field names are zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvn::crawler {

using PipeMessageBytes = std::vector<std::uint8_t>;

inline constexpr char16_t kCommandPipeName[] = u"\\\\.\\pipe\\KessaroBackupServicePipe20";
inline constexpr char16_t kOutgoingPipeName[] = u"\\\\.\\pipe\\KessaroBackupServicePipe20Log";
// Named by the system, served by nobody in this program.
inline constexpr char16_t kOlderCommandPipeName[] = u"\\\\.\\pipe\\KessaroBackupServicePipe";

inline constexpr std::size_t kPipeHeaderBytes = 12;
inline constexpr std::size_t kPipeBatchHeaderBytes = 16;
inline constexpr std::int32_t kUntaggedMessage = -1;

enum PipeMessageType : std::int32_t {
    kBatchMessage = 99,
    kStringMessage = 100,
    kRestartBackupRequest = 103,
    kRestartEngineRequest = 104,
    kSuspendRequest = 105,
    kStatusReportMessage = 106,
    kShellMessageRequest = 107,
    kLaunchUrlMessage = 108,
    kBackupActivatedMessage = 109,
    kBackupSuspendedMessage = 110,
    kBackupStateRequest = 111,
    kFileNotificationMessage = 112,
    kProgressNotificationMessage = 113,
    kLogModeRequest = 114,
    kApplyConfigurationRequest = 115,
    kActiveStateChangedMessage = 118,
    kClientNotificationRequest = 119,
    kFileInfoRequest = 120,
    kFileInfoResponseMessage = 121,
    kLowerFilePriorityRequest = 122,
    kLowerExtensionPriorityRequest = 123,
    kBackupCycleRequest = 124,
    kBackupCycleResponseMessage = 125,
    kManualUploadRequest = 126,
    kRestartCrawlerRequest = 127,
};

// The status record of a status report (104 bytes at offset 16).
struct PipeStatusRecord {
    std::int64_t stampedCount = 0;
    std::int64_t stampedPlusFirstQueueEntries = 0;
    std::int64_t failureCount = 0;
    bool crawling = false;
    // Documents, media, other.
    std::array<std::int64_t, 3> stampedByGroup{};
    std::array<std::int64_t, 3> entriesByGroup{};
    std::int32_t state = 0;
    std::int64_t timeToFinishSeconds = -1;
    std::int32_t backupCycleCount = 0;
};

// What a file-info response tells of one queue entry.
struct PipeFileInfo {
    std::u16string path;
    std::int8_t resultCode = 0;
    std::uint64_t queuedTime = 0;    // file time
    std::uint64_t lastWriteTime = 0; // file time
    std::int64_t size = 0;
    float priority = 0;
    std::int32_t repeatCount = 0;
};

// Message header readers and writers.
std::uint32_t ReadPipeUint32(const std::uint8_t* at);
std::int32_t ReadPipeInt32(const std::uint8_t* at);
void WritePipeUint32(std::uint8_t* at, std::uint32_t value);
void WritePipeInt64(std::uint8_t* at, std::int64_t value);
// Writes `text` into an array of `characters` UTF-16 units, cut to characters - 1.
void WritePipeText(std::uint8_t* at, std::u16string_view text, std::size_t characters);

// A zeroed message of `length` bytes with its header.
PipeMessageBytes MakePipeMessage(std::uint32_t length, std::int32_t type,
                                 std::int32_t tag = kUntaggedMessage);

PipeMessageBytes PipeMessageString(std::u16string_view text);
PipeMessageBytes PipeStatusReport(const PipeStatusRecord& status);
PipeMessageBytes PipeMessageLaunchURL(std::u16string_view address, std::u16string_view text, bool flag);
PipeMessageBytes PipeMessageBackupActivated();
PipeMessageBytes PipeMessageBackupSuspended();
PipeMessageBytes PipeMessageFileNotification(std::u16string_view path, std::u16string_view resultText,
                                             std::int32_t resultCode, bool fromFileResult);
PipeMessageBytes PipeMessageProgressNotification(std::u16string_view text, float fraction);
PipeMessageBytes PipeMessageActiveStateChanged();
// No entry: every entry field is zero and the found byte is 0.
PipeMessageBytes PipeMessageFileInfoResponse(std::int32_t tag, const std::optional<PipeFileInfo>& entry);
// `cycleXml` is the cycle's archive text; none for an index outside the history.
PipeMessageBytes PipeMessageBackupCycleResponse(std::int32_t tag,
                                                const std::optional<std::u16string>& cycleXml);

// One batch of whole messages, in order, after the 16-byte batch header.
PipeMessageBytes PipeBatch(const std::vector<std::span<const std::uint8_t>>& messages);

} // namespace tvn::crawler
