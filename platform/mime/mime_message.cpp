/*
 * Reads, edits and builds MIME messages on top of GMime behind COM-style interfaces. Loading takes
 * one of three paths: a full parse, a header block split by a small scanner, or an outline that
 * also tells whether there are attachments; the last two fall back to the parser when in doubt. A
 * message loaded without a parse is parsed once, through State::Complete, when a call needs more
 * than its fields. Parsing sorts the leaves into one plain body, one HTML body and attachments,
 * addressed by handles. New messages collect headers, texts and files until Commit builds them.
 */
#include "platform/mime/mime_message.h"

#include "platform/text/encoding.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform::mime {

namespace mime_message_parts {

// Deeper nesting than this is not walked: its parts are neither bodies nor attachments.
constexpr int kMaximumNesting = 32;
// An attachment's handle is this value plus its index, so the third one is 0x1002. The text bodies
// are reported as 0x100 and 0x101, below this range, and so cannot be taken for attachments.
constexpr HBODY kFirstAttachmentHandle = 0x1000;

// The IMimeMessage constructor calls this, so GMime is ready before a message can be parsed;
// call_once covers first messages made on several threads at once.
void InitializeGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Gives up one reference, not the object itself. Parts, streams and wrappers handed to GMime below
// are referenced by their new holder too, so they live on when the local pointer lets go.
template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// For strings that GLib or GMime allocated, which must go back through g_free and not delete.
struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// Goes by way of UTF-16 to Windows-1252, the 8-bit form in which the interfaces hand out names and
// addresses.
std::string Ansi(const std::string& utf8) {
    return Utf16ToWindows1252(Utf8ToUtf16(utf8));
}

std::string Utf8FromAnsi(const char* ansi) {
    return ansi == nullptr ? std::string() : Utf16ToUtf8(Windows1252ToUtf16(ansi));
}

// Drops the line breaks but keeps the blank that starts a continuation, so "a\r\n b" becomes "a
// b". Blanks at both ends are trimmed, and a value of nothing but blanks becomes empty.
std::string Unfold(std::string raw) {
    std::string out;
    for (char c : raw) {
        if (c == '\r' || c == '\n')
            continue;
        out += c;
    }
    const std::size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

// Gives the first header of that name, compared without case. Nothing means the header is absent;
// one present without a value gives an empty string. Callers rely on that difference.
std::optional<std::string> RawHeader(GMimeObject* object, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(list);
    for (int index = 0; index < count; ++index) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, index);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0)
            continue;
        const char* raw = g_mime_header_get_raw_value(header);
        return Unfold(raw == nullptr ? "" : raw);
    }
    return std::nullopt;
}

// The fields of a header block read without the parser.
struct ScannedHeader {
    // In file order and with repeats kept. Folds are already joined here, and the blanks around
    // the value are still present until Unfold trims them.
    std::vector<std::pair<std::string, std::string>> fields; // name, raw value
    // The message is one plain-text or HTML part, as IsSingleTextPart says.
    bool singleText = false;
    // Whether the parser would find attachments, when the outline tells.
    std::optional<bool> hasAttachments;
    // Where the body begins after the block's empty line (its size without one).
    std::size_t bodyStart = 0;
    // The Content-Type as IsType reads it, lower case; its value when there is one.
    std::string type = "text";
    std::string subtype = "plain";
    std::optional<std::string> contentType;
    // The first field of the name, unfolded, as RawHeader gives it.
    std::optional<std::string> Field(const char* name) const;
};

// Takes a memory stream only, and copies its bytes so that the stream may be released afterwards.
std::string BytesOfStream(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// The content of a leaf with its transfer encoding undone; a message part
// gives the message it holds.
std::string DecodedContent(GMimeObject* leaf) {
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    if (GMIME_IS_MESSAGE_PART(leaf)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
        if (inner != nullptr)
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, memory.get());
        return BytesOfStream(memory.get());
    }
    // A multipart has no content of its own, so it yields an empty string.
    if (!GMIME_IS_PART(leaf))
        return {};
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(leaf));
    if (wrapper != nullptr)
        g_mime_data_wrapper_write_to_stream(wrapper, memory.get());
    return BytesOfStream(memory.get());
}

// Converts with the charset the part names. When it names none, names one with no known code page,
// or the conversion fails, the bytes are read as Windows-1252, so a text comes back in these cases
// too.
std::u16string TextOfLeaf(GMimeObject* leaf) {
    const std::string bytes = DecodedContent(leaf);
    const char* charset =
        g_mime_content_type_get_parameter(g_mime_object_get_content_type(leaf), "charset");
    std::u16string text;
    if (charset != nullptr) {
        const std::optional<unsigned> codePage = CodePageFromCharsetName(charset);
        if (codePage && CodePageToUtf16(bytes, *codePage, text))
            return text;
    }
    return Windows1252ToUtf16(bytes);
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    // A Content-Type without "type/subtype" is invalid, and such a part is
    // plain text (GMime would take it for application/octet-stream).
    const std::optional<std::string> raw = RawHeader(object, "Content-Type");
    // Looks for the slash before the first ";" so that one inside a parameter does not count:
    // "plain; name=a/b" has no subtype and is taken as text/plain.
    if (raw && raw->substr(0, raw->find(';')).find('/') == std::string::npos)
        return g_ascii_strcasecmp(type, "text") == 0 && g_ascii_strcasecmp(subtype, "plain") == 0;
    return g_mime_content_type_is_type(g_mime_object_get_content_type(object), type, subtype);
}

// The header block ends at the first line that is neither a field nor its
// continuation: mail readers take the body to start there, so an empty line
// is put before it (a leading "From " envelope line stays a header).
std::string WithHeaderEnd(const std::string& bytes) {
    // Walks line by line and inserts a line break at the first line that cannot belong to the
    // headers: "Subject: a\nHello there\n" becomes "Subject: a\n\nHello there\n". Bytes that
    // already have an empty line, or consist of headers to the end, are returned unchanged.
    std::size_t position = 0;
    bool first = true;
    while (position < bytes.size()) {
        std::size_t end = bytes.find('\n', position);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(position, end - position);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return bytes;
        const bool envelope = first && line.compare(0, 5, "From ") == 0;
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        // A field needs a name before the colon with no blank in it. "Subject : x" has its blank
        // before the colon and therefore ends the header block.
        const std::size_t colon = line.find(':');
        const bool field = colon != std::string::npos && colon > 0 &&
                           line.find_first_of(" \t") > colon;
        if (!envelope && !continuation && !field)
            return bytes.substr(0, position) + "\n" + bytes.substr(position);
        first = false;
        position = end + 1;
    }
    return bytes;
}

// Counts parser runs across messages; MimeParses reports it, which shows whether a load got by
// without the parser. It is atomic because messages may be parsed on different threads.
std::atomic<std::size_t> parses{0};

// Control bytes, the space and bytes from 127 up are ruled out first. That order also keeps a zero
// byte away from strchr, which would find it as the string's terminator.
bool IsTokenByte(unsigned char c) {
    return c > ' ' && c < 127 && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// A Content-Type's "type/subtype" when it is two plain tokens and nothing
// else before its parameters; nothing otherwise.
std::optional<std::pair<std::string, std::string>> PlainMediaType(const std::string& value) {
    // " Text/Plain ; charset=x" gives Text and Plain, with the case left for the caller to lower.
    // "text/plain (note)" gives nothing because of the blank and brackets, and so does "a/b/c",
    // since a second slash is no token byte.
    const std::string head = value.substr(0, value.find(';'));
    const std::size_t begin = head.find_first_not_of(" \t");
    const std::size_t end = head.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string type = head.substr(begin, end - begin + 1);
    const std::size_t slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size())
        return std::nullopt;
    for (std::size_t index = 0; index < type.size(); ++index)
        if (index != slash && !IsTokenByte(static_cast<unsigned char>(type[index])))
            return std::nullopt;
    return std::pair{type.substr(0, slash), type.substr(slash + 1)};
}

// Changes ASCII letters alone, whatever the locale, which suits header keywords.
std::string LowerCase(std::string text) {
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

// As IsType reads it: no Content-Type is plain text, and so is one without
// "type/subtype". False when the type is not plainly written.
bool ReadMediaType(ScannedHeader& scanned) {
    // Fills contentType, type and subtype. A second Content-Type makes the answer doubtful and
    // fails, leaving the choice between the two to the parser.
    for (const auto& [name, raw] : scanned.fields) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") != 0)
            continue;
        if (scanned.contentType)
            return false;
        scanned.contentType = Unfold(raw);
    }
    const std::optional<std::string>& value = scanned.contentType;
    // The defaults text and plain in the struct stay in force here, matching what IsType answers
    // for such a value.
    if (!value || value->substr(0, value->find(';')).find('/') == std::string::npos)
        return true;
    const auto media = PlainMediaType(*value);
    if (!media)
        return false;
    scanned.type = LowerCase(media->first);
    scanned.subtype = LowerCase(media->second);
    return true;
}

// A header block's fields as the parser splits them, each raw value as read.
// Nothing when the block holds more than fields and their folds (an envelope
// line, a line that is neither, a name of other than visible ASCII, a NUL) or
// when its Content-Type does not plainly say what the message is: the parser
// reads such a block.
std::optional<ScannedHeader> ScanHeaderBlock(const std::string& block) {
    // Takes a bare header block or a whole message, since the loop stops at the first empty line.
    // Its answers must agree with the parser's: when a new kind of line is in doubt, return
    // nothing instead of guessing, and the callers will parse.
    ScannedHeader scanned;
    // Holds when no empty line is found: the body then begins, empty, at the end of the block.
    scanned.bodyStart = block.size();
    for (std::size_t position = 0; position < block.size();) {
        std::size_t end = block.find('\n', position);
        if (end == std::string::npos)
            end = block.size();
        std::string_view line(block.data() + position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            scanned.bodyStart = std::min(position, block.size());
            break;
        }
        // A fold needs a field before it to continue, and one of nothing but blanks could be
        // mistaken for the end of the block, so both cases go to the parser. Otherwise the line
        // joins the last field with its leading blank kept.
        if (line[0] == ' ' || line[0] == '\t') {
            if (scanned.fields.empty() || line.find_first_not_of(" \t\r") == std::string_view::npos)
                return std::nullopt;
            scanned.fields.back().second += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return std::nullopt;
        for (std::size_t index = 0; index < colon; ++index)
            if (static_cast<unsigned char>(line[index]) <= ' ' ||
                static_cast<unsigned char>(line[index]) >= 127)
                return std::nullopt;
        scanned.fields.emplace_back(std::string(line.substr(0, colon)),
                                    std::string(line.substr(colon + 1)));
    }
    // The NUL check covers the header part; a NUL in the body lies at or after bodyStart and does
    // not matter here.
    if (scanned.fields.empty() || block.find('\0') < scanned.bodyStart)
        return std::nullopt;
    if (!ReadMediaType(scanned))
        return std::nullopt;
    scanned.singleText = scanned.type == "text" &&
                         (scanned.subtype == "plain" || scanned.subtype == "html");
    // The one part is the body itself, so the answer is known without looking at the content.
    if (scanned.singleText)
        scanned.hasAttachments = false;
    return scanned;
}

// Gives nothing when the field is absent, as RawHeader does, so GetProp can treat both sources
// alike.
std::optional<std::string> ScannedHeader::Field(const char* name) const {
    // The parser gives the Content- fields to the message's top part.
    if (g_ascii_strncasecmp(name, "Content-", 8) == 0)
        return std::nullopt;
    for (const auto& [field, raw] : fields)
        if (g_ascii_strcasecmp(field.c_str(), name) == 0)
            return Unfold(raw);
    return std::nullopt;
}

// A multipart's boundary when its parameters are plainly written and name
// one: nothing for comments, escapes, encoded or repeated parameters.
std::optional<std::string> PlainBoundary(const std::string& contentType) {
    // Reads the parameters from left to right: multipart/mixed; boundary="b 1"; type=x gives "b
    // 1". One that cannot be read with certainty ends the search with nothing, even if a boundary
    // was found before it.
    std::optional<std::string> boundary;
    std::size_t position = contentType.find(';');
    while (position != std::string::npos && position < contentType.size()) {
        ++position;
        position = contentType.find_first_not_of(" \t", position);
        if (position == std::string::npos)
            break;
        const std::size_t equals = contentType.find('=', position);
        if (equals == std::string::npos || equals == position)
            return std::nullopt;
        const std::string name = contentType.substr(position, equals - position);
        // A star marks a parameter that is encoded or split into pieces, which needs the parser's
        // decoding.
        for (char c : name)
            if (!IsTokenByte(static_cast<unsigned char>(c)) || c == '*' || c == '\'')
                return std::nullopt;
        std::string value;
        position = equals + 1;
        // Quotes allow blanks and separators in the value. A missing closing quote or a backslash
        // inside makes the value uncertain.
        if (position < contentType.size() && contentType[position] == '"') {
            const std::size_t close = contentType.find('"', position + 1);
            if (close == std::string::npos)
                return std::nullopt;
            value = contentType.substr(position + 1, close - position - 1);
            if (value.find('\\') != std::string::npos)
                return std::nullopt;
            position = close + 1;
        } else {
            const std::size_t end = contentType.find_first_of("; \t", position);
            value = contentType.substr(position, end == std::string::npos ? end : end - position);
            for (char c : value)
                if (!IsTokenByte(static_cast<unsigned char>(c)))
                    return std::nullopt;
            position = end;
        }
        // After a value just blanks may come before the next ";" or the end; other text would mean
        // the value was cut in the wrong place.
        if (position != std::string::npos) {
            position = contentType.find_first_not_of(" \t", position);
            if (position != std::string::npos && contentType[position] != ';')
                return std::nullopt;
        }
        if (g_ascii_strcasecmp(name.c_str(), "boundary") == 0) {
            if (boundary)
                return std::nullopt;
            boundary = value;
        }
    }
    // Seventy characters is the longest boundary MIME permits. An empty one is refused too, since
    // any line of two hyphens would then match.
    if (!boundary || boundary->empty() || boundary->size() > 70)
        return std::nullopt;
    return boundary;
}

// The leaves the parser would find, counted as Classify sorts them.
struct Outline {
    bool plain = false;
    bool html = false;
    bool attachment = false;
};

// Depth counts from 0 at the top, so eight multiparts inside one another are outlined and a ninth
// goes to the parser. Being smaller than kMaximumNesting, it also keeps the outline clear of parts
// that Walk would leave out.
constexpr int kMaximumOutlineNesting = 8;

// Declared ahead because the two functions call each other: a body is cut into parts, and a part
// may again be a multipart body.
bool OutlineBody(std::string_view body, const ScannedHeader& part, int depth,
                 std::vector<std::string>& bounds, Outline& outline);

// One part of a multipart, from the line after its boundary to the line
// before the next: false when the parser might read it otherwise.
bool OutlinePart(std::string_view text, bool inDigest, int depth,
                 std::vector<std::string>& bounds, Outline& outline) {
    if (text.empty())
        return false;
    // A part that starts with an empty line has no fields and keeps these defaults, plain text.
    ScannedHeader part;
    std::size_t bodyStart = 0;
    if (text[0] == '\n' || (text.size() > 1 && text[0] == '\r' && text[1] == '\n')) {
        bodyStart = text[0] == '\n' ? 1 : 2;
    } else {
        // Only the fields are copied, not the part's content after them.
        const std::size_t lf = text.find("\n\n");
        // Either line-break style may end the fields, so the nearer match wins; a missing one is
        // npos and loses the comparison. When neither is found the whole part is scanned as
        // fields.
        const std::size_t crlf = text.find("\n\r\n");
        const std::size_t fieldsEnd = std::min(lf == std::string_view::npos ? lf : lf + 2,
                                               crlf == std::string_view::npos ? crlf : crlf + 3);
        std::optional<ScannedHeader> scanned =
            ScanHeaderBlock(std::string(text.substr(0, fieldsEnd)));
        // A part that stops within its fields, with no content after them, is left to the parser.
        if (!scanned || scanned->bodyStart >= text.size())
            return false;
        part = std::move(*scanned);
        bodyStart = part.bodyStart;
    }
    // A digest's parts are messages unless they say otherwise.
    if (!part.contentType && inDigest)
        return false;
    return OutlineBody(text.substr(bodyStart), part, depth, bounds, outline);
}

// Adds the leaves below one part to the outline, and gives false as soon as the result could
// differ from the parser's. A leaf is counted in the order Classify uses: the first plain and the
// first HTML text are bodies, and whatever follows is an attachment. The bounds hold the
// boundaries of the enclosing multiparts and are the same on return as on entry.
bool OutlineBody(std::string_view body, const ScannedHeader& part, int depth,
                 std::vector<std::string>& bounds, Outline& outline) {
    if (part.type != "multipart") {
        if (!outline.plain && part.type == "text" && part.subtype == "plain")
            outline.plain = true;
        else if (!outline.html && part.type == "text" && part.subtype == "html")
            outline.html = true;
        else
            outline.attachment = true;
        return true;
    }
    if (depth >= kMaximumOutlineNesting || !part.contentType)
        return false;
    // A multipart's boundaries can be searched directly only while its content is not
    // transfer-encoded; with base64, for instance, they would not show in the bytes.
    for (const auto& [name, raw] : part.fields) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Transfer-Encoding") != 0)
            continue;
        const std::string coding = LowerCase(Unfold(raw));
        if (coding != "7bit" && coding != "8bit" && coding != "binary")
            return false;
    }
    const std::optional<std::string> boundary = PlainBoundary(*part.contentType);
    if (!boundary)
        return false;
    // A boundary that begins another of the enclosing ones could be read as either.
    for (const std::string& outer : bounds)
        if (outer.rfind(*boundary, 0) == 0 || boundary->rfind(outer, 0) == 0)
            return false;
    const std::string start = "--" + *boundary;
    const std::string end = start + "--";
    const bool digest = part.subtype == "digest";
    // There is no return between here and the pop_back at the end, so the enclosing call gets its
    // list back whatever the result.
    bounds.push_back(*boundary);
    // Empty until the first start line, so text before that line is skipped as the preamble.
    std::optional<std::size_t> partBegin;
    bool closed = false;
    bool sound = true;
    for (std::size_t position = 0; position < body.size() && sound && !closed;) {
        std::size_t lineEnd = body.find('\n', position);
        if (lineEnd == std::string_view::npos)
            lineEnd = body.size();
        std::string_view line = body.substr(position, lineEnd - position);
        const std::size_t next = std::min(lineEnd + 1, body.size());
        // Trailing blanks and the carriage return are cut before the comparison, so "--b \r" still
        // counts as the boundary b, while "--bx" does not.
        if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
            const std::size_t last = line.find_last_not_of(" \t\r");
            line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
            const bool isEnd = line == end;
            if (isEnd || line == start) {
                if (partBegin) {
                    // The line break before a boundary belongs to it.
                    std::size_t partEnd = position == 0 ? 0 : position - 1;
                    // Takes off the carriage return of a CRLF as well. In "--b\r\n\r\nhi\r\n--b--"
                    // the part begins at 5 and the last boundary at 11, so partEnd goes from 10 to
                    // 9 and the part is "\r\nhi".
                    if (partEnd > *partBegin && body[partEnd - 1] == '\r')
                        --partEnd;
                    sound = OutlinePart(body.substr(*partBegin, partEnd - *partBegin), digest,
                                        depth + 1, bounds, outline);
                } else if (isEnd) {
                    // An end line before a start line leaves the structure unclear.
                    sound = false;
                }
                partBegin = next;
                closed = isEnd;
            }
        }
        position = next;
    }
    // Without an end line the last part runs to the end of the body. Text after an end line is not
    // looked at, because the loop stops there.
    if (sound && !closed && partBegin)
        sound = OutlinePart(body.substr(*partBegin), digest, depth + 1, bounds, outline);
    bounds.pop_back();
    return sound;
}

// Whether the parser would find attachments in a whole message, told from
// its header fields and boundaries; nothing when in doubt.
std::optional<bool> OutlinedAttachments(const std::string& bytes, const ScannedHeader& top) {
    if (top.singleText)
        return false;
    // With nothing after the headers there are no boundaries to read.
    if (top.bodyStart >= bytes.size())
        return std::nullopt;
    std::vector<std::string> bounds;
    Outline outline;
    if (!OutlineBody(std::string_view(bytes).substr(top.bodyStart), top, 0, bounds, outline))
        return std::nullopt;
    return outline.attachment;
}

// Prefers the disposition's file name over the content type's name, and gives null when the part
// has neither. The text belongs to the part, so copy it before changing or releasing the part.
const char* FileNameOf(GMimeObject* leaf) {
    const char* name = g_mime_object_get_content_disposition_parameter(leaf, "filename");
    if (name != nullptr)
        return name;
    return g_mime_content_type_get_parameter(g_mime_object_get_content_type(leaf), "name");
}


// More than four characters are needed so that something stands between the opening "=?" and the
// closing "?=".
bool IsEncodedWord(const std::string& token) {
    return token.size() > 4 && token.compare(0, 2, "=?") == 0 &&
           token.compare(token.size() - 2, 2, "?=") == 0;
}

// Header text with its encoded words decoded one by one. GMime joins the
// payloads of adjacent words before decoding them, which loses everything
// after a word that ends in base64 padding; each word stands on its own here.
std::string DecodeWords(const std::string& raw) {
    // Goes token by token, split at blanks. Blanks between two encoded words are dropped, as they
    // merely separate them, and other blanks stay: for words that decode to A and B, "=?..?=
    // =?..?= c" gives "AB c". Blanks at the end of the value are lost.
    std::string out;
    std::string pendingSpace;
    bool afterWord = false;
    std::size_t position = 0;
    while (position < raw.size()) {
        const std::size_t start = raw.find_first_not_of(" \t", position);
        if (start == std::string::npos)
            break;
        const std::string space = raw.substr(position, start - position);
        std::size_t end = raw.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string token = raw.substr(start, end - start);
        position = end;
        if (!IsEncodedWord(token)) {
            out += space + token;
            afterWord = false;
            continue;
        }
        // A word that cannot be decoded is kept as written.
        GText decoded(g_mime_utils_header_decode_text(nullptr, token.c_str()));
        out += (afterWord ? "" : space) + std::string(decoded ? decoded.get() : token.c_str());
        afterWord = true;
    }
    return out;
}

// The display names of an address-list value in order, cut at commas outside
// quotes, comments and angle brackets; a name is the text before "<".
std::vector<std::string> RawDisplayNames(const std::string& value) {
    std::vector<std::string> names;
    std::string entry;
    bool quoted = false;
    int depth = 0;
    auto finish = [&] {
        const std::size_t angle = entry.find('<');
        std::string name = angle == std::string::npos ? std::string() : entry.substr(0, angle);
        const std::size_t first = name.find_first_not_of(" \t");
        const std::size_t last = name.find_last_not_of(" \t");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        // Takes off the outer quotes and resolves backslash pairs. The bound in the inner test
        // keeps the closing quote from being taken as an escaped character.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            std::string unquoted;
            for (std::size_t index = 1; index + 1 < name.size(); ++index) {
                if (name[index] == '\\' && index + 2 < name.size())
                    ++index;
                unquoted += name[index];
            }
            name = unquoted;
        }
        names.push_back(DecodeWords(name));
        entry.clear();
    };
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char c = value[index];
        // Copies an escaped pair whole, so an escaped quote does not end the quoted text.
        if (quoted && c == '\\' && index + 1 < value.size()) {
            entry += c;
            entry += value[++index];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '(' || c == '<'))
            ++depth;
        else if (!quoted && (c == ')' || c == '>') && depth > 0)
            --depth;
        else if (!quoted && depth == 0 && (c == ':' || c == ';'))
            return {}; // a group: GMime's names serve
        if (!quoted && depth == 0 && c == ',') {
            finish();
            continue;
        }
        entry += c;
    }
    // The last entry has no comma after it. A value that ends in a comma leaves an empty rest,
    // which is not counted as an address.
    if (entry.find_first_not_of(" \t") != std::string::npos)
        finish();
    return names;
}

// Appends one entry per mailbox, tagged with kind, and takes the members of a group in its place.
// The strings are task memory owned by the entries, so whoever holds the vector must pass them on
// or call FreeAddress.
void AppendAddresses(InternetAddressList* list, DWORD kind, std::vector<ADDRESSPROPS>& out,
                     const std::vector<std::string>& rawNames = {}) {
    if (list == nullptr)
        return;
    const int count = internet_address_list_length(list);
    for (int index = 0; index < count; ++index) {
        InternetAddress* address = internet_address_list_get_address(list, index);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            AppendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                            kind, out);
            continue;
        }
        ADDRESSPROPS props;
        props.dwAdrType = kind;
        props.dwProps = IAP_ADRTYPE | IAP_EMAIL;
        const char* name = internet_address_get_name(address);
        // The names fit by position only if both splits found the same number of entries.
        // Otherwise, and where a raw name is empty, GMime's own name is used.
        const bool rawNameServes = rawNames.size() == static_cast<std::size_t>(count);
        if (rawNameServes && !rawNames[index].empty())
            name = rawNames[index].c_str();
        if (name != nullptr && *name != '\0') {
            // IAP_FRIENDLY is set just when there is a name; without it pszFriendly carries
            // nothing.
            props.dwProps |= IAP_FRIENDLY;
            props.pszFriendly = CopyToTaskMemory(Ansi(name));
        }
        const char* email = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        props.pszEmail = CopyToTaskMemory(Ansi(email == nullptr ? "" : email));
        out.push_back(props);
    }
}

// Only a header that appears once is taken apart here; GMime joins repeated ones.
std::vector<std::string> RawNamesOf(GMimeObject* object, const char* name) {
    // An empty result is no error: its size does not match the address count, so AppendAddresses
    // keeps GMime's names.
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    int seen = 0;
    for (int index = 0; index < g_mime_header_list_get_count(list); ++index)
        seen += g_ascii_strcasecmp(g_mime_header_get_name(g_mime_header_list_get_header_at(list, index)), name) == 0;
    if (seen != 1)
        return {};
    const std::optional<std::string> raw = RawHeader(object, name);
    return raw ? RawDisplayNames(*raw) : std::vector<std::string>();
}

// Clears the pointers after freeing, so a second call on the same entry does nothing more. The
// kind in dwAdrType is left as it is.
void FreeAddress(ADDRESSPROPS& address) {
    CoTaskMemFree(address.pszFriendly);
    CoTaskMemFree(address.pszEmail);
    address.pszFriendly = nullptr;
    address.pszEmail = nullptr;
    address.dwProps = 0;
}

// A header value may hold folds (a line break followed by a blank) but no
// other line break: anything else would start a header of its own.
bool IsSafeHeaderValue(const std::string& value) {
    // A CRLF pair counts as one break. "a\r\n b" passes, while "a\r\nBcc: x" and a value ending in
    // a break are refused.
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char c = value[index];
        if (c != '\r' && c != '\n')
            continue;
        if (c == '\r' && index + 1 < value.size() && value[index + 1] == '\n')
            ++index;
        if (index + 1 >= value.size() || (value[index + 1] != ' ' && value[index + 1] != '\t'))
            return false;
    }
    return true;
}

// A file name holds no line break; one in a parameter would end the header.
std::string ParameterText(const std::string& text) {
    // Replaces each break character with a blank, so a CRLF becomes two blanks and the length
    // stays the same.
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Writes both places where a name can stand, so FileNameOf and a query for the content type's name
// give the same answer.
void SetFileName(GMimeObject* part, const std::string& utf8) {
    const std::string fileName = ParameterText(utf8);
    g_mime_object_set_content_disposition_parameter(part, "filename", fileName.c_str());
    g_mime_object_set_content_type_parameter(part, "name", fileName.c_str());
}

// Gives UTF-8 from either string form; a null pointer counts as an empty text.
std::string TextOfValue(const PROPVARIANT* value) {
    if (value->vt == VT_LPWSTR)
        return value->pwszVal == nullptr ? std::string() : Utf16ToUtf8(value->pwszVal);
    return Utf8FromAnsi(value->pszVal);
}

// The caller owns the returned reference. The bytes are copied into the stream, so the string need
// not outlive the call; quoted-printable keeps the written part within ASCII.
GMimeObject* NewTextPart(const char* subtype, const std::string& utf8) {
    // Always UTF-8: GMime would pick the narrowest charset itself.
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(utf8.data(), utf8.size()));
    GObjectPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), wrapper.get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

// The multipart that holds the leaf, searched below `object`.
GMimeMultipart* ParentOf(GMimeObject* object, GMimeObject* leaf, int depth) {
    // Compares by identity, so the leaf must be the very object Walk recorded. It uses the same
    // nesting limit as Walk and gives null when the leaf is the top part itself, which has no
    // multipart above it.
    if (object == nullptr || depth > kMaximumNesting || !GMIME_IS_MULTIPART(object))
        return nullptr;
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int index = 0; index < g_mime_multipart_get_count(multipart); ++index) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, index);
        if (child == leaf)
            return multipart;
        if (GMimeMultipart* found = ParentOf(child, leaf, depth + 1))
            return found;
    }
    return nullptr;
}

// Base64 lets the data be any bytes, line breaks and zeros included. As with NewTextPart, the
// caller owns the returned reference.
GMimeObject* NewAttachmentPart(const std::string& fileName, const std::string& data) {
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.data(), data.size()));
    GObjectPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
    SetFileName(GMIME_OBJECT(part), fileName);
    return GMIME_OBJECT(part);
}

} // namespace mime_message_parts
using namespace mime_message_parts;

// A file waiting in a new message; Build turns it into a part, and its index in the list gives its
// handle until then.
struct BuiltAttachment {
    std::string fileName; // UTF-8
    std::string data;
};

// Serves two kinds of message. A read one lives in source and parsed, or in source and scanned
// before it is parsed; a new one has building set and lives in the fields from headers to
// attached. Commit on a new message loads the built bytes, after which both halves are filled.
struct IMimeMessage::State {
    ~State() { Forget(); }
    // Leaves, bodies and attachments are borrowed pointers into parsed, so they must be cleared
    // along with it. The commit target and the fields of a message being built are kept, which
    // lets Commit reload without losing them.
    void Forget() {
        if (parsed != nullptr)
            g_object_unref(parsed);
        parsed = nullptr;
        scanned.reset();
        leaves.clear();
        plain = html = nullptr;
        attachments.clear();
        edited = false;
    }
    // Collects the leaves depth first, in the order they stand in the message. A message within
    // the message is no multipart, so it is kept whole as one leaf.
    void Walk(GMimeObject* object, int depth) {
        if (object == nullptr || depth > kMaximumNesting)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int index = 0; index < count; ++index)
                Walk(g_mime_multipart_get_part(multipart, index), depth + 1);
            return;
        }
        leaves.push_back(object);
    }
    // Sorts by type and order alone: of plain, HTML, plain and an image, the first two become the
    // bodies, the second plain text gets handle 0x1000 and the image 0x1001.
    void Classify() {
        for (GMimeObject* leaf : leaves) {
            if (plain == nullptr && IsType(leaf, "text", "plain")) {
                plain = leaf;
                continue;
            }
            if (html == nullptr && IsType(leaf, "text", "html")) {
                html = leaf;
                continue;
            }
            attachments.push_back(leaf);
        }
    }
    // Gives null for a handle outside the range and also for a deleted attachment, whose slot is
    // empty. The lower bound is tested first because the subtraction would wrap otherwise.
    GMimeObject* Attachment(HBODY handle) const {
        if (handle < kFirstAttachmentHandle || handle - kFirstAttachmentHandle >= attachments.size())
            return nullptr;
        return attachments[handle - kFirstAttachmentHandle];
    }

    // Parses the source; false when it is no message at all.
    bool Parse() {
        // The line break added here is seen by the parser alone; source keeps the bytes as they
        // were loaded, and GetMessageSource returns those.
        const std::string withEnd = WithHeaderEnd(source);
        GObjectPtr<GMimeStream> stream(
            g_mime_stream_mem_new_with_buffer(withEnd.data(), withEnd.size()));
        GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        ++parses;
        GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
        if (message == nullptr)
            return false;
        parsed = message;
        Walk(g_mime_message_get_mime_part(message), 0);
        Classify();
        return true;
    }
    // A header block loaded unparsed is parsed once more than its fields is asked.
    void Complete() {
        // Methods that need the parsed tree call this first. It does nothing for a message that is
        // parsed or being built. If the parse fails, parsed stays null and the methods report that
        // nothing was found.
        if (!scanned)
            return;
        scanned.reset();
        Parse();
    }

    GMimeMessage* parsed = nullptr;
    // The fields of a header block loaded by LoadHeader, until it is parsed.
    std::optional<ScannedHeader> scanned;
    std::vector<GMimeObject*> leaves;
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
    // A deleted attachment leaves a null slot, so readers must skip nulls and must not take the
    // size as the number present.
    std::vector<GMimeObject*> attachments;
    std::string source;

    // What a new message is built from.
    bool building = false;
    bool hasRoot = false;
    // Written by Build in the order the names were first set.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> plainText;
    std::optional<std::string> htmlText;
    std::string sizeParameter;
    std::vector<BuiltAttachment> attached;

    // A read message changed in place, and where Commit writes it.
    bool edited = false;
    std::function<HRESULT(const std::string&)> commitTarget;

    // Replaces the value under a name that is already there, compared without case, and keeps its
    // place and first spelling; otherwise it appends.
    void SetHeader(const std::string& name, const std::string& value) {
        for (auto& header : headers) {
            if (g_ascii_strcasecmp(header.first.c_str(), name.c_str()) == 0) {
                header.second = value;
                return;
            }
        }
        headers.emplace_back(name, value);
    }
    std::string Build() const;
};

// Makes the body from the inside out: the text part or parts, then a multipart/mixed around them
// if files are attached. With no text at all an empty plain part stands in, so the message has a
// body.
std::string IMimeMessage::State::Build() const {
    GObjectPtr<GMimeObject> body;
    if (plainText && htmlText) {
        GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
        GObjectPtr<GMimeObject> first(NewTextPart("plain", *plainText));
        GObjectPtr<GMimeObject> second(NewTextPart("html", *htmlText));
        // Plain goes before HTML because readers take the last alternative they can show.
        g_mime_multipart_add(alternative, first.get());
        g_mime_multipart_add(alternative, second.get());
        body.reset(GMIME_OBJECT(alternative));
    } else if (htmlText) {
        body.reset(NewTextPart("html", *htmlText));
    } else {
        body.reset(NewTextPart("plain", plainText.value_or("")));
    }
    if (!attached.empty()) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body.get());
        for (const BuiltAttachment& attachment : attached) {
            GObjectPtr<GMimeObject> part(NewAttachmentPart(attachment.fileName, attachment.data));
            g_mime_multipart_add(mixed, part.get());
        }
        // The mixed part holds its own reference to the old body by now, so letting go of ours
        // does not destroy it.
        body.reset(GMIME_OBJECT(mixed));
    }
    // Set after the wrapping, so the parameter lands on the outermost part, whose Content-Type
    // becomes that of the message.
    if (!sizeParameter.empty())
        g_mime_object_set_content_type_parameter(body.get(), "size", sizeParameter.c_str());

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GText text(g_mime_object_to_string(body.get(), options));
    g_mime_format_options_free(options);

    std::string bytes;
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    // No empty line is written here: the text of the body starts with its own Content- headers,
    // which continue this block, and brings the empty line after them.
    bytes += "MIME-Version: 1.0\r\n";
    bytes += text ? text.get() : "";
    return bytes;
}

IMimeMessage::IMimeMessage() : state_(std::make_unique<State>()) {
    InitializeGMime();
}

IMimeMessage::~IMimeMessage() = default;

// Replaces what was loaded before. False means the parser found no message; source is set by then
// all the same.
bool IMimeMessage::Load(const std::string& bytes) {
    state_->Forget();
    state_->source = bytes;
    return state_->Parse();
}

// Keeps the block in source as well, since Complete may have to parse it later. A block the
// scanner declines is parsed at once.
bool IMimeMessage::LoadHeader(const std::string& block) {
    state_->Forget();
    state_->scanned = ScanHeaderBlock(block);
    if (!state_->scanned)
        return Load(block);
    state_->source = block;
    return true;
}

bool IMimeMessage::LoadOutline(const std::string& bytes) {
    state_->Forget();
    std::optional<ScannedHeader> scanned = ScanHeaderBlock(bytes);
    if (scanned)
        scanned->hasAttachments = OutlinedAttachments(bytes, *scanned);
    // The second test asks whether the outline reached an answer, not what it is: an answer of no
    // attachments still avoids the parse.
    if (!scanned || !scanned->hasAttachments)
        return Load(bytes);
    state_->scanned = std::move(scanned);
    state_->source = bytes;
    return true;
}

bool IMimeMessage::HasAttachments() {
    // Answers from the outline or the single-text rule when known. A header block of another type
    // has no answer yet and is parsed below.
    if (state_->scanned && state_->scanned->hasAttachments)
        return *state_->scanned->hasAttachments;
    state_->Complete();
    // The size of the list will not do, because deleted attachments leave null slots.
    return std::any_of(state_->attachments.begin(), state_->attachments.end(),
                       [](GMimeObject* leaf) { return leaf != nullptr; });
}

// Being const, it answers from what is there and does not trigger a parse. For a parsed message
// the top part must itself be the plain or HTML body, so a multipart holding a single text does
// not count.
bool IMimeMessage::IsSingleTextPart() const {
    if (state_->scanned)
        return state_->scanned->singleText;
    if (state_->parsed == nullptr)
        return false;
    GMimeObject* top = g_mime_message_get_mime_part(state_->parsed);
    return top != nullptr && !GMIME_IS_MULTIPART(top) && (top == state_->plain || top == state_->html);
}

// On entry the type in value chooses the result: VT_FILETIME asks for a date, and otherwise the
// flags choose between decoded UTF-16 and the raw bytes, encoded words included. Strings are task
// memory for the caller to clear. A scanned message answers without being parsed.
HRESULT IMimeMessage::GetProp(LPCSTR name, DWORD flags, PROPVARIANT* value) {
    if (name == nullptr || value == nullptr)
        return E_INVALIDARG;
    if (state_->parsed == nullptr && !state_->scanned)
        return MIME_E_NOT_FOUND;
    const std::optional<std::string> raw = state_->scanned
                                               ? state_->scanned->Field(name)
                                               : RawHeader(GMIME_OBJECT(state_->parsed), name);
    if (!raw)
        return MIME_E_NOT_FOUND;
    if (value->vt == VT_FILETIME) {
        // A Received value ends with its date after the last ";".
        std::string dateText = *raw;
        if (g_ascii_strcasecmp(name, "Received") == 0) {
            // "from a by b; Tue, 10 Mar 2009 10:00:00 +0000" leaves the text after the semicolon.
            // With no semicolon nothing is left to decode, so a date elsewhere in the value is not
            // picked up.
            const std::size_t semicolon = dateText.rfind(';');
            dateText = semicolon == std::string::npos ? std::string() : dateText.substr(semicolon + 1);
        }
        GDateTime* date = g_mime_utils_header_decode_date(dateText.c_str());
        if (date == nullptr)
            return MIME_E_NOT_FOUND;
        value->filetime = FileTimeFromUnixSeconds(g_date_time_to_unix(date));
        g_date_time_unref(date);
        return S_OK;
    }
    if ((flags & PDF_UNICODE) != 0) {
        value->vt = VT_LPWSTR;
        value->pwszVal = CopyToTaskMemory(Utf8ToUtf16(DecodeWords(*raw)));
        return S_OK;
    }
    value->vt = VT_LPSTR;
    value->pszVal = CopyToTaskMemory(*raw);
    return S_OK;
}

// Hands over the first From address, whose strings the caller then frees, and frees the others
// here. From has no kind among the recipients, so 0 is passed.
HRESULT IMimeMessage::GetSender(ADDRESSPROPS* address) {
    state_->Complete();
    if (address == nullptr)
        return E_INVALIDARG;
    if (state_->parsed == nullptr)
        return MIME_E_NOT_FOUND;
    std::vector<ADDRESSPROPS> found;
    AppendAddresses(g_mime_message_get_from(state_->parsed), 0, found,
                    RawNamesOf(GMIME_OBJECT(state_->parsed), "From"));
    if (found.empty())
        return MIME_E_NOT_FOUND;
    *address = found.front();
    for (std::size_t index = 1; index < found.size(); ++index)
        FreeAddress(found[index]);
    return S_OK;
}

// IET_UNICODE gives UTF-16 in little-endian bytes, converted from the part's charset; other
// encodings give the content in its own charset with the transfer encoding undone.
HRESULT IMimeMessage::GetTextBody(DWORD textType, DWORD encoding, IStream** stream, HBODY* body) {
    state_->Complete();
    if (stream == nullptr)
        return E_INVALIDARG;
    GMimeObject* leaf = textType == TXT_HTML ? state_->html : state_->plain;
    if (textType != TXT_PLAIN && textType != TXT_HTML)
        return E_INVALIDARG;
    if (leaf == nullptr)
        return MIME_E_NOT_FOUND;
    const std::string bytes =
        encoding == IET_UNICODE ? Utf16ToLeBytes(TextOfLeaf(leaf)) : DecodedContent(leaf);
    *stream = new IStream(bytes);
    if (body != nullptr)
        *body = leaf == state_->html ? 0x101 : 0x100;
    return S_OK;
}

HRESULT IMimeMessage::GetAttachments(ULONG* count, HBODY** bodies) {
    if (count == nullptr || bodies == nullptr)
        return E_INVALIDARG;
    // One text part is all a single-part message holds.
    if (!state_->scanned || !state_->scanned->singleText)
        state_->Complete();
    // Handles come from the slot index, not from the place in this list. After the first of three
    // is deleted the caller gets 0x1001 and 0x1002.
    std::vector<HBODY> present;
    for (std::size_t index = 0; index < state_->attachments.size(); ++index)
        if (state_->attachments[index] != nullptr)
            present.push_back(kFirstAttachmentHandle + index);
    *count = static_cast<ULONG>(present.size());
    *bodies = nullptr;
    // No attachments is a success with a null array.
    if (*count == 0)
        return S_OK;
    *bodies = static_cast<HBODY*>(CoTaskMemAlloc(sizeof(HBODY) * *count));
    if (*bodies == nullptr)
        return E_OUTOFMEMORY;
    std::copy(present.begin(), present.end(), *bodies);
    return S_OK;
}

// The body object is made from a copy of the decoded content, so emptying it does not change the
// message.
HRESULT IMimeMessage::BindToObject(HBODY body, const IID& iid, void** object) {
    state_->Complete();
    if (object == nullptr)
        return E_INVALIDARG;
    if (!(iid == IID_IMimeBody))
        return E_NOINTERFACE;
    GMimeObject* leaf = state_->Attachment(body);
    if (leaf == nullptr)
        return MIME_E_INVALID_HANDLE;
    *object = new IMimeBody(DecodedContent(leaf));
    return S_OK;
}

// Covers the file names of attachments only, so the handles of the text bodies and of the root are
// refused. In a new message it works once Commit has loaded the built bytes.
HRESULT IMimeMessage::GetBodyProp(HBODY body, LPCSTR name, DWORD flags, PROPVARIANT* value) {
    state_->Complete();
    if (name == nullptr || value == nullptr)
        return E_INVALIDARG;
    GMimeObject* leaf = state_->Attachment(body);
    if (leaf == nullptr)
        return MIME_E_INVALID_HANDLE;
    const char* text = nullptr;
    if (g_ascii_strcasecmp(name, "par:content-type:name") == 0)
        text = g_mime_content_type_get_parameter(g_mime_object_get_content_type(leaf), "name");
    else if (g_ascii_strcasecmp(name, "att:filename") == 0)
        text = FileNameOf(leaf);
    if (text == nullptr)
        return MIME_E_NOT_FOUND;
    if ((flags & PDF_UNICODE) != 0) {
        value->vt = VT_LPWSTR;
        value->pwszVal = CopyToTaskMemory(Utf8ToUtf16(text));
        return S_OK;
    }
    value->vt = VT_LPSTR;
    value->pszVal = CopyToTaskMemory(Ansi(text));
    return S_OK;
}

// Collects the recipients in the order To, Cc, Bcc. The table takes over the strings and frees
// them in its destructor. Without a parsed message it is empty, and the call still succeeds.
HRESULT IMimeMessage::GetAddressTable(IMimeAddressTable** table) {
    state_->Complete();
    if (table == nullptr)
        return E_INVALIDARG;
    std::vector<ADDRESSPROPS> all;
    if (state_->parsed != nullptr) {
        GMimeObject* object = GMIME_OBJECT(state_->parsed);
        AppendAddresses(g_mime_message_get_to(state_->parsed), IAT_TO, all, RawNamesOf(object, "To"));
        AppendAddresses(g_mime_message_get_cc(state_->parsed), IAT_CC, all, RawNamesOf(object, "Cc"));
        AppendAddresses(g_mime_message_get_bcc(state_->parsed), IAT_BCC, all,
                        RawNamesOf(object, "Bcc"));
    }
    *table = new IMimeAddressTable(std::move(all));
    return S_OK;
}

// Nothing to do, because the message already holds its own copy of the bytes in source.
HRESULT IMimeMessage::HandsOffStorage() {
    return S_OK;
}

// Gives the bytes as last loaded, so edits made in place appear after Commit has reloaded the
// message.
HRESULT IMimeMessage::GetMessageSource(IStream** stream, DWORD) {
    state_->Complete();
    if (stream == nullptr)
        return E_INVALIDARG;
    if (state_->parsed == nullptr)
        return MIME_E_NOT_FOUND;
    *stream = new IStream(state_->source);
    return S_OK;
}

HRESULT IMimeMessage::GetMessageSize(ULONGLONG* size, DWORD) {
    state_->Complete();
    if (size == nullptr)
        return E_INVALIDARG;
    if (state_->parsed != nullptr)
        *size = state_->source.size();
    else
        *size = state_->building ? state_->Build().size() : 0;
    return S_OK;
}

HRESULT IMimeMessage::IsBodyType(HBODY body, DWORD type) {
    state_->Complete();
    if (type != IBT_ATTACHMENT)
        return S_FALSE;
    if (state_->Attachment(body) != nullptr)
        return S_OK;
    // Before Commit the files of a new message are in attached, not in attachments, so their
    // handles are checked against that list.
    const bool built = state_->building && body >= kFirstAttachmentHandle &&
                       body - kFirstAttachmentHandle < state_->attached.size();
    return built ? S_OK : S_FALSE;
}

HRESULT IMimeMessage::DeleteBody(HBODY body, DWORD) {
    state_->Complete();
    GMimeObject* leaf = state_->Attachment(body);
    if (leaf == nullptr)
        return MIME_E_INVALID_HANDLE;
    GMimeObject* top = g_mime_message_get_mime_part(state_->parsed);
    if (leaf == top) {
        // A message needs a top part, so when the attachment is the whole message an empty text
        // takes its place.
        GObjectPtr<GMimeObject> empty(NewTextPart("plain", ""));
        g_mime_message_set_mime_part(state_->parsed, empty.get());
    } else {
        GMimeMultipart* parent = ParentOf(top, leaf, 0);
        if (parent == nullptr || !g_mime_multipart_remove(parent, leaf))
            return E_FAIL;
    }
    // Emptied and not erased, because erasing would shift the later slots: with 0x1000 deleted,
    // 0x1001 must still mean the same part.
    state_->attachments[body - kFirstAttachmentHandle] = nullptr;
    state_->edited = true;
    return S_OK;
}

// A read message has a root from the start; a new one gets it from InsertBody.
HRESULT IMimeMessage::GetBody(DWORD location, HBODY, HBODY* body) {
    state_->Complete();
    if (body == nullptr || location != IBL_ROOT)
        return E_INVALIDARG;
    if (state_->building && !state_->hasRoot)
        return MIME_E_NOT_FOUND;
    *body = HBODY_ROOT;
    return S_OK;
}

HRESULT IMimeMessage::InsertBody(DWORD location, HBODY, HBODY* body) {
    state_->Complete();
    if (body == nullptr || location != IBL_ROOT)
        return E_INVALIDARG;
    state_->hasRoot = true;
    *body = HBODY_ROOT;
    return S_OK;
}

// Keeps the text as UTF-8 for Build, whatever form it came in; a second call for the same type
// replaces the first text.
HRESULT IMimeMessage::SetTextBody(DWORD textType, DWORD encoding, HBODY, IStream* stream,
                                  HBODY* body) {
    state_->Complete();
    if (stream == nullptr || (textType != TXT_PLAIN && textType != TXT_HTML))
        return E_INVALIDARG;
    const std::string& bytes = stream->Bytes();
    const std::string text =
        encoding == IET_UNICODE ? Utf16ToUtf8(LeBytesToUtf16(bytes)) : Utf8FromAnsi(bytes.c_str());
    (textType == TXT_HTML ? state_->htmlText : state_->plainText) = text;
    if (body != nullptr)
        *body = textType == TXT_HTML ? 0x101 : 0x100;
    return S_OK;
}

// On the root the name is a header to set, while on an attachment just the file name can be
// changed.
HRESULT IMimeMessage::SetBodyProp(HBODY body, LPCSTR name, DWORD, const PROPVARIANT* value) {
    state_->Complete();
    if (name == nullptr || value == nullptr)
        return E_INVALIDARG;
    // An 8-bit value is taken byte for byte, without a Windows-1252 conversion, so header text
    // that is already encoded goes through as it is.
    const std::string text = value->vt == VT_LPWSTR ? TextOfValue(value)
                                                    : std::string(value->pszVal ? value->pszVal : "");
    if (!IsSafeHeaderValue(text))
        return E_INVALIDARG;
    if (body == HBODY_ROOT) {
        state_->SetHeader(name, text);
        return S_OK;
    }
    if (g_ascii_strcasecmp(name, "att:filename") != 0)
        return MIME_E_NOT_FOUND;
    // The name may come as encoded words; the part carries it decoded.
    GText decoded(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    const std::string fileName = decoded ? decoded.get() : text;
    // A read message is changed in its parsed tree and marked for Commit; a new one has no tree
    // yet, so the name goes into the waiting entry.
    if (!state_->building) {
        GMimeObject* leaf = state_->Attachment(body);
        if (leaf == nullptr)
            return MIME_E_INVALID_HANDLE;
        SetFileName(leaf, fileName);
        state_->edited = true;
        return S_OK;
    }
    if (body < kFirstAttachmentHandle || body - kFirstAttachmentHandle >= state_->attached.size())
        return MIME_E_INVALID_HANDLE;
    state_->attached[body - kFirstAttachmentHandle].fileName = fileName;
    return S_OK;
}

HRESULT IMimeMessage::SetProp(LPCSTR name, DWORD, const PROPVARIANT* value) {
    state_->Complete();
    if (name == nullptr || value == nullptr)
        return E_INVALIDARG;
    if (value->vt == VT_FILETIME) {
        const std::string date = FormatMailDate(UnixSecondsFromFileTime(value->filetime));
        // GetProp finds a Received date after the last semicolon, so the date needs a trace text
        // and a semicolon in front to be read back.
        if (g_ascii_strcasecmp(name, "Received") == 0)
            state_->SetHeader(name, "from localhost by localhost; " + date);
        else
            state_->SetHeader(name, date);
        return S_OK;
    }
    const std::string text =
        value->vt == VT_LPWSTR ? TextOfValue(value) : std::string(value->pszVal ? value->pszVal : "");
    if (!IsSafeHeaderValue(text))
        return E_INVALIDARG;
    // Not a header but a parameter of the body's Content-Type; Build adds it.
    if (g_ascii_strcasecmp(name, "par:content-type:size") == 0) {
        state_->sizeParameter = text;
        return S_OK;
    }
    if (!state_->building && state_->parsed != nullptr) {
        // An empty value takes the header away: GMime keeps an address list
        // it cannot parse from an empty text.
        if (text.empty())
            g_mime_object_remove_header(GMIME_OBJECT(state_->parsed), name);
        else
            g_mime_object_set_header(GMIME_OBJECT(state_->parsed), name, text.c_str(), nullptr);
        state_->edited = true;
        return S_OK;
    }
    state_->SetHeader(name, text);
    return S_OK;
}

// Adds a file to a read message in its tree, or to a new one in the list that Build works from.
// The bytes are copied, so the stream may be released after the call.
HRESULT IMimeMessage::AttachFile(LPCSTR fileName, IStream* stream, HBODY* body) {
    state_->Complete();
    if (fileName == nullptr || stream == nullptr)
        return E_INVALIDARG;
    if (!state_->building) {
        if (state_->parsed == nullptr)
            return E_UNEXPECTED;
        GObjectPtr<GMimeObject> part(NewAttachmentPart(Utf8FromAnsi(fileName), stream->Bytes()));
        GMimeObject* top = g_mime_message_get_mime_part(state_->parsed);
        if (top != nullptr && GMIME_IS_MULTIPART(top) && IsType(top, "multipart", "mixed")) {
            g_mime_multipart_add(GMIME_MULTIPART(top), part.get());
        } else {
            GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
            // The old top part must join the new multipart before the message lets go of it below,
            // or its last reference could be gone.
            if (top != nullptr)
                g_mime_multipart_add(mixed.get(), top);
            g_mime_multipart_add(mixed.get(), part.get());
            g_mime_message_set_mime_part(state_->parsed, GMIME_OBJECT(mixed.get()));
        }
        // A borrowed pointer: it stays valid after part is released because the multipart now
        // holds a reference.
        state_->attachments.push_back(part.get());
        state_->edited = true;
        if (body != nullptr)
            *body = kFirstAttachmentHandle + state_->attachments.size() - 1;
        return S_OK;
    }
    state_->attached.push_back({Utf8FromAnsi(fileName), stream->Bytes()});
    if (body != nullptr)
        *body = kFirstAttachmentHandle + state_->attached.size() - 1;
    return S_OK;
}

// Turns a new message into a loaded one, or writes the edits of a read one and loads the result.
// Without edits it succeeds and does not call the target.
HRESULT IMimeMessage::Commit(DWORD) {
    state_->Complete();
    if (state_->building)
        return Load(state_->Build()) ? S_OK : E_FAIL;
    if (!state_->edited || state_->parsed == nullptr)
        return S_OK;
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GText text(g_mime_object_to_string(GMIME_OBJECT(state_->parsed), options));
    g_mime_format_options_free(options);
    const std::string bytes = text ? text.get() : "";
    if (state_->commitTarget) {
        // Returning here leaves the edits and the handles as they are, so the caller can commit
        // again.
        if (HRESULT result = state_->commitTarget(bytes); FAILED(result))
            return result;
    }
    // Reads back what was written, which clears the edited mark and numbers the attachments anew;
    // handles obtained earlier may then mean other parts.
    return Load(bytes) ? S_OK : E_FAIL;
}

// The target stays in place over later commits. Without one, Commit applies the edits to the
// message in memory alone.
void IMimeMessage::SetCommitTarget(std::function<HRESULT(const std::string&)> target) {
    state_->commitTarget = std::move(target);
}

HRESULT IMimeBody::EmptyData() {
    data_.clear();
    return S_OK;
}

HRESULT IMimeBody::DeleteExcept(ULONG, const LPCSTR*) {
    return S_OK;
}

HRESULT IMimeBody::GetData(DWORD, IStream** stream) {
    if (stream == nullptr)
        return E_INVALIDARG;
    *stream = new IStream(data_);
    return S_OK;
}

// Frees the table's own strings; lists from GetTypes hold copies and outlive it.
IMimeAddressTable::~IMimeAddressTable() {
    for (ADDRESSPROPS& address : all_)
        FreeAddress(address);
}

// Gives the addresses of the requested kinds grouped as To, Cc, Bcc. The strings are copied
// because the caller frees the list separately from the table.
HRESULT IMimeAddressTable::GetTypes(DWORD kinds, DWORD, ADDRESSLIST* list) {
    if (list == nullptr)
        return E_INVALIDARG;
    std::vector<ADDRESSPROPS> chosen;
    for (DWORD kind : {IAT_TO, IAT_CC, IAT_BCC}) {
        for (const ADDRESSPROPS& address : all_) {
            if ((kinds & kind) == 0 || address.dwAdrType != kind)
                continue;
            ADDRESSPROPS copy = address;
            copy.pszFriendly =
                address.pszFriendly ? CopyToTaskMemory(std::string(address.pszFriendly)) : nullptr;
            copy.pszEmail = address.pszEmail ? CopyToTaskMemory(std::string(address.pszEmail)) : nullptr;
            chosen.push_back(copy);
        }
    }
    list->cAdrs = static_cast<ULONG>(chosen.size());
    list->prgAdr = nullptr;
    if (chosen.empty())
        return S_OK;
    list->prgAdr = static_cast<ADDRESSPROPS*>(CoTaskMemAlloc(sizeof(ADDRESSPROPS) * chosen.size()));
    if (list->prgAdr == nullptr)
        return E_OUTOFMEMORY;
    // Moves the entries with their string pointers into the caller's block. The vector frees no
    // strings when it goes, so they now belong to the list.
    std::memcpy(static_cast<void*>(list->prgAdr), chosen.data(), sizeof(ADDRESSPROPS) * chosen.size());
    return S_OK;
}

HRESULT IMimeAllocator::FreeAddressProps(ADDRESSPROPS* address) {
    if (address == nullptr)
        return E_INVALIDARG;
    FreeAddress(*address);
    return S_OK;
}

// Frees the strings before the array that holds their pointers. The count and pointer are reset,
// so a list already freed, or one that was empty, passes through harmlessly.
HRESULT IMimeAllocator::FreeAddressList(ADDRESSLIST* list) {
    if (list == nullptr)
        return E_INVALIDARG;
    for (ULONG index = 0; index < list->cAdrs; ++index)
        FreeAddress(list->prgAdr[index]);
    CoTaskMemFree(list->prgAdr);
    list->prgAdr = nullptr;
    list->cAdrs = 0;
    return S_OK;
}

// The building mark sets a new message apart from one that failed to load; SetProp, AttachFile and
// Commit choose their path by it.
HRESULT CreateMimeMessage(IMimeMessage** message) {
    if (message == nullptr)
        return E_POINTER;
    *message = new IMimeMessage();
    (*message)->state_->building = true;
    return S_OK;
}

HRESULT CreateMimeAllocator(IMimeAllocator** allocator) {
    if (allocator == nullptr)
        return E_POINTER;
    *allocator = new IMimeAllocator();
    return S_OK;
}

namespace {

// Runs one of the three load methods on a fresh message. On failure that message is released and
// the caller's pointer is left untouched, so it must not be read.
HRESULT LoadedBy(bool (IMimeMessage::*load)(const std::string&), const std::string& bytes,
                 IMimeMessage** message) {
    if (message == nullptr)
        return E_POINTER;
    auto* loaded = new IMimeMessage();
    if (!(loaded->*load)(bytes)) {
        loaded->Release();
        return E_FAIL;
    }
    *message = loaded;
    return S_OK;
}

} // namespace

// Parses at once, which suits callers that want bodies or attachments anyway.
HRESULT LoadMimeMessage(const std::string& bytes, IMimeMessage** message) {
    return LoadedBy(&IMimeMessage::Load, bytes, message);
}

// Postpones the parse when the block is plainly written; header queries through GetProp then cost
// no parse at all.
HRESULT LoadMimeHeader(const std::string& block, IMimeMessage** message) {
    return LoadedBy(&IMimeMessage::LoadHeader, block, message);
}

// For callers that want headers and a yes or no on attachments: the whole message is kept, and it
// is parsed now only if the outline is in doubt.
HRESULT LoadMimeOutline(const std::string& bytes, IMimeMessage** message) {
    return LoadedBy(&IMimeMessage::LoadOutline, bytes, message);
}

std::size_t MimeParses() {
    return parses.load();
}

// Writes the date in UTC with fixed English names, so the locale has no effect: 0 gives "Thu, 01
// Jan 1970 00:00:00 +0000". A time that gmtime_r cannot represent gives an empty string.
std::string FormatMailDate(std::int64_t seconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[parts.tm_wday],
                  parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace platform::mime
