// The Outlook source synchronised with a real own store by the sync engine,
// over the stand-in profile.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::EngineProfileAccess;
using tvnDB::outlook_test::OutlookTestProfile;
using tvnItem::CSuperItem;
using SF = platform::mapi::StandardFolder;
using Bytes = platform::mapi::EntryIdBytes;
using platform::mapi::TextProperty;
using platform::mapi::TimeProperty;

// One fixed time for all items, so that only a deliberate later stamp marks a change.
constexpr std::int64_t kFirstStamp = 1700000000;

// An opened source together with the adaptor the engine works on. The adaptor is handed the
// address of the pointer, not the source itself, so the members have to stay in this order: each
// is built after the one it refers to and destroyed before it.
struct OutlookPc {
    OutlookPc() { EXPECT_EQ(source.Open(0, u""), 0); }
    CMAPIDBv2 source{EngineProfileAccess()};
    IDB* reference = &source;
    CDBAdaptor adaptor{&reference};
};

// Runs one pass between the store and the Outlook source and returns the number of changes, so
// that a caller can expect work from a first pass and 0 from a repeated one. The log is emptied
// first and holds this pass alone.
int SyncPass(store_test::StoreInFolder& drive, OutlookPc& pc, sync_test::SourcePcOption& option,
             sync_test::RecordingLog& log) {
    int changes = 0;
    log.entries.clear();
    EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc.adaptor, nullptr, &changes, nullptr,
                                nullptr, &option, tvnSync::PassAll, &log),
              0);
    return changes;
}

// The item of that id in the own store, read in full; null when absent.
std::unique_ptr<CSuperItem> StoredItem(store_test::StoreInFolder& drive, int kind,
                                       const std::u16string& id) {
    // The item serves first as the search key, by kind and id, and is then filled in by the
    // search.
    auto stored = std::make_unique<CSuperItem>(kind);
    stored->SetcId(id);
    int found = 0;
    // Both answers matter: the call may succeed without having found the item.
    if (drive.store->SearchItem(stored.get(), &found, kDetailFull) != 0 || found != kSearchFound)
        return nullptr;
    return stored;
}

std::u16string TextOf(const platform::mapi::ProfileBuilder& builder, const Bytes& id, ULONG tag) {
    const auto value = builder.Get(id, tag);
    // A property that is missing or isn't text gives an empty string.
    const auto* text = std::get_if<std::u16string>(&value);
    return text != nullptr ? *text : u"";
}

// Follows one profile through three exchanges: everything goes to an empty store, changes made in
// Outlook follow, and a change made on the drive comes back. Each exchange is run twice, and the
// second pass has to find nothing to do.
TEST(OutlookSync, AProfileGoesToTheStoreFollowsItsChangesAndTakesChangesBack) {
    OutlookTestProfile profile;
    auto& builder = profile.Builder();
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes contacts = profile.Folder(profile.Personal(), SF::Contacts);
    const Bytes projects = builder.AddFolder(inbox, u"Projects");
    // The body is made from the subject, so a stored mail can be checked later against itself
    // without a table of expected texts.
    const auto mail = [&](const Bytes& folder, const std::u16string& subject) {
        return builder.AddMessage(folder, "IPM.Note",
                                  {TextProperty(PR_SUBJECT_W, subject),
                                   TextProperty(PR_BODY_W, u"Body of " + subject),
                                   TimeProperty(PR_MESSAGE_DELIVERY_TIME, kFirstStamp),
                                   TimeProperty(PR_LAST_MODIFICATION_TIME, kFirstStamp)});
    };
    const Bytes kept = mail(inbox, u"Kept");
    const Bytes moving = mail(inbox, u"Moving");
    const Bytes deleted = mail(projects, u"Deleted");
    const Bytes ann = builder.AddMessage(
        contacts, "IPM.Contact",
        {TextProperty(PR_GIVEN_NAME_W, u"Ann"), TextProperty(PR_SURNAME_W, u"Lee"),
         TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"), TextProperty(PR_COMPANY_NAME_W, u"Acme"),
         TimeProperty(PR_LAST_MODIFICATION_TIME, kFirstStamp)});
    const std::u16string annId = OutlookTestProfile::Text(ann);
    const struct {
        SF folder;
        const char* messageClass;
        int kind;
    } others[] = {
        {SF::Calendar, "IPM.Appointment", tvnItem::kKindCalendar},
        {SF::Tasks, "IPM.Task", tvnItem::kKindTask},
        {SF::Notes, "IPM.StickyNote", tvnItem::kKindNotes},
    };
    // Kept as pairs of kind and id, since StoredItem needs both to find an item.
    std::vector<std::pair<int, std::u16string>> otherIds;
    for (const auto& other : others) {
        const Bytes id = builder.AddMessage(
            profile.Folder(profile.Personal(), other.folder), other.messageClass,
            {TextProperty(PR_SUBJECT_W, u"Other"), TextProperty(PR_BODY_W, u"Other"),
             TimeProperty(PR_LAST_MODIFICATION_TIME, kFirstStamp)});
        otherIds.emplace_back(other.kind, OutlookTestProfile::Text(id));
    }

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    {
        // The scope closes the source before the profile is changed further down, and each later
        // exchange opens a new one, as a new run of the program would.
        OutlookPc pc;
        // Done once, on the newly created store; the later exchanges build on what it already
        // holds.
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
        EXPECT_GT(SyncPass(drive, pc, option, log), 0);
        EXPECT_EQ(SyncPass(drive, pc, option, log), 0) << "a second pass changes nothing";
    }
    for (const Bytes& id : {kept, moving, deleted}) {
        const auto stored = StoredItem(drive, tvnItem::kKindMail, OutlookTestProfile::Text(id));
        ASSERT_NE(stored, nullptr);
        auto* stored_mail = dynamic_cast<tvnItem::CMailItem*>(stored->GetItem());
        ASSERT_NE(stored_mail, nullptr);
        // Subject and body have to agree, which shows that each mail arrived with its own text.
        EXPECT_EQ(u"Body of " + stored_mail->GetcSubject(), stored_mail->GetcBody());
    }
    for (const auto& [kind, id] : otherIds)
        EXPECT_NE(StoredItem(drive, kind, id), nullptr) << kind;
    {
        const auto stored = StoredItem(drive, tvnItem::kKindContact, annId);
        ASSERT_NE(stored, nullptr);
        auto* contact = dynamic_cast<tvnItem::CContactItem*>(stored->GetItem());
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->GetcCompany(), u"Acme");
        EXPECT_EQ(contact->GetcLastName(), u"Lee");
    }

    // In Outlook: a mail moves, one is deleted, a contact changes.
    std::u16string movedId = OutlookTestProfile::Text(moving);
    {
        // A second, separate source plays the user working in Outlook, while no sync source is
        // open.
        CMAPIDBv2 user;
        ASSERT_EQ(user.Open(0, u""), 0);
        tvnItem::CMailItem item;
        item.SetcId(movedId);
        ASSERT_EQ(user.MoveTo(&item, OutlookTestProfile::Text(projects)), 0);
        // The id is read back from the item after the move, since the later checks have to look
        // for the mail under the id it has in its new folder.
        movedId = item.GetcId();
        ASSERT_EQ(user.RemoveItem(OutlookTestProfile::Text(deleted), tvnItem::kKindMail, 0), 0);
    }
    // The modification time goes up by 60 seconds together with the company, as it would for a
    // real edit.
    builder.SetProperties(ann, {TextProperty(PR_COMPANY_NAME_W, u"Acme Ltd"),
                                TimeProperty(PR_LAST_MODIFICATION_TIME, kFirstStamp + 60)});
    {
        OutlookPc pc;
        EXPECT_GT(SyncPass(drive, pc, option, log), 0);
        EXPECT_EQ(SyncPass(drive, pc, option, log), 0) << "a second pass changes nothing";
    }
    {
        // The moved mail has to be found under its new id with Projects as its parent, the deleted
        // one has to be gone, and the untouched one has to be still there.
        const auto moved = StoredItem(drive, tvnItem::kKindMail, movedId);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->GetIdParent(), OutlookTestProfile::Text(projects));
        EXPECT_EQ(StoredItem(drive, tvnItem::kKindMail, OutlookTestProfile::Text(deleted)), nullptr);
        ASSERT_NE(StoredItem(drive, tvnItem::kKindMail, OutlookTestProfile::Text(kept)), nullptr);
        const auto stored = StoredItem(drive, tvnItem::kKindContact, annId);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(dynamic_cast<tvnItem::CContactItem*>(stored->GetItem())->GetcCompany(),
                  u"Acme Ltd");
    }

    // On the drive: the contact changes and goes back to Outlook.
    {
        const auto stored = StoredItem(drive, tvnItem::kKindContact, annId);
        ASSERT_NE(stored, nullptr);
        // Only the company changes; the surname checked at the end shows whether writing back
        // harms other fields.
        dynamic_cast<tvnItem::CContactItem*>(stored->GetItem())->SetcCompany(u"Acme Group");
        // The state marks the contact as changed on the drive before it is stored, and the next
        // pass is expected to carry that change over.
        stored->SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(stored.get(), annId, 1), 0);
    }
    // From here on the drive is the side whose change has to win.
    option.sourcePc = false;
    {
        OutlookPc pc;
        EXPECT_GT(SyncPass(drive, pc, option, log), 0);
        // The contact just written to Outlook must not come back as a new change there.
        EXPECT_EQ(SyncPass(drive, pc, option, log), 0) << "no ping-pong";
    }
    EXPECT_EQ(TextOf(builder, ann, PR_COMPANY_NAME_W), u"Acme Group");
    EXPECT_EQ(TextOf(builder, ann, PR_SURNAME_W), u"Lee");
    EXPECT_EQ(TextOf(builder, kept, PR_SUBJECT_W), u"Kept");
    // The moved mail is the only one left in Projects: it arrived once, and the deleted mail
    // wasn't brought back from the store.
    EXPECT_EQ(builder.Messages(projects).size(), 1u);
    // After three exchanges and the separate user source, the user's own flags are in the registry
    // again.
    EXPECT_EQ(profile.Registry().ProfileFlags(), tvnDB::outlook_test::kUserProfileFlags);
}

} // namespace
