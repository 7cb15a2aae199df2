#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/pyx_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// A mail of a Linux mail folder: its lines end in bare line feeds, and it carries a file.
constexpr const char* kLinesApart = "From: Alice Example <alice@example.net>\n"
                                    "To: Bob Example <bob@example.net>\n"
                                    "Subject: Lines apart\n"
                                    "Date: Wed, 01 Jul 2015 10:00:00 +0000\n"
                                    "Message-Id: <lines-apart@example.net>\n"
                                    "MIME-Version: 1.0\n"
                                    "Content-Type: multipart/mixed; boundary=\"part\"\n"
                                    "\n"
                                    "--part\n"
                                    "Content-Type: text/plain; charset=utf-8\n"
                                    "\n"
                                    "First line\n"
                                    "Second line\n"
                                    "--part\n"
                                    "Content-Type: text/plain; name=\"notes.txt\"\n"
                                    "Content-Disposition: attachment; filename=\"notes.txt\"\n"
                                    "\n"
                                    "attached\n"
                                    "--part--\n";

class MailDisplaySessionTest : public MainWindowSession {
protected:
    MailDisplaySessionTest() {
        const fs::path mail = root_.path() / "home" / "Mail";
        std::ofstream(mail / "Local Folders" / "Inbox" / "lines-apart.eml", std::ios::binary)
            << kLinesApart;
        std::string index = tvn::testfiles::ReadWholeFile(mail / "store.index");
        index.replace(0, index.find('\n'), "next 8 3");
        index += "message 2 2 0 Inbox/lines-apart.eml\n";
        std::ofstream(mail / "store.index", std::ios::binary | std::ios::trunc) << index;
    }

    // The mail opened from the list, its second row `secondRow` pixels below the list's
    // top, and the preview after it; `language` names the pictures' language.
    void OpenTheMail(int secondRow, const std::string& language) {
        window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
        ASSERT_FALSE(window_.empty());
        ASSERT_TRUE(WaitFor([&] { return StoredMails() == 2; }, std::chrono::seconds(30)));
        ASSERT_TRUE(WaitUntilItTakesInput(window_));

        // Email: the bar's second folder button, stacked up from its bottom; it opens on the inbox.
        Place bar;
        ASSERT_TRUE(screen_->Settle());
        ASSERT_TRUE(screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar", bar.left, bar.top,
                                     bar.right, bar.bottom));
        MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 117);
        Xdotool({"click", "1"});
        ASSERT_TRUE(WaitUntilItTakesInput(window_));
        Place list;
        ASSERT_TRUE(WaitFor([&] {
            return screen_->Settle() &&
                   screen_->PlaceOf(std::stoul(window_), "SysListView32", list.left, list.top,
                                    list.right, list.bottom);
        }));
        Step("the inbox" + language);

        // Newest first under the group line: the sample's mail of 2016, then this one of 2015.
        MoveTo(window_, list.left + 150, list.top + secondRow);
        const std::string mail = XdotoolOpeningAWindow({"click", "--repeat", "2", "1"});
        ASSERT_FALSE(mail.empty()) << "the double-click opened nothing";
        ASSERT_FALSE(WaitForWindow("Lines apart").empty()) << "the mail's window did not open";
        // Opening a mail raises no box.
        EXPECT_TRUE(VisibleWindowsNamed("^0x").empty());
        Xdotool({"windowactivate", "--sync", mail});
        ASSERT_TRUE(WaitUntilItTakesInput(mail));
        Step("the mail's window" + language);
        const std::string shown = WindowsAtStep("the mail's window" + language);
        EXPECT_NE(shown.find(" Bob Example <bob@example.net>"), std::string::npos) << shown;
        // The probe writes each line break as two blanks: a bare line feed left as it is is one.
        EXPECT_NE(shown.find("First line  Second line"), std::string::npos) << shown;
        ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(mail)));
        EXPECT_TRUE(WaitForWindowIdToGo(mail));
        ASSERT_TRUE(WaitUntilItTakesInput(window_));
        // The main window's preview of the chosen mail shows its lines apart too.
        Step("the mail's preview" + language);
        const std::string preview = WindowsAtStep("the mail's preview" + language);
        EXPECT_NE(preview.find(" Edit First line  Second line"), std::string::npos) << preview;
        EndProgram();
    }

};

// The mail opened from the list shows its lines apart and its recipient by name, and so
// does the main window's preview of it.
TEST_F(MailDisplaySessionTest, AMailWithBareLineFeedsShowsItsLinesApartAndItsRecipientsName) {
    if (SessionToolsPresent())
        OpenTheMail(69, "");
}

TEST_F(MailDisplaySessionTest, TheMailInJapanese) {
    extraArguments_ = {"--language=1041"};
    if (SessionToolsPresent())
        OpenTheMail(86, " in Japanese");
}

} // namespace
