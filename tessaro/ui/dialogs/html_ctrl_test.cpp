/*
 * Drives the embedded view inside real dialogs: its links, its completion flags and the update
 * offer that shows a page in it. The tests run the message loop through the driver after starting
 * a load or activating a link, and judge the result afterwards. The information sound is a static
 * hook, so the fixture sets and clears it around each test. The offer test works on a profile on
 * disk and judges the outcome by the file written there.
 */
#include "tessaro/ui/dialogs/html_ctrl.h"

#include "platform/ui/html/html_view.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/dialog_update.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/framework/flash_notice_dialog.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

namespace fs = std::filesystem;

// A dialog that records the command states its view sends it.
class HostDialog : public CDialog {
public:
    // This template has the FlashNoticePage item that the view takes over.
    HostDialog() : CDialog(FlashNoticeTemplate, nullptr) {}
    std::vector<std::pair<WPARAM, LPARAM>> states;

protected:
    LRESULT OnCommandState(WPARAM command, LPARAM enabled) {
        states.emplace_back(command, enabled);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostDialog, CDialog)
ON_MESSAGE(WM_HTML_COMMAND_STATE, &HostDialog::OnCommandState)
END_MESSAGE_MAP()

class HtmlCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The links are later activated by position, 0 to 4, so their order matters. They cover a
        // prefix in capitals, a command in the wrong case, an empty command, a valid command and
        // an ordinary page.
        std::ofstream(folder_.path() / "page.html")
            << "<html><body><a href=\"APP:Beep\">a</a> <a href=\"app:beep\">b</a> <a href=\"app:\">c</a> "
               "<a href=\"app:Minimise\">d</a> <a href=\"second.html\">e</a></body></html>";
        std::ofstream(folder_.path() / "second.html") << "<html><body>second</body></html>";
        page_ = u"file://" + folder_.Wide("page.html");
        CHtmlCtrl::SetInformationSound([this] { ++beeps_; });
    }
    // The hook captures this fixture and is shared by all views, so it must not outlast the test.
    void TearDown() override { CHtmlCtrl::SetInformationSound(nullptr); }

    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
    tvn::testfiles::TemporaryFolder folder_;
    std::u16string page_;
    int beeps_ = 0;
};

// Link 0 beeps, links 1 and 2 each open the unexpected-command box, and link 3 minimises the main
// window, with the address staying at the first page throughout. Only link 4 navigates.
TEST_F(HtmlCtrlTest, AppLinksRunTheirCommandAndNeverNavigate) {
    HostDialog host;
    ASSERT_TRUE(host.Create(FlashNoticeTemplate));
    CHtmlCtrl view;
    ASSERT_TRUE(view.CreateFromStatic(FlashNoticePage, &host));
    EXPECT_EQ(GetDlgItem(host.GetSafeHwnd(), FlashNoticePage), view.GetSafeHwnd());
    CWinApp application;
    CWnd mainWindow;
    ASSERT_TRUE(mainWindow.CreateEx(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0));
    // The Minimise command finds its window through AfxGetMainWnd, which depends on this pointer.
    application.m_pMainWnd = &mainWindow;

    view.SetDocumentComplete(false);
    view.Navigate2(page_.c_str());
    driver_.RunUntilIdle();
    EXPECT_TRUE(view.IsDocumentComplete());
    EXPECT_TRUE(view.IsDownloadComplete());
    std::vector<std::u16string> boxes;
    // One handler for each of the two boxes expected, set up in advance because a message box
    // blocks until it is closed.
    for (int i = 0; i < 2; ++i)
        driver_.WhenDialogAppears(platform::MessageBoxDialogId, [&](HWND box) {
            boxes.push_back(CWnd::FromHandle(box)->GetWindowText() + u"|" +
                            CWnd::FromHandle(box)->GetDlgItemText(platform::MessageBoxTextId));
            EndDialog(box, IDOK);
        });
    for (int link = 0; link < 4; ++link) {
        platform::HtmlActivateLink(view.GetSafeHwnd(), link);
        driver_.RunUntilIdle();
        EXPECT_EQ(view.GetLocationURL(), page_);
    }
    EXPECT_EQ(beeps_, 1);
    // The second text ends at the bar, since nothing follows the prefix in that link.
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Unexpected Command|beep", u"Unexpected Command|"}));
    EXPECT_TRUE(IsIconic(mainWindow.GetSafeHwnd()));
    // An ordinary link navigates and the history's command state reaches the dialog.
    platform::HtmlActivateLink(view.GetSafeHwnd(), 4);
    driver_.RunUntilIdle();
    EXPECT_NE(view.GetLocationURL(), page_);
    EXPECT_FALSE(host.states.empty());
    EXPECT_EQ(host.states.back().first, static_cast<WPARAM>(CSC_NAVIGATEBACK));
    // mainWindow is declared after application and so destroyed before it; clearing the pointer
    // keeps it from outliving the window.
    application.m_pMainWnd = nullptr;
}

TEST_F(HtmlCtrlTest, AMissingPlaceholderFailsAndARightClickDoesNotActivate) {
    HostDialog host;
    ASSERT_TRUE(host.Create(FlashNoticeTemplate));
    CHtmlCtrl view;
    EXPECT_FALSE(view.CreateFromStatic(4711, &host));
    // A failed lookup has to leave the parent as it was, so the real placeholder is still there
    // for the successful call that follows.
    EXPECT_NE(GetDlgItem(host.GetSafeHwnd(), FlashNoticePage), nullptr);
    ASSERT_TRUE(view.CreateFromStatic(FlashNoticePage, &host));
    // The high word of lParam carries the mouse message, the only thing that differs between these
    // two calls.
    EXPECT_EQ(SendMessageW(view.GetSafeHwnd(), WM_MOUSEACTIVATE, 0, MAKELPARAM(1, WM_RBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_NE(SendMessageW(view.GetSafeHwnd(), WM_MOUSEACTIVATE, 0, MAKELPARAM(1, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
}

TEST_F(HtmlCtrlTest, TheCompletionFlagIsSeenByAPollingThread) {
    HostDialog host;
    ASSERT_TRUE(host.Create(FlashNoticeTemplate));
    CHtmlCtrl view;
    ASSERT_TRUE(view.CreateFromStatic(FlashNoticePage, &host));
    // Lowered before the worker starts, and the load begins only after that, so the worker can see
    // true only through this load.
    view.SetDocumentComplete(false);
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        // At most 2000 waits of a millisecond, so a load that never completes fails the test
        // instead of hanging it in join.
        for (int i = 0; i < 2000 && !view.IsDocumentComplete(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = view.IsDocumentComplete();
    });
    view.Navigate2(page_.c_str());
    // This thread keeps handling messages while the worker polls; blocking in join right away
    // would leave nobody to run the message loop.
    for (int i = 0; i < 200 && !seen; ++i) {
        driver_.RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_TRUE(seen);
}

class UpdateOfferTest : public ::testing::Test, protected tessaro::testing::ProfileFixture {
protected:
    // A file that does not exist reads as an empty text, so that is how the test sees that nothing
    // was stored.
    std::string Campaigns() {
        std::ifstream in(root.path() / "home" / "mcs.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(UpdateOfferTest, CloseWithTheBoxTickedStoresTheCampaignOnce) {
    MakeProfile(u"home", u"pw");
    OpenProfile(u"home", u"pw");
    std::ofstream(root.path() / "offer.html") << "<html><body>Offer</body></html>";
    // Closing without the tick may store nothing. The first tick writes the campaign number 4711,
    // and the second must not add it again, so the file ends as a single line.
    for (bool ticked : {false, true, true}) {
        CDialogUpdate offer(u"file://" + root.Wide("offer.html"), u"New version", 4711, nullptr);
        driver.WhenDialogAppears(UpdateOfferTemplate, [&](HWND window) {
            EXPECT_EQ(CWnd::FromHandle(window)->GetWindowText(), u"New version");
            EXPECT_EQ(GetDlgItem(window, UpdateOfferPage), offer.Page().GetSafeHwnd());
            if (ticked)
                driver.ClickItem(window, UpdateOfferCheck);
            driver.ClickItem(window, UpdateOfferClose);
        });
        EXPECT_EQ(offer.DoModal(), IDNO);
        if (!ticked) {
            EXPECT_EQ(Campaigns(), "");
        }
    }
    EXPECT_EQ(Campaigns(), "4711\n");
}

} // namespace
