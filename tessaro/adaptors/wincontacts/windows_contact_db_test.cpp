/*
 * Drives CWindowsContactDB against real files in a temporary profile and checks its answers twice:
 * through the source itself, and by reading the files directly. The fixture gives each test the
 * same small tree and an opened source, and tests then pass the ids that one call returns into the
 * next. Failures can be injected below the source to see which files survive a save that breaks
 * off. The later tests count how many contact files are loaded per contact at two sizes, so work
 * that grows with the number of contacts shows without measuring time.
 */
#include "tessaro/adaptors/wincontacts/windows_contact_db.h"

#include "platform/files/test_support/child_process.h"
#include "platform/wincontacts/contacts.h"
#include "platform/text/encoding.h"
#include "platform/wincontacts/test_support/contact_file_builder.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

namespace tvnDB {
namespace {

using platform::wincontacts::ContactCall;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvnItem::CContactItem;
using tvnItem::CFolder;
using wincontacts_test::ContactFileBuilder;
namespace fs = std::filesystem;

std::u16string PathId(const fs::path& path) { return u"\\??\\" + path.u16string(); }

// Ann as Windows Contacts keeps her: every field the source maps, and some
// it does not (middle name, a birthday, a fourth address, a photo, an ISDN
// line, the business web address).
ContactFileBuilder AnnLee() {
    ContactFileBuilder ann;
    // The order and the labels matter to the tests. The first three e-mail nodes are expected as
    // addresses one to three, and the fourth must merely survive an update. Several phone nodes
    // share a label, such as "Voice" and "Fax" under "Personal", so a number is only found
    // correctly when both of its labels are matched.
    ann.Node("NameCollection", "Name",
             {{"FormattedName", "Ann Lee"}, {"GivenName", "Ann"}, {"FamilyName", "Lee"},
              {"MiddleName", "Marie"}, {"NickName", "Annie"}})
        .Node("PositionCollection", "Position",
              {{"JobTitle", "Engineer"}, {"Company", "Acme"}, {"Department", "R&D"}}, {"Business"})
        .Node("EmailAddressCollection", "EmailAddress", {{"Address", "ann@home.example"}, {"Type", "SMTP"}})
        .Node("EmailAddressCollection", "EmailAddress", {{"Address", "ann@work.example"}, {"Type", "SMTP"}})
        .Node("EmailAddressCollection", "EmailAddress", {{"Address", "ann@club.example"}, {"Type", "SMTP"}})
        .Node("EmailAddressCollection", "EmailAddress", {{"Address", "fourth@example"}, {"Type", "SMTP"}})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 1"}}, {"Voice", "Personal"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 2"}}, {"Fax", "Personal"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 170 3"}}, {"Cellular"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 4"}}, {"Voice", "Business"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 5"}}, {"Fax", "Business"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 6"}}, {"Pager", "Business"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 7"}}, {"ISDN"})
        .Node("PhysicalAddressCollection", "PhysicalAddress",
              {{"Street", "Home St 1"}, {"Locality", "Berlin"}, {"Region", "BE"},
               {"PostalCode", "10115"}, {"Country", "Germany"}},
              {"Personal"})
        .Node("PhysicalAddressCollection", "PhysicalAddress",
              {{"Street", "Work Rd 2"}, {"Locality", "Potsdam"}, {"PostalCode", "14467"}},
              {"Business"})
        .Node("UrlCollection", "Url", {{"Value", "https://ann.example"}}, {"Personal"})
        .Node("UrlCollection", "Url", {{"Value", "https://acme.example"}}, {"Business"})
        .Node("DateCollection", "Date", {{"Value", "1980-05-17"}}, {"wab:Birthday"})
        .Simple("Notes", "Met at the fair")
        .Raw("\t<c:PhotoCollection><c:Photo c:ElementID=\"photo-1\"><c:Url>file:///ann.jpg</c:Url>"
             "</c:Photo></c:PhotoCollection>\r\n");
    return ann;
}

// Holds one opened source over a profile with Ann at the top, Bob in "Friends" and an empty
// "Work". Members are destroyed in reverse order, so the source goes before the temporary folder
// it works in; keep it declared last.
class WindowsContacts : public testing::Test {
protected:
    void SetUp() override {
        // This must come before Open: the path given there is empty, so the variable is what leads
        // the source to the temporary profile.
        environment.Set("USERPROFILE", profile.Narrow());
        AnnLee().WriteTo(Contacts() / "AnnLee.contact");
        ContactFileBuilder().Name("Bob", "Stone", "Bob Stone").WriteTo(Contacts() / "Friends/BobStone.contact");
        // "Work" stays empty: it is the target of the move test and the second subfolder in the
        // folder counts.
        fs::create_directories(Contacts() / "Work");
        // A fatal failure here makes the framework skip the test body, so no test runs on a source
        // that did not open.
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    // Injected failures live outside the fixture, so one left over from a test that stopped early
    // would otherwise hit the next test.
    void TearDown() override { platform::wincontacts::ClearInjectedFailures(); }

    fs::path Contacts() const { return profile.path() / "Contacts"; }

    // The contact as a search reads it.
    bool Read(const fs::path& file, CContactItem& contact) {
        // Only the id is set, so whatever else the contact holds afterwards was filled in by the
        // search.
        contact.SetcId(PathId(file));
        int state = 0;
        // A contact that is not found is no error: the call still returns 0 and only the state
        // tells the difference, which is why both are checked.
        EXPECT_EQ(source.SearchItem(&contact, state, kDetailFull), 0);
        return state == kSearchFound;
    }

    tvn::testfiles::ScopedEnvironment environment;
    tvn::testfiles::TemporaryFolder profile;
    CWindowsContactDB source;
};

TEST_F(WindowsContacts, FoldersAndContactsAreListedWithPathIds) {
    ItemList list;
    // The kinds are bits: 12 is 8 for folders plus 4 for contacts, the same values the removal
    // tests pass one at a time.
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailFull, 12), 0);
    // Items are looked up by id, so the test does not depend on the order of the listing.
    std::map<std::u16string, ISynchronizableItem*> byId;
    for (ISynchronizableItem* item : list) {
        EXPECT_TRUE(item->GetcId().starts_with(u"\\??\\")) << std::string(item->GetcId().begin(), item->GetcId().end());
        byId[item->GetcId()] = item;
    }
    // Three folders (Contacts itself, "Friends" and "Work") and two contacts (Ann and Bob).
    ASSERT_EQ(list.size(), 5u);
    // An id missing from the map yields a null pointer, which the cast passes on and the next line
    // reports.
    auto* root = dynamic_cast<CFolder*>(byId[PathId(Contacts())]);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetcIdParent(), u"ROOT");
    EXPECT_EQ(root->GetcNom(), u"Contacts");
    // Only direct children count: Ann's file is the one item here, while Bob's file belongs to
    // "Friends".
    EXPECT_EQ(root->GetcNbSubItems(), 1);
    EXPECT_EQ(root->GetcSubFolders(), 2);
    EXPECT_EQ(byId[PathId(Contacts() / "Friends")]->GetcIdParent(), PathId(Contacts()));
    auto* bob = dynamic_cast<CContactItem*>(byId[PathId(Contacts() / "Friends/BobStone.contact")]);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->GetcIdParent(), PathId(Contacts() / "Friends"));
    EXPECT_EQ(bob->GetcFirstName(), u"Bob");
    struct stat status {};
    ASSERT_EQ(::stat((Contacts() / "Friends/BobStone.contact").c_str(), &status), 0);
    EXPECT_EQ(bob->GetcDateModif().Get(), status.st_mtim.tv_sec);
    // The root and bob pointers point at items of this list, so they must not be used after this
    // call.
    source.FreeList(list);

    ASSERT_EQ(source.GetItemList(list, (Contacts() / "Friends").u16string(), kDetailFull, 4), 0);
    ASSERT_EQ(list.size(), 1u) << "a plain folder id works as well";
    source.FreeList(list);
}

// A contact file that does not read as a contact is no contact of a full
// listing: never an empty contact that a pass would copy over a good one.
TEST_F(WindowsContacts, AContactFileThatDoesNotReadIsNoContactOfAFullListing) {
    const fs::path friends = Contacts() / "Friends";
    // The three texts are XML that breaks off, text that is no XML, and an empty file.
    for (const char* text : {"<?xml version=\"1.0\"?><c:contact", "not a contact at all", ""}) {
        SCOPED_TRACE(text);
        // The unnamed stream closes at the end of this statement, so the file is complete on disk
        // before the listing reads it. Each round overwrites the text of the round before.
        std::ofstream(friends / "Broken.contact", std::ios::binary) << text;
        ItemList list;
        ASSERT_EQ(source.GetItemList(list, friends.u16string(), kDetailFull, tvnItem::kKindContact), 0);
        std::vector<std::u16string> ids;
        for (ISynchronizableItem* item : list)
            ids.push_back(item->GetcId());
        source.FreeList(list);
        // Comparing the whole list checks two things: the broken file is left out, and it does not
        // stop Bob beside it from being listed.
        EXPECT_EQ(ids, std::vector<std::u16string>{PathId(friends / "BobStone.contact")});
        CContactItem broken;
        EXPECT_FALSE(Read(friends / "Broken.contact", broken));
    }
}

TEST_F(WindowsContacts, EveryMappedFieldIsReadByItsLabels) {
    CContactItem ann;
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", ann));
    // Pairs that are easily confused are both present: the home fax ends in 2 and the business fax
    // in 5, so a reader that ignored "Personal" and "Business" would be caught.
    const std::pair<std::u16string, std::u16string> fields[] = {
        {ann.GetcSubject(), u"Ann Lee"},        {ann.GetcFirstName(), u"Ann"},
        {ann.GetcLastName(), u"Lee"},           {ann.GetcTitle(), u"Engineer"},
        {ann.GetcCompany(), u"Acme"},           {ann.GetcEmail1(), u"ann@home.example"},
        {ann.GetcEmail3(), u"ann@club.example"}, {ann.GetcEmail2Type(), u"SMTP"},
        {ann.GetcHomeTelephone(), u"+49 30 1"}, {ann.GetcHomeFax(), u"+49 30 2"},
        {ann.GetcCellularPhone(), u"+49 170 3"}, {ann.GetcOfficeTelephone(), u"+49 30 4"},
        {ann.GetcFax(), u"+49 30 5"},           {ann.GetcPager(), u"+49 30 6"},
        {ann.GetcHomeStreet(), u"Home St 1"},   {ann.GetcHomeCountry(), u"Germany"},
        {ann.GetcOfficeCity(), u"Potsdam"},     {ann.GetcOfficeZipcode(), u"14467"},
        {ann.GetcWebpage(), u"https://ann.example"}, {ann.GetcBody(), u"Met at the fair"},
    };
    for (const auto& [got, wanted] : fields)
        EXPECT_EQ(got, wanted);
    // The parent was never set by the test; the search derives it from the folder the file lies
    // in.
    EXPECT_EQ(ann.GetcIdParent(), PathId(Contacts()));
}

TEST_F(WindowsContacts, AnUpdateChangesOnlyWhatItMapsAndKeepsItsFile) {
    CContactItem ann;
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", ann));
    ann.SetcCompany(u"Acme Ltd");
    ann.SetcPager(u"+49 30 66");
    ann.SetcHomeFax(u"+49 30 22");
    // Clearing the second address closes the gap on the next read: the third address comes back as
    // the second and the third field is empty. The fourth address stays in the file but does not
    // move up into the free field.
    ann.SetcEmail2(u"");
    ann.SetcSize(1234);
    // A copy is needed because an update may give the item a new id, as it does when a contact is
    // renamed.
    const std::u16string id = ann.GetcId();
    ASSERT_EQ(source.UpdateItem(&ann, id, kDetailFull), 0);
    EXPECT_EQ(ann.GetcId(), id) << "no rename while the names stay";
    // The raw text is searched because properties the source does not map would not show when read
    // back through it. The ampersand of "R&D" appears escaped, as XML requires.
    const std::string text = ReadWholeFile(Contacts() / "AnnLee.contact");
    for (const char* kept : {"<c:MiddleName>Marie</c:MiddleName>", "<c:NickName>Annie</c:NickName>",
                             "<c:Department>R&amp;D</c:Department>", "fourth@example",
                             "<c:Value>1980-05-17</c:Value>", "photo-1", "+49 30 7",
                             "https://acme.example", "<c:Company>Acme Ltd</c:Company>"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    EXPECT_EQ(text.find("Mailer"), std::string::npos) << "nothing of ours in the user's fields";
    // The contact's own file counts as free when the name is chosen. If it counted as taken, each
    // update would move the contact to a numbered name.
    EXPECT_FALSE(EntryExists(Contacts() / "AnnLee (1).contact"));

    CContactItem again;
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", again));
    EXPECT_EQ(again.GetcPager(), u"+49 30 66") << "the pager reads back as written";
    EXPECT_EQ(again.GetcHomeFax(), u"+49 30 22");
    EXPECT_EQ(again.GetcEmail1(), u"ann@home.example");
    EXPECT_EQ(again.GetcEmail2(), u"ann@club.example");
    EXPECT_EQ(again.GetcEmail3(), u"");
    EXPECT_EQ(again.GetcCompany(), u"Acme Ltd");
}

TEST_F(WindowsContacts, ANewContactGetsAPagerAndFaxThatReadBack) {
    CContactItem zoe;
    // The parent "ROOT" stands for the Contacts folder itself, as the expected id below shows. The
    // twin further down names the same folder by its path id.
    zoe.SetcIdParent(u"ROOT");
    zoe.SetcFirstName(u"Zoë");
    zoe.SetcLastName(u"Ray");
    zoe.SetcPager(u"111");
    zoe.SetcHomeFax(u"222");
    zoe.SetcFax(u"333");
    zoe.SetcWebpage(u"https://zoe.example");
    ASSERT_EQ(source.InsertItem(&zoe), 0);
    EXPECT_EQ(zoe.GetcId(), PathId(Contacts() / "ZoëRay.contact"));
    EXPECT_EQ(zoe.GetcPager(), u"111");
    EXPECT_EQ(zoe.GetcHomeFax(), u"222");
    EXPECT_EQ(zoe.GetcFax(), u"333");
    EXPECT_EQ(zoe.GetcWebpage(), u"https://zoe.example");
    EXPECT_EQ(ReadWholeFile(Contacts() / "ZoëRay.contact").find("Mailer"), std::string::npos);

    CContactItem twin;
    twin.SetcIdParent(PathId(Contacts()));
    twin.SetcFirstName(u"Zoë");
    twin.SetcLastName(u"Ray");
    ASSERT_EQ(source.InsertItem(&twin), 0);
    // The plain name is taken by the first contact, so the second gets the number and the first
    // file is not overwritten.
    EXPECT_EQ(twin.GetcId(), PathId(Contacts() / "ZoëRay (1).contact"));
}

TEST_F(WindowsContacts, TheBusinessWebAddressBelongsToItsContact) {
    CContactItem ann;
    // Ann is read first on purpose: her file holds the business web address. If the source kept it
    // from one contact to the next, it would turn up in the files of Bob or Carl written
    // afterwards.
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", ann));
    CContactItem bob;
    ASSERT_TRUE(Read(Contacts() / "Friends/BobStone.contact", bob));
    bob.SetcTitle(u"Pilot");
    ASSERT_EQ(source.UpdateItem(&bob, bob.GetcId(), kDetailFull), 0);
    EXPECT_EQ(ReadWholeFile(Contacts() / "Friends/BobStone.contact").find("acme.example"),
              std::string::npos);
    // Carl has no parent and no last name: he lands in the Contacts folder, and his file name is
    // the first name alone.
    CContactItem carl;
    carl.SetcFirstName(u"Carl");
    ASSERT_EQ(source.InsertItem(&carl), 0);
    EXPECT_EQ(ReadWholeFile(Contacts() / "Carl.contact").find("acme.example"), std::string::npos);
}

TEST_F(WindowsContacts, ARenamedContactIsWrittenAnewBeforeTheOldFileGoes) {
    CContactItem ann;
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", ann));
    const std::string before = ReadWholeFile(Contacts() / "AnnLee.contact");
    ann.SetcFirstName(u"Anna");
    // A new first name means a new file, which is written as a stream. When that write fails, the
    // old file must be unchanged and no partial new file may remain.
    platform::wincontacts::InjectFailure(ContactCall::StreamWrite, STG_E_WRITEFAULT);
    EXPECT_NE(source.UpdateItem(&ann, ann.GetcId(), kDetailFull), 0);
    EXPECT_EQ(ReadWholeFile(Contacts() / "AnnLee.contact"), before);
    EXPECT_FALSE(EntryExists(Contacts() / "AnnaLee.contact"));

    // The injected failure is used up by the first attempt, so the same update now succeeds
    // without clearing anything. The old path is passed explicitly, because it names the file to
    // be replaced.
    ASSERT_EQ(source.UpdateItem(&ann, PathId(Contacts() / "AnnLee.contact"), kDetailFull), 0);
    EXPECT_EQ(ann.GetcId(), PathId(Contacts() / "AnnaLee.contact"));
    EXPECT_FALSE(EntryExists(Contacts() / "AnnLee.contact"));
    EXPECT_NE(ReadWholeFile(Contacts() / "AnnaLee.contact").find("photo-1"), std::string::npos);

    // With the names unchanged the contact keeps its file and is saved through a commit instead,
    // so this way of saving needs its own failure check.
    platform::wincontacts::InjectFailure(ContactCall::Commit, STG_E_WRITEFAULT);
    const std::string renamed = ReadWholeFile(Contacts() / "AnnaLee.contact");
    ann.SetcCompany(u"Other");
    EXPECT_NE(source.UpdateItem(&ann, ann.GetcId(), kDetailFull), 0);
    EXPECT_EQ(ReadWholeFile(Contacts() / "AnnaLee.contact"), renamed);
}

TEST_F(WindowsContacts, IdsOutsideTheContactsFolderReachNothing) {
    tvn::testfiles::WriteWholeFile(profile.path() / "secret.contact", AnnLee().Text());
    // All three lead to the same file beside the Contacts folder. The last two begin with the path
    // of the Contacts folder, so comparing the beginning of the text would not be enough:
    // "Contacts/Friends/../../secret.contact" climbs two levels and ends in the profile.
    const std::u16string outside[] = {
        (profile.path() / "secret.contact").u16string(),
        (Contacts() / "../secret.contact").u16string(),
        u"\\??\\" + (Contacts() / "Friends/../../secret.contact").u16string(),
    };
    for (const std::u16string& id : outside) {
        CContactItem probe;
        probe.SetcId(id);
        int state = 0;
        // For an id outside the folder a search succeeds and reports "not found", whereas the
        // removal and the update below must return an error.
        EXPECT_EQ(source.SearchItem(&probe, state, kDetailFull), 0);
        EXPECT_EQ(state, kSearchNotFound);
        EXPECT_NE(source.RemoveItem(id, 4, 1), 0);
        CContactItem update;
        update.SetcFirstName(u"Mallory");
        EXPECT_NE(source.UpdateItem(&update, id, kDetailFull), 0);
    }
    EXPECT_TRUE(EntryExists(profile.path() / "secret.contact"));

    // Names are file names: they cannot climb out of their folder.
    CContactItem climber;
    // The names join to "../../evil"; each slash becomes an underscore, giving ".._.._evil", a
    // plain file name. The dots can stay, since without separators they no longer climb.
    climber.SetcFirstName(u"../../");
    climber.SetcLastName(u"evil");
    ASSERT_EQ(source.InsertItem(&climber), 0);
    EXPECT_EQ(climber.GetcId(), PathId(Contacts() / ".._.._evil.contact"));

    // A search looks and never makes a folder.
    CContactItem missing;
    missing.SetcId(u"Nobody");
    missing.SetcIdParent(PathId(Contacts() / "NotThere"));
    int state = 0;
    EXPECT_EQ(source.SearchItem(&missing, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
    EXPECT_FALSE(EntryExists(Contacts() / "NotThere"));
}

TEST_F(WindowsContacts, RemovalsKeepTheContactsFolderAndRespectTheOption) {
    EXPECT_EQ(source.RemoveItem(PathId(Contacts()), 8, 1), kContactsNotRemovable);
    // With option 3 the call on the Contacts folder returns 0 instead of an error, yet the folder
    // and Ann's file must still be there.
    EXPECT_EQ(source.RemoveItem(Contacts().u16string(), 8, 3), 0);
    EXPECT_TRUE(EntryExists(Contacts() / "AnnLee.contact"));
    // "Friends" still holds Bob, and with option 1 a folder that is not empty is refused.
    EXPECT_EQ(source.RemoveItem(PathId(Contacts() / "Friends"), 8, 1), kContactsNotRemovable);
    EXPECT_TRUE(EntryExists(Contacts() / "Friends/BobStone.contact"));
    // This removes the subfolders together with their contents, Bob included, but leaves contacts
    // that lie directly in the Contacts folder.
    EXPECT_EQ(source.RemoveAllFolders(4), 0);
    EXPECT_FALSE(EntryExists(Contacts() / "Friends"));
    EXPECT_FALSE(EntryExists(Contacts() / "Work"));
    EXPECT_TRUE(EntryExists(Contacts() / "AnnLee.contact"));

    CFolder root;
    root.SetcId(PathId(Contacts()));
    // "ROOT" is a marker and not a directory name. Updating the Contacts folder must fail, and
    // must not create or move anything to a relative path "ROOT" in the working directory.
    root.SetcIdParent(u"ROOT");
    EXPECT_NE(source.UpdateItem(&root, PathId(Contacts()), kDetailFull), 0);
    EXPECT_FALSE(EntryExists(fs::current_path() / "ROOT"));
}

TEST_F(WindowsContacts, ContactsMoveIntoExistingFoldersOnly) {
    CContactItem ann;
    ASSERT_TRUE(Read(Contacts() / "AnnLee.contact", ann));
    // A missing target is refused and not created. The refusal leaves the item usable, since the
    // next move starts from the same object.
    EXPECT_EQ(source.MoveTo(&ann, PathId(Contacts() / "Nowhere")), kContactsNoTarget);
    EXPECT_TRUE(EntryExists(Contacts() / "AnnLee.contact"));
    ASSERT_EQ(source.MoveTo(&ann, PathId(Contacts() / "Work")), 0);
    EXPECT_EQ(ann.GetcId(), PathId(Contacts() / "Work/AnnLee.contact"));
    EXPECT_EQ(ann.GetcIdParent(), PathId(Contacts() / "Work"));
    EXPECT_TRUE(EntryExists(Contacts() / "Work/AnnLee.contact"));
}

TEST_F(WindowsContacts, DefaultFoldersAreTheContactsFolder) {
    for (int kind : {9, 10, 13}) {
        std::u16string id;
        EXPECT_EQ(source.GetDefaultFolder(id, kind), 0);
        EXPECT_EQ(id, PathId(Contacts()));
    }
    // Starting with a non-empty value makes it visible that a kind without a default folder clears
    // the id.
    std::u16string id = u"x";
    EXPECT_EQ(source.GetDefaultFolder(id, 8), kSearchNotFound);
    EXPECT_EQ(id, u"");
    // The fixture has already opened the source. The refused second Open does not disturb it: one
    // Close succeeds and the next reports that nothing is open.
    EXPECT_EQ(source.Open(0, u""), kAlreadyOpen);
    EXPECT_EQ(source.Close(), 0);
    EXPECT_EQ(source.Close(), kNotOpen);
    // Bits are added to the caller's mask and not assigned: 0x40 combined with 0x0C (folders and
    // contacts) gives 0x4C. The call also works on a closed source.
    DWORD mask = 0x40;
    EXPECT_EQ(source.GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0x4Cu);
}

// Links in the Contacts folder that lead elsewhere: what they name is never
// written, made writable or removed, and no id reaches through them.
TEST_F(WindowsContacts, LinksLeadingOutOfTheContactsFolderAreNeverFollowedToChange) {
    const fs::path outside = profile.path() / "Elsewhere";
    tvn::testfiles::WriteWholeFile(outside / "kept.contact", AnnLee().Text());
    // The target is read-only so that a removal which first made the file writable through the
    // link would show as a changed permission.
    fs::permissions(outside / "kept.contact", fs::perms::owner_read);
    tvn::testfiles::WriteWholeFile(outside / "other.contact", AnnLee().Text());
    fs::create_symlink(outside / "kept.contact", Contacts() / "Linked.contact");
    fs::create_symlink(outside, Contacts() / "LinkedFolder");

    // A contact file that is a link: removing it removes the link only.
    EXPECT_EQ(source.RemoveItem(PathId(Contacts() / "Linked.contact"), 4, 1), 0);
    // symlink_status looks at the link itself; a check that followed links would examine the file
    // outside instead.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Contacts() / "Linked.contact")));
    EXPECT_EQ(fs::status(outside / "kept.contact").permissions() & fs::perms::all,
              fs::perms::owner_read);
    EXPECT_EQ(ReadWholeFile(outside / "kept.contact"), AnnLee().Text());

    // A contact file that is a link: an update replaces the link.
    fs::create_symlink(outside / "other.contact", Contacts() / "Other.contact");
    CContactItem other;
    // Reading through a link to a single file is allowed, while an id that passes through a linked
    // folder is not found, as checked further down.
    ASSERT_TRUE(Read(Contacts() / "Other.contact", other));
    other.SetcCompany(u"Changed");
    ASSERT_EQ(source.UpdateItem(&other, other.GetcId(), kDetailFull), 0);
    EXPECT_EQ(ReadWholeFile(outside / "other.contact"), AnnLee().Text());

    // A folder that is a link is neither listed nor emptied.
    ItemList list;
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, 0x0C), 0);
    for (ISynchronizableItem* item : list)
        EXPECT_EQ(item->GetcId().find(u"LinkedFolder"), std::u16string::npos);
    source.FreeList(list);
    EXPECT_NE(source.RemoveItem(PathId(Contacts() / "LinkedFolder/other.contact"), 4, 1), 0);
    EXPECT_TRUE(EntryExists(outside / "other.contact"));
    CContactItem through;
    through.SetcId(PathId(Contacts() / "LinkedFolder/other.contact"));
    int state = 0;
    EXPECT_EQ(source.SearchItem(&through, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
    // The result is deliberately left open; what counts is that both files behind the link still
    // exist.
    source.RemoveItem(PathId(Contacts() / "LinkedFolder"), 8, 3);
    EXPECT_TRUE(EntryExists(outside / "other.contact"));
    EXPECT_TRUE(EntryExists(outside / "kept.contact"));
}

// A disk that fills up during a save, for real (the file size limit of a
// child process): the save fails and every contact file stays as it was.
TEST_F(WindowsContacts, ADiskFullDuringASaveFailsItAndKeepsTheOldFiles) {
    const std::string before = ReadWholeFile(Contacts() / "AnnLee.contact");
    // The file must be larger than the limit set below, or the save would fit and nothing would
    // fail.
    ASSERT_GT(before.size(), 1024u);
    // The two names take the two ways of saving: "Ann" keeps the file, "Anna" needs a new one.
    for (const char16_t* first : {u"Ann", u"Anna"}) { // kept name, new name
        // The work runs in a child process, so the outcome comes back as a number: 1 only when the
        // update failed as expected, 0 when the contact could not be read or the save went
        // through.
        const int result = platform::RunWithFileSizeLimit(1024, [&] {
            CContactItem ann;
            if (!Read(Contacts() / "AnnLee.contact", ann))
                return 0;
            ann.SetcFirstName(first);
            ann.SetcCompany(u"Full Disk Ltd");
            return source.UpdateItem(&ann, ann.GetcId(), kDetailFull) != 0 ? 1 : 0;
        });
        EXPECT_EQ(result, 1) << "the save is reported as failed";
        EXPECT_EQ(ReadWholeFile(Contacts() / "AnnLee.contact"), before);
        EXPECT_FALSE(EntryExists(Contacts() / "AnnaLee.contact"));
    }
    // Only regular files count, so "Friends" and "Work" are left out and Ann's file is the one
    // expected. A leftover file is noticed whatever its name.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Contacts()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

void WriteBulkContacts(const fs::path& folder, int count) {
    // The text is built once and shared, so the files differ only in their names: "Eve0.contact",
    // "Eve1.contact" and so on.
    const std::string text = ContactFileBuilder().Name("Eve", "Bulk", "Eve Bulk").Text();
    fs::create_directories(folder);
    for (int index = 0; index < count; ++index)
        std::ofstream(folder / ("Eve" + std::to_string(index) + ".contact"), std::ios::binary) << text;
}

// What a pass does with a folder of contacts: lists it, then reads each
// contact it listed. The contact files loaded, per contact.
double LoadsPerContact(CWindowsContactDB& source, const fs::path& folder, int count) {
    WriteBulkContacts(folder, count);
    // The counter keeps running across tests, so only the difference matters; it is taken after
    // the files are written.
    const std::size_t before = platform::wincontacts::ContactFileLoads();
    ItemList list;
    EXPECT_EQ(source.GetItemList(list, folder.u16string(), kDetailFull, tvnItem::kKindContact), 0);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(count));
    for (ISynchronizableItem* listed : list) {
        CContactItem contact;
        contact.SetcId(listed->GetcId());
        int state = 0;
        EXPECT_EQ(source.SearchItem(&contact, state, kDetailFull), 0);
        EXPECT_EQ(state, kSearchFound);
    }
    source.FreeList(list);
    // If the listing and the search each load a contact once, 300 contacts give 600 loads, or 2
    // per contact.
    return static_cast<double>(platform::wincontacts::ContactFileLoads() - before) / count;
}

// Listing one folder reads the contacts of that folder, whatever the rest of
// the Contacts folder holds. The contact files loaded per listed contact.
double LoadsPerListedContact(CWindowsContactDB& source, const fs::path& contacts, int elsewhere) {
    // The count is part of both folder names, so calls with different counts never share a folder.
    const fs::path others = contacts / ("Others " + std::to_string(elsewhere));
    WriteBulkContacts(others, elsewhere);
    const fs::path listed = contacts / ("Listed " + std::to_string(elsewhere));
    constexpr int kListed = 10;
    WriteBulkContacts(listed, kListed);
    const std::size_t before = platform::wincontacts::ContactFileLoads();
    ItemList list;
    EXPECT_EQ(source.GetItemList(list, listed.u16string(), kDetailFull, tvnItem::kKindContact), 0);
    EXPECT_EQ(list.size(), std::size_t(kListed));
    for (ISynchronizableItem* item : list)
        EXPECT_EQ(dynamic_cast<CContactItem&>(*item).GetcFirstName(), u"Eve");
    source.FreeList(list);
    const double loads = double(platform::wincontacts::ContactFileLoads() - before) / kListed;
    // Both folders are removed so that the next measurement finds only its own neighbours.
    fs::remove_all(others);
    fs::remove_all(listed);
    return loads;
}

TEST_F(WindowsContacts, ListingAFolderLoadsItsOwnContactsWhateverTheOtherFoldersHold) {
    const double few = LoadsPerListedContact(source, Contacts(), 300);
    const double many = LoadsPerListedContact(source, Contacts(), 3000);
    // Reading only the listed folder gives the same figure both times. A listing that loaded every
    // contact once would give 310 / 10 = 31 beside 300 others and 3,010 / 10 = 301 beside 3,000,
    // far above the limit of 46.5.
    EXPECT_LE(many, 1.5 * few) << few << " loads per listed contact beside 300 others, " << many
                               << " beside 3,000";
}

// A pass that writes: inserts each contact of a folder, changes each and
// deletes each. The contact files loaded, per contact.
double LoadsPerWrittenContact(CWindowsContactDB& source, const fs::path& folder, int count) {
    fs::create_directories(folder);
    // Taken before the first insert, so loads caused by inserting, searching, updating and
    // removing are all counted.
    const std::size_t before = platform::wincontacts::ContactFileLoads();
    std::vector<std::u16string> ids;
    for (int index = 0; index < count; ++index) {
        CContactItem contact;
        contact.SetcIdParent(PathId(folder));
        contact.SetcFirstName(u"Eve");
        // The number makes each name unique ("Eve0", "Eve1"), so no insert has to look for a free
        // numbered name.
        contact.SetcLastName(platform::Utf8ToUtf16(std::to_string(index)));
        EXPECT_EQ(source.InsertItem(&contact), 0);
        ids.push_back(contact.GetcId());
    }
    for (const std::u16string& id : ids) {
        CContactItem contact;
        contact.SetcId(id);
        int state = 0;
        EXPECT_EQ(source.SearchItem(&contact, state, kDetailFull), 0);
        EXPECT_EQ(state, kSearchFound);
        contact.SetcCompany(u"Bulk Ltd");
        EXPECT_EQ(source.UpdateItem(&contact, id, kDetailFull), 0);
    }
    for (const std::u16string& id : ids)
        EXPECT_EQ(source.RemoveItem(id, tvnItem::kKindContact, 1), 0);
    // An empty folder shows that the updates kept the file names and that the removals left
    // nothing behind.
    EXPECT_TRUE(fs::is_empty(folder));
    return static_cast<double>(platform::wincontacts::ContactFileLoads() - before) / count;
}

TEST_F(WindowsContacts, AWritingPassLoadsAsManyFilesPerContactAtTenTimesTheContacts) {
    const double few = LoadsPerWrittenContact(source, Contacts() / "Few", 10);
    const double many = LoadsPerWrittenContact(source, Contacts() / "Many", 100);
    // If each insert loaded the contacts already there, the average would be 4.5 loads at 10
    // contacts and 49.5 at 100, which breaks the limit.
    EXPECT_LE(many, 1.5 * few) << few << " loads per contact at 10, " << many << " at 100";
}

TEST_F(WindowsContacts, APassOverAFolderLoadsAsManyFilesPerContactAtTenTimesTheContacts) {
    const double few = LoadsPerContact(source, Contacts() / "Few", 300);
    const double many = LoadsPerContact(source, Contacts() / "Many", 3000);
    // If each search loaded the whole folder, the figures would be about 301 and 3,001 against a
    // limit of 452.5. The added 1 leaves a little room when the figures are small.
    EXPECT_LE(many, 1.5 * few + 1) << few << " loads per contact at 300, " << many << " at 3,000";
}

} // namespace
} // namespace tvnDB
