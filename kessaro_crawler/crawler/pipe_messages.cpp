/*
 * Builds the crawler's outgoing messages as byte vectors. Each builder gets a zeroed buffer with
 * length, type and tag from MakePipeMessage, then writes its fields at fixed offsets, so gaps,
 * padding and unused text space stay zero without further work. Numbers go through the
 * little-endian writers byte by byte, which makes the layout independent of the host's byte order
 * and of alignment. PipeBatch finally joins finished messages behind one header of its own.
 */
#include "kessaro_crawler/crawler/pipe_messages.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tvn::crawler {

namespace {

// The cast keeps the bit pattern, so the untagged value -1 is written as four FF bytes.
void WriteInt32(std::uint8_t* at, std::int32_t value) {
    WritePipeUint32(at, static_cast<std::uint32_t>(value));
}

void WriteDouble(std::uint8_t* at, double value) {
    WritePipeInt64(at, std::bit_cast<std::int64_t>(value));
}

void WriteBytes(std::uint8_t* at, const void* bytes, std::size_t count) {
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0)
        std::memcpy(at, bytes, count);
}

PipeMessageBytes HeaderOnly(std::int32_t type) {
    return MakePipeMessage(static_cast<std::uint32_t>(kPipeHeaderBytes), type);
}

} // namespace

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. The caller guarantees four readable bytes.
std::uint32_t ReadPipeUint32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::int32_t ReadPipeInt32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(ReadPipeUint32(at));
}

// Low byte first: 2012 is 0x7DC and becomes DC 07 00 00.
void WritePipeUint32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WritePipeInt64(std::uint8_t* at, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void WritePipeText(std::uint8_t* at, std::u16string_view text, std::size_t characters) {
    // With no room even for the terminator nothing is written; characters - 1 would also wrap
    // around to a huge limit.
    if (characters == 0)
        return;
    const std::size_t kept = std::min(text.size(), characters - 1);
    for (std::size_t i = 0; i < kept; ++i) {
        at[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        at[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    // Only the terminator is written here; the rest of the field is zero because the message was
    // zeroed when made.
    at[2 * kept] = 0;
    at[2 * kept + 1] = 0;
}

// `length` must be at least 12, since the header is written without a check.
PipeMessageBytes MakePipeMessage(std::uint32_t length, std::int32_t type, std::int32_t tag) {
    PipeMessageBytes message(length, 0);
    WritePipeUint32(message.data(), length);
    WriteInt32(message.data() + 4, type);
    WriteInt32(message.data() + 8, tag);
    return message;
}

PipeMessageBytes PipeMessageString(std::u16string_view text) {
    // 12 header bytes plus 1000 units of two bytes make 2012.
    PipeMessageBytes message = MakePipeMessage(2012, kStringMessage);
    WritePipeText(message.data() + 12, text, 1000);
    return message;
}

PipeMessageBytes PipeStatusReport(const PipeStatusRecord& status) {
    PipeMessageBytes message = MakePipeMessage(120, kStatusReportMessage);
    // The record starts at 16, leaving bytes 12 to 15 zero, and its 104 bytes end the message at
    // 120.
    std::uint8_t* record = message.data() + 16;
    WritePipeInt64(record + 0, status.stampedCount);
    WritePipeInt64(record + 8, status.stampedPlusFirstQueueEntries);
    WritePipeInt64(record + 16, status.failureCount);
    // One byte only; record bytes 25 to 31 stay zero before the arrays.
    record[24] = status.crawling ? 1 : 0;
    for (std::size_t group = 0; group < 3; ++group) {
        // Two arrays of three 8-byte values, at 32 to 55 and 56 to 79; group 1 lands at 40 and 64.
        WritePipeInt64(record + 32 + 8 * group, status.stampedByGroup[group]);
        WritePipeInt64(record + 56 + 8 * group, status.entriesByGroup[group]);
    }
    WriteInt32(record + 80, status.state);
    WritePipeInt64(record + 88, status.timeToFinishSeconds);
    WriteInt32(record + 96, status.backupCycleCount);
    return message;
}

PipeMessageBytes PipeMessageLaunchURL(std::u16string_view address, std::u16string_view text, bool flag) {
    PipeMessageBytes message = MakePipeMessage(22096, kLaunchUrlMessage);
    WritePipeText(message.data() + 12, address, 1040);
    // The first text ends at 12 + 2 * 1040 = 2092, the second at 2092 + 2 * 10000 = 22092, where
    // the flag byte follows.
    WritePipeText(message.data() + 2092, text, 10000);
    message[22092] = flag ? 1 : 0;
    return message;
}

PipeMessageBytes PipeMessageBackupActivated() {
    return HeaderOnly(kBackupActivatedMessage);
}

PipeMessageBytes PipeMessageBackupSuspended() {
    return HeaderOnly(kBackupSuspendedMessage);
}

PipeMessageBytes PipeMessageFileNotification(std::u16string_view path, std::u16string_view resultText,
                                             std::int32_t resultCode, bool fromFileResult) {
    PipeMessageBytes message = MakePipeMessage(2420, kFileNotificationMessage);
    WritePipeText(message.data() + 12, path, 1000);
    // The path field ends at 12 + 2000 = 2012 and this one at 2012 + 400 = 2412, where the result
    // code begins.
    WritePipeText(message.data() + 2012, resultText, 200);
    WriteInt32(message.data() + 2412, resultCode);
    message[2416] = fromFileResult ? 1 : 0;
    return message;
}

PipeMessageBytes PipeMessageProgressNotification(std::u16string_view text, float fraction) {
    PipeMessageBytes message = MakePipeMessage(2016, kProgressNotificationMessage);
    WritePipeText(message.data() + 12, text, 1000);
    WritePipeUint32(message.data() + 2012, std::bit_cast<std::uint32_t>(fraction));
    return message;
}

PipeMessageBytes PipeMessageActiveStateChanged() {
    return HeaderOnly(kActiveStateChangedMessage);
}

PipeMessageBytes PipeMessageFileInfoResponse(std::int32_t tag, const std::optional<PipeFileInfo>& entry) {
    PipeMessageBytes message = MakePipeMessage(2160, kFileInfoResponseMessage, tag);
    // A missing entry still gets the full 2160 bytes and the request's tag.
    if (!entry)
        return message;
    std::uint8_t* at = message.data();
    WritePipeText(at + 16, entry->path, 1040);
    WriteInt32(at + 2096, entry->resultCode);
    // 2100 is no multiple of eight, which the bytewise writer does not mind.
    WritePipeInt64(at + 2100, static_cast<std::int64_t>(entry->queuedTime));
    WritePipeInt64(at + 2108, static_cast<std::int64_t>(entry->lastWriteTime));
    WritePipeInt64(at + 2120, entry->size);
    WriteDouble(at + 2128, static_cast<double>(entry->priority));
    // The count goes into one of two slots and the other stays zero: result code 3 or lower,
    // negatives included, uses 2144, while 4 and up uses 2148.
    WriteInt32(at + (entry->resultCode <= 3 ? 2144 : 2148), entry->repeatCount);
    at[2152] = 1;
    return message;
}

PipeMessageBytes PipeMessageBackupCycleResponse(std::int32_t tag,
                                                const std::optional<std::u16string>& cycleXml) {
    // A found text of four units also gives 24 bytes, so byte 12, not the length, tells found from
    // missing.
    if (!cycleXml)
        return MakePipeMessage(24, kBackupCycleResponseMessage, tag);
    const std::size_t xmlBytes = 2 * cycleXml->size();
    // The text starts at 13 but 16 bytes are added to it, so three zero bytes follow: "<a/>" fills
    // 13 to 20 and leaves 21 to 23.
    PipeMessageBytes message =
        MakePipeMessage(static_cast<std::uint32_t>(16 + xmlBytes), kBackupCycleResponseMessage, tag);
    message[12] = 1;
    for (std::size_t i = 0; i < cycleXml->size(); ++i) {
        message[13 + 2 * i] = static_cast<std::uint8_t>((*cycleXml)[i] & 0xFF);
        message[13 + 2 * i + 1] = static_cast<std::uint8_t>((*cycleXml)[i] >> 8);
    }
    return message;
}

PipeMessageBytes PipeBatch(const std::vector<std::span<const std::uint8_t>>& messages) {
    // Sizes are summed first so that the buffer has its final length before anything is copied; no
    // messages gives a bare 16-byte batch with count 0.
    std::size_t total = kPipeBatchHeaderBytes;
    for (const auto& message : messages)
        total += message.size();
    PipeMessageBytes batch = MakePipeMessage(static_cast<std::uint32_t>(total), kBatchMessage);
    WritePipeUint32(batch.data() + 12, static_cast<std::uint32_t>(messages.size()));
    std::size_t at = kPipeBatchHeaderBytes;
    for (const auto& message : messages) {
        // Messages are copied whole, headers included and without padding, so each one's length
        // word leads to the next.
        WriteBytes(batch.data() + at, message.data(), message.size());
        at += message.size();
    }
    return batch;
}

} // namespace tvn::crawler
