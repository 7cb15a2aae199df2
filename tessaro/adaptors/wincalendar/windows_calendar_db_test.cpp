/*
 * Runs the calendar source through its public calls on calendar files in a test profile, then
 * checks both the items handed back and the text left on disk. The fixture writes a "Work"
 * calendar, opens the source, which adds the user's own calendar, and closes it after the test.
 * Tests of an entry mostly follow one path: fill in an id and a parent, let SearchItem complete
 * the entry, change it, hand it to UpdateItem or MoveTo, and read the file again. Lists filled by
 * GetItemList own nothing by themselves here, so they go back through FreeList. The last tests
 * check that searches share a reading of a file without growing dearer with its size or going
 * stale.
 */
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"

#include "platform/text/encoding.h"
#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/adaptors/wincalendar/test_support/calendar_profile.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>

#include <map>

namespace tvnDB {
namespace {

using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvnItem::CCalendarItem;
using tvnItem::CFolder;
using wincal_test::CalendarProfile;
using wincal_test::kWorkEvents;
namespace fs = std::filesystem;

// Both ids must equal UIDs in kWorkEvents, because the tests use them as keys into the listing and
// as ids to search, update and remove.
const std::u16string kBudget = u"{5F1C1A20-0000-4000-8000-000000000001}";
const std::u16string kStandUp = u"{5F1C1A20-0000-4000-8000-000000000002}";

// The fixture gives a test an open source over two calendars: "Work", written before the open, and
// "Ann's Calendar", which the open creates. Tests that need the state before a first open use a
// plain TEST with a profile of their own.
class WindowsCalendar : public testing::Test {
protected:
    void SetUp() override {
        profile.WriteCalendar("Work", kWorkEvents);
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    void TearDown() override {
        // A test may have closed the source itself, and Close on a closed source answers kNotOpen,
        // so it is called only while open.
        if (source.isOpen())
            source.Close();
    }

    // Every item of the source by id.
    std::map<std::u16string, ISynchronizableItem*> All(ItemList& list) {
        // "ALL" asks for the whole source. The kinds value 72 is 64 + 8; the removal tests below
        // pass 64 with an entry's id and 8 with a calendar's, so the sum lists both.
        EXPECT_EQ(source.GetItemList(list, u"ALL", FULL_ITEM, 72), 0);
        std::map<std::u16string, ISynchronizableItem*> byId;
        // The map borrows the pointers held by the list, so it must not be used after FreeList on
        // that list. Two items with the same id would leave only the later one here, which is why
        // tests that count items count the list.
        for (ISynchronizableItem* item : list)
            byId[item->GetcId()] = item;
        return byId;
    }

    // Declared before the source so that the profile and its environment exist when the source is
    // built and outlive it when the fixture is destroyed.
    CalendarProfile profile;
    CWindowsCalendarDB source;
};

TEST(WindowsCalendarOpen, AFirstOpenCreatesTheFolderAndTheUsersCalendar) {
    CalendarProfile profile;
    CWindowsCalendarDB source;
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_EQ(source.Open(0, u""), kAlreadyOpen);
    EXPECT_EQ(source.GetDefaultCalendarName(), u"Ann's Calendar");
    EXPECT_TRUE(fs::is_regular_file(profile.File("Ann's Calendar")));
    CICSObject calendar;
    // Load answers 1 when it has read the file, unlike the source's own methods, which answer 0 on
    // success. The created file must therefore be a complete calendar with no events, not just an
    // empty file.
    EXPECT_EQ(calendar.Load(profile.File("Ann's Calendar").u16string()), 1);
    EXPECT_EQ(calendar.GetCalendarEventCount(), 0);
    EXPECT_EQ(source.Close(), 0);
    EXPECT_EQ(source.Close(), kNotOpen);
}

TEST(WindowsCalendarOpen, WithoutAProfileNothingOpensAndNothingIsCreated) {
    CalendarProfile profile;
    profile.environment.Set("USERPROFILE", std::nullopt);
    // With no profile folder to start from, a path put together anyway would begin at "AppData"
    // and be relative, so the current directory is where a stray folder would appear.
    const fs::path before = fs::current_path();
    CWindowsCalendarDB source;
    EXPECT_EQ(source.Open(0, u""), kMissingArgument);
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(EntryExists(before / "AppData"));
    ItemList list;
    EXPECT_EQ(source.GetItemList(list, u"ALL", FULL_ITEM, 72), kNotOpen);
}

TEST_F(WindowsCalendar, CalendarsAreFoldersAndEventGroupsAreEntries) {
    ItemList list;
    auto items = All(list);
    ASSERT_TRUE(items.contains(u"*ROOT*"));
    auto* root = dynamic_cast<CFolder*>(items[u"*ROOT*"]);
    EXPECT_EQ(root->GetcNom(), u"Calendars");
    EXPECT_EQ(root->GetcIdParent(), u"ROOT");
    EXPECT_EQ(root->GetcSubFolders(), 2);
    auto* work = dynamic_cast<CFolder*>(items[u"Work"]);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->GetcIdParent(), u"*ROOT*");
    // The folder counts events, not entries: the stand-up series takes two of the five, its master
    // and its moved occurrence, so the same calendar gives only four entries.
    EXPECT_EQ(work->GetcNbSubItems(), 5);
    // A calendar folder carries -1 in place of a content stamp; entries carry the hash checked
    // further down.
    EXPECT_EQ(work->GetcDateModif().Get(), -1);
    EXPECT_TRUE(items.contains(u"Ann's Calendar"));

    EXPECT_EQ(list.size(), 7u) << "root, two calendars, four entries, one of them without UID";
    auto* budget = dynamic_cast<CCalendarItem*>(items[kBudget]);
    ASSERT_NE(budget, nullptr);
    EXPECT_EQ(budget->GetcIdParent(), u"Work");
    EXPECT_EQ(budget->GetcSubject(), u"Budget review");
    EXPECT_EQ(budget->GetcBody(), u"Bring the figures.\r\nAnd the charts.");
    EXPECT_EQ(budget->GetcReminderMinutesBeforeStart(), 15);
    ASSERT_EQ(budget->GetcTo().size(), 1u);
    EXPECT_EQ(budget->GetcTo()[0].GetcDisplayName(), u"Bob Stone");
    EXPECT_EQ(budget->GetcDateModif().Get(),
              static_cast<std::int64_t>(CWindowsCalendarDB::ComputeCalendarHash(*budget)));

    // The exception comes first in the file; the series still carries it.
    auto* standUp = dynamic_cast<CCalendarItem*>(items[kStandUp]);
    ASSERT_NE(standUp, nullptr);
    EXPECT_EQ(standUp->GetcSubject(), u"Stand-up");
    RecurrencePattern* pattern = standUp->GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetRecurrenceType(), RecurrencePattern::Weekly);
    EXPECT_EQ(pattern->GetPatternEndDate().GetDay(), 27);
    // The pattern holds two exceptions but only the first has an event of its own. Code that walks
    // them must expect null from GetExceptionAt, as index 1 shows.
    ASSERT_EQ(pattern->SplitExceptions(), 2);
    ASSERT_NE(pattern->GetExceptionAt(0), nullptr);
    EXPECT_EQ(pattern->GetExceptionAt(0)->GetSubject(), u"Stand-up (moved)");
    EXPECT_EQ(pattern->GetExceptionAt(1), nullptr);
    source.FreeList(list);
}

TEST_F(WindowsCalendar, StampsDependOnContentAlone) {
    ItemList first, second;
    auto a = All(first);
    auto b = All(second);
    // Two listings of unchanged files must agree on the stamps, otherwise a comparison by stamp
    // would report changes where there are none.
    for (const auto& [id, item] : a)
        EXPECT_EQ(item->GetcDateModif().Get(), b[id]->GetcDateModif().Get());
    auto* budget = dynamic_cast<CCalendarItem*>(a[kBudget]);
    const std::int64_t stamp = budget->GetcDateModif().Get();
    // The stamp stays below 2^31, so it fits the positive range of a signed 32-bit number although
    // the date field holds 64 bits.
    EXPECT_LT(stamp, std::int64_t{1} << 31);
    // One change for each field that must count towards the stamp. A new value has to differ from
    // the one in the fixture to prove anything: the reminder there is 15 minutes, so 5 is a
    // change.
    const std::function<void(CCalendarItem&)> changes[] = {
        [](CCalendarItem& e) { e.SetcSubject(u"Other"); },
        [](CCalendarItem& e) { e.SetcBody(u"Other"); },
        [](CCalendarItem& e) { e.SetcLocation(u"Other"); },
        [](CCalendarItem& e) { e.SetcDate1(Time64Value(std::int64_t{1})); },
        [](CCalendarItem& e) { e.SetcReminderMinutesBeforeStart(5); },
        [](CCalendarItem& e) { e.SetcImportance(2); },
        [](CCalendarItem& e) { e.cTo.clear(); },
    };
    for (const auto& change : changes) {
        // Starting again from a copy keeps the changes from adding up, so a failure points at the
        // single field changed in that round.
        CCalendarItem copy(*budget);
        change(copy);
        EXPECT_NE(static_cast<std::int64_t>(CWindowsCalendarDB::ComputeCalendarHash(copy)), stamp);
    }
    source.FreeList(first);
    source.FreeList(second);
}

TEST_F(WindowsCalendar, ACalendarNamedAllShowsAsStarAllAndTakesItsEntriesBack) {
    // "ALL" as an id already means the whole source, so a calendar file of that name has to be
    // listed under another id. Inserting with "*ALL*" as parent must lead back to the file "ALL".
    profile.WriteCalendar("ALL", "");
    ItemList list;
    auto items = All(list);
    ASSERT_TRUE(items.contains(u"*ALL*"));
    source.FreeList(list);

    CCalendarItem entry;
    entry.SetcId(u"into-all");
    entry.SetcIdParent(u"*ALL*");
    entry.SetcSubject(u"Into ALL");
    entry.SetcDate1(Time64Value(2024, 5, 1, 9, 0, 0));
    entry.SetcDate2(Time64Value(2024, 5, 1, 10, 0, 0));
    ASSERT_EQ(source.InsertItem(&entry), 0);
    EXPECT_NE(profile.Read("ALL").find("SUMMARY:Into ALL\r\n"), std::string::npos);
}

TEST_F(WindowsCalendar, RemovalsThatWouldLoseDataAreRefused) {
    const std::string before = profile.Read("Work");
    CFolder work;
    work.SetcId(u"Work");
    EXPECT_EQ(source.RemoveItem(&work, 0), kWinCalNotRemovable) << "it holds events";
    EXPECT_EQ(source.RemoveItem(u"Ann's Calendar", 8, 0), kWinCalNotRemovable) << "current";
    EXPECT_EQ(source.RemoveItem(u"*ROOT*", 8, 0), kWinCalNotRemovable);
    EXPECT_EQ(profile.Read("Work"), before);
    EXPECT_TRUE(fs::exists(profile.File("Ann's Calendar")));

    // An empty calendar that is not the current one meets neither ground for refusal, so the same
    // call that failed above now deletes the file.
    profile.WriteCalendar("Empty", "");
    EXPECT_EQ(source.RemoveItem(u"Empty", 8, 0), 0);
    EXPECT_FALSE(fs::exists(profile.File("Empty")));
}

TEST_F(WindowsCalendar, AnEntryRemovedWithoutItsCalendarIsFoundByItsId) {
    // Only the id is given, so the source has to look through its calendars for the one that holds
    // it. An id found in none of them answers kSearchNotFound.
    EXPECT_EQ(source.RemoveItem(kStandUp, 64, 0), 0);
    const std::string text = profile.Read("Work");
    EXPECT_EQ(text.find("Stand-up"), std::string::npos) << "master and exception go together";
    EXPECT_NE(text.find("Budget review"), std::string::npos);
    EXPECT_EQ(source.RemoveItem(u"no-such-id", 64, 0), kSearchNotFound);
}

TEST_F(WindowsCalendar, RemovingEverythingLeavesTheCurrentCalendarEmpty) {
    fs::path settings = profile.Calendars() / "Settings.xml";
    tvn::testfiles::WriteWholeFile(settings, "<X-Root/>");
    // The name begins with the current calendar's full name, so a comparison by prefix instead of
    // the whole name would wrongly keep this file.
    profile.WriteCalendar("Ann's Calendar Copy", "");
    ASSERT_EQ(source.RemoveAllItem(72, u"ALL"), 0);
    EXPECT_FALSE(fs::exists(profile.File("Work")));
    EXPECT_TRUE(fs::exists(profile.File("Ann's Calendar Copy")) == false)
        << "only the current calendar itself is kept";
    EXPECT_TRUE(fs::exists(profile.File("Ann's Calendar")));
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(WindowsCalendar, EmptyingEntriesRewritesCalendarsEmpty) {
    // With kind 64 alone, "ALL" names the calendar of that name: its file is written and "Work"
    // keeps its events. The empty parent below is what reaches every calendar. With 72, as in the
    // test above, "ALL" stands for the whole source.
    ASSERT_EQ(source.RemoveAllItem(64, u"ALL"), 0);
    EXPECT_TRUE(fs::exists(profile.File("ALL")));
    EXPECT_NE(profile.Read("Work").find("Budget"), std::string::npos);
    ASSERT_EQ(source.RemoveAllItem(64, u""), 0);
    EXPECT_EQ(profile.Read("Work").find("BEGIN:VEVENT"), std::string::npos);
}

TEST_F(WindowsCalendar, ListingAFolderWithoutCalendarsSaysSo) {
    // Opening the source created the second calendar, so both files have to go before the folder
    // holds none. The answer is then a code of its own rather than 0 with a short list.
    fs::remove(profile.File("Work"));
    fs::remove(profile.File("Ann's Calendar"));
    ItemList list;
    EXPECT_EQ(source.GetItemList(list, u"ALL", FULL_ITEM, 72), kWinCalNoCalendarFile);
    source.FreeList(list);
}

TEST(WindowsCalendarNames, NamesAreTheLastPartOfAPath) {
    // Both kinds of slash separate parts, and a trailing one is dropped before the last part is
    // taken: "a/b/c/" gives "c". The name ".." comes through unchanged, so this step does not
    // refuse it; that is left to the code that builds the file's path.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"folder/abc", u"abc"}, {u"Work\\", u"Work"},     {u"Calendars\\Work", u"Work"},
        {u"/Work", u"Work"},     {u"a/b/c/", u"c"},        {u"", u""},
        {u"Plain", u"Plain"},    {u"C:\\x\\..", u".."},
    };
    for (const auto& [given, wanted] : cases) {
        std::u16string name = given;
        CWindowsCalendarDB::SplitValidName(name);
        EXPECT_EQ(name, wanted);
    }
}

TEST_F(WindowsCalendar, NamesThatLeaveTheCalendarsFolderWriteNothing) {
    // The second parent is reduced to ".." by the normalising shown above, so both must be refused
    // in the same way.
    for (const std::u16string parent : {u"..", u"C:\\x\\.."}) {
        CCalendarItem entry;
        entry.SetcId(u"x");
        entry.SetcIdParent(parent);
        entry.SetcSubject(u"Escape");
        EXPECT_NE(source.InsertItem(&entry), 0);
    }
    CFolder folder;
    folder.SetcNom(u"..");
    EXPECT_NE(source.InsertItem(&folder), 0);
    // The two places a file could land: ".ics" one level up if ".." were followed as a folder, or
    // "...ics" inside the folder if ".." were simply joined with the extension.
    EXPECT_FALSE(EntryExists(profile.Calendars().parent_path() / ".ics"));
    EXPECT_FALSE(EntryExists(profile.Calendars() / "...ics"));
}

TEST_F(WindowsCalendar, AnUpdateChangesTheEventInPlaceInOneSave) {
    CCalendarItem entry;
    entry.SetcId(kBudget);
    entry.SetcIdParent(u"Work");
    int found = 0;
    // The return value only says that the search ran; whether the entry exists is in the state. A
    // search for a missing entry also returns 0, so both have to be checked before the entry is
    // used.
    ASSERT_EQ(source.SearchItem(&entry, found, FULL_ITEM), 0);
    ASSERT_EQ(found, kSearchFound);
    entry.SetcSubject(u"Budget review (final)");
    entry.SetcLocation(u"Room 5");
    ASSERT_EQ(source.UpdateItem(&entry, kBudget, FULL_ITEM), 0);
    const std::string text = profile.Read("Work");
    // Most of these lines hold things the entry does not model, and METHOD belongs to the calendar
    // rather than the event. They survive only if the update edits the loaded event instead of
    // writing a new one from the entry.
    for (const char* kept :
         {"ATTENDEE;CN=Bob Stone;PARTSTAT=ACCEPTED;X-NUM=2:mailto:bob@example.com\r\n",
          "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=notes.txt:aGVsbG8gd29ybGQ=\r\n",
          "CREATED:20240110T090000Z\r\n", "TRANSP:OPAQUE\r\n", "CATEGORIES:Team\r\n",
          "SUMMARY:Budget review (final)\r\n", "LOCATION:Room 5\r\n", "METHOD:PUBLISH\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // The line end is part of the search text, so the new subject, which begins with the old one,
    // does not match. A hit would mean the old event was left beside the changed one.
    EXPECT_EQ(text.find("SUMMARY:Budget review\r\n"), std::string::npos);

    // The stamp handed back is the one the next listing gives.
    ItemList list;
    auto items = All(list);
    EXPECT_EQ(items[kBudget]->GetcDateModif().Get(), entry.GetcDateModif().Get());
    source.FreeList(list);
}

// Events without a UID (python-icalendar's recurrence sample has two) are
// listed under ids made from their content, the same at every listing, and
// change like any other entry; two events alike in every line stay two.
TEST_F(WindowsCalendar, EventsWithoutUidAreListedUnderIdsOfTheirContent) {
    const fs::path sample = "/usr/lib/python3/dist-packages/icalendar/tests/recurrence.ics";
    if (!fs::exists(sample))
        GTEST_SKIP() << "python3-icalendar is not installed";
    std::string text = ReadWholeFile(sample);
    const std::string twin = "BEGIN:VEVENT\r\nDTSTART:20240101T100000Z\r\nSUMMARY:Twin\r\nEND:VEVENT\r\n";
    // The twins go in before the last END:VCALENDAR so that they are part of the calendar. Being
    // identical, they would get the same id if it came from the content alone, and All would then
    // merge them into one.
    text.insert(text.rfind("END:VCALENDAR"), twin + twin);
    tvn::testfiles::WriteWholeFile(profile.File("Samples"), text);
    const auto idsOf = [&](ItemList& list) {
        std::map<std::u16string, std::u16string> ids; // subject to id
        for (const auto& [id, item] : All(list)) {
            auto* entry = dynamic_cast<CCalendarItem*>(item);
            if (entry && entry->GetcIdParent() == u"Samples") {
                std::u16string subject = entry->GetcSubject();
                // Subjects are the keys here, so a repeated one gets a "+" for each earlier use:
                // the twins become "Twin" and "Twin+". Without it the second would overwrite the
                // first and the count would be 3 instead of 4.
                while (ids.contains(subject))
                    subject += u"+";
                ids[subject] = id;
            }
        }
        return ids;
    };
    ItemList first, second;
    const auto before = idsOf(first);
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(idsOf(second), before);
    source.FreeList(first);
    source.FreeList(second);

    const std::u16string weekly = before.at(u"A Recurring event with multiple exdates, one per line.");
    CCalendarItem entry;
    entry.SetcId(weekly);
    entry.SetcIdParent(u"Samples");
    int found = 0;
    ASSERT_EQ(source.SearchItem(&entry, found, FULL_ITEM), 0);
    ASSERT_EQ(found, kSearchFound);
    EXPECT_EQ(entry.GetcIsRecurring(), 1);
    entry.SetcSubject(u"Weekly, renamed");
    ASSERT_EQ(source.UpdateItem(&entry, weekly, FULL_ITEM), 0);
    ItemList third;
    auto after = idsOf(third);
    source.FreeList(third);
    EXPECT_EQ(after.size(), 4u);
    // The id was made from the event's content, yet it must stay the same after that content
    // changes, or the caller's id would no longer find the entry it has just updated.
    EXPECT_EQ(after[u"Weekly, renamed"], weekly);
    EXPECT_EQ(after[u"A recurring event with exdates"], before.at(u"A recurring event with exdates"));
}

TEST_F(WindowsCalendar, AnUpdateIntoAnUnreadableCalendarChangesNothing) {
    profile.WriteCalendar("Broken", "BEGIN:VEVENT\r\nUID:b\r\n"); // no END
    const std::string before = profile.Read("Broken");
    CCalendarItem entry;
    entry.SetcId(u"b");
    entry.SetcIdParent(u"Broken");
    entry.SetcSubject(u"Replacement");
    // The file cannot be loaded whole, so the update has to stop before saving; writing back what
    // was read would lose the rest.
    EXPECT_NE(source.UpdateItem(&entry, u"b", FULL_ITEM), 0);
    EXPECT_EQ(profile.Read("Broken"), before);
}

TEST_F(WindowsCalendar, ARenameOntoAnotherCalendarIsRefused) {
    profile.WriteCalendar("Home", "");
    CFolder folder;
    folder.SetcNom(u"Home");
    // For a folder, the second argument is the calendar's present id and the item carries the new
    // name. A name already taken is refused and both files stay; a free one moves the events along
    // with the file.
    EXPECT_EQ(source.UpdateItem(&folder, u"Work", FULL_ITEM), kWinCalNotRemovable);
    EXPECT_NE(profile.Read("Work").find("Budget"), std::string::npos);
    folder.SetcNom(u"Office");
    EXPECT_EQ(source.UpdateItem(&folder, u"Work", FULL_ITEM), 0);
    EXPECT_NE(profile.Read("Office").find("Budget"), std::string::npos);
    EXPECT_FALSE(fs::exists(profile.File("Work")));
}

TEST_F(WindowsCalendar, AnEntryMovesIntoAnExistingCalendarOnly) {
    CCalendarItem entry;
    entry.SetcId(kBudget);
    entry.SetcIdParent(u"Work");
    int found = 0;
    ASSERT_EQ(source.SearchItem(&entry, found, FULL_ITEM), 0);
    // The refused move must leave the entry and its calendar as they were, since the next call
    // moves the same object out of "Work".
    EXPECT_EQ(source.MoveTo(&entry, u"Nowhere"), kWinCalNoTargetCalendar);
    ASSERT_EQ(source.MoveTo(&entry, u"Ann's Calendar"), 0);
    EXPECT_EQ(profile.Read("Work").find("Budget"), std::string::npos);
    EXPECT_NE(profile.Read("Ann's Calendar").find("Budget review"), std::string::npos);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// A calendar of 100,000 events lists and takes a change in time linear in its
// size (each event is found once, not searched for from the start).
TEST_F(WindowsCalendar, AHundredThousandEventsListAndChange) {
    std::string events;
    for (int i = 0; i < 100000; ++i) {
        const std::string number = std::to_string(i);
        events += "BEGIN:VEVENT\r\nUID:bulk-" + number + "\r\nSUMMARY:Event " + number +
                  "\r\nDTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nEND:VEVENT\r\n";
    }
    profile.WriteCalendar("Bulk", events);
    ItemList list;
    ASSERT_EQ(source.GetItemList(list, u"ALL", FULL_ITEM, 72), 0);
    std::size_t entries = 0;
    for (ISynchronizableItem* item : list)
        entries += dynamic_cast<CCalendarItem*>(item) != nullptr ? 1 : 0;
    // The 4 are the entries of the fixture's "Work" calendar, listed together with the bulk one.
    EXPECT_EQ(entries, 100000u + 4u);
    source.FreeList(list);

    CCalendarItem last;
    // The last event of the file is the dearest one to reach for a search that walks from the
    // start.
    last.SetcId(u"bulk-99999");
    last.SetcIdParent(u"Bulk");
    int state = 0;
    ASSERT_EQ(source.SearchItem(&last, state, FULL_ITEM), 0);
    ASSERT_EQ(state, kSearchFound);
    last.SetcLocation(u"Hall");
    ASSERT_EQ(source.UpdateItem(&last, u"bulk-99999", 0), 0);
    EXPECT_NE(profile.Read("Bulk").find("UID:bulk-99999\r\nSUMMARY:Event 99999\r\n"),
              std::string::npos);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// A pass lists a calendar and then searches each of its entries, named with
// their calendar or without it. The events read from the file or stepped
// over, per searched entry.
double EventStepsPerSearch(CalendarProfile& profile, CWindowsCalendarDB& source, int count, bool named) {
    // The size is part of the name, so the runs with 500 and 5,000 entries use separate files.
    // Both files then hold ids from bulk-0 on; their subjects agree too, so a search without a
    // calendar passes whichever file it finds first.
    const std::string calendar = "Bulk " + std::to_string(count);
    std::string events;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        events += "BEGIN:VEVENT\r\nUID:bulk-" + number + "\r\nSUMMARY:Event " + number +
                  "\r\nDTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nEND:VEVENT\r\n";
    }
    profile.WriteCalendar(calendar, events);
    // The counter is shared by all sources and never reset here, so only the difference counts. It
    // is taken before the first search, which puts the reading of the file into the cost.
    const std::size_t before = CWindowsCalendarDB::EventSteps();
    for (int i = 0; i < count; ++i) {
        CCalendarItem entry;
        entry.SetcId(u"bulk-" + platform::Utf8ToUtf16(std::to_string(i)));
        entry.SetcIdParent(named ? platform::Utf8ToUtf16(calendar) : u"");
        int state = 0;
        EXPECT_EQ(source.SearchItem(&entry, state, FULL_ITEM), 0);
        EXPECT_EQ(state, kSearchFound) << i;
        EXPECT_EQ(entry.GetcSubject(), u"Event " + platform::Utf8ToUtf16(std::to_string(i)));
        // One miss is enough to fail the test; going on could report thousands more.
        if (state != kSearchFound)
            break;
    }
    return static_cast<double>(CWindowsCalendarDB::EventSteps() - before) / count;
}

TEST_F(WindowsCalendar, SearchingEveryEntryCostsTheSameStepsPerEntryAtTenTimesTheEntries) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named with their calendar" : "without their calendar");
        const double few = EventStepsPerSearch(profile, source, 500, named);
        const double many = EventStepsPerSearch(profile, source, 5000, named);
        // With one shared reading, the file's events spread over as many searches, about 1 step
        // per entry at either size. Reading the file for each search would cost about 500 steps at
        // 500 entries and 5,000 at 5,000, far above the limit of 1.5 * 500 + 1 = 751. The added 1
        // leaves room when the counts are very small.
        EXPECT_LE(many, 1.5 * few + 1) << few << " steps per entry at 500, " << many << " at 5,000";
    }
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// Searches share a reading of the file: another program's change, or one made
// through the source, is found by the next search.
TEST_F(WindowsCalendar, ASearchAfterTheFileChangedFindsTheEntryAsItIsNow) {
    // A new entry is built for each call, so the subject can only come from this search and not
    // from an earlier one.
    const auto subjectOf = [&](const std::u16string& calendar) {
        CCalendarItem entry;
        entry.SetcId(kBudget);
        entry.SetcIdParent(calendar);
        int state = 0;
        EXPECT_EQ(source.SearchItem(&entry, state, FULL_ITEM), 0);
        return state == kSearchFound ? entry.GetcSubject() : u"(not found)";
    };
    // This first search is needed to make the source hold a reading of the file; without it the
    // change below could not show a stale one.
    ASSERT_EQ(subjectOf(u"Work"), u"Budget review");
    std::string changed = profile.Read("Work");
    // The 13 characters of "Budget review" give way to 11, so the file's length changes along with
    // its content.
    changed.replace(changed.find("Budget review"), 13, "Budget talk");
    tvn::testfiles::WriteWholeFile(profile.File("Work"), changed);
    EXPECT_EQ(subjectOf(u"Work"), u"Budget talk");
    EXPECT_EQ(subjectOf(u""), u"Budget talk");

    CCalendarItem entry;
    entry.SetcId(kBudget);
    entry.SetcIdParent(u"Work");
    int state = 0;
    ASSERT_EQ(source.SearchItem(&entry, state, FULL_ITEM), 0);
    // This change goes through the source and touches two files, so readings of both must be
    // dropped: an old one of "Work" would still find the entry there, and an old one of the target
    // would miss it.
    ASSERT_EQ(source.MoveTo(&entry, u"Ann's Calendar"), 0);
    EXPECT_EQ(subjectOf(u"Work"), u"(not found)");
    EXPECT_EQ(subjectOf(u""), u"Budget talk");
}

} // namespace
} // namespace tvnDB
