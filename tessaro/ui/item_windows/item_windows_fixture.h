/*
 * Gives every test a store with its default folders and registers a FakeHost for as long as the
 * test lives, so the windows' requests to the host end in vectors the test can inspect. A test
 * changes data through sync_ or the windows and checks it with Committed, which opens its own
 * connection. Message boxes wait for an answer, so AnswerMessage has to be called before the
 * action that raises one. sync_ and host_ both borrow the store held by fixture_.
 */
#pragma once

// What the item windows' tests stand on: a real store in a temporary profile,
// the user-action object over it, a thin item-window manager that records what
// the windows ask of it, the test driver and the English texts.

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/item_windows/item_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace item_windows_test {

using namespace store_test;

// Most requests are only recorded and answered with success. MoveItem is different: it really
// moves the item in the store.
class FakeHost : public IItemWindowHost {
public:
    explicit FakeHost(tvnDB::CDB* store) : store_(store) {}

    void RemoveWindow(CWnd* window) override {
        // Keep this address for comparing only: the window may have deleted itself by the time a
        // test looks at it.
        removed.push_back(window);
        // Stays null for tests that open windows without a list.
        if (list)
            list->Remove(window);
    }
    void RefreshMainWindows(int kind) override { refreshed.push_back(kind); }
    int OpenItem(tvnItem::CSuperItem& item) override {
        opened.push_back(item.GetId());
        return 0;
    }
    int OpenMail(tvnItem::CSuperItem& mail) override {
        // The whole mail is kept, not just its id as in OpenItem, so a test can look at what the
        // window put into it.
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
    int MoveItem(tvnItem::CSuperItem& folder, const std::u16string& id, int kind) override {
        tvnItem::CSuperItem item(kind);
        int state = 0;
        // MoveTo takes an item and not an id, so the item is loaded first; a failed search answers
        // 1 and nothing is moved.
        if (store_->SearchItem(id, &item, &state, 3) != 0)
            return 1;
        return store_->MoveTo(&item, folder.GetId());
    }
    tvnDB::CDB* MainStore() override { return store_; }
    // This id and the calendar's below are the ones ItemWindowsTest registers as default folders 3
    // and 6; they have to change together.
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
    bool IsNewNameValidInList(const std::u16string& name, const std::u16string&) override {
        // Refuses exactly one name, which a test sets in takenName to provoke the refusal.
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
    // The manager's list of open windows, as the real manager keeps it.
    CItemWindowList* list = nullptr;
    std::u16string tempFolder;

private:
    tvnDB::CDB* store_;
};

class ItemWindowsTest : public ::testing::Test {
protected:
    ItemWindowsTest() {
        // A constructor cannot use ASSERT, so a failed Create is reported but the test still runs
        // on.
        EXPECT_EQ(fixture_.Create(), 0);
        // Tests name these ids directly, as the task tests do with the parent u"tasks".
        const std::pair<int, const char16_t*> folders[] = {{1, u"inbox"},  {2, u"drafts"},   {3, u"trash"},
                                                           {4, u"outbox"}, {5, u"sent"},     {6, u"calendar"},
                                                           {7, u"tasks"},  {8, u"notes"},    {9, u"contacts"},
                                                           {10, u"root"}, {11, u"favorites"}, {12, u"files"}};
        for (const auto& [number, id] : folders)
            fixture_.store->SetDefaultFolder(id, number);
        host_.tempFolder = fixture_.folder.Wide("Temp");
        RegisterItemWindowHost(&host_);
    }
    // Runs before the members are destroyed, so no registered pointer to host_ is left behind.
    ~ItemWindowsTest() override { RegisterItemWindowHost(nullptr); }

    tvnDB::CSQLLiteDB_v40* Store() { return fixture_.store.get(); }
    // The item as a second connection sees it: only committed work shows.
    std::optional<tvnItem::CSuperItem> Committed(const std::u16string& id, int kind) {
        tvnDB::CSQLLiteDB_v40 other;
        other.SetFilePath(fixture_.path());
        // A store that does not open looks the same to the caller as a missing item: both give an
        // empty optional.
        if (other.Open(1, u"secret") != 0)
            return std::nullopt;
        tvnItem::CSuperItem found(kind);
        int state = 0;
        // The return value tells whether the search worked and state whether it found the item, so
        // both are needed.
        if (other.SearchItem(id, &found, &state, 3) != 0 || state != tvnDB::kSearchFound)
            return std::nullopt;
        return found;
    }
    // Answers the next message box with the button, keeping its text.
    void AnswerMessage(int button, std::u16string* text = nullptr) {
        // The function runs later, when the box appears, so the string behind text must still
        // exist then.
        driver_.WhenDialogAppears(MessageBoxTemplate, [this, button, text](HWND box) {
            // The result is the text of control 117, then that of 116, a bar and the caption. It
            // is read before the click, which closes the box and takes its controls with it.
            if (text) {
                *text = CWnd::FromHandle(box)->GetDlgItemText(117) + CWnd::FromHandle(box)->GetDlgItemText(116);
                *text += u"|" + CWnd::FromHandle(box)->GetWindowText();
            }
            driver_.ClickItem(box, button);
        });
    }
    static constexpr int Yes = MessageMiddleButton;
    static constexpr int No = MessageRightButton;
    // The same button as No, so Ok given to a Yes and No question answers No.
    static constexpr int Ok = MessageRightButton;

    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
    // Must stay declared before sync_ and host_: members are built in this order, and both take
    // the store pointer while being built, before the constructor body calls Create.
    StoreInFolder fixture_;
    CEventUserSync sync_{fixture_.store.get()};
    FakeHost host_{fixture_.store.get()};
};

} // namespace item_windows_test
