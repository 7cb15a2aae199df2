/*
 * Converts bytes to Base64 text and back over buffers the caller owns. Encoding takes three bytes
 * at a time into four characters and pads the last group. Decoding walks the text through a small
 * reader with a four-step state machine, then checks the padding and the leftover bits. Failures
 * come back as -1, and the target may by then be partly written.
 */
#include "kessaro_adapter/tools/base64.h"

#include <cstdio>

namespace {

// A character's index is its six-bit value; sextetOf() is the inverse and must stay in step.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isBase64Blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// '=' gives -1 like any foreign character, so the decoder has to test for it first.
int sextetOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// puts() adds a newline, which is part of the output the tests compare.
int fail(const char* message) {
    std::puts(message);
    return -1;
}

// Reads the source one character at a time, up to its length or its NUL.
class Base64Reader {
public:
    Base64Reader(const char* source, size_t length) : source(source), length(length) {}
    // The length is tested first, so the source needs no NUL and nothing past its length is read.
    // Call this before peek(), which does not check.
    bool atEnd() const { return position >= length || source[position] == '\0'; }
    char peek() const { return source[position]; }
    void advance() { ++position; }
    void skipBlanks() {
        while (!atEnd() && isBase64Blank(peek()))
            advance();
    }

private:
    const char* source;
    size_t length;
    size_t position = 0;
};

} // namespace

int b64Encode(const unsigned char* source, size_t sourceLength, char* target, size_t targetSize) {
    size_t written = 0;
    size_t consumed = 0;
    while (consumed < sourceLength) {
        // Makes room for the group only; the NUL is checked after the loop.
        if (written + 4 > targetSize)
            return -1;
        const size_t remaining = sourceLength - consumed;
        // Missing bytes count as zero. "abc" gives 0x616263, split into 24, 22, 9, 35, which is
        // "YWJj"; "a" gives 24 and 16, then two pads: "YQ==".
        const unsigned long group = (static_cast<unsigned long>(source[consumed]) << 16) |
                                    (remaining > 1 ? source[consumed + 1] << 8 : 0) |
                                    (remaining > 2 ? source[consumed + 2] : 0);
        target[written] = kAlphabet[(group >> 18) & 0x3F];
        target[written + 1] = kAlphabet[(group >> 12) & 0x3F];
        target[written + 2] = remaining > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        target[written + 3] = remaining > 2 ? kAlphabet[group & 0x3F] : '=';
        written += 4;
        consumed += remaining > 2 ? 3 : remaining;
    }
    // Three bytes need a target of 5: with 4 the group fits but the NUL does not.
    if (written >= targetSize)
        return -1;
    target[written] = '\0';
    return static_cast<int>(written);
}

int b64Decode(const char* source, size_t sourceLength, unsigned char* target, size_t targetSize) {
    Base64Reader reader(source, sourceLength);
    // Position within the group of four characters; blanks do not move it.
    int state = 0;
    size_t decoded = 0;
    for (; !reader.atEnd(); reader.advance()) {
        const char c = reader.peek();
        if (isBase64Blank(c))
            continue;
        if (c == '=')
            break;
        const int value = sextetOf(c);
        if (value < 0)
            return fail("B64 Fail at 1");
        switch (state) {
        case 0:
            if (target != nullptr) {
                if (decoded >= targetSize)
                    return fail("B64 fail at 2");
                // Assigned, not OR-ed, so the target need not be cleared beforehand.
                target[decoded] = static_cast<unsigned char>(value << 2);
            }
            break;
        case 1:
            if (target != nullptr) {
                // Room is needed for the byte begun here as well as the one finished, so "YQ=="
                // takes a 2-byte target though it yields one byte.
                if (decoded + 1 >= targetSize)
                    return fail("B64 fail at 3");
                // For "YQ", Y is 24 and Q is 16: 24 << 2 is 96, and 16 >> 4 adds 1, giving 97,
                // 'a'. Q's low four bits start the next byte.
                target[decoded] |= static_cast<unsigned char>(value >> 4);
                target[decoded + 1] = static_cast<unsigned char>((value & 0x0F) << 4);
            }
            ++decoded;
            break;
        case 2:
            if (target != nullptr) {
                if (decoded + 1 >= targetSize)
                    return fail("B64 fail at 4");
                target[decoded] |= static_cast<unsigned char>(value >> 2);
                target[decoded + 1] = static_cast<unsigned char>((value & 0x03) << 6);
            }
            ++decoded;
            break;
        case 3:
            if (target != nullptr) {
                if (decoded >= targetSize)
                    return fail("B64 fail at 5");
                target[decoded] |= static_cast<unsigned char>(value);
            }
            ++decoded;
            break;
        }
        state = (state + 1) % 4;
    }

    if (reader.atEnd()) {
        // Unpadded text must end on a whole group: "YWJ" fails here.
        if (state != 0)
            return fail("B64 fail at 10");
        return static_cast<int>(decoded);
    }

    // A pad character ends the data.
    if (state == 0 || state == 1)
        return fail("B64 fail at 6");
    reader.advance();
    // Two characters in the group need two pads, three need one; blanks may stand between the
    // pads.
    if (state == 2) {
        reader.skipBlanks();
        if (reader.atEnd() || reader.peek() != '=')
            return fail("B64 fail at 7");
        reader.advance();
    }
    for (; !reader.atEnd(); reader.advance()) {
        if (!isBase64Blank(reader.peek()))
            return fail("B64 fail at 8");
    }
    // Bits left over after the last whole byte must be zero.
    if (target != nullptr && target[decoded] != 0)
        return fail("B64 fail at 9");
    // The unfinished byte at target[decoded] is not counted. Its index was checked when the byte
    // was begun.
    return static_cast<int>(decoded);
}
