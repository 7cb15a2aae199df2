// The sources of a Windows Mail profile chained as the controller chains
// them (mail, then contacts, then calendars), against a real own store.

#include "tessaro/adaptors/wincalendar/test_support/calendar_profile.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/adaptors/wincontacts/windows_contact_db.h"
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/registry/registry_fixture.h"
#include "platform/wincontacts/test_support/contact_file_builder.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvnItem::CSuperItem;
using wincal_test::CalendarProfile;
using wincontacts_test::ContactFileBuilder;

// Runs PC to store first, then edits the stored copies and runs store to PC, so one open chain is
// used in both directions.
TEST(WindowsPimChain, ContactsAndCalendarsSynchroniseThroughOneChain) {
    CalendarProfile profile;
    profile.WriteCalendar("Work", wincal_test::kWorkEvents);
    const auto contacts = profile.profile.path() / "Contacts";
    ContactFileBuilder()
        .Name("Ann", "Lee", "Ann Lee")
        .Node("DateCollection", "Date", {{"Value", "1980-05-17"}}, {"wab:Birthday"})
        .WriteTo(contacts / "AnnLee.contact");

    CWindowsContactDB people;
    CWindowsCalendarDB calendars;
    // The chain is given pointers to both sources, so it is declared after them and destroyed
    // before them.
    CChainedDB chain(&people, &calendars);
    ASSERT_EQ(chain.Open(0, u""), 0);
    // The adaptor takes the address of a source pointer, so the chain needs a named pointer that
    // outlives the adaptor.
    IDB* reference = &chain;
    CDBAdaptor adaptor(&reference);

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    // Returns the number of changes that AIGlobal reports. A non-zero result is recorded as a
    // failure, but the count still comes back. The lambda captures by reference, so a later change
    // to option alters the direction of the passes after it.
    const auto pass = [&] {
        int changes = 0;
        EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &adaptor, nullptr, &changes, nullptr,
                                    nullptr, &option, tvnSync::PassAll, &log),
                  0);
        return changes;
    };
    ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &adaptor), 0);
    // The first pass has to report changes, otherwise the zero expected from the second would
    // prove nothing.
    EXPECT_GT(pass(), 0);
    EXPECT_EQ(pass(), 0) << "a second pass changes nothing";

    SuperItemList stored;
    // Identity detail is enough here because just the kind of each item is counted.
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity,
                                       tvnItem::kKindContact | tvnItem::kKindCalendar),
              0);
    int people_ = 0, entries = 0;
    for (const CSuperItem& item : stored) {
        people_ += item.GetKind() == tvnItem::kKindContact ? 1 : 0;
        entries += item.GetKind() == tvnItem::kKindCalendar ? 1 : 0;
    }
    EXPECT_EQ(people_, 1);
    EXPECT_EQ(entries, 4) << "three entries and one event without UID";

    // Changed in the store, written back through the chain to the right member.
    const std::u16string annId = u"\\??\\" + (contacts / "AnnLee.contact").u16string();
    const std::pair<std::u16string, int> changes[] = {
        {annId, tvnItem::kKindContact},
        {u"{5F1C1A20-0000-4000-8000-000000000001}", tvnItem::kKindCalendar},
    };
    // Each item is loaded in full by its id, edited, marked as changed and saved under the same
    // id.
    for (const auto& [id, kind] : changes) {
        CSuperItem item(kind);
        item.SetcId(id);
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&item, &found, kDetailFull), 0);
        ASSERT_EQ(found, kSearchFound);
        // The cast gives null for an item of the other kind, so one loop body serves both and each
        // item gets just the edit that fits it.
        if (auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.GetItem()))
            contact->SetcCompany(u"Acme");
        if (auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem()))
            entry->SetcLocation(u"Room 9");
        // Set before UpdateItem, so that the item handed over already carries the mark that the
        // edit was made on the drive.
        item.SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&item, id, 1), 0);
    }
    // Turns the direction round: from here on the passes carry the store's changes to the PC.
    option.sourcePc = false;
    EXPECT_GT(pass(), 0);
    EXPECT_EQ(pass(), 0);
    // Both files are read straight from disk, so the checks do not depend on the sources that
    // wrote them.
    const std::string contact = ReadWholeFile(contacts / "AnnLee.contact");
    EXPECT_NE(contact.find("<c:Company>Acme</c:Company>"), std::string::npos) << contact;
    // The edit set the company alone, so the birthday written at the start must still be there.
    EXPECT_NE(contact.find("1980-05-17"), std::string::npos) << contact;
    const std::string calendar = profile.Read("Work");
    EXPECT_NE(calendar.find("LOCATION:Room 9\r\n"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("mailto:bob@example.com"), std::string::npos) << calendar;
    // The chain was opened directly and not through the adaptor, so it is closed the same way and
    // its result checked.
    EXPECT_EQ(chain.Close(), 0);
}

// Mail, contacts and calendars of one profile through the chain the
// controller builds, both ways; every pass opens the sources afresh, as a
// run of the program does.
class WindowsMailProfileChain : public ::testing::Test {
protected:
    // The registry file is put in place before the store is built and before a source opens. A
    // failed assertion in here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        platform::UseRegistryFile(profile.profile.path() / "registry.reg");
        profile.WriteCalendar("Work", wincal_test::kWorkEvents);
        // The raw element has a namespace of its own and stands for data the contact conversion
        // does not know; the test looks for "Chess" after the contact was written back.
        ContactFileBuilder()
            .Name("Ann", "Lee", "Ann Lee")
            .Node("DateCollection", "Date", {{"Value", "1980-05-17"}}, {"wab:Birthday"})
            .Raw("<x:Hobby xmlns:x=\"urn:example:hobbies\">Chess</x:Hobby>")
            .WriteTo(contacts / "AnnLee.contact");
        // The builder is local to SetUp, so it is gone before a test opens the same store through
        // the sources.
        platform::winmail::WinMailStoreBuilder builder(windowsMail);
        inbox = builder.Special(platform::winmail::FOLDER_INBOX);
        trash = builder.Special(platform::winmail::FOLDER_DELETED);
        builder.AddMessage(inbox, Mail("one", "Budget", "ann@example.org"));
        builder.AddMessage(inbox, Mail("two", "Lunch", "carl@example.org"));
        // The user's own trash: a purge must never take it.
        keptInTrash = builder.AddMessage(trash, Mail("old", "Kept in the trash", "dan@example.org"));
        // Zero is the number of a message that could not be added. The real number is kept so that
        // the end of the test can tell this very message from a copy of it.
        ASSERT_NE(keptInTrash, 0u);
        ASSERT_EQ(drive.Create(), 0);
    }
    // Clears the path set in SetUp. The fixture's members, and with them the profile, are
    // destroyed after this.
    void TearDown() override { platform::UseRegistryFile({}); }

    static std::string Mail(const std::string& id, const std::string& subject,
                            const std::string& from) {
        return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
               "\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\nMessage-ID: <" + id +
               "@example.org>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nAbout " + subject + ".\r\n";
    }

    // One pass through a freshly opened chain; the number of changes it made.
    int Pass() {
        // A chain joins two sources, so three need a chain within a chain: mail first, then the
        // pair of contacts and calendars. The declaration order makes each chain go before the
        // sources it points to.
        tvnDB::CWindowsMailDB mail;
        CWindowsContactDB people;
        CWindowsCalendarDB calendars;
        CChainedDB personal(&people, &calendars);
        CChainedDB chain(&mail, &personal);
        IDB* reference = &chain;
        // Starts at -1, so a pass that never writes its count cannot be taken for one that changed
        // nothing.
        int changes = -1;
        {
            CDBAdaptor adaptor(&reference);
            // EXPECT is used in here because the ASSERT macros return without a value and this
            // method returns an int.
            EXPECT_EQ(adaptor.Open(FORCE_READ, u""), 0);
            // The default root is filled in just for passes that read from the PC; a pass from the
            // drive works on what the store already holds.
            if (option.sourcePc) {
                EXPECT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &adaptor), 0);
            }
            EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &adaptor, nullptr, &changes, nullptr,
                                        nullptr, &option, tvnSync::PassAll, &log),
                      0);
            adaptor.Close(0);
        }
        return changes;
    }

    // Stored mails by subject: their ids.
    std::map<std::u16string, std::u16string> StoredMails() {
        // Asks for mails alone, which is why the cast below is used without a check. If two mails
        // had the same subject, the later one's id would replace the earlier one's, so the test
        // gives its mails different subjects.
        SuperItemList mails;
        EXPECT_EQ(drive.store->GetItemList(mails, u"ALL", kDetailFull, tvnItem::kKindMail), 0);
        std::map<std::u16string, std::u16string> bySubject;
        for (const CSuperItem& item : mails)
            bySubject[dynamic_cast<const tvnItem::CMailItem*>(item.GetItem())->GetcSubject()] =
                item.GetId();
        return bySubject;
    }

    // The mails of one Windows Mail folder by decoded subject: their message numbers.
    std::multimap<std::u16string, MESSAGEID> MailsIn(STOREFOLDERID folder) {
        namespace mail = platform::winmail;
        namespace mime = platform::mime;
        // Opened on the existing store just for its namespace; nothing is added. The result is a
        // multimap so that a duplicate mail shows up as a count of 2.
        mail::WinMailStoreBuilder builder(windowsMail);
        std::multimap<std::u16string, MESSAGEID> found;
        mail::IStoreFolder* opened = nullptr;
        if (FAILED(builder.Namespace()->OpenFolder(folder, 0, &opened)))
            return found;
        mail::MESSAGEPROPS props;
        mail::HENUMSTORE handle = nullptr;
        // Any result but S_OK ends the loop, be it the end of the folder or a failure.
        for (HRESULT step = opened->GetFirstMessage(0, 0, 0, &props, &handle); step == S_OK;
             step = opened->GetNextMessage(handle, 0, &props)) {
            // The number is copied out before the properties are freed, because it is needed
            // afterwards to open the message.
            const MESSAGEID number = props.dwMessageId;
            opened->FreeMessageProps(&props);
            mime::IMimeMessage* message = nullptr;
            // A message that cannot be opened is left out; continue still runs the loop's step to
            // the next one.
            if (FAILED(opened->OpenMessage(number, mime::IID_IMimeMessage,
                                           reinterpret_cast<void**>(&message))))
                continue;
            mime::PROPVARIANT subject;
            subject.vt = mime::VT_LPWSTR;
            // The subject is copied into the map before PropVariantClear frees the string it
            // points to.
            if (message->GetProp("Subject", mime::PDF_UNICODE, &subject) == S_OK)
                found.emplace(subject.pwszVal, number);
            mime::PropVariantClear(&subject);
            message->Release();
        }
        // The listing is closed just when one was started, and before the folder it belongs to is
        // released.
        if (handle != nullptr)
            opened->GetMessageClose(handle);
        opened->Release();
        return found;
    }

    // Every file of the profile with its bytes.
    std::map<std::filesystem::path, std::string> ProfileFiles() const {
        // Path and bytes together make two snapshots differ when a file was added, removed,
        // renamed or given other content. The registry file lies in the same folder but belongs to
        // the test setup, so it is left out.
        std::map<std::filesystem::path, std::string> files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(profile.profile.path()))
            if (entry.is_regular_file() && entry.path().filename() != "registry.reg")
                files[entry.path()] = ReadWholeFile(entry.path());
        return files;
    }

    // Must stay ahead of contacts and windowsMail, whose initialisers read its path; members are
    // initialised in the order of declaration.
    CalendarProfile profile;
    const std::filesystem::path contacts = profile.profile.path() / "Contacts";
    const std::filesystem::path windowsMail =
        profile.profile.path() / "AppData/Local/Microsoft/Windows Mail";
    STOREFOLDERID inbox = 0;
    STOREFOLDERID trash = 0;
    MESSAGEID keptInTrash = 0;
    // Lives as long as the test, so the store keeps its state while the sources are created anew
    // for each pass.
    store_test::StoreInFolder drive;
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
};

TEST_F(WindowsMailProfileChain, MailContactsAndCalendarsSynchroniseBothWaysAndSettle) {
    ASSERT_GT(Pass(), 0);
    // Taken after the first pass, so the comparison below covers the second pass alone.
    const auto files = ProfileFiles();
    EXPECT_EQ(Pass(), 0) << "a second pass changes nothing";
    EXPECT_EQ(ProfileFiles(), files) << "nothing on the PC is rewritten or renamed";

    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity,
                                       tvnItem::kKindContact | tvnItem::kKindCalendar),
              0);
    // Reading a kind that never occurred gives 0, so a missing kind fails the count and does not
    // break the test off.
    std::map<int, int> kinds;
    for (const CSuperItem& item : stored)
        ++kinds[item.GetKind()];
    EXPECT_EQ(kinds[tvnItem::kKindContact], 1);
    EXPECT_EQ(kinds[tvnItem::kKindCalendar], 4) << "three entries and one event without UID";
    // The ids are remembered for the edits further down; the assertions make sure that the lookup
    // of "Budget" there finds one.
    const auto mails = StoredMails();
    ASSERT_EQ(mails.count(u"Budget"), 1u);
    ASSERT_EQ(mails.count(u"Lunch"), 1u);

    // A mail that arrives on the PC reaches the store.
    {
        // The block ends the builder's life before the next pass opens the store.
        platform::winmail::WinMailStoreBuilder builder(windowsMail);
        ASSERT_NE(builder.AddMessage(inbox, Mail("three", "Arrived later", "eve@example.org")), 0u);
    }
    EXPECT_GT(Pass(), 0);
    EXPECT_EQ(StoredMails().count(u"Arrived later"), 1u);
    EXPECT_EQ(Pass(), 0);

    // A mail the user deletes on the PC goes to its Deleted Items, and so it
    // does in the store.
    {
        platform::winmail::WinMailStoreBuilder builder(windowsMail);
        platform::winmail::IStoreFolder* folder = nullptr;
        ASSERT_EQ(builder.Namespace()->OpenFolder(inbox, 0, &folder), S_OK);
        // The store deletes by message number, so the number is looked up by subject first. The
        // list merely points to this variable, which has to live until the call is done.
        MESSAGEID lunch = MailsIn(inbox).find(u"Lunch")->second;
        platform::winmail::MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &lunch;
        EXPECT_EQ(folder->DeleteMessages(&list, 0, nullptr), S_OK);
        folder->Release();
    }
    EXPECT_GT(Pass(), 0);
    // A stored mail's id starts with its folder's number and a backslash, and rfind from position
    // 0 tests for that start. Were the number 4, the prefix would be "4\", which an id in folder
    // 42 does not match.
    const std::string trashNumber = std::to_string(trash) + "\\";
    EXPECT_EQ(StoredMails()[u"Lunch"].rfind(std::u16string(trashNumber.begin(), trashNumber.end()), 0),
              0u);
    EXPECT_EQ(Pass(), 0);

    // Changed and removed on the drive: the changes reach the right sources,
    // and what the conversions do not model survives.
    option.sourcePc = false;
    const std::u16string annId = u"\\??\\" + (contacts / "AnnLee.contact").u16string();
    // The mail's id comes from the listing after the first pass; the passes since then left
    // "Budget" in its folder.
    const std::pair<std::u16string, int> changes[] = {
        {annId, tvnItem::kKindContact},
        {u"{5F1C1A20-0000-4000-8000-000000000001}", tvnItem::kKindCalendar},
        {mails.at(u"Budget"), tvnItem::kKindMail},
    };
    for (const auto& [id, kind] : changes) {
        CSuperItem item(kind);
        item.SetcId(id);
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&item, &found, kDetailFull), 0);
        ASSERT_EQ(found, kSearchFound);
        if (auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.GetItem()))
            contact->SetcCompany(u"Acme");
        if (auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem()))
            entry->SetcLocation(u"Room 9");
        if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem()))
            mail->SetcSubject(u"Budget revised");
        item.SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&item, id, 1), 0);
    }
    // Listed again because this mail was not yet in the store when the earlier ids were taken.
    const std::u16string arrived = StoredMails().at(u"Arrived later");
    {
        CSuperItem item(tvnItem::kKindMail);
        item.SetcId(arrived);
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&item, &found, kDetailFull), 0);
        // The mail stays in the store with a mark that it was deleted; removing it from the PC is
        // left to the next pass.
        item.SetcState(tvnSync::ItemDeletedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&item, arrived, 1), 0);
    }
    EXPECT_GT(Pass(), 0);
    // Taken after the changes were written back, so the next pass has to leave the result as it
    // is.
    const auto settled = ProfileFiles();
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(ProfileFiles(), settled);

    const std::string contact = ReadWholeFile(contacts / "AnnLee.contact");
    EXPECT_NE(contact.find("<c:Company>Acme</c:Company>"), std::string::npos) << contact;
    EXPECT_NE(contact.find("1980-05-17"), std::string::npos) << contact;
    EXPECT_NE(contact.find("Chess"), std::string::npos) << "an unmapped field survives";
    const std::string calendar = profile.Read("Work");
    EXPECT_NE(calendar.find("LOCATION:Room 9\r\n"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("ATTENDEE;CN=Bob Stone;PARTSTAT=ACCEPTED"), std::string::npos)
        << calendar;

    // The changed mail replaced its old version, whose copy in Deleted Items
    // was purged; the removed one went to Deleted Items, as a mail removed on
    // the drive does; the user's own trash is untouched.
    const auto inInbox = MailsIn(inbox);
    // An exact count of 1 also rules out that the changed mail was added twice.
    EXPECT_EQ(inInbox.count(u"Budget revised"), 1u);
    EXPECT_EQ(inInbox.count(u"Budget"), 0u);
    EXPECT_EQ(inInbox.count(u"Arrived later"), 0u);
    const auto inTrash = MailsIn(trash);
    EXPECT_EQ(inTrash.count(u"Budget"), 0u);
    EXPECT_EQ(inTrash.count(u"Budget revised"), 0u);
    EXPECT_EQ(inTrash.count(u"Arrived later"), 1u);
    EXPECT_EQ(inTrash.count(u"Lunch"), 1u);
    ASSERT_EQ(inTrash.count(u"Kept in the trash"), 1u);
    // The same number shows that this is the original message; one moved or added again would have
    // a new number.
    EXPECT_EQ(inTrash.find(u"Kept in the trash")->second, keptInTrash);
    // Three are left: "Arrived later", "Lunch" and the user's own. An old copy of "Budget" left
    // behind would be a fourth.
    EXPECT_EQ(inTrash.size(), 3u);
}

} // namespace

