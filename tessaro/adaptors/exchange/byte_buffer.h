/*
 * Owns one block of bytes, freed in the destructor, which is why copying is ruled out. Appends
 * write at the position and reads take from it, so whoever reads back what was just written must
 * first set the position to 0. The text conversions take the whole length and leave the position
 * where it is.
 */
#pragma once

// A growable array of bytes with one read/write position: the XML writer's
// output, and the conversions of server ids between base64, raw bytes and hex.

#include <cstdint>
#include <string>
#include <string_view>

class EwsByteBuffer {
public:
    EwsByteBuffer() = default;
    EwsByteBuffer(const EwsByteBuffer&) = delete;
    EwsByteBuffer& operator=(const EwsByteBuffer&) = delete;
    ~EwsByteBuffer();

    void Free();
    // Empties the buffer but keeps its block for reuse, where Free gives it up.
    void Truncate();
    void Reserve(std::uint32_t count);
    void Resize(std::uint32_t size);

    std::uint32_t GetLength() const { return length_; }
    std::uint32_t GetPosition() const { return position_; }
    // Not checked against the length: Read then finds nothing remaining, and AtEnd is true.
    void SetPosition(std::uint32_t position) { position_ = position; }
    // The test keeps the unsigned subtraction from wrapping when the position lies past the end.
    std::uint32_t GetRemaining() const { return length_ > position_ ? length_ - position_ : 0; }
    bool AtEnd() const { return position_ >= length_; }
    const unsigned char* GetData() const { return data_; }

    void Append(const void* bytes, std::uint32_t count);
    void AppendByte(unsigned char value);
    void AppendInt16(std::uint16_t value);
    void AppendInt32(std::uint32_t value);
    void AppendString(std::string_view text);
    void AppendWideString(std::u16string_view text);
    void AppendHex(std::string_view text);
    void AppendBase64(std::string_view text);
    void SetFromHex(std::string_view text);
    void SetFromBase64(std::string_view text);

    std::string ToHex() const;
    std::string ToBase64() const;
    std::string ToString() const;

    std::uint32_t Read(void* destination, std::uint32_t count);
    std::uint32_t ReadInt32();
    std::uint16_t ReadInt16();
    unsigned char ReadByte();
    void Skip(std::uint32_t count);

    bool LoadFile(const std::string& path);

private:
    unsigned char* data_ = nullptr;
    std::uint32_t capacity_ = 0;
    // Bytes holding contents, at most capacity_.
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
};
