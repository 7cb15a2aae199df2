/*
 * Implements IItemWindowHost without opening any window. Requests to open, send, refresh or remove
 * are appended to public vectors that a test reads afterwards, and questions are answered from
 * public fields that a test may set first. Only MoveItem works on the store given to the
 * constructor; the other requests report success without touching it.
 */
#pragma once

// A thin item-window manager for tests: it records what the windows ask of it
// and answers from a real store. Header only, for the tests of the calendar
// and item-window folders.

#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/ui/calendar/item_window_host.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace item_windows_test {

class FakeHost : public IItemWindowHost {
public:
    // The store is not owned and must outlive the host. MoveItem uses it without a null check.
    explicit FakeHost(tvnDB::CDB* store) : store_(store) {}

    // The window is recorded before the callback runs, so onRemove already finds it in the list.
    // The recorded pointers do not keep a window alive: compare them, but do not use them once it
    // is destroyed.
    void RemoveWindow(CWnd* window) override {
        removed.push_back(window);
        if (onRemove)
            onRemove(window);
    }
    void RefreshMainWindows(int kind) override { refreshed.push_back(kind); }
    int OpenItem(tvnItem::CSuperItem& item) override {
        opened.push_back(item.GetId());
        return 0;
    }
    int OpenMail(tvnItem::CSuperItem& mail) override {
        openedMails.push_back(mail);
        return 0;
    }
    int OpenCalendarItemById(const std::u16string& id, int occurrence) override {
        openedCalendar.emplace_back(id, occurrence);
        return 0;
    }
    int NewItem(int kind, const std::u16string&) override {
        newKinds.push_back(kind);
        return 0;
    }
    // Loads the item by id into one of the given kind, then moves it to the folder. Returns 1 when
    // the search fails, otherwise whatever MoveTo returns.
    int MoveItem(tvnItem::CSuperItem& folder, const std::u16string& id, int kind) override {
        tvnItem::CSuperItem item(kind);
        int state = 0;
        if (store_->SearchItem(id, &item, &state, 3) != 0)
            return 1;
        return store_->MoveTo(&item, folder.GetId());
    }
    tvnDB::CDB* MainStore() override { return store_; }
    // This id and the calendar's below are fixed, so a test that checks these folders in its store
    // has to give them the same ids.
    std::u16string DeletedItemsFolderId() override { return u"trash"; }
    std::u16string CalendarFolderId() override { return u"calendar"; }
    bool GetCalendarSelectedDates(tvnCalendar::LocalSeconds& first, tvnCalendar::LocalSeconds& last) override {
        first = selectedFirst;
        last = selectedLast;
        return true;
    }
    bool GetSelectedFolder(tvnItem::CFolder& folder) override {
        folder.SetcId(selectedFolderId);
        folder.SetcNom(selectedFolderName);
        return true;
    }
    // Refuses exactly one name, compared with case; the second argument plays no part.
    bool IsNewNameValidInList(const std::u16string& name, const std::u16string&) override {
        return name != takenName;
    }
    void ShowItemMenu(CWnd*) override { ++menus; }
    CWnd* ReminderWindow() override { return reminder; }
    int SendMail(tvnItem::CSuperItem& mail) override {
        sent.push_back(mail);
        return 0;
    }
    std::u16string ProfileTempFolder() override { return tempFolder; }

    std::vector<CWnd*> removed;
    std::vector<int> refreshed;
    std::vector<std::u16string> opened;
    std::vector<tvnItem::CSuperItem> openedMails;
    std::vector<std::pair<std::u16string, int>> openedCalendar;
    std::vector<int> newKinds;
    std::vector<tvnItem::CSuperItem> sent;
    tvnCalendar::LocalSeconds selectedFirst = 0;
    tvnCalendar::LocalSeconds selectedLast = 0;
    std::u16string selectedFolderId = u"posts";
    std::u16string selectedFolderName = u"Posted";
    std::u16string takenName;
    int menus = 0;
    CWnd* reminder = nullptr;
    // What the real manager does with a closed window (its list forgets it).
    std::function<void(CWnd*)> onRemove;
    std::u16string tempFolder;

private:
    tvnDB::CDB* store_;
};

} // namespace item_windows_test
