#pragma once

// The binary-to-text escape with which attachment data is kept in the own
// item store (the binary encoding of SQLite version 2). The text holds
// neither a zero byte before its terminator nor a single quote after its
// first byte.
//
// Layout: byte 0 is an offset e (1 to 255, never 39); every following byte b
// stands for the source byte (b + e) mod 256, except the escape byte 1, which
// is followed by 1, 2 or 3 for the source bytes e, (1 + e) mod 256 and
// (39 + e) mod 256. An empty source is the single letter "x".

#include <cstddef>

// Writes the escaped text and its terminator into `out` and returns the
// length of the text. The caller provides at least count + 2 + (number of
// escapes) bytes; 2 * count + 2 always suffices.
int EncodeBinaryForSql(const unsigned char* source, std::size_t count, unsigned char* out);

// Decodes the zero-terminated escaped text into `out`, which may be the
// input itself, writes a terminator after the bytes and returns their count.
// Returns -1 at an escape byte followed by anything but 1, 2 or 3; the bytes
// decoded up to there stay in `out`.
int DecodeBinaryFromSql(const unsigned char* text, unsigned char* out);
