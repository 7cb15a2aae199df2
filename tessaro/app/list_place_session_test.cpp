#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

constexpr int kContacts = 300;

// Rows of 20 pixels under the list's header of 22, from the list's top.
constexpr int kHeader = 22;
constexpr int kRow = 20;

// What the list shows of its first rows, row by row, and which rows are chosen.
struct ShownRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> chosen;
};
ShownRows SplitIntoRows(const std::vector<std::string>& lines) {
    ShownRows shown;
    for (std::size_t start = 0; start + kRow <= lines.size(); start += kRow) {
        std::vector<std::string> row;
        bool chosen = false;
        for (std::size_t line = start; line < start + kRow; ++line) {
            row.push_back(lines[line].substr(0, lines[line].find(' ')));
            chosen = chosen || lines[line].find(" chosen") != std::string::npos;
        }
        shown.rows.push_back(row);
        shown.chosen.push_back(chosen);
    }
    return shown;
}

// An address book of a few hundred people, one file each, in the user's Contacts folder.
class ListPlaceSessionTest : public MainWindowSession {
protected:
    ListPlaceSessionTest() {
        const fs::path contacts = root_.path() / "home" / "Contacts";
        fs::create_directories(contacts);
        for (int number = 0; number < kContacts; ++number) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d", number);
            std::ofstream(contacts / ("Person" + std::string(name) + ".contact"), std::ios::binary)
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                << "<c:contact c:Version=\"1\" xmlns:c=\"http://schemas.microsoft.com/Contact\" "
                << "xmlns:dt=\"http://schemas.microsoft.com/2004/11/dt\">\r\n"
                << "\t<c:CreationDate>2024-01-10T09:00:00Z</c:CreationDate>\r\n"
                << "\t<c:NameCollection>\r\n"
                << "\t\t<c:Name c:ElementID=\"5f1c1a20-0000-4000-8000-000000000" << name
                << "\">\r\n"
                << "\t\t\t<c:FormattedName>Person " << name << "</c:FormattedName>\r\n"
                << "\t\t\t<c:GivenName>Person</c:GivenName>\r\n"
                << "\t\t\t<c:FamilyName>" << name << "</c:FamilyName>\r\n"
                << "\t\t</c:Name>\r\n"
                << "\t</c:NameCollection>\r\n"
                << "</c:contact>\r\n";
        }
    }

    // The stored contacts and how many of them name `company`.
    std::pair<std::size_t, std::size_t> StoredContacts(const std::u16string& company) {
        std::pair<std::size_t, std::size_t> counts;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            tvnDB::SuperItemList contacts;
            store.GetItemList(contacts, u"ALL", tvnDB::kDetailFull, tvnItem::kKindContact);
            counts.first = contacts.size();
            for (const auto& contact : contacts)
                if (dynamic_cast<const tvnItem::CContactItem*>(contact.GetItem())->GetcCompany() ==
                    company)
                    ++counts.second;
        });
        return counts;
    }

    // The title of the contact window the double-click at the list's point opens; the
    // window stays open.
    std::string OpenContactAt(int x, int y, std::string& contact) {
        MoveTo(window_, x, y);
        contact = XdotoolOpeningAWindow({"click", "--repeat", "2", "1"});
        if (contact.empty() ||
            !WaitFor([&] { return !VisibleWindowsNamed(" - Contact$").empty(); }))
            return {};
        // The window manager may leave the new window under the maximised main window.
        Xdotool({"windowactivate", "--sync", contact});
        if (!WaitUntilItTakesInput(contact))
            return {};
        return Capture({"/usr/bin/xdotool", "getwindowname", contact});
    }

    // What a strip of the list's first column shows, a line of pixels after another:
    // where its text and icons are dark, and whether its right end is marked (a chosen
    // row, whether the list has the focus or not, is not white there). The dotted
    // frame of the focused row is left out: it shows whether the list has the focus.
    static constexpr int kStrip = 95;
    static std::vector<std::string> RowsShown(const std::vector<unsigned char>& rgb) {
        std::vector<std::string> lines;
        const std::size_t line = kStrip * 3;
        for (std::size_t start = 0; start + line <= rgb.size(); start += line) {
            std::string shown;
            for (int x = 0; x < kStrip; ++x) {
                const unsigned char* pixel = &rgb[start + x * 3];
                shown += pixel[0] + pixel[1] + pixel[2] < 300 ? '#' : '.';
            }
            if (std::count(shown.begin(), shown.end(), '#') > kStrip / 3)
                shown.assign(kStrip, '.');
            const unsigned char* end = &rgb[start + line - 3];
            shown += end[0] == 255 && end[1] == 255 && end[2] == 255 ? " " : " chosen";
            lines.push_back(shown);
        }
        return lines;
    }

    // Where the chosen row's mark starts in what RowsShown read; -1 when no row is chosen.
    static int FirstChosenLine(const std::vector<std::string>& lines) {
        for (std::size_t line = 0; line < lines.size(); ++line)
            if (lines[line].ends_with(" chosen"))
                return static_cast<int>(line);
        return -1;
    }

    // The stored contacts by family name ("003"), each with its state word (8: marked deleted).
    std::map<std::u16string, DWORD> StoredStates() {
        std::map<std::u16string, DWORD> states;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            tvnDB::SuperItemList contacts;
            store.GetItemList(contacts, u"ALL", tvnDB::kDetailFull, tvnItem::kKindContact);
            for (const auto& contact : contacts) {
                DWORD state = 0;
                contact.GetcState(state);
                states[dynamic_cast<const tvnItem::CContactItem*>(contact.GetItem())->GetcLastName()] = state;
            }
        });
        return states;
    }

    // The main window on the contact list, its first step taken; false (with the test
    // failed or skipped) when it is not.
    bool ShowTheContactList(Place& bar, Place& list) {
        if (!SessionToolsPresent())
            return false;
        window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
        if (window_.empty() ||
            !WaitFor([&] { return StoredContacts(u"").first == kContacts; }, std::chrono::seconds(30)) ||
            !WaitUntilItTakesInput(window_) || !screen_->Settle() ||
            !screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar", bar.left, bar.top, bar.right,
                              bar.bottom)) {
            ADD_FAILURE() << "the main window did not show its bar";
            return false;
        }
        // Contacts: the bar's third folder button, stacked up from its bottom.
        MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 91);
        Xdotool({"click", "1"});
        if (!WaitUntilItTakesInput(window_) || !WaitFor([&] {
                return screen_->Settle() && screen_->PlaceOf(std::stoul(window_), "SysListView32", list.left,
                                                             list.top, list.right, list.bottom);
            })) {
            ADD_FAILURE() << "the contact list did not show";
            return false;
        }
        Step("the contact list");
        return true;
    }

    // Five mails of a July afternoon in the PC's inbox after its sample mail of that
    // morning, "note 1" to "note 5", an hour after another.
    void AddNotes() {
        const fs::path mail = root_.path() / "home" / "Mail";
        std::ofstream index(mail / "store.index", std::ios::app);
        for (int number = 2; number < 7; ++number) {
            const std::string name = "note-" + std::to_string(number) + ".eml";
            std::ofstream(mail / "Local Folders" / "Inbox" / name, std::ios::binary)
                << "From: Alice <alice@example.net>\r\nTo: Bob <bob@example.net>\r\n"
                << "Message-Id: <note-" << number << "@example.net>\r\nSubject: note " << number - 1 << "\r\n"
                << "Date: Thu, 07 Jul 2016 1" << number + 2 << ":00:00 -0400\r\n"
                << "Content-Type: text/plain; charset=utf-8\r\n\r\nNote number " << number - 1 << ".\r\n";
            index << "message " << number << " 2 0 Inbox/" << name << "\n";
        }
        index.close();
        std::string text = tvn::testfiles::ReadWholeFile(mail / "store.index");
        text.replace(0, text.find('\n'), "next 8 7");
        std::ofstream(mail / "store.index", std::ios::binary | std::ios::trunc) << text;
    }

    // The stored mails by subject, each with the name of its folder.
    std::map<std::u16string, std::u16string> StoredMailFolders() {
        std::map<std::u16string, std::u16string> folders;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            std::u16string trash;
            store.GetDefaultFolder(trash, tvnDB::kDefaultDeleted);
            tvnDB::SuperItemList mails;
            store.GetItemList(mails, u"ALL", tvnDB::kDetailFull, tvnItem::kKindMail);
            for (const auto& mail : mails)
                folders[dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcSubject()] =
                    mail.GetIdParent() == trash ? u"trash" : u"elsewhere";
        });
        return folders;
    }

    // What the list's first `rows` rows show of their strip `fromLeft` pixels into the list.
    ShownRows RowsOfTheList(const Place& list, int fromLeft, int rows) {
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
        return SplitIntoRows(RowsShown(ScreenArea(display_.Name(), left + list.left + fromLeft,
                                                  top + list.top + kHeader, kStrip, kRow * rows)));
    }

};

// A contact saved from its window far down a long list: the list shows the same rows
// with the same one chosen, and a double-click opens the contact under the pointer.
TEST_F(ListPlaceSessionTest, TheContactListKeepsItsRowsAndChoiceAcrossASaveFromTheContactsWindow) {
    Place bar, list;
    if (!ShowTheContactList(bar, list))
        return;

    // Twenty notches of the wheel down the list (the wheel turns the list that has the
    // focus: a click on a row gives it), then a row chosen in its lower half.
    MoveTo(window_, list.left + 40, list.top + 40);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Xdotool({"click", "--repeat", "20", "--delay", "30", "5"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    const int rowX = list.left + 40;
    const int rowY = list.top + (list.bottom - list.top) * 2 / 3;
    MoveTo(window_, rowX, rowY);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("a contact chosen far down the list");
    std::string contact;
    const std::string title = OpenContactAt(rowX, rowY, contact);
    ASSERT_FALSE(title.empty()) << "the double-click opened no contact";
    EXPECT_EQ(title.find("Person 000"), std::string::npos)
        << "the wheel did not scroll the list: " << title;
    Step("the chosen contact's window");
    // The rows' icons and names left of the contact's window and the chosen row's mark.
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
    const auto rowsShown = [&] {
        return RowsShown(ScreenArea(display_.Name(), left + list.left + 2, top + list.top + 24,
                                    kStrip, list.bottom - list.top - 40));
    };
    const std::vector<std::string> before = rowsShown();
    ASSERT_FALSE(before.empty());
    // Company at dialog units (155, 97) and Save and Close at (43, 15) in its 9-point font.
    const std::vector<std::string> company = PointOf(contact, 271, 206);
    Xdotool({"mousemove", company[0], company[1], "click", "1"});
    Xdotool({"type", "--delay", "20", "Analytical Engines"});
    const std::vector<std::string> save = PointOf(contact, 75, 33);
    Xdotool({"mousemove", save[0], save[1], "click", "1"});
    EXPECT_TRUE(WaitForWindowIdToGo(contact));
    EXPECT_TRUE(WaitFor([&] { return StoredContacts(u"Analytical Engines").second == 1; }))
        << "the saved contact did not reach the store";
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    MoveTo(window_, rowX, rowY);
    EXPECT_TRUE(WaitFor([&] { return rowsShown() == before; }, std::chrono::seconds(10)))
        << "the list did not keep its rows and its chosen contact";
    Step("the list after the save");
    // The keyboard is the list's again, on its chosen row: Down chooses the next one.
    Xdotool({"windowactivate", "--sync", window_});
    Xdotool({"key", "Down"});
    EXPECT_TRUE(WaitFor([&] { return FirstChosenLine(rowsShown()) > FirstChosenLine(before); },
                        std::chrono::seconds(10)))
        << "the keyboard did not come back to the list";
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the next contact chosen with the keyboard");

    // The same point opens the same contact again.
    std::string again;
    EXPECT_EQ(OpenContactAt(rowX, rowY, again), title);
    ASSERT_FALSE(again.empty());
    Step("the same contact opened again");
    ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(again)));
    EXPECT_TRUE(WaitForWindowIdToGo(again));
    EndProgram();
}

// True once `rowsShown` gives the rows of `before` less those at `gone` (the last first), in
// their order, each alike but a chosen one (whose mark shades its text); the rows it gave
// last go to `shown`.
bool ShowsTheRowsLess(const ShownRows& before, const std::vector<std::size_t>& gone,
                      const std::function<ShownRows()>& rowsShown, ShownRows& shown) {
    std::vector<std::vector<std::string>> expected = before.rows;
    for (std::size_t row : gone)
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(row));
    return WaitFor(
        [&] {
            shown = rowsShown();
            for (std::size_t row = 0; row < expected.size() && row < shown.rows.size(); ++row)
                if (!shown.chosen[row] && shown.rows[row] != expected[row])
                    return false;
            return shown.rows.size() >= expected.size();
        },
        std::chrono::seconds(10));
}

// A contact deleted from the list by the bar's Delete and another by the Edit menu's: each
// is marked deleted in the store and shows struck through in its place, the Delete key
// there deleting nothing; the next synchronisation takes both out of the PC's address
// book, the store and the list, which shows the rows it showed less those two and chooses
// the contact after the one chosen last.
TEST_F(ListPlaceSessionTest, ContactsDeletedFromTheListLeaveTheStoreThePcAndTheListAtTheNextSynchronisation) {
    Place bar, list;
    if (!ShowTheContactList(bar, list))
        return;
    const auto rowsShown = [&] { return RowsOfTheList(list, 2, 12); };
    const auto chooseRow = [&](int row) {
        MoveTo(window_, list.left + 40, list.top + kHeader + kRow * row + kRow / 2);
        Xdotool({"click", "1"});
        ASSERT_TRUE(WaitUntilItTakesInput(window_));
    };
    // Sorted by name, the list's rows are the people in their numbers' order.
    chooseRow(3);
    const ShownRows before = rowsShown();
    ASSERT_EQ(before.rows.size(), 12u);
    ASSERT_TRUE(before.chosen[3]);

    // The Delete key outside the deleted items deletes nothing.
    Xdotool({"key", "Delete"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the Delete key on a contact");
    EXPECT_EQ(StoredStates()[u"003"], StoredStates()[u"002"]) << "the Delete key deleted a contact";
    EXPECT_EQ(rowsShown().rows, before.rows);

    // The bar's Delete under the chosen Contact folder, its second command.
    MoveTo(window_, (bar.left + bar.right) / 2, bar.top + 12 + 26 * 2 + 98);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("a contact deleted by the bar's Delete");
    const DWORD kept = StoredStates()[u"002"];
    EXPECT_EQ(StoredStates()[u"003"], 8u) << "the bar's Delete did not mark the contact deleted";
    ShownRows shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = rowsShown();
        return shown.rows.size() == before.rows.size() && shown.rows[3] != before.rows[3];
    }, std::chrono::seconds(10))) << "the deleted contact's row shows as it did";
    for (std::size_t row = 0; row < shown.rows.size(); ++row)
        if (row != 3) {
            EXPECT_EQ(shown.rows[row], before.rows[row]) << "row " << row << " changed";
        }
    EXPECT_TRUE(shown.chosen[3]) << "the deleted row lost its choice";

    // The Edit menu's Delete, after Open and New, on another contact.
    chooseRow(5);
    const std::vector<std::string> edit = PointOf(window_, 62, 9);
    ASSERT_FALSE(XdotoolOpeningAWindow({"mousemove", edit[0], edit[1], "click", "1"}).empty())
        << "the Edit menu did not open";
    Xdotool({"key", "--delay", "50", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("a contact deleted by the Edit menu");
    EXPECT_EQ(StoredStates()[u"005"], 8u) << "the Edit menu's Delete did not mark the contact deleted";
    EXPECT_EQ(StoredStates()[u"004"], kept);
    EXPECT_TRUE(WaitFor([&] { return rowsShown().rows[5] != before.rows[5]; }, std::chrono::seconds(10)))
        << "the deleted contact's row shows as it did";

    const fs::path book = root_.path() / "home" / "Contacts";
    ASSERT_TRUE(fs::exists(book / "Person003.contact"));
    Place synchronize;
    ASSERT_TRUE(screen_->Settle());
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window_), "Button", synchronize.left, synchronize.top,
                                 synchronize.right, synchronize.bottom, "Synchronize"));
    ASSERT_NO_FATAL_FAILURE(SynchroniseAllData(synchronize));
    ASSERT_TRUE(CloseSyncReport()) << "the synchronisation did not end in its report";
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the list after the synchronisation");
    EXPECT_FALSE(fs::exists(book / "Person003.contact")) << "the PC's address book keeps a deleted contact";
    EXPECT_FALSE(fs::exists(book / "Person005.contact")) << "the PC's address book keeps a deleted contact";
    EXPECT_TRUE(fs::exists(book / "Person004.contact"));
    const std::map<std::u16string, DWORD> states = StoredStates();
    EXPECT_EQ(states.size(), static_cast<std::size_t>(kContacts - 2));
    EXPECT_EQ(states.count(u"003") + states.count(u"005"), 0u) << "the store keeps a deleted contact";
    // The rows shown before but the two deleted, in their order.
    EXPECT_TRUE(ShowsTheRowsLess(before, {5, 3}, rowsShown, shown))
        << "the list does not show its rows less the deleted ones";
    // The choice went with the contact: it is on the one after it, Person 006.
    std::vector<bool> chosen(shown.chosen.size(), false);
    chosen[4] = true;
    EXPECT_EQ(shown.chosen, chosen) << "the list does not choose the contact after the deleted one";
    EndProgram();
}

// A mail deleted by the bar's Delete moves to the deleted items: the inbox shows the
// rows it showed less that one and chooses the mail after it, the Delete key deleting
// nothing there; in the deleted items the Delete key leaves the mail where it is.
TEST_F(ListPlaceSessionTest, AMailDeletedFromTheInboxMovesToTheDeletedItemsAndTheInboxChoosesTheNextMail) {
    if (!SessionToolsPresent())
        return;
    AddNotes();
    window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(WaitFor([&] { return StoredMails() == 6; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    // Email: the bar's second folder button, stacked up from its bottom; it opens on the inbox.
    Place bar, list;
    ASSERT_TRUE(screen_->Settle());
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar", bar.left, bar.top, bar.right, bar.bottom));
    MoveTo(window_, (bar.left + bar.right) / 2, bar.bottom - 117);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    ASSERT_TRUE(WaitFor([&] {
        return screen_->Settle() &&
               screen_->PlaceOf(std::stoul(window_), "SysListView32", list.left, list.top, list.right, list.bottom);
    }));
    Step("the inbox");
    // The rows' subjects (the columns before them read alike on every row).
    const auto rowsShown = [&] { return RowsOfTheList(list, 196, 8); };
    // Newest first under the day's line: note 5 to note 1, then the sample's mail.
    MoveTo(window_, list.left + 150, list.top + kHeader + kRow * 3 + kRow / 2);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    const ShownRows before = rowsShown();
    ASSERT_TRUE(before.chosen[3]);
    Xdotool({"key", "Delete"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    EXPECT_EQ(StoredMailFolders()[u"note 3"], u"elsewhere") << "the Delete key deleted a mail of the inbox";

    // The bar's Delete under the chosen Email folder, its second command.
    MoveTo(window_, (bar.left + bar.right) / 2, bar.top + 12 + 26 + 98);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("a mail deleted from the inbox");
    std::map<std::u16string, std::u16string> folders = StoredMailFolders();
    EXPECT_EQ(folders[u"note 3"], u"trash") << "the mail did not move to the deleted items";
    EXPECT_EQ(folders[u"note 2"], u"elsewhere");
    ShownRows shown;
    EXPECT_TRUE(ShowsTheRowsLess(before, {3}, rowsShown, shown))
        << "the inbox does not show its rows less the deleted mail";
    // The day's line stands on a coloured rule, which reads as chosen.
    std::vector<bool> chosen(shown.chosen.size(), false);
    chosen[0] = shown.chosen[0];
    chosen[3] = true;
    EXPECT_EQ(shown.chosen, chosen) << "the inbox does not choose the mail after the deleted one";

    // The deleted items, by their row in the folder tree: the mail under the day's line.
    Place trash;
    ASSERT_TRUE(screen_->Settle());
    ASSERT_TRUE(screen_->PlaceOfTreeRow(std::stoul(window_), "Deleted Items", trash.left, trash.top, trash.right,
                                        trash.bottom));
    MoveTo(window_, (trash.left + trash.right) / 2, (trash.top + trash.bottom) / 2);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    MoveTo(window_, list.left + 150, list.top + kHeader + kRow + kRow / 2);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the deleted items");
    const ShownRows inTrash = rowsShown();
    ASSERT_TRUE(inTrash.chosen[1]) << "the deleted items show no mail to choose";
    Xdotool({"key", "Delete"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the Delete key in the deleted items");
    EXPECT_EQ(StoredMailFolders()[u"note 3"], u"trash");
    EXPECT_EQ(rowsShown().rows, inTrash.rows);
    EndProgram();
}

} // namespace
