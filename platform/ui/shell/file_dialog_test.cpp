/*
 * Runs the chooser against files on a temporary drive and plays the user through callbacks. A
 * callback must be registered with WhenDialogAppears before GetOpenFileNameW, GetSaveFileNameW or
 * DoModal, because those return only once the dialog has ended. Inside it a test types, selects or
 * reads the list, then confirms or cancels; afterwards it checks the answer, the buffer and the
 * error code. The last tests do the same through CFileDialog and its hook child.
 */
#include "platform/ui/shell/file_dialog.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/shell/cfile_dialog.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::PostClick;

constexpr DWORD ClassicFlags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
constexpr DWORD SeveralFiles = OFN_ALLOWMULTISELECT;
// The literal's own terminator is the second zero that ends the list.
constexpr WCHAR AllFiles[] = u"All Files (*.*)\0*.*\0";
// Two pairs, so nFilterIndex 1 takes texts and logs and 2 takes every file.
constexpr WCHAR TextFiles[] = u"Text (*.txt)\0*.txt;*.log\0All Files (*.*)\0*.*\0";

// Types into the name field and confirms.
void Answer(HWND dialog, const std::u16string& typed) {
    SetDlgItemTextW(dialog, FileDialogNameId, typed.c_str());
    PostClick(GetDlgItem(dialog, IDOK));
}

std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[MAX_PATH] = {};
    GetDlgItemTextW(dialog, id, text, MAX_PATH);
    return text;
}

std::vector<std::u16string> ListOf(HWND dialog) {
    HWND list = GetDlgItem(dialog, FileDialogListId);
    std::vector<std::u16string> entries;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int index = 0; index < count; ++index) {
        WCHAR text[MAX_PATH] = {};
        SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// The texts of a result buffer, up to the empty one.
std::vector<std::u16string> Texts(const WCHAR* buffer) {
    std::vector<std::u16string> texts;
    for (const WCHAR* text = buffer; *text != u'\0'; text += texts.back().size() + 1)
        texts.emplace_back(text);
    return texts;
}

// Gives each test a folder with four files and an empty subfolder, and a record that opens there
// with a filter for every file.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive_.MakeFile("docs/a.txt");
        drive_.MakeFile("docs/b.txt");
        drive_.MakeFile("docs/c.log");
        drive_.MakeFile("docs/photo.jpg");
        drive_.MakeFolder("docs/sub");
        folder_ = drive_.Path("docs");
        record_.lStructSize = sizeof record_;
        record_.lpstrFilter = AllFiles;
        record_.lpstrFile = buffer_.data();
        record_.nMaxFile = static_cast<DWORD>(buffer_.size());
        // The record keeps a bare pointer into folder_, so folder_ must not change while a test
        // uses it.
        record_.lpstrInitialDir = folder_.c_str();
        record_.Flags = ClassicFlags;
    }

    platform::testing::WindowDriver driver_;
    platform::testing::TemporaryDrive drive_;
    std::u16string folder_;
    std::vector<WCHAR> buffer_ = std::vector<WCHAR>(130500, u'\0');
    OPENFILENAMEW record_{};
};

TEST_F(FileDialogTest, ChosenFilesFillTheBufferAsCallersReadIt) {
    // A single name gives one full path, quoted or not, and several give the folder and bare
    // names. The last row shows that a full path comes back as typed, with its ".." kept.
    const struct {
        DWORD flags;
        std::u16string typed;
        std::vector<std::u16string> result;
    } cases[] = {
        {0, u"a.txt", {drive_.Path("docs/a.txt")}},
        {SeveralFiles, u"\"a.txt\"", {drive_.Path("docs/a.txt")}},
        {SeveralFiles, u"\"a.txt\" \"b.txt\" \"c.log\"", {folder_, u"a.txt", u"b.txt", u"c.log"}},
        {0, drive_.Path("docs/sub/../b.txt"), {drive_.Path("docs/sub/../b.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        // A single path ends with one zero, so what a longer result left behind it would be read
        // as further names.
        std::fill(buffer_.begin(), buffer_.end(), u'\0');
        record_.Flags = ClassicFlags | c.flags;
        driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) { Answer(dialog, c.typed); });
        EXPECT_TRUE(GetOpenFileNameW(&record_));
        EXPECT_EQ(Texts(buffer_.data()), c.result);
    }
}

TEST_F(FileDialogTest, SeveralNamesAreRefusedWithoutMultipleSelection) {
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        SetDlgItemTextW(dialog, FileDialogNameId, u"\"a.txt\" \"b.txt\"");
        // Sent, not posted, so the refusal has happened before the cancel is clicked; the chooser
        // must still be open for it.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(GetOpenFileNameW(&record_));
    // 0 marks a cancel, so the refused names left no error behind.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, TheListShowsFoldersThenMatchingFilesAndOpensFolders) {
    record_.lpstrFilter = TextFiles;
    // The first pair holds "*.txt;*.log", which keeps photo.jpg out of the list.
    record_.nFilterIndex = 1;
    std::vector<std::u16string> first;
    std::vector<std::u16string> below;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        first = ListOf(dialog);
        HWND list = GetDlgItem(dialog, FileDialogListId);
        SendMessageW(list, LB_SETSEL, TRUE, 1); // "[sub]"
        // The test sends the double click's notification itself, with the list as lParam, since
        // the chooser reads the selection from that handle.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(FileDialogListId, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
        below = ListOf(dialog);
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(GetOpenFileNameW(&record_));
    EXPECT_EQ(first, (std::vector<std::u16string>{u"[..]", u"[sub]", u"a.txt", u"b.txt", u"c.log"}));
    // The subfolder is empty and not a root, so only the way up is listed.
    EXPECT_EQ(below, (std::vector<std::u16string>{u"[..]"}));
}

TEST_F(FileDialogTest, AFileWhoseNameIsNoTextIsLeftOutAndOddTextsShow) {
    // Chosen, the first would come back as the path of the second.
    drive_.MakeFile("docs/bad\xff.txt");
    // These three bytes are valid UTF-8 for U+FFFD, the character that commonly replaces
    // undecodable bytes, whereas the lone 0xff above is not UTF-8 at all.
    drive_.MakeFile("docs/bad\xef\xbf\xbd.txt");
    drive_.MakeFile("docs/two\nlines.txt");
    std::vector<std::u16string> listed;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        listed = ListOf(dialog);
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(GetOpenFileNameW(&record_));
    // "b.txt" precedes "bad" because a dot sorts before a letter; the line break in the last name
    // is kept.
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"[..]", u"[sub]", u"a.txt", u"b.txt", u"bad\uFFFD.txt", u"c.log",
                                                   u"photo.jpg", u"two\nlines.txt"}));
}

TEST_F(FileDialogTest, TheRootWithoutALetterIsTheRootOfC) {
    record_.lpstrInitialDir = u"\\";
    std::u16string shown;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        shown = ItemText(dialog, FileDialogFolderId);
        PostClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_FALSE(GetOpenFileNameW(&record_));
    // The folder field shows the path after its round trip through the Linux form, which added the
    // drive.
    EXPECT_EQ(shown, u"C:\\");
}

TEST_F(FileDialogTest, SelectingFilesInTheListNamesThem) {
    record_.Flags |= SeveralFiles;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        HWND list = GetDlgItem(dialog, FileDialogListId);
        // Entries 0 and 1 are "[..]" and "[sub]", so the files start at 2 and photo.jpg is at 5.
        SendMessageW(list, LB_SETSEL, TRUE, 2); // a.txt
        SendMessageW(list, LB_SETSEL, TRUE, 5); // photo.jpg
        // This notification makes the chooser write both names, quoted, into the name field, which
        // is where OK reads them.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(FileDialogListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        PostClick(GetDlgItem(dialog, IDOK));
    });
    EXPECT_TRUE(GetOpenFileNameW(&record_));
    EXPECT_EQ(Texts(buffer_.data()), (std::vector<std::u16string>{folder_, u"a.txt", u"photo.jpg"}));
}

TEST_F(FileDialogTest, AFileThatMustExistIsWaitedFor) {
    record_.Flags |= OFN_FILEMUSTEXIST;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        SetDlgItemTextW(dialog, FileDialogNameId, u"missing.txt");
        // The missing file is refused while the chooser stays open, so the same callback can
        // answer again with one that exists.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        Answer(dialog, u"b.txt");
    });
    EXPECT_TRUE(GetOpenFileNameW(&record_));
    EXPECT_EQ(Texts(buffer_.data()), (std::vector<std::u16string>{drive_.Path("docs/b.txt")}));
}

TEST_F(FileDialogTest, ATooSmallBufferIsReportedNotCut) {
    // Far less than the path needs, so nothing of it is written but the length.
    record_.nMaxFile = 5;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) { Answer(dialog, u"a.txt"); });
    EXPECT_FALSE(GetOpenFileNameW(&record_));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // One more than the path's length, for the terminator.
    EXPECT_EQ(buffer_[0], drive_.Path("docs/a.txt").size() + 1);
}

TEST_F(FileDialogTest, SavingProposesTheNameAndAsksBeforeReplacing) {
    const std::u16string proposed = u"a.txt";
    // A bare name without a folder; the chooser still starts in lpstrInitialDir.
    std::copy(proposed.begin(), proposed.end(), buffer_.begin());
    record_.Flags |= OFN_OVERWRITEPROMPT;
    std::u16string shownName;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) {
        shownName = ItemText(dialog, FileDialogNameId);
        PostClick(GetDlgItem(dialog, IDOK));
    });
    // "No" keeps the chooser open; the second try is answered "Yes".
    driver_.WhenDialogAppears(platform::MessageBoxDialogId, [&](HWND box) {
        PostClick(GetDlgItem(box, IDNO));
        // The message box is owned by the chooser, so its owner's OK button confirms the same name
        // again and brings up the second question.
        PostClick(GetDlgItem(GetWindow(box, GW_OWNER), IDOK));
    });
    driver_.WhenDialogAppears(platform::MessageBoxDialogId, IDYES);
    EXPECT_TRUE(GetSaveFileNameW(&record_));
    EXPECT_EQ(shownName, u"a.txt");
    EXPECT_EQ(Texts(buffer_.data()), (std::vector<std::u16string>{drive_.Path("docs/a.txt")}));
    // One chooser and two questions: "No" did not end the chooser or start another.
    EXPECT_EQ(driver_.DialogsShown(),
              (std::vector<int>{FileDialogTemplate, platform::MessageBoxDialogId, platform::MessageBoxDialogId}));
}

TEST_F(FileDialogTest, SavingAddsTheDefaultExtension) {
    record_.lpstrDefExt = u"txt";
    WCHAR title[MAX_PATH] = {};
    record_.lpstrFileTitle = title;
    record_.nMaxFileTitle = MAX_PATH;
    // The typed name has no dot, so "report" becomes "report.txt" in the path and in the title.
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND dialog) { Answer(dialog, u"report"); });
    EXPECT_TRUE(GetSaveFileNameW(&record_));
    EXPECT_EQ(std::u16string(buffer_.data()), drive_.Path("docs/report.txt"));
    EXPECT_EQ(std::u16string(title), u"report.txt");
    // The offset must point at the name inside the full path.
    EXPECT_EQ(buffer_.data() + record_.nFileOffset, std::u16string(u"report.txt"));
}

// A dialog of the program's kind: it remembers where it stood.
class ProgramFileDialog : public CFileDialog {
public:
    ProgramFileDialog() : CFileDialog(TRUE, nullptr, nullptr, ClassicFlags, u"All Files (*.*)|*.*||") {}
    BOOL OnInitDialog() override {
        // The dialog object is attached to the hook child, so its parent is the chooser's window.
        chooser = GetParent() != nullptr ? GetParent()->m_hWnd : nullptr;
        return CFileDialog::OnInitDialog();
    }
    HWND chooser = nullptr;
};

TEST_F(FileDialogTest, TheMfcShapeRunsItsInitialisationInsideTheChooser) {
    ProgramFileDialog dialog;
    // Set after construction, as DoModal reads the record only when it runs.
    dialog.m_ofn.lpstrInitialDir = folder_.c_str();
    HWND seen = nullptr;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) {
        seen = chooser;
        Answer(chooser, u"photo.jpg");
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Equal handles show that OnInitDialog ran inside the chooser the driver saw.
    EXPECT_EQ(dialog.chooser, seen);
    EXPECT_EQ(dialog.GetPathName(), drive_.Path("docs/photo.jpg"));
    EXPECT_EQ(dialog.GetFileName(), u"photo.jpg");
    EXPECT_EQ(dialog.GetFileExt(), u"jpg");
}

TEST_F(FileDialogTest, EndingTheChooserFromItsHookCancels) {
    ProgramFileDialog dialog;
    // Ends the chooser through the hook child's parent, without clicking a button.
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND) {
        // What the program does when it is told to exit while a chooser is open.
        ::EndDialog(dialog.GetParent()->m_hWnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The object must be detached once the chooser and its hook child are gone.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

} // namespace
