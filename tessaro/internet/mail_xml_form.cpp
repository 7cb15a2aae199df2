/*
 * Fills a mail item from a tagged text by plain searches, without building a tree. Small helpers
 * wrap an element name in tags and return what lies between them as text, bytes, number or date.
 * BaseXMLConvert applies them to the whole form for the mail's own fields, then cuts out the two
 * lists and walks their blocks. Each block goes to a function that uses the same helpers on that
 * block alone and adds one recipient or attachment.
 */
#include "tessaro/internet/mail_xml_form.h"

#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/mime_text.h"
#include "tessaro/internet/raw_message_decoder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/time_conversions.h"

#include <optional>

using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

using internet_detail::ReadMailDate;
using internet_detail::ToAnsi;

namespace {

std::string StartTag(std::string_view name) {
    return "<" + std::string(name) + ">";
}

std::string EndTag(std::string_view name) {
    return "</" + std::string(name) + ">";
}

std::u16string Text(std::string_view name, std::string_view form) {
    return ExtractW(StartTag(name), EndTag(name), form);
}

std::string Bytes(std::string_view name, std::string_view form) {
    return ExtractS(StartTag(name), EndTag(name), form);
}

int Number(std::string_view name, std::string_view form) {
    // Set beforehand, so the result is defined even when the element is missing and the conversion
    // gets an empty text.
    int value = 0;
    StringToInt(Bytes(name, form).c_str(), value);
    return value;
}

// No value means a missing, empty or unreadable date alike, "never" for instance; the caller then
// skips the setter.
std::optional<Time64Value> Date(std::string_view name, std::string_view form) {
    const std::string ansi = ToAnsi(Text(name, form));
    if (ansi.empty())
        return std::nullopt;
    const auto time64 = ReadMailDate(ansi);
    if (!time64)
        return std::nullopt;
    return Time64Value(*time64);
}

// Calls `read` with each block between the tags (matched with their case),
// in text order; a start tag without its end tag ends the walk.
template <class Read> void ForEachBlock(std::string_view list, std::string_view name, Read read) {
    const std::string start = StartTag(name);
    const std::string end = EndTag(name);
    // The search resumes right behind the start tag, not behind the end tag, so a start tag nested
    // in a block would be visited too. For "<CDestItem>A</CDestItem>" the block begins at 11, the
    // end tag is found at 12, and `read` gets "A".
    for (std::size_t open = list.find(start); open != std::string_view::npos;
         open = list.find(start, open + start.size())) {
        const std::size_t begin = open + start.size();
        const std::size_t close = list.find(end, begin);
        if (close == std::string_view::npos)
            return;
        read(list.substr(begin, close - begin));
    }
}

// The searches see this block only, so an element missing here comes out empty instead of being
// taken from the next recipient.
void AddRecipient(std::string_view block, CMailItem& mail) {
    CDestItem recipient;
    recipient.SetcId(Text("cId", block));
    recipient.SetcAdress(Text("cAdress", block));
    recipient.SetcFlag(Number("cFlag", block));
    recipient.SetcDisplayName(Text("cDisplayName", block));
    recipient.SetcAdressType(Text("cAdressType", block));
    mail.AddcTo(recipient);
}

void AddAttachment(std::string_view block, CMailItem& mail) {
    CAttachedItem attachment;
    attachment.SetcId(Text("cId", block));
    attachment.SetcName(Text("cName", block));
    attachment.SetcSize(static_cast<std::uint64_t>(Number("cSize", block)));
    attachment.SetcDisplayName(Text("cDisplayName", block));
    const std::string data = Bytes("cData", block);
    std::size_t count = 0;
    // The first call, without a buffer, only yields the size; the second decodes into a buffer of
    // that size. "YQBi" gives 3 bytes. With a count of 0 no raw data is set, but the attachment is
    // still added.
    Base64Decode(data, nullptr, count);
    if (count > 0) {
        std::string bytes(count, '\0');
        Base64Decode(data, reinterpret_cast<unsigned char*>(bytes.data()), count);
        attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), count);
    }
    mail.AddcAttachedFiles(attachment);
}

} // namespace

int BaseXMLConvert(std::string_view text, tvnItem::ISynchronizableItem& item) {
    auto* mail = dynamic_cast<CMailItem*>(&item);
    if (mail == nullptr)
        return CodeNotMailItem;
    mail->SetcId(Text("cId", text));
    mail->SetcInternetId(Text("cInternetId", text));
    mail->SetcSubject(Text("cSubject", text));
    mail->SetcFromAdress(Text("cFromAdress", text));
    mail->SetcFrom(Text("cFrom", text));
    mail->SetcBody(Text("cBody", text));
    std::u16string html = Text("cHTMLBody", text);
    // Carriage returns go before the emptiness test, so "a\r\nb" becomes "a\nb" and a body of
    // nothing but carriage returns leaves the old one in place.
    std::erase(html, u'\r');
    if (!html.empty())
        mail->SetcHTMLBody(html);
    if (const auto sent = Date("cDateSend", text))
        mail->SetcDateSend(*sent);
    if (const auto received = Date("cDateReciep", text))
        mail->SetcDateReciep(*received);
    mail->SetcHasAttached(Number("cHasAttached", text));
    mail->SetcImportance(Number("cImportance", text));
    // The extracted list is a temporary that lives until this statement ends; the blocks are views
    // into it, so the callback must copy what it keeps.
    ForEachBlock(Bytes("cTo", text), "CDestItem",
                 [mail](std::string_view block) { AddRecipient(block, *mail); });
    ForEachBlock(Bytes("cAttachedFiles", text), "CAttachedItem",
                 [mail](std::string_view block) { AddAttachment(block, *mail); });
    return 0;
}
