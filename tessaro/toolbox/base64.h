#pragma once

// Base64 (RFC 4648 alphabet, "=" padding) for mail bodies and attachments,
// the Exchange requests and the crypto engines.

#include <cstddef>
#include <string>
#include <string_view>

// Replaces `out` with the base64 text of the bytes. With a line length above
// 0 a CR LF follows every lineLength-th output character, also the last one
// when the text ends on a line end (mail uses 76). Window messages of the
// calling thread are dispatched every 15,000 input bytes so that the
// user-interface thread stays alive during long encodings. Returns 0.
int Base64Encode(const void* bytes, std::size_t count, std::string& out, int lineLength);

// Where a text ends; the two readers of the program differ only there.
enum class Base64Ending {
    // Any "=" ends the text; a lone final character still gives one byte.
    Body,
    // An "=" ends the text only where it can be padding (after two or three
    // characters of a group); a lone final character gives nothing.
    EncodedWord,
};

// The one base64 reader. Characters outside the alphabet (blanks, tabs, line
// ends wherever they stand, stray bytes) are skipped, as RFC 2045 says; text
// without padding decodes as if padded. Writes the bytes to `output` when it
// is given (room for three quarters of the text's length is enough) and
// answers their count.
std::size_t Base64DecodeBytes(std::string_view text, unsigned char* output, Base64Ending ending);

// Decodes base64 text (Base64Ending::Body). With no output buffer only
// `count` is produced, so callers call it twice: once for the count, then
// into a buffer of that size. Never fails; returns 0.
int Base64Decode(std::string_view text, unsigned char* output, std::size_t& count);
