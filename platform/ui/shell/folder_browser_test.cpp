/*
 * Runs SHBrowseForFolderW against a temporary drive and checks which folder comes back, what the
 * tree lists and what the caller's callback is told. The call is modal, so each test first leaves
 * a handler with the window driver, which works the dialog and clicks OK or Cancel, and only then
 * calls Browse. Callback writes what it hears into the fixture's Heard record and steers the
 * dialog from there. Values the handler captures by reference are compared after Browse has
 * returned, when the dialog is gone.
 */
#include "platform/ui/shell/folder_browser.h"

#include "platform/text/encoding.h"
#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/shell/file_info.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::testing::PostClick;

namespace fs = std::filesystem;

// What the callback heard and how it answers, as the program's picker does:
// it preselects `start` and refuses shortcuts.
struct Heard {
    // Read when BFFM_INITIALIZED arrives, so a test may change it up to its call of Browse; when
    // empty, no selection is sent and the dialog keeps its own.
    std::u16string start;
    // In order of arrival, each message with its path or typed text; the text is empty for
    // BFFM_INITIALIZED.
    std::vector<std::pair<UINT, std::u16string>> events;
    // The answer to BFFM_VALIDATEFAILEDW: nonzero keeps the dialog open, zero lets it close.
    int validateAnswer = 0;
};

// `data` is the lParam of the BROWSEINFOW, which SetUp points at the fixture's Heard; that record
// must outlive the dialog.
int Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    Heard& heard = *reinterpret_cast<Heard*>(data);
    if (message == BFFM_INITIALIZED) {
        // Recorded before the selection is sent: SendMessageW can re-enter this callback with
        // BFFM_SELCHANGED before it returns, and the events would then stand in the wrong order.
        heard.events.emplace_back(message, u"");
        if (!heard.start.empty())
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(heard.start.c_str()));
        return 0;
    }
    if (message == BFFM_SELCHANGED) {
        const auto item = reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam);
        heard.events.emplace_back(message, platform::PathOfItemIdList(item));
        // SHGFI_PIDL makes the first argument an item id list instead of a path, hence the cast.
        // The record starts zeroed, so a query that fills in nothing shows no link and leaves OK
        // alone.
        SHFILEINFOW info{};
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES);
        if (info.dwAttributes & SFGAO_LINK)
            SendMessageW(dialog, BFFM_ENABLEOK, 0, 0);
        return 0;
    }
    if (message == BFFM_VALIDATEFAILEDW) {
        heard.events.emplace_back(message, reinterpret_cast<LPCWSTR>(lParam));
        return heard.validateAnswer;
    }
    return 0;
}

HWND TreeOf(HWND dialog) {
    return GetDlgItem(dialog, FolderBrowserTreeId);
}

// Asks the tree to copy the label into a local buffer. The buffer starts zeroed, so an item the
// tree does not answer for reads as an empty text.
std::u16string TextOfItem(HWND tree, HTREEITEM item) {
    WCHAR text[MAX_PATH] = {};
    TVITEMW wanted{};
    wanted.mask = TVIF_TEXT | TVIF_HANDLE;
    wanted.hItem = item;
    wanted.pszText = text;
    wanted.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&wanted));
    return text;
}

// The relation goes in wParam and the item it starts from in lParam; TVGN_ROOT and TVGN_CARET need
// no starting item, so callers pass null for them.
HTREEITEM Next(HWND tree, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// Takes the first child, then follows its siblings until null, so the names keep the tree's order
// and go one level deep.
std::vector<std::u16string> ChildrenOf(HWND tree, HTREEITEM item) {
    std::vector<std::u16string> names;
    for (HTREEITEM child = Next(tree, item, TVGN_CHILD); child != nullptr; child = Next(tree, child, TVGN_NEXT))
        names.push_back(TextOfItem(tree, child));
    return names;
}

class FolderBrowserTest : public ::testing::Test {
protected:
    // Besides two plain folders, `docs` gets a dot folder, a file and a link to a folder, so that
    // a listing shows what is left out and what stays. The flags ask for no edit field; tests that
    // type a path add it.
    void SetUp() override {
        drive_.MakeFolder("docs/2024");
        drive_.MakeFolder("docs/archive");
        drive_.MakeFolder("docs/.hidden");
        drive_.MakeFile("docs/notes.txt");
        fs::create_directory_symlink(drive_.Root() / "docs/archive", drive_.Root() / "docs/shortcut");
        heard_.start = drive_.Path("docs/2024");
        info_.lpszTitle = u"Restore to";
        info_.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS;
        info_.pszDisplayName = displayName_;
        info_.lpfn = Callback;
        info_.lParam = reinterpret_cast<LPARAM>(&heard_);
    }

    // Runs the picker; the chosen path, empty when none.
    std::u16string Browse() {
        // Null becomes an empty text, which is how the tests recognise a cancelled dialog.
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info_);
        if (chosen == nullptr)
            return {};
        WCHAR path[MAX_PATH];
        EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
        LPMALLOC allocator = nullptr;
        EXPECT_EQ(SHGetMalloc(&allocator), S_OK);
        // The list belongs to the caller. It is freed through the shell's allocator, one of the
        // ways the picker promises, after the path has been copied out.
        allocator->Free(chosen);
        allocator->Release();
        return path;
    }

    platform::testing::WindowDriver driver_;
    platform::testing::TemporaryDrive drive_;
    Heard heard_;
    BROWSEINFOW info_{};
    WCHAR displayName_[MAX_PATH] = {};
};

TEST_F(FolderBrowserTest, TheStartFolderIsSelectedAndConfirmed) {
    std::u16string shown;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        HWND tree = TreeOf(dialog);
        shown = TextOfItem(tree, Next(tree, nullptr, TVGN_CARET));
        // Holds whether the field is missing or merely hidden: either makes the left side false.
        EXPECT_EQ(GetDlgItem(dialog, FolderBrowserEditId) != nullptr && IsWindowVisible(GetDlgItem(dialog, FolderBrowserEditId)), FALSE);
        PostClick(GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(Browse(), drive_.Path("docs/2024"));
    EXPECT_EQ(shown, u"2024");
    EXPECT_EQ(std::u16string(displayName_), u"2024");
    // Initialised first, then told of the selection it made.
    ASSERT_EQ(heard_.events.size(), 2u);
    EXPECT_EQ(heard_.events[0].first, BFFM_INITIALIZED);
    // Two events and no more: the selection sent from the callback is reported once, and no
    // earlier default selection is reported.
    EXPECT_EQ(heard_.events[1], std::make_pair(BFFM_SELCHANGED, drive_.Path("docs/2024")));
}

TEST_F(FolderBrowserTest, ATreeListsFoldersOnlyInNameOrder) {
    std::vector<std::u16string> listed;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        HWND tree = TreeOf(dialog);
        // The selected item is `2024`, so its parent is `docs`, whose children are listed.
        listed = ChildrenOf(tree, Next(tree, Next(tree, nullptr, TVGN_CARET), TVGN_PARENT));
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(Browse(), u"");
    // `notes.txt` and `.hidden` are missing, while the link to a folder counts as a folder.
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"2024", u"archive", u"shortcut"}));
}

TEST_F(FolderBrowserTest, AFolderWhoseNameIsNoTextIsLeftOutAndOddTextsShow) {
    // Chosen, the first would come back as the path of the second.
    drive_.MakeFolder("docs/bad\xff");
    // These three bytes are U+FFFD in UTF-8. The byte 0xff above is not valid UTF-8, and a lossy
    // conversion would turn it into the same character, giving two folders one path.
    drive_.MakeFolder("docs/bad\xef\xbf\xbd");
    drive_.MakeFolder("docs/two\nlines");
    std::vector<std::u16string> listed;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        HWND tree = TreeOf(dialog);
        listed = ChildrenOf(tree, Next(tree, Next(tree, nullptr, TVGN_CARET), TVGN_PARENT));
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(Browse(), u"");
    // One `bad` entry, not two, and the line break in the last name is kept.
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"2024", u"archive", u"bad\uFFFD", u"shortcut", u"two\nlines"}));
}

TEST_F(FolderBrowserTest, AShortcutCannotBeChosen) {
    // Starts true so that the check below fails if the handler never runs.
    bool okEnabled = true;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        // Callback hears of this selection, finds SFGAO_LINK and disables OK before the next line
        // looks at the button. The temporary path lives until SendMessageW returns.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(drive_.Path("docs/shortcut").c_str()));
        okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        // Enter (the dialog's OK command) does not take it either.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    // Had the OK command been accepted, the shortcut's path would come back here instead of
    // nothing.
    EXPECT_EQ(Browse(), u"");
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(heard_.events.back(), std::make_pair(BFFM_SELCHANGED, drive_.Path("docs/shortcut")));
}

TEST_F(FolderBrowserTest, AHiddenFolderCanStillBeSelected) {
    // The tree's listing leaves this folder out, so selecting it by path has to work without a
    // listed entry to find.
    heard_.start = drive_.Path("docs/.hidden");
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) { PostClick(GetDlgItem(dialog, IDOK)); });
    EXPECT_EQ(Browse(), drive_.Path("docs/.hidden"));
}

TEST_F(FolderBrowserTest, AMissingStartFolderLeavesTheFirstDriveSelected) {
    heard_.start = drive_.Path("docs/gone");
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) { PostClick(GetDlgItem(dialog, IDOK)); });
    // The failed selection neither closes the dialog nor clears the tree: OK returns the root that
    // was selected before.
    EXPECT_EQ(Browse(), u"C:\\");
}

TEST_F(FolderBrowserTest, ATypedFolderIsValidatedByTheCaller) {
    info_.ulFlags |= BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    heard_.validateAnswer = 1; // keep the dialog open: the second answer is taken
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, FolderBrowserEditId)));
        // A relative text is completed from the selected folder: with `docs/2024` selected,
        // `missing` is reported as `docs/2024/missing`.
        SetDlgItemTextW(dialog, FolderBrowserEditId, u"missing");
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        // A typed folder that exists is taken as it is.
        SetDlgItemTextW(dialog, FolderBrowserEditId, drive_.Path("docs/archive").c_str());
        PostClick(GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(Browse(), drive_.Path("docs/archive"));
    // Being last, the failed validation also shows that accepting the second text brought neither
    // another validation nor a selection event.
    EXPECT_EQ(heard_.events.back(), std::make_pair(BFFM_VALIDATEFAILEDW, drive_.Path("docs/2024/missing")));
}

// The user reads and types the paths of the disk: a drive shows as the folder it is
// mounted on, and a typed path of the disk is taken; the caller gets the program's form.
TEST_F(FolderBrowserTest, DrivesShowAsTheirFoldersAndATypedPathOfTheDiskIsTaken) {
    info_.ulFlags |= BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    // With no start folder the callback sends no selection, so the first root stays selected and
    // the field shows it.
    heard_.start.clear();
    std::vector<std::u16string> roots;
    std::u16string field;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        HWND tree = TreeOf(dialog);
        for (HTREEITEM root = Next(tree, nullptr, TVGN_ROOT); root != nullptr; root = Next(tree, root, TVGN_NEXT))
            roots.push_back(TextOfItem(tree, root));
        WCHAR text[MAX_PATH] = {};
        GetDlgItemTextW(dialog, FolderBrowserEditId, text, MAX_PATH);
        field = text;
        // Typed as the disk's own path with a trailing slash; the picker must map it back to the
        // drive form that drive_.Path gives.
        SetDlgItemTextW(dialog, FolderBrowserEditId,
                        platform::Utf8ToUtf16((drive_.Root() / "docs" / "archive").string() + "/").c_str());
        PostClick(GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(Browse(), drive_.Path("docs/archive"));
    EXPECT_EQ(roots, (std::vector<std::u16string>{u"/", platform::Utf8ToUtf16(drive_.Root().string())}));
    // The field shows the first root by its folder, although choosing that root returns `C:\`.
    EXPECT_EQ(field, u"/");
    EXPECT_EQ(std::u16string(displayName_), u"archive");
    EXPECT_EQ(heard_.events.back().first, static_cast<UINT>(BFFM_SELCHANGED)) << "no validation asked";

    // A drive chosen is named by its folder too.
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) { PostClick(GetDlgItem(dialog, IDOK)); });
    EXPECT_EQ(Browse(), u"C:\\");
    // The display name follows the tree's label while the returned path keeps the drive letter.
    EXPECT_EQ(std::u16string(displayName_), u"/");
}

TEST_F(FolderBrowserTest, TheStatusLineShowsWhatTheCallerSays) {
    info_.ulFlags |= BIF_STATUSTEXT;
    std::u16string status;
    driver_.WhenDialogAppears(FolderBrowserTemplate, [&](HWND dialog) {
        // Sent by the handler in the caller's place; the text travels in lParam and is read back
        // from the status control before the dialog is cancelled.
        SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(u"D:\\docs"));
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog, FolderBrowserStatusId, text, 64);
        status = text;
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    Browse();
    EXPECT_EQ(status, u"D:\\docs");
}

} // namespace
