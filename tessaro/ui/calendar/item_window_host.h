#pragma once

// What the item windows and the calendar controls ask of the main window's
// item-window manager, which sits above them: the manager implements it and
// registers itself; without one the windows work alone (nothing refreshed,
// no other window opened).

#include "tessaro/ui/calendar/calendar_time.h"

#include <string>

class CWnd;
namespace tvnItem {
class CSuperItem;
class CFolder;
}
namespace tvnDB {
class CDB;
}

class IItemWindowHost {
public:
    virtual ~IItemWindowHost() = default;

    // An item window closed: it leaves the list of open windows (it deletes itself).
    virtual void RemoveWindow(CWnd* window) = 0;
    virtual void RefreshMainWindows(int kind) = 0;
    // Opens the window of the item's kind (a mail window for a mail); 0 or a code.
    virtual int OpenItem(tvnItem::CSuperItem& item) = 0;
    virtual int OpenMail(tvnItem::CSuperItem& mail) = 0;
    // The calendar entry by id, asking occurrence or series for a recurring one.
    virtual int OpenCalendarItemById(const std::u16string& id, int occurrenceKey) = 0;
    // A new item of the kind in the folder (empty: the kind's default folder).
    virtual int NewItem(int kind, const std::u16string& parentId) = 0;
    virtual int MoveItem(tvnItem::CSuperItem& folder, const std::u16string& id, int kind) = 0;
    // The main data source (the profile's own store), the trash and calendar folders.
    virtual tvnDB::CDB* MainStore() = 0;
    virtual std::u16string DeletedItemsFolderId() = 0;
    virtual std::u16string CalendarFolderId() = 0;
    // The first and last selected day of the main window's month calendar.
    virtual bool GetCalendarSelectedDates(tvnCalendar::LocalSeconds& first, tvnCalendar::LocalSeconds& last) = 0;
    // The folder selected in the main window's tree; false without one.
    virtual bool GetSelectedFolder(tvnItem::CFolder& folder) = 0;
    // Whether no sibling of the item already has the name.
    virtual bool IsNewNameValidInList(const std::u16string& name, const std::u16string& itemId) = 0;
    // The Edit menu at the pointer, its commands sent to the owner.
    virtual void ShowItemMenu(CWnd* owner) = 0;
    // The reminder window, told to check again after a calendar entry was saved; may be null.
    virtual CWnd* ReminderWindow() = 0;
    // Hands a stored mail to the controller for sending; the controller reports the outcome.
    virtual int SendMail(tvnItem::CSuperItem& mail) = 0;
    // The current profile's temporary folder; empty without a profile.
    virtual std::u16string ProfileTempFolder() = 0;
};

// The registered manager; none before registration (nullptr unregisters).
void RegisterItemWindowHost(IItemWindowHost* host);
IItemWindowHost* GetItemWindowHost();
