#pragma once

// A growable byte array with one cursor shared by reading and writing, for
// binary MAPI properties that travel as hexadecimal text. Integers are
// little-endian. Reads never run past the written size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ByteBuffer {
public:
    ByteBuffer() = default;
    // Ready for reading: the position is back at 0.
    explicit ByteBuffer(std::string_view hexText);
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void Free();

    // Two characters per byte; a character that is no hex digit, and the
    // missing partner of an odd last one, count as 0.
    std::uint32_t AppendHex(std::string_view hexText);
    std::string ToHex() const;

    // Each returns the new position. When the block cannot grow (memory, or a
    // size beyond 32 bits) nothing is written and the position stays.
    std::uint32_t AppendBytes(const void* bytes, std::uint32_t count);
    std::uint32_t Append8(std::uint8_t value);
    std::uint32_t Append16(std::uint16_t value);
    std::uint32_t Append32(std::uint32_t value);

    // Copies count bytes and returns count, or reads nothing and returns 0
    // when fewer remain.
    std::uint32_t ReadBytes(void* destination, std::uint32_t count);
    std::uint32_t ReadUInt32();
    std::uint16_t ReadUInt16();
    std::uint8_t ReadUInt8();
    std::uint32_t Skip(std::uint32_t count);

    std::uint32_t GetPosition() const { return position_; }
    void SetPosition(std::uint32_t position) { position_ = position; }
    std::uint32_t GetSize() const { return size_; }
    std::uint32_t GetCapacity() const { return capacity_; }
    std::uint32_t GetRemaining() const { return position_ < size_ ? size_ - position_ : 0; }
    const std::uint8_t* GetCurrentPointer() const { return data_.get() + position_; }

private:
    bool Grow(std::uint32_t count);
    std::uint32_t Write(const std::uint8_t* bytes, std::uint32_t count);

    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;
};
