#include "tessaro/ui/framework/dialog_father.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_windows.h"
#include "tessaro/ui/framework/user_warning_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::testing::TestDriver;

class TrayStandIn : public Observable {};

// A real application object, the English texts and an exit request that counts.
class DialogFatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
        savedLanguage_ = GetLocalization().GetLanguage();
        GetLocalization().SetLanguage(1);
        SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
        RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        SetApplication(&application_);
        CDialogFather::SetExitRequest([this] { ++exitRequests_; });
    }
    void TearDown() override {
        CDialogFather::SetExitRequest(nullptr);
        CDialogFather::SetTrayWindow(nullptr, nullptr);
        SetApplication(nullptr);
        ReleaseLocalizedAllocator();
        GetLocalization().SetLanguage(savedLanguage_);
    }

    TestApplication application_;
    int exitRequests_ = 0;
    int savedLanguage_ = 0;
};

TEST_F(DialogFatherTest, EscapeClosesNoDialog) {
    TestDriver driver;
    bool stayedOpen = false;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        driver.PressKey(VK_ESCAPE);
        driver.RunUntilIdle();
        stayedOpen = IsWindow(box) && IsWindowVisible(box);
        driver.ClickItem(box, MessageRightButton);
    });
    EXPECT_EQ(CDialogFather::ShowMessage(u"Stay", u"", 0, 1, 0), IDOK);
    EXPECT_TRUE(stayedOpen);
}

TEST_F(DialogFatherTest, WarnUserShowsTheCodeAndExitsOnlyForItsLow17Bits) {
    struct Case {
        int code;
        int exits;
    };
    const Case cases[] = {{0xD, 1}, {0x1000D, 0}, {0x15, 1}, {0x20015, 1}, {0x10015, 0}, {0x10011, 0}};
    for (const Case& c : cases) {
        exitRequests_ = 0;
        TestDriver driver;
        std::u16string title;
        int exitsWhileShown = -1;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            title = CWnd::FromHandle(box)->GetWindowText();
            exitsWhileShown = exitRequests_;
            driver.ClickItem(box, MessageRightButton);
        });
        DialogUserWarnings sink;
        EXPECT_EQ(sink.WarnUser(c.code, 0), IDOK) << c.code;
        EXPECT_EQ(exitsWhileShown, 0) << c.code;
        EXPECT_EQ(exitRequests_, c.exits) << c.code;
        char expected[16];
        std::snprintf(expected, sizeof expected, "0x%08x", static_cast<unsigned>(c.code));
        EXPECT_EQ(title.substr(0, 10), std::u16string(expected, expected + 10)) << c.code;
    }
}

TEST_F(DialogFatherTest, ShowMessageAnswers8WithoutAWindowWhileTheApplicationExits) {
    for (int state : {1, 2}) {
        application_.SetState(state);
        TestDriver driver;
        EXPECT_EQ(CDialogFather::ShowMessage(u"Late", u"", 4, 1, 0), DialogEndedByExit);
        EXPECT_TRUE(driver.DialogsShown().empty());
    }
}

TEST_F(DialogFatherTest, TheQuitMessageAsksTheApplicationToExit) {
    TestDriver driver;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        SendMessageW(box, WM_TOLVANE_QUIT, 0, 0);
        driver.ClickItem(box, MessageRightButton);
    });
    CDialogFather::ShowMessage(u"Quit", u"", 0, 1, 0);
    EXPECT_EQ(exitRequests_, 1);
}

class ExitListener : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (auto* application = dynamic_cast<CApplicationNotification*>(notification))
            events.push_back(application->GetEvent());
    }
    std::vector<int> events;
};

TEST_F(DialogFatherTest, WithoutAnExitHookWarnUserAsksTheApplicationObject) {
    CDialogFather::SetExitRequest(nullptr);
    ExitListener listener;
    application_.AddObserver(&listener);
    TestDriver driver;
    driver.WhenDialogAppears(MessageBoxTemplate, MessageRightButton);
    EXPECT_EQ(CDialogFather::WarnUser(0xD, 0), IDOK);
    application_.DeleteObserver(&listener);
    EXPECT_EQ(listener.events, std::vector<int>{EVENT_APP_EXIT});
}

TEST_F(DialogFatherTest, ApplicationExitEndsADialogWith8AndUrgentExitWith3) {
    for (int event : {EVENT_APP_EXIT, EVENT_APP_EXIT_URGENT}) {
        TestDriver driver;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
            CApplicationNotification exit(event);
            application_.SetChanged();
            application_.NotifyObservers(&exit);
        });
        {
            CDisplayMessage box(0, u"Running", u"", nullptr);
            EXPECT_EQ(box.DoModal(), event == EVENT_APP_EXIT ? DialogEndedByExit : 3);
        }
        EXPECT_EQ(application_.CountObservers(), 0);
    }
}

TEST_F(DialogFatherTest, AnExitDuringNestedBoxesEndsEachWith8AndShowsNoMore) {
    TestDriver driver;
    int innerResult = -1;
    int afterExit = -1;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
        innerResult = CDialogFather::ShowMessage(u"Inner", u"", 4, 1, 0);
    });
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
        CApplicationNotification exit(EVENT_APP_EXIT);
        application_.SetChanged();
        application_.NotifyObservers(&exit);
        application_.SetState(1);
        afterExit = CDialogFather::ShowMessage(u"Late", u"", 0, 1, 0);
    });
    EXPECT_EQ(CDialogFather::ShowMessage(u"Outer", u"", 4, 1, 0), DialogEndedByExit);
    EXPECT_EQ(innerResult, DialogEndedByExit);
    EXPECT_EQ(afterExit, DialogEndedByExit);
    EXPECT_EQ(driver.DialogsShown().size(), 2u);
    EXPECT_EQ(application_.CountObservers(), 0);
}

// Modeless message boxes stand in for the program's windows.
TEST_F(DialogFatherTest, TrayHideThenShowBringsBackExactlyTheDialogsThatWereVisible) {
    TestDriver driver;
    TrayStandIn tray;
    CDialogFather::SetTrayWindow(&tray, nullptr);
    CDisplayMessage visible(0, u"a", u"", nullptr), hiddenByUser(0, u"b", u"", nullptr),
        notRestored(0, u"c", u"", nullptr);
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored}) {
        ASSERT_TRUE(box->Create(MessageBoxTemplate));
        box->ShowWindow(SW_SHOW);
    }
    hiddenByUser.ShowWindow(SW_HIDE);
    notRestored.SetRestoreOnTrayShow(false);
    EXPECT_EQ(tray.CountObservers(), 3);

    CTrayNotification hide(EVENT_TRAY_HIDE);
    tray.SetChanged();
    tray.NotifyObservers(&hide);
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored})
        EXPECT_FALSE(box->IsWindowVisible());
    CTrayNotification show(EVENT_TRAY_SHOW);
    tray.SetChanged();
    tray.NotifyObservers(&show);
    EXPECT_TRUE(visible.IsWindowVisible());
    EXPECT_FALSE(hiddenByUser.IsWindowVisible());
    EXPECT_FALSE(notRestored.IsWindowVisible());
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored})
        box->DestroyWindow();
}

TEST_F(DialogFatherTest, TheTrayWindowDoesNotRegisterWithItself) {
    TestDriver driver;
    TrayStandIn tray;
    CDisplayMessage trayWindow(0, u"t", u"", nullptr);
    CDialogFather::SetTrayWindow(&tray, &trayWindow);
    ASSERT_TRUE(trayWindow.Create(MessageBoxTemplate));
    EXPECT_EQ(tray.CountObservers(), 0);
    trayWindow.DestroyWindow();
}

TEST(DialogFatherHelpers, EstimateTextWidthIsSixPixelsACharacterPlus50) {
    EXPECT_EQ(CDialogFather::EstimateTextWidth(u""), 50);
    EXPECT_EQ(CDialogFather::EstimateTextWidth(u"abcd"), 74);
}

} // namespace
