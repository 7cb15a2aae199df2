#pragma once

// Encoded words of mail headers (RFC 2047): =?charset?Q?text?= and
// =?charset?B?text?=. Two decoders serve the mail adaptors: one turns a
// header value into wide text, the other replaces the first encoded word of
// a narrow string by its decoded bytes. Both rest on the toolbox's base64
// reader (with the encoded word's ending) and a quoted-printable decoder of
// their own, which the mail-header reader also calls directly.
//
// Decoded bytes come in a zeroed buffer from the C heap, one byte longer than
// the input, so they are always zero-terminated.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

struct CHeapFree {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
// A buffer from malloc/calloc; release() hands it to code that calls free().
using CHeapBytes = std::unique_ptr<char[], CHeapFree>;

// The value with its encoded words decoded. A word is "=?" charset "?" Q or
// B "?" text "?=", the text ending at the first "?=" after the third "?".
// A word's text has no line to break: "=" signs that end a Q text stay.
// Its bytes are read in the charset it names (Latin-1 and ASCII labels as
// Windows-1252, as mail readers do); adjacent words in one charset are joined
// before they are read, and white space between two words goes. Plain text
// around the words is kept (UTF-8 where it is valid, else Windows-1252); a
// word in a charset this program does not know, and a malformed one, stay as
// they stand. A value without any "=?" gives an empty text, so that callers
// take it as read. A trailing CR LF is ignored.
std::u16string WstrMimeDecodeMailHeaderField(const std::string& value);

// Decodes the first well-formed encoded word of the value: `count` gets the
// byte count, `rest` what follows the word (empty when nothing does), `qFlag`
// whether it was Q-encoded. None when the value holds no such word.
CHeapBytes SplitMimeMailHeaderProprities(std::string value, std::size_t& count, std::string& rest,
                                         bool& qFlag);

// Bytes as UTF-16LE pairs, a last odd byte alone. With the Q flag a first
// byte of a pair that is "_" becomes a space.
void convertByteArrayToWstring(std::size_t count, const unsigned char* bytes, std::u16string& out,
                               bool qFlag);

// Replaces the first encoded word of the string by its decoded bytes (up to
// their first zero byte), keeping the text before and after it; Q-text
// underscores stay underscores. Leading blanks go, and a trailing CR LF.
// Returned unchanged when it holds no well-formed encoded word (one with an
// empty text or without its closing "?=" is not). None for none.
CHeapBytes DecodeEncodedWordRaw(CHeapBytes text);

// Decodes `length` characters as base64 (Base64Ending::EncodedWord: an "="
// that cannot be padding is skipped like any character outside the
// alphabet). `length` becomes the decoded byte count.
CHeapBytes MimeBase64Decode(const char* text, std::size_t& length);

// "=" and two hex digits (either case) give that byte; "=", optional blanks
// and then CR LF, a bare LF or the end of the text are a soft line break;
// any other "=" is copied as it stands.
CHeapBytes QuotedPrintableDecode(const char* text, std::size_t* count);

// The index of the first occurrence, -1 when none.
int FindText(std::string_view text, std::string_view pattern);

// The first occurrence ignoring ASCII case; none when absent.
const char* FindTextNoCase(const char* text, const char* pattern);
