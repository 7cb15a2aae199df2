#pragma once

// Reads the raw text of a received mail (RFC 2822 / MIME, as RETR or TOP
// delivers it) into a mail item: ids, subject, importance, dates, sender,
// recipients, the plain and HTML bodies and the attachments, walking
// multipart bodies. One counter numbers recipients ("Dest_%d") and
// attachments ("Attachment_%d") in the order they are met.

#include <string>
#include <string_view>

namespace tvnItem {
class CMailItem;
class ISynchronizableItem;
} // namespace tvnItem

// The item is not a mail item.
inline constexpr int CodeNotMailItem = 0x10004;

// How deep multipart parts may nest in one another. A multipart part deeper
// than this, or one without a boundary, is not walked: it is kept as an
// attachment, so that crafted nesting cannot exhaust the stack.
inline constexpr int MaxMultipartNesting = 40;

// The whole message: 0, or CodeNotMailItem (the item is then untouched).
int RawConvert(std::string_view text, tvnItem::ISynchronizableItem& item);

// One message or multipart part. The message headers are read from the first
// section only while headerFlag is above 0; the body flags turn 1 once a plain
// or HTML body is stored (later ones become attachments). `nesting` counts the
// multipart parts this one stands in.
int BaseRawConvert(std::string_view text, tvnItem::ISynchronizableItem& item, int headerFlag,
                   int& plainFlag, int& htmlFlag, int& counter, int nesting = 0);

// The boundary parameter of the Content-Type header in the text's header
// section (the name in any case): a quoted value, or a bare one up to the
// next ";"; "" when none.
std::string GetBoundary(std::string_view text);

// One part: the message headers (with the header flag), then the part's own
// headers, decoding and what it becomes. Always 0.
int DecodeMIMEPart(std::string_view text, tvnItem::CMailItem& mail, int headerFlag, int& plainFlag,
                   int& htmlFlag, int& counter, int nesting = 0);
