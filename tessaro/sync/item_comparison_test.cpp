/*
 * Checks the decision for a pair of items directly, on items built in memory, and the actions
 * through whole passes between a PC source held in memory and a drive store. The action tests
 * share one rhythm: a first pass brings both sides to the same state, one side or both are then
 * changed, and another pass must settle the difference. What is expected is read back from the two
 * stores, from snapshots of them and from the counts in the log. The last tests empty an
 * attachment on the drive and check when a pass fills it again from the PC.
 */
#include "tessaro/sync/item_comparison.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

namespace tvnSync {
namespace {

using tvnItem::CSuperItem;
using namespace sync_test;

// One side of a pair. The defaults describe an item in step, so two default sides resolve to
// PYX_CASE1 and a test states just the field that differs.
struct Side {
    DWORD state = 1;
    DWORD moved = 0;
    std::int64_t stamp = 100;
    std::u16string parent = u"F1";
    std::u16string name = u"Inbox";
    int read = 0;
};

// The name reaches folders and the read flag reaches mails; for another kind the cast gives null
// and the value is dropped, so a contact row cannot differ by either.
CSuperItem Make(int kind, const std::u16string& id, const Side& side) {
    CSuperItem item(kind);
    item.SetcId(id);
    item.SetcIdParent(side.parent);
    item.SetcState(side.state);
    item.SetcMoved(side.moved);
    item.SetcDateModif(Time64Value(side.stamp));
    if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item.GetItem()))
        folder->SetcNom(side.name);
    if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem()))
        mail->SetcRead(side.read);
    return item;
}

struct ResolveCase {
    const char* name;
    int kind;
    Side drive;
    Side pc;
    int expected;
};

TEST(AIResolve, NamesTheCaseOfEveryPair) {
    const Side same;
    Side newer = same;
    newer.stamp = 200;
    Side elsewhere = same;
    elsewhere.parent = u"F2";
    Side renamed = same;
    renamed.name = u"Boîte";
    Side read = same;
    read.read = 1;
    // Drive sides keep stamp 100 and parent F1, so a difference in stamp or parent in the table
    // comes from the PC side.
    const auto drive = [](DWORD state, DWORD moved = 0) {
        Side side;
        side.state = state;
        side.moved = moved;
        return side;
    };
    // For a changed item, parents F1 and F2 give PYX_CASE4, unless the drive itself moved it: then
    // the moved bits match MovedOnDrive and the drive's place wins as PYX_CASE2. A removed or
    // created item resolves by state alone, even against stamp 200. State 0x1001 is masked with
    // 0xFF to 1, and 64 matches no handled state.
    const ResolveCase cases[] = {
        {"unchanged", tvnItem::kKindContact, drive(1), same, PYX_CASE1},
        {"unchanged folder renamed on the PC", tvnItem::kKindFolder, drive(1), renamed, PYX_CASE3},
        {"unchanged mail read on the PC", tvnItem::kKindMail, drive(1), read, PYX_CASE3},
        {"unchanged, newer on the PC", tvnItem::kKindContact, drive(1), newer, PYX_CASE3},
        {"unchanged, moved on the PC", tvnItem::kKindContact, drive(1), elsewhere, PYX_CASE3},
        {"changed on the drive only", tvnItem::kKindContact, drive(2), same, PYX_CASE2},
        {"changed on both sides", tvnItem::kKindContact, drive(2), newer, PYX_CASE4},
        {"changed on the drive, moved on the PC", tvnItem::kKindContact, drive(2), elsewhere,
         PYX_CASE4},
        {"changed and moved on the drive", tvnItem::kKindContact, drive(2, MovedOnDrive),
         elsewhere, PYX_CASE2},
        {"removed on the drive", tvnItem::kKindContact, drive(4), newer, PYX_CASE5},
        {"deleted on the drive", tvnItem::kKindMail, drive(8), same, PYX_CASE6},
        {"to restore", tvnItem::kKindContact, drive(16), same, PYX_CASE7},
        {"created on the drive", tvnItem::kKindContact, drive(32), newer, PYX_CASE2},
        {"received on the drive", tvnItem::kKindMail, drive(64), same, PYX_CASE_UNKNOWN},
        {"state bits beside the state", tvnItem::kKindContact, drive(0x1001), same, PYX_CASE1},
    };
    for (const ResolveCase& row : cases) {
        SCOPED_TRACE(row.name);
        const CSuperItem one = Make(row.kind, u"I1", row.drive);
        const CSuperItem two = Make(row.kind, u"I1", row.pc);
        // No case has the value -1, so a decision that returned 0 without naming a case would fail
        // the row.
        int pairCase = -1;
        EXPECT_EQ(AIResolve(&one, &two, &pairCase), 0);
        EXPECT_EQ(pairCase, row.expected);
    }
}

// A light listing carries no names or flags: their absence is no change.
TEST(AIResolve, LightItemWithoutANameIsUnchanged) {
    Side renamed;
    renamed.name = u"";
    const CSuperItem one = Make(tvnItem::kKindFolder, u"I1", Side{});
    CSuperItem two = Make(tvnItem::kKindFolder, u"I1", renamed);
    // With this mark the decision stops at equal stamps and parents. Two full folders named Inbox
    // and empty text would resolve to PYX_CASE3.
    two.SetNotFull(0);
    int pairCase = -1;
    ASSERT_EQ(AIResolve(&one, &two, &pairCase), 0);
    EXPECT_EQ(pairCase, PYX_CASE1);
}

TEST(AIResolve, RefusesMissingAndDifferentItems) {
    const CSuperItem one = Make(tvnItem::kKindMail, u"I1", Side{});
    const CSuperItem two = Make(tvnItem::kKindMail, u"I2", Side{});
    // The refusals return before the case is written, so 42 must survive all three calls.
    int pairCase = 42;
    EXPECT_EQ(AIResolve(&one, &two, &pairCase), SyncDifferentItem);
    EXPECT_EQ(AIResolve(nullptr, &two, &pairCase), SyncInvalidParameter);
    EXPECT_EQ(AIResolve(&one, &one, nullptr), SyncInvalidParameter);
    EXPECT_EQ(pairCase, 42);
}

// The actions, each on a contact (or a mail) that both sides hold after a first pass.
class CompareActions : public ::testing::Test {
protected:
    void SetUp() override {
        folder = pair.pc.AddFolder(u"Contacts", u"", tvnItem::kKindContact);
        mailFolder = pair.pc.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        trash = pair.pc.AddFolder(u"Deleted", u"", tvnItem::kKindMail);
        // DeletedOnDrive asks the source for default folder 3. Without this registration a deleted
        // mail would be removed instead of moved.
        pair.pc.SetDefaultFolderId(3, trash);
        tvnItem::CContactItem contact;
        contact.SetcIdParent(folder);
        contact.SetcFirstName(u"Anaïs");
        contact.SetcDateModif(Time64Value(std::int64_t{500}));
        id = pair.pc.AddItem(contact);
        tvnItem::CMailItem mail;
        mail.SetcIdParent(mailFolder);
        mail.SetcSubject(u"Hello");
        mail.SetcDateModif(Time64Value(std::int64_t{500}));
        mailId = pair.pc.AddItem(mail);
        ASSERT_EQ(pair.SelectEverything(), 0);
        // A fatal failure here keeps the test body from running, so the tests may rely on both
        // sides holding the items.
        ASSERT_EQ(pair.Pass(), 0);
    }

    // An absent item and one that is no contact both read as empty text, so a test must expect a
    // non-empty name to prove the item is there.
    std::u16string PcName(const std::u16string& itemId) {
        std::unique_ptr<tvnDB::ISynchronizableItem> item(pair.pc.CopyOf(itemId));
        auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.get());
        return contact ? contact->GetcFirstName() : u"";
    }

    std::u16string DriveName(const std::u16string& itemId) {
        CSuperItem item(tvnItem::kKindContact);
        item.SetcId(itemId);
        int found = 0;
        pair.Drive()->SearchItem(&item, &found, 1);
        auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.GetItem());
        return found == tvnDB::kSearchFound && contact ? contact->GetcFirstName() : u"";
    }

    // The name is captured by value because the change runs after this call has returned. The cast
    // to a reference throws if the item is no contact.
    static auto Rename(const std::u16string& name) {
        return [name](auto& item) {
            dynamic_cast<tvnItem::CContactItem&>(item).SetcFirstName(name);
        };
    }

    SyncPair pair;
    std::u16string folder, mailFolder, trash, id, mailId;
};

TEST_F(CompareActions, DriveEditReachesThePcAndThenRests) {
    ASSERT_EQ(pair.ChangeOnDrive(id, tvnItem::kKindContact, Rename(u"Drive")), 0);
    int changes = 0;
    ASSERT_EQ(pair.Pass(&changes), 0);
    EXPECT_EQ(PcName(id), u"Drive");
    EXPECT_EQ(pair.log.Count(ActionUpdatedOnSource), 1);
    ASSERT_EQ(pair.Pass(&changes), 0);
    // DestinationWins records the drive item as in step after the transfer; left as changed, it
    // would be sent and counted again here.
    EXPECT_EQ(changes, 0);
}

TEST_F(CompareActions, PcEditReachesTheDrive) {
    // Contact names are not compared by the decision, so this edit is noticed through the stamp
    // that changes with it.
    ASSERT_EQ(pair.ChangeOnPc(id, Rename(u"PC")), 0);
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(DriveName(id), u"PC");
    EXPECT_EQ(pair.log.Count(ActionUpdatedOnDestination), 1);
}

TEST_F(CompareActions, ConflictKeepsTheDriveVersionOnBothSidesAndLogsIt) {
    ASSERT_EQ(pair.ChangeOnDrive(id, tvnItem::kKindContact, Rename(u"Drive")), 0);
    ASSERT_EQ(pair.ChangeOnPc(id, Rename(u"PC")), 0);
    // The drive version has to be copied before SourceWins overwrites it; in the other order the
    // copy would hold the PC's name.
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(PcName(id), u"PC");
    EXPECT_EQ(DriveName(id), u"PC");
    EXPECT_EQ(pair.log.Count(ActionConflictKept), 1);
    // The drive's edit stands beside it, on both sides, under one id.
    std::u16string kept;
    // The copy's id is not known beforehand, but the fixture made a single contact, so another
    // contact on the drive is the copy.
    for (const auto& [itemId, values] : pair.DriveSnapshot()) {
        if (itemId != id && std::get<0>(values) == tvnItem::kKindContact)
            kept = itemId;
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(DriveName(kept), u"Drive");
    EXPECT_EQ(PcName(kept), u"Drive");
    int changes = 0;
    ASSERT_EQ(pair.Pass(&changes), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(pair.DriveSnapshot(), pair.PcSnapshot());
}

TEST_F(CompareActions, DeletedOnDriveRemovesAContactOnBothSides) {
    ASSERT_EQ(pair.SetDriveState(id, tvnItem::kKindContact, ItemDeletedOnDrive), 0);
    ASSERT_EQ(pair.Pass(), 0);
    // This source takes removal mode 3 as "to its deleted-items folder".
    EXPECT_TRUE(!pair.pc.Contains(id) || pair.pc.ParentOf(id) == trash);
    EXPECT_EQ(pair.log.Count(ActionRemovedOnSource), 1);
    const Snapshot drive = pair.DriveSnapshot();
    // The count is tested first because at throws when the contact is gone.
    EXPECT_TRUE(drive.count(id) == 0 || std::get<1>(drive.at(id)) == trash);
}

TEST_F(CompareActions, DeletedMailGoesToThePcTrashAndStaysOnTheDrive) {
    ASSERT_EQ(pair.SetDriveState(mailId, tvnItem::kKindMail, ItemDeletedOnDrive), 0);
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.pc.ParentOf(mailId), trash);
    EXPECT_EQ(pair.log.Count(ActionMovedToSourceTrash), 1);
    ASSERT_EQ(pair.DriveSnapshot().count(mailId), 1u);
    // The subscript would insert an empty entry for an absent mail, which is why its presence is
    // asserted first.
    EXPECT_EQ(std::get<1>(pair.DriveSnapshot()[mailId]), trash);
}

TEST_F(CompareActions, RestoreTakesThePcVersionAgain) {
    ASSERT_EQ(pair.ChangeOnDrive(id, tvnItem::kKindContact, Rename(u"Drive")), 0);
    // The state is set after the edit, so it replaces the changed state: PYX_CASE7 takes the PC
    // version and keeps no copy of the drive's.
    ASSERT_EQ(pair.SetDriveState(id, tvnItem::kKindContact, ItemToRestore), 0);
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(DriveName(id), u"Anaïs");
}

TEST_F(CompareActions, FailedTransferFailsThePass) {
    ASSERT_EQ(pair.ChangeOnDrive(id, tvnItem::kKindContact, Rename(u"Drive")), 0);
    pair.pc.FailOperation(tvnDB::MemorySource::Operation::Update, 0x10077);
    const int result = pair.Pass();
    EXPECT_EQ(result, 0x10077 | SyncFailureBit);
    ASSERT_FALSE(pair.log.entries.empty());
    // The attempt is logged before its result is examined, so a failed transfer counts too.
    // DestinationWins then returns without recording the item as in step, which leaves the edit to
    // be sent again.
    EXPECT_EQ(pair.log.Count(ActionUpdatedOnSource), 1);
    // The drive keeps its edit for the next pass.
    EXPECT_EQ(DriveName(id), u"Drive");
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(PcName(id), u"Drive");
}

// A mail whose drive copy lost the content of its attachment, as a transfer
// without attachments leaves it.
struct MailWithEmptiedAttachment {
    // A separate void method, since ASSERT macros cannot be used in a constructor. The content
    // must first arrive on the drive by a real pass; emptying the attachment record afterwards
    // leaves the mail's own record alone.
    void Prepare() {
        inbox = pair.pc.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        tvnItem::CMailItem mail;
        mail.SetcIdParent(inbox);
        mail.SetcSubject(u"Pièce jointe");
        mail.SetcDateModif(Time64Value(std::int64_t{500}));
        tvnItem::CAttachedItem attachment;
        attachment.SetcId(u"A1");
        attachment.SetcName(u"facture.pdf");
        attachment.SetcData(content);
        attachment.SetcSize(content.size());
        mail.AddcAttachedFiles(attachment);
        mailId = pair.pc.AddItem(mail);
        ASSERT_EQ(pair.SelectEverything(), 0);
        ASSERT_EQ(pair.Pass(), 0);
        ASSERT_EQ(DriveContent(), content);
        CSuperItem emptied = DriveAttachment();
        // Points into emptied, which therefore has to outlive the update.
        auto* stored = dynamic_cast<tvnItem::CAttachedItem*>(emptied.GetItem());
        stored->SetcData("");
        ASSERT_EQ(pair.Drive()->UpdateItem(stored), 0);
        ASSERT_EQ(DriveContent(), "");
    }

    CSuperItem DriveAttachment() {
        CSuperItem attachment(tvnItem::kKindAttachment);
        attachment.SetcId(u"A1");
        attachment.SetcIdParent(mailId);
        int found = 0;
        // EXPECT is used because ASSERT cannot leave a function that returns a value.
        EXPECT_EQ(pair.Drive()->SearchItem(&attachment, &found, 1), 0);
        EXPECT_EQ(found, tvnDB::kSearchFound);
        return attachment;
    }

    std::string DriveContent() {
        const CSuperItem attachment = DriveAttachment();
        return dynamic_cast<const tvnItem::CAttachedItem*>(attachment.GetItem())->GetcData();
    }

    std::string PcContent() {
        std::unique_ptr<tvnDB::ISynchronizableItem> mail(pair.pc.CopyOf(mailId));
        const auto& attachments = dynamic_cast<tvnItem::CMailItem&>(*mail).cAttachedFiles;
        return attachments.empty() ? "" : attachments.front().GetcData();
    }

    // The PC keeps the mail, unchanged, without its attachment.
    void DropAttachmentOnThePc() {
        std::unique_ptr<tvnDB::ISynchronizableItem> mail(pair.pc.CopyOf(mailId));
        std::vector<tvnItem::CAttachedItem> none;
        dynamic_cast<tvnItem::CMailItem&>(*mail).SetcAttachedFiles(none);
        // Getting the same id back shows that the stored mail was replaced and no second one
        // added.
        ASSERT_EQ(pair.pc.AddItem(*mail), mailId);
    }

    SyncPair pair;
    const std::string content = "escaped-content-of-the-invoice";
    std::u16string inbox, mailId;
};

TEST(AttachmentCompletion, DriveMailTakesTheMissingContentFromThePcWhenAttachmentsSync) {
    struct Case {
        const char* name;
        bool syncAttached;
        bool pcHasIt;
        bool driveChanged;
        std::string expected;
    };
    // Copied, since the temporary it is read from ends with this statement.
    const std::string full = MailWithEmptiedAttachment().content;
    // With attachments off, an unchanged mail is left empty, but a changed one resolves to
    // PYX_CASE2 and is completed before it is written to the PC. In the last row the source search
    // finds nothing, so the attachment is skipped and the pass still succeeds.
    const Case cases[] = {
        {"unchanged mail", true, true, false, full},
        {"mail changed on the drive", true, true, true, full},
        {"attachments not synchronised", false, true, false, ""},
        {"not synchronised, mail changed on the drive", false, true, true, full},
        {"attachment gone from the PC", true, false, false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MailWithEmptiedAttachment mail;
        mail.Prepare();
        // A failed ASSERT leaves Prepare alone, so the loop has to stop itself.
        if (::testing::Test::HasFatalFailure())
            return;
        mail.pair.option.syncAttached = row.syncAttached;
        if (!row.pcHasIt)
            mail.DropAttachmentOnThePc();
        if (row.driveChanged) {
            // Just the state changes; stamps and parents stay equal, which makes this PYX_CASE2
            // and not a conflict.
            ASSERT_EQ(mail.pair.SetDriveState(mail.mailId, tvnItem::kKindMail,
                                              ItemChangedOnDrive), 0);
        }
        EXPECT_EQ(mail.pair.Pass(), 0);
        EXPECT_EQ(mail.DriveContent(), row.expected);
        // A drive version written over the PC never empties the PC's copy.
        EXPECT_EQ(mail.PcContent(), row.pcHasIt ? full : "");
        EXPECT_EQ(mail.pair.DriveSnapshot(), mail.pair.PcSnapshot());
    }
}

} // namespace
} // namespace tvnSync
