/*
 * Builds mails, folders, calendar entries and notes in memory and checks which of them the age and
 * size filters let through. Matches asks a filter through its base class and fails the test on an
 * error code, so each expectation compares only the verdict. Item dates are set relative to the
 * current time, which keeps the cases valid on whatever day they run. The later tests cover
 * assignment through the base, descriptions and the factory.
 */
#include "tessaro/datasources/item_filter.h"

#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

using namespace tvnDB;

constexpr std::int64_t kDay = 86400;

// Cases stay a day clear of the 30-day limit, at 29 or 31 days, so the moments that pass between
// building an item and asking the filter cannot change the verdict.
Time64Value DaysAgo(int days) {
    return Time64Value(static_cast<std::int64_t>(std::time(nullptr)) - days * kDay);
}

bool Matches(const IDBFilter& filter, const tvnItem::ISynchronizableItem& item) {
    bool match = false;
    EXPECT_EQ(filter.DoesThisItemMatch(&item, match), 0);
    return match;
}

TEST(AgeFilter, MailsByDateSentOrReceived) {
    const CAgeFilter filter(30);
    struct Case {
        const char* name;
        int sentDaysAgo; // -1: no date
        int receivedDaysAgo;
        bool match;
    } cases[] = {
        {"received 29 days ago", -1, 29, true},
        {"sent and received 31 days ago", 31, 31, false},
        {"without any date", -1, -1, true},
        {"sent recently, received long ago", 2, 400, true},
    };
    for (const Case& c : cases) {
        tvnItem::CMailItem mail;
        if (c.sentDaysAgo >= 0)
            mail.SetcDateSend(DaysAgo(c.sentDaysAgo));
        if (c.receivedDaysAgo >= 0)
            mail.SetcDateReciep(DaysAgo(c.receivedDaysAgo));
        EXPECT_EQ(Matches(filter, mail), c.match) << c.name;
    }
}

TEST(AgeFilter, FoldersCalendarEntriesAndOtherKinds) {
    const CAgeFilter filter(30);
    tvnItem::CFolder folder;
    folder.SetcDateModif(DaysAgo(1000));
    EXPECT_TRUE(Matches(filter, folder));

    tvnItem::CCalendarItem recurring;
    recurring.SetcDate1(DaysAgo(3000));
    recurring.SetcIsRecurring(1);
    EXPECT_TRUE(Matches(filter, recurring));

    // It began 40 days ago but ended 10 days ago, and the end date keeps it within the 30 days.
    tvnItem::CCalendarItem endedRecently;
    endedRecently.SetcDate1(DaysAgo(40));
    endedRecently.SetcDate2(DaysAgo(10));
    EXPECT_TRUE(Matches(filter, endedRecently));

    tvnItem::CCalendarItem old;
    old.SetcDate1(DaysAgo(40));
    EXPECT_FALSE(Matches(filter, old));

    // An entry without dates is turned down, unlike the undated mail in the test above.
    tvnItem::CCalendarItem undated;
    EXPECT_FALSE(Matches(filter, undated));

    tvnItem::CNotesItem note;
    note.SetcDateModif(DaysAgo(31));
    EXPECT_FALSE(Matches(filter, note));
    note.SetcDateModif(DaysAgo(29));
    EXPECT_TRUE(Matches(filter, note));
}

TEST(SizeFilter, MatchesStrictlyBelowTheLimit) {
    const CSizeFilter filter(307200);
    tvnItem::CNotesItem item;
    item.SetcSize(307199);
    EXPECT_TRUE(Matches(filter, item));
    item.SetcSize(307200);
    EXPECT_FALSE(Matches(filter, item));
}

TEST(Filters, AssignmentCopiesOnlyBetweenSameClass) {
    CSizeFilter size(500);
    const CAgeFilter age(7);
    size = static_cast<const IDBFilter&>(age);
    EXPECT_EQ(size.GetLimit(), 500u);
    CSizeFilter other(12);
    // Assigning through the base reference makes a virtual call, which lands in the size filter's
    // own operator.
    static_cast<IDBFilter&>(size) = other;
    EXPECT_EQ(size.GetLimit(), 12u);
}

TEST(Filters, DescriptionsAndValues) {
    CSizeFilter size(0x1234ABCDEFull);
    EXPECT_EQ(size.GetDescription(), "Size Filter 1234abcdef");
    // The old limit has 0x12 above its low 32 bits, so reading back exactly 0x10 shows that none
    // of it survives.
    size.SetValue(0x10);
    EXPECT_EQ(size.GetLimit(), 0x10u);
    EXPECT_EQ(CAgeFilter(45).GetDescription(), "Age Filter: 45");
}

TEST(Filters, FactoryKnowsTwoTypes) {
    std::unique_ptr<IDBFilter> size(CreateFilterByType(0));
    std::unique_ptr<IDBFilter> age(CreateFilterByType(1));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(size->GetFilterType(), kSizeFilterType);
    EXPECT_EQ(age->GetFilterType(), kAgeFilterType);
    EXPECT_EQ(CreateFilterByType(2), nullptr);
}

} // namespace
