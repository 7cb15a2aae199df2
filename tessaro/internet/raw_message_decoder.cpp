#include "tessaro/internet/raw_message_decoder.h"

#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/internet/mime_text.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/mime_encoded_words.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <optional>
#include <vector>

using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

using internet_detail::FromAnsi;
using internet_detail::Numbered;
using internet_detail::ReadMailDate;

namespace {

// Text in the code page of its charset; in the ANSI code page when the
// charset names none.
std::u16string InCharset(const std::string& bytes, const std::string& charset) {
    const int codePage = GetCodePageFromCharset(charset);
    if (codePage == -1)
        return FromAnsi(bytes);
    std::u16string out;
    CharsetToWString(bytes.c_str(), out, static_cast<UINT>(codePage));
    return out;
}

void ReadRecipients(std::string_view text, CMailItem& mail, const char* header, int kind,
                    int& counter) {
    const std::string value = GetMIMEPartHeader(header, text);
    if (value.empty())
        return;
    for (const std::string& entry : ParseDestList(value)) {
        std::u16string name;
        std::u16string address;
        ParseDest(entry, name, address);
        CDestItem recipient;
        recipient.SetcDisplayName(name);
        recipient.SetcAdress(address);
        recipient.SetcFlag(kind);
        recipient.SetcAdressType(u"SMTP");
        recipient.SetcId(Numbered(u"Dest_", ++counter));
        mail.AddcTo(recipient);
    }
}

void ReadIds(std::string_view text, CMailItem& mail) {
    const std::u16string id = FromAnsi(ParseBracket(GetMIMEPartHeader("Message-ID", text)));
    if (id.empty())
        return;
    mail.SetcId(id);
    mail.SetcInternetId(u"<" + id + u">");
}

void ReadSubject(std::string_view text, CMailItem& mail) {
    const std::string subject = GetMIMEPartHeader("Subject", text);
    if (!subject.empty())
        mail.SetcSubject(CleanHeaderValue(DecodeRawString(subject)));
}

// Only these spellings: a value in other letters leaves the importance alone.
void ReadImportance(std::string_view text, CMailItem& mail) {
    const std::string importance = GetMIMEPartHeader("Importance", text);
    if (importance == "High")
        mail.SetcImportance(2);
    else if (importance == "Normal")
        mail.SetcImportance(1);
    else if (importance == "Low")
        mail.SetcImportance(0);
}

// The sending date, and the receiving one from the date after the first
// "Received" header's ";".
void ReadDates(std::string_view text, CMailItem& mail) {
    const std::string date = GetMIMEPartHeader("Date", text);
    if (const auto sent = date.empty() ? std::nullopt : ReadMailDate(date))
        mail.SetcDateSend(Time64Value(*sent));
    const std::string received = GetMIMEPartHeader("Received", text);
    const std::size_t semicolon = received.find(';');
    const std::string receivedDate = CleanHeaderValue(
        semicolon == std::string::npos ? received : received.substr(semicolon + 1));
    if (const auto at = received.empty() ? std::nullopt : ReadMailDate(receivedDate))
        mail.SetcDateReciep(Time64Value(*at));
}

// Set even without a From header: both then empty.
void ReadSender(std::string_view text, CMailItem& mail) {
    std::u16string name;
    std::u16string address;
    ParseDest(GetMIMEPartHeader("From", text), name, address);
    mail.SetcFrom(name);
    mail.SetcFromAdress(address);
}

// The id comes first: the recipients take it as their parent id.
void ReadMessageHeaders(std::string_view text, CMailItem& mail, int& counter) {
    ReadIds(text, mail);
    ReadSubject(text, mail);
    ReadImportance(text, mail);
    ReadDates(text, mail);
    ReadSender(text, mail);
    ReadRecipients(text, mail, "To", 1, counter);
    ReadRecipients(text, mail, "Cc", 2, counter);
    ReadRecipients(text, mail, "Bcc", 3, counter);
}

// A part's content after its transfer encoding: `content` as text (up to
// its first NUL byte) and `bytes` whole, for an attachment.
struct DecodedContent {
    std::string content;
    std::string bytes;
};

DecodedContent DecodeContent(std::string content, const std::string& transferEncoding) {
    if (transferEncoding == "quoted-printable") {
        content = ReplaceAllA(ReplaceAllA(content, "=\r\n", ""), "=\n", "");
        const CHeapBytes decoded = QuotedPrintableDecode(content.c_str(), nullptr);
        content = decoded ? std::string(decoded.get()) : std::string();
        return {content, content};
    }
    if (transferEncoding == "base64") {
        std::size_t count = 0;
        Base64Decode(content, nullptr, count);
        std::string bytes(count, '\0');
        if (count > 0)
            Base64Decode(content, reinterpret_cast<unsigned char*>(bytes.data()), count);
        bytes.resize(count);
        return {bytes.substr(0, bytes.find('\0')), bytes};
    }
    return {content, content};
}

std::string Charset(const std::string& contentType) {
    std::string charset = ExtractS("charset=\"", "\"", contentType);
    if (charset.empty())
        charset = ExtractS("charset=", ";", contentType);
    return charset;
}

void StorePlainBody(std::string content, const std::string& charset, CMailItem& mail) {
    std::erase(content, '\r');
    mail.SetcBody(InCharset(content, charset));
}

void StoreHtmlBody(std::string content, const std::string& charset, const std::string& contentType,
                   CMailItem& mail) {
    std::erase(content, '\r');
    std::u16string html = InCharset(content, charset);
    if (contentType.find("utf-8") != std::string::npos)
        html = u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\n" + html;
    mail.SetcHTMLBody(html);
}

void StoreAttachment(std::string_view text, const DecodedContent& decoded,
                     const std::string& contentType, CMailItem& mail, int& counter) {
    const int number = ++counter;
    std::u16string name = DecodeRawString(ExtractS("name=\"", "\"", text));
    std::u16string fileName = DecodeRawString(ExtractS("filename=\"", "\"", text));
    if (name.empty())
        name = fileName;
    if (fileName.empty())
        fileName = name;
    // Only a part with nothing at all in it goes: a body of zero bytes
    // that reads as empty text still holds data.
    if (name.empty() && decoded.bytes.empty())
        return;
    const std::string extension = ExtensionDecoder(contentType);
    if (name.empty()) {
        const std::string description = GetMIMEPartHeader("Content-Description", text);
        if (!description.empty())
            name = fileName = FromAnsi(description + extension);
    }
    if (name.empty())
        name = fileName = Numbered(u"Attachment_", number) + FromAnsi(extension);
    CAttachedItem attachment;
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(decoded.bytes.data()),
                           decoded.bytes.size());
    attachment.SetcSize(decoded.bytes.size());
    attachment.SetcId(Numbered(u"Attachment_", number));
    attachment.SetcDisplayName(name);
    attachment.SetcName(fileName);
    mail.AddcAttachedFiles(attachment);
    mail.AddcHasAttached();
}

// The sections between the delimiters: the first from the text's start (the
// headers and the preamble), none after the closing delimiter (the epilogue).
// Without a closing delimiter the text after the last one is the last part, as
// mail readers keep it: a cut or careless sender must not lose an attachment.
std::vector<std::string_view> Sections(std::string_view text, const std::string& delimiter) {
    std::vector<std::size_t> occurrences;
    for (std::size_t found = text.find(delimiter, 1); found != std::string_view::npos;
         found = text.find(delimiter, found + 1))
        occurrences.push_back(found);
    std::vector<std::string_view> sections;
    std::size_t begin = 0;
    for (const std::size_t occurrence : occurrences) {
        sections.push_back(text.substr(begin, occurrence - begin));
        begin = std::min(occurrence + delimiter.size(), text.size());
    }
    if (occurrences.empty() || text.substr(begin).starts_with("--"))
        return sections;
    const std::string_view unclosed = text.substr(begin);
    if (unclosed.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return sections;
    TraceWriteA(10, "BaseRawConvert: multipart without closing delimiter, last part kept");
    sections.push_back(unclosed);
    return sections;
}

// The parameter starting at `at` when it is the boundary: a quoted value, or a
// bare one up to the next ";" (an empty quoted value counts as bare text).
std::optional<std::string> BoundaryAt(std::string_view value, std::size_t at) {
    constexpr std::string_view Space = " \t\r\n";
    at = value.find_first_not_of(Space, at);
    if (at == std::string_view::npos || FindNoCase(value.substr(at, 8), "boundary") != 0)
        return std::nullopt;
    at = value.find_first_not_of(Space, at + 8);
    if (at == std::string_view::npos || value[at] != '=')
        return std::nullopt;
    at = value.find_first_not_of(Space, at + 1);
    if (at == std::string_view::npos)
        return std::string();
    if (value[at] == '"') {
        std::string quoted;
        for (std::size_t next = at + 1; next < value.size() && value[next] != '"'; ++next) {
            if (value[next] == '\\' && next + 1 < value.size())
                ++next;
            quoted += value[next];
        }
        if (!quoted.empty())
            return quoted;
    }
    std::string bare(value.substr(at, value.find(';', at) - at));
    bare.erase(bare.find_last_not_of(Space) + 1);
    return bare;
}

// The boundary among the parameters of a Content-Type value; "" when none.
std::string BoundaryParameter(std::string_view value) {
    bool quoted = false;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] == '"')
            quoted = !quoted;
        else if (quoted && value[at] == '\\')
            ++at;
        else if (!quoted && value[at] == ';')
            if (std::optional<std::string> boundary = BoundaryAt(value, at + 1))
                return *boundary;
    }
    return {};
}

} // namespace

int RawConvert(std::string_view text, tvnItem::ISynchronizableItem& item) {
    int plainFlag = 0;
    int htmlFlag = 0;
    int counter = 0;
    return BaseRawConvert(text, item, 1, plainFlag, htmlFlag, counter);
}

int BaseRawConvert(std::string_view text, tvnItem::ISynchronizableItem& item, int headerFlag,
                   int& plainFlag, int& htmlFlag, int& counter, int nesting) {
    auto* mail = dynamic_cast<CMailItem*>(&item);
    if (mail == nullptr)
        return CodeNotMailItem;
    const std::string boundary = GetBoundary(text);
    if (boundary.empty()) {
        DecodeMIMEPart(text, *mail, 1, plainFlag, htmlFlag, counter, nesting);
        return 0;
    }
    const std::string delimiter = "--" + boundary;
    const std::vector<std::string_view> sections = Sections(text, delimiter);
    if (sections.empty()) {
        if (headerFlag > 0)
            DecodeMIMEPart(text, *mail, headerFlag, plainFlag, htmlFlag, counter, nesting);
        return 0;
    }
    for (const std::string_view section : sections)
        DecodeMIMEPart(section, *mail, headerFlag--, plainFlag, htmlFlag, counter, nesting);
    return 0;
}

std::string GetBoundary(std::string_view text) {
    // Only the part's own Content-Type header names it: "boundary=" in a
    // body or in another header is text.
    // The first blank line ends the headers, whichever line ends they use.
    const std::size_t headerEnd =
        std::min(text.find("\r\n\r\n"), text.find("\n\n"));
    const std::string_view headers =
        headerEnd == std::string_view::npos ? text : text.substr(0, headerEnd + 1);
    return BoundaryParameter(GetMIMEPartHeader("Content-Type", headers));
}

int DecodeMIMEPart(std::string_view text, CMailItem& mail, int headerFlag, int& plainFlag,
                   int& htmlFlag, int& counter, int nesting) {
    if (headerFlag > 0)
        ReadMessageHeaders(text, mail, counter);
    std::string contentType = ToLowerA(GetMIMEPartHeader("Content-Type", text));
    if (contentType.empty())
        contentType = "text/plain";
    const std::string charset = Charset(contentType);
    const std::string transferEncoding =
        CleanHeaderValue(ToLowerA(GetMIMEPartHeader("Content-Transfer-Encoding", text)));
    const DecodedContent decoded = DecodeContent(GetMIMEPartContent(text), transferEncoding);

    if (contentType.find("text/plain") != std::string::npos && plainFlag == 0) {
        StorePlainBody(decoded.content, charset, mail);
        plainFlag = 1;
        return 0;
    }
    if ((contentType.find("text/html") != std::string::npos ||
         contentType.find("text/enriched") != std::string::npos) &&
        htmlFlag == 0) {
        StoreHtmlBody(decoded.content, charset, contentType, mail);
        htmlFlag = 1;
        return 0;
    }
    // A multipart part without a boundary would come back here with the same
    // text; nested too deep it would exhaust the stack: both are kept whole.
    if (contentType.find("multipart") != std::string::npos && !GetBoundary(text).empty() &&
        nesting < MaxMultipartNesting) {
        BaseRawConvert(text, mail, headerFlag > 0 ? 0 : headerFlag, plainFlag, htmlFlag, counter,
                       nesting + 1);
        return 0;
    }
    StoreAttachment(text, decoded, contentType, mail, counter);
    return 0;
}
