// Contacts in front of the calendars in one chained source, as a Windows
// Mail profile synchronises them, against a real own store.

#include "tessaro/adaptors/wincalendar/test_support/calendar_profile.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/adaptors/wincontacts/windows_contact_db.h"

#include "platform/wincontacts/test_support/contact_file_builder.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvnItem::CSuperItem;
using wincal_test::CalendarProfile;
using wincontacts_test::ContactFileBuilder;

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
    CChainedDB chain(&people, &calendars);
    ASSERT_EQ(chain.Open(0, u""), 0);
    IDB* reference = &chain;
    CDBAdaptor adaptor(&reference);

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    const auto pass = [&] {
        int changes = 0;
        EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &adaptor, nullptr, &changes, nullptr,
                                    nullptr, &option, tvnSync::PassAll, &log),
                  0);
        return changes;
    };
    ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &adaptor), 0);
    EXPECT_GT(pass(), 0);
    EXPECT_EQ(pass(), 0) << "a second pass changes nothing";

    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity,
                                       tvnItem::kKindContact | tvnItem::kKindCalendar),
              0);
    int people_ = 0, entries = 0;
    for (const CSuperItem& item : stored) {
        people_ += item.GetKind() == tvnItem::kKindContact ? 1 : 0;
        entries += item.GetKind() == tvnItem::kKindCalendar ? 1 : 0;
    }
    EXPECT_EQ(people_, 1);
    EXPECT_EQ(entries, 3);

    // Changed in the store, written back through the chain to the right member.
    const std::u16string annId = u"\\??\\" + (contacts / "AnnLee.contact").u16string();
    const std::pair<std::u16string, int> changes[] = {
        {annId, tvnItem::kKindContact},
        {u"{5F1C1A20-0000-4000-8000-000000000001}", tvnItem::kKindCalendar},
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
        item.SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&item, id, 1), 0);
    }
    option.sourcePc = false;
    EXPECT_GT(pass(), 0);
    EXPECT_EQ(pass(), 0);
    const std::string contact = ReadWholeFile(contacts / "AnnLee.contact");
    EXPECT_NE(contact.find("<c:Company>Acme</c:Company>"), std::string::npos) << contact;
    EXPECT_NE(contact.find("1980-05-17"), std::string::npos) << contact;
    const std::string calendar = profile.Read("Work");
    EXPECT_NE(calendar.find("LOCATION:Room 9\r\n"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("mailto:bob@example.com"), std::string::npos) << calendar;
    EXPECT_EQ(chain.Close(), 0);
}

} // namespace
