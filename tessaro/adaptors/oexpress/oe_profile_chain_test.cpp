// An Outlook Express profile chained as the controller chains it (the mail
// store first, then the address book) behind the bridge to the older
// interface, synchronised with a real own store and back into another PC.

#include "tessaro/adaptors/oexpress/express_db.h"
#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "platform/wab/wab_builder.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace {

using namespace tvnDB;
using platform::mapi::TextProperty;
using platform::mapi::MultiTextProperty;
using platform::oestore::OeStoreBuilder;
using platform::wab::WabBuilder;
using tvnItem::CContactItem;
using tvnItem::CDistributionList;
using tvnItem::CSuperItem;
namespace fs = std::filesystem;

// Only the Message-ID, subject and body vary, so two mails differ through their id even when they
// share a subject. The body repeats the subject: "Budget" gives "About Budget."
std::string MailText(const std::string& id, const std::string& subject) {
    return "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\nMessage-ID: <" + id +
           "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nAbout " + subject + ".\r\n";
}

// Read in binary so that two copies can be compared byte for byte. A file that can't be opened
// gives an empty string.
std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Holds one drive that outlives the PCs connected to it. A test calls UsePc to choose the PC and
// then Pass, once or more; the drive, option and log carry over between passes, while the adaptors
// are built anew each time.
class OeProfileChain : public ::testing::Test {
protected:
    // The registry is redirected to a file in the temporary folder before anything else is set up.
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        WabBuilder::ClearFailures();
        WabBuilder::RegisterLibrary();
        ASSERT_EQ(drive.Create(), 0);
    }
    // The redirection is not tied to the fixture's lifetime, so it has to be taken back by hand
    // before the next test.
    void TearDown() override { platform::UseRegistryFile({}); }

    // One PC: its mail store and its address book, the user's default file.
    void UsePc(const std::string& name, bool withContent) {
        const fs::path pc = folder.path() / name;
        // Must come before DefaultAddressBookFile is asked, so that the path it gives belongs to
        // this PC and not to the previous one.
        environment.Set("XDG_DATA_HOME", (pc / "data").string());
        OeStoreBuilder mail(pc / "Store");
        const auto inbox = mail.Special(platform::winmail::FOLDER_INBOX);
        const auto projects = mail.AddFolder(platform::winmail::FOLDERID_LOCAL_STORE, "Projects");
        wabFile = platform::wab::DefaultAddressBookFile();
        // An empty PC has its mail folders, but no mails, and no address book is saved for it.
        // wabFile is already set, so that the file can be checked after a pass.
        if (!withContent)
            return;
        ASSERT_NE(mail.AddMessage(inbox, MailText("one", "Budget")), 0u);
        ASSERT_NE(mail.AddMessage(projects, MailText("two", "Lunch")), 0u);

        WabBuilder wab;
        const auto pab = wab.PersonalAddressBook();
        // Chosen to strain the round trip: a city in Greek letters, a note of two lines and a
        // second mail address, each of which is checked again on the second PC.
        const auto ann = wab.AddMailUser(
            pab, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"), TextProperty(PR_GIVEN_NAME_W, u"Ann"),
                  TextProperty(PR_SURNAME_W, u"Lee"), TextProperty(PR_COMPANY_NAME_W, u"Acme"),
                  TextProperty(PR_HOME_ADDRESS_CITY_W, u"Αθήνα"),
                  TextProperty(PR_COMMENT_W, u"First line\r\nSecond line"),
                  MultiTextProperty(PR_CONTACT_EMAIL_ADDRESSES_W, {u"ann@example.org", u"ann@work.example"}),
                  MultiTextProperty(PR_CONTACT_ADDRTYPES_W, {u"SMTP", u"SMTP"}),
                  TextProperty(PR_EMAIL_ADDRESS_W, u"ann@example.org"),
                  TextProperty(PR_ADDRTYPE_W, u"SMTP")});
        const auto friends = wab.AddFolder(u"Friends");
        // Lies in a folder of its own and has no given name, so the tests can check both the
        // parent link and the first name derived from the display name.
        wab.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Bo Ek"),
                                  TextProperty(PR_BUSINESS_TELEPHONE_NUMBER_W, u"+46 8 123")});
        // One member points to an entry of this book, while the other is a one-off that carries
        // its own name and address. The two kinds are resolved in different ways.
        wab.AddDistList(pab, u"Team",
                        {ann, platform::mapi::MakeOneOffEntryId(u"Cy Ode", u"SMTP", u"cy@example.org",
                                                                true)});
        fs::create_directories(wabFile.parent_path());
        ASSERT_TRUE(wab.Save(wabFile));
    }

    // One pass through a freshly opened chain, as a run of the program makes
    // it; the number of changes. A pass that may fail leaves its result in
    // lastResult.
    int Pass(bool clean = true) {
        // The two databases are declared outside the inner block, so the adaptor that works on
        // them through the chain is destroyed before they are.
        CExpressDBv2 mail;
        COutlookExpressWabDB addressBook;
        CChainedDB chain(&mail, &addressBook);
        IDB* reference = &chain;
        // Starts at -1, so a pass that never reports a count can't be mistaken for one with no
        // changes.
        int changes = -1;
        log.entries.clear();
        {
            CDBAdaptor adaptor(&reference);
            EXPECT_EQ(adaptor.Open(FORCE_READ, u""), 0);
            // The drive takes the PC's folder trees once, when it is set up.
            if (std::exchange(newDrive, false)) {
                EXPECT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &adaptor), 0);
            }
            lastResult = tvnSync::AIGlobal(drive.store.get(), &adaptor, nullptr, &changes, nullptr,
                                           nullptr, &option, tvnSync::PassAll, &log);
            if (clean) {
                EXPECT_EQ(lastResult, 0);
            }
            adaptor.Close(0);
        }
        // In a pass that should be clean, each logged action must be free of errors too, not only
        // the overall result.
        for (const auto& entry : log.entries)
            EXPECT_TRUE(!clean || entry.error == 0) << "action " << entry.action;
        return changes;
    }

    // What the store holds of these kinds, read in full.
    SuperItemList Stored(DWORD kinds) {
        // The kinds are bits and can be combined, so one call can list several kinds.
        SuperItemList items;
        EXPECT_EQ(drive.store->GetItemList(items, u"ALL", kDetailFull, kinds), 0);
        return items;
    }

    // The address book of the current PC, by kind and name.
    std::map<std::u16string, std::unique_ptr<tvnItem::ISynchronizableItem>> AddressBook() {
        // Opens the address book directly, without the chain or the drive, so it shows what was
        // really written to it. Groups and folders get a prefix in their key, which keeps a group
        // apart from a contact of the same name.
        std::map<std::u16string, std::unique_ptr<tvnItem::ISynchronizableItem>> byName;
        COutlookExpressWabDB source;
        EXPECT_EQ(source.Open(0, u""), 0);
        ItemList items;
        EXPECT_EQ(source.GetItemList(items, u"ALL", kDetailFull, 0x80C), 0);
        for (tvnItem::ISynchronizableItem* item : items) {
            std::u16string name;
            if (auto* contact = dynamic_cast<CContactItem*>(item))
                name = contact->GetcSubject();
            if (auto* group = dynamic_cast<CDistributionList*>(item))
                name = u"group " + group->GetcName();
            if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item))
                name = u"folder " + folder->GetcNom();
            // The map takes ownership of the item here. Were two items to share a key, the later
            // one would replace and free the earlier.
            byName[name].reset(item);
        }
        // Drops the plain pointers only; the items themselves now belong to the map.
        items.clear();
        source.Close();
        return byName;
    }

    // Declared first and so destroyed last, after the members that may still have files in it.
    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    store_test::StoreInFolder drive;
    // A test sets sourcePc to false before the passes that are to carry the drive's content to the
    // PC.
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    fs::path wabFile;
    bool newDrive = true;
    int lastResult = 0;
};

// Goes the whole way round: from the first PC to the drive, a check of what the drive holds, then
// on to an empty second PC and a check there. Each direction is followed by a second pass that
// must find nothing to do.
TEST_F(OeProfileChain, MailContactsAndGroupsReachTheStoreAndComeBackIntoAnotherPc) {
    UsePc("First", true);
    ASSERT_GT(Pass(), 0);
    // Taken after the first pass, so the comparison below shows whether the second pass writes to
    // the file at all.
    const std::string wabBytes = FileBytes(wabFile);
    EXPECT_EQ(Pass(), 0) << "a second pass changes nothing";
    EXPECT_EQ(FileBytes(wabFile), wabBytes) << "nothing in the address book is rewritten";

    std::set<std::u16string> subjects;
    for (const CSuperItem& mail : Stored(tvnItem::kKindMail))
        subjects.insert(dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcSubject());
    EXPECT_EQ(subjects, (std::set<std::u16string>{u"Budget", u"Lunch"}));
    std::map<std::u16string, CContactItem> contacts;
    for (const CSuperItem& item : Stored(tvnItem::kKindContact)) {
        const auto* contact = dynamic_cast<const CContactItem*>(item.GetItem());
        contacts[contact->GetcSubject()] = *contact;
    }
    // The count must be right before the lookups by name, because operator[] would quietly add an
    // empty contact for a missing one.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[u"Ann Lee"].GetcCompany(), u"Acme");
    EXPECT_EQ(contacts[u"Ann Lee"].GetcEmail2(), u"ann@work.example");
    // The entry was made with a display name only, so this first name must have been derived from
    // it.
    EXPECT_EQ(contacts[u"Bo Ek"].GetcFirstName(), u"Bo");
    const SuperItemList groups = Stored(tvnItem::kKindDistributionList);
    ASSERT_EQ(groups.size(), 1u);
    const auto* team = dynamic_cast<const CDistributionList*>(groups.front().GetItem());
    EXPECT_EQ(team->GetcName(), u"Team");
    EXPECT_EQ(team->GetcDestList().size(), 2u);

    // Everything the store holds goes to a PC whose address book is empty.
    for (DWORD kinds : {DWORD(tvnItem::kKindFolder), DWORD(0x802 | tvnItem::kKindContact)}) {
        // Each item is a copy that is marked as created on the drive and stored again, so that the
        // next pass offers it to the new PC. Folders go first, in a round of their own, ahead of
        // what they contain.
        for (CSuperItem item : Stored(kinds)) {
            item.SetcState(tvnSync::ItemCreatedOnDrive);
            ASSERT_EQ(drive.store->UpdateItem(&item, item.GetId(), 1), 0);
        }
    }
    UsePc("Second", false);
    // Makes the registry name the second PC's store as the mail root, so that the chain opened by
    // the next pass works on that one.
    platform::SeedRegistry(platform::oestore::OeStoreRootRegistryText(folder.path() / "Second" / "Store"));
    option.sourcePc = false;
    EXPECT_GT(Pass(), 0);

    auto book = AddressBook();
    // Checked before each use of operator[], which would otherwise insert a null pointer and crash
    // the lines that follow.
    ASSERT_TRUE(book.count(u"Ann Lee"));
    const auto* ann = dynamic_cast<CContactItem*>(book[u"Ann Lee"].get());
    EXPECT_EQ(ann->GetcCompany(), u"Acme");
    EXPECT_EQ(ann->GetcHomeCity(), u"Αθήνα");
    EXPECT_EQ(ann->GetcBody(), u"First line\r\nSecond line");
    EXPECT_EQ(ann->GetcEmail1(), u"ann@example.org");
    EXPECT_EQ(ann->GetcEmail2(), u"ann@work.example");
    ASSERT_TRUE(book.count(u"folder Friends"));
    ASSERT_TRUE(book.count(u"Bo Ek"));
    // Both ids come from the second PC, so this checks that the contact lies in the new folder
    // there, whatever ids the first PC used.
    EXPECT_EQ(book[u"Bo Ek"]->GetcIdParent(), book[u"folder Friends"]->GetcId());
    EXPECT_EQ(dynamic_cast<CContactItem*>(book[u"Bo Ek"].get())->GetcOfficeTelephone(), u"+46 8 123");
    ASSERT_TRUE(book.count(u"group Team"));
    const auto* back = dynamic_cast<CDistributionList*>(book[u"group Team"].get());
    ASSERT_EQ(back->GetcDestList().size(), 2u) << "group members survive";
    // A set of name and address pairs, so the order of the members does not matter but both parts
    // of each one do.
    std::set<std::u16string> members;
    for (const auto& member : back->GetcDestList())
        members.insert(member.GetcDisplayName() + u" <" + member.GetcSMTPAdress() + u">");
    EXPECT_EQ(members, (std::set<std::u16string>{u"Ann Lee <ann@example.org>",
                                                 u"Cy Ode <cy@example.org>"}));

    // The second PC's mails are read straight from its store. The list must be given back through
    // FreeList while the database is still there.
    CExpressDBv2 secondMail;
    ASSERT_EQ(secondMail.Open(0, u""), 0);
    ItemList mails;
    ASSERT_EQ(secondMail.GetItemList(mails, u"ALL", FULL_ITEM, tvnItem::kKindMail), 0);
    std::set<std::u16string> secondSubjects;
    for (tvnItem::ISynchronizableItem* item : mails)
        secondSubjects.insert(static_cast<tvnItem::CMailItem*>(item)->GetcSubject());
    secondMail.FreeList(mails);
    secondMail.Close();
    EXPECT_EQ(secondSubjects, subjects);

    // The new PC must settle as well: after the content has arrived, a further pass may not touch
    // the address book.
    const std::string secondBytes = FileBytes(wabFile);
    EXPECT_EQ(Pass(), 0) << "a further pass changes nothing";
    EXPECT_EQ(FileBytes(wabFile), secondBytes);
}

// Makes one change on each side in turn and checks that it crosses over, that the pass after it is
// idle, and that the second change does not undo the first.
TEST_F(OeProfileChain, ChangesOnEitherSideFollowAndSettle) {
    UsePc("First", true);
    ASSERT_GT(Pass(), 0);

    // In the address book: Ann's company changes.
    {
        // The block ends the builder's life before the pass opens the same file.
        auto wab = WabBuilder::Load(wabFile);
        ASSERT_TRUE(wab);
        for (const auto& id : wab->Entries(wab->PersonalAddressBook())) {
            const auto name = wab->Profile().Get(id, PR_DISPLAY_NAME_W);
            // The modification time is set together with the company, so the entry shows a newer
            // time as well as a new value.
            if (std::get<std::u16string>(name) == u"Ann Lee")
                wab->Profile().SetProperties(
                    id, {TextProperty(PR_COMPANY_NAME_W, u"Acme Ltd"),
                         platform::mapi::TimeProperty(PR_LAST_MODIFICATION_TIME, 2000000000)});
        }
        ASSERT_TRUE(wab->Save(wabFile));
    }
    EXPECT_GT(Pass(), 0);
    EXPECT_EQ(Pass(), 0);
    std::u16string teamId;
    for (const CSuperItem& item : Stored(tvnItem::kKindContact)) {
        const auto* contact = dynamic_cast<const CContactItem*>(item.GetItem());
        if (contact->GetcSubject() == u"Ann Lee") {
            EXPECT_EQ(contact->GetcCompany(), u"Acme Ltd");
        }
    }

    // On the drive: the group loses a member and is renamed.
    for (CSuperItem item : Stored(tvnItem::kKindDistributionList)) {
        auto* group = dynamic_cast<CDistributionList*>(item.GetItem());
        std::vector<tvnItem::CDestItem> members = group->GetcDestList();
        ASSERT_EQ(members.size(), 2u);
        // Takes out the member that is an entry of the book and leaves the one-off, whose address
        // is checked at the end.
        members.erase(members.begin());
        group->SetcDestList(members);
        group->SetcName(u"Core team");
        item.SetcState(tvnSync::ItemChangedOnDrive);
        // Kept so that the address book can be asked later whether the group still has the same
        // id, which shows that it was updated in place and not deleted and made again.
        teamId = item.GetId();
        ASSERT_EQ(drive.store->UpdateItem(&item, teamId, 1), 0);
    }
    option.sourcePc = false;
    EXPECT_GT(Pass(), 0);
    EXPECT_EQ(Pass(), 0) << "no ping-pong";
    auto book = AddressBook();
    ASSERT_TRUE(book.count(u"group Core team"));
    const auto* group = dynamic_cast<CDistributionList*>(book[u"group Core team"].get());
    EXPECT_EQ(group->GetcId(), teamId) << "the group keeps its entry";
    ASSERT_EQ(group->GetcDestList().size(), 1u);
    EXPECT_EQ(group->GetcDestList()[0].GetcSMTPAdress(), u"cy@example.org");
    // The company changed earlier on the PC must survive the pass that ran in the other direction.
    EXPECT_EQ(dynamic_cast<CContactItem*>(book[u"Ann Lee"].get())->GetcCompany(), u"Acme Ltd");
}

// A mail index with damaged lines lists short: the pass reports it and removes
// none of the mails it could not see from the drive, and the client's index
// keeps the lines it could not read.
TEST_F(OeProfileChain, ADamagedMailIndexDeletesNothingFromTheDrive) {
    UsePc("First", true);
    {
        // Opens the store that UsePc made a second time and adds to it: 39 mails here and the two
        // from UsePc make the 41 expected below.
        OeStoreBuilder mail(folder.path() / "First" / "Store");
        const auto inbox = mail.Special(platform::winmail::FOLDER_INBOX);
        for (int i = 0; i < 39; ++i)
            ASSERT_NE(mail.AddMessage(inbox, MailText("more" + std::to_string(i), "More")), 0u);
    }
    ASSERT_GT(Pass(), 0);
    const std::size_t stored = Stored(tvnItem::kKindMail).size();
    ASSERT_EQ(stored, 41u);

    const fs::path index = folder.path() / "First" / "Store" / "store.index";
    std::istringstream lines(tvn::testfiles::ReadWholeFile(index));
    std::string damagedIndex;
    std::vector<std::string> damaged;
    int messages = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only message lines are counted, as the prefix is tested first. Of 41 lines the 12th,
        // 24th and 36th are damaged, which gives the three checked below.
        if (line.rfind("message ", 0) == 0 && ++messages % 12 == 0) {
            // Cuts off the last field together with the space before it. The line still starts as
            // a message line but is no longer complete.
            line = line.substr(0, line.rfind(' '));
            damaged.push_back(line);
        }
        damagedIndex += line + "\n";
    }
    ASSERT_EQ(damaged.size(), 3u);
    tvn::testfiles::WriteWholeFile(index, damagedIndex);

    // Errors are expected here, so the pass runs without its own checks and its result is read
    // from lastResult.
    Pass(false);
    EXPECT_NE(lastResult, 0) << "a listing that is not whole is reported";
    // The three mails that could not be listed must still be on the drive: missing from a partial
    // listing is not the same as deleted.
    EXPECT_EQ(Stored(tvnItem::kKindMail).size(), stored);
    const std::string after = tvn::testfiles::ReadWholeFile(index);
    // The line break is part of the search, so a line that had been completed or extended since
    // would not match.
    for (const std::string& line : damaged)
        EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
}

} // namespace
