/*
 * Checks both chooser routes against a temporary drive, with scripted answers in place of a user.
 * A modal call blocks until its chooser closes, so a test on the classic chooser first tells the
 * driver what to do when the window appears and then calls the dialog. Tests of the newer route
 * put a scripted object in the registry for their own duration, and that alone decides which way
 * CVistaFileDialog goes. The parser is also fed raw buffers directly, without a window.
 */
#include "tessaro/ui/dialogs/file_dialogs.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/shell/file_dialog.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using platform::testing::PostClick;

// The name has to be in the field before OK is clicked, because the chooser reads it then.
void Answer(HWND chooser, const std::u16string& typed) {
    SetDlgItemTextW(chooser, FileDialogNameId, typed.c_str());
    PostClick(GetDlgItem(chooser, IDOK));
}

class FileDialogsTest : public ::testing::Test {
protected:
    // Three files in one folder, so that typed bare names can be resolved and a multiple choice
    // has a common folder.
    void SetUp() override {
        drive_.MakeFile("docs/a.txt");
        drive_.MakeFile("docs/b.txt");
        drive_.MakeFile("docs/c.log");
        folder_ = drive_.Path("docs");
    }

    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
    platform::testing::TemporaryDrive drive_;
    std::u16string folder_;
};

// A newer chooser that answers the paths given (or a cancel), and records what it was asked.
class ScriptedItemDialogs : public IItemFileDialogs {
public:
    // Registration follows the object's lifetime: while it exists CVistaFileDialog uses it, and
    // afterwards the null pointer brings the classic chooser back for later tests.
    ScriptedItemDialogs() { RegisterItemFileDialogs(this); }
    ~ScriptedItemDialogs() override { RegisterItemFileDialogs(nullptr); }
    bool Open(const std::u16string& title, bool multiple, HWND, std::vector<std::u16string>& paths) override {
        askedTitle = title;
        askedMultiple = multiple;
        // Filled in even when the answer is false, so a caller has to go by the return value and
        // not by the list.
        paths = answer;
        return !cancel;
    }
    bool Save(const std::u16string& folder, const std::u16string& name, HWND, std::u16string& path) override {
        askedFolder = folder;
        askedName = name;
        path = answer.empty() ? u"" : answer.front();
        return !cancel;
    }
    std::vector<std::u16string> answer;
    bool cancel = false;
    std::u16string askedTitle;
    bool askedMultiple = false;
    std::u16string askedFolder;
    std::u16string askedName;
};

// Nothing is registered here, so CVistaFileDialog passes the call to the classic chooser. Three
// quoted names give four entries, folder first, whereas one name gives a single full path even
// with multiple choice on.
TEST_F(FileDialogsTest, TheClassicChooserGivesOnePathOrTheFolderAndNames) {
    const struct {
        bool multiple;
        std::u16string typed;
        std::list<std::u16string> result;
    } cases[] = {
        {true, u"\"a.txt\"", {drive_.Path("docs/a.txt")}},
        {false, u"b.txt", {drive_.Path("docs/b.txt")}},
        {true, u"\"a.txt\" \"b.txt\" \"c.log\"", {folder_, u"a.txt", u"b.txt", u"c.log"}},
    };
    for (const auto& c : cases) {
        CVistaFileDialog dialog(TRUE, u"Attach", folder_, nullptr);
        std::list<std::u16string> chosen;
        driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) { Answer(chooser, c.typed); });
        EXPECT_EQ(dialog.DoModalOpenFile(c.multiple, chosen), 0);
        EXPECT_EQ(chosen, c.result);
    }
}

// The lengths are given explicitly because the texts contain zeros that would otherwise cut them
// short. The fourth case counts 8 characters for the folder and its zero, 6 for a.txt and its zero
// and 3 for b.t, 17 in all, so the last text stops exactly at the buffer's end.
TEST_F(FileDialogsTest, TheClassicBufferIsReadUpToItsEndAndNeverBeyond) {
    const struct {
        std::u16string buffer;
        std::list<std::u16string> result;
    } cases[] = {
        {std::u16string(u"C:\\docs\\a.txt\0\0", 15), {u"C:\\docs\\a.txt"}},
        {std::u16string(u"C:\\docs\0a.txt\0b.txt\0\0", 22), {u"C:\\docs", u"a.txt", u"b.txt"}},
        {std::u16string(u"\0\0", 2), {}},
        // A list whose last zero the chooser left out ends with the buffer.
        {std::u16string(u"C:\\docs\0a.txt\0b.t", 17), {u"C:\\docs", u"a.txt", u"b.t"}},
        {std::u16string(u"C:\\docs\\a.txt", 13), {u"C:\\docs\\a.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTolvaneFileDialog::ParseChosenFiles(c.buffer.data(), c.buffer.size()), c.result);
}

TEST_F(FileDialogsTest, ACancelLeavesTheListAloneAndAnswersOne) {
    CTolvaneFileDialog dialog(TRUE, u"", folder_, nullptr);
    // An entry from before the call shows whether a cancel clears or replaces the list.
    std::list<std::u16string> chosen{u"kept"};
    driver_.WhenDialogAppears(FileDialogTemplate, IDCANCEL);
    EXPECT_EQ(dialog.DoModalOpenFile(true, chosen), 1);
    EXPECT_EQ(chosen, std::list<std::u16string>{u"kept"});
}

TEST_F(FileDialogsTest, AnApplicationExitCancelsAnOpenChooser) {
    for (bool save : {false, true}) {
        CVistaFileDialog dialog(save ? FALSE : TRUE, u"", folder_, nullptr);
        bool ended = false;
        driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) {
            english_.application.RequestExit();
            driver_.RunUntilIdle();
            // Noted inside the callback, since the window is gone after the modal call anyway.
            // EndDialog hides a dialog but leaves its destruction to the modal loop, so either
            // state counts as ended.
            ended = !IsWindow(chooser) || !IsWindowVisible(chooser);
        });
        std::list<std::u16string> chosen;
        std::u16string saved;
        EXPECT_EQ(save ? dialog.DoModalSaveFile(u"x.txt", saved) : dialog.DoModalOpenFile(true, chosen), 1);
        EXPECT_TRUE(ended);
        // The application object outlives the round, so its state goes back to 0 before the next
        // chooser opens.
        english_.application.SetState(0);
    }
}

TEST_F(FileDialogsTest, SavingProposesTheNameAndGivesTheFullPath) {
    CTolvaneFileDialog dialog(FALSE, u"", folder_, nullptr);
    std::u16string proposed;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) {
        WCHAR text[MAX_PATH] = {};
        // Read before Answer overwrites the field with the new name.
        GetDlgItemTextW(chooser, FileDialogNameId, text, MAX_PATH);
        proposed = text;
        Answer(chooser, u"new.txt");
    });
    std::u16string chosen;
    EXPECT_EQ(dialog.DoModalSaveFile(u"report.txt", chosen), 0);
    EXPECT_EQ(proposed, u"report.txt");
    EXPECT_EQ(chosen, drive_.Path("docs/new.txt"));
}

// The call asks for a single file, yet the chooser must be asked for several. In the second case
// the empty path is dropped, leaving the folder and two names; in the third nothing is left and
// the call still succeeds with an empty list.
TEST_F(FileDialogsTest, TheNewerChooserGivesTheFolderAndNamesEvenForOneFile) {
    ScriptedItemDialogs items;
    const struct {
        std::vector<std::u16string> answer;
        std::list<std::u16string> result;
    } cases[] = {
        {{u"C:\\docs\\a.txt"}, {u"C:\\docs", u"a.txt"}},
        {{u"C:\\docs\\a.txt", u"", u"C:\\docs\\b.txt"}, {u"C:\\docs", u"a.txt", u"b.txt"}},
        {{u""}, {}},
    };
    for (const auto& c : cases) {
        items.answer = c.answer;
        CVistaFileDialog dialog(TRUE, u"Attach files", u"", nullptr);
        std::list<std::u16string> chosen;
        EXPECT_EQ(dialog.DoModalOpenFile(false, chosen), 0);
        EXPECT_EQ(chosen, c.result);
        EXPECT_EQ(items.askedTitle, u"Attach files");
        EXPECT_TRUE(items.askedMultiple);
    }
    items.cancel = true;
    CVistaFileDialog dialog(TRUE, u"", u"", nullptr);
    std::list<std::u16string> chosen;
    EXPECT_NE(dialog.DoModalOpenFile(true, chosen), 0);
    EXPECT_TRUE(chosen.empty());
    // No classic window may have appeared in any of these calls, the cancelled one included: a
    // cancel in the newer chooser does not fall back to the old one.
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

// The folder is handed over as given, with no check that it exists, and the answer may lie
// somewhere else entirely.
TEST_F(FileDialogsTest, TheNewerSaveOpensAtTheInitialFolderAndGivesThePath) {
    ScriptedItemDialogs items;
    items.answer = {u"C:\\elsewhere\\r.txt"};
    CVistaFileDialog dialog(FALSE, u"", u"C:\\missing", nullptr);
    std::u16string chosen;
    EXPECT_EQ(dialog.DoModalSaveFile(u"r.txt", chosen), 0);
    EXPECT_EQ(items.askedFolder, u"C:\\missing");
    EXPECT_EQ(items.askedName, u"r.txt");
    EXPECT_EQ(chosen, u"C:\\elsewhere\\r.txt");
}

} // namespace

// The order matters: the first choice leaves several names in the buffer, and the shorter second
// one need not cover them. If the buffer were not zeroed between runs, leftovers behind the second
// path's zero would be read as further names.
TEST_F(FileDialogsTest, AChooserOpenedAgainGivesOnlyTheNewChoice) {
    CVistaFileDialog dialog(TRUE, u"Attach", folder_, nullptr);
    std::list<std::u16string> first;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) { Answer(chooser, u"\"a.txt\" \"b.txt\" \"c.log\""); });
    ASSERT_EQ(dialog.DoModalOpenFile(true, first), 0);
    std::list<std::u16string> second;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) { Answer(chooser, u"\"b.txt\""); });
    ASSERT_EQ(dialog.DoModalOpenFile(true, second), 0);
    EXPECT_EQ(second, std::list<std::u16string>{drive_.Path("docs/b.txt")});
}
