/*
 * Converts single values between an Outlook store's form and the item's form: times, category
 * lists, address blocks, note subjects, HTML made from plain text, flags and message classes. The
 * functions keep no state and can be called in any order. Some results are still meant to be
 * chained: a multi-valued text is joined first and then passed through the category rule, which
 * recognises the joined form of one empty value.
 */
#include "tessaro/adaptors/outlook/outlook_item_values.h"

#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/time_conversions.h"

namespace outlook {

namespace {

std::u16string TrimBlanks(std::u16string_view piece) {
    const std::size_t first = piece.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    // A character other than a blank exists here, so the search from the back finds one too. Only
    // the space counts as a blank; a tab at either end stays.
    const std::size_t last = piece.find_last_not_of(u' ');
    return std::u16string(piece.substr(first, last - first + 1));
}

// The contact's address getters share one result buffer, so each line is
// copied before the next getter runs.
std::u16string JoinLines(std::initializer_list<std::u16string> lines) {
    std::u16string text;
    bool first = true;
    for (const std::u16string& line : lines) {
        // The separator goes by position, not by whether the text is still empty, so empty leading
        // lines keep their line feeds and each field stays on its own line number.
        if (!first)
            text += u'\n';
        text += line;
        first = false;
    }
    return text;
}

} // namespace

std::int64_t StoreTimeToSeconds(const FILETIME& time) {
    return FileTimeToUnixTime(time.dwLowDateTime, time.dwHighDateTime);
}

FILETIME SecondsToStoreTime(std::int64_t seconds) {
    return UnixTimeToFileTime(seconds, 0);
}

std::vector<std::u16string> SplitCategories(std::u16string_view text) {
    std::vector<std::u16string> values;
    std::size_t start = 0;
    // `<=` allows one last round at start == size, which finds an empty piece and ends the loop.
    // For "Work" the end is 4, the piece is taken and start becomes 5, past the size.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(u";,", start);
        if (end == std::u16string_view::npos)
            end = text.size();
        // Emptiness is tested before trimming: "a;;b" gives two values, but "a;   ;b" gives three,
        // the middle one an empty string.
        if (end > start)
            values.push_back(TrimBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
    return values;
}

std::u16string JoinMultiValuedText(const std::vector<std::u16string>& values, bool unicodeForm) {
    std::u16string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!unicodeForm && i > 0)
            text += u"; ";
        text += values[i];
        if (unicodeForm)
            text += u"; ";
    }
    return text;
}

std::u16string CategoryTextFromStore(std::u16string text) {
    if (text == u"; ")
        return {};
    return text;
}

std::u16string HomeAddressText(const tvnItem::CContactItem& contact) {
    // The braces evaluate the getters from left to right and make a string of each result before
    // the next call, which the shared buffer needs. Plain function arguments would not promise
    // that order.
    return JoinLines({contact.GetcHomeStreet(), contact.GetcHomeZipcode(), contact.GetcHomeCity(),
                      contact.GetcHomeState(), contact.GetcHomeCountry(), contact.GetcHomeFax()});
}

std::u16string WorkAddressText(const tvnItem::CContactItem& contact) {
    return JoinLines({contact.GetcOfficeStreet(), contact.GetcOfficeZipcode(),
                      contact.GetcOfficeCity(), contact.GetcOfficeState(),
                      contact.GetcOfficeCountry()});
}

std::u16string NoteSubjectFromText(std::u16string_view text) {
    const std::size_t lineFeed = text.find(u'\n');
    // Leaving at a line feed in position 0 also keeps text[end - 1] below from reading before the
    // start.
    if (lineFeed == std::u16string_view::npos || lineFeed == 0)
        return std::u16string(text);
    // Only a carriage return belongs to the line end; a bare line feed ends
    // the line without taking its last character.
    std::size_t end = lineFeed;
    if (text[end - 1] == u'\r')
        --end;
    return std::u16string(text.substr(0, end));
}

std::u16string HtmlBodyFromText(std::u16string_view text) {
    // Escaping must come first, or the brackets of the added breaks would be escaped as well. The
    // pair "\r\n" is replaced before the lone "\n"; the other way round a "\r" would stay in front
    // of each break.
    std::u16string body = tvnItem::EscapeHtmlText(text);
    body = ReplaceAll(body, u"\r\n", u"<BR>");
    body = ReplaceAll(body, u"\n", u"<BR>");
    return u"<HTML><BODY>" + body + u"</BODY></HTML>";
}

int ImportanceFromStore(LONG value) {
    // A negative value becomes 1, normal importance in MAPI; other values pass through without an
    // upper limit.
    return value < 0 ? 1 : static_cast<int>(value);
}

int ReadFlagsForReadState(int readState) {
    constexpr int kSuppressReceipt = 0x1;
    constexpr int kClearReadFlag = 0x4;
    if (readState == 1)
        return kSuppressReceipt;
    if (readState == 2)
        return kClearReadFlag;
    return -1;
}

std::string MessageClassForItem(const tvnItem::ISynchronizableItem& item) {
    switch (item.GetcObjectType()) {
    case tvnItem::kKindPost:
        return "IPM.Post";
    case tvnItem::kKindContact:
        return "IPM.Contact";
    case tvnItem::kKindCalendar:
        return "IPM.Appointment";
    case tvnItem::kKindTask:
        return "IPM.Task";
    case tvnItem::kKindNotes:
        return "IPM.StickyNote";
    case tvnItem::kKindDistributionList:
        return "IPM.DistList";
    // Mail items end up here, together with any kind that has no case above.
    default:
        return "IPM.Note";
    }
}

bool IsContactClass(std::string_view messageClass) {
    return messageClass.starts_with("IPM.Contact");
}

bool IsAppointmentClass(std::string_view messageClass) {
    // A match anywhere in the name also accepts the class wrapped in an OLE prefix, as in
    // "IPM.OLE.CLASS.IPM.Appointment". The meeting request must match exactly, so a cancellation
    // is not an appointment.
    return messageClass.find("IPM.Appointment") != std::string_view::npos ||
           messageClass == "IPM.Schedule.Meeting.Request";
}

} // namespace outlook
