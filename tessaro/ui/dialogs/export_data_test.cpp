/*
 * Runs the export dialog against a real profile and store with five folders, and checks what is
 * shown, what OK does and what stays unchanged. The fixture makes the profile and fills the store;
 * the helpers find tree items by name and click their boxes by position. Each test registers its
 * callback before DoModal, and any answer to a nested dialog or message is lined up before the
 * click that opens it, since that click does not return until the nested window has closed.
 * Results kept in the dialog object are read after DoModal.
 */
#include "tessaro/ui/dialogs/export_data.h"

#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/chose_mailer.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/dialogs/test_support/store_items.h"
#include "tessaro/interfaces/folder_picker.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "testing/files/scoped_environment.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tessaro::testing;

// Walks the siblings from `from` and looks below each one before going on to the next, so the
// first match from the top wins. Null means that the name is nowhere in that part of the tree.
HTREEITEM Find(HWND tree, HTREEITEM from, const std::u16string& name) {
    for (HTREEITEM item = from; item != nullptr;
         item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        char16_t text[128] = {};
        TVITEMW data{};
        data.mask = TVIF_TEXT;
        data.hItem = item;
        data.pszText = text;
        data.cchTextMax = 128;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
        if (name == text)
            return item;
        HTREEITEM child =
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        if (HTREEITEM found = child != nullptr ? Find(tree, child, name) : nullptr)
            return found;
    }
    return nullptr;
}

HTREEITEM Find(HWND tree, const std::u16string& name) {
    return Find(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), name);
}

bool IsChecked(HWND tree, HTREEITEM item) {
    // The state holds other bits as well, so it is masked before the comparison with image 2, the
    // checked box.
    return (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) &
            TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

// Counts the parents: Inbox gives 0, Work 1 and Old 2.
int Depth(HWND tree, HTREEITEM item) {
    int depth = 0;
    while ((item = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)))) != nullptr)
        ++depth;
    return depth;
}

// A click on the item's check box, as the user makes it.
void ClickBox(platform::testing::TestDriver& driver, HWND tree, HTREEITEM item) {
    // TVM_GETITEMRECT reads the item's handle from the start of the rectangle it is about to fill,
    // hence the write through a cast.
    RECT row{};
    *reinterpret_cast<HTREEITEM*>(&row) = item;
    SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row));
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    // One indent for each level, one more for the column before the box, then 6 pixels into the
    // box. With an indent of 19, Work at depth 1 is clicked at 2 * 19 + 6 = 44. The place has to
    // be right because OnClickTree tests the cursor's position.
    driver.Click(tree, POINT{(Depth(tree, item) + 1) * indent + 6, (row.top + row.bottom) / 2});
}

class ExportDataTest : public ::testing::Test, protected ProfileFixture {
protected:
    void SetUp() override {
        // Set before the profile is made, so that paths worked out from the home folder stay
        // inside the test's own root.
        environment_.Set("HOME", root.Narrow("home"));
        MakeProfile(u"home", u"pw");
        profile_ = &OpenProfile(u"home", u"pw");
        tvnDB::CSQLLiteDB_v40& store = *profile_->GetDB();
        // Inbox holds Work, which holds Old, all of type 2; Contacts is of type 4 and Documents of
        // type 512. Old alone is stored with the last flag false, and the folder choice refuses
        // it.
        std::vector<tvnItem::CSuperItem> items = {
            StoreFolder(u"inbox", u"ROOT", u"Inbox", 2, true),
            StoreFolder(u"work", u"inbox", u"Work", 2, true),
            StoreFolder(u"old", u"work", u"Old", 2, false),
            StoreFolder(u"contacts", u"ROOT", u"Contacts", 4, true),
            StoreFolder(u"docs", u"ROOT", u"Documents", 512, true),
        };
        for (auto& item : items)
            ASSERT_EQ(store.InsertItem(&item), 0);
        // Makes the mail-client question independent of the machine; with this answer its Outlook
        // choice is disabled, as the first test checks.
        CDialogChoseMailer::SetOutlookProbeForTests([] { return 1; });
    }
    // The probe is set on the class, not on an object, so it would otherwise last into later
    // tests.
    void TearDown() override { CDialogChoseMailer::SetOutlookProbeForTests(nullptr); }

    int ProfileSelectionSize() {
        tvnSync::FolderList list;
        profile_->GetSyncOption()->GetSelectedFolderList(list);
        // The size is taken before the list is given back to the options that filled it.
        const int size = static_cast<int>(list.size());
        profile_->GetSyncOption()->FreeFolderList(list);
        return size;
    }

    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::IProfile* profile_ = nullptr;
};

TEST_F(ExportDataTest, CheckingAFolderChecksItsSubFoldersInTheWorkingCopyOnly) {
    const int before = ProfileSelectionSize();
    CExportData dialog(ExportPersonalData, ExportModeExport, nullptr);
    std::vector<bool> checks;
    driver.WhenDialogAppears(ExportTemplate, [&](HWND window) {
        HWND tree = GetDlgItem(window, ExportTree);
        // Old is listed although it is not synchronised: the tree filters by type only. An ASSERT
        // in here leaves the callback, not the test.
        ASSERT_NE(Find(tree, u"Old"), nullptr);
        EXPECT_EQ(Find(tree, u"Documents"), nullptr);
        ClickBox(driver, tree, Find(tree, u"Inbox"));
        checks = {IsChecked(tree, Find(tree, u"Inbox")), IsChecked(tree, Find(tree, u"Work")),
                  IsChecked(tree, Find(tree, u"Old")), IsChecked(tree, Find(tree, u"Contacts"))};
        // Work was checked by the click on Inbox, so this click clears it and Old, while Inbox
        // above keeps its check.
        ClickBox(driver, tree, Find(tree, u"Work"));
        checks.push_back(IsChecked(tree, Find(tree, u"Old")));
        checks.push_back(IsChecked(tree, Find(tree, u"Inbox")));
        // The mail-client question cancelled: the dialog stays, its checks as they were.
        driver.WhenDialogAppears(ChoseMailerTemplate, [&](HWND chooser) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(chooser, ChoseMailerOutlookRadio)));
            EXPECT_EQ(SendMessageW(GetDlgItem(chooser, ChoseMailerSystemRadio), BM_GETCHECK, 0, 0), BST_CHECKED);
            driver.ClickItem(chooser, IDCANCEL);
        });
        // The question opens and is cancelled inside this click, so the next lines already see the
        // dialog after the refusal.
        driver.ClickItem(window, IDOK);
        EXPECT_TRUE(IsWindowVisible(window));
        checks.push_back(IsChecked(tree, Find(tree, u"Inbox")));
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // After the click on Inbox: Inbox, Work and Old checked, Contacts not. After the click on
    // Work: Old cleared, Inbox kept. The last value is Inbox after the cancelled question.
    EXPECT_EQ(checks, (std::vector<bool>{true, true, true, false, false, true, true}));
    tvnSync::FolderList working;
    dialog.WorkingOptions()->GetSelectedFolderList(working);
    // Three folders were added and two taken out again, which leaves one more than before.
    EXPECT_EQ(working.size(), static_cast<std::size_t>(before) + 1);
    dialog.WorkingOptions()->FreeFolderList(working);
    EXPECT_EQ(ProfileSelectionSize(), before);
}

TEST_F(ExportDataTest, FolderChoiceTakesOnlyASynchronisedFolder) {
    // Old has to be refused and Work accepted, each with a new dialog so that no earlier choice is
    // left over.
    for (const std::u16string& pick : {std::u16string(u"Old"), std::u16string(u"Work")}) {
        CExportData dialog(ExportPersonalData, ExportModeFolderChoice, nullptr);
        std::u16string told;
        bool checkBoxes = true;
        driver.WhenDialogAppears(ExportTemplate, [&](HWND window) {
            HWND tree = GetDlgItem(window, ExportTree);
            checkBoxes = (GetWindowLongPtrW(tree, GWL_STYLE) & TVS_CHECKBOXES) != 0;
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find(tree, pick)));
            // Only the refusal shows a message, so an answer is prepared for that round alone.
            if (pick == u"Old")
                AnswerNextMessage(IDOK, &told);
            driver.ClickItem(window, IDOK);
            // The refusal leaves the dialog open; without this Cancel, DoModal would not return.
            if (pick == u"Old")
                driver.ClickItem(window, IDCANCEL);
        });
        const INT_PTR result = dialog.DoModal();
        EXPECT_FALSE(checkBoxes);
        if (pick == u"Old") {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_NE(told.find(u"non-activated for synchronization folder"), std::u16string::npos);
            EXPECT_EQ(dialog.GetChosenFolderId(), u"");
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dialog.GetChosenFolderId(), u"work");
            EXPECT_EQ(dialog.GetChosenFolderName(), u"Work");
        }
    }
}

TEST_F(ExportDataTest, TheFavouritesKindShowsNoTreeSoNothingCanBeChosen) {
    CExportData dialog(ExportFavourites, ExportModeFolderChoice, nullptr);
    driver.WhenDialogAppears(ExportTemplate, [&](HWND window) {
        EXPECT_EQ(SendMessageW(GetDlgItem(window, ExportTree), TVM_GETCOUNT, 0, 0), 0);
        // With no item in the tree, OK ends in the same refusal as for a folder that is not
        // synchronised, and its message needs an answer.
        AnswerNextMessage(IDOK);
        driver.ClickItem(window, IDOK);
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The label names the documents folder while the destination stays empty; the report then shows
// that an empty destination leads to that same folder.
TEST_F(ExportDataTest, AFilesExportShowsTheDocumentsFolderAndPassesAnEmptyDestination) {
    const int before = ProfileSelectionSize();
    CExportData dialog(ExportDocumentFiles, ExportModeExport, nullptr);
    std::u16string label;
    bool copyInShown = false;
    std::u16string report;
    driver.WhenDialogAppears(ExportTemplate, [&](HWND window) {
        label = CWnd::FromHandle(window)->GetDlgItemText(ExportDestinationLabel);
        copyInShown = IsWindowVisible(GetDlgItem(window, ExportCopyIn)) != FALSE;
        HWND tree = GetDlgItem(window, ExportTree);
        ASSERT_NE(Find(tree, u"Documents"), nullptr);
        // The mask for files is 512 alone, so the mail folders are missing here, the reverse of
        // the first test.
        EXPECT_EQ(Find(tree, u"Inbox"), nullptr);
        ClickBox(driver, tree, Find(tree, u"Documents"));
        // Answers the outcome message that appears at the end of the export, and keeps its text
        // for the checks below.
        AnswerNextMessage(IDOK, &report);
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_NE(label.find(u"Your files will be copied in : "), std::u16string::npos);
    // The folder as the user knows it on Linux, not in its drive-letter form.
    const std::u16string documents =
        platform::Utf8ToUtf16(platform::KnownPlacePath(platform::KnownPlace::Documents).string());
    EXPECT_NE(label.find(u" : " + documents), std::u16string::npos) << platform::Utf16ToUtf8(label);
    EXPECT_EQ(label.find(u'\\'), std::u16string::npos) << platform::Utf16ToUtf8(label);
    EXPECT_TRUE(copyInShown);
    EXPECT_EQ(dialog.GetDestination(), u"");
    EXPECT_NE(report.find(u"Your data have been correctly copied to"), std::u16string::npos);
    EXPECT_NE(report.find(u"\r\n" + documents), std::u16string::npos) << platform::Utf16ToUtf8(report);
    // The click on Documents changed the working copy only, even though this export ran to its
    // end.
    EXPECT_EQ(ProfileSelectionSize(), before);
}

// A folder picker that answers the folder given.
class PickedFolder : public IFolderPicker {
public:
    // Registered for as long as the object lives. It is declared before the dialog in the test, so
    // it is still there while the dialog runs.
    explicit PickedFolder(std::u16string folder) : folder_(std::move(folder)) { RegisterFolderPicker(this); }
    ~PickedFolder() override { RegisterFolderPicker(nullptr); }
    bool PickFolder(std::u16string& chosen, const std::u16string& title, HWND, const std::u16string&) override {
        askedTitle = title;
        chosen = folder_;
        // An empty folder is answered with false, like a picker the user has cancelled.
        return !folder_.empty();
    }
    std::u16string askedTitle;

private:
    std::u16string folder_;
};

TEST_F(ExportDataTest, CopyInSetsTheDestinationAndAnEmptyAnswerKeepsIt) {
    // The first round stores the picked path. In the second nothing is picked, so the destination
    // keeps its initial empty value, which again equals `picked`.
    for (const std::u16string& picked : {std::u16string(u"C:\\Exported"), std::u16string()}) {
        PickedFolder picker(picked);
        CExportData dialog(ExportDocumentFiles, ExportModeExport, nullptr);
        std::u16string label;
        driver.WhenDialogAppears(ExportTemplate, [&](HWND window) {
            driver.ClickItem(window, ExportCopyIn);
            label = CWnd::FromHandle(window)->GetDlgItemText(ExportDestinationLabel);
            driver.ClickItem(window, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.GetDestination(), picked);
        EXPECT_NE(picker.askedTitle.find(u"Please select a folder location"), std::u16string::npos);
        // The choice is kept in the program's form and shown in the user's.
        if (!picked.empty()) {
            // "C:\Exported" is stored unchanged, while the label shows it as "/Exported".
            EXPECT_NE(label.find(u" : /Exported"), std::u16string::npos) << platform::Utf16ToUtf8(label);
        }
    }
}

} // namespace
