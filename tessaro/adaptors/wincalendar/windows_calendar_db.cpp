/*
 * Keeps each calendar as one .ics file in a folder under the user profile, and shows the files as
 * folders and their events as calendar entries to a synchronisation. Names lead to files through
 * one function that refuses anything but a plain file name. Searches use a cache of parsed files,
 * checked against the file stamp at each use; the item operations that write drop that cache, load
 * the whole file, change it and save it again. An entry's modification date is a hash of its
 * content, not a time. Open has to succeed before the item operations, which test the open flag
 * first.
 */
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"

#include "platform/files/file_stamp.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/hash_little.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

namespace tvnDB {

using tvnItem::CCalendarItem;
using tvnItem::CFolder;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kRootParent[] = u"ROOT";
constexpr char16_t kAllName[] = u"ALL";
// A calendar stored as ALL.ics is listed under this id, because a plain ALL given as parent stands
// for all calendars at once. FileCalendarName turns the id back into the file's name.
constexpr char16_t kAllId[] = u"*ALL*";
constexpr char16_t kCalendarsRootName[] = u"Calendars";
constexpr std::size_t kEnvironmentBuffer = 100;

// An environment variable as the 100-character buffer of the calendar code
// holds it: missing or too long gives an empty text.
std::u16string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return {};
    std::u16string text = platform::Utf8ToUtf16(value);
    // The longest value kept has 99 UTF-16 units; one of 100 units already gives an empty text.
    return text.size() < kEnvironmentBuffer ? text : std::u16string();
}

std::u16string FileCalendarName(std::u16string name) {
    return name == kAllId ? std::u16string(kAllName) : name;
}

// True for a parent that names no particular calendar. The entry operations then put the default
// calendar in its place.
bool IsRootLike(const std::u16string& parent) {
    return parent.empty() || parent == kRootParent || parent == kAllName || parent == u"*ROOT*";
}

// Messages of the user-interface thread are dispatched after the first step
// of a long loop and after every fifth.
void PumpAt(int step) {
    if (step % 5 == 0)
        PumpMessages();
}

bool HasIcsExtension(const std::string& name) {
    // A file called just ".ics" has four characters and is refused, since no calendar name would
    // be left. Case is ignored below, so "Work.ICS" is accepted too.
    if (name.size() <= 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ics";
}

std::u16string Number(std::int64_t value) {
    // The value is cut to 32 bits before it is written out, so 4294967297 gives "1". The digits
    // are plain ASCII, which lets them be widened one by one to UTF-16.
    const std::string text = std::to_string(static_cast<std::int32_t>(value));
    return std::u16string(text.begin(), text.end());
}

} // namespace

CWindowsCalendarDB::CWindowsCalendarDB() {
    // A profile of C:\Users\ann gives C:\Users\ann\AppData\Local\Microsoft\Windows
    // Calendar\Calendars. Without a profile no path is set here, and Open refuses an empty one.
    const std::u16string profile = EnvironmentText("USERPROFILE");
    if (!profile.empty())
        cPathDB = profile + u"\\AppData\\Local\\Microsoft\\Windows Calendar\\Calendars";
    std::u16string user = EnvironmentText("USERNAME");
    if (user.empty())
        user = EnvironmentText("USER");
    cDefaultCalendarName = user + u"'s Calendar";
    // Two names that start equal: SetDefaultFolder later changes the current one, while entries
    // that come without a calendar still go to the default one.
    cCurrentCalendarName = cDefaultCalendarName;
}

CWindowsCalendarDB::~CWindowsCalendarDB() = default;

// The path is stored with Windows separators and converted at each use. An empty path stays empty,
// so callers can test for it before touching the disk.
std::u16string CWindowsCalendarDB::FolderPath() const {
    if (cPathDB.empty())
        return {};
    return platform::ToLinuxPath(cPathDB).u16string();
}

// Gives the full path of a calendar's file: "Work" becomes Work.ics in the calendars folder and
// "*ALL*" becomes ALL.ics. An empty result means the name cannot stand for a file, for example
// "a/b", and callers have to test for it.
std::u16string CWindowsCalendarDB::CalendarFile(std::u16string name) const {
    name = FileCalendarName(name);
    const std::u16string folder = FolderPath();
    // Names come from the other side of a synchronisation: one that is not a
    // plain file name would reach outside the calendars folder.
    if (folder.empty() || name.empty() || name == u"." || name == u".." ||
        name.find_first_of(u"/\\") != std::u16string::npos || name.find(u'\0') != std::u16string::npos)
        return {};
    return (fs::path(folder) / fs::path(name + u".ics")).u16string();
}

namespace {

// An event without a UID is named by its content, so that it is listed, found
// and changed like any other, under the same id at every read while it stays
// as it is; events alike in every line are told apart by their order. The id
// is written with the event when its file is next saved.
void NameEventsWithoutUid(CICSObject& calendar) {
    std::map<std::string, int> uses;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        CICSPropertyUID* uid = event->Get_UID(false);
        if (uid && !uid->GetID().empty())
            continue;
        ICSLines lines;
        // The text is taken before an id is set, so the id depends on the event's own lines.
        // Setting it first would make the hash cover the id itself.
        event->SaveToStrings(lines);
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        char hex[32];
        // Two hashes of the same text with different seeds give 16 hex digits, which lowers the
        // chance that different events share an id.
        std::snprintf(hex, sizeof hex, "%08x%08x", HashLittle(text.data(), text.size(), 0),
                      HashLittle(text.data(), text.size(), 0x5bd1e995u));
        std::string id = std::string("content-") + hex;
        // The first of several identical events keeps the bare id; the second finds seen at 1 and
        // gets "-2", the third "-3". Their order in the file therefore has to be kept for the ids
        // to stay the same.
        if (const int seen = uses[id]++; seen > 0)
            id += "-" + std::to_string(seen + 1);
        event->Get_UID(true)->SetID(platform::Utf8ToUtf16(id));
    }
}

} // namespace

namespace {

// Shared by all objects of the class in the process, hence atomic. LoadCalendar adds the number of
// events it has read, so a file that is read again counts again.
std::atomic<std::size_t> eventSteps{0};

} // namespace

// One parsed file in the search cache. The pointers in the map come from the calendar beside them,
// so the two have to be kept and dropped together. A series and its exceptions share a UID and
// thus one vector.
struct CWindowsCalendarDB::ReadCalendar {
    platform::FileStamp stamp;
    CICSObject calendar;
    // In the calendar's order.
    std::unordered_map<std::u16string, std::vector<CICSVEvent*>> eventsByUid;
};

std::size_t CWindowsCalendarDB::EventSteps() { return eventSteps; }

void CWindowsCalendarDB::CountEventSteps(std::size_t steps) { eventSteps += steps; }

// Fills a fresh calendar object from disk. A refused name, a missing file and an unreadable one
// all give kSearchNotFound. After a return of 0 each event has a UID that is not empty, which the
// grouping, search and removal code builds on.
int CWindowsCalendarDB::LoadCalendar(CICSObject& calendar, const std::u16string& name) {
    const std::u16string file = CalendarFile(name);
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(fs::path(file), error))
        return kSearchNotFound;
    if (calendar.Load(file) != 1)
        return kSearchNotFound;
    CountEventSteps(static_cast<std::size_t>(calendar.GetCalendarEventCount()));
    NameEventsWithoutUid(calendar);
    return 0;
}

// A pass searches the entries of a file one after the other: reading the
// whole file again for each would cost the square of its entries.
const CWindowsCalendarDB::ReadCalendar* CWindowsCalendarDB::CalendarForSearch(const std::u16string& name) {
    // The cache is keyed by the file path, so "ALL" and "*ALL*" share one entry. The returned
    // pointer is borrowed: it holds until this file is read again after a change or
    // ForgetReadCalendars is called, so it must not be kept across a write operation.
    const std::u16string file = CalendarFile(name);
    if (file.empty())
        return nullptr;
    // Taken before the reading: a change made while it reads is then seen at the next search.
    const platform::FileStamp stamp = platform::StampOf(fs::path(file));
    auto known = cReadCalendars.find(file);
    // A negative size marks a file whose stamp could not be taken; it is never answered from the
    // cache.
    if (known != cReadCalendars.end() && stamp.size >= 0 && known->second->stamp == stamp)
        return known->second.get();
    // The outdated copy goes before the new reading, so a failed reading leaves no old events
    // behind to be found.
    if (known != cReadCalendars.end())
        cReadCalendars.erase(known);
    auto read = std::make_unique<ReadCalendar>();
    if (stamp.size < 0 || LoadCalendar(read->calendar, name) != 0)
        return nullptr;
    read->stamp = stamp;
    for (CICSVEvent* event : read->calendar.GetCalendarEvents()) {
        CICSPropertyUID* uid = event->Get_UID(false);
        read->eventsByUid[uid ? uid->GetID() : std::u16string()].push_back(event);
    }
    return cReadCalendars.emplace(file, std::move(read)).first->second.get();
}

// Ends the life of all pointers handed out by CalendarForSearch.
void CWindowsCalendarDB::ForgetReadCalendars() { cReadCalendars.clear(); }

// ---- opening

int CWindowsCalendarDB::Open(DWORD, std::u16string) {
    TraceWriteA(40, "CWindowsCalendarDB::Open IN");
    if (GetOpenFlag())
        return kAlreadyOpen;
    // Without a known profile the folder would be made at the root of the disk.
    if (cPathDB.empty()) {
        TraceWriteA(10, "CWindowsCalendarDB::Open no user profile");
        return kMissingArgument;
    }
    std::error_code error;
    // From here the folder is made if needed, then the current calendar, and the flag is set last.
    // The calls used on the way do not test the flag, so they work while the object is still
    // closed.
    const fs::path folder(FolderPath());
    if (!fs::is_directory(folder, error)) {
        std::u16string path = folder.u16string();
        CreatePathW(path);
    }
    // Whether the folder could be made is judged by looking again, not by what CreatePathW
    // returns.
    if (!fs::is_directory(folder, error))
        return kMissingArgument;
    // The search has to come first: InsertVCalendar writes an empty calendar and would wipe the
    // events of one that is already there.
    if (SearchVCalendar(cCurrentCalendarName) != 0)
        InsertVCalendar(cCurrentCalendarName);
    SetOpenFlag(true);
    return 0;
}

int CWindowsCalendarDB::Close() {
    // Done before the flag is tested, so the parsed files are released even when the object was
    // not open.
    ForgetReadCalendars();
    if (!GetOpenFlag())
        return kNotOpen;
    SetOpenFlag(false);
    return 0;
}

int CWindowsCalendarDB::GetSupportMask(DWORD& mask) {
    mask = tvnItem::kKindFolder | tvnItem::kKindCalendar;
    return 0;
}

// ---- names, stamps and counts

void CWindowsCalendarDB::SplitValidName(std::u16string& name) {
    if (name.empty())
        return;
    // Leaves the last part of a path-like name. "/Work/" first loses its final slash and then
    // everything up to the one left, giving "Work"; "Calendars/Work" gives "Work" as well. Just
    // one separator at an edge is removed, so "Work//" ends up empty, and callers must expect an
    // empty result.
    const std::size_t slash = name.rfind(u'/');
    if (slash != std::u16string::npos && (slash == name.size() - 1 || slash == 0)) {
        name.erase(slash, 1);
    } else {
        const std::size_t backslash = name.rfind(u'\\');
        if (backslash != std::u16string::npos &&
            (backslash == name.size() - 1 || backslash == 0))
            name.erase(backslash, 1);
    }
    // Backslashes count as separators here only when no forward slash is left in the name.
    if (const std::size_t last = name.rfind(u'/'); last != std::u16string::npos)
        name = name.substr(last + 1);
    else if (const std::size_t back = name.rfind(u'\\'); back != std::u16string::npos)
        name = name.substr(back + 1);
}

// Joins the fields that make up an entry into one text and hashes it. The fields and their order
// are part of the stamp: adding, dropping or moving one gives the same entry a different stamp, as
// if it had been changed.
std::uint64_t CWindowsCalendarDB::ComputeCalendarHash(const CCalendarItem& entry) {
    std::u16string text;
    text += Number(entry.GetcIsAllDayEvent());
    text += Number(entry.GetcDate2().Get());
    text += Number(entry.GetcDate1().Get());
    text += Number(entry.GetcReminderSet() ? 1 : 0);
    text += Number(entry.GetcReminderMinutesBeforeStart());
    Time64Value reminder;
    entry.GetcDateReminder(reminder);
    text += Number(reminder.Get());
    text += entry.GetcBody();
    text += entry.GetcSubject();
    text += entry.GetcLocation();
    text += Number(entry.GetcImportance());
    text += Number(entry.GetcIsRecurring());
    const std::string recurrence = entry.GetcRecurrencyData();
    text += std::u16string(recurrence.begin(), recurrence.end());
    for (const tvnItem::CDestItem& recipient : entry.GetcTo())
        text += recipient.GetcAdress() + recipient.GetcDisplayName();
    TraceWrite(40, u"ComputeCalendarHash %s", text);
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // The bytes are written low half first by hand, so the hash does not depend on the byte order
    // of the machine: 'A' gives 41 00 in hexadecimal.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    // Cut to 31 bits, the stamp is between 0 and 2147483647 and cannot meet the -1 that ReadData
    // gives to other items.
    return HashLittle(bytes.data(), bytes.size(), 0) & 0x7FFFFFFFu;
}

// Puts the content hash where a modification time would stand. Two such stamps can be compared for
// equality but do not tell which entry is newer. Call it after the fields are filled, because
// later changes are not in the stamp.
int CWindowsCalendarDB::ReadData(ISynchronizableItem& item, const std::u16string&) {
    if (auto* entry = dynamic_cast<CCalendarItem*>(&item)) {
        item.SetcDateModif(Time64Value(static_cast<std::int64_t>(ComputeCalendarHash(*entry))));
        return 0;
    }
    item.SetcDateModif(Time64Value(static_cast<std::int64_t>(-1)));
    return 0;
}

// The answer is reversed: 0 means the name is the current calendar or the root, 1 means it is
// neither. A closed object gives kNotOpen, so test for 0 and not for true or false.
int CWindowsCalendarDB::IsDefaultFolder(const std::u16string& name) {
    if (!GetOpenFlag())
        return kNotOpen;
    return name != cCurrentCalendarName && name != cRootFolderId ? 1 : 0;
}

int CWindowsCalendarDB::SetFolderProp(CFolder& folder, const std::u16string& id,
                                      const std::u16string& parent, int option) {
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    ReadData(folder, id);
    // The type says what the folder holds, calendar entries, and not that it is a folder itself.
    folder.SetcItemType(tvnItem::kKindCalendar);
    // The light options stop before the counting, which for a calendar means loading its whole
    // file and for the root listing the directory.
    if (option == LIGHT_ITEM || option == EXTRA_LIGHT_ITEM)
        return 0;
    int count = 0;
    int result = 0;
    if (id == cRootFolderId) {
        result = CountVCalendarInRoot(count);
        folder.SetcSubFolders(count);
        folder.SetcNbSubItems(0);
    } else {
        result = CountVEventInVCalendar(id, count);
        folder.SetcNbSubItems(count);
        folder.SetcSubFolders(0);
    }
    return result;
}

// Collects the calendar names, the file names without their extension. A missing folder and one
// without calendars give the same kWinCalNoCalendarFile. After a cancellation the names found so
// far stay in the list, unsorted.
int CWindowsCalendarDB::GetFileList(std::vector<std::u16string>& names) {
    names.clear();
    const std::u16string folder = FolderPath();
    if (folder.empty())
        return kWinCalNoCalendarFile;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);
    if (error)
        return kWinCalNoCalendarFile;
    for (const fs::directory_entry& file : it) {
        if (Cancelled())
            return kWinCalCancelled;
        const std::string name = file.path().filename().string();
        if (!HasIcsExtension(name) || file.is_directory(error))
            continue;
        names.push_back(platform::Utf8ToUtf16(name.substr(0, name.size() - 4)));
        PumpAt(static_cast<int>(names.size()) - 1);
    }
    // Listing order is the file system's; sorted, every pass meets the
    // calendars in the same order.
    std::sort(names.begin(), names.end());
    return names.empty() ? kWinCalNoCalendarFile : 0;
}

int CWindowsCalendarDB::CountVCalendarInRoot(int& count) {
    std::vector<std::u16string> names;
    const int result = GetFileList(names);
    count = static_cast<int>(names.size());
    return result;
}

// Counts events, not entries: a series with two changed occurrences stored as their own events
// counts 3, while the listing joins them into one entry.
int CWindowsCalendarDB::CountVEventInVCalendar(std::u16string name, int& count) {
    count = 0;
    CICSObject calendar;
    if (LoadCalendar(calendar, name) != 0)
        return kSearchNotFound;
    count = calendar.GetCalendarEventCount();
    return 0;
}

// Looks only at whether the file exists; its content is not read, so a calendar that cannot be
// parsed is still found.
int CWindowsCalendarDB::SearchVCalendar(std::u16string name) {
    const std::u16string file = CalendarFile(name);
    std::error_code error;
    return !file.empty() && fs::is_regular_file(fs::path(file), error) ? 0 : kSearchNotFound;
}

// Creates a calendar, and also empties one: an existing file is replaced by a calendar without
// events. RemoveAllItem relies on this, and a caller that wants to keep the events has to call
// SearchVCalendar first.
int CWindowsCalendarDB::InsertVCalendar(std::u16string name) {
    const std::u16string file = CalendarFile(name);
    if (file.empty())
        return kMissingArgument;
    CICSObject empty;
    return empty.Flush(file) == 1 ? 0 : kMissingArgument;
}

// ---- listing

int CWindowsCalendarDB::GetAllRoot(ItemList& out) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    auto* root = dynamic_cast<CFolder*>(CreateItemByType(tvnItem::kKindFolder));
    root->SetcNom(kCalendarsRootName);
    const int result = SetFolderProp(*root, cRootFolderId, kRootParent, FULL_ITEM);
    root->SetcSize(0);
    out.push_back(root);
    // A folder without calendars is a normal state for the root, so it is not passed on as an
    // error. Other results, such as a cancellation, are.
    return result == kWinCalNoCalendarFile ? 0 : result;
}

int CWindowsCalendarDB::GetItemList(ItemList& out, std::u16string parentId, int option,
                                    DWORD kinds) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if ((kinds & (tvnItem::kKindFolder | tvnItem::kKindCalendar)) == 0)
        return 0;
    // Reached once the object is known to be open and the kinds to fit; before that the caller's
    // list is left as it was.
    FreeList(out);
    ItemList work;
    int result = 0;
    // Three cases: an empty parent or ALL lists the root, the calendars and their entries; the
    // root's id lists the calendars alone; any other id is taken as a calendar and lists its
    // entries. The kinds mask narrows each of them.
    if (parentId.empty() || parentId == kAllName) {
        if (kinds & tvnItem::kKindFolder) {
            auto* root = dynamic_cast<CFolder*>(CreateItemByType(tvnItem::kKindFolder));
            root->SetcNom(kCalendarsRootName);
            SetFolderProp(*root, cRootFolderId, kRootParent, option);
            root->SetcSize(0);
            work.push_back(root);
        }
        result = GetVCalendarList(work, option, kinds);
    } else {
        if ((kinds & tvnItem::kKindFolder) && parentId == cRootFolderId)
            result = GetVCalendarList(work, option, tvnItem::kKindFolder);
        if (result == 0 && (kinds & tvnItem::kKindCalendar) && parentId != cRootFolderId)
            result = GetVEventListFromVCalendar(work, parentId, option);
    }
    // Both branches collect into a work list, and the caller's list is filled through the filter.
    // This also happens after an error, with what was collected until then.
    FilterList(work, out);
    return result;
}

int CWindowsCalendarDB::GetVCalendarList(ItemList& list, int option, DWORD kinds) {
    std::vector<std::u16string> names;
    int result = GetFileList(names);
    if (result != 0)
        return result;
    int step = 0;
    for (const std::u16string& name : names) {
        if (Cancelled())
            return kWinCalCancelled;
        // The entries of a calendar come into the list before the folder that holds them.
        if (kinds & tvnItem::kKindCalendar)
            GetVEventListFromVCalendar(list, name, option);
        if (kinds & tvnItem::kKindFolder) {
            auto* folder = dynamic_cast<CFolder*>(CreateItemByType(tvnItem::kKindFolder));
            // The calendar of ALL.ics goes out under "*ALL*"; a caller passing plain ALL back as
            // parent would get the whole list instead of this calendar.
            const std::u16string id = name == kAllName ? std::u16string(kAllId) : name;
            folder->SetcNom(id);
            result = SetFolderProp(*folder, id, cRootFolderId, option);
            list.push_back(folder);
        }
        PumpAt(step++);
    }
    return result;
}

int CWindowsCalendarDB::GetVEventListFromVCalendar(ItemList& list, std::u16string calendarName,
                                                   int) {
    CICSObject calendar;
    // A calendar that cannot be loaded adds no entries and gives 0, so the walk over the other
    // calendars goes on.
    if (LoadCalendar(calendar, calendarName) != 0)
        return 0;
    // Masters first in each group: an exception may come before its series.
    std::map<std::u16string, std::vector<CICSVEvent*>> groups;
    int step = 0;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        if (Cancelled())
            return kWinCalCancelled;
        PumpAt(step++);
        CICSPropertyUID* uid = event->Get_UID(false);
        if (!uid || uid->GetID().empty())
            continue;
        std::vector<CICSVEvent*>& group = groups[uid->GetID()];
        // Events read in the order exception, master, exception become master, exception,
        // exception: the master has a recurrence rule, the front has none, so it is put first.
        // When no event of the group has a rule, the first one read stays in front.
        if (!group.empty() && !group.front()->Get_RRULE(0, false) && event->Get_RRULE(0, false))
            group.insert(group.begin(), event);
        else
            group.push_back(event);
    }
    int result = 0;
    step = 0;
    // Each group becomes one entry: the front event gives its fields and the others are added as
    // exceptions. The map is sorted, so entries come out by UID and not in file order.
    for (auto& [uid, group] : groups) {
        if (Cancelled())
            return kWinCalCancelled;
        PumpAt(step++);
        auto* entry = dynamic_cast<CCalendarItem*>(CreateItemByType(tvnItem::kKindCalendar));
        entry->SetcId(uid);
        entry->SetcIdParent(calendarName);
        result = ConvertICSToItem(*group.front(), *entry, true);
        for (std::size_t i = 1; i < group.size(); ++i)
            result = AddRecurrenceException(*group[i], *entry);
        entry->UpdateRecurrencePattern();
        if (result != 0) {
            // The entry has not been given to the list yet, so it has to be freed here.
            ISynchronizableItem* item = entry;
            FreeItem(item);
            continue;
        }
        // The stamp comes last because it covers the converted fields, recurrence included.
        ReadData(*entry, calendarName);
        list.push_back(entry);
    }
    return result;
}

// ---- search

int CWindowsCalendarDB::SearchItem(ISynchronizableItem* item, int& state, int option) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    fConvertItemPathIds(item, true);
    int result = 0;
    if (auto* folder = dynamic_cast<CFolder*>(item))
        result = SearchItemFolder(*folder, option);
    else if (auto* entry = dynamic_cast<CCalendarItem*>(item))
        result = SearchItemCalendar(*entry);
    else
        return kWinCalWrongKind;
    // Not finding the item is an answer and not a failure: it goes into state and the call returns
    // 0. Other errors are returned and leave state untouched, so callers have to look at both.
    if (result == kSearchNotFound) {
        state = kSearchNotFound;
        return 0;
    }
    if (result == 0)
        state = kSearchFound;
    return result;
}

int CWindowsCalendarDB::SearchItemFolder(CFolder& folder, int option) {
    // The search works on a copy, so the caller's folder keeps its values when nothing is found.
    CFolder copy;
    folder.TransfertId(&copy);
    std::u16string name = copy.GetcNom();
    std::u16string id = copy.GetcId();
    // A name wins over an id: when both are given the id is replaced by the last part of the name.
    // The id counts only when the name is empty.
    if (name.empty() && !id.empty()) {
        SplitValidName(id);
        name = id;
    } else {
        SplitValidName(name);
        id = name;
    }
    std::u16string parent = copy.GetcIdParent();
    if (parent.empty() || parent == kRootParent || parent == kAllName)
        parent = kRootParent;
    // The root is the directory itself and has no .ics file, so there is nothing to look for.
    if (name != cRootFolderId) {
        if (const int found = SearchVCalendar(name); found != 0)
            return found;
    }
    parent = name == cRootFolderId ? std::u16string(kRootParent) : cRootFolderId;
    if (id == cRootFolderId)
        name = kCalendarsRootName;
    if (id == kAllName) {
        id = kAllId;
        name = kAllName;
    }
    copy.SetcNom(name);
    SetFolderProp(copy, id, parent, option);
    copy.SetcSize(0);
    folder = copy;
    return 0;
}

int CWindowsCalendarDB::SearchItemCalendar(CCalendarItem& entry) {
    CCalendarItem copy;
    entry.TransfertId(&copy);
    copy.SetcSubject(entry.GetcSubject());
    std::u16string id = copy.GetcId();
    std::u16string parent = copy.GetcIdParent();
    const std::u16string received = parent;
    // Remembers that the caller named no calendar. With a parent of "ROOT" the default calendar is
    // tried first and then the others; with "Work" the search stays in Work.
    const bool replaced = IsRootLike(parent);
    if (replaced)
        parent = cDefaultCalendarName;
    SplitValidName(id);
    SplitValidName(parent);
    copy.SetcDateR1(Time64Value());
    copy.SetcDateR2(Time64Value());
    copy.SetcId(id);
    copy.SetcIdParent(parent);
    ReadData(copy, parent);
    int result = ExtractVEventFromVCalendar(copy);
    // An entry asked for without its calendar is looked for in all of them.
    if (result == kSearchNotFound && replaced) {
        std::u16string holder;
        if (FindCalendarOf(id, holder) == 0) {
            copy.SetcIdParent(holder);
            result = ExtractVEventFromVCalendar(copy);
        }
    }
    if (result != 0)
        return result;
    // The caller's entry is written only on success, with the calendar it was really found in as
    // its parent.
    entry = copy;
    return 0;
}

// Needs the id and the parent set, and replaces everything else with what the file holds. The
// events come from the search cache, so repeated searches in an unchanged file do not parse it
// again.
int CWindowsCalendarDB::ExtractVEventFromVCalendar(CCalendarItem& entry) {
    const ReadCalendar* calendar = CalendarForSearch(entry.GetcIdParent());
    if (calendar == nullptr)
        return kSearchNotFound;
    const auto events = calendar->eventsByUid.find(entry.GetcId());
    CCalendarItem read;
    if (events == calendar->eventsByUid.end() || ReadBackEntry(events->second, entry.GetcId(), read) != 0)
        return kSearchNotFound;
    // The assignment below replaces the parent too, so it is saved first and put back afterwards.
    const std::u16string parent = entry.GetcIdParent();
    entry = read;
    entry.SetcIdParent(parent);
    ReadData(entry, parent);
    return 0;
}

// Gives the first calendar, in sorted order, that holds the id. When none does, calendarName keeps
// its value. Each file up to the match is read into the search cache unless it is there already.
int CWindowsCalendarDB::FindCalendarOf(const std::u16string& id, std::u16string& calendarName) {
    std::vector<std::u16string> names;
    if (GetFileList(names) != 0)
        return kSearchNotFound;
    for (const std::u16string& name : names) {
        const ReadCalendar* calendar = CalendarForSearch(name);
        if (calendar != nullptr && !id.empty() && calendar->eventsByUid.count(id) != 0) {
            calendarName = name;
            return 0;
        }
    }
    return kSearchNotFound;
}

int CWindowsCalendarDB::SearchFolderByName(CFolder*, int&) { return 0; }

// ---- insertion

int CWindowsCalendarDB::InsertItem(ISynchronizableItem* item) {
    // Dropped before anything is written, so no later search is answered from the content before
    // the change. The other writing operations start the same way.
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    // A null item fails both casts and so ends in kMissingArgument.
    if (auto* folder = dynamic_cast<CFolder*>(item))
        return InsertItemFolder(*folder);
    if (auto* entry = dynamic_cast<CCalendarItem*>(item))
        return InsertItemCalendar(*entry);
    return kMissingArgument;
}

int CWindowsCalendarDB::InsertItemFolder(CFolder& folder) {
    std::u16string id = folder.GetcId();
    std::u16string name = folder.GetcNom();
    if (name.empty() && !id.empty()) {
        SplitValidName(id);
        name = id;
    } else if (!name.empty()) {
        SplitValidName(name);
        id = name;
    }
    if (name.empty())
        return kMissingArgument;
    std::u16string parent = kRootParent;
    int result = 0;
    // Inserting the root writes no file; only the fields of the caller's folder are set.
    if (name != cRootFolderId) {
        if (id == kAllName || id == kAllId) {
            id = kAllId;
            name = kAllName;
        }
        parent = cRootFolderId;
        // The file is written under the name ALL while the folder keeps the id "*ALL*". The light
        // option then avoids loading a calendar that was just written empty; the counts are set to
        // 0 below.
        result = InsertVCalendar(name);
        SetFolderProp(folder, id, parent, EXTRA_LIGHT_ITEM);
    }
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    folder.SetcNom(name);
    folder.SetcItemType(tvnItem::kKindCalendar);
    folder.SetcNbSubItems(0);
    folder.SetcSubFolders(0);
    folder.SetcSize(0);
    return result;
}

int CWindowsCalendarDB::InsertItemCalendar(CCalendarItem& entry) {
    std::u16string id = entry.GetcId();
    std::u16string parent = entry.GetcIdParent();
    if (IsRootLike(parent))
        parent = cDefaultCalendarName;
    SplitValidName(id);
    SplitValidName(parent);
    // A new id is made when none was given, or when cutting the path left nothing. It is stored in
    // the caller's entry, which is how the caller learns it.
    if (id.empty())
        id = NewGuidWString();
    entry.SetcDateR1(Time64Value());
    entry.SetcDateR2(Time64Value());
    entry.SetcId(id);
    entry.SetcIdParent(parent);
    return AddVEventToVCalendar(entry);
}

// One load, the change, one save: the entry's events are changed in place
// (or added), and the stamp is that of the entry as it reads back.
int CWindowsCalendarDB::AddVEventToVCalendar(CCalendarItem& entry) {
    const std::u16string file = CalendarFile(entry.GetcIdParent());
    if (file.empty())
        return kMissingArgument;
    CICSObject calendar;
    std::error_code error;
    // Without a file the calendar object starts empty, and the save below creates the file.
    if (fs::is_regular_file(fs::path(file), error)) {
        if (calendar.Load(file) != 1)
            return kMissingArgument; // never overwrite a calendar we cannot read
        // Gives events without a UID the same "content-" ids they had when they were listed, so
        // that an entry coming back under such an id meets its own event.
        NameEventsWithoutUid(calendar);
    }
    MergeItemIntoICS(entry, calendar);
    if (calendar.Flush(file) != 1)
        return kMissingArgument;
    CCalendarItem readBack;
    // The stamp must equal the one a later search computes from the file. Hashing the entry as
    // received could differ where the conversion to iCalendar does not keep a field exactly. Only
    // the stamp is copied back; the other fields of the caller's entry stay.
    ReadBackEntry(calendar, entry.GetcId(), readBack);
    ReadData(readBack, entry.GetcIdParent());
    entry.SetcDateModif(readBack.GetcDateModif());
    return 0;
}

// ---- update

int CWindowsCalendarDB::UpdateItem(ISynchronizableItem* item, std::u16string id, DWORD option) {
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    // A light update changes nothing and is answered before the arguments are looked at, so even a
    // null item gives 0 here.
    if (option == static_cast<DWORD>(LIGHT_ITEM))
        return 0;
    if (!item || id.empty())
        return kMissingArgument;
    if (auto* entry = dynamic_cast<CCalendarItem*>(item))
        return UpdateItemCalendar(*entry, id);
    if (auto* folder = dynamic_cast<CFolder*>(item))
        return UpdateItemFolder(*folder, id);
    return kMissingArgument;
}

int CWindowsCalendarDB::UpdateItemCalendar(CCalendarItem& entry, const std::u16string& id) {
    std::u16string parent = entry.GetcIdParent();
    if (IsRootLike(parent))
        parent = cDefaultCalendarName;
    SplitValidName(parent);
    std::u16string holder;
    // True when the entry is stored in one calendar and now names another, say Work before and
    // Home now. An id found nowhere is not a move: the entry is simply added to its calendar.
    const bool moved = FindCalendarOf(id, holder) == 0 && holder != parent;
    // The entry keeps its id in its calendar: the events are changed where
    // they stand, in one load and save.
    entry.SetcId(id);
    entry.SetcIdParent(parent);
    entry.SetcDateR1(Time64Value());
    entry.SetcDateR2(Time64Value());
    int result = AddVEventToVCalendar(entry);
    // The old copy goes only after the new one is saved, so a failed write leaves the entry where
    // it was.
    if (result == 0 && moved)
        result = RemoveVEventFromVCalendar(id, holder);
    return result;
}

int CWindowsCalendarDB::UpdateItemFolder(CFolder& folder, const std::u16string& id) {
    std::u16string name = folder.GetcNom().empty() ? folder.GetcId() : folder.GetcNom();
    SplitValidName(name);
    const std::u16string parent = name == cRootFolderId ? std::u16string(kRootParent)
                                                        : cRootFolderId;
    // A changed name renames the file: id "Work" with the name "Office" turns Work.ics into
    // Office.ics. With an unchanged name, or for the root, the disk is left alone and only the
    // properties are read again.
    if (name != id && name != cRootFolderId) {
        const std::u16string from = CalendarFile(id);
        const std::u16string to = CalendarFile(name);
        std::error_code error;
        // Renaming onto another calendar would lose that calendar's events.
        if (from.empty() || to.empty() || fs::exists(fs::path(to), error))
            return kWinCalNotRemovable;
        fs::rename(fs::path(from), fs::path(to), error);
        if (error)
            return kSearchNotFound;
    }
    folder.SetcNom(name);
    // Has to follow the renaming, because the full option counts the events in the file of the new
    // name.
    return SetFolderProp(folder, name, parent, FULL_ITEM);
}

// ---- removal

int CWindowsCalendarDB::RemoveItem(ISynchronizableItem* item, DWORD) {
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    const std::u16string id = item->GetcId();
    // Keeps the current calendar and the root from being removed; 0 is the answer for "is a
    // default folder".
    if (IsDefaultFolder(id) == 0)
        return kWinCalNotRemovable;
    if (dynamic_cast<CFolder*>(item)) {
        int count = 0;
        // A calendar is deleted only when it holds no events. One that cannot be read gives an
        // error here and so is kept as well.
        if (const int result = CountVEventInVCalendar(id, count); result != 0)
            return result;
        if (count > 0)
            return kWinCalNotRemovable;
        return RemoveSingleItem(CalendarFile(id));
    }
    std::u16string parent = item->GetcIdParent();
    // Only an empty parent starts the search through all calendars; a parent that is given is used
    // as it stands.
    if (parent.empty() && FindCalendarOf(id, parent) != 0)
        return kSearchNotFound;
    return RemoveVEventFromVCalendar(id, parent);
}

// Builds a short-lived item of the given kind that has nothing but its id set here, and passes it
// to the other overload. The item is freed on return.
int CWindowsCalendarDB::RemoveItem(std::u16string id, DWORD kind, DWORD option) {
    std::unique_ptr<ISynchronizableItem> item(CreateItemByType(kind));
    if (!item)
        return kMissingArgument;
    item->SetcId(id);
    return RemoveItem(item.get(), option);
}

int CWindowsCalendarDB::RemoveVEventFromVCalendar(const std::u16string& id,
                                                  std::u16string calendarName) {
    CICSObject calendar;
    if (LoadCalendar(calendar, calendarName) != 0)
        return kSearchNotFound;
    // Takes out all events with this UID, so a series leaves together with its exceptions. When
    // none matches, the file is still saved and the result is 0.
    calendar.RemoveCalendarEventsIf([&](CICSVEvent& event) {
        CICSPropertyUID* uid = event.Get_UID(false);
        return uid && uid->GetID() == id;
    });
    return calendar.Flush(CalendarFile(calendarName)) == 1 ? 0 : kMissingArgument;
}

int CWindowsCalendarDB::RemoveSingleItem(const std::u16string& path) {
    std::error_code error;
    const fs::path file(path);
    // On Windows a read-only file cannot be deleted, so write permission is added first. A failure
    // here is only traced and the deletion is tried all the same.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, error);
    if (error)
        TraceWrite(10, u"CWindowsCalendarDB::RemoveSingleItem [SetFileAttributes=FAILED] >%s<",
                   path);
    // An empty path is what CalendarFile gives for a refused name. A file that is not there also
    // makes remove return false, and so counts as not found.
    if (path.empty() || !fs::remove(file, error)) {
        TraceWrite(10, u"CWindowsCalendarDB::RemoveSingleItem >%s< not deleted", path);
        return kSearchNotFound;
    }
    return 0;
}

int CWindowsCalendarDB::RemoveAllRoot(bool recreateCurrent) {
    std::vector<std::u16string> names;
    GetFileList(names);
    int result = 0;
    for (const std::u16string& name : names) {
        // Only the current calendar itself is kept, not every name holding it.
        if (name == cCurrentCalendarName)
            continue;
        result = RemoveSingleItem(CalendarFile(name));
    }
    // Empties the current calendar or creates it if it is missing. Without this step the current
    // calendar keeps its events while the others are gone.
    if (recreateCurrent)
        result = InsertVCalendar(cCurrentCalendarName);
    return result;
}

int CWindowsCalendarDB::RemoveAllRoot() {
    const int result = RemoveAllRoot(true);
    if (result != 0)
        return result;
    std::error_code error;
    // Reached only when the calendars were dealt with. The result is not looked at, so a missing
    // Settings.xml does not matter.
    fs::remove(fs::path(FolderPath()) / "Settings.xml", error);
    return 0;
}

int CWindowsCalendarDB::RemoveAllItem(DWORD kinds, std::u16string parentId) {
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    const bool entries = (kinds & tvnItem::kKindCalendar) != 0;
    const bool folders = (kinds & tvnItem::kKindFolder) != 0;
    // Has to stay before the conversion below: that turns "*ALL*" into ALL, and a request to empty
    // this single calendar would then remove every calendar.
    if (entries && folders && parentId == kAllName)
        return RemoveAllRoot();
    parentId = FileCalendarName(parentId);
    if (entries) {
        // No parent means the entries of all calendars: each file is replaced by an empty
        // calendar, so the calendars themselves remain, the current one included.
        if (parentId.empty()) {
            std::vector<std::u16string> names;
            GetFileList(names);
            int result = 0;
            for (const std::u16string& name : names)
                result = InsertVCalendar(name);
            return result;
        }
        // The root holds no entries of its own, so asking for its entries changes nothing, even
        // when folders are asked for as well.
        if (parentId != cRootFolderId)
            return InsertVCalendar(parentId);
        return 0;
    }
    // Under the root's id the current calendar keeps its events; with an empty parent it is
    // emptied after the others are deleted.
    if (folders && parentId == cRootFolderId)
        return RemoveAllRoot(false);
    if (folders && parentId.empty())
        return RemoveAllRoot(true);
    return 0;
}

int CWindowsCalendarDB::RemoveAllFolders(DWORD kinds) {
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    // The calendar kind is tested because SetFolderProp gives that type to folders too. The
    // current calendar is kept with its events.
    return (kinds & tvnItem::kKindCalendar) ? RemoveAllRoot(false) : 0;
}

int CWindowsCalendarDB::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    ForgetReadCalendars();
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    // The target must exist already. Without this test the insertion would create a new calendar
    // under a mistyped name.
    if (SearchVCalendar(newParentId) != 0)
        return kWinCalNoTargetCalendar;
    auto* entry = dynamic_cast<CCalendarItem*>(item);
    if (!entry)
        return kMissingArgument;
    // Written into the new calendar before it leaves the old one.
    const std::u16string id = entry->GetcId();
    // Read before the parent is replaced below, since afterwards the entry no longer tells where
    // it came from.
    std::u16string holder = entry->GetcIdParent();
    if (holder.empty())
        FindCalendarOf(id, holder);
    entry->SetcIdParent(newParentId);
    const int result = InsertItem(entry);
    // When both names mean the same file the removal must not run, as it would delete the entry
    // just written. The first comparison catches a holder of "ALL" with "*ALL*" as target, the
    // second two equal names.
    if (result != 0 || holder == FileCalendarName(newParentId) || holder == newParentId)
        return result;
    return RemoveVEventFromVCalendar(id, holder);
}

// ---- default folders and the rest

int CWindowsCalendarDB::GetDefaultFolder(std::u16string& name, int kind) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (kind == kDefaultCalendar) {
        name = cCurrentCalendarName;
        return 0;
    }
    if (kind == kDefaultRoot || kind == kDefaultMain) {
        name = cRootFolderId;
        return 0;
    }
    // For an unknown kind the name is cleared, so the caller cannot go on with an old value.
    name.clear();
    return kSearchNotFound;
}

int CWindowsCalendarDB::SetDefaultFolder(std::u16string name, int kind) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    // The new name holds for this object only and is not written to disk; whether such a calendar
    // exists is not tested. Other kinds return 0 and change nothing.
    if (kind == kDefaultCalendar) {
        SplitValidName(name);
        cCurrentCalendarName = name;
    }
    return 0;
}

int CWindowsCalendarDB::ResolvePath(std::u16string, std::u16string&) { return 0; }
int CWindowsCalendarDB::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return CheckOpened();
}
int CWindowsCalendarDB::GetInternetIdList(std::set<std::u16string>&) { return CheckOpened(); }
int CWindowsCalendarDB::GetInternetIdCount(std::u16string, std::uint32_t&) {
    return CheckOpened();
}
int CWindowsCalendarDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}
int CWindowsCalendarDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return CheckOpened();
}

} // namespace tvnDB
