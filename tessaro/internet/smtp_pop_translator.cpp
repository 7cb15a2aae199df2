/*
 * Turns a mail item into the text sent to an SMTP server and hands received text on to RawConvert.
 * EncodeDATABuffer first checks the header values, then builds headers and body in a local string,
 * with a multipart body when the mail has attachments. AttachFileToMail has to run before that for
 * a file to be included. The rest checks and extracts mail addresses, reads the status of SMTP and
 * POP answers, and keeps one counter in a file-level variable.
 */
#include "tessaro/internet/smtp_pop_translator.h"

#include "platform/places/places.h"
#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/internet/raw_message_decoder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"

#include <fstream>
#include <iterator>
#include <memory>

using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

using internet_detail::Numbered;
using internet_detail::ToAnsi;

namespace {

// These are matched against a recipient's flag. A recipient with any other flag is neither checked
// nor written into the headers.
constexpr int KindTo = 1;
constexpr int KindCc = 2;
constexpr const char* Crlf = "\r\n";
constexpr const char* PlainTextType = "Content-Type: text/plain;charset=\"utf-8\"";
constexpr std::string_view BoundaryStem = "-=_NextPart_";

// RFC 5321 4.5.3.1.6: a line of at most 998 octets before its CR LF.
constexpr std::size_t LongestLine = 998;
// RFC 2045 6.7: encoded lines of at most 76 characters, the soft break's "="
// included.
constexpr std::size_t EncodedLineLength = 76;
// Upper case, because RFC 2045 requires capital letters in quoted-printable escapes.
constexpr char HexDigits[] = "0123456789ABCDEF";

int translatorCounter = 0;

// The text is taken by value so it can be moved on while the caller's string stays as it was.
std::string ToUtf8(std::u16string text) {
    std::string out;
    WStringToUtf8(std::move(text), out);
    return out;
}

// A body goes as it stands only when every byte is 7-bit and no line is too
// long for a server; otherwise it needs a transfer encoding.
bool NeedsTransferEncoding(std::string_view body) {
    std::size_t lineLength = 0;
    for (const char byte : body) {
        if (static_cast<unsigned char>(byte) >= 0x80 || byte == '\0')
            return true;
        // Either break character restarts the count, so the limit applies to the text between
        // breaks: 998 characters in a row still pass, the 999th returns true.
        lineLength = byte == '\r' || byte == '\n' ? 0 : lineLength + 1;
        if (lineLength > LongestLine)
            return true;
    }
    return false;
}

// One line (no break in it) as quoted-printable lines joined by soft breaks.
void AppendQuotedPrintableLine(std::string_view line, std::string& out) {
    std::size_t column = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // Char may be signed, so without the cast a byte such as 0xC3 could be negative and fail
        // the range tests and the table lookup below.
        const auto byte = static_cast<unsigned char>(line[at]);
        const bool last = at + 1 == line.size();
        // A blank at the end of a line would be taken away in transit.
        const bool literal = (byte >= 33 && byte <= 126 && byte != '=') ||
                             ((byte == ' ' || byte == '\t') && !last);
        const std::size_t width = literal ? 1 : 3;
        // Room for the soft break's "=" unless this is the line's last character.
        if (column + width > (last ? EncodedLineLength : EncodedLineLength - 1)) {
            out += "=\r\n";
            column = 0;
        }
        if (literal) {
            out += static_cast<char>(byte);
        } else {
            // The high half of the byte comes first: 0xC3 gives "=C3", and the equals sign itself,
            // 0x3D, gives "=3D".
            out += '=';
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0x0F];
        }
        column += width;
    }
}

// RFC 2045 quoted-printable; every line break of the text (CR LF, LF or a lone
// CR, as the SMTP client counts them) becomes a CR LF.
std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t begin = 0;
    // The bound includes text.size() so that text ending in a break makes one last pass with an
    // empty line, which adds nothing and leaves the loop. Empty text takes the same way and gives
    // an empty result.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        AppendQuotedPrintableLine(text.substr(begin, end - begin), out);
        if (end == text.size())
            break;
        out += "\r\n";
        // CR LF is skipped as one break. Counting its two characters separately would turn each
        // one into an additional empty line.
        begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return out;
}

// The text part's headers, the blank line and its content: 7-bit text as it
// stands, any other in quoted-printable, with the header that says so.
std::string TextPart(const std::string& body) {
    // The declared type is the same in both cases. Only the choice made here decides whether the
    // body is copied or encoded.
    if (!NeedsTransferEncoding(body))
        return std::string(PlainTextType) + Crlf + Crlf + body;
    return std::string(PlainTextType) + Crlf + "Content-Transfer-Encoding: quoted-printable" +
           Crlf + Crlf + QuotedPrintable(body);
}

// Whether every id and address the text will carry keeps to its header line.
int CheckHeaderValues(const CMailItem& mail) {
    if (!FitsInHeaderLine(mail.GetcId()))
        return CodeBadMailField;
    if (!FitsInHeaderLine(mail.GetcFromAdress()))
        return CodeInvalidAddress;
    for (const CDestItem& recipient : mail.GetcTo()) {
        const int kind = recipient.GetcFlag();
        if ((kind == KindTo || kind == KindCc) && !FitsInHeaderLine(recipient.GetcAdress()))
            return CodeInvalidAddress;
    }
    return 0;
}

// Writes one header for all recipients of the given kind, or nothing when there are none. It
// starts with a line break because the header before it was left open. Further recipients follow a
// comma on a new line that begins with a tab, which marks it as a continuation of the same header.
void AppendRecipients(const CMailItem& mail, int kind, const char* header, std::string& out) {
    bool first = true;
    for (const CDestItem& recipient : mail.GetcTo()) {
        if (recipient.GetcFlag() != kind)
            continue;
        out += first ? std::string(Crlf) + header : std::string(",\r\n\t");
        first = false;
        const std::string address = ToAnsi(recipient.GetcAdress());
        if (recipient.GetcDisplayName().empty()) {
            out += address;
            continue;
        }
        out += "\"" + EncodeRawString(recipient.GetcDisplayName()) + "\" <" + address + ">";
    }
}

// An empty name means the value is outside 0 to 2. EncodeDATABuffer relies on that to choose its
// return value.
std::string ImportanceName(int importance) {
    switch (importance) {
    case 0:
        return "Low";
    case 1:
        return "Normal";
    case 2:
        return "High";
    default:
        return {};
    }
}

// The boundary parameter: the usual one, unless the body holds its delimiter
// (an attachment's base64 text and encoded names cannot: they have no "_").
std::string BoundaryFor(const std::string& body) {
    for (int number = 0;; ++number) {
        std::string boundary(BoundaryStem);
        const std::string digits = std::to_string(number);
        // Pads the number to at least three digits: 0 gives 000, 12 gives 012, and 1000 stays as
        // it is. A new number is tried only if the body holds the previous delimiter.
        boundary += std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
        if (body.find("--" + boundary) == std::string::npos)
            return boundary;
    }
}

std::string AttachmentBytes(const CAttachedItem& attachment) {
    const std::vector<unsigned char> bytes = attachment.DecodedData();
    return std::string(bytes.begin(), bytes.end());
}

// Writes one attachment as a part of its own: delimiter, headers, a blank line and the base64
// text. The content type is chosen from the file name alone, the data is not looked at.
void AppendAttachment(const CAttachedItem& attachment, const std::string& delimiter,
                      std::string& out) {
    const std::string name = EncodeRawString(attachment.GetcName());
    std::string contentType;
    CSMTPPOPTranslator::DecodeMIMEType(ToAnsi(attachment.GetcName()), contentType);
    out += delimiter + Crlf;
    out += "Content-Type:" + contentType + ";" + Crlf;
    out += "    name=\"" + name + "\"" + Crlf;
    out += std::string("Content-Transfer-Encoding: base64") + Crlf;
    out += std::string("Content-Disposition: attachment;") + Crlf;
    out += "    filename=\"" + name + "\"" + Crlf + Crlf;
    const std::string bytes = AttachmentBytes(attachment);
    std::string base64;
    Base64Encode(bytes.data(), bytes.size(), base64, 76);
    out += base64 + Crlf + Crlf;
}

void AppendMultipartBody(const CMailItem& mail, const std::string& body, std::string& out) {
    // Searching the body before it is encoded is enough. In quoted-printable text an equals sign
    // is followed only by two hex digits or a line break, so the "=_" inside the delimiter cannot
    // arise there.
    const std::string boundary = BoundaryFor(body);
    const std::string delimiter = "--" + boundary;
    out += std::string("MIME-version:1.0") + Crlf + "Content-Type: multipart/Mixed;" + Crlf;
    out += "    boundary=\"" + boundary + "\"" + Crlf + Crlf;
    out += std::string("This is a multi-part message in MIME format.") + Crlf + Crlf;
    const std::string part = TextPart(body);
    out += delimiter + Crlf + part;
    // The next delimiter must start on its own line, so a body without a final break gets one.
    if (!part.empty() && part.back() != '\n' && part.back() != '\r')
        out += Crlf;
    std::vector<CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    for (const CAttachedItem& attachment : attachments)
        AppendAttachment(attachment, delimiter, out);
    // The two extra hyphens mark the end of the last part.
    out += delimiter + "--" + Crlf;
}

bool IsAddressCharacter(char16_t character) {
    return (character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z') ||
           (character >= u'0' && character <= u'9') || character == u'.' || character == u'-' ||
           character == u'_';
}

} // namespace

// A line break would start a new header line, and an angle bracket would upset the brackets that
// EncodeDATABuffer and AppendRecipients put around ids and addresses.
bool FitsInHeaderLine(std::u16string_view text) {
    return text.find_first_of(u"\r\n<>") == std::u16string_view::npos;
}

// Appends to the output instead of replacing it. The mail is not const because a subject made up
// of just a line break is emptied in the caller's item as well.
int CSMTPPOPTranslator::EncodeDATABuffer(CMailItem& mail, std::string& out) {
    if (const int refused = CheckHeaderValues(mail); refused != 0)
        return refused;
    std::string text;
    if (!mail.GetcId().empty())
        text += "Message-Id: <" + ToAnsi(mail.GetcId()) + ">" + Crlf;
    const std::string fromAddress = ToAnsi(mail.GetcFromAdress());
    if (mail.GetcFrom().empty())
        text += "From: " + fromAddress;
    else
        text += "From: " + EncodeRawString(mail.GetcFrom()) + "<" + fromAddress + ">";
    if (!mail.GetcTo().empty()) {
        AppendRecipients(mail, KindTo, "To: ", text);
        AppendRecipients(mail, KindCc, "Cc: ", text);
    }
    if (mail.GetcSubject() == u"\r\n")
        mail.SetcSubject(u"");
    // The From, To and Cc lines are left without a closing break, so this header supplies it
    // first.
    text += std::string(Crlf) + "Subject: " + EncodeRawString(mail.GetcSubject());
    const std::string importance = ImportanceName(mail.GetcImportance());
    text += std::string(Crlf) + "Importance: " + importance + Crlf;
    const std::string body = ToUtf8(mail.GetcBody());
    // TextPart repeats this test on the same body, so the MIME-Version line and the transfer
    // encoding header appear together. With attachments, AppendMultipartBody writes its own
    // version line.
    if (mail.cAttachedFiles.empty() && NeedsTransferEncoding(body))
        text += std::string("MIME-Version: 1.0") + Crlf + TextPart(body);
    else if (mail.cAttachedFiles.empty())
        text += TextPart(body);
    else
        AppendMultipartBody(mail, body, text);
    out += text;
    // The text has already been appended here, so an importance outside 0 to 2 gives an error code
    // along with a filled output.
    return importance.empty() ? CodeBadMailField : 0;
}

int CSMTPPOPTranslator::DecodeDATABuffer(tvnItem::ISynchronizableItem& item,
                                         const std::string& text) {
    return RawConvert(text, item);
}

int CSMTPPOPTranslator::DecodeMIMEType(const std::string& fileName, std::string& contentType) {
    contentType = "application/octet-stream";
    // At least one character must precede the four-character ending, so a file called just ".gif"
    // keeps the general type. The result is 0 in every case, and the type is always set.
    if (fileName.size() < 5)
        return 0;
    const std::string ending = ToLowerA(fileName.substr(fileName.size() - 4));
    if (ending == ".gif")
        contentType = "image/gif";
    else if (ending == ".jpg")
        contentType = "image/jpeg";
    else if (ending == ".mpg")
        contentType = "video/mpeg";
    else if (ending == ".pcm" || ending == ".wma")
        contentType = "audio/basic";
    return 0;
}

int CSMTPPOPTranslator::EmailValidator(const std::u16string& address) {
    const std::size_t at = address.find(u'@');
    // The test for a missing "@" comes first, so front() and back() are never reached with an
    // empty address. Refusing a final "@" also makes the read at at + 1 below valid.
    if (at == std::u16string::npos || at == 0 || address.front() == u'.' || address.back() == u'@')
        return CodeInvalidAddress;
    const auto isDotOrAt = [](char16_t character) {
        return character == u'.' || character == u'@';
    };
    if (isDotOrAt(address[at - 1]) || isDotOrAt(address[at + 1]))
        return CodeInvalidAddress;
    const std::size_t dot = address.rfind(u'.');
    if (dot == std::u16string::npos || dot <= at + 1 || address[dot - 1] == u'.')
        return CodeInvalidAddress;
    // The address is cut at the first "@" and the last dot. With x.y.org after the "@", the middle
    // part is x.y and the last is org, whose 3 characters lie within the allowed 2 to 5. A second
    // "@" ends up in one of the later parts, where Verif_Email refuses it.
    const std::u16string parts[] = {address.substr(0, at), address.substr(at + 1, dot - at - 1),
                                    address.substr(dot + 1)};
    for (const std::u16string& part : parts) {
        std::size_t badIndex = 0;
        if (part.empty() || Verif_Email(part, badIndex) != 0)
            return CodeInvalidAddress;
    }
    const std::size_t topLevel = parts[2].size();
    return topLevel >= 2 && topLevel <= 5 ? 0 : CodeInvalidAddress;
}

// Splits the text at every character that cannot belong to an address and keeps the pieces
// EmailValidator accepts. Earlier contents of the list are dropped, and an address found twice is
// listed twice.
int CSMTPPOPTranslator::EmailExtractor(const std::u16string& text,
                                       std::vector<std::u16string>& addresses) {
    addresses.clear();
    std::u16string candidate;
    const auto keepValid = [&addresses](const std::u16string& candidate) {
        if (EmailValidator(candidate) == 0)
            addresses.push_back(candidate);
    };
    for (const char16_t character : text) {
        if (!CheckChar(character)) {
            candidate += character;
            continue;
        }
        keepValid(candidate);
        candidate.clear();
    }
    // The last piece has no separator after it, so it is tested here. Empty pieces, as between two
    // separators, are refused by the validator.
    keepValid(candidate);
    return 0;
}

// True means the character separates addresses, not that it is acceptable.
bool CSMTPPOPTranslator::CheckChar(char16_t character) {
    return !IsAddressCharacter(character) && character != u'@';
}

int CSMTPPOPTranslator::fVerif_Email(const std::u16string& text, std::size_t index,
                                     std::size_t& badIndex) {
    // The bound is tested before the character is read, so an index past the end counts as bad.
    if (index < text.size() && IsAddressCharacter(text[index]))
        return 0;
    badIndex = index;
    return CodeInvalidAddress;
}

// Stops at the first bad character and reports its position. Empty text passes with 0, which is
// why EmailValidator tests for empty parts itself.
int CSMTPPOPTranslator::Verif_Email(const std::u16string& text, std::size_t& badIndex) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (fVerif_Email(text, index, badIndex) != 0)
            return CodeInvalidAddress;
    }
    return 0;
}

int CSMTPPOPTranslator::AnalyseSMTPAnswer(const std::string& line) {
    // Takes the text before the first space, but at most three characters. "250 OK" and "250-SIZE"
    // both give "250"; without a space, find returns its largest value and the limit of 3 applies.
    const std::string code = line.substr(0, std::min<std::size_t>(line.find(' '), 3));
    int value = 0;
    StringToInt(code.c_str(), value);
    return value;
}

// Gives 0 for "+OK", -1 for an answer starting with a minus sign, and the protocol error for
// anything else, including an empty line.
int CSMTPPOPTranslator::AnalysePOPAnswer(const std::string& line) {
    if (line.starts_with("+OK"))
        return 0;
    return line.starts_with('-') ? -1 : CodePopProtocolError;
}

int CSMTPPOPDB::AnalysePOPAnswer_STAT(const std::string& line, int& count) {
    if (!line.starts_with("+OK"))
        return 1;
    const std::size_t first = line.find(' ');
    // If there is no first space, adding 1 to npos would wrap to 0 and search from the start
    // again, so npos is passed on instead.
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return 1;
    // In "+OK 3 1200" the spaces are at 3 and 5, so the digits are "3". The count is written only
    // after they pass the check, so a return of 1 leaves it unchanged.
    const std::string digits = line.substr(first + 1, second - first - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    StringToInt(digits.c_str(), count);
    return 0;
}

int AttachFileToMail(const std::u16string& name, const std::u16string& path, CMailItem& mail) {
    const int number = static_cast<int>(mail.GetcTo().size()) + mail.GetcHasAttached() + 1;
    std::string escaped;
    std::uint64_t size = 0;
    // The file is read before the mail is changed, so a failure leaves the mail as it was.
    if (const int failed = ReadFileForAttachment(path, escaped, size); failed != 0)
        return failed;
    CAttachedItem attachment;
    attachment.SetcId(Numbered(u"Attachment_", number));
    attachment.SetcName(name);
    attachment.SetcDisplayName(name);
    attachment.SetcData(escaped);
    attachment.SetcSize(size);
    mail.SetcHasAttached(mail.GetcHasAttached() + 1);
    mail.AddcAttachedFiles(attachment);
    return 0;
}

// Loads the whole file into memory. If it cannot be opened, both outputs keep their earlier
// values.
int ReadFileForAttachment(const std::u16string& path, std::string& escaped, std::uint64_t& size) {
    std::ifstream file(platform::ToLinuxPath(path), std::ios::binary);
    if (!file)
        return CodeAttachmentNotOpened;
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    CAttachedItem::SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               escaped);
    // This is the number of bytes in the file, not the length of the escaped text.
    size = bytes.size();
    return 0;
}

int GetTranslatorCounter() {
    return translatorCounter;
}

// Raises the counter before returning it, so the first call gives 1. GetTranslatorCounter then
// repeats the latest number without changing it.
int NextTranslatorCounter() {
    return ++translatorCounter;
}
