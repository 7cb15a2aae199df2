/*
 * Runs the picker against real browser windows and folders on a temporary drive. GetFolder blocks
 * until its dialog closes, so each test first gives the driver a handler, which inspects the
 * dialog and clicks OK or Cancel in it. Handlers store what they saw in locals captured by
 * reference, and the expectations on those locals follow once the call has returned.
 */
#include "tessaro/ui/framework/dir_dialog.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/shell/folder_browser.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/user_interface_services.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::testing::PostClick;

// The caret item is the tree's selection; the result is null when there is none.
HTREEITEM Selected(HWND dialog) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(GetDlgItem(dialog, FolderBrowserTreeId), TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// The tree writes the text into the local buffer, which starts zeroed, so a request that fills in
// nothing yields an empty name.
std::u16string SelectedName(HWND dialog) {
    WCHAR text[MAX_PATH] = {};
    TVITEMW wanted{};
    wanted.mask = TVIF_TEXT | TVIF_HANDLE;
    wanted.hItem = Selected(dialog);
    wanted.pszText = text;
    wanted.cchTextMax = MAX_PATH;
    SendMessageW(GetDlgItem(dialog, FolderBrowserTreeId), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&wanted));
    return text;
}

class DirDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive.MakeFolder("docs/2024");
        drive.MakeFolder("docs/archive");
        // The link leads to an existing folder, so the picker can refuse it only for being a link,
        // not for a missing target.
        std::filesystem::create_directory_symlink(drive.Root() / "docs/archive", drive.Root() / "docs/shortcut");
    }

    platform::testing::WindowDriver driver;
    platform::testing::TemporaryDrive drive;
};

TEST_F(DirDialogTest, ItOpensOnTheInitialFolderOrTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is put back at the end for later
    // tests.
    const auto saved = std::filesystem::current_path();
    // Differs from the initial folder used below, so the two rounds have different answers: 2024
    // when an initial folder is given, archive when the picker falls back to the current
    // directory.
    std::filesystem::current_path(drive.Root() / "docs/archive");
    for (const bool withInitial : {true, false}) {
        CDirDialog picker;
        picker.m_strTitle = u"Restore to";
        if (withInitial)
            picker.m_strInitDir = drive.Path("docs/2024");
        std::u16string shown;
        DWORD style = 0;
        driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
            shown = SelectedName(dialog);
            style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
            // Without this click the modal loop would keep running and GetFolder would not return.
            PostClick(GetDlgItem(dialog, IDOK));
        });
        EXPECT_TRUE(picker.GetFolder());
        // The streamed flag tells which of the two rounds failed.
        EXPECT_TRUE(shown == (withInitial ? u"2024" : u"archive")) << withInitial;
        EXPECT_TRUE(picker.m_strSelDir == drive.Path(withInitial ? "docs/2024" : "docs/archive")) << withInitial;
        EXPECT_EQ(style & WS_EX_CONTEXTHELP, 0u);
    }
    std::filesystem::current_path(saved);
}

TEST_F(DirDialogTest, AShortcutCannotBeChosenAndCancelKeepsTheLastChoice) {
    CDirDialog picker;
    // A marker that no real choice could produce, to show that Cancel leaves the member alone.
    picker.m_strSelDir = u"kept";
    picker.m_strInitDir = drive.Path("docs/2024");
    // Both flags start opposite to the expected result, so the test also fails if the handler
    // never runs.
    bool okAtStart = false;
    bool okOnShortcut = true;
    driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        okAtStart = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        // Sent, not posted: the selection has been handled when the call returns, so the next line
        // reads the resulting state of OK. The temporary path string lives until the end of this
        // statement, long enough for the call.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(drive.Path("docs/shortcut").c_str()));
        okOnShortcut = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(picker.GetFolder());
    EXPECT_TRUE(okAtStart);
    EXPECT_FALSE(okOnShortcut);
    EXPECT_TRUE(picker.m_strSelDir == u"kept");
}

// A picker opened while another is open (from a window the first left enabled): the
// tray knows the newer while it is open, and the first again once it closed.
TEST_F(DirDialogTest, APickerOpenedOverAnotherHandsTheTrayBackTheFirstWhenItCloses) {
    // The known handle should go from null to the first dialog, to the second, back to the first,
    // and to null again.
    CDirDialog first;
    first.m_strInitDir = drive.Path("docs/2024");
    HWND firstWindow = nullptr;
    HWND knownWhileSecondOpen = nullptr;
    HWND knownAfterSecond = nullptr;
    driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        firstWindow = dialog;
        // Registered inside the first handler, when the first dialog has already appeared, so this
        // one is for the second.
        driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND second) {
            // Compared while the second dialog is still open; a mismatch is stored as null and
            // fails the check after both have closed.
            knownWhileSecondOpen = second == OpenFolderBrowseWindow() ? second : nullptr;
            PostClick(GetDlgItem(second, IDCANCEL));
        });
        CDirDialog second;
        second.m_strInitDir = drive.Path("docs/archive");
        // Runs a nested modal loop inside the first dialog's handler. When it returns, the second
        // scope has ended, so the handle read next must be the first dialog's.
        EXPECT_FALSE(second.GetFolder());
        knownAfterSecond = OpenFolderBrowseWindow();
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(first.GetFolder());
    EXPECT_NE(knownWhileSecondOpen, nullptr);
    EXPECT_NE(knownWhileSecondOpen, firstWindow);
    EXPECT_EQ(knownAfterSecond, firstWindow);
    EXPECT_EQ(OpenFolderBrowseWindow(), nullptr);
}

// Adds nothing to Observable; the test registers it as the tray and sends the notifications
// through it.
class PickerTray : public Observable {};

// The tray hides the open picker with the program's windows and brings it back with them.
TEST_F(DirDialogTest, TheTrayHidesAndShowsAnOpenPickerWithTheProgramsWindows) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    tessaro::testing::EnglishTexts texts;
    PickerTray tray;
    // Keeps a pointer to a local object, so the registration has to be cleared before the test
    // ends.
    CDialogFather::SetTrayWindow(&tray, nullptr);
    tessaro::testing::PlainDialog owner;
    ASSERT_TRUE(owner.Create(MessageBoxTemplate));
    owner.ShowWindow(SW_SHOW);
    const auto notify = [&](int event) {
        CTrayNotification notification(event);
        tray.SetChanged();
        tray.NotifyObservers(&notification);
    };

    // Unlike the pickers in the earlier tests, this one has an owner window, whose visibility is
    // checked together with the dialog's.
    CDirDialog picker(owner.GetSafeHwnd());
    picker.m_strInitDir = drive.Path("docs/2024");
    bool openWhileShown = false;
    bool hiddenWithOwner = false;
    bool shownAgain = false;
    driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        openWhileShown = OpenFolderBrowseWindow() == dialog;
        notify(EVENT_TRAY_HIDE);
        // Read straight after the notification, inside the handler, while the picker is still
        // open. Both windows must be hidden for the flag to be set, and both visible again for the
        // next one.
        hiddenWithOwner = !IsWindowVisible(dialog) && !owner.IsWindowVisible();
        notify(EVENT_TRAY_SHOW);
        shownAgain = IsWindowVisible(dialog) && owner.IsWindowVisible();
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(picker.GetFolder());
    EXPECT_TRUE(openWhileShown);
    EXPECT_TRUE(hiddenWithOwner);
    EXPECT_TRUE(shownAgain);
    // Closed, the picker is nothing the tray could show again.
    EXPECT_EQ(OpenFolderBrowseWindow(), nullptr);
    // Repeats the round trip with no picker open; the owner must still come back.
    notify(EVENT_TRAY_HIDE);
    notify(EVENT_TRAY_SHOW);
    EXPECT_TRUE(owner.IsWindowVisible());
    owner.DestroyWindow();
    // Done before the local tray goes out of scope, so that no later test meets a pointer to a
    // dead object.
    CDialogFather::SetTrayWindow(nullptr, nullptr);
}

// The program's user interface registers its picker for the layers below: it opens on
// the initial folder given and hands back the choice; Cancel hands back nothing; once
// the user interface is gone, nothing is registered.
TEST_F(DirDialogTest, TheProgramsPickerIsRegisteredForTheLayersBelowWhileTheUserInterfaceLives) {
    {
        // The inner block ends the life of this object before the last check, which expects the
        // registration to be gone.
        UserInterfaceServices services;
        IFolderPicker* picker = RegisteredFolderPicker();
        // Stops the test here, because the pointer is dereferenced below.
        ASSERT_NE(picker, nullptr);
        std::u16string shown;
        driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
            shown = SelectedName(dialog);
            PostClick(GetDlgItem(dialog, IDOK));
        });
        std::u16string chosen = u"unchanged";
        // The null parent also covers a picker without an owner window.
        EXPECT_TRUE(picker->PickFolder(chosen, u"Export to", nullptr, drive.Path("docs/2024")));
        EXPECT_TRUE(shown == u"2024");
        EXPECT_TRUE(chosen == drive.Path("docs/2024"));

        driver.WhenDialogAppears(FolderBrowserTemplate,
                                 [&](HWND dialog) { PostClick(GetDlgItem(dialog, IDCANCEL)); });
        // Set again because the first pick replaced it; otherwise the check after Cancel would
        // compare with the earlier path.
        chosen = u"unchanged";
        EXPECT_FALSE(picker->PickFolder(chosen, u"Export to", nullptr, drive.Path("docs/archive")));
        EXPECT_TRUE(chosen == u"unchanged");
    }
    EXPECT_EQ(RegisteredFolderPicker(), nullptr);
}

} // namespace
