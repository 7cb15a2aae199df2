#pragma once

// Encoded words of mail headers (RFC 2047): =?charset?Q?text?= and
// =?charset?B?text?=. Two decoders serve the mail adaptors: one turns a
// header value into wide text, the other replaces the first encoded word of
// a narrow string by its decoded bytes. Both rest on a base64 and a
// quoted-printable decoder of their own (more lenient than base64.h), which
// the mail-header reader also calls directly.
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

// The decoded text of every encoded word in the value, joined. The bytes of
// a word are read in the charset it names; a charset this program does not
// know reads them as UTF-16LE pairs. Plain text around and between the words
// is not kept; a value without an encoded word gives an empty text. A
// trailing CR LF is ignored.
std::u16string WstrMimeDecodeMailHeaderField(const std::string& value);

// Decodes the first encoded word of the value: `count` gets the byte count,
// `rest` what follows the word (empty when nothing does), `qFlag` whether it
// was Q-encoded. None when the value holds neither "?Q?" nor "?B?".
CHeapBytes SplitMimeMailHeaderProprities(std::string value, std::size_t& count, std::string& rest,
                                         bool& qFlag);

// Bytes as UTF-16LE pairs, a last odd byte alone. With the Q flag a first
// byte of a pair that is "_" becomes a space.
void convertByteArrayToWstring(std::size_t count, const unsigned char* bytes, std::u16string& out,
                               bool qFlag);

// Replaces the first encoded word of the string by its decoded bytes (up to
// their first zero byte), keeping the text before and after it; Q-text
// underscores stay underscores. Leading blanks go, and a trailing CR LF.
// Returned unchanged when it holds no complete encoded word. None for none.
CHeapBytes DecodeEncodedWordRaw(CHeapBytes text);

// Decodes `length` characters (stopping at the first "="); characters outside
// the alphabet are skipped. `length` becomes the decoded byte count.
CHeapBytes MimeBase64Decode(const char* text, std::size_t& length);

// "=" and two upper-case hex digits give that byte, "=" CR LF is a soft line
// break; after any other "=" the characters are copied as they stand; an "="
// with fewer than two characters after it ends the text.
CHeapBytes QuotedPrintableDecode(const char* text, std::size_t* count);

// The index of the first occurrence, -1 when none.
int FindText(std::string_view text, std::string_view pattern);

// The first occurrence ignoring ASCII case; none when absent.
const char* FindTextNoCase(const char* text, const char* pattern);
