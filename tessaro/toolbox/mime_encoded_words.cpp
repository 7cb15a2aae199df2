#include "tessaro/toolbox/mime_encoded_words.h"

#include "platform/text/encoding.h"
#include "platform/text/hex_digits.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace {

constexpr int TraceLevelDetail = 40;

char AsciiUpper(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// A trailing CR LF is dropped.
void CutTrailingLineEnd(std::string& value) {
    if (value.ends_with("\r\n"))
        value.resize(value.size() - 2);
}

bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

bool IsLineBreak(char character) {
    return character == '\r' || character == '\n';
}

bool IsWhiteSpace(char character) {
    return IsBlank(character) || IsLineBreak(character);
}

// A well-formed encoded word: "=?" charset "?" Q or B "?" text "?=". The
// word ends at the first "?=" after its third "?", so a text of "Q" or one
// that begins with "=" does not end it early. The text holds no line break
// and no "=?" (neither may stand in encoded text).
struct EncodedWord {
    std::size_t begin = 0; // of "=?"
    std::size_t end = 0;   // past "?="
    std::string charset;   // without an RFC 2231 language ("utf-8*en")
    char encoding = 0;     // 'Q' or 'B'
    std::string text;
};

bool IsCharsetCharacter(char character) {
    return character > ' ' && character < 0x7F && character != '?';
}

// Where the text of a word that starts at `textStart` ends: at the first
// "?=" (`closed`), or, for a malformed word, at a line break or at an "=?"
// that begins another word. One pass, so that the search over a long header
// stays linear.
std::size_t TextEnd(std::string_view value, std::size_t textStart, bool& closed) {
    closed = false;
    for (std::size_t index = textStart; index + 1 < value.size(); ++index) {
        const char character = value[index];
        const char next = value[index + 1];
        if (character == '?' && next == '=') {
            closed = true;
            return index;
        }
        if (IsLineBreak(character))
            return index;
        // "=?=" is an "=" of the text and the closing "?=".
        if (character == '=' && next == '?' &&
            !(index + 2 < value.size() && value[index + 2] == '='))
            return index;
    }
    return value.size();
}

// The word that begins at `begin`; otherwise `resume` tells where the next
// word may begin.
std::optional<EncodedWord> ReadWordAt(std::string_view value, std::size_t begin,
                                      std::size_t& resume) {
    resume = begin + 1;
    std::size_t cursor = begin + 2;
    const std::size_t charsetStart = cursor;
    while (cursor < value.size() && IsCharsetCharacter(value[cursor]))
        ++cursor;
    if (cursor == charsetStart || cursor + 2 >= value.size() || value[cursor] != '?' ||
        value[cursor + 2] != '?')
        return std::nullopt;
    const char encoding = AsciiUpper(value[cursor + 1]);
    if (encoding != 'Q' && encoding != 'B')
        return std::nullopt;
    const std::size_t textStart = cursor + 3;
    bool closed = false;
    const std::size_t textEnd = TextEnd(value, textStart, closed);
    // An empty text ("=?utf-8?Q??=") is a word all the same: it decodes to nothing.
    if (!closed) {
        resume = std::max(resume, textEnd);
        return std::nullopt;
    }
    EncodedWord word;
    word.begin = begin;
    word.end = textEnd + 2;
    const std::string_view charset = value.substr(charsetStart, cursor - charsetStart);
    word.charset = std::string(charset.substr(0, charset.find('*')));
    word.encoding = encoding;
    word.text = std::string(value.substr(textStart, textEnd - textStart));
    return word;
}

// The first well-formed encoded word at or after `from`.
std::optional<EncodedWord> FindWord(std::string_view value, std::size_t from) {
    std::size_t resume = from;
    for (std::size_t open = value.find("=?", from); open != std::string_view::npos;
         open = value.find("=?", resume)) {
        if (auto word = ReadWordAt(value, open, resume))
            return word;
    }
    return std::nullopt;
}

CHeapBytes ZeroedBuffer(std::size_t size) {
    return CHeapBytes(static_cast<char*>(std::calloc(size, 1)));
}

// A word's text has no line to break, so the "=" signs (and blanks) that end
// it are stray ones and stay as they stand; the rest is quoted-printable.
CHeapBytes DecodeQText(const std::string& text, std::size_t& count) {
    const std::size_t literalFrom = text.find_last_not_of(" \t=") + 1; // npos + 1 is 0
    const CHeapBytes body = QuotedPrintableDecode(text.substr(0, literalFrom).c_str(), &count);
    CHeapBytes out = ZeroedBuffer(text.size() + 1);
    if (!body || !out) {
        count = 0;
        return nullptr;
    }
    std::memcpy(out.get(), body.get(), count);
    std::memcpy(out.get() + count, text.data() + literalFrom, text.size() - literalFrom);
    count += text.size() - literalFrom;
    return out;
}

CHeapBytes DecodeText(char encoding, const std::string& text, std::size_t& count) {
    if (encoding == 'Q')
        return DecodeQText(text, count);
    count = text.size();
    return MimeBase64Decode(text.c_str(), count);
}

// The bytes of a word; in Q text "_" is a space, "=5F" an underscore.
std::string WordBytes(const EncodedWord& word) {
    std::string text = word.text;
    if (word.encoding == 'Q')
        std::replace(text.begin(), text.end(), '_', ' ');
    std::size_t count = 0;
    const CHeapBytes bytes = DecodeText(word.encoding, text, count);
    return bytes ? std::string(bytes.get(), count) : std::string();
}

// Spellings of a charset name that mailers write beside the registered one
// ("latin-1", "iso8859_1", "ISO88591").
std::string UsualCharsetSpelling(std::string name) {
    for (char& character : name) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        if (character == '_')
            character = '-';
    }
    const auto followedByDigits = [&name](std::size_t from) {
        return from < name.size() &&
               std::all_of(name.begin() + from, name.end(),
                           [](char character) { return character >= '0' && character <= '9'; });
    };
    if (name.starts_with("latin-") && followedByDigits(6))
        return "latin" + name.substr(6);
    if (name.starts_with("iso8859") && followedByDigits(7))
        return "iso-8859-" + name.substr(7);
    if (name.starts_with("iso-8859") && followedByDigits(8))
        return "iso-8859-" + name.substr(8);
    return name;
}

// The code page a word's bytes are read in; none for a charset this program
// does not know. Latin-1 and ASCII labels read as Windows-1252, as mail
// readers and the WHATWG encoding standard do: mailers label Windows text so.
std::optional<unsigned> MailCodePage(const std::string& charset) {
    auto codePage = platform::CodePageFromCharsetName(charset);
    if (!codePage)
        codePage = platform::CodePageFromCharsetName(UsualCharsetSpelling(charset));
    if (!codePage || !platform::IsKnownCodePage(*codePage))
        return std::nullopt;
    constexpr unsigned latin1 = 28591;
    constexpr unsigned usAscii = 20127;
    if (*codePage == latin1 || *codePage == usAscii)
        return platform::CodePageWindows1252;
    return codePage;
}

// Text outside the words: UTF-8 where it is, else the ANSI code page.
std::u16string PlainText(std::string_view text) {
    return platform::IsValidUtf8(text) ? platform::Utf8ToUtf16(text)
                                       : platform::Windows1252ToUtf16(text);
}

// Collects the decoded words; the bytes of adjacent words in one code page
// are joined before they are read, so a character split across two words is
// one character.
class HeaderText {
public:
    void AddPlain(std::string_view text) {
        Flush();
        text_ += PlainText(text);
    }
    void AddWordBytes(unsigned codePage, const std::string& bytes) {
        if (!pending_.empty() && codePage != codePage_)
            Flush();
        codePage_ = codePage;
        pending_ += bytes;
    }
    std::u16string Take() {
        Flush();
        return std::move(text_);
    }

private:
    void Flush() {
        if (pending_.empty())
            return;
        std::u16string decoded;
        platform::CodePageToUtf16(pending_, codePage_, decoded);
        text_ += decoded;
        pending_.clear();
    }

    std::u16string text_;
    std::string pending_;
    unsigned codePage_ = 0;
};

// Where the text goes on after a soft line break that starts at `from`, just
// after its "=": blanks the line may carry after the "=", then CR LF, a bare
// LF or the end of the text. npos when no line ends there.
std::size_t SoftBreakEnd(const char* text, std::size_t size, std::size_t from) {
    while (from < size && IsBlank(text[from]))
        ++from;
    if (from == size)
        return from;
    if (text[from] == '\n')
        return from + 1;
    if (text[from] == '\r' && from + 1 < size && text[from + 1] == '\n')
        return from + 2;
    return std::string::npos;
}

} // namespace

std::u16string WstrMimeDecodeMailHeaderField(const std::string& value) {
    TraceWriteA(TraceLevelDetail, "WstrMimeDecodeMailHeaderField IN <%s> ", value);
    std::string header = value;
    CutTrailingLineEnd(header);
    // Without any "=?" there is nothing to decode; callers then take the value as read.
    if (header.find("=?") == std::string::npos)
        return {};
    HeaderText result;
    std::size_t plainStart = 0;
    bool afterDecodedWord = false;
    for (auto word = FindWord(header, 0); word; word = FindWord(header, word->end)) {
        const auto codePage = MailCodePage(word->charset);
        // A word in a charset this program does not know stays as it stands.
        if (!codePage)
            continue;
        const std::string_view between(header.data() + plainStart, word->begin - plainStart);
        // White space between two encoded words is not part of the text.
        if (!(afterDecodedWord && std::all_of(between.begin(), between.end(), IsWhiteSpace)))
            result.AddPlain(between);
        result.AddWordBytes(*codePage, WordBytes(*word));
        plainStart = word->end;
        afterDecodedWord = true;
    }
    result.AddPlain(std::string_view(header).substr(plainStart));
    std::u16string decoded = result.Take();
    TraceWrite(TraceLevelDetail, u"WstrMimeDecodeMailHeaderField OUT <%s>", decoded);
    return decoded;
}

CHeapBytes SplitMimeMailHeaderProprities(std::string value, std::size_t& count, std::string& rest,
                                         bool& qFlag) {
    count = 0;
    qFlag = false;
    rest.clear();
    CutTrailingLineEnd(value);
    const auto word = FindWord(value, 0);
    if (!word)
        return nullptr;
    rest = value.substr(word->end);
    TraceWriteA(TraceLevelDetail, "SplitMimeMailHeaderProprities midle <%s>",
                value.substr(0, word->end - 2));
    TraceWriteA(TraceLevelDetail, "SplitMimeMailHeaderProprities rest <%s>", rest);
    qFlag = word->encoding == 'Q';
    return DecodeText(word->encoding, word->text, count);
}

void convertByteArrayToWstring(std::size_t count, const unsigned char* bytes, std::u16string& out,
                               bool qFlag) {
    TraceWriteA(TraceLevelDetail, "convertByteArrayToWstring IN");
    out.clear();
    for (std::size_t index = 0; bytes && index < count; index += 2) {
        unsigned low = bytes[index];
        if (qFlag && low == '_')
            low = ' ';
        const unsigned high = index + 1 < count ? bytes[index + 1] : 0;
        out += static_cast<char16_t>(low | (high << 8));
    }
    TraceWrite(TraceLevelDetail, u"convertByteArrayToWstring OUT <%s>", out);
}

CHeapBytes DecodeEncodedWordRaw(CHeapBytes text) {
    if (!text)
        return text;
    std::string value(text.get());
    if (value.ends_with("\r\n")) {
        text[value.size() - 2] = '\0';
        value.resize(value.size() - 2);
    }
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos)
        return text;
    // A malformed word (no closing "?=", an unknown encoding, an empty text)
    // leaves the string as it stands.
    const auto word = FindWord(value, start);
    if (!word)
        return text;
    std::size_t count = 0;
    const CHeapBytes decoded = DecodeText(word->encoding, word->text, count);
    if (!decoded)
        return text;
    const std::string result = value.substr(start, word->begin - start) +
                               std::string(decoded.get(), strnlen(decoded.get(), count)) +
                               value.substr(word->end);
    CHeapBytes replaced(static_cast<char*>(std::malloc(result.size() + 1)));
    if (!replaced)
        return text;
    std::memcpy(replaced.get(), result.c_str(), result.size() + 1);
    return replaced;
}

CHeapBytes MimeBase64Decode(const char* text, std::size_t& length) {
    const std::size_t available = text ? length : 0;
    length = 0;
    CHeapBytes out = ZeroedBuffer(available + 1);
    if (!out)
        return out;
    length = Base64DecodeBytes(std::string_view(text ? text : "", available),
                               reinterpret_cast<unsigned char*>(out.get()),
                               Base64Ending::EncodedWord);
    return out;
}

CHeapBytes QuotedPrintableDecode(const char* text, std::size_t* count) {
    const std::size_t size = text ? std::strlen(text) : 0;
    if (count)
        *count = 0;
    CHeapBytes out = ZeroedBuffer(size + 1);
    if (!out)
        return out;
    std::size_t written = 0;
    for (std::size_t index = 0; index < size;) {
        if (text[index] != '=') {
            out[written++] = text[index++];
            continue;
        }
        // Mailers write the digits in either case ("=e9").
        const int high = index + 2 < size ? platform::HexDigitValue(text[index + 1]) : -1;
        const int low = index + 2 < size ? platform::HexDigitValue(text[index + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out[written++] = static_cast<char>(high * 16 + low);
            index += 3;
            continue;
        }
        const std::size_t lineEnd = SoftBreakEnd(text, size, index + 1);
        if (lineEnd != std::string::npos) {
            index = lineEnd;
            continue;
        }
        // A stray "=" stays as it stands.
        out[written++] = text[index++];
    }
    if (count)
        *count = written;
    return out;
}

int FindText(std::string_view text, std::string_view pattern) {
    const std::size_t found = text.find(pattern);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

const char* FindTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern)
        return nullptr;
    const std::size_t patternLength = std::strlen(pattern);
    for (const char* candidate = text;; ++candidate) {
        std::size_t matched = 0;
        while (matched < patternLength && candidate[matched] != '\0' &&
               AsciiUpper(candidate[matched]) == AsciiUpper(pattern[matched]))
            ++matched;
        if (matched == patternLength)
            return candidate;
        if (*candidate == '\0')
            return nullptr;
    }
}
