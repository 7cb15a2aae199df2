/*
 * Stores bytes in a growing block and converts them to and from hexadecimal text and little-endian
 * integers. Writes first call Grow to make room at the cursor, then copy, advance position_ and
 * raise size_ only when the cursor has passed it. Reads go through ReadBytes, which moves the same
 * cursor, so data just written must be rewound to before it can be read.
 */
#include "tessaro/items/byte_buffer.h"

#include "platform/text/hex_digits.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A unit that is no digit counts as 0.
std::uint8_t HexDigitValue(char digit) {
    const int value = platform::HexDigitValue(digit);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value);
}

} // namespace

ByteBuffer::ByteBuffer(std::string_view hexText) {
    AppendHex(hexText);
    position_ = 0;
}

void ByteBuffer::Free() {
    data_.reset();
    capacity_ = size_ = position_ = 0;
}

bool ByteBuffer::Grow(std::uint32_t count) {
    // Added in 64 bits, so a cursor near the 32-bit limit cannot wrap round to a small sum.
    const std::uint64_t needed = static_cast<std::uint64_t>(position_) + count;
    if (needed < capacity_)
        return true;
    // Rounded up to whole 16-byte steps: with 16 bytes held and 19 needed, the 3 missing become
    // 16.
    const std::uint64_t missing = (needed - capacity_ + 15) / 16 * 16;
    if (missing == 0)
        return true;
    // At least doubled: growing by the bytes missing alone copied the whole
    // buffer for every few bytes appended, time quadratic in its size.
    std::uint64_t newCapacity = std::max<std::uint64_t>(capacity_ + missing, std::uint64_t{capacity_} * 2);
    // Where doubling would pass the 32-bit limit, the smaller step may still fit.
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        newCapacity = capacity_ + missing;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        return false;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[newCapacity]);
    if (!block)
        return false;
    // An empty buffer may have no block yet, and memcpy must not be given a null source. The
    // members change only after this copy, so a failed allocation leaves the old content usable.
    if (size_ > 0)
        std::memcpy(block.get(), data_.get(), size_);
    data_ = std::move(block);
    capacity_ = static_cast<std::uint32_t>(newCapacity);
    return true;
}

std::uint32_t ByteBuffer::Write(const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0 || !Grow(count))
        return position_;
    std::memcpy(data_.get() + position_, bytes, count);
    position_ += count;
    if (position_ > size_)
        size_ = position_;
    return position_;
}

std::uint32_t ByteBuffer::AppendHex(std::string_view hexText) {
    const std::uint64_t count = (static_cast<std::uint64_t>(hexText.size()) + 1) / 2;
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        !Grow(static_cast<std::uint32_t>(count)))
        return position_;
    std::uint8_t* out = data_.get() + position_;
    for (std::size_t i = 0; i < count; ++i) {
        // For "abc" count is 2: the second byte takes 12 from 'c' and 0 for the absent partner,
        // giving 0xC0.
        const std::uint8_t high = HexDigitValue(hexText[2 * i]);
        const std::uint8_t low = 2 * i + 1 < hexText.size() ? HexDigitValue(hexText[2 * i + 1]) : 0;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    position_ += static_cast<std::uint32_t>(count);
    if (position_ > size_)
        size_ = position_;
    return position_;
}

std::string ByteBuffer::ToHex() const {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(static_cast<std::size_t>(size_) * 2);
    // Covers the whole written size from byte 0, wherever the cursor stands, and does not move it.
    for (std::uint32_t i = 0; i < size_; ++i) {
        text.push_back(Digits[data_[i] >> 4]);
        text.push_back(Digits[data_[i] & 0x0F]);
    }
    return text;
}

std::uint32_t ByteBuffer::AppendBytes(const void* bytes, std::uint32_t count) {
    return Write(static_cast<const std::uint8_t*>(bytes), count);
}

std::uint32_t ByteBuffer::Append8(std::uint8_t value) {
    return Write(&value, 1);
}

std::uint32_t ByteBuffer::Append16(std::uint16_t value) {
    // Shifting fixes the byte order whatever the host uses: 0x3004 is stored as 04 30.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    return Write(bytes, 2);
}

std::uint32_t ByteBuffer::Append32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return Write(bytes, 4);
}

std::uint32_t ByteBuffer::ReadBytes(void* destination, std::uint32_t count) {
    if (count == 0 || count > GetRemaining())
        return 0;
    std::memcpy(destination, data_.get() + position_, count);
    position_ += count;
    return count;
}

// A stored zero and a short read both give 0; GetRemaining beforehand tells them apart.
std::uint32_t ByteBuffer::ReadUInt32() {
    std::uint8_t bytes[4];
    if (ReadBytes(bytes, 4) == 0)
        return 0;
    // Widened before shifting, because a top byte of 0x80 or more would overflow a signed int when
    // moved up 24 bits.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t ByteBuffer::ReadUInt16() {
    std::uint8_t bytes[2];
    if (ReadBytes(bytes, 2) == 0)
        return 0;
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint8_t ByteBuffer::ReadUInt8() {
    std::uint8_t value = 0;
    ReadBytes(&value, 1);
    return value;
}

std::uint32_t ByteBuffer::Skip(std::uint32_t count) {
    // Too large a count stops at the end of the data, while a cursor already set beyond the end
    // stays there instead of moving back.
    position_ =
        count > GetRemaining() ? (position_ > size_ ? position_ : size_) : position_ + count;
    return position_;
}
