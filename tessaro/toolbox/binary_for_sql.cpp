/*
 * Turns bytes into text that the store can hold, and back. The encoder first counts the byte
 * values to pick an offset that needs few escapes, then subtracts that offset from each byte. The
 * decoder takes the offset from the first byte and adds it again, so both must agree on the three
 * follower values.
 */
#include "tessaro/toolbox/binary_for_sql.h"

#include <array>

namespace {

constexpr unsigned char escapeByte = 1;
constexpr unsigned char quote = 39;

// The offset whose three escaped values occur least often in the source.
unsigned char ChooseOffset(const unsigned char* source, std::size_t count) {
    std::array<std::size_t, 256> occurrences{};
    for (std::size_t index = 0; index < count; ++index)
        ++occurrences[source[index]];
    unsigned char best = 1;
    // Only a strictly smaller sum replaces the choice, so the lowest of equally good offsets wins,
    // and 1 stays when no offset gets below the full count.
    std::size_t bestSum = count;
    for (unsigned offset = 1; offset < 256; ++offset) {
        if (offset == quote)
            continue;
        const std::size_t sum = occurrences[offset] + occurrences[(offset + 1) & 0xFF] +
                                occurrences[(offset + quote) & 0xFF];
        if (sum >= bestSum)
            continue;
        bestSum = sum;
        best = static_cast<unsigned char>(offset);
        if (sum == 0)
            break;
    }
    return best;
}

} // namespace

int EncodeBinaryForSql(const unsigned char* source, std::size_t count, unsigned char* out) {
    if (count == 0) {
        out[0] = 'x';
        out[1] = 0;
        return 1;
    }
    const unsigned char offset = ChooseOffset(source, count);
    std::size_t length = 0;
    out[length++] = offset;
    for (std::size_t index = 0; index < count; ++index) {
        const auto shifted = static_cast<unsigned char>(source[index] - offset);
        if (shifted == 0 || shifted == 1 || shifted == quote) {
            out[length++] = escapeByte;
            out[length++] = shifted == 0 ? 1 : shifted == 1 ? 2 : 3;
            continue;
        }
        out[length++] = shifted;
    }
    out[length] = 0;
    return static_cast<int>(length);
}

int DecodeBinaryFromSql(const unsigned char* text, unsigned char* out) {
    int count = 0;
    // Without this return the loop would start at index 1, behind the terminator.
    if (text[0] == 0) {
        out[0] = 0;
        return 0;
    }
    const unsigned char offset = text[0];
    for (std::size_t index = 1; text[index] != 0; ++index) {
        unsigned char value = text[index];
        if (value == escapeByte) {
            // When the text is cut after an escape, this reads the terminator as follower 0 and
            // returns before the index can pass the end.
            const unsigned char follower = text[++index];
            if (follower < 1 || follower > 3)
                return -1;
            value = follower == 1 ? 0 : follower == 2 ? 1 : quote;
        }
        out[count++] = static_cast<unsigned char>(value + offset);
    }
    out[count] = 0;
    return count;
}
