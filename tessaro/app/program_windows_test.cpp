#include "tessaro/app/program_windows.h"

#include "tessaro/app/test_support/program_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/pyx_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace program_session;
using tvn::testfiles::WaitFor;

class MainWindowSessionTest : public program_session::ProgramSessionTest {
protected:
    // The mails of the profile's store by folder: (in the inbox, in the deleted items).
    std::pair<std::size_t, std::size_t> MailsByFolder() {
        std::pair<std::size_t, std::size_t> counts{999, 999};
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            std::u16string inbox, trash;
            store.GetDefaultFolder(inbox, 1);
            store.GetDefaultFolder(trash, 3);
            tvnDB::SuperItemList inInbox, inTrash;
            store.GetItemList(inInbox, inbox, tvnDB::kDetailIdentity, tvnItem::kKindMail);
            store.GetItemList(inTrash, trash, tvnDB::kDetailIdentity, tvnItem::kKindMail);
            counts = {inInbox.size(), inTrash.size()};
        });
        return counts;
    }
};

// A session's display outlives its clients: a program that starts while the last one
// has just left (the wizard's second language, after the first's window manager and
// program ended) finds the display, with what it held, instead of one being reset.
TEST(VirtualDisplayTest, TheDisplayKeepsItsStateWhenItsLastClientLeaves) {
    if (!OnPath("Xvfb") || !OnPath("xprop"))
        GTEST_SKIP() << "Xvfb and xprop (scripts/install-deps.sh installs them)";
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    ASSERT_EQ(RunCommand({"xprop", "-display", display.Name(), "-root", "-f", "TESSARO_MARK", "8s", "-set",
                          "TESSARO_MARK", "kept"}),
              0);
    EXPECT_NE(Capture({"/usr/bin/xprop", "-display", display.Name(), "-root", "TESSARO_MARK"}).find("\"kept\""),
              std::string::npos);
}

TEST_F(MainWindowSessionTest, ClickingAFolderOpeningAMailAndDeletingItMovesItToTheTrash) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool make the session (scripts/install-deps.sh installs them)";
    ASSERT_TRUE(PlugInBeside(PROGRAM_PATH)) << "build the nubilo target: the session starts on the online folder";
    ASSERT_TRUE(MakeProfile());
    ASSERT_EQ(MailsByFolder(), (std::pair<std::size_t, std::size_t>{0, 0}));

    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    // The main window shows once the start's synchronisation is done.
    const std::string window = ShowMainWindow(display);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] { return MailsByFolder() == std::pair<std::size_t, std::size_t>{1, 0}; }));
    const MainWindowPlaces places = ReadMainWindowPlaces();
    ASSERT_TRUE(places.read);
    // The mail list stands right of the tree, level with the tree's caption.
    const Place list{places.tree.right + 2, places.tree.top - 20, 0, 0};

    // The bar's folder buttons stack up from its bottom, 26 pixels each.
    Xdotool(
        {"mousemove", "--window", window, places.bar.CentreX(), places.bar.AboveBottom(117), "click", "1"}); // Email
    Xdotool({"mousemove", "--window", window, places.tree.X(60), places.tree.Y(84), "click", "1"}); // the Inbox
    Xdotool({"mousemove", "--window", window, list.X(206), list.Y(60), "click", "1"}); // the mail, under its date line
    Xdotool({"click", "--repeat", "2", "1"});                                          // opened
    // The mail's own window shows it, or first a message (its title is the code),
    // which is acknowledged as a user would.
    std::string mail, box;
    ASSERT_TRUE(WaitFor([&] {
        mail = VisibleWindowsNamed("a test message");
        box = VisibleWindowsNamed("^0x");
        return !mail.empty() || !box.empty();
    }));
    if (!box.empty()) {
        Xdotool({"windowraise", box});
        Xdotool({"mousemove", "--window", box, "424", "126", "click", "1"});
        EXPECT_TRUE(WaitForWindowToGo("^0x"));
        mail = WaitForWindow("a test message");
    }
    ASSERT_FALSE(mail.empty());
    // The user closes it.
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(mail)));
    ASSERT_TRUE(WaitForWindowToGo("a test message"));
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    const std::string menu =
        XdotoolOpeningAWindow({"mousemove", "--window", window, list.X(206), list.Y(60), "click", "3"}); // its menu
    ASSERT_FALSE(menu.empty()) << "the mail's menu did not open";
    Xdotool({"key", "Down", "Down", "Down", "Return"}); // Delete
    EXPECT_TRUE(WaitForWindowIdToGo(menu));
    EXPECT_TRUE(WaitFor([&] { return MailsByFolder() == std::pair<std::size_t, std::size_t>{0, 1}; }))
        << "the deleted mail did not reach the trash";
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
    const auto asked = Clock::now();
    EXPECT_EQ(ProgramEnd(), 0);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(20));
    EXPECT_EQ(MailsByFolder(), (std::pair<std::size_t, std::size_t>{0, 1}));
}

} // namespace
