/*
 * Runs synchronisation passes between a PC source held in memory and a drive store, and checks
 * that both sides end up equal with no user change lost. The fixture fills the PC with six folders
 * and sixteen items; a test then changes one side or both, runs passes through the shared pair,
 * and compares snapshots, log counts and return codes. The pair carries the source, the drive, the
 * options, the log and a clock, so every step builds on the state the step before it left. Lasting
 * faults are lifted before convergence is checked. The last tests apply filters to a drive that is
 * already filled.
 */
#include "tessaro/sync/sync_pass.h"

#include "tessaro/datasources/test_support/calendar_samples.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tvnSync {
namespace {

using namespace sync_test;
using tvnItem::CSuperItem;

// One folder per kind on the PC, each with a few items.
class TwoWaySync : public ::testing::Test {
protected:
    // Builds the state later counts rely on: six folders, three items in each of five of them, and
    // one recurring entry in the calendar, so 6 + 5 * 3 + 1 = 22 records. A change here must be
    // carried into the sums the tests spell out.
    void SetUp() override {
        inbox = pair.pc.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        contacts = pair.pc.AddFolder(u"Contacts", u"", tvnItem::kKindContact);
        calendar = pair.pc.AddFolder(u"Calendar", u"", tvnItem::kKindCalendar);
        tasks = pair.pc.AddFolder(u"Tasks", u"", tvnItem::kKindTask);
        notes = pair.pc.AddFolder(u"Notes", u"", tvnItem::kKindNotes);
        favourites = pair.pc.AddFolder(u"Favourites", u"", tvnItem::kKindBookmark);
        for (int index = 0; index < 3; ++index) {
            // One letter per round, a, b and c, marks the items. ExpectNothingLost looks for some
            // of these texts by name, and a mail's internet id is built from the same letter,
            // which the duplicate mail test uses.
            const std::u16string n(1, static_cast<char16_t>(u'a' + index));
            tvnItem::CMailItem mail;
            mail.SetcIdParent(inbox);
            mail.SetcSubject(u"Réunion " + n);
            mail.SetcInternetId(u"<" + n + u"@example.org>");
            Add(mail);
            tvnItem::CContactItem contact;
            contact.SetcIdParent(contacts);
            contact.SetcFirstName(u"Zoë " + n);
            Add(contact);
            tvnItem::CTaskItem task;
            task.SetcIdParent(tasks);
            task.SetcSubject(u"Task " + n);
            Add(task);
            tvnItem::CNotesItem note;
            note.SetcIdParent(notes);
            note.SetcData(u"Note " + n);
            Add(note);
            tvnItem::CBookMarkItem bookmark;
            bookmark.SetcIdParent(favourites);
            bookmark.SetcName(u"Site " + n);
            bookmark.SetcWebLink(u"https://example.org/" + n);
            Add(bookmark);
        }
        tvnItem::CCalendarItem standUp = tvnDB::DailyStandUp();
        standUp.SetcIdParent(calendar);
        // The id is kept because the first test looks this entry up again on the drive to compare
        // its recurrence data.
        recurring = Add(standUp);
        // Selection comes after the folders exist; a test that adds a folder by hand later calls
        // this again before its pass. As a fatal failure in SetUp, a bad result here keeps the
        // test body from running.
        ASSERT_EQ(pair.SelectEverything(), 0);
    }

    std::u16string Add(tvnDB::ISynchronizableItem& item) {
        // The clock moves on before each use, so no two items added this way share a modification
        // date. The argument itself is changed: the caller's item leaves here with the date and
        // state set.
        item.SetcDateModif(Time64Value(++pair.clock));
        item.SetcState(ItemInStep);
        return pair.pc.AddItem(item);
    }

    // A pass that succeeds, then one that finds nothing left to do.
    void ExpectConverges() {
        // These are fatal checks inside a helper: they end the helper, not the test that called
        // it, so the caller's later checks still run.
        ASSERT_EQ(pair.Pass(), 0);
        // Starting at -1 rather than 0 makes the check below fail if the pass never writes its
        // count.
        int changes = -1;
        ASSERT_EQ(pair.Pass(&changes), 0);
        EXPECT_EQ(changes, 0);
        // This loop only helps to read a failure. With no changes it adds nothing; otherwise it
        // names the entries whose low 16 bits of action differ from 0x10. Ids are narrowed to
        // bytes for printing, so only ASCII ids come out readable.
        for (const LogEntry& entry : pair.log.entries)
            if (changes != 0 && (entry.action & 0xFFFF) != 0x10)
                ADD_FAILURE() << std::hex << entry.action << " error " << entry.error << " on "
                              << std::string(entry.id.begin(), entry.id.end());
        // A second pass without changes could still leave two sides that differ, for instance if a
        // change were skipped each time; comparing the snapshots rules that out.
        EXPECT_EQ(pair.DriveSnapshot(), pair.PcSnapshot());
    }

    // A contact both sides hold, edited on the drive; its id.
    std::u16string EditAContactOnTheDrive() {
        // Needs a contact in the PC's Contacts folder, since the first one listed is taken without
        // an empty check. Call it after a pass, when the drive holds that contact too, and before
        // any step that removes the folder.
        tvnDB::SuperItemList items;
        pair.source.GetItemList(items, contacts, 3, tvnItem::kKindContact);
        const std::u16string edited = items.front().GetId();
        // EXPECT rather than ASSERT: a fatal gtest check returns without a value, which does not
        // compile in a function that returns a string.
        EXPECT_EQ(pair.ChangeOnDrive(edited, tvnItem::kKindContact, [](auto& item) {
            dynamic_cast<tvnItem::CContactItem&>(item).SetcFirstName(u"Edited on the drive");
        }), 0);
        return edited;
    }

    // The text stands in a contact's first name, a note or a mail's subject.
    static bool Holds(const tvnDB::ISynchronizableItem* item, const std::u16string& text) {
        // dynamic_cast on a null pointer gives null, so a null item, or one of a class that is
        // none of these three, simply does not match.
        const auto* contact = dynamic_cast<const tvnItem::CContactItem*>(item);
        const auto* note = dynamic_cast<const tvnItem::CNotesItem*>(item);
        const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(item);
        return (contact && contact->GetcFirstName() == text) ||
               (note && note->GetcData() == text) || (mail && mail->GetcSubject() == text);
    }

    // The PC id of an item that holds the text, empty when none does.
    std::u16string PcIdHolding(const std::u16string& text) {
        // Searches by text because an item that travels from the drive to the PC can receive a new
        // id there; the text is what stays the same. CopyOf hands over a pointer that must be
        // freed, hence the unique_ptr in each round.
        for (const auto& [id, values] : pair.PcSnapshot()) {
            std::unique_ptr<tvnDB::ISynchronizableItem> item(pair.pc.CopyOf(id));
            if (Holds(item.get(), text))
                return id;
        }
        return {};
    }

    bool DriveHolds(int kind, const std::u16string& text) {
        // Asks for full detail because the comparison needs the content, such as the text of a
        // note. "ALL" stands for every folder, and the kind may be a mask of several kinds.
        tvnDB::SuperItemList all;
        pair.Drive()->GetItemList(all, u"ALL", tvnDB::kDetailFull, kind);
        return std::any_of(all.begin(), all.end(),
                           [&](const CSuperItem& item) { return Holds(item.GetItem(), text); });
    }

    // The id of the first PC item of the folder.
    std::u16string FirstIn(const std::u16string& folder, int kind) {
        tvnDB::SuperItemList items;
        pair.source.GetItemList(items, folder, 3, kind);
        // An empty folder gives an empty id instead of reading the front of an empty list.
        return items.empty() ? std::u16string() : items.front().GetId();
    }

    // After a first pass, one change of every kind a pass carries.
    void ChangeEverything() {
        // The first pass puts every item on both sides; without it the edits and deletions below
        // would have nothing on the drive to act on. The checks here are fatal only for this
        // helper, so a caller that must not go on has to ask HasFatalFailure.
        ASSERT_EQ(pair.Pass(), 0);
        tvnDB::SuperItemList people;
        pair.source.GetItemList(people, contacts, 3, tvnItem::kKindContact);
        // The last contact goes and the first is edited on the drive by the next call, so the two
        // changes hit different items and the middle one, "Zoë b", stays untouched as a control.
        ASSERT_EQ(pair.pc.RemoveItem(people.back().GetId(), tvnItem::kKindContact, 0), 0);
        EditAContactOnTheDrive();
        const std::u16string note = FirstIn(notes, tvnItem::kKindNotes);
        ASSERT_EQ(pair.ChangeOnPc(note, [](auto& item) {
            dynamic_cast<tvnItem::CNotesItem&>(item).SetcData(u"Edited on the PC");
        }), 0);
        tvnItem::CContactItem added;
        added.SetcIdParent(contacts);
        added.SetcFirstName(u"Added on the PC");
        Add(added);
        // Drive changes are written straight into the store with a state set by hand, as the pass
        // reads the state to know what happened there. The ids, DRIVE-1 and POP-1, are unlike the
        // PC's own, so they must be replaced when the item reaches the PC.
        CSuperItem written(tvnItem::kKindNotes);
        written.SetcId(u"DRIVE-1");
        written.SetcIdParent(notes);
        written.SetcState(ItemCreatedOnDrive);
        dynamic_cast<tvnItem::CNotesItem*>(written.GetItem())->SetcData(u"Written on the drive");
        ASSERT_EQ(pair.Drive()->InsertItem(&written), 0);
        CSuperItem received(tvnItem::kKindMail);
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(received.GetItem());
        mail->SetcSubject(u"Received by POP");
        mail->SetcInternetId(u"<pop@example.org>");
        received.SetcId(u"POP-1");
        received.SetcIdParent(inbox);
        received.SetcState(ItemReceivedOnDrive);
        ASSERT_EQ(pair.Drive()->InsertItem(&received), 0);
        // Only the state is set and the record stays: the deletion is a mark on the drive that the
        // next pass has to carry to the PC.
        ASSERT_EQ(pair.SetDriveState(FirstIn(tasks, tvnItem::kKindTask), tvnItem::kKindTask,
                                     ItemDeletedOnDrive), 0);
        ASSERT_EQ(pair.SetDriveState(FirstIn(inbox, tvnItem::kKindMail), tvnItem::kKindMail,
                                     ItemDeletedOnDrive), 0);
    }

    // What must stand on both sides once the passes are through.
    void ExpectNothingLost() {
        // The first five texts are the changes made by ChangeEverything, the other four are items
        // it never touched. The deleted items are not looked for here; whether both sides agree on
        // them is left to the snapshot comparison in ExpectConverges.
        for (const std::u16string text :
             {u"Edited on the drive", u"Edited on the PC", u"Added on the PC",
              u"Written on the drive", u"Received by POP", u"Zoë b", u"Task b", u"Réunion b",
              u"Note c"}) {
            // The text is narrowed for the failure message only; the lookups below use the full
            // UTF-16 value.
            const std::string shown(text.begin(), text.end());
            EXPECT_TRUE(DriveHolds(tvnDB::kEveryStoredKind, text)) << "drive: " << shown;
            EXPECT_FALSE(PcIdHolding(text).empty()) << "PC: " << shown;
        }
    }

    // One pair per test: gtest builds a new fixture object each time, so changes, faults and log
    // entries do not reach the next test.
    SyncPair pair;
    std::u16string inbox, contacts, calendar, tasks, notes, favourites, recurring;
};

// Equal snapshots alone might hide data that a snapshot does not show, so the recurrence rule is
// read back from the drive and compared with the PC's copy.
TEST_F(TwoWaySync, FirstPassCopiesEveryKindAndTheSecondChangesNothing) {
    ExpectConverges();
    // Six folders, five kinds with three items each, and one calendar entry: 22 records.
    EXPECT_EQ(pair.DriveSnapshot().size(), 6u + 5u * 3u + 1u);
    CSuperItem entry(tvnItem::kKindCalendar);
    entry.SetcId(recurring);
    int found = 0;
    ASSERT_EQ(pair.Drive()->SearchItem(&entry, &found, 1), 0);
    ASSERT_EQ(found, tvnDB::kSearchFound);
    auto* stored = dynamic_cast<tvnItem::CCalendarItem*>(entry.GetItem());
    std::unique_ptr<tvnDB::ISynchronizableItem> original(pair.pc.CopyOf(recurring));
    EXPECT_EQ(stored->GetcRecurrencyData(),
              dynamic_cast<tvnItem::CCalendarItem&>(*original).GetcRecurrencyData());
    // Without this, two empty recurrence texts would count as equal and the check above would
    // prove nothing.
    EXPECT_FALSE(stored->GetcRecurrencyData().empty());
}

TEST_F(TwoWaySync, ChangesOnEitherSideConverge) {
    ASSERT_EQ(pair.Pass(), 0);
    // The first element of a snapshot value is the kind and the second the parent folder's id.
    // Folders are left out below so that only items are changed.
    const Snapshot before = pair.PcSnapshot();
    std::vector<std::u16string> items;
    for (const auto& [id, values] : before) {
        if (std::get<0>(values) != tvnItem::kKindFolder)
            items.push_back(id);
    }
    // Every other item changed on the drive, the rest on the PC.
    for (std::size_t index = 0; index < items.size(); ++index) {
        const int kind = std::get<0>(before.at(items[index]));
        if (index % 2 == 0)
            ASSERT_EQ(pair.ChangeOnDrive(items[index], kind, [](auto&) {}), 0);
        else
            ASSERT_EQ(pair.ChangeOnPc(items[index], [](auto&) {}), 0);
    }
    tvnItem::CContactItem added;
    added.SetcIdParent(contacts);
    Add(added);
    ExpectConverges();
}

TEST_F(TwoWaySync, ItemMovedOnThePcMovesOnTheDrive) {
    ASSERT_EQ(pair.Pass(), 0);
    // The new folder has to be selected as well before the pass, otherwise the move would lead
    // into a folder that the drive does not know yet.
    const std::u16string archive = pair.pc.AddFolder(u"Archive", inbox, tvnItem::kKindMail);
    ASSERT_EQ(pair.SelectEverything(), 0);
    tvnDB::SuperItemList mails;
    pair.source.GetItemList(mails, inbox, 3, tvnItem::kKindMail);
    ASSERT_FALSE(mails.empty());
    const std::u16string moved = mails.front().GetId();
    ASSERT_EQ(pair.ChangeOnPc(moved, [&](auto& item) { item.SetcIdParent(archive); }), 0);
    ExpectConverges();
    // The item is looked up under its old id: a move within the PC must change the parent on the
    // drive, not replace the record with a new one. at() throws if that id is gone, which fails
    // the test.
    EXPECT_EQ(std::get<1>(pair.DriveSnapshot().at(moved)), archive);
}

TEST_F(TwoWaySync, ItemCreatedOnTheDriveReachesThePcUnderTheIdItGives) {
    ASSERT_EQ(pair.Pass(), 0);
    CSuperItem note(tvnItem::kKindNotes);
    note.SetcId(u"DRIVE-1");
    note.SetcIdParent(notes);
    note.SetcState(ItemCreatedOnDrive);
    note.SetcDateModif(Time64Value(std::int64_t{77}));
    ASSERT_EQ(pair.Drive()->InsertItem(&note), 0);
    ExpectConverges();
    // The drive's own id must disappear, as the record is now kept under the id the PC gave it.
    // Equal totals then show that the old record was replaced and not left beside the new one;
    // folders count in both totals.
    EXPECT_EQ(pair.DriveSnapshot().count(u"DRIVE-1"), 0u);
    EXPECT_EQ(pair.pc.ItemCount(), pair.DriveSnapshot().size());
}

TEST_F(TwoWaySync, DeletionOnThePcReachesTheDriveOfTheSourcePcOnly) {
    ASSERT_EQ(pair.Pass(), 0);
    tvnDB::SuperItemList items;
    pair.source.GetItemList(items, contacts, 3, tvnItem::kKindContact);
    const std::u16string gone = items.front().GetId();

    // On a PC that is not the source PC, the missing contact must stay on the drive and the pass
    // must log one withheld deletion. The same deletion is then carried out by the next pass once
    // the option changes, so withholding must not mark it as done.
    pair.option.sourcePc = false;
    ASSERT_EQ(pair.pc.RemoveItem(gone, tvnItem::kKindContact, 0), 0);
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.DriveSnapshot().count(gone), 1u);
    EXPECT_EQ(pair.log.Count(ActionDeletionWithheld), 1);

    pair.option.sourcePc = true;
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.DriveSnapshot().count(gone), 0u);
    EXPECT_EQ(pair.log.Count(ActionRemovedOnDestination), 1);
}

// The answer reads the computer flag file: one question a pass, however
// many deletions the pass meets.
TEST_F(TwoWaySync, SourcePcIsAskedOncePerPass) {
    ASSERT_EQ(pair.Pass(), 0);
    for (const auto& [folder, kind] : {std::pair{contacts, tvnItem::kKindContact},
                                       std::pair{tasks, tvnItem::kKindTask},
                                       std::pair{notes, tvnItem::kKindNotes}}) {
        tvnDB::SuperItemList items;
        pair.source.GetItemList(items, folder, 3, kind);
        // One item stays in each folder, because an empty listing is not taken as proof of
        // deletion and nothing would be removed. Two deletions in each of three folders give the
        // six expected below.
        items.pop_back();
        for (const CSuperItem& item : items)
            ASSERT_EQ(pair.pc.RemoveItem(item.GetId(), kind, 0), 0);
    }
    // Reset after the first pass, so that only the questions of the pass with the deletions are
    // counted.
    pair.option.sourcePcQuestions = 0;
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.log.Count(ActionRemovedOnDestination), 6);
    EXPECT_EQ(pair.option.sourcePcQuestions, 1);
}

TEST_F(TwoWaySync, DriveEditOfAnItemDeletedOnThePcGoesBackToThePc) {
    ASSERT_EQ(pair.Pass(), 0);
    // The edit must come before the removal: the helper finds its contact through the PC's
    // listing.
    const std::u16string edited = EditAContactOnTheDrive();
    ASSERT_EQ(pair.pc.RemoveItem(edited, tvnItem::kKindContact, 0), 0);
    ExpectConverges();
    // Found by its text, since the contact is created anew on the PC and may stand there under
    // another id.
    EXPECT_FALSE(PcIdHolding(u"Edited on the drive").empty());
}

TEST_F(TwoWaySync, FolderTheSourceLacksStaysOnTheDriveOfAnotherPc) {
    ASSERT_EQ(pair.Pass(), 0);
    // The whole snapshot is kept, not just the folder's id, so the check also covers the three
    // contacts inside: a folder that stays but loses its content would fail.
    const auto driveBefore = pair.DriveSnapshot();
    pair.option.sourcePc = false;
    ASSERT_EQ(pair.pc.RemoveItem(contacts, tvnItem::kKindFolder, 0), 0);
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.DriveSnapshot(), driveBefore);
    pair.option.sourcePc = true;
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.DriveSnapshot().count(contacts), 0u);
}

// The PC deleted a folder while the drive holds a new contact and an edit in
// it: the folder comes back to the PC with those two; only the contacts
// nobody touched go.
TEST_F(TwoWaySync, FolderDeletedOnThePcKeepsTheDrivesNewAndEditedItems) {
    ASSERT_EQ(pair.Pass(), 0);
    EditAContactOnTheDrive();
    CSuperItem written(tvnItem::kKindContact);
    written.SetcId(u"DRIVE-1");
    written.SetcIdParent(contacts);
    written.SetcState(ItemCreatedOnDrive);
    dynamic_cast<tvnItem::CContactItem*>(written.GetItem())->SetcFirstName(u"Written on the drive");
    ASSERT_EQ(pair.Drive()->InsertItem(&written), 0);
    ASSERT_EQ(pair.pc.RemoveItem(contacts, tvnItem::kKindFolder, 0), 0);

    // The re-created folder is empty on the PC during the first pass, and an
    // empty listing proves no deletion: the untouched contacts go one pass later.
    ASSERT_EQ(pair.Pass(), 0);
    ExpectConverges();
    EXPECT_FALSE(PcIdHolding(u"Edited on the drive").empty());
    EXPECT_FALSE(PcIdHolding(u"Written on the drive").empty());
    EXPECT_TRUE(DriveHolds(tvnItem::kKindContact, u"Edited on the drive"));
    EXPECT_TRUE(DriveHolds(tvnItem::kKindContact, u"Written on the drive"));
    tvnDB::SuperItemList all;
    // The drive held three fixture contacts and the new one. The edited and the new contact
    // survive and the two untouched ones go, which leaves two.
    pair.Drive()->GetItemList(all, u"ALL", tvnDB::kDetailFull, tvnItem::kKindContact);
    EXPECT_EQ(all.size(), 2u) << "the untouched contacts went with the folder";
}

// The same two levels down: the PC deleted a folder and its subfolder, the
// drive edited a contact in the subfolder.
TEST_F(TwoWaySync, FoldersDeletedOnThePcKeepTheDrivesEditsAtAnyDepth) {
    // These two folders are nested so that bringing back the contact also requires bringing back
    // its parent and the parent's parent, outermost first.
    const std::u16string outer = pair.pc.AddFolder(u"Outer", u"", tvnItem::kKindContact);
    const std::u16string inner = pair.pc.AddFolder(u"Inner", outer, tvnItem::kKindContact);
    tvnItem::CContactItem deep;
    deep.SetcIdParent(inner);
    deep.SetcFirstName(u"Deep");
    const std::u16string deepId = Add(deep);
    // SetUp selected only the folders that existed then; Outer and Inner need a selection of their
    // own before the pass can carry the contact.
    ASSERT_EQ(pair.SelectEverything(), 0);
    ASSERT_EQ(pair.Pass(), 0);
    ASSERT_EQ(pair.ChangeOnDrive(deepId, tvnItem::kKindContact, [](auto& item) {
        dynamic_cast<tvnItem::CContactItem&>(item).SetcFirstName(u"Deep, edited on the drive");
    }), 0);
    pair.pc.RemoveItem(inner, tvnItem::kKindFolder, 0);
    ASSERT_EQ(pair.pc.RemoveItem(outer, tvnItem::kKindFolder, 0), 0);

    ASSERT_EQ(pair.Pass(), 0);
    ExpectConverges();
    EXPECT_FALSE(PcIdHolding(u"Deep, edited on the drive").empty());
    EXPECT_TRUE(DriveHolds(tvnItem::kKindContact, u"Deep, edited on the drive"));
}

// A folder the PC moved elsewhere, then deleted, while the drive edited a
// contact in it.
TEST_F(TwoWaySync, AFolderMovedThenDeletedOnThePcKeepsTheDrivesEdit) {
    const std::u16string outer = pair.pc.AddFolder(u"Outer", u"", tvnItem::kKindContact);
    const std::u16string inner = pair.pc.AddFolder(u"Inner", outer, tvnItem::kKindContact);
    tvnItem::CContactItem deep;
    deep.SetcIdParent(inner);
    deep.SetcFirstName(u"Deep");
    const std::u16string deepId = Add(deep);
    ASSERT_EQ(pair.SelectEverything(), 0);
    ASSERT_EQ(pair.Pass(), 0);
    ASSERT_EQ(pair.ChangeOnDrive(deepId, tvnItem::kKindContact, [](auto& item) {
        dynamic_cast<tvnItem::CContactItem&>(item).SetcFirstName(u"Moved, edited on the drive");
    }), 0);
    // Works on an owned copy of the folder. The id for the removal is read from this copy after
    // the move and not from `inner`, so it follows whatever id the move leaves in the object.
    std::unique_ptr<tvnDB::ISynchronizableItem> folder(pair.pc.CopyOf(inner));
    ASSERT_TRUE(folder);
    ASSERT_EQ(pair.pc.MoveTo(folder.get(), contacts), 0);
    ASSERT_EQ(pair.pc.RemoveItem(folder->GetcId(), tvnItem::kKindFolder, 0), 0);

    ASSERT_EQ(pair.Pass(), 0);
    ExpectConverges();
    EXPECT_FALSE(PcIdHolding(u"Moved, edited on the drive").empty());
    EXPECT_TRUE(DriveHolds(tvnItem::kKindContact, u"Moved, edited on the drive"));
}

// A folder the source cannot list (it throws, as a reader meeting one item it
// cannot take may) is told, and the same pass synchronises every other folder.
TEST_F(TwoWaySync, AFolderThatThrowsLeavesEveryOtherFolderSynchronisedInTheSamePass) {
    // The second argument is the number of calls that succeed first: with 0 the very first listing
    // throws, and only that one, so the convergence check at the end meets a source that works
    // again.
    pair.pc.ThrowOnce(tvnDB::MemorySource::Operation::List, 0);
    EXPECT_NE(pair.Pass() & SyncFailureBit, 0);
    // Six folders and sixteen items when nothing fails; one folder holds three at most.
    EXPECT_GE(pair.DriveSnapshot().size(), 6u + 16u - 3u);
    ExpectConverges();
}

TEST_F(TwoWaySync, EmptyOrFailedListingNeverEmptiesTheDrive) {
    ASSERT_EQ(pair.Pass(), 0);
    const auto driveBefore = pair.DriveSnapshot();
    tvnDB::SuperItemList items;
    pair.source.GetItemList(items, notes, 3, tvnItem::kKindNotes);
    for (const CSuperItem& item : items)
        ASSERT_EQ(pair.pc.RemoveItem(item.GetId(), tvnItem::kKindNotes, 0), 0);
    // All three notes are gone on the PC, so its Notes folder lists as empty without an error. The
    // pass succeeds, yet the drive must keep every note.
    ASSERT_EQ(pair.Pass(), 0);
    EXPECT_EQ(pair.DriveSnapshot(), driveBefore);

    // Now every listing fails, as -1 means without limit. The pass must report it, and the drive
    // must still be as it was before both trials.
    pair.pc.FailOperation(tvnDB::MemorySource::Operation::List, 0x10099, -1);
    EXPECT_NE(pair.Pass(), 0);
    pair.pc.ClearFailures();
    EXPECT_EQ(pair.DriveSnapshot(), driveBefore);
}

// The PC hands out its own ids: what stands in a drive record must follow it
// to the new id.
TEST_F(TwoWaySync, MailCreatedOnTheDriveKeepsItsAttachmentAndRecipientUnderThePcId) {
    ASSERT_EQ(pair.Pass(), 0);
    // Attachment and recipient are records that point at their mail by id. When the mail takes the
    // PC's id, they have to be rewritten too, or they would be left behind under DRIVE-M.
    CSuperItem mail(tvnItem::kKindMail);
    auto* item = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
    item->SetcSubject(u"Written on the drive");
    tvnItem::CAttachedItem attachment;
    attachment.SetcId(u"A1");
    attachment.SetcData("content");
    item->AddcAttachedFiles(attachment);
    tvnItem::CDestItem recipient;
    recipient.SetcId(u"R1");
    recipient.SetcAdress(u"zoe@example.org");
    item->AddcTo(recipient);
    mail.SetcId(u"DRIVE-M");
    mail.SetcIdParent(inbox);
    mail.SetcState(ItemCreatedOnDrive);
    ASSERT_EQ(pair.Drive()->InsertItem(&mail), 0);
    ExpectConverges();
    const std::u16string pcId = PcIdHolding(u"Written on the drive");
    ASSERT_FALSE(pcId.empty());
    tvnDB::SuperItemList dependents;
    // Asks for both dependent kinds in one mask under the old id; the result must be empty while
    // the call itself succeeds.
    ASSERT_EQ(pair.Drive()->GetItemList(dependents, u"DRIVE-M", tvnDB::kDetailFull,
                                        tvnItem::kKindAttachment | tvnItem::kKindDest), 0);
    EXPECT_TRUE(dependents.empty());
    CSuperItem stored(tvnItem::kKindMail);
    stored.SetcId(pcId);
    int found = 0;
    // Read from the drive at full detail, so that the content of the attachment and the recipients
    // come with the mail. The copy under the new id must be complete, not just present.
    ASSERT_EQ(pair.Drive()->SearchItem(&stored, &found, tvnDB::kDetailFull), 0);
    ASSERT_EQ(found, tvnDB::kSearchFound);
    const auto* kept = dynamic_cast<const tvnItem::CMailItem*>(stored.GetItem());
    ASSERT_EQ(kept->cAttachedFiles.size(), 1u);
    EXPECT_EQ(kept->cAttachedFiles.front().GetcData(), "content");
    EXPECT_EQ(kept->GetcTo().size(), 1u);
}

TEST_F(TwoWaySync, MailReceivedOnTheDriveReachesThePcUnlessTheDriveHasItAlready) {
    ASSERT_EQ(pair.Pass(), 0);
    // Returns the result of the insertion so that each use can be checked with ASSERT in the test
    // body.
    const auto receive = [&](const std::u16string& id, const std::u16string& internetId) {
        CSuperItem mail(tvnItem::kKindMail);
        auto* item = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
        item->SetcSubject(u"Received " + id);
        item->SetcInternetId(internetId);
        mail.SetcId(id);
        mail.SetcIdParent(inbox);
        mail.SetcState(ItemReceivedOnDrive);
        mail.SetcDateModif(Time64Value(std::int64_t{9}));
        return pair.Drive()->InsertItem(&mail);
    };
    // A new message, a second copy of one both sides hold already, and two
    // messages without an internet id (which some senders leave out).
    ASSERT_EQ(receive(u"POP-new", u"<new@example.org>"), 0);
    // The id is new, but the internet id is the one SetUp gave to the first mail, so this record
    // is recognised as a duplicate and removed from the drive instead of being created on the PC.
    ASSERT_EQ(receive(u"POP-again", u"<a@example.org>"), 0);
    ASSERT_EQ(receive(u"POP-bare-1", u""), 0);
    ASSERT_EQ(receive(u"POP-bare-2", u""), 0);
    const std::size_t pcMails = pair.pc.ItemCount();
    int changes = 0;
    ASSERT_EQ(pair.Pass(&changes), 0);
    // Three messages created on the PC and one duplicate removed from the drive make four changes.
    // The two without an internet id count as two messages: an empty id must not make them equal
    // to each other.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(pair.log.Count(ActionCreatedOnSource), 3);
    EXPECT_EQ(pair.log.Count(ActionRemovedOnDestination), 1);
    EXPECT_EQ(pair.pc.ItemCount(), pcMails + 3);
    EXPECT_FALSE(PcIdHolding(u"Received POP-bare-1").empty());
    EXPECT_FALSE(PcIdHolding(u"Received POP-bare-2").empty());
    const Snapshot drive = pair.DriveSnapshot();
    EXPECT_EQ(drive.count(u"POP-again"), 0u);
    // The new message stands on the PC, and on the drive under the PC's id.
    EXPECT_EQ(drive.count(u"POP-new"), 0u);
    // If the mail were not on the PC, the search would give an empty id, and the count for that
    // would be 0, so this line checks both sides at once.
    EXPECT_EQ(drive.count(PcIdHolding(u"Received POP-new")), 1u);
    ExpectConverges();
}

TEST(FolderRetry, FolderCreatedOnTheDriveWaitsForTheSourceAtMostElevenTries) {
    struct Case {
        const char* name;
        // Number of insertions the source turns away before it accepts one; -1 turns away all of
        // them.
        int refusals;
        int insertCalls;
        bool created;
    };
    const Case cases[] = {
        {"ready after three refusals", 3, 3 + 2, true},
        {"never ready", -1, 11, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SyncPair pair;
        // Uses a pair of its own instead of the fixture, so each row starts afresh and the totals
        // below stay small enough to count by hand.
        pair.pc.AddFolder(u"Notes", u"", tvnItem::kKindNotes);
        ASSERT_EQ(pair.SelectEverything(), 0);
        ASSERT_EQ(pair.Pass(), 0);
        CSuperItem folder(tvnItem::kKindFolder);
        auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
        item->SetcNom(u"Made on the drive");
        item->SetcItemType(tvnItem::kKindNotes);
        item->SetcSync(FolderSelectedForSync);
        folder.SetcId(u"DRIVE-F");
        folder.SetcIdParent(u"");
        folder.SetcState(ItemCreatedOnDrive);
        ASSERT_EQ(pair.Drive()->InsertItem(&folder), 0);
        CSuperItem note(tvnItem::kKindNotes);
        note.SetcId(u"DRIVE-N");
        note.SetcIdParent(u"DRIVE-F");
        note.SetcState(ItemCreatedOnDrive);
        ASSERT_EQ(pair.Drive()->InsertItem(&note), 0);
        // Filling the PC already made insertions, so only the difference counted from here belongs
        // to the pass under test.
        const int insertsBefore = pair.pc.CallCount(tvnDB::MemorySource::Operation::Insert);
        pair.pc.FailOperation(tvnDB::MemorySource::Operation::Insert, SyncRetryLater,
                              row.refusals);
        const int result = pair.Pass();
        pair.pc.ClearFailures();
        EXPECT_EQ(pair.pc.CallCount(tvnDB::MemorySource::Operation::Insert) - insertsBefore,
                  row.insertCalls);
        // With success, the folder and its note are logged. When the folder is given up, the
        // single entry is the failed creation itself, so this count includes attempts that failed.
        EXPECT_EQ(pair.log.Count(ActionCreatedOnSource), row.created ? 2 : 1);
        if (row.created) {
            // Created, then synchronised in the same pass: its note is on the PC too.
            EXPECT_EQ(result, 0);
            // The Notes folder made at the start, the new folder and its note.
            EXPECT_EQ(pair.pc.ItemCount(), 3u);
            EXPECT_EQ(pair.DriveSnapshot(), pair.PcSnapshot());
        } else {
            // Given up once, logged with its code; the drive keeps both.
            EXPECT_EQ(result, SyncRetryLater | SyncFailureBit);
            ASSERT_FALSE(pair.log.entries.empty());
            EXPECT_EQ(pair.log.entries.back().error, SyncRetryLater | SyncFailureBit);
            EXPECT_EQ(pair.DriveSnapshot().count(u"DRIVE-F"), 1u);
            EXPECT_EQ(pair.DriveSnapshot().count(u"DRIVE-N"), 1u);
        }
    }
}

using Operation = tvnDB::MemorySource::Operation;
using StoreCall = FailingStore::Call;

// One step of the PC source or of the drive that fails (or throws) during a pass.
struct Fault {
    // Also used as the suffix of the test name, where gtest accepts only ASCII letters, digits and
    // underscores and wants each name once per suite.
    const char* name;
    // Chooses which side is disturbed: `call` is read only when this is true, `operation` only
    // when it is false. The makers below fill the unused one with List as a placeholder.
    bool onDrive;
    Operation operation;
    StoreCall call;
    // Looked at for the PC only: the source then throws once and `times` plays no part.
    bool throws;
    // Calls that fail (-1: every one), after `skip` that succeed.
    int times;
    // Used for the drive and for throwing steps. A PC step that fails with a code starts failing
    // at once.
    int skip;
    // A step with a fallback (the PC's trash folder, a move into it) may fail
    // without any change failing.
    bool mayPass;
};

// gtest finds this through the argument's type and prints the name instead of the raw bytes of the
// struct, so it must stay in the same namespace as Fault.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

Fault OnPc(const char* name, Operation operation, int times, bool mayPass = false) {
    return {name, false, operation, StoreCall::List, false, times, 0, mayPass};
}
Fault ThrownOnPc(const char* name, Operation operation) {
    return {name, false, operation, StoreCall::List, true, 1, 0, false};
}
// Drive faults last until Heal is called. `skip` moves the failure further into the pass: with 1,
// the first call of that sort works and every later one fails.
Fault OnDrive(const char* name, StoreCall call, int skip) {
    return {name, true, Operation::List, call, false, -1, skip, false};
}

// Joins the fixture with gtest's parameter interface, so each fault runs against the same filled
// pair and the same helpers as the plain tests.
class Faults : public TwoWaySync, public ::testing::WithParamInterface<Fault> {};

// Whatever step fails, or throws, the pass says so, the next passes bring
// both sides together, and nothing the user has is lost.
TEST_P(Faults, PassReportsTheFailureAndTheNextPassesLoseNothing) {
    // The changes are made, including their own first pass, before any fault is set; a failure
    // therefore hits only the pass that carries them.
    ChangeEverything();
    if (HasFatalFailure())
        return;
    const Fault& fault = GetParam();
    if (fault.onDrive)
        pair.DriveFaults().Fail(fault.call, 0x1000E, fault.times, fault.skip);
    else if (fault.throws)
        pair.pc.ThrowOnce(fault.operation, fault.skip);
    else
        pair.pc.FailOperation(fault.operation, 0x10099, fault.times);
    int result = 0;
    // The assignment sits inside the check so that a pass that lets an exception out is reported
    // as a failure and the test can go on to repair both sides.
    EXPECT_NO_THROW(result = pair.Pass());
    // Both sides are put right whichever was disturbed, since convergence can be expected only
    // when every step works again.
    pair.pc.ClearFailures();
    pair.DriveFaults().Heal();
    // For a fault with a fallback, either result is accepted; for the others, the failure bit must
    // be set even if most of the pass went through.
    if (!fault.mayPass) {
        EXPECT_NE(result & SyncFailureBit, 0);
    }
    ExpectConverges();
    ExpectNothingLost();
}

// Covers steps that fail once, fail every time or throw. The failing move and the failing default
// folder are the two marked as allowed to pass; a default folder that throws is not, so the pass
// must report that one.
INSTANTIATE_TEST_SUITE_P(
    PcSource, Faults,
    ::testing::Values(OnPc("ListFailsOnce", Operation::List, 1),
                      OnPc("ListFailsAlways", Operation::List, -1),
                      OnPc("SearchFailsOnce", Operation::Search, 1),
                      OnPc("SearchFailsAlways", Operation::Search, -1),
                      OnPc("UpdateFailsAlways", Operation::Update, -1),
                      OnPc("InsertFailsAlways", Operation::Insert, -1),
                      OnPc("RemoveFailsAlways", Operation::Remove, -1),
                      OnPc("MoveFailsAlways", Operation::Move, -1, true),
                      OnPc("DefaultFolderFailsAlways", Operation::DefaultFolder, -1, true),
                      ThrownOnPc("ListThrows", Operation::List),
                      ThrownOnPc("SearchThrows", Operation::Search),
                      ThrownOnPc("UpdateThrows", Operation::Update),
                      ThrownOnPc("InsertThrows", Operation::Insert),
                      ThrownOnPc("RemoveThrows", Operation::Remove),
                      ThrownOnPc("DefaultFolderThrows", Operation::DefaultFolder)),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

// The skip counts spread the failures over the pass: 0 hits the first call of its sort, while 3
// lets three listings through and fails from the fourth on. Failing Begin and Commit cover the
// transaction around the work.
INSTANTIATE_TEST_SUITE_P(
    DriveMidPass, Faults,
    ::testing::Values(OnDrive("FolderListing", StoreCall::List, 0),
                      OnDrive("ThirdListing", StoreCall::List, 3),
                      OnDrive("Search", StoreCall::Search, 2),
                      OnDrive("Insert", StoreCall::Insert, 0),
                      OnDrive("Update", StoreCall::Update, 1),
                      OnDrive("Remove", StoreCall::Remove, 0),
                      OnDrive("Begin", StoreCall::Begin, 0),
                      OnDrive("Commit", StoreCall::Commit, 0)),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Ids are the sources' own texts: none of them may be taken for a keyword, a
// statement or the end of a text, whatever its length.
TEST_F(TwoWaySync, OddAndHugeIdsSynchroniseLikeAnyOther) {
    // Covers a very long id, words that also serve as keywords, quotes and statement text, an
    // embedded zero, characters outside the basic plane, and leading and trailing spaces. The id
    // with the zero needs its length given, as a plain literal would end at the "a".
    const std::vector<std::u16string> ids = {
        std::u16string(100000, u'x'), u"ALL", u"ROOT", u"ALL~kept1",
        u"'; DROP TABLE tblContact; --", std::u16string(u"a\0b", 3), u"\U0001F600 \u00e9",
        u" padded "};
    tvnItem::CFolder odd;
    odd.SetcId(u"ALL");
    odd.SetcNom(u"Odd");
    odd.SetcItemType(tvnItem::kKindContact);
    // The folder itself bears the id that elsewhere means every folder, and the source must keep
    // it. Half of the contacts are put in it below, so its listing must not turn into a listing of
    // everything.
    ASSERT_EQ(pair.pc.AddItem(odd), u"ALL");
    for (std::size_t index = 0; index < ids.size(); ++index) {
        tvnItem::CContactItem contact;
        contact.SetcId(ids[index]);
        // Odd indexes go to Contacts, even ones into the folder named "ALL". The id "ALL" has
        // index 1, so its renamed contact lands in Contacts.
        contact.SetcIdParent(index % 2 ? contacts : std::u16string(u"ALL"));
        contact.SetcFirstName(u"Odd " + std::u16string(1, static_cast<char16_t>(u'a' + index)));
        contact.SetcDateModif(Time64Value(++pair.clock));
        contact.SetcState(ItemInStep);
        // The folder's id cannot stand for an item too.
        if (ids[index] == u"ALL")
            contact.SetcId(u"ALL-item");
        ASSERT_FALSE(pair.pc.AddItem(contact).empty());
    }
    ASSERT_EQ(pair.SelectEverything(), 0);
    ExpectConverges();
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const std::u16string id = ids[index] == u"ALL" ? u"ALL-item" : ids[index];
        // Checked per id before the edit, so a text that was cut short or altered on its way to
        // the drive is reported at its index and not as a later failure.
        ASSERT_EQ(pair.DriveSnapshot().count(id), 1u) << index;
        ASSERT_EQ(pair.ChangeOnDrive(id, tvnItem::kKindContact, [&](auto& item) {
            dynamic_cast<tvnItem::CContactItem&>(item).SetcLastName(u"Edited");
        }), 0) << index;
    }
    // One of them changed on both sides: its drive version is kept beside it.
    ASSERT_EQ(pair.ChangeOnPc(ids[0], [](auto&) {}), 0);
    ExpectConverges();
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const std::u16string id = ids[index] == u"ALL" ? u"ALL-item" : ids[index];
        std::unique_ptr<tvnDB::ISynchronizableItem> item(pair.pc.CopyOf(id));
        ASSERT_TRUE(item) << index;
        // Only the first contact was changed on the PC as well, and there the PC's version, with
        // an empty last name, stays under the original id. The other seven must have received the
        // drive's edit.
        EXPECT_EQ(dynamic_cast<tvnItem::CContactItem&>(*item).GetcLastName(),
                  index == 0 ? u"" : u"Edited")
            << index;
    }
    EXPECT_EQ(pair.log.Count(ActionConflictKept), 0);
}

// The profile's options keep their folder selection in the drive's store:
// a folder new on the PC saves them in the middle of the pass, inside the
// pass's own transaction, which must still be committed at its end.
TEST_F(TwoWaySync, OptionsSavedMidPassLeaveThePassTransactionToBeCommitted) {
    // Declared first so that it is destroyed last: the option file and the options that use the
    // folder are gone before it is deleted.
    tvn::testfiles::TemporaryFolder folder;
    COptionTolvane file;
    ASSERT_EQ(file.Open(folder.Wide("Sync.4.0.option")), OPTION_OK);
    CSyncRules rules;
    CSyncOption options(file, pair.Drive(), rules);
    options.SetComputerFlagFilePath(folder.path() / "ComputerFlag.xml");
    ASSERT_EQ(options.LoadOptions(), 0);
    tvnDB::SuperItemList folders;
    ASSERT_EQ(pair.Drive()->GetFolderList(folders, u"ALL", tvnDB::kDetailFull), 0);
    for (const CSuperItem& each : folders)
        options.AddFolder(dynamic_cast<const tvnItem::CFolder*>(each.GetItem()));
    // The selection is first stored outside any pass; the reading below then shows that this alone
    // does not spoil the folder records the passes depend on.
    ASSERT_EQ(options.SaveModifications(), 0);
    // Saving the selection keeps every folder's kind and selection.
    tvnDB::SuperItemList saved;
    ASSERT_EQ(pair.Drive()->GetFolderList(saved, u"ALL", tvnDB::kDetailFull), 0);
    ASSERT_EQ(saved.size(), 6u);
    for (const CSuperItem& each : saved) {
        const auto* kept = dynamic_cast<const tvnItem::CFolder*>(each.GetItem());
        EXPECT_EQ(kept->GetcSync(), FolderSelectedForSync);
        EXPECT_NE(kept->GetcItemType(), 0);
        std::unique_ptr<tvnDB::ISynchronizableItem> original(pair.pc.CopyOf(each.GetId()));
        // Compared with the PC's own copy of each folder, because a kind that is merely not zero
        // could still be the wrong one.
        EXPECT_EQ(kept->GetcItemType(),
                  dynamic_cast<const tvnItem::CFolder&>(*original).GetcItemType());
    }
    // Calls the pass directly in order to hand it the real options instead of the simple ones held
    // by the pair.
    const auto pass = [&] {
        int changes = 0;
        return AIGlobal(pair.Drive(), &pair.source, nullptr, &changes, nullptr, nullptr, &options,
                        PassAll, &pair.log);
    };
    ASSERT_EQ(pass(), 0);
    // Unlike in the other tests, no new selection follows: the pass has to discover this folder by
    // itself, which is what makes it save the options while it runs.
    const std::u16string added = pair.pc.AddFolder(u"New on the PC", notes, tvnItem::kKindNotes);
    tvnItem::CNotesItem note;
    note.SetcIdParent(added);
    note.SetcData(u"In the new folder");
    Add(note);
    ASSERT_EQ(pass(), 0);
    ASSERT_EQ(pass(), 0);
    // What the passes wrote is on the disk: a fresh connection reads it.
    ASSERT_EQ(pair.drive.Reopen(), 0);
    EXPECT_EQ(pair.DriveSnapshot().count(added), 1u);
    EXPECT_TRUE(DriveHolds(tvnItem::kKindNotes, u"In the new folder"));
}

TEST(FillWithDefaultRoot, FolderTreeThatCannotBeCopiedFailsTheFill) {
    SyncPair pair;
    const std::u16string top = pair.pc.AddFolder(u"Top", u"", tvnItem::kKindMail);
    pair.pc.AddFolder(u"Below", top, tvnItem::kKindMail);
    // The roots are listed, then the listing below the top one throws.
    pair.pc.ThrowOnce(tvnDB::MemorySource::Operation::List, 1);
    EXPECT_EQ(pair.SelectEverything(), SyncStepThrew | SyncFailureBit);
    // The same for the drive side: a single failed insertion must come back with its own code and
    // the failure bit.
    pair.DriveFaults().Fail(FailingStore::Call::Insert, 0x1000E, 1);
    EXPECT_EQ(pair.SelectEverything(), 0x1000E | SyncFailureBit);
    // Both faults were for one call and are used up, so the third try succeeds. Exactly two
    // folders then show that the broken tries left no extra records.
    EXPECT_EQ(pair.SelectEverything(), 0);
    EXPECT_EQ(pair.DriveSnapshot().size(), 2u);
}

// A stop commits what was done, reports no failure, and the next pass
// finishes the work.
TEST_F(TwoWaySync, StopMidPassKeepsWhatWasDoneAndTheNextPassFinishes) {
    ChangeEverything();
    // The pair is not reset between rounds, so each pass takes up what the one before it left, and
    // the growing numbers let the later ones get further.
    for (int queries : {0, 1, 3, 8, 20}) {
        SCOPED_TRACE(queries);
        ScriptedProgress progress(queries);
        EXPECT_EQ(pair.Pass(nullptr, PassAll, &progress), 0);
    }
    ExpectConverges();
    ExpectNothingLost();
}

// The window's messages pumped while the pass asks about a stop may start
// another pass on the same pair: that one cannot run and says so, and the
// running pass is not disturbed.
TEST_F(TwoWaySync, PassStartedFromInsideARunningPassFailsAndLeavesItAlone) {
    ChangeEverything();
    struct NestingProgress : ScriptedProgress {
        // Nest gives back the answer it was handed, so the scripted reply stays the same.
        // ShouldContinue has the opposite sense, hence the negation on the way in and again on the
        // way out. Both are overridden because the pass may ask through either.
        bool IsCancelled() override { return Nest(ScriptedProgress::IsCancelled()); }
        bool ShouldContinue() override { return !Nest(!ScriptedProgress::ShouldContinue()); }
        bool Nest(bool stop) {
            // Starts the inner pass only at the first question. The result leaves -1 before the
            // call, so a question asked from within it could not start a third pass.
            if (nestedResult == -1) {
                nestedResult = 0;
                int changes = 0;
                // The inner pass writes to a log of its own, which keeps its entries out of the
                // running pass's log.
                RecordingLog log;
                nestedResult = AIGlobal(pair->Drive(), &pair->source, nullptr, &changes, nullptr,
                                        nullptr, &pair->option, PassAll, &log);
            }
            return stop;
        }
        SyncPair* pair = nullptr;
        int nestedResult = -1;
    };
    NestingProgress progress;
    progress.pair = &pair;
    EXPECT_EQ(pair.Pass(nullptr, PassAll, &progress), 0);
    // Only the failure bit is checked for the inner pass; the outer one must still return 0 and
    // leave both sides able to converge.
    EXPECT_NE(progress.nestedResult & SyncFailureBit, 0);
    ExpectConverges();
    ExpectNothingLost();
}

// A filter that answers what the test says, for the kind mask it is given.
class ScriptedFilter : public tvnDB::IDBFilter {
public:
    ScriptedFilter(int code, bool match) : code_(code), match_(match) {}
    std::uint32_t GetFilterType() const override { return 99; }
    int DoesThisItemMatch(const tvnItem::ISynchronizableItem*, bool& match) const override {
        // The answer is written even when the code reports a failure. That lets a test pair a
        // failed check with "no match" and see that the code is looked at first.
        match = match_;
        return code_;
    }
    int SetValue(std::uint32_t) override { return 0; }
    IDBFilter& operator=(const IDBFilter&) override { return *this; }
    std::string GetDescription() const override { return "scripted"; }

private:
    int code_;
    bool match_;
};

class FilteredSource : public tvnDB::MemorySource {
public:
    int GetFiltersList(tvnDB::DBFilterList& out) override {
        // The list owns the filters it holds: whatever it had is freed before a new one goes in,
        // and the new object is released with the list by its receiver.
        FreeFilterList(out);
        out.push_back({new ScriptedFilter(code, match), kinds});
        return 0;
    }
    // Read each time the filters are asked for, so a test sets these fields before the call that
    // uses them.
    int code = 0;
    bool match = true;
    DWORD kinds = tvnItem::kKindContact;
};

TEST_F(TwoWaySync, FilterCheckRemovesWhatItRejectsAndKeepsWhatItCannotJudge) {
    ASSERT_EQ(pair.Pass(), 0);
    struct Case {
        const char* name;
        int code;
        bool match;
        bool kept;
    };
    // The order matters, as all rows share one drive: the rejecting row removes the three contacts
    // and has to come last, or the earlier rows would find none to keep.
    const Case cases[] = {
        {"admitted", 0, true, true},
        {"check failed", 0x10077, false, true},
        {"rejected", 0, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FilteredSource filters;
        filters.code = row.code;
        filters.match = row.match;
        RecordingLog log;
        // Forgets the listings made by the passes and by the snapshot of the row before, so that
        // the check below sees only those of the filter run.
        pair.DriveFaults().listedDetails.clear();
        EXPECT_EQ(FilterExistingDB(pair.Drive(), &filters, &log), 0);
        // Light records only: the drive's bodies and contents stay unread.
        EXPECT_EQ(pair.DriveFaults().listedDetails, std::vector<int>{tvnDB::kDetailIdentity});
        int contactsLeft = 0;
        for (const auto& [id, values] : pair.DriveSnapshot())
            contactsLeft += std::get<0>(values) == tvnItem::kKindContact ? 1 : 0;
        // Items of other kinds are left alone, as the filter is given for the contact kind only;
        // the three contacts go together or stay together.
        EXPECT_EQ(contactsLeft, row.kept ? 3 : 0);
        EXPECT_EQ(log.Count(ActionFilteredOut), row.kept ? 0 : 3);
    }
}

TEST(FilterExistingDB, RejectedAttachmentKeepsItsRecordAndMailButLosesItsContent) {
    SyncPair pair;
    const std::u16string inbox = pair.pc.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(inbox);
    mail.SetcSubject(u"Big attachment");
    tvnItem::CAttachedItem attachment;
    attachment.SetcId(u"A1");
    attachment.SetcName(u"video.mp4");
    attachment.SetcData("content");
    attachment.SetcSize(7);
    mail.AddcAttachedFiles(attachment);
    const std::u16string mailId = pair.pc.AddItem(mail);
    ASSERT_EQ(pair.SelectEverything(), 0);
    ASSERT_EQ(pair.Pass(), 0);
    struct Case {
        const char* name;
        int code;
        bool match;
        std::string content;
    };
    // Rejection comes after the rows that keep the content, because the emptied drive copy is not
    // filled again between rows. The repeated row checks that an attachment already without
    // content goes through the same run without an error.
    const Case cases[] = {
        {"check failed", 0x10077, false, "content"},
        {"admitted", 0, true, "content"},
        {"rejected", 0, false, ""},
        {"rejected again", 0, false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FilteredSource filters;
        filters.kinds = tvnItem::kKindAttachment;
        filters.code = row.code;
        filters.match = row.match;
        RecordingLog log;
        EXPECT_EQ(FilterExistingDB(pair.Drive(), &filters, &log), 0);
        // Nothing is logged, even when the content is dropped: the mail and the attachment's
        // record both stay, so no item counts as removed.
        EXPECT_EQ(log.entries.size(), 0u);
        EXPECT_EQ(pair.DriveSnapshot().count(mailId), 1u);
        tvnDB::SuperItemList attachments;
        ASSERT_EQ(pair.Drive()->GetAttachedList(attachments, mailId, 1), 0);
        ASSERT_EQ(attachments.size(), 1u);
        const auto* stored =
            dynamic_cast<const tvnItem::CAttachedItem*>(attachments.front().GetItem());
        EXPECT_EQ(stored->GetcName(), u"video.mp4");
        EXPECT_EQ(stored->GetcData(), row.content);
        // The stored size must follow the content, 7 for "content" and 0 once it is dropped, so
        // that the record does not announce data that is no longer there.
        EXPECT_EQ(stored->GetcDataSize(), row.content.size());
    }
}

} // namespace
} // namespace tvnSync
