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
#include "tessaro/ui/calendar/test_support/fake_item_window_host.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/item_windows/item_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace item_windows_test {

using namespace store_test;

class ItemWindowsTest : public ::testing::Test {
protected:
    ItemWindowsTest() {
        EXPECT_EQ(fixture_.Create(), 0);
        const std::pair<int, const char16_t*> folders[] = {{1, u"inbox"},  {2, u"drafts"},   {3, u"trash"},
                                                           {4, u"outbox"}, {5, u"sent"},     {6, u"calendar"},
                                                           {7, u"tasks"},  {8, u"notes"},    {9, u"contacts"},
                                                           {10, u"root"}, {11, u"favorites"}, {12, u"files"}};
        for (const auto& [number, id] : folders)
            fixture_.store->SetDefaultFolder(id, number);
        host_.tempFolder = fixture_.folder.Wide("Temp");
        RegisterItemWindowHost(&host_);
    }
    ~ItemWindowsTest() override { RegisterItemWindowHost(nullptr); }

    tvnDB::CSQLLiteDB_v40* Store() { return fixture_.store.get(); }
    // The item as a second connection sees it: only committed work shows.
    std::optional<tvnItem::CSuperItem> Committed(const std::u16string& id, int kind) {
        tvnDB::CSQLLiteDB_v40 other;
        other.SetFilePath(fixture_.path());
        if (other.Open(1, u"secret") != 0)
            return std::nullopt;
        tvnItem::CSuperItem found(kind);
        int state = 0;
        if (other.SearchItem(id, &found, &state, 3) != 0 || state != tvnDB::kSearchFound)
            return std::nullopt;
        return found;
    }
    // Answers the next message box with the button, keeping its text.
    void AnswerMessage(int button, std::u16string* text = nullptr) {
        driver_.WhenDialogAppears(MessageBoxTemplate, [this, button, text](HWND box) {
            if (text) {
                *text = CWnd::FromHandle(box)->GetDlgItemText(117) + CWnd::FromHandle(box)->GetDlgItemText(116);
                *text += u"|" + CWnd::FromHandle(box)->GetWindowText();
            }
            driver_.ClickItem(box, button);
        });
    }
    static constexpr int Yes = MessageMiddleButton;
    static constexpr int No = MessageRightButton;
    static constexpr int Ok = MessageRightButton;

    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
    StoreInFolder fixture_;
    CEventUserSync sync_{fixture_.store.get()};
    FakeHost host_{fixture_.store.get()};
};

} // namespace item_windows_test
