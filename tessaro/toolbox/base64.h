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

// Decodes base64 text. With no output buffer only `count` is produced, so
// callers call it twice: once for the count, then into a buffer of that
// size. Decoding stops at the first "="; text without padding decodes as if
// padded and a lone final character still gives one byte. CR and LF are
// skipped wherever they stand; any other character outside the alphabet
// counts as zero bits. Never fails; returns 0.
int Base64Decode(std::string_view text, unsigned char* output, std::size_t& count);
