#include "tessaro/ui/framework/dir_dialog.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/shell/folder_browser.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::testing::PostClick;

HTREEITEM Selected(HWND dialog) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(GetDlgItem(dialog, FolderBrowserTreeId), TVM_GETNEXTITEM, TVGN_CARET, 0));
}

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
        std::filesystem::create_directory_symlink(drive.Root() / "docs/archive", drive.Root() / "docs/shortcut");
    }

    platform::testing::WindowDriver driver;
    platform::testing::TemporaryDrive drive;
};

TEST_F(DirDialogTest, ItOpensOnTheInitialFolderOrTheCurrentDirectory) {
    const auto saved = std::filesystem::current_path();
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
            PostClick(GetDlgItem(dialog, IDOK));
        });
        EXPECT_TRUE(picker.GetFolder());
        EXPECT_TRUE(shown == (withInitial ? u"2024" : u"archive")) << withInitial;
        EXPECT_TRUE(picker.m_strSelDir == drive.Path(withInitial ? "docs/2024" : "docs/archive")) << withInitial;
        EXPECT_EQ(style & WS_EX_CONTEXTHELP, 0u);
    }
    std::filesystem::current_path(saved);
}

TEST_F(DirDialogTest, AShortcutCannotBeChosenAndCancelKeepsTheLastChoice) {
    CDirDialog picker;
    picker.m_strSelDir = u"kept";
    picker.m_strInitDir = drive.Path("docs/2024");
    bool okAtStart = false;
    bool okOnShortcut = true;
    driver.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        okAtStart = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(drive.Path("docs/shortcut").c_str()));
        okOnShortcut = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(picker.GetFolder());
    EXPECT_TRUE(okAtStart);
    EXPECT_FALSE(okOnShortcut);
    EXPECT_TRUE(picker.m_strSelDir == u"kept");
}

} // namespace
