/*
 * Runs the container modally around a small counting page and checks its geometry, its buttons and
 * how it tells the page about leaving. The test driver's callback does the work inside DoModal,
 * because the container's window exists only while that call runs. Update is called directly to
 * play the end of the synchronisation. The results and the page's counters are checked after
 * DoModal returns.
 */
#include "tessaro/ui/dialogs/container_dialog.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/dialogs/small_prompts.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

// A page that counts how it was left and remembers the observer it was given, so a test can tell
// Next from Back and notice a double call.
class TestChild : public CDialog, public ISetUpChildDialog {
public:
    TestChild() : CDialog(NewFolderTemplate, nullptr) {}
    // A page is a child window, as the wizard's templates make them.
    bool Make() {
        if (!Create(NewFolderTemplate))
            return false;
        // Turns the created popup into a captionless child window, the form in which the container
        // can hold it.
        ModifyStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_CHILD);
        return true;
    }
    int CloseOnNext() override {
        ++nexts;
        return 0;
    }
    int CloseOnBack() override {
        ++backs;
        return 0;
    }
    void AttachContainer(Observer* observer) override { container = observer; }
    int nexts = 0;
    int backs = 0;
    Observer* container = nullptr;
};

// Screen coordinates, so rectangles of the page and of the container can be subtracted from each
// other.
RECT Outer(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

class ContainerDialogTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

TEST_F(ContainerDialogTest, TheChildIsPlacedInTheFrameAndTheWindowFitsIt) {
    TestChild child;
    ASSERT_TRUE(child.Make());
    // Measured before the container takes the page over, because the placing makes it 10 pixels
    // narrower.
    const RECT childBefore = Outer(child.GetSafeHwnd());
    CContainerDialog container(&child, false, false, nullptr);
    // The constructor alone attaches the container, before DoModal makes a window.
    EXPECT_EQ(child.container, &container);
    driver_.WhenDialogAppears(ContainerTemplate, [&](HWND window) {
        const RECT outer = Outer(window);
        EXPECT_EQ(outer.right - outer.left, childBefore.right - childBefore.left + 30);
        // Without a banner the extra height is 30 around the page plus 90 for the buttons, 120
        // together.
        EXPECT_EQ(outer.bottom - outer.top, childBefore.bottom - childBefore.top + 120);
        const RECT inner = Outer(child.GetSafeHwnd());
        EXPECT_EQ(GetParent(child.GetSafeHwnd()), window);
        // The frame begins 15 pixels in and the page sits 5 further inside it, which gives 20 here
        // and takes 5 from each side of the width below.
        EXPECT_EQ(inner.left - outer.left, 20);
        EXPECT_EQ(inner.right - inner.left, childBefore.right - childBefore.left - 10);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, ContainerNextButton)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, ContainerBackButton)));
        // The synchronisation's end shows Next (and Back only in finish mode).
        CSyncNotification finished(EVENT_SYNC_FINISHED);
        // The container looks at the notification and not at its source, so a null source is
        // enough.
        container.Update(nullptr, &finished);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, ContainerNextButton)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, ContainerBackButton)));
        driver_.ClickItem(window, ContainerNextButton);
    });
    EXPECT_EQ(container.DoModal(), IDOK);
    EXPECT_EQ(container.GetResult(), 1);
    EXPECT_EQ(child.nexts, 1);
    EXPECT_EQ(child.backs, 0);
}

// Guards against the page being told twice when one closing passes through both OnClose and
// OnCancel.
TEST_F(ContainerDialogTest, TheCloseBoxLeavesTheChildBackwardsOnce) {
    TestChild child;
    ASSERT_TRUE(child.Make());
    CContainerDialog container(&child, true, false, nullptr);
    // Posted and not sent, so the modal loop handles the close after this callback has returned.
    driver_.WhenDialogAppears(ContainerTemplate, [&](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
    container.DoModal();
    EXPECT_EQ(child.backs, 1);
}

TEST_F(ContainerDialogTest, FinishModeNamesTheProductAfterCloseButBeforeItInGerman) {
    // One language for each word order: 7 is the value the container treats as German, and 1 takes
    // the other branch.
    for (int language : {1, 7}) {
        GetLocalization().SetLanguage(language);
        TestChild child;
        ASSERT_TRUE(child.Make());
        CContainerDialog container(&child, true, true, nullptr);
        std::u16string back;
        std::u16string expected;
        driver_.WhenDialogAppears(ContainerTemplate, [&](HWND window) {
            // Read while the window is up; the comparison comes after DoModal, when the item can
            // no longer be asked.
            back = CWnd::FromHandle(window)->GetDlgItemText(ContainerBackButton);
            const std::u16string close = CDialogFather::MessageText(546);
            const std::u16string product = CDialogFather::ProductDisplayName();
            expected = language == 7 ? product + u" " + close : close + u" " + product;
            CSyncNotification finished(EVENT_SYNC_FINISHED);
            container.Update(nullptr, &finished);
            // Unlike in the first test, finish mode is on, so the same notification reveals Back
            // too.
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, ContainerBackButton)));
            driver_.ClickItem(window, ContainerBackButton);
        });
        EXPECT_EQ(container.DoModal(), IDCANCEL);
        EXPECT_EQ(container.GetResult(), 2);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(child.backs, 1);
    }
    // The language belongs to the shared localization object, so it is put back for the tests that
    // follow.
    GetLocalization().SetLanguage(1);
}

} // namespace
