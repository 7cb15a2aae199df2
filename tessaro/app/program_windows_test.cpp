#include "tessaro/app/program_windows.h"

#include "tessaro/app/test_support/program_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/pyx_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace program_session;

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
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_EQ(MailsByFolder(), (std::pair<std::size_t, std::size_t>{1, 0}));
    const MainWindowPlaces places = ReadMainWindowPlaces();
    ASSERT_TRUE(places.read);
    // The mail list stands right of the tree, level with the tree's caption.
    const Place list{places.tree.right + 2, places.tree.top - 20, 0, 0};

    // The bar's folder buttons stack up from its bottom, 26 pixels each.
    Xdotool(
        {"mousemove", "--window", window, places.bar.CentreX(), places.bar.AboveBottom(117), "click", "1"}); // Email
    Xdotool({"mousemove", "--window", window, places.tree.X(60), places.tree.Y(104), "click", "1"}); // the Inbox
    Xdotool({"mousemove", "--window", window, list.X(206), list.Y(60), "click", "1"}); // the mail, under its date line
    Xdotool({"click", "--repeat", "2", "1"});                                          // opened
    // A message the opening showed (its title is the code) is acknowledged as a user would.
    if (const std::string box = Capture({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^0x"});
        !box.empty()) {
        Xdotool({"windowraise", box});
        Xdotool({"mousemove", "--window", box, "424", "126", "click", "1"});
    }
    // The mail's own window shows it; the user closes it.
    const std::string mail = WaitForWindow("a test message");
    ASSERT_FALSE(mail.empty());
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(mail)));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Xdotool({"mousemove", "--window", window, list.X(206), list.Y(60), "click", "3"}); // its menu
    Xdotool({"key", "Down", "Down", "Down", "Return"});                                // Delete
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
    const auto asked = Clock::now();
    EXPECT_EQ(program_->Wait(), 0);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(20));
    EXPECT_EQ(MailsByFolder(), (std::pair<std::size_t, std::size_t>{0, 1}));
}

} // namespace
