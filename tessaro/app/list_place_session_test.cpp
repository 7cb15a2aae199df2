#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/contact_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

constexpr int kContacts = 300;

// An address book of a few hundred people, one file each, in the user's Contacts folder.
class ListPlaceSessionTest : public ProgramSessionTest {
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

    // The pictures of the step, and both screen checks.
    void Step(const std::string& name) {
        EXPECT_EQ(screen_->Check(name, std::chrono::seconds(10)), "") << name;
    }

    VirtualDisplay display_;
    std::optional<WindowManager> manager_;
    std::string window_;
};

// A contact saved from its window far down a long list: the list shows the same rows
// with the same one chosen, and a double-click opens the contact under the pointer.
TEST_F(ListPlaceSessionTest, TheContactListKeepsItsRowsAndChoiceAcrossASaveFromTheContactsWindow) {
    if (!SessionToolsPresent())
        return;
    window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(
        WaitFor([&] { return StoredContacts(u"").first == kContacts; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntilItTakesInput(window_));

    // Contacts: the bar's third folder button, stacked up from its bottom.
    Place bar;
    ASSERT_TRUE(screen_->Settle());
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar", bar.left, bar.top,
                                 bar.right, bar.bottom));
    const std::vector<std::string> contactsButton =
        PointOf(window_, (bar.left + bar.right) / 2, bar.bottom - 91);
    Xdotool({"mousemove", contactsButton[0], contactsButton[1], "click", "1"});
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Place list;
    ASSERT_TRUE(WaitFor([&] {
        return screen_->Settle() && screen_->PlaceOf(std::stoul(window_), "SysListView32",
                                                     list.left, list.top, list.right, list.bottom);
    }));
    Step("the contact list");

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
    ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(window_)));
    EXPECT_EQ(program_->Wait(), 0);
}

} // namespace
