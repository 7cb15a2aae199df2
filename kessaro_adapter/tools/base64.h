#pragma once

#include <cstddef>

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) over caller-owned buffers.
// Results are counts, never exceptions; -1 reports a failure.

// Writes the encoded text and a NUL; returns the characters written without the NUL,
// or -1 when the target cannot hold them and the NUL.
int b64Encode(const unsigned char* source, size_t sourceLength, char* target, size_t targetSize);

// Decodes up to sourceLength characters or the first NUL, skipping whitespace; returns the
// bytes decoded, or -1 on malformed input or a target too small (printing which check
// failed to standard output). A null target only validates and counts.
int b64Decode(const char* source, size_t sourceLength, unsigned char* target, size_t targetSize);
