#include "tessaro/app/test_support/program_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/contact_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// A contact as the address book keeps it: one file per person in the user's Contacts folder.
constexpr const char* kAdaLovelace =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<c:contact c:Version=\"1\" xmlns:c=\"http://schemas.microsoft.com/Contact\" "
    "xmlns:dt=\"http://schemas.microsoft.com/2004/11/dt\">\r\n"
    "\t<c:CreationDate>2024-01-10T09:00:00Z</c:CreationDate>\r\n"
    "\t<c:NameCollection>\r\n"
    "\t\t<c:Name c:ElementID=\"5f1c1a20-0000-4000-8000-000000000001\">\r\n"
    "\t\t\t<c:FormattedName>Ada Lovelace</c:FormattedName>\r\n"
    "\t\t\t<c:GivenName>Ada</c:GivenName>\r\n"
    "\t\t\t<c:FamilyName>Lovelace</c:FamilyName>\r\n"
    "\t\t</c:Name>\r\n"
    "\t</c:NameCollection>\r\n"
    "</c:contact>\r\n";

class ContactSessionTest : public ProgramSessionTest {
protected:
    ContactSessionTest() {
        fs::create_directories(Contacts());
        std::ofstream(Contacts() / "AdaLovelace.contact", std::ios::binary) << kAdaLovelace;
    }
    fs::path Contacts() const { return root_.path() / "home" / "Contacts"; }

    // The companies of the store's contacts.
    std::vector<std::u16string> StoredCompanies() {
        std::vector<std::u16string> companies;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            tvnDB::SuperItemList contacts;
            store.GetItemList(contacts, u"ALL", tvnDB::kDetailFull, tvnItem::kKindContact);
            for (const auto& contact : contacts)
                companies.push_back(dynamic_cast<const tvnItem::CContactItem*>(contact.GetItem())->GetcCompany());
        });
        return companies;
    }
    // The contact files of the PC's address book and their texts.
    std::vector<std::pair<std::string, std::string>> ContactFiles() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(Contacts()))
            files.emplace_back(entry.path().filename().string(), tvn::testfiles::ReadWholeFile(entry.path()));
        return files;
    }
};

TEST_F(ContactSessionTest, AContactEditedInItsWindowReachesTheAddressBookAtTheNextSynchronisation) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool make the session (scripts/install-deps.sh installs them)";
    ASSERT_TRUE(PlugInBeside(PROGRAM_PATH)) << "build the nubilo target: the session starts on the online folder";
    ASSERT_TRUE(MakeProfile());
    VirtualDisplay display;
    const std::string window = ShowMainWindow(display);
    ASSERT_FALSE(window.empty());
    // The start's synchronisation brings the address book's contact into the store.
    ASSERT_TRUE(WaitFor([&] { return StoredCompanies() == std::vector<std::u16string>{u""}; }));

    const MainWindowPlaces places = ReadMainWindowPlaces();
    ASSERT_TRUE(places.read);

    // The bar's folder buttons stack up from its bottom; the contacts' list takes the tree's place.
    Xdotool(
        {"mousemove", "--window", window, places.bar.CentreX(), places.bar.AboveBottom(91), "click", "1"}); // Contacts
    Xdotool({"mousemove", "--window", window, places.tree.X(60), places.tree.Y(37), "click", "--repeat", "2",
             "1"}); // the contact, opened
    const std::string contact = WaitForWindow("Ada Lovelace - Contact");
    ASSERT_FALSE(contact.empty());
    // The window is laid out in the units of its 9-point font, 7 by 17 pixels with the
    // fonts installed here: Company is at dialog units (155, 97), Save and Close at (43, 15).
    Xdotool({"mousemove", "--window", contact, "271", "206", "click", "1"}); // into Company (inside its group)
    Xdotool({"type", "--delay", "20", "Analytical Engines"});
    Xdotool({"mousemove", "--window", contact, "75", "33", "click", "1"}); // Save and Close
    EXPECT_TRUE(WaitForWindowToGo("Ada Lovelace - Contact"));
    EXPECT_TRUE(WaitFor([&] { return StoredCompanies() == std::vector<std::u16string>{u"Analytical Engines"}; }))
        << "the saved contact did not reach the store";

    // The main window takes input again once the saving's own window is gone.
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    // The button drops its menu down under its lower left corner: "All data" comes first.
    const std::string menu = XdotoolOpeningAWindow(
        {"mousemove", "--window", window, places.synchronize.CentreX(),
         places.synchronize.Y((places.synchronize.bottom - places.synchronize.top) / 2), "click", "1"});
    ASSERT_FALSE(menu.empty()) << "the synchronise button's menu did not open";
    Xdotool({"mousemove", "--window", window, places.synchronize.X(40), places.synchronize.AboveBottom(-12), "click",
             "1"});
    // The pass ends when the address book's file holds the change.
    EXPECT_TRUE(WaitFor([&] {
        const auto files = ContactFiles();
        return files.size() == 1 && files.front().second.find("Analytical Engines") != std::string::npos;
    }));
    // The main window waits under the report: it closes once the report is closed.
    ASSERT_TRUE(CloseSyncReport()) << "the synchronisation ended without its report";
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
    EXPECT_EQ(ProgramEnd(), 0);

    const auto files = ContactFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, "AdaLovelace.contact");
    const std::string& text = files[0].second;
    EXPECT_NE(text.find("<c:Company>Analytical Engines</c:Company>"), std::string::npos) << text;
    // What the window did not touch stays as it was.
    EXPECT_NE(text.find("<c:GivenName>Ada</c:GivenName>"), std::string::npos) << text;
    EXPECT_NE(text.find("<c:FamilyName>Lovelace</c:FamilyName>"), std::string::npos) << text;
    EXPECT_NE(text.find("5f1c1a20-0000-4000-8000-000000000001"), std::string::npos) << text;
}

} // namespace
