#pragma once

// The value rules of the Outlook item mapping that need no MAPI object:
// times, categories, multi-valued texts, address texts, the note subject,
// the HTML body built from a text body, message classes and flags.

#include "platform/win32/time.h"
#include "platform/win32/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvnItem {
class CContactItem;
class ISynchronizableItem;
} // namespace tvnItem

namespace outlook {

// Item times are 64-bit seconds since 1970 in UTC; store times UTC FILETIMEs.
// Both directions keep times before 1970.
std::int64_t StoreTimeToSeconds(const FILETIME& time);
FILETIME SecondsToStoreTime(std::int64_t seconds);

// The item's category text split at ";" and ",": empty pieces give no value,
// every other piece is trimmed of blanks at both ends.
std::vector<std::u16string> SplitCategories(std::u16string_view text);

// A multi-valued text as one text: the 8-bit form puts "; " between values,
// the Unicode form after every value.
std::u16string JoinMultiValuedText(const std::vector<std::u16string>& values, bool unicodeForm);

// The category text as the item keeps it: a lone "; " (one empty value) is
// no category.
std::u16string CategoryTextFromStore(std::u16string text);

// Six lines (street, postal code, city, state, country, home fax) and five
// lines (street, postal code, city, state, country), joined by line feeds.
std::u16string HomeAddressText(const tvnItem::CContactItem& contact);
std::u16string WorkAddressText(const tvnItem::CContactItem& contact);

// The first line of a note's text without its line end; the whole text when
// it has no line feed or begins with one.
std::u16string NoteSubjectFromText(std::u16string_view text);

// The HTML body shown for a mail that has only a text body: the text
// escaped, line breaks kept as breaks.
std::u16string HtmlBodyFromText(std::u16string_view text);

// The importance an item takes from PR_IMPORTANCE.
int ImportanceFromStore(LONG value);

// The SetReadFlag flags for the item's read state (1 read, 2 unread); -1
// leaves the flag alone. Marking read never sends a read receipt.
int ReadFlagsForReadState(int readState);

// The message class an item is written with: its final class from the
// first save on, so that an interrupted write leaves no contact, appointment
// or task behind as a mail.
std::string MessageClassForItem(const tvnItem::ISynchronizableItem& item);

// The prefix test of the contact reader and the class tests of the others.
bool IsContactClass(std::string_view messageClass);
bool IsAppointmentClass(std::string_view messageClass);

} // namespace outlook
