/*
 * Gives a WebDAV client its shared set-up and its text, coding, log and date conversions.
 * DavGlobalInit fills one process-wide state with an XML transcoder, a TLS context and a callback,
 * and DavGlobalCleanup empties it again. A single mutex in that state also serialises the log and
 * the two transcoding helpers, which DavText uses to move between UTF-8 and UTF-16. Those helpers
 * fall back to the platform conversions while no transcoder exists, so text conversion does not
 * depend on DavGlobalInit having run. The percent, Base64, token and date routines work on their
 * arguments alone and take no lock.
 */
#include "tessaro/toolbox/web/dav_support.h"

#include "platform/text/encoding.h"
#include "platform/text/hex_digits.h"
#include "platform/text/unicode_units.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/crypto/digests.h"
#include "tessaro/toolbox/iso8601.h"

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

namespace unicode = platform::unicode;
using xercesc::XMLPlatformUtils;
using xercesc::XMLTranscoder;
using xercesc::XMLTransService;

// Size of one transcoding pass: it is given to the transcoder at creation, sizes the UTF-16 output
// block in Utf8ToWide and limits the input slice in WideToUtf8. The byte block in WideToUtf8 grows
// with it, at four times this figure.
constexpr XMLSize_t TranscoderBlockSize = 16384;

// Every field below is read and written with `lock` held. The mutex is not recursive, so code that
// holds it must not call DavLog, DavSetLogFile or a DavText conversion to or from UTF-8.
struct DavState {
    std::mutex lock;
    std::FILE* logFile = nullptr;
    int logFlags = 0;
    // Remembers that Initialize has succeeded, so that repeated set-up calls stay matched by the
    // one Terminate in DavGlobalCleanup.
    bool xmlReady = false;
    std::unique_ptr<XMLTranscoder> utf8;
    SSL_CTX* tlsContext = nullptr;
    DavCallback callback = nullptr;
};

// The state is allocated once and never deleted, so destructors of static objects can still log or
// convert text at process exit. The function-local static makes the first call thread-safe.
DavState& State() {
    static DavState* state = new DavState;
    return *state;
}

struct ErrorText {
    int code;
    const char* text;
};

// The codes have gaps, 811 for instance, so the table is searched by code and not indexed. Of
// these, the functions here return 0, -4, 202 and 401 themselves.
constexpr ErrorText ErrorTexts[] = {
    {0, "No Error"},
    {1, "Retry"},
    {2, "User canceled operation"},
    {-1, "unknown generic error"},
    {-2, "feature not implemented"},
    {-3, "invalid argument"},
    {-4, "can not open file"},
    {-5, "the session is locked in passive mode"},
    {201, "Generic SSL Error"},
    {202, "No entropy source found. could not seed PRNG"},
    {203, "SSL disabled due to lack of entropy"},
    {204, "SSL data initialization failed"},
    {205, "SSL initialization failed"},
    {206, "SSL server certificate did not present"},
    {207, "SSL server certificate invalid"},
    {208, "Server certificate changed, connection may be intercepted"},
    {209, "Certificate check failed"},
    {210, "CN Mismatch"},
    {211, "proxy tunnel failed"},
    {301, "HeaderLine Too Long"},
    {302, "Too many header fields"},
    {303, "The response in not a Http status"},
    {304, "response chunk size parse error"},
    {401, "Xerces init failed"},
    {501, "generic(unclear) error"},
    {502, "Connection timed out"},
    {503, "Socket Closed"},
    {504, "Connection reset by server"},
    {505, "http status line Too Long"},
    {506, "Connection aborted by server"},
    {507, "socket version too low"},
    {508, "socket already initialized"},
    {509, "socket clean up failed"},
    {510, "host not found"},
    {511, "can not get sock from system"},
    {512, "socket version not supported by OS"},
    {513, "system connection failed"},
    {514, "connection truncated"},
    {601, "XML syntax error"},
    {602, "href element not found while parsing response"},
    {701, "header is not well-formed"},
    {702, "failed to get credential(the OnAuthentication handler returned false)"},
    {703, "Digest mismatch, connection could be intercepted"},
    {704, "invalid auth scheme"},
    {705, "cnonce mismatch"},
    {706, "nonce mismatch"},
    {801, "204 no content"},
    {802, "207 multistatus"},
    {803, "400 Bad Request"},
    {804, "403 forbidden"},
    {805, "404 not found"},
    {806, "405 not allowed"},
    {807, "409 conflict"},
    {808, "412 Precondition Failed"},
    {809, "423 Locked"},
    {810, "424 Failed Dependency"},
    {812, "500 Internal Server Error"},
    {813, "502 Bad Gateway"},
    {814, "503 Service Not Available"},
    {818, "unexpected content type"},
    {819, "301 Moved"},
    {820, "507 Insufficient Storage"},
    {821, "402 Payment Required"},
    {901, "request not found in library's config"},
    {902, "status code not found in library's config"},
    {903, "content type mismatch(no such type in library's config)"},
    {904, "server profile config initialization failed\t"},
    {905, "server profile config syntax error"},
};

// --- Set-up -------------------------------------------------------------------

bool StartXml(DavState& state) {
    try {
        // The two steps are guarded separately: if Initialize works but the transcoder cannot be
        // made, a later call retries just the transcoder, and DavGlobalCleanup still knows that it
        // has to terminate the platform.
        if (!state.xmlReady) {
            XMLPlatformUtils::Initialize("en_US");
            state.xmlReady = true;
        }
        if (!state.utf8) {
            XMLTransService::Codes result = XMLTransService::Ok;
            state.utf8.reset(XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
                "UTF-8", result, TranscoderBlockSize));
        }
    } catch (const xercesc::XMLException&) {
        return false;
    }
    // The pointer decides success; the status in `result` is not consulted, since a failed
    // creation yields null.
    return state.utf8 != nullptr;
}

void StartTls(DavState& state) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // A second DavGlobalInit keeps the existing context, which would otherwise leak and lose
    // whatever had been configured on it.
    if (state.tlsContext != nullptr)
        return;
    state.tlsContext = SSL_CTX_new(TLS_client_method());
    if (state.tlsContext == nullptr)
        return;
    // With SSL_VERIFY_PEER a client handshake fails when the server's certificate chain does not
    // verify; the next call supplies OpenSSL's default locations for the trusted roots.
    SSL_CTX_set_verify(state.tlsContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(state.tlsContext);
}

// Asks an entropy-gathering daemon for bytes (its "read, blocking" command).
bool SeedFromEntropySocket(const char* path) {
    sockaddr_un address{};
    // The path is null when the environment variable is unset. A length equal to the array size is
    // refused too, because the strcpy below also writes the terminating zero.
    if (path == nullptr || std::strlen(path) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    unsigned char entropy[32];
    // The second byte is the number of bytes wanted, here 32. Being a single byte, it limits the
    // buffer to 255.
    const unsigned char request[2] = {0x02, sizeof entropy};
    std::size_t got = 0;
    // MSG_NOSIGNAL turns a daemon that has hung up into a failed send; without it SIGPIPE could
    // end the process.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(socket, request, sizeof request, MSG_NOSIGNAL) == sizeof request) {
        // A stream socket may deliver the answer in pieces, so reading goes on until the buffer is
        // full or the peer closes or fails. Whatever arrived by then is still used.
        while (got < sizeof entropy) {
            const ssize_t chunk = ::recv(socket, entropy + got, sizeof entropy - got, 0);
            if (chunk <= 0)
                break;
            got += static_cast<std::size_t>(chunk);
        }
    }
    ::close(socket);
    if (got == 0)
        return false;
    // The last argument credits every received byte as full entropy, counted in bytes, and covers
    // just the part of the buffer that was filled.
    RAND_add(entropy, static_cast<int>(got), static_cast<double>(got));
    return true;
}

bool SeedFromHomeFile() {
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return false;
    const std::string file = std::string(home) + "/.entropy";
    // With -1 the whole file is read. The result is the number of bytes taken, so a missing or
    // empty file counts as no seed.
    return RAND_load_file(file.c_str(), -1) > 0;
}

// --- Transcoding ----------------------------------------------------------------

std::u16string Utf8ToWide(std::string_view utf8) {
    DavState& state = State();
    // The lock is held for the whole conversion because all threads share one transcoder, and
    // DavGlobalCleanup could otherwise destroy it midway.
    std::lock_guard guard(state.lock);
    if (!state.utf8)
        return platform::Utf8ToUtf16(utf8);
    std::u16string wide;
    try {
        const auto* bytes = reinterpret_cast<const XMLByte*>(utf8.data());
        std::size_t done = 0;
        std::u16string block(TranscoderBlockSize, u'\0');
        // transcodeFrom requires this array and stores in it how many bytes each output character
        // came from; the contents are not used here.
        std::string sizes(TranscoderBlockSize, '\0');
        while (done < utf8.size()) {
            XMLSize_t eaten = 0;
            const XMLSize_t made = state.utf8->transcodeFrom(
                bytes + done, utf8.size() - done, block.data(), block.size(), eaten,
                reinterpret_cast<unsigned char*>(sizes.data()));
            // No progress means the rest cannot be decoded, for example a sequence cut off at the
            // end, and the loop would spin forever. The whole text is converted afresh, so the
            // part already in `wide` is dropped and not duplicated.
            if (eaten == 0)
                return platform::Utf8ToUtf16(utf8);
            wide.append(block.data(), made);
            done += eaten;
        }
    } catch (const xercesc::XMLException&) {
        // Ill-formed UTF-8: the platform conversion marks what does not decode.
        return platform::Utf8ToUtf16(utf8);
    }
    return wide;
}

std::string WideToUtf8(std::u16string_view wide) {
    DavState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.utf8)
        return platform::Utf16ToUtf8(wide);
    std::string utf8;
    try {
        // One UTF-16 unit needs at most three UTF-8 bytes, and a pair needs four for its two
        // units, so a slice of 16384 units yields at most 49152 bytes and fits this block of
        // 65536.
        std::string block(4 * TranscoderBlockSize, '\0');
        std::size_t done = 0;
        while (done < wide.size()) {
            XMLSize_t eaten = 0;
            const XMLSize_t made = state.utf8->transcodeTo(
                wide.data() + done, std::min<std::size_t>(wide.size() - done, TranscoderBlockSize),
                reinterpret_cast<XMLByte*>(block.data()), block.size(), eaten,
                XMLTranscoder::UnRep_RepChar);
            // As in Utf8ToWide, a pass that consumes nothing would repeat endlessly, so the
            // platform conversion redoes the text from its start.
            if (eaten == 0)
                return platform::Utf16ToUtf8(wide);
            utf8.append(block.data(), made);
            done += eaten;
        }
    } catch (const xercesc::XMLException&) {
        return platform::Utf16ToUtf8(wide);
    }
    return utf8;
}

// --- Codings ----------------------------------------------------------------------

bool IsSafe(unsigned char byte) {
    // Explicit ranges keep the answer independent of the C locale, unlike isalnum. The slash
    // counts as safe, so a whole path can be encoded without losing its separators.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
           byte == '~' || byte == '/';
}

// The value of "%XX" at `position`, or -1 when there is no such escape.
template <class Text> int EscapeAt(const Text& text, std::size_t position) {
    // Both digits must lie inside the text. In "%41" at position 0 the test is 2 >= 3, so the
    // escape is read and gives 65; in "%4" it is 2 >= 2 and the result is -1.
    if (position + 2 >= text.size() || text[position] != '%')
        return -1;
    const int high = platform::HexDigitValue(text[position + 1]);
    const int low = platform::HexDigitValue(text[position + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Copies up to the first malformed escape and drops everything from there on: "a%20b%2" gives "a
// b".
template <class Text> Text UrlDecode(const Text& text) {
    Text decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int value = EscapeAt(text, i);
        if (value < 0)
            break;
        decoded += static_cast<typename Text::value_type>(value);
        // Skips the two digits; the loop's own increment steps over the percent sign.
        i += 2;
    }
    return decoded;
}

// Writes the high four bits first, so 0x3D becomes "%3D" or "%3d". DavUrlEncode asks for lower
// case and DavUrlEncodeUtf8 for upper case; just the low eight bits of `byte` count.
void AppendEscaped(std::string& out, unsigned byte, bool upper) {
    static const char lowerDigits[] = "0123456789abcdef";
    static const char upperDigits[] = "0123456789ABCDEF";
    const char* digits = upper ? upperDigits : lowerDigits;
    out += '%';
    out += digits[(byte >> 4) & 15];
    out += digits[byte & 15];
}

// The length of a UTF-8 sequence from its first byte; 0 when it cannot start one.
int SequenceLength(int lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char character) {
    // strchr also finds the string's terminator, so a zero character would get the value 64
    // without the extra test. The padding sign is not in the alphabet and yields -1.
    const char* found = std::strchr(Base64Alphabet, character);
    return found != nullptr && character != '\0' ? static_cast<int>(found - Base64Alphabet) : -1;
}

// --- Dates ------------------------------------------------------------------------

int MonthIndex(const char* name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 0; month < 12; ++month) {
        if (std::strcmp(name, months[month]) == 0)
            return month;
    }
    return -1;
}

// `month` runs from 0 and `year` is the full year. timegm reads the fields as UTC whatever the
// process's time zone, and carries out-of-range values over: 31 February moves into March.
std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return ::timegm(&fields);
}

// Receives the sscanf results. The arrays hold the widest field a format reads plus its
// terminator, %31s into `weekday` and %3s into `month`, so widths and sizes must change together.
// The weekday is read just to get past it and is not checked against the date.
struct DateFields {
    char weekday[32] = {};
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;

    std::optional<std::time_t> Utc() const {
        const int index = MonthIndex(month);
        if (index < 0)
            return std::nullopt;
        return UtcSeconds(year, index, day, hour, minute, second);
    }
};

// The HTTP forms name a GMT time, asctime's included (HTTP sends it in GMT).
std::optional<std::time_t> ParseRfc1123(const char* text) {
    DateFields f;
    if (std::sscanf(text, "%3s, %02d %3s %4d %02d:%02d:%02d GMT", f.weekday, &f.day, f.month,
                    &f.year, &f.hour, &f.minute, &f.second) != 7)
        return std::nullopt;
    return f.Utc();
}

std::optional<std::time_t> ParseRfc850(const char* text) {
    DateFields f;
    if (std::sscanf(text, "%31s %2d-%3s-%2d %2d:%2d:%2d GMT", f.weekday, &f.day, f.month, &f.year,
                    &f.hour, &f.minute, &f.second) != 7)
        return std::nullopt;
    // Places the two-digit year in a window from 1950 to 2049: 94 becomes 1994, 49 becomes 2049
    // and 50 becomes 1950.
    f.year += f.year < 50 ? 2000 : 1900;
    return f.Utc();
}

std::optional<std::time_t> ParseAsctime(const char* text) {
    DateFields f;
    // The blank before the day matches any run of spaces, so the padded "Nov  6" of asctime reads
    // like "Nov 16".
    if (std::sscanf(text, "%3s %3s %2d %2d:%2d:%2d %4d", f.weekday, f.month, &f.day, &f.hour,
                    &f.minute, &f.second, &f.year) != 7)
        return std::nullopt;
    return f.Utc();
}

std::optional<std::time_t> ParseMonthFirst(const char* text) {
    DateFields f;
    // This form has no weekday, hence six fields where the others need seven.
    if (std::sscanf(text, "%3s %d %02d:%02d:%02d %4d GMT", f.month, &f.day, &f.hour, &f.minute,
                    &f.second, &f.year) != 6)
        return std::nullopt;
    return f.Utc();
}

// Adapts the ISO parser to the signature of the other parsers, which DavHttpDateToTime needs to
// keep them all in one list.
std::optional<std::time_t> ParseIso8601(const char* text) {
    if (const auto seconds = ParseIsoExtendedUtc(text))
        return static_cast<std::time_t>(*seconds);
    return std::nullopt;
}

} // namespace

// --- Result codes and set-up ------------------------------------------------------

const char* DavErrorText(int code) {
    for (const ErrorText& entry : ErrorTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return "error not found";
}

// Can be called repeatedly: parts that exist are kept, and a null callback leaves an earlier one
// in place. After 401 the callback has not been stored; after 202 the XML platform and the
// callback remain set, so DavGlobalCleanup is still due.
int DavGlobalInit(DavCallback callback) {
    DavState& state = State();
    std::lock_guard guard(state.lock);
    if (!StartXml(state))
        return 401;
    if (callback != nullptr)
        state.callback = callback;
    StartTls(state);
    // The daemon named by EGDSOCKET and then the file in the home directory are tried only when
    // OpenSSL reports that it has not seeded itself.
    if (RAND_status() == 1)
        return 0;
    if (SeedFromEntropySocket(std::getenv("EGDSOCKET")))
        return 0;
    return SeedFromHomeFile() ? 0 : 202;
}

void DavGlobalCleanup() {
    // Must come before the lock is taken, because DavSetLogFile locks the same mutex and would
    // deadlock.
    DavSetLogFile(nullptr, nullptr);
    DavState& state = State();
    std::lock_guard guard(state.lock);
    SSL_CTX_free(state.tlsContext);
    state.tlsContext = nullptr;
    state.callback = nullptr;
    // The transcoder belongs to the Xerces platform and has to be destroyed before Terminate takes
    // that platform down.
    state.utf8.reset();
    if (state.xmlReady) {
        XMLPlatformUtils::Terminate();
        state.xmlReady = false;
    }
}

DavCallback DavGlobalCallback() {
    std::lock_guard guard(State().lock);
    return State().callback;
}

// --- Log ------------------------------------------------------------------------------

int DavSetLogFile(const char* path, const char* mode) {
    DavState& state = State();
    std::lock_guard guard(state.lock);
    // The old file is closed before the new one is opened, so its buffered lines are on disk when
    // the same path is opened again. If opening then fails, no file is left and the log goes to
    // standard output.
    if (state.logFile != nullptr) {
        std::fclose(state.logFile);
        state.logFile = nullptr;
    }
    if (path == nullptr || mode == nullptr)
        return 0;
    state.logFile = std::fopen(path, mode);
    return state.logFile != nullptr ? 0 : -4;
}

void DavSetLogFlags(int flags) {
    std::lock_guard guard(State().lock);
    State().logFlags = flags;
}

void dav_detail::LogText(std::string_view text) {
    DavState& state = State();
    std::lock_guard guard(state.lock);
    // The quiet flag drops the text even when a log file is open.
    if ((state.logFlags & DavLogQuiet) != 0)
        return;
    std::FILE* out = state.logFile != nullptr ? state.logFile : stdout;
    // Writes the text exactly as given and adds no line break; the lock keeps the texts of
    // concurrent callers from mixing.
    std::fwrite(text.data(), 1, text.size(), out);
    if ((state.logFlags & DavLogFlushEachLine) != 0)
        std::fflush(out);
}

int DavAppendToFile(const char* path, const void* bytes, std::size_t length) {
    std::FILE* file = path != nullptr ? std::fopen(path, "a+") : nullptr;
    if (file == nullptr)
        return -4;
    const bool written = std::fwrite(bytes, 1, length, file) == length;
    // fclose is evaluated first so that the file is closed even after a short write. Its result
    // matters as well, since buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && written ? 0 : -4;
}

// --- Codings ----------------------------------------------------------------------------

std::string DavUrlDecode(std::string_view text) {
    return UrlDecode(std::string(text));
}

std::u16string DavUrlDecode(std::u16string_view text) {
    return UrlDecode(std::u16string(text));
}

std::string DavUrlEncode(std::string_view text) {
    std::string encoded;
    // The loop variable is unsigned so that bytes from 0x80 up compare and shift as 128 to 255
    // where char is signed.
    for (unsigned char byte : text) {
        if (IsSafe(byte))
            encoded += static_cast<char>(byte);
        else
            AppendEscaped(encoded, byte, false);
    }
    return encoded;
}

// Works character by character: U+00E9 becomes "%C3%A9". A percent sign is below 128 and passes
// unchanged, so escapes already in the text are not escaped again. A lone U+D800 becomes
// "%ED%A0%80", which DavUrlDecodeUtf8 reads back as U+FFFD.
std::string DavUrlEncodeUtf8(std::u16string_view text) {
    std::string encoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 128 && unit != u'=' && unit != u' ') {
            encoded += static_cast<char>(unit);
            continue;
        }
        // A surrogate pair is one character of four UTF-8 bytes.
        const bool pair = unicode::IsHighSurrogate(unit) && i + 1 < text.size() &&
                          unicode::IsLowSurrogate(text[i + 1]);
        const std::string bytes =
            platform::Utf16ToUtf8(pair ? text.substr(i, 2) : text.substr(i, 1));
        if (pair) {
            ++i;
        } else if (unicode::IsSurrogate(unit)) {
            // A lone surrogate keeps its own three bytes.
            AppendEscaped(encoded, 0xE0 | (unit >> 12), true);
            AppendEscaped(encoded, 0x80 | ((unit >> 6) & 0x3F), true);
            AppendEscaped(encoded, 0x80 | (unit & 0x3F), true);
            continue;
        }
        for (unsigned char byte : bytes)
            AppendEscaped(encoded, byte, true);
    }
    return encoded;
}

std::u16string DavUrlDecodeUtf8(std::string_view text) {
    std::u16string decoded;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            // The cast to unsigned char prevents sign extension: a raw byte 0xE9 becomes U+00E9,
            // not U+FFE9. Unescaped bytes are not combined as UTF-8.
            decoded += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const int lead = EscapeAt(text, i);
        if (lead < 0)
            break;
        const int length = SequenceLength(lead);
        if (length == 0) {
            // Just this one escape is consumed, so "%C0%80" yields two replacement characters, one
            // for each byte.
            decoded += u'\xFFFD';
            i += 3;
            continue;
        }
        // The shifted mask strips the length bits from the lead byte, leaving 0x1F, 0x0F or 0x07
        // for two, three or four bytes. For "%E2%82%AC" the value goes 0x2, 0x82, 0x20AC.
        char32_t code = length == 1 ? lead : (lead & (0x7F >> length));
        std::size_t position = i + 3;
        bool cut = false;
        bool broken = false;
        for (int k = 1; k < length; ++k, position += 3) {
            const int next = EscapeAt(text, position);
            if (next < 0) {
                cut = true;
                break;
            }
            // `position` stays on the escape that is not a continuation byte, so it is read again
            // as a new lead: "%C3%41" gives U+FFFD and then "A".
            if ((next & 0xC0) != 0x80) {
                broken = true;
                break;
            }
            code = (code << 6) | static_cast<char32_t>(next & 0x3F);
        }
        if (cut)
            break;
        // The range test is needed because a lead of 0xF4 can reach beyond the last code point:
        // "%F4%90%80%80" adds up to 0x110000.
        if (broken || unicode::IsSurrogate(code) || code > unicode::MaximumCodePoint) {
            decoded += u'\xFFFD';
            i = position;
            continue;
        }
        unicode::AppendUtf16(decoded, code);
        i = position;
    }
    return decoded;
}

std::string DavBase64Encode(std::string_view bytes) {
    std::string encoded;
    // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Packs up to three bytes into 24 bits, with zeros for missing ones, and cuts them into
        // four 6-bit indexes. The single byte "M" (0x4D) gives indexes 19 and 16, hence "TQ==".
        const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (left > 1 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0);
        encoded += Base64Alphabet[(group >> 18) & 63];
        encoded += Base64Alphabet[(group >> 12) & 63];
        encoded += left > 1 ? Base64Alphabet[(group >> 6) & 63] : '=';
        encoded += left > 2 ? Base64Alphabet[group & 63] : '=';
    }
    return encoded;
}

std::optional<std::string> DavBase64Decode(std::string_view text) {
    // Empty text is refused, although DavBase64Encode turns empty input into an empty string; a
    // caller that may meet that case has to handle it before decoding.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two signs are taken as padding. A third one, as in "A===", stays in the part to be
    // decoded and fails there as a character outside the alphabet.
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string decoded;
    unsigned group = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<unsigned>(value);
        if (i % 4 == 3) {
            decoded += static_cast<char>(group >> 16);
            decoded += static_cast<char>((group >> 8) & 0xFF);
            decoded += static_cast<char>(group & 0xFF);
            group = 0;
        }
    }
    // The last group is incomplete. Three characters hold 18 bits, of which the lowest two are
    // filler: "TWE=" gives 79236, and shifting by 10 and by 2 yields 77 and 97, "Ma". Two
    // characters hold 12 bits with four of filler: "TQ==" gives 1232 >> 4 = 77, "M".
    if (padding == 1) {
        decoded += static_cast<char>(group >> 10);
        decoded += static_cast<char>((group >> 2) & 0xFF);
    } else if (padding == 2) {
        decoded += static_cast<char>(group >> 4);
    }
    return decoded;
}

std::string DavMd5Hex(std::string_view bytes) {
    return Md5DigestHex(bytes);
}

// --- Text in two forms ------------------------------------------------------------------

DavText DavText::FromWide(std::u16string text) {
    DavText result;
    result.wide_ = std::move(text);
    return result;
}

DavText DavText::FromLocal(std::string text) {
    DavText result;
    result.local_ = std::move(text);
    return result;
}

DavText DavText::FromUtf8(std::string_view text) {
    return FromWide(Utf8ToWide(text));
}

// The returned reference points into this object and is valid while the object lives and is not
// assigned to. Because the first call stores the converted form, concurrent first calls on one
// object need outside locking.
const std::u16string& DavText::Wide() {
    if (!wide_)
        wide_ = platform::Windows1252ToUtf16(local_.value_or(std::string()));
    return *wide_;
}

const std::string& DavText::Local() {
    if (!local_)
        local_ = platform::Utf16ToWindows1252(wide_.value_or(std::u16string()));
    return *local_;
}

// Goes through the UTF-16 form, so a text made by FromWide or FromUtf8 keeps characters that
// Windows-1252 lacks, even after Local has been called.
std::string DavText::Utf8() {
    return WideToUtf8(Wide());
}

std::string DavText::EscapedUtf8() {
    return DavUrlEncode(Utf8());
}

std::string DavUtf8ToLocal(std::string_view utf8) {
    return DavText::FromUtf8(utf8).Local();
}

std::string DavLocalToUtf8(std::string_view local) {
    return DavText::FromLocal(std::string(local)).Utf8();
}

// --- String helpers ----------------------------------------------------------------------

int DavTextHash(std::string_view text) {
    // Unsigned arithmetic wraps where the signed form would overflow.
    std::uint32_t hash = 0;
    // Bytes count as 0 to 255 whatever the signedness of char, which keeps the hash equal across
    // platforms. "ab" gives 97 * 33 + 98 = 3299; large values come back negative.
    for (unsigned char byte : text)
        hash = hash * 33u + byte;
    return static_cast<int>(hash);
}

namespace {

template <class Character> bool IsBlank(Character character) {
    return character == ' ' || character == '\t';
}

template <class Text> void TrimLeft(Text& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    text.erase(0, first);
}

template <class Text> void TrimRight(Text& text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    text.erase(end);
}

} // namespace

void DavToLower(std::string& text) {
    text = ToLowerA(std::move(text));
}
void DavToLower(std::u16string& text) {
    text = ToLower(std::move(text));
}
void DavToUpper(std::string& text) {
    text = ToUpperA(std::move(text));
}
void DavToUpper(std::u16string& text) {
    text = ToUpper(std::move(text));
}
void DavTrimLeftBlanks(std::string& text) {
    TrimLeft(text);
}
void DavTrimRightBlanks(std::string& text) {
    TrimRight(text);
}
void DavTrimLeftBlanks(std::u16string& text) {
    TrimLeft(text);
}
void DavTrimRightBlanks(std::u16string& text) {
    TrimRight(text);
}

DavTokenReader::DavTokenReader(std::string text, std::string separators)
    : text_(std::move(text)), separators_(std::move(separators)) {}

// Skips leading separators, then collects up to the next one outside quotes. With ", " as
// separators, `a="x, y", b` gives `a="x, y"` and then `b`. An unclosed quote runs to the end of
// the text. When the result is false, `token` keeps its earlier content.
bool DavTokenReader::Next(std::string& token) {
    while (position_ < text_.size() && separators_.find(text_[position_]) != std::string::npos)
        ++position_;
    if (position_ >= text_.size())
        return false;
    token.clear();
    bool quoted = false;
    for (; position_ < text_.size(); ++position_) {
        const char character = text_[position_];
        if (character == '"')
            quoted = !quoted;
        else if (!quoted && separators_.find(character) != std::string::npos)
            break;
        token += character;
    }
    return true;
}

// --- Dates ------------------------------------------------------------------------------------

std::time_t DavHttpDateToTime(std::string_view text) {
    // The copy supplies the terminating zero that sscanf needs and a string_view does not
    // guarantee.
    const std::string date(text);
    // The first parser that accepts the text wins. The formats differ in their first fields, so a
    // date in one HTTP form fails early in the others and falls through to its own.
    for (auto parse : {ParseRfc1123, ParseRfc850, ParseAsctime, ParseIso8601, ParseMonthFirst}) {
        if (const auto seconds = parse(date.c_str()))
            return *seconds;
    }
    // The epoch itself also converts to 0, so callers cannot tell that date from unreadable text.
    return 0;
}

std::time_t DavUtcToLocalTime(std::time_t utc) {
    if (utc == -1)
        return -1;
    std::tm local{};
    if (::localtime_r(&utc, &local) == nullptr)
        return utc;
    // tm_gmtoff is the number of seconds east of UTC, 3600 for a zone one hour ahead. The sum is a
    // shifted clock reading for display or for breaking down as if it were UTC, not a real
    // instant; passing it to localtime would apply the offset twice.
    return utc + local.tm_gmtoff;
}
