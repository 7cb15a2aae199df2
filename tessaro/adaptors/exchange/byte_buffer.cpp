/*
 * Keeps bytes in one heap block and moves a single position through it for both writing and
 * reading. Every append ends in Append, which grows the block through Reserve and Resize and then
 * raises the length if the position passed it. Typed reads go through Read, which fills what is
 * missing with zeros. The hex and base64 setters size the block first, then reset length and
 * position and append the decoded bytes.
 */
#include "tessaro/adaptors/exchange/byte_buffer.h"

#include "platform/text/hex_digits.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace {

// The padding sign '=' is left out on purpose: decoding ends there just as it does at a line
// break.
bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

EwsByteBuffer::~EwsByteBuffer() {
    Free();
}

void EwsByteBuffer::Free() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = length_ = position_ = 0;
}

void EwsByteBuffer::Truncate() {
    length_ = position_ = 0;
}

void EwsByteBuffer::Reserve(std::uint32_t count) {
    // Counted from the position, not the length, because Append overwrites from there. The sum is
    // 64 bits wide so that it cannot wrap.
    const std::uint64_t needed = std::uint64_t(position_) + count;
    if (needed < capacity_)
        return;
    // Grows by whole steps of 16 bytes: capacity 16 and 21 bytes needed give 16 + (20 / 16) * 16 =
    // 32. When the need equals the capacity, the step is 0 and the size stays.
    const std::uint64_t grown = capacity_ + ((needed - capacity_ + 15) / 16) * 16;
    if (grown > UINT32_MAX)
        throw std::bad_alloc();
    Resize(static_cast<std::uint32_t>(grown));
}

void EwsByteBuffer::Resize(std::uint32_t size) {
    if (size == 0) {
        Free();
        return;
    }
    // When realloc fails the old block is still valid, so data_ is replaced only after the check.
    auto* grown = static_cast<unsigned char*>(std::realloc(data_, size));
    if (!grown)
        throw std::bad_alloc();
    data_ = grown;
    capacity_ = size;
    // Shrinking cuts the contents, and the position must not stay behind the new end.
    length_ = std::min(length_, size);
    position_ = std::min(position_, size);
}

void EwsByteBuffer::Append(const void* bytes, std::uint32_t count) {
    if (count == 0)
        return;
    // May move the block, so bytes must not point into this buffer.
    Reserve(count);
    std::memcpy(data_ + position_, bytes, count);
    position_ += count;
    // Writing over earlier bytes leaves the length alone; only writing past the end raises it.
    length_ = std::max(length_, position_);
}

void EwsByteBuffer::AppendByte(unsigned char value) {
    Append(&value, 1);
}

void EwsByteBuffer::AppendInt16(std::uint16_t value) {
    // Low byte first whatever the machine's own order; ReadInt16 puts them together the same way.
    const unsigned char bytes[] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    Append(bytes, 2);
}

void EwsByteBuffer::AppendInt32(std::uint32_t value) {
    const unsigned char bytes[] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                   static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    Append(bytes, 4);
}

void EwsByteBuffer::AppendString(std::string_view text) {
    Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

void EwsByteBuffer::AppendWideString(std::u16string_view text) {
    for (char16_t unit : text)
        AppendInt16(unit);
}

void EwsByteBuffer::AppendHex(std::string_view text) {
    // Characters that are no digit, and the missing last one of an odd text, count as 0.
    auto digit = [&](std::size_t index) {
        if (index >= text.size())
            return 0;
        return std::max(platform::HexDigitValue(static_cast<unsigned char>(text[index])), 0);
    };
    for (std::size_t index = 0; index < text.size(); index += 2)
        AppendByte(static_cast<unsigned char>(digit(index) * 16 + digit(index + 1)));
}

void EwsByteBuffer::AppendBase64(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && IsBase64Character(text[end]))
        ++end;
    // A lone character after the last full group carries no whole byte.
    if (end % 4 == 1)
        --end;
    text = text.substr(0, end);
    std::size_t count = 0;
    // Called without a destination for the byte count, then again to fill a string of that size.
    Base64Decode(text, nullptr, count);
    std::string bytes(count, '\0');
    Base64Decode(text, reinterpret_cast<unsigned char*>(bytes.data()), count);
    Append(bytes.data(), static_cast<std::uint32_t>(count));
}

void EwsByteBuffer::SetFromHex(std::string_view text) {
    // Rounded up for an odd text: 3 digits need 2 bytes.
    Resize(static_cast<std::uint32_t>((text.size() + 1) / 2));
    // Resize keeps the old bytes and position, so without this the new bytes would land after
    // them.
    Truncate();
    AppendHex(text);
}

void EwsByteBuffer::SetFromBase64(std::string_view text) {
    // An upper bound: "QUI=" reserves 3 bytes and fills 2.
    Resize(static_cast<std::uint32_t>(text.size() * 3 / 4));
    Truncate();
    AppendBase64(text);
}

std::string EwsByteBuffer::ToHex() const {
    std::string hex = BytesToHex(data_, length_);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    return hex;
}

std::string EwsByteBuffer::ToBase64() const {
    std::string text;
    Base64Encode(data_, length_, text, 0);
    return text;
}

std::string EwsByteBuffer::ToString() const {
    // An empty buffer may have no block at all, and a string must not be built from a null
    // pointer.
    return length_ ? std::string(reinterpret_cast<const char*>(data_), length_) : std::string();
}

std::uint32_t EwsByteBuffer::Read(void* destination, std::uint32_t count) {
    const std::uint32_t copied = std::min(count, GetRemaining());
    if (copied)
        std::memcpy(destination, data_ + position_, copied);
    if (copied < count)
        std::memset(static_cast<unsigned char*>(destination) + copied, 0, count - copied);
    // Moves only over bytes that were there, so a short read stops at the end.
    position_ += copied;
    return copied;
}

std::uint32_t EwsByteBuffer::ReadInt32() {
    unsigned char bytes[4];
    Read(bytes, 4);
    // The top byte is widened to unsigned first; shifted as an int it could reach the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

std::uint16_t EwsByteBuffer::ReadInt16() {
    unsigned char bytes[2];
    Read(bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

unsigned char EwsByteBuffer::ReadByte() {
    unsigned char value;
    Read(&value, 1);
    return value;
}

void EwsByteBuffer::Skip(std::uint32_t count) {
    // Added in 64 bits so that a huge count stops at the end instead of wrapping to the front.
    position_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(position_) + count, length_));
}

bool EwsByteBuffer::LoadFile(const std::string& path) {
    // Done before opening, so a failed load leaves the buffer empty and not with its former
    // contents.
    Free();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    // Text mode: CR LF pairs read as LF.
    std::string text;
    text.reserve(contents.size());
    for (std::size_t index = 0; index < contents.size(); ++index) {
        // Drops only the CR of a pair; a lone CR, also one at the file's end, is kept.
        if (contents[index] == '\r' && index + 1 < contents.size() && contents[index + 1] == '\n')
            continue;
        text += contents[index];
    }
    AppendString(text);
    // The closing NUL counts in the length, so an empty file loads as 1 byte.
    AppendByte(0);
    position_ = 0;
    return true;
}
