#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/pyx_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// The synchronisation started from the main window's button, in its progress window.
class SyncProgressSessionTest : public MainWindowSession {
protected:
    SyncProgressSessionTest() {
        // The button's synchronisation is the one looked at: the start runs none.
        extraArguments_ = {"--skipFirstLogPanel"};
        startShowsNoSync_ = true;
    }

    // The main window shown on the display under openbox; false (the test failed or
    // skipped) when it is not.
    bool Begin(int mails) {
        if (!SessionToolsPresent() || !MakeProfileWithThePlugIn())
            return false;
        AddMails(mails);
        manager_.emplace(display_.Name());
        window_ = ShowMainWindow(display_);
        places_ = ReadMainWindowPlaces();
        if (!manager_->Ready() || window_.empty() || !places_.read || !WaitUntilItTakesInput(window_)) {
            ADD_FAILURE() << "the main window did not show";
            return false;
        }
        return true;
    }

    // `count` more mails in the PC's inbox, one file each, listed in the mail folder's index.
    void AddMails(int count) {
        const fs::path mail = root_.path() / "home" / "Mail";
        std::ofstream index(mail / "store.index", std::ios::app);
        for (int number = 2; number < count + 2; ++number) {
            const std::string name = "note-" + std::to_string(number) + ".eml";
            std::ofstream(mail / "Local Folders" / "Inbox" / name, std::ios::binary)
                << "From: Alice <alice@example.net>\r\nTo: Bob <bob@example.net>\r\n"
                << "Message-Id: <note-" << number << "@example.net>\r\nSubject: note " << number << "\r\n"
                << "Date: Thu, 07 Jul 2016 13:06:00 -0400\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                << "Note number " << number << ".\r\n";
            index << "message " << number << " 2 0 Inbox/" << name << "\n";
        }
        index.close();
        // The index's first line gives the next free numbers.
        std::string text = tvn::testfiles::ReadWholeFile(mail / "store.index");
        text.replace(0, text.find('\n'), "next 8 " + std::to_string(count + 2));
        std::ofstream(mail / "store.index", std::ios::binary | std::ios::trunc) << text;
    }

    std::optional<TrayHost> tray_;
    MainWindowPlaces places_;
};

TEST_F(SyncProgressSessionTest, TheButtonsSynchronisationShowsItsWindowStopsOnStopAndReportsItsEnd) {
    constexpr std::size_t kMails = 2001;
    if (!Begin(static_cast<int>(kMails - 1)))
        return;
    // Making the profile stores no mail.
    ASSERT_EQ(StoredMails(), 0u);

    ASSERT_NO_FATAL_FAILURE(SynchroniseAllData(places_.synchronize));
    const SyncWindow running = WaitForSyncWindow(false);
    ASSERT_FALSE(running.window.empty()) << "the synchronisation showed no window";
    // Stop wakes once the run counts its mails; the question then asks for a Yes. Stop
    // is clicked again only when the question did not come: a click given once it shows
    // would raise the progress window over it.
    const std::vector<std::string> before = VisibleWindowsOf(program_->pid());
    std::string question;
    const auto questionShows = [&] {
        for (const std::string& shown : VisibleWindowsOf(program_->pid()))
            if (std::find(before.begin(), before.end(), shown) == before.end() && shown != running.window)
                question = shown;
        return !question.empty();
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            ClickSyncButton(running);
            return WaitFor(questionShows, std::chrono::seconds(3));
        },
        std::chrono::seconds(30)))
        << "Stop asked nothing";
    Step("the stop question");
    // Yes, where the box's tree puts it, once the box takes input (a click before is lost).
    ASSERT_TRUE(WaitUntilItTakesInput(question));
    int yesLeft = 300, yesTop = 142, yesRight = 340, yesBottom = 162;
    if (!screen_->PlaceOf(std::stoul(question), "Button", yesLeft, yesTop, yesRight, yesBottom, "&Yes"))
        screen_->PlaceOf(std::stoul(question), "Button", yesLeft, yesTop, yesRight, yesBottom, "Yes");
    ASSERT_TRUE(ClickWhereItShows(question, (yesLeft + yesRight) / 2, (yesTop + yesBottom) / 2))
        << "the stop question never showed its Yes";
    ASSERT_TRUE(WaitForWindowIdToGo(question)) << "Yes did not answer the stop question";
    const SyncWindow stopped = WaitForSyncWindow(true);
    ASSERT_FALSE(stopped.window.empty()) << "the stopped synchronisation showed no report";
    Step("the report of the stopped synchronisation");
    const std::size_t afterStop = StoredMails();
    EXPECT_LT(afterStop, kMails) << "Stop did not stop the synchronisation";
    ClickSyncButton(stopped);
    ASSERT_TRUE(WaitForWindowToGo(kSyncWindowName));
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    EXPECT_EQ(StoredMails(), afterStop) << "the stopped synchronisation went on";

    // A second run goes to its end and reports it; OK closes the report.
    ASSERT_NO_FATAL_FAILURE(SynchroniseAllData(places_.synchronize));
    ASSERT_FALSE(WaitForSyncWindow(false).window.empty()) << "the second synchronisation showed no window";
    const SyncWindow report = WaitForSyncWindow(true);
    ASSERT_FALSE(report.window.empty()) << "the second synchronisation showed no report";
    Step("the report of the second synchronisation");
    EXPECT_EQ(StoredMails(), kMails);
    ClickSyncButton(report);
    ASSERT_TRUE(WaitForWindowToGo(kSyncWindowName));
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the main window after the report");
    EndProgram();
}

TEST_F(SyncProgressSessionTest, TheWindowAndItsReportInJapanese) {
    extraArguments_.push_back("--language=1041");
    if (!Begin(300))
        return;
    ASSERT_NO_FATAL_FAILURE(SynchroniseAllData(places_.synchronize));
    ASSERT_FALSE(WaitForSyncWindow(false).window.empty()) << "the synchronisation showed no window";
    const SyncWindow report = WaitForSyncWindow(true);
    ASSERT_FALSE(report.window.empty()) << "the synchronisation showed no report";
    Step("the report in Japanese");
    EXPECT_EQ(StoredMails(), 301u);
    ClickSyncButton(report);
    ASSERT_TRUE(WaitForWindowToGo(kSyncWindowName));
    EndProgram();
}

// The program's icon in the desktop's tray, with a tray running.
TEST_F(SyncProgressSessionTest, TheProgramsIconDocksInARunningTrayAndGoesWithTheProgram) {
    if (!display_.Name().empty())
        tray_.emplace(display_.Name());
    if (!Begin(0))
        return;
    ASSERT_TRUE(tray_->Running());
    EXPECT_EQ(tray_->WaitForIcons(1, std::chrono::seconds(20)).size(), 1u) << "no icon asked to be docked";
    EndProgram();
    EXPECT_TRUE(tray_->WaitForIconsToGo(std::chrono::seconds(20)));
}

} // namespace
