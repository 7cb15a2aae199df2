// The contacts source synchronised with a real own store by the sync engine.

#include "tessaro/adaptors/wincontacts/windows_contact_db.h"

#include "platform/wincontacts/test_support/contact_file_builder.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvnItem::CSuperItem;
using wincontacts_test::ContactFileBuilder;
namespace fs = std::filesystem;

// Runs one contact through a full circle: from files into the store, an edit in the store back to
// the file, then a rebuild of the deleted files from the store. ContactsPc opens the contacts
// source and wraps it for the engine; each stage builds a fresh one, so the folder is opened anew.
// Pass runs the engine once and returns the number of changes, and a repeated pass has to return
// 0. The flag option.sourcePc sets the direction and must be switched before the pass it is meant
// for.
struct ContactsPc {
    ContactsPc() { EXPECT_EQ(source.Open(0, u""), 0); }
    CWindowsContactDB source;
    // The adaptor receives the address of this pointer, so it has to stand before adaptor: members
    // are initialised in declaration order.
    IDB* reference = &source;
    CDBAdaptor adaptor{&reference};
};

int Pass(store_test::StoreInFolder& drive, ContactsPc& pc, sync_test::SourcePcOption& option,
         sync_test::RecordingLog& log) {
    int changes = 0;
    log.entries.clear();
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns int.
    EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc.adaptor, nullptr, &changes, nullptr,
                                nullptr, &option, tvnSync::PassAll, &log),
              0);
    return changes;
}

// Mixes what the mapping carries with what it must leave alone. The middle name and the date are
// not read at all, the ISDN number classifies as no slot, and the business link has a slot but no
// item field.
ContactFileBuilder Ann() {
    ContactFileBuilder ann;
    ann.Node("NameCollection", "Name",
             {{"FormattedName", "Ann Lee"}, {"GivenName", "Ann"}, {"FamilyName", "Lee"},
              {"MiddleName", "Marie"}})
        .Node("PositionCollection", "Position", {{"Company", "Acme"}}, {"Business"})
        .Node("EmailAddressCollection", "EmailAddress", {{"Address", "ann@example.com"}, {"Type", "SMTP"}})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 6"}}, {"Pager", "Business"})
        .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+49 30 7"}}, {"ISDN"})
        .Node("UrlCollection", "Url", {{"Value", "https://acme.example"}}, {"Business"})
        .Node("DateCollection", "Date", {{"Value", "1980-05-17"}}, {"wab:Birthday"});
    return ann;
}

TEST(WindowsContactsSync, ContactsGoToTheStoreAndComeBackWithWhatTheyDoNotMap) {
    tvn::testfiles::TemporaryFolder profile;
    tvn::testfiles::ScopedEnvironment environment;
    // Points the profile at the temporary folder, so that the test works on the Contacts folder it
    // fills itself.
    environment.Set("USERPROFILE", profile.Narrow());
    environment.Set("TZ", "Europe/Berlin");
    const fs::path contacts = profile.path() / "Contacts";
    Ann().WriteTo(contacts / "AnnLee.contact");
    // Lies in a subfolder, so folders have to travel in both directions as well.
    ContactFileBuilder().Name("Bob", "Stone", "Bob Stone").WriteTo(contacts / "Friends/BobStone.contact");

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    {
        ContactsPc pc;
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
        EXPECT_GT(Pass(drive, pc, option, log), 0);
        // Nothing has changed since the first pass, so a count above 0 would mean that unchanged
        // contacts look modified each time.
        EXPECT_EQ(Pass(drive, pc, option, log), 0) << "stable stamps";
    }
    const std::u16string annId = u"\\??\\" + (contacts / "AnnLee.contact").u16string();
    {
        CSuperItem stored(tvnItem::kKindContact);
        stored.SetcId(annId);
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&stored, &found, kDetailFull), 0);
        ASSERT_EQ(found, kSearchFound);
        auto* ann = dynamic_cast<tvnItem::CContactItem*>(stored.GetItem());
        ASSERT_NE(ann, nullptr);
        ann->SetcCompany(u"Acme Ltd");
        // Marks the stored item as changed on the drive side, the edit that the next pass, with
        // sourcePc off, has to carry to the file.
        ann->SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&stored, annId, 1), 0);
    }
    option.sourcePc = false;
    {
        ContactsPc pc;
        EXPECT_GT(Pass(drive, pc, option, log), 0);
        const std::string text = ReadWholeFile(contacts / "AnnLee.contact");
        // The first text is the edit; the others must survive the rewrite of the file. The pager
        // number "+49 30 6" stays because SetContactProperty skips an empty pager instead of
        // blanking it.
        for (const char* kept : {"<c:Company>Acme Ltd</c:Company>", "<c:MiddleName>Marie</c:MiddleName>",
                                 "+49 30 7", "1980-05-17", "https://acme.example", "+49 30 6"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
        // The name built from Ann and Lee equals the file's present name, which ChooseFileName has
        // to accept as its own.
        EXPECT_FALSE(EntryExists(contacts / "AnnLee (1).contact"));
        EXPECT_EQ(Pass(drive, pc, option, log), 0) << "no renames, no ping-pong";
        option.sourcePc = true;
        // The pass before wrote the file, yet reading in the other direction must not report that
        // write as a new change.
        EXPECT_EQ(Pass(drive, pc, option, log), 0);
    }

    // The contacts are lost on the PC; the store gives them back.
    fs::remove_all(contacts);
    fs::create_directories(contacts);
    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity,
                                       tvnItem::kKindContact | tvnItem::kKindFolder),
              0);
    for (const CSuperItem& listed : stored) {
        // The Contacts folder itself was just created again, so it is not marked. Friends is,
        // because Bob's file needs it.
        if (listed.GetId() == u"\\??\\" + contacts.u16string())
            continue;
        // The list was asked for identities only, so each item is loaded in full by its id before
        // it is marked as created and stored again.
        CSuperItem item(listed.GetKind());
        item.SetcId(listed.GetId());
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&item, &found, kDetailFull), 0);
        item.SetcState(tvnSync::ItemCreatedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&item, item.GetId(), 1), 0);
    }
    option.sourcePc = false;
    ContactsPc pc;
    EXPECT_GT(Pass(drive, pc, option, log), 0);
    EXPECT_EQ(Pass(drive, pc, option, log), 0);
    ASSERT_TRUE(EntryExists(contacts / "AnnLee.contact"));
    ASSERT_TRUE(EntryExists(contacts / "Friends/BobStone.contact"));
    // Only mapped values are checked now: the middle name, the ISDN number, the birthday and the
    // business link existed in the deleted file alone.
    const std::string back = ReadWholeFile(contacts / "AnnLee.contact");
    // (The own store keeps no pager and no home fax: those cannot come back.)
    for (const char* mapped : {"<c:Company>Acme Ltd</c:Company>", "ann@example.com", "Ann Lee"})
        EXPECT_NE(back.find(mapped), std::string::npos) << mapped << "\n" << back;
}

} // namespace
