#pragma once

// UTF-16 <-> UTF-8 conversion over caller-owned ranges (RFC 3629 rules).
// Each converts as far as it can and leaves both starts at the first
// unconverted position, so a caller can refill a full target or append more
// source and call again.

#include <cstddef>

enum ConversionResult : int {
    ConversionOk = 0,
    SourceExhausted = 1, // the source ends inside a sequence or pair, which is left unconverted
    TargetExhausted = 2, // no room for the next character, which is left unconverted
    SourceIllegal = 3,   // an ill-formed value in strict mode; the start stays on it
};

enum ConversionMode : int {
    StrictConversion = 0,
    LenientConversion = 1, // ill-formed values become U+FFFD
};

// Surrogate pairs become one 4-byte sequence.
ConversionResult Utf16RangeToUtf8(const char16_t*& sourceStart, const char16_t* sourceEnd,
                                  char*& targetStart, char* targetEnd, ConversionMode mode);

// Sequences must keep to the standard's ranges: no overlong forms, nothing
// above U+10FFFF, no encoded surrogates. In lenient mode each maximal
// ill-formed subpart becomes one U+FFFD.
ConversionResult Utf8RangeToUtf16(const char*& sourceStart, const char* sourceEnd,
                                  char16_t*& targetStart, char16_t* targetEnd, ConversionMode mode);

// True when the `length` bytes at `source` are exactly one well-formed UTF-8 sequence.
bool CheckUtf8Sequence(const char* source, std::size_t length);
