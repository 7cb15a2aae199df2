/*
 * Runs the announcement dialog against a real option file and a local page, both in a temporary
 * folder, and checks what each way of closing it writes. The fixture opens the program's shared
 * option file and saves it once, so a test can compare the file's bytes before and after.
 * Callbacks registered before DoModal do the clicking, and the stored choice is then read from
 * disk rather than from the shared object.
 */
#include "tessaro/ui/framework/flash_notice_dialog.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;
using tvn::testfiles::TemporaryFolder;

// The program's option file in a temporary data folder, and a local page.
class FlashNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ProgramOptionFile().Open(folder_.Wide("infos8.dat")), OPTION_OK);
        ProgramOptionFile().SetOption(u"LANGUAGE", 1);
        // Saved here so that the file exists with known content before a test takes its first copy
        // of the bytes.
        ASSERT_EQ(ProgramOptionFile().Save(), OPTION_OK);
        std::ofstream(folder_.path() / "notice.html") << "<html><title>News</title><body>New</body></html>";
        page_ = u"file://" + folder_.Wide("notice.html");
    }
    // Closed without saving, so the teardown itself writes nothing.
    void TearDown() override { ProgramOptionFile().Close(OptionCloseWithoutSaving); }

    std::string OptionFileBytes() const {
        std::ifstream file(folder_.path() / "infos8.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The stored choice, read back from the file as the next start would.
    int StoredChoice() const {
        // A second object has to read the disk; the shared one would answer from memory even if
        // the save had failed.
        COptionTolvane reread;
        EXPECT_EQ(reread.Open(folder_.Wide("infos8.dat")), OPTION_OK);
        std::int32_t value = 0;
        if (reread.GetOption(u"DontShowAgainFlashAnim", &value) != OPTION_OK)
            value = -1;
        reread.Close(OptionCloseWithoutSaving);
        return value;
    }

    EnglishWindows english_;
    TestDriver driver_;
    TemporaryFolder folder_;
    std::u16string page_;
};

TEST_F(FlashNoticeTest, CloseStoresTheChoiceOnlyWhenTicked) {
    // The unticked pass comes first, while the file holds no choice yet.
    for (bool ticked : {false, true}) {
        const std::string before = OptionFileBytes();
        DialogFlashAnim dialog(page_, u"News from Tolvane", nullptr);
        std::u16string closeCaption;
        std::u16string checkCaption;
        std::u16string shownPage;
        driver_.WhenDialogAppears(FlashNoticeTemplate, [&](HWND window) {
            closeCaption = CWnd::FromHandle(window)->GetDlgItemText(FlashNoticeCloseButton);
            checkCaption = CWnd::FromHandle(window)->GetDlgItemText(FlashNoticeCheckBox);
            // Gives the navigation time to finish before the page's address is read.
            driver_.RunUntilIdle();
            shownPage = dialog.Page().GetLocationURL();
            // The view must answer to the id of the static it replaced.
            EXPECT_EQ(GetDlgItem(window, FlashNoticePage), dialog.Page().GetSafeHwnd());
            if (ticked)
                driver_.ClickItem(window, FlashNoticeCheckBox);
            driver_.ClickItem(window, FlashNoticeCloseButton);
        });
        EXPECT_EQ(dialog.DoModal(), FlashNoticeClosed);
        EXPECT_EQ(closeCaption, u"Close");
        EXPECT_EQ(checkCaption, u"Do not show again.");
        EXPECT_EQ(shownPage, page_);
        if (ticked) {
            EXPECT_EQ(StoredChoice(), 1);
        } else {
            // Comparing all the bytes also catches a save that rewrites the file without the
            // option.
            EXPECT_EQ(OptionFileBytes(), before);
        }
    }
}

TEST_F(FlashNoticeTest, EscapeAndTheApplicationsExitLeaveItOpenAndTheCloseBoxWritesNothing) {
    const std::string before = OptionFileBytes();
    DialogFlashAnim dialog(page_, u"News", nullptr);
    bool openAfterEscape = false;
    bool openAfterExit = false;
    driver_.WhenDialogAppears(FlashNoticeTemplate, [&](HWND window) {
        // Ticked on purpose: with the box unticked, an unchanged file would prove nothing about
        // the way of closing.
        driver_.ClickItem(window, FlashNoticeCheckBox);
        driver_.PressKey(VK_ESCAPE);
        driver_.RunUntilIdle();
        openAfterEscape = IsWindowVisible(window) != FALSE;
        english_.application.RequestExit();
        driver_.RunUntilIdle();
        openAfterExit = IsWindowVisible(window) != FALSE;
        // Posted rather than sent, so the dialog handles it from its own loop after this callback
        // has returned.
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterExit);
    EXPECT_EQ(OptionFileBytes(), before);
}

TEST_F(FlashNoticeTest, TheChoiceReplacesALinkAtTheOptionFileAndLeavesItsTargetAlone) {
    const std::filesystem::path file = folder_.path() / "infos8.dat";
    const std::filesystem::path target = folder_.path() / "elsewhere.dat";
    const std::string bytes = OptionFileBytes();
    std::filesystem::rename(file, target);
    // The option file's name now leads to the moved file, while the shared object still has the
    // options open under that name.
    std::filesystem::create_symlink(target, file);
    DialogFlashAnim dialog(page_, u"News", nullptr);
    driver_.WhenDialogAppears(FlashNoticeTemplate, [&](HWND window) {
        driver_.ClickItem(window, FlashNoticeCheckBox);
        driver_.ClickItem(window, FlashNoticeCloseButton);
    });
    EXPECT_EQ(dialog.DoModal(), FlashNoticeClosed);
    // The save must put a regular file where the link stood. Writing through the link would keep
    // it and change the target's bytes, which the last check compares.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(StoredChoice(), 1);
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes);
}

} // namespace
