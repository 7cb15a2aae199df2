/*
 * Handles the text exchanged with the service: it encodes values for requests, picks known fields
 * out of answers, and hides "pw" values in bodies to be logged. Answers are split into lines and
 * each is matched against a fixed list of keys. Masking works on a copy, first for plain fields
 * and then for multipart ones.
 */
#include "kessaro_crawler/upload/service_text.h"

#include "platform/text/encoding.h"

namespace tvn::crawler {

namespace {

constexpr std::u16string_view ResponseKeys[] = {
    u"resp",         u"delay",       u"segsize", u"url",   u"action",
    u"textmesssage", u"urlmesssage", u"reason",  u"un",    u"pw",
    u"error_type",   u"q",           u"err",     u"token", u"resume_segment"};

constexpr std::string_view Mask = "********";

bool IsAsciiAlphanumeric(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}

void SetFieldFromLine(std::u16string_view line, ResponseFields& fields) {
    for (std::u16string_view key : ResponseKeys) {
        // The "=" must follow the key directly, so "url" does not take a line that starts with
        // "urlmesssage=". The length test comes first and keeps the index within the line.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != u'=')
            continue;
        fields[std::u16string(key)] = std::u16string(line.substr(key.size() + 1));
        return;
    }
}

// Replaces [from, to) with the mask, returning where scanning goes on.
std::size_t MaskRange(std::string& body, std::size_t from, std::size_t to) {
    // The mask has a fixed length and also replaces an empty value, so the log does not show how
    // long the value was.
    body.replace(from, to - from, Mask);
    return from + Mask.size();
}

// Plain form fields and answer lines: "pw=" at the start or after "&" or a line feed.
void MaskPlainValues(std::string& body) {
    for (std::size_t at = body.find("pw="); at != std::string::npos;
         at = body.find("pw=", at + 1)) {
        // Skips names that merely end in "pw", such as "xpw=".
        if (at != 0 && body[at - 1] != '&' && body[at - 1] != '\n')
            continue;
        const std::size_t value = at + 3;
        std::size_t end = body.find_first_of("&\n", value);
        if (end == std::string::npos)
            end = body.size();
        // A closing null character stays in the body, outside the mask.
        if (end > value && body[end - 1] == '\0')
            --end;
        // In "pw=ab&pw=cd" this moves to the "&" after the mask, and the search resumes one
        // further on, right at the next "pw=".
        at = MaskRange(body, value, end);
    }
}

void MaskMultipartValues(std::string& body) {
    constexpr std::string_view Header = "Content-Disposition: form-data; name=\"pw\"\r\n\r\n";
    for (std::size_t at = body.find(Header); at != std::string::npos;
         at = body.find(Header, at + 1)) {
        const std::size_t value = at + Header.size();
        std::size_t end = body.find("\r\n", value);
        if (end == std::string::npos)
            end = body.size();
        at = MaskRange(body, value, end);
    }
}

} // namespace

std::u16string UrlEncode(std::u16string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::u16string encoded;
    // Works on UTF-8 bytes, so one character may give several escapes: "é" becomes %C3%A9.
    // Punctuation such as "-" is escaped too, as %2D.
    for (unsigned char byte : platform::Utf16ToUtf8(text)) {
        if (IsAsciiAlphanumeric(byte)) {
            encoded += static_cast<char16_t>(byte);
        } else if (byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f') {
            encoded += u'+';
        } else {
            encoded += u'%';
            encoded += static_cast<char16_t>(Hex[byte >> 4]);
            encoded += static_cast<char16_t>(Hex[byte & 0xF]);
        }
    }
    return encoded;
}

ResponseFields ParseResponse(std::u16string_view answer) {
    ResponseFields fields;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = answer.size();
        SetFieldFromLine(answer.substr(start, end - start), fields);
        // Steps over the line feed; after a last line without one, start passes the end and the
        // loop stops.
        start = end + 1;
    }
    return fields;
}

std::string MaskedForLog(std::string_view body) {
    std::string masked(body);
    MaskPlainValues(masked);
    MaskMultipartValues(masked);
    return masked;
}

} // namespace tvn::crawler
