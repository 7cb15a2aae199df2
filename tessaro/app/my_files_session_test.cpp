#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

bool Blank(const std::vector<unsigned char>& pixels) {
    return std::set<unsigned char>(pixels.begin(), pixels.end()).size() <= 1;
}

// My Files on the sample home: its folder tree, a folder's files and the bar's buttons.
class MyFilesSessionTest : public MainWindowSession {
protected:
    // One person in the address book, so that the contact list shows its rows' icon too.
    MyFilesSessionTest() {
        const fs::path contacts = root_.path() / "home" / "Contacts";
        fs::create_directories(contacts);
        std::ofstream(contacts / "AdaLovelace.contact", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            << "<c:contact c:Version=\"1\" xmlns:c=\"http://schemas.microsoft.com/Contact\">\r\n"
            << "\t<c:NameCollection><c:Name><c:FormattedName>Ada Lovelace</c:FormattedName>"
            << "<c:GivenName>Ada</c:GivenName><c:FamilyName>Lovelace</c:FamilyName></c:Name>"
            << "</c:NameCollection>\r\n</c:contact>\r\n";
    }

    // The main window on My Files; false (with the test failed or skipped) when it is not.
    bool Begin() {
        if (!SessionToolsPresent())
            return false;
        window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
        if (window_.empty() || !WaitUntilItTakesInput(window_)) {
            ADD_FAILURE() << "the main window did not show";
            return false;
        }
        Place bar;
        if (!screen_->Settle() || !screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar",
                                                    bar.left, bar.top, bar.right, bar.bottom)) {
            ADD_FAILURE() << "the main window shows no bar";
            return false;
        }
        // Email first, the bar's second button up from its bottom: the inbox lists the
        // sample's mail under its group line, with the mail's icon.
        MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 117);
        Xdotool({"click", "1"});
        Place mails;
        if (!WaitUntilItTakesInput(window_) || !WaitFor([&] {
                return screen_->Settle() &&
                       screen_->PlaceOf(std::stoul(window_), "SysListView32", mails.left, mails.top,
                                        mails.right, mails.bottom);
            }))
            return false;
        mailIcon_ = IconAt(mails, 42);
        // Then Contacts, the third button, its one row right under the list's header.
        MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 91);
        Xdotool({"click", "1"});
        if (!WaitUntilItTakesInput(window_) || !WaitFor([&] {
                Place people;
                return screen_->Settle() &&
                       screen_->PlaceOf(std::stoul(window_), "SysListView32", people.left,
                                        people.top, people.right, people.bottom) &&
                       people.left != mails.left && !Blank(contactIcon_ = IconAt(people, 22));
            }))
            return false;
        // Then My Files: the bar's last folder button, at its bottom.
        MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 13);
        Xdotool({"click", "1"});
        return WaitUntilItTakesInput(window_) && WaitFor([&] {
                   return screen_->Settle() &&
                          screen_->PlaceOf(std::stoul(window_), "SysTreeView32", tree_.left,
                                           tree_.top, tree_.right, tree_.bottom) &&
                          screen_->PlaceOf(std::stoul(window_), "SysListView32", list_.left,
                                           list_.top, list_.right, list_.bottom);
               });
    }

    // The home's tree opens on Documents, its one folder Licences under it: the sixth
    // row down from the home's (after Contacts), whatever the language's row height.
    void OpenTheLicences() {
        MoveTo(window_, tree_.left + 60, tree_.top + 10);
        Xdotool({"click", "1"});
        EXPECT_TRUE(WaitUntilItTakesInput(window_));
        Xdotool({"key", "--delay", "50", "Down", "Down", "Down", "Down", "Down", "Down"});
        EXPECT_TRUE(WaitUntilItTakesInput(window_));
    }

    // The icon of the list's row `down` pixels below the list's top, as the screen shows it.
    std::vector<unsigned char> IconAt(const Place& list, int down) {
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
        return ScreenArea(display_.Name(), left + list.left + 4, top + list.top + down, 18, 18);
    }
    // The icons of the list's first `rows` rows, 20 pixels a row under the header.
    std::vector<std::vector<unsigned char>> RowIcons(int rows) {
        std::vector<std::vector<unsigned char>> icons;
        for (int row = 0; row < rows; ++row)
            icons.push_back(IconAt(list_, 22 + 20 * row));
        return icons;
    }

    Place tree_;
    Place list_;
    std::vector<unsigned char> mailIcon_;
    std::vector<unsigned char> contactIcon_;
};

// The licences' text files list with the icon of their type (the three alike, none blank,
// not the icon of the mail or contact list shown before), and the Skype button shows its name.
TEST_F(MyFilesSessionTest, AFoldersFilesShowWithTheirTypesIconAndTheSkypeButtonWithItsName) {
    if (!Begin())
        return;
    ASSERT_FALSE(Blank(mailIcon_)) << "the inbox showed no mail";
    Step("the My Files view");
    int left = 0, top = 0, right = 0, bottom = 0;
    EXPECT_TRUE(screen_->PlaceOf(std::stoul(window_), "Button", left, top, right, bottom, "Skype"))
        << "the Skype button shows no name";
    OpenTheLicences();
    std::vector<std::vector<unsigned char>> icons;
    EXPECT_TRUE(WaitFor(
        [&] {
            icons = RowIcons(3);
            return icons.size() == 3 && !Blank(icons[0]) && icons[0] == icons[1] &&
                   icons[1] == icons[2] && icons[0] != mailIcon_ && icons[0] != contactIcon_;
        },
        std::chrono::seconds(10)))
        << "the text files do not show one icon of their type";
    // Under the third row, nothing.
    EXPECT_TRUE(Blank(RowIcons(4)[3]));
    Step("the licences' files");
    EndProgram();
}

// The same in Japanese, for the eyes: the pictures of the view and of the folder's files.
TEST_F(MyFilesSessionTest, TheViewInJapanese) {
    extraArguments_ = {"--language=1041"};
    if (!Begin())
        return;
    Step("the My Files view in Japanese");
    OpenTheLicences();
    Step("the licences' files in Japanese");
    EndProgram();
}

} // namespace
