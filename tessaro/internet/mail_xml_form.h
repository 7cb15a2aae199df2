#pragma once

// A mail in a tagged text form: one element per mail field (<cSubject>,
// <cBody>, ...), recipients and attachments as <CDestItem> and
// <CAttachedItem> blocks inside <cTo> and <cAttachedFiles>. Matched as plain
// text: no attributes, no character entities; element texts are UTF-8.

#include <string_view>

namespace tvnItem {
class ISynchronizableItem;
} // namespace tvnItem

// Fills the mail from the form: 0, or 0x10004 when the item is not a mail
// (then untouched). Each mail element counts at its first occurrence in the
// whole text; a missing element empties its field, except the HTML body and
// the dates, which an empty or unreadable text leaves as they are.
int BaseXMLConvert(std::string_view text, tvnItem::ISynchronizableItem& item);
