/*
 * Exercises the base behaviour of CDB, first on a plain CDB for its open, argument and cancel
 * checks, then through MapSource, which keeps items in a vector. The base methods that list,
 * transfer, copy, compare and expand items run for real and reach the data through MapSource's
 * overrides, while its recording members show which calls arrived. A source has to be opened
 * before it does any work, so the tests call Open first unless the closed state is what they
 * examine.
 */
#include "tessaro/datasources/cdb.h"

#include "tessaro/datasources/test_support/calendar_samples.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tvnDB {
namespace {

using tvnItem::CSuperItem;

// The kind is fixed by the constructor; apart from the kind and the two ids, the item keeps its
// defaults. An empty parent id gives an item known only by kind and id, as the transfer tests use.
CSuperItem MakeItem(int kind, const std::u16string& id, const std::u16string& parentId) {
    CSuperItem item(kind);
    item.SetcId(id);
    item.SetcIdParent(parentId);
    return item;
}

// A small source over a map: it answers the typed getters it knows, the
// search and the insert, and records the calls the base makes.
class MapSource : public CDB {
public:
    std::vector<CSuperItem> stored;
    // Names are recorded before a getter checks anything, so a getter that fails still shows up as
    // asked.
    std::vector<std::string> calls;
    // Compared for equality with one kind bit, so only a single getter can fail at a time; 0
    // matches no kind and lets them all succeed.
    int failingGetter = 0; // kind bit whose getter fails
    // Filled only for removals the base accepted. The item itself stays in stored and can still be
    // found afterwards.
    std::vector<std::u16string> removedIds;
    std::vector<int> removedKinds;
    // Pairs of stored id and update word, in the order of the accepted calls; stored is not
    // changed by an update.
    std::vector<std::pair<std::u16string, DWORD>> updates;
    // Kept apart from stored: a test that walks the tree from its roots must fill this as well, or
    // the walk has nowhere to start.
    std::vector<std::u16string> roots;

    // Like the other typed getters, this ignores the detail level and hands out whole items.
    int GetFolderList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("folder", tvnItem::kKindFolder, list, parentId);
    }
    int GetMailList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("mail", tvnItem::kKindMail, list, parentId);
    }
    int GetContactList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("contact", tvnItem::kKindContact, list, parentId);
    }
    int GetTaskList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("task", tvnItem::kKindTask, list, parentId);
    }
    int GetCalendarList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("calendar", tvnItem::kKindCalendar, list, parentId);
    }
    int GetDistributionListList(SuperItemList& list, const std::u16string& parentId, int) override {
        return Collect("distribution", tvnItem::kKindDistributionList, list, parentId);
    }
    // Appends without clearing the list and without looking at stored or at the open state.
    int GetAllRoot(SuperItemList& list) override {
        for (const auto& id : roots)
            list.push_back(MakeItem(tvnItem::kKindFolder, id, u"ROOT"));
        return 0;
    }
    // The base call comes first because it turns away a closed source or a null argument before
    // item and state are dereferenced below. A miss also returns 0, with state left as the base
    // call set it, so callers must read state and not just the result.
    int SearchItem(CSuperItem* item, int* state, int detail) override {
        const int checked = CDB::SearchItem(item, state, detail);
        if (checked != 0)
            return checked;
        for (const auto& candidate : stored) {
            // Kind and id decide the match and the parent is ignored. The first match overwrites
            // the whole item, which is how a caller who knew only the id learns the parent.
            if (candidate.GetKind() == item->GetKind() && candidate.GetId() == item->GetId()) {
                *item = candidate;
                *state = kSearchFound;
                return 0;
            }
        }
        return 0;
    }
    // Stores a copy as the item is at this moment, so later changes to the caller's item do not
    // show. Duplicates are accepted and the newest item is at the back.
    int InsertItem(CSuperItem* item) override {
        if (item == nullptr)
            return kMissingArgument;
        stored.push_back(*item);
        return 0;
    }
    // Only the base's verdict and a record of the call: the item is read after the check has
    // passed, so a null item never gets that far.
    int RemoveItem(CSuperItem* item, DWORD flags) override {
        const int checked = CDB::RemoveItem(item, flags);
        if (checked == 0) {
            removedIds.push_back(item->GetId());
            removedKinds.push_back(item->GetKind());
        }
        return checked;
    }
    using CDB::RemoveItem;
    using CDB::SearchItem;
    using CDB::UpdateItem;
    // Records the stored id and word of an accepted update. The using-declarations above keep the
    // base's other overloads callable, which overrides of the same name would otherwise hide.
    int UpdateItem(CSuperItem* item, const std::u16string& storedId, DWORD word) override {
        const int checked = CDB::UpdateItem(item, storedId, word);
        if (checked == 0)
            updates.emplace_back(storedId, word);
        return checked;
    }

private:
    // Adds to the list and never clears it, so that GetItemList can gather several kinds into one
    // list by calling getter after getter.
    int Collect(const char* name, int kindBit, SuperItemList& list,
                const std::u16string& parentId) {
        calls.push_back(name);
        if (!isOpen())
            return kNotOpen;
        if (failingGetter == kindBit)
            return 0x10099;
        for (const auto& item : stored) {
            // The parent id ALL takes items from anywhere; any other id takes direct children
            // only. Mail under f in the fixture gives m1 and m2, but not the mail under g.
            if (item.GetKind() == kindBit && (parentId == u"ALL" || item.GetIdParent() == parentId))
                list.push_back(item);
        }
        return 0;
    }
};

// Reading stands alone, while creating needs one of the accepted emulation values beside it.
// Neither bit, both bits, or creating with the loose-mails value are refused as a missing
// argument.
TEST(CdbOpen, ModesAreCheckedAsDocumented) {
    struct Case {
        DWORD mode;
        int expected;
    };
    const Case cases[] = {
        {FORCE_READ, 0},
        {FORCE_CREATE, kMissingArgument},
        {FORCE_CREATE | EMULATE_NOTHING, 0},
        {FORCE_CREATE | EMULATE_PIM_FIRST, 0},
        {FORCE_CREATE | EMULATE_FILES_FIRST, 0},
        {0, kMissingArgument},
        {FORCE_CREATE | EMULATE_LOOSE_MAILS_FIRST, kMissingArgument},
        {FORCE_READ | FORCE_CREATE, kMissingArgument},
    };
    for (const auto& c : cases) {
        // Each case needs its own source, because an Open on a source that is already open would
        // answer kAlreadyOpen whatever the mode.
        CDB source;
        EXPECT_EQ(source.Open(c.mode, u""), c.expected) << "mode " << c.mode;
        // A refused mode must also leave the source closed.
        EXPECT_EQ(source.isOpen(), c.expected == 0) << "mode " << c.mode;
    }
}

// A repeated Open reports an error but does not close the source: the first Close after it still
// succeeds, and only the second finds nothing open.
TEST(CdbOpen, OpenAndCloseTwice) {
    CDB source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    EXPECT_EQ(source.Open(FORCE_READ, u""), kAlreadyOpen);
    EXPECT_EQ(source.Close(0), 0);
    EXPECT_EQ(source.Close(0), kNotOpen);
    EXPECT_FALSE(source.isOpen());
}

TEST(CdbBase, ClosedSourceRefusesWork) {
    CDB source;
    SuperItemList list;
    std::u16string id;
    DWORD mask = 0;
    // The item has a kind, an id and a parent, so a refusal below cannot be put down to an
    // incomplete argument.
    CSuperItem item = MakeItem(tvnItem::kKindMail, u"m1", u"f");
    int state = 0;
    // The calls run in the order listed while the array is being initialised. A failure message
    // gives the zero-based position: call 5 is the search by id.
    const int results[] = {
        source.GetItemList(list, u"f", 1, tvnItem::kKindMail),
        source.GetMailList(list, u"f", 1),
        source.GetSupportMask(mask),
        source.GetDefaultFolder(id, kDefaultInbox),
        source.SearchItem(&item, &state, 1),
        source.SearchItem(u"m1", &item, &state, 1),
        source.RemoveItem(&item, 0),
        source.RemoveItem(u"m1", tvnItem::kKindMail, 0),
        source.UpdateItem(&item, u"m1", 1),
        source.TransferItem(&item, &source, 0, 1),
        source.CopyItem(&item, &item),
        source.StartListening({}),
        source.StopListening(),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], kNotOpen) << "call " << i;
}

TEST(CdbBase, MissingArgumentsAndListening) {
    CDB source;
    // Opened first, since a closed source would answer kNotOpen before its arguments mattered.
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    CSuperItem noId(tvnItem::kKindMail);
    int state = 0;
    EXPECT_EQ(source.InsertItem(nullptr), kMissingArgument);
    EXPECT_EQ(source.SearchItem(nullptr, &state, 1), kMissingArgument);
    EXPECT_EQ(source.SearchItem(u"", &noId, &state, 1), kMissingArgument);
    EXPECT_EQ(source.SearchItem(u"x", &noId, nullptr, 1), kMissingArgument);
    // Relies on the refused searches above having left noId without an id, including the one that
    // was passed x.
    EXPECT_EQ(source.RemoveItem(&noId, 0), kMissingArgument);
    EXPECT_EQ(source.RemoveItem(u"", tvnItem::kKindMail, 0), kMissingArgument);
    EXPECT_EQ(source.UpdateItem(&noId, u"", 1), kMissingArgument);
    EXPECT_EQ(source.StartListening({}), 0);
    // In the base, StartListening succeeds without anything being started, so stopping afterwards
    // still reports that nobody listens.
    EXPECT_EQ(source.StopListening(), kNotListening);
}

TEST(CdbBase, RefusesPasswordsUnlessOverridden) {
    CDB source;
    // Even the empty password is refused, so a subclass has to override the check before any
    // password is accepted.
    EXPECT_FALSE(source.isPasswordValid(u""));
    EXPECT_FALSE(source.isPasswordValid(u"secret"));
}

// The script lets one poll pass and cancels on the second, which shows that each call asks the
// progress afresh. An extra call in between would shift the expected answers.
TEST(CdbBase, CancelStateFollowsTheProgress) {
    CDB source;
    EXPECT_FALSE(source.isInCancelState());
    ScriptedProgress progress(1);
    source.progress = &progress;
    EXPECT_FALSE(source.isInCancelState());
    EXPECT_TRUE(source.isInCancelState());
    // Without a progress the state falls back to not cancelled. This also detaches the source from
    // progress, which was declared later and so is destroyed first.
    source.progress = nullptr;
    EXPECT_FALSE(source.isInCancelState());
}

// Starts each test with an open source holding four items under f and one under g; the last must
// stay out of listings of f. A fresh fixture per test means the recorded calls start empty.
class CdbListing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
        source.stored = {
            MakeItem(tvnItem::kKindMail, u"m1", u"f"),
            MakeItem(tvnItem::kKindMail, u"m2", u"f"),
            MakeItem(tvnItem::kKindContact, u"c1", u"f"),
            MakeItem(tvnItem::kKindFolder, u"sub", u"f"),
            MakeItem(tvnItem::kKindMail, u"other", u"g"),
        };
    }
    MapSource source;
};

// The getters run in a fixed order, whatever the order in which the mask was put together: the
// folder sub comes first in the result although it is stored after the mails and the contact.
TEST_F(CdbListing, AsksTypedGettersInOrderAndReplacesTheList) {
    // An item from an earlier listing, which must be gone from the result.
    SuperItemList list{MakeItem(tvnItem::kKindMail, u"stale", u"f")};
    // Calendar is left out and must not be asked. Tasks and distribution lists have no stored
    // items, yet their getters are still called.
    const DWORD mask = tvnItem::kKindContact | tvnItem::kKindMail | tvnItem::kKindFolder |
                       tvnItem::kKindTask | tvnItem::kKindDistributionList;
    ASSERT_EQ(source.GetItemList(list, u"f", 1, mask), 0);
    EXPECT_EQ(source.calls,
              (std::vector<std::string>{"folder", "mail", "contact", "task", "distribution"}));
    std::vector<std::u16string> ids;
    for (const auto& item : list)
        ids.push_back(item.GetId());
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"sub", u"m1", u"m2", u"c1"}));
}

// Asking for no kind is a success that still clears the old content, and no getter runs.
TEST_F(CdbListing, EmptyMaskEmptiesTheList) {
    SuperItemList list{MakeItem(tvnItem::kKindMail, u"stale", u"f")};
    EXPECT_EQ(source.GetItemList(list, u"f", 1, 0), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(source.calls.empty());
}

// Mail delivers m1 and m2, contact fails, and task is never asked. The getter's own code comes
// back unchanged, with the two mails left in the list, so callers must not take a filled list for
// success.
TEST_F(CdbListing, StopsAtTheFirstFailingGetterKeepingWhatItGathered) {
    source.failingGetter = tvnItem::kKindContact;
    SuperItemList list;
    const DWORD mask = tvnItem::kKindMail | tvnItem::kKindContact | tvnItem::kKindTask;
    EXPECT_EQ(source.GetItemList(list, u"f", 1, mask), 0x10099);
    EXPECT_EQ(source.calls, (std::vector<std::string>{"mail", "contact"}));
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(CdbListing, SearchAndRemoveByIdGoThroughTheWrappedForms) {
    CSuperItem item(tvnItem::kKindMail);
    int state = 0;
    // Only the override that takes an item knows stored, so finding m2 proves that the form taking
    // an id ends up there.
    ASSERT_EQ(source.SearchItem(u"m2", &item, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(item.GetIdParent(), u"f");
    // State still says found from the previous search, so this also checks that a miss resets it
    // while the result stays 0.
    ASSERT_EQ(source.SearchItem(u"absent", &item, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);

    ASSERT_EQ(source.RemoveItem(u"c1", tvnItem::kKindContact, 7), 0);
    EXPECT_EQ(source.removedIds, (std::vector<std::u16string>{u"c1"}));
    EXPECT_EQ(source.removedKinds, (std::vector<int>{tvnItem::kKindContact}));
}

// The last argument of TransferItem picks the action: in these calls 1 inserts into the target and
// 2 updates there, while 3 is tried on a folder and checked on the caller's item.
TEST_F(CdbListing, TransferInsertsOrUpdatesInTheTarget) {
    MapSource target;
    ASSERT_EQ(target.Open(FORCE_READ, u""), 0);

    CSuperItem inserted = MakeItem(tvnItem::kKindMail, u"m1", u"");
    inserted.SetcState(2);
    inserted.SetcMoved(0x10000);
    ASSERT_EQ(source.TransferItem(&inserted, &target, 0, 1), 0);
    ASSERT_EQ(target.stored.size(), 1u);
    // The state is read from the target's stored copy, so the reset must have happened before the
    // insert: the low byte is 1 and the moved value 0, not the 2 and 0x10000 set above.
    EXPECT_EQ(target.stored[0].GetId(), u"m1");
    DWORD value = 0;
    target.stored[0].GetcState(value);
    EXPECT_EQ(value & 0xFF, 1u);
    target.stored[0].GetcMoved(value);
    EXPECT_EQ(value, 0u);

    CSuperItem updated = MakeItem(tvnItem::kKindMail, u"m2", u"");
    ASSERT_EQ(source.TransferItem(&updated, &target, 0, 2), 0);
    // The item's own id serves as the stored id, and the update word is 1.
    EXPECT_EQ(target.updates, (std::vector<std::pair<std::u16string, DWORD>>{{u"m2", 1}}));

    CSuperItem folder = MakeItem(tvnItem::kKindFolder, u"sub", u"");
    ASSERT_EQ(source.TransferItem(&folder, &target, 0, 3), 0);
    EXPECT_EQ(dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->GetcSync(), 0x1000000u);
}

// The state goes from 2 to 1 and the moved value from 0x10000 to 0 even though the search finds
// nothing, so a caller cannot rely on its item being untouched after this failure.
TEST_F(CdbListing, TransferOfAnAbsentItemFailsButResetsItsState) {
    MapSource target;
    ASSERT_EQ(target.Open(FORCE_READ, u""), 0);
    CSuperItem absent = MakeItem(tvnItem::kKindMail, u"absent", u"");
    absent.SetcState(2);
    absent.SetcMoved(0x10000);
    EXPECT_EQ(source.TransferItem(&absent, &target, 0, 1), kItemNotInSource);
    EXPECT_TRUE(target.stored.empty());
    DWORD value = 0;
    absent.GetcState(value);
    EXPECT_EQ(value & 0xFF, 1u);
    absent.GetcMoved(value);
    EXPECT_EQ(value, 0u);
}

// Kind and id of the first item select what is copied; the second supplies the id and parent of
// the new item. The copy goes into the same source, at the back of stored.
TEST_F(CdbListing, CopyInsertsTheFoundItemUnderTheTargetIds) {
    CSuperItem from = MakeItem(tvnItem::kKindMail, u"m1", u"f");
    CSuperItem to = MakeItem(tvnItem::kKindMail, u"copy", u"g");
    ASSERT_EQ(source.CopyItem(&from, &to), 0);
    EXPECT_EQ(source.stored.back().GetId(), u"copy");
    EXPECT_EQ(source.stored.back().GetIdParent(), u"g");

    CSuperItem missing = MakeItem(tvnItem::kKindMail, u"absent", u"f");
    const size_t before = source.stored.size();
    // Here the search state value is itself the result, and nothing is inserted.
    EXPECT_EQ(source.CopyItem(&missing, &to), kSearchNotFound);
    EXPECT_EQ(source.stored.size(), before);
}

TEST_F(CdbListing, IsEqualComparesTreeShapes) {
    source.roots = {u"f", u"g"};
    bool equal = false;
    ASSERT_EQ(CDB::IsEqual(&source, &source, &equal), 0);
    EXPECT_TRUE(equal);

    MapSource other;
    ASSERT_EQ(other.Open(FORCE_READ, u""), 0);
    other.roots = source.roots;
    other.stored = source.stored;
    ASSERT_EQ(CDB::IsEqual(&source, &other, &equal), 0);
    EXPECT_TRUE(equal);

    // The new mail sits under sub, which is a child of the root f, so the difference is seen only
    // if the comparison descends below the first level.
    other.stored.push_back(MakeItem(tvnItem::kKindMail, u"deep", u"sub"));
    ASSERT_EQ(CDB::IsEqual(&source, &other, &equal), 0);
    EXPECT_FALSE(equal);

    CDB closed;
    EXPECT_EQ(CDB::IsEqual(&source, &closed, &equal), kNotOpen);
    EXPECT_EQ(CDB::IsEqual(&source, nullptr, &equal), kMissingArgument);
}

// Daily 09:00-10:00 from 2010-03-01 with a reminder 15 minutes before; the
// second day moved to 15:00-15:30 in another room.
CSuperItem DailyEntry() {
    // The callback edits the pattern while the series is being built. The exception is identified
    // by the original start of its occurrence, 09:00 on 2 March, and only then given its new times
    // and room.
    const tvnItem::CCalendarItem series = DailyStandUp([](::RecurrencePattern& pattern) {
        ::RecurrenceException* moved =
            pattern.AddException(::DateTimeValue(2010, 3, 2, 9, 0, 0).ToMapiMinutes());
        moved->SetStartDateTime(::DateTimeValue(2010, 3, 2, 15, 0, 0).ToMapiMinutes());
        moved->SetEndDateTime(::DateTimeValue(2010, 3, 2, 15, 30, 0).ToMapiMinutes());
        moved->SetLocation(u"Room 2");
    });
    CSuperItem wrapped(tvnItem::kKindCalendar);
    // Assigns through the interface type to copy the series into the wrapped item. The ids are set
    // afterwards, so they hold whatever the assignment brought along.
    static_cast<tvnItem::ISynchronizableItem&>(*wrapped.GetItem()) = series;
    wrapped.SetcId(u"daily");
    wrapped.SetcIdParent(u"cal");
    return wrapped;
}

// The window from 1 March to 4 March, both at midnight, holds three daily occurrences. They all
// keep the id daily, so ids are not unique in such a list. The entry single does not recur and
// passes through as one item although it was given no dates.
TEST(CdbClonedItems, RecurringEntriesBecomeOneEntryPerOccurrence) {
    MapSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    source.stored = {DailyEntry(), MakeItem(tvnItem::kKindCalendar, u"single", u"cal")};

    SuperItemList list;
    ASSERT_EQ(source.GetClonedItemsList(list, Time64Value(2010, 3, 1), Time64Value(2010, 3, 4)), 0);
    struct Expected {
        std::u16string id;
        Time64Value start;
        Time64Value end;
        std::u16string location;
        bool exception;
    };
    const Expected expected[] = {
        {u"daily", Time64Value(2010, 3, 1, 9, 0, 0), Time64Value(2010, 3, 1, 10, 0, 0), u"Room 1",
         false},
        {u"daily", Time64Value(2010, 3, 2, 15, 0, 0), Time64Value(2010, 3, 2, 15, 30, 0), u"Room 2",
         true},
        {u"daily", Time64Value(2010, 3, 3, 9, 0, 0), Time64Value(2010, 3, 3, 10, 0, 0), u"Room 1",
         false},
        {u"single", Time64Value(), Time64Value(), u"", false},
    };
    // Must hold before the loop, which advances the list iterator in step with the expected rows.
    ASSERT_EQ(list.size(), std::size(expected));
    auto item = list.begin();
    for (const auto& want : expected) {
        const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(item->GetItem());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(item->GetId(), want.id);
        // Only the occurrences have their dates and room compared; for single the id alone is
        // checked.
        if (want.id == u"daily") {
            EXPECT_EQ(entry->GetcDate1().Get(), want.start.Get());
            EXPECT_EQ(entry->GetcDate2().Get(), want.end.Get());
            EXPECT_EQ(entry->GetcLocation(), want.location);
            EXPECT_EQ(entry->GetcIsRecurringException(), want.exception);
            Time64Value reminder;
            entry->GetcDateReminder(reminder);
            // The reminder follows the actual start of each occurrence, 900 seconds before it:
            // 14:45 for the moved one, not 08:45.
            EXPECT_EQ(reminder.Get(), want.start.Get() - 15 * 60);
        }
        ++item;
    }
}

// The series starts in March 2010 and the window ends in February 2009. The call succeeds with an
// empty list, so the series entry itself is not kept either.
TEST(CdbClonedItems, AWindowBeforeEveryOccurrenceKeepsNone) {
    MapSource source;
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    source.stored = {DailyEntry()};
    SuperItemList list;
    ASSERT_EQ(source.GetClonedItemsList(list, Time64Value(2009, 1, 1), Time64Value(2009, 2, 1)), 0);
    EXPECT_TRUE(list.empty());
}

// The two b items have different parents and still count as repeats. From b, a, b the list ends up
// with a in front, so the order of first appearance is not preserved; which b survives is not
// checked.
TEST(CdbUnDouble, RemovesRepeatedItems) {
    SuperItemList list{
        MakeItem(tvnItem::kKindMail, u"b", u"f"),
        MakeItem(tvnItem::kKindMail, u"a", u"f"),
        MakeItem(tvnItem::kKindMail, u"b", u"g"),
    };
    EXPECT_EQ(CDB::UnDouble(list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().GetId(), u"a");
}

} // namespace
} // namespace tvnDB
