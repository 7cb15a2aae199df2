#pragma once

// The support set of an HTTP/WebDAV client: result texts, the one-time set-up
// of the XML parser and of TLS, a log of its own, percent and Base64
// codings, UTF-8 conversions, an MD5 digest, string helpers and HTTP dates.
// Nothing here throws.

#include "platform/text/encoding.h"
#include "platform/text/format.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// --- Result codes and set-up ------------------------------------------------

// The text of a result code; "error not found" for codes without one.
const char* DavErrorText(int code);

// Handed to the client's code through DavGlobalCallback.
using DavCallback = int (*)(int event, void* data);

// Initialises the XML platform (and its UTF-8 transcoder) and the TLS library
// with a client context that verifies its peers, keeps the callback, and
// checks that the random generator is seeded. 0, 401 when the XML platform
// fails, 202 when no entropy can be found.
int DavGlobalInit(DavCallback callback = nullptr);
// Closes the log file and releases what DavGlobalInit set up.
void DavGlobalCleanup();
DavCallback DavGlobalCallback();

// --- Log ----------------------------------------------------------------------

// The log goes to a file of its own (never the process's standard output,
// which stays untouched); with no file the lines go to standard output.
// Closes the previous file; with both arguments opens the file with the
// fopen mode: 0, or -4 when it cannot be opened. A missing argument: 0 and no file.
int DavSetLogFile(const char* path, const char* mode);

inline constexpr int DavLogQuiet = 1;
inline constexpr int DavLogFlushEachLine = 2;
void DavSetLogFlags(int flags);

namespace dav_detail {
void LogText(std::string_view text);
}

// printf-style (Windows rules, narrow or wide format), written as UTF-8.
template <class... A> void DavLog(std::string_view format, const A&... args) {
    dav_detail::LogText(platform::Format(format, args...));
}
template <class... A> void DavLog(std::u16string_view format, const A&... args) {
    dav_detail::LogText(platform::Utf16ToUtf8(platform::Format(format, args...)));
}

// Appends the bytes to the file (created when missing): 0, or -4.
int DavAppendToFile(const char* path, const void* bytes, std::size_t length);

// --- Codings ------------------------------------------------------------------

// "%" and two hexadecimal digits become that byte (character); a "%" not
// followed by two hexadecimal digits ends the result.
std::string DavUrlDecode(std::string_view text);
std::u16string DavUrlDecode(std::u16string_view text);

// Bytes outside the safe set (letters, digits, "-", "_", ".", "~", "/")
// become "%xx" in lower-case hexadecimal.
std::string DavUrlEncode(std::string_view text);

// Characters below 128 stay except "=" and blank; those and the UTF-8 bytes
// of every other character become "%XX" (upper case).
std::string DavUrlEncodeUtf8(std::u16string_view text);

// Decodes "%XX"-escaped UTF-8 sequences of one to four bytes; other
// characters are copied. A sequence cut off by the end of the text, or a "%"
// without two hexadecimal digits, ends the result.
std::u16string DavUrlDecodeUtf8(std::string_view text);

// Base64 of RFC 4648 with "=" padding. Decoding takes only texts whose length
// is a non-zero multiple of 4 made of the alphabet (padding at the end only).
std::string DavBase64Encode(std::string_view bytes);
std::optional<std::string> DavBase64Decode(std::string_view text);

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string DavMd5Hex(std::string_view bytes);

// --- Text in two forms ----------------------------------------------------------

// A text held as UTF-16 and as 8-bit text in the local code page (the ANSI
// code page, Windows-1252); each form is made from the other on first
// request and kept. A text with neither form reads as empty.
class DavText {
public:
    DavText() = default;
    static DavText FromWide(std::u16string text);
    static DavText FromLocal(std::string text);
    static DavText FromUtf8(std::string_view text);

    const std::u16string& Wide();
    const std::string& Local();
    std::string Utf8();
    // UTF-8 with every byte outside the safe set of DavUrlEncode as "%xx".
    std::string EscapedUtf8();

private:
    std::optional<std::u16string> wide_;
    std::optional<std::string> local_;
};

std::string DavUtf8ToLocal(std::string_view utf8);
std::string DavLocalToUtf8(std::string_view local);

// --- String helpers -------------------------------------------------------------

// h = h * 33 + byte over the bytes from 0, wrapping as a 32-bit value.
int DavTextHash(std::string_view text);

// ASCII letters only, in place.
void DavToLower(std::string& text);
void DavToLower(std::u16string& text);
void DavToUpper(std::string& text);
void DavToUpper(std::u16string& text);

// Blanks are spaces and tabs.
void DavTrimLeftBlanks(std::string& text);
void DavTrimRightBlanks(std::string& text);
void DavTrimLeftBlanks(std::u16string& text);
void DavTrimRightBlanks(std::u16string& text);

// Splits a text at any of the separator characters; runs of separators count
// as one, and separators between double quotes do not split (the quotes stay
// in the token).
class DavTokenReader {
public:
    DavTokenReader(std::string text, std::string separators);
    // False when no token is left.
    bool Next(std::string& token);

private:
    std::string text_;
    std::string separators_;
    std::size_t position_ = 0;
};

// --- Dates ----------------------------------------------------------------------

// Seconds since 1970 (UTC) of an HTTP date (RFC 1123, RFC 850, asctime, the
// "Mon 6 08:49:37 1994 GMT" form) or an ISO 8601 date with "Z" or an offset;
// 0 when the text is none of them.
std::time_t DavHttpDateToTime(std::string_view text);

// The local wall-clock time of a UTC time, as seconds in the same scale
// (the zone's offset at that instant, summer time included); -1 stays -1.
std::time_t DavUtcToLocalTime(std::time_t utc);
