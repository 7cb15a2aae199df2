#pragma once

// The calendars of Windows Calendar as a data source: one iCalendar file per
// calendar in the profile's calendars folder. Each file is a folder item and
// each group of events sharing a UID one calendar entry (the master event
// with its recurrence, plus one event per modified occurrence).
//
// Every change loads the file it needs into its own calendar object, works on
// it and saves it back. Searches share one reading of a file while it stays
// as it was read (a pass searches its entries one after the other); a change
// made through the source forgets every such reading. An update
// changes the events it maps in place, so that what the entry does not model
// (attendees, attachments, categories, unknown properties) stays in the file.

#include "tessaro/datasources/data_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CICSObject;
class CICSVEvent;
class CICSPropertyRRULE;
class RecurrenceException;
class RecurrencePattern;

namespace tvnItem {
class CCalendarItem;
class CFolder;
} // namespace tvnItem

namespace tvnDB {

inline constexpr int kWinCalNotRemovable = 0x1000F;
inline constexpr int kWinCalNoCalendarFile = 0x10010;
inline constexpr int kWinCalWrongKind = 0x10006;
inline constexpr int kWinCalCancelled = 0x1006A;
inline constexpr int kWinCalNoTargetCalendar = 0x1006C;
// An exception event without RECURRENCE-ID.
inline constexpr int kWinCalNotAnException = 1607;

class CWindowsCalendarDB : public IDB {
public:
    CWindowsCalendarDB();
    ~CWindowsCalendarDB() override;

    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetSupportMask(DWORD& mask) override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int option, DWORD kinds) override;
    int SearchItem(ISynchronizableItem* item, int& state, int option) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int InsertItem(ISynchronizableItem* item) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string id, DWORD option) override;
    int RemoveItem(ISynchronizableItem* item, DWORD option) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD option) override;
    int RemoveAllItem(DWORD kinds, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kinds) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int GetDefaultFolder(std::u16string& name, int kind) override;
    int SetDefaultFolder(std::u16string name, int kind) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int option, DWORD kinds) override;
    int GetType() const { return 0; }

    const std::u16string& GetPathDB() const { return cPathDB; }
    const std::u16string& GetDefaultCalendarName() const { return cDefaultCalendarName; }

    // Normalises a folder name or id in place: the last part of a path.
    static void SplitValidName(std::u16string& name);
    static std::uint64_t ComputeCalendarHash(const tvnItem::CCalendarItem& entry);

    // Entry and event conversion.
    static int ConvertICSToItem(CICSVEvent& event, tvnItem::CCalendarItem& entry, bool full);
    static int ICSToRecurrenceException(CICSVEvent& event, tvnItem::CCalendarItem& entry);
    // The same without encoding the pattern's text; the caller encodes it
    // once after the last changed occurrence.
    static int AddRecurrenceException(CICSVEvent& event, tvnItem::CCalendarItem& entry);
    static int ConvertItemToICS(tvnItem::CCalendarItem& entry, CICSObject& calendar);
    static int RecurrenceExceptionToICS(const RecurrenceException& exception,
                                        const std::u16string& uid,
                                        const tvnItem::CCalendarItem& entry, CICSObject& calendar);
    static int encodeRecurrence(CICSPropertyRRULE& rule, RecurrencePattern& pattern,
                                CICSVEvent& event);
    static int encodeRRule(RecurrencePattern& pattern, CICSPropertyRRULE& rule);
    static int encodeWeekday(const std::string& code);
    // An event's PRIORITY to an entry's importance and back.
    static int ImportanceOfPriority(int priority);
    static int PriorityOfImportance(int importance);

    // Writes the entry's events into the calendar, changing the events of
    // its UID in place (their unmapped properties stay) and adding or
    // removing events only where the entry's occurrences call for it.
    static int MergeItemIntoICS(tvnItem::CCalendarItem& entry, CICSObject& calendar);
    // The entry as reading the calendar gives it back (the events of its UID).
    static int ReadBackEntry(CICSObject& calendar, const std::u16string& uid,
                             tvnItem::CCalendarItem& entry);
    // The same from the events of the UID alone, in the calendar's order.
    static int ReadBackEntry(const std::vector<CICSVEvent*>& events, const std::u16string& uid,
                             tvnItem::CCalendarItem& entry);

    // Test hook: how many events the sources have read from files or stepped
    // over in a search so far.
    static std::size_t EventSteps();

private:
    int IsDefaultFolder(const std::u16string& name);
    int SetFolderProp(tvnItem::CFolder& folder, const std::u16string& id,
                      const std::u16string& parent, int option);
    int ReadData(ISynchronizableItem& item, const std::u16string& parent);
    int GetFileList(std::vector<std::u16string>& names);
    int GetVCalendarList(ItemList& list, int option, DWORD kinds);
    int GetVEventListFromVCalendar(ItemList& list, std::u16string calendar, int option);
    int ExtractVEventFromVCalendar(tvnItem::CCalendarItem& entry);
    int AddVEventToVCalendar(tvnItem::CCalendarItem& entry);
    int RemoveVEventFromVCalendar(const std::u16string& id, std::u16string calendar);
    int InsertVCalendar(std::u16string name);
    int SearchVCalendar(std::u16string name);
    int CountVEventInVCalendar(std::u16string name, int& count);
    int CountVCalendarInRoot(int& count);
    int RemoveSingleItem(const std::u16string& path);
    int RemoveAllRoot(bool recreateCurrent);
    int RemoveAllRoot();

    int SearchItemFolder(tvnItem::CFolder& folder, int option);
    int SearchItemCalendar(tvnItem::CCalendarItem& entry);
    int InsertItemFolder(tvnItem::CFolder& folder);
    int InsertItemCalendar(tvnItem::CCalendarItem& entry);
    int UpdateItemCalendar(tvnItem::CCalendarItem& entry, const std::u16string& id);
    int UpdateItemFolder(tvnItem::CFolder& folder, const std::u16string& id);
    int FindCalendarOf(const std::u16string& id, std::u16string& calendar);

    // The file of a calendar (its "*ALL*" id read as "ALL") as a path of the
    // file system; empty for a name that would leave the calendars folder.
    std::u16string CalendarFile(std::u16string name) const;
    std::u16string FolderPath() const;
    int LoadCalendar(CICSObject& calendar, const std::u16string& name);
    bool Cancelled() const { return isInCancelState(); }
    static void CountEventSteps(std::size_t steps);

    // A calendar file as a search read it, with its events by UID.
    struct ReadCalendar;
    // The file's reading, read again when the file changed since; null when
    // it cannot be read.
    const ReadCalendar* CalendarForSearch(const std::u16string& name);
    void ForgetReadCalendars();
    std::map<std::u16string, std::unique_ptr<ReadCalendar>> cReadCalendars;

    std::u16string cPathDB;
    std::u16string cDefaultCalendarName;
    std::u16string cCurrentCalendarName;
    std::u16string cRootFolderId = u"*ROOT*";
};

} // namespace tvnDB
