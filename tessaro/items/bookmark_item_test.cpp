/*
 * Checks how bookmark items compare, copy and fill themselves with sample values. The tests build
 * items through SetDefaultValue or the setters, change one thing, and ask isAllTheSame in both the
 * plain and the extended class. Where a difference is expected, a TraceCapture opened just before
 * the comparison shows whether the differing field was named in the trace.
 */
#include "tessaro/items/bookmark_item_ex.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

TEST(CBookMarkItemTest, LinksCompareCaseSensitively) {
    CBookMarkItem original;
    original.SetDefaultValue(2, true);
    EXPECT_EQ(original.cObjectType, kKindBookmark);
    CBookMarkItem copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));
    copy.SetcWebLink(u"HTTP://www.example.com/?param=2");
    // Opened after the successful comparison above, so the text searched below belongs to the
    // failing one.
    TraceCapture capture;
    EXPECT_FALSE(copy.isAllTheSame(&original));
    EXPECT_NE(capture.Text().find("cWebLink"), std::string::npos);
}

TEST(CBookmarkItemExTest, PlainAndExtendedFavouritesCompareByTheAskingClass) {
    CBookMarkItem plain;
    CBookmarkItemEx extended;
    // The cast gives both list elements one pointer type, without which the braced list could not
    // be deduced. With id, name and link alike, only the class is left to decide the two answers
    // below.
    for (CBookMarkItem* favourite : {&plain, static_cast<CBookMarkItem*>(&extended)}) {
        favourite->SetcId(u"1");
        favourite->SetcName(u"n");
        favourite->SetcWebLink(u"l");
    }
    // The casts to ISynchronizableItem select the overload that takes items of unknown class.
    EXPECT_TRUE(plain.isAllTheSame(static_cast<const ISynchronizableItem*>(&extended)));
    EXPECT_FALSE(extended.isAllTheSame(static_cast<const ISynchronizableItem*>(&plain)));
}

TEST(CBookmarkItemExTest, NewEntryAndSampleValues) {
    CBookmarkItemEx fresh;
    EXPECT_EQ(fresh.cPanelPos, -1);
    EXPECT_EQ(fresh.cPersonalBarPos, -1);
    EXPECT_EQ(fresh.GetcWebPanel(nullptr, nullptr), 0);

    const struct {
        unsigned n;
        bool flags;
    } cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        CBookmarkItemEx favourite;
        favourite.SetDefaultValue(c.n, false);
        // Starts as the opposite of the expected flag, and position as 0, so a getter that wrote
        // nothing would fail both checks.
        bool panel = !c.flags;
        int position = 0;
        favourite.GetcWebPanel(&panel, &position);
        EXPECT_EQ(panel, c.flags);
        EXPECT_EQ(position, static_cast<int>(c.n));
        EXPECT_EQ(favourite.cOnPersonalBar, c.flags);
        EXPECT_EQ(favourite.cPersonalBarPos, static_cast<int>(c.n));
        EXPECT_EQ(favourite.cActive, c.flags);
        EXPECT_EQ(favourite.cIsSeparator, c.flags);
    }
}

TEST(CBookmarkItemExTest, CopyComparesEqualAndEachExtendedFieldIsTraced) {
    CBookmarkItemEx original;
    original.SetDefaultValue(5, true);
    CBookmarkItemEx copy;
    copy = original;
    EXPECT_TRUE(copy.isAllTheSame(&original));
    // Each row changes one field. A flag and its position share a setter, so the row repeats the
    // sample value of the other: (false, 5) alters only the flag, (true, 6) only the position.
    const struct {
        const char* traced;
        void (*change)(CBookmarkItemEx&);
    } changes[] = {
        {"cIconEntry", [](CBookmarkItemEx& b) { b.SetcIconEntry(u"x"); }},
        {"cFeedURL", [](CBookmarkItemEx& b) { b.SetcFeedURL(u"x"); }},
        {"cShortURL", [](CBookmarkItemEx& b) { b.SetcShortURL(u"x"); }},
        {"cDescription", [](CBookmarkItemEx& b) { b.SetcDescription(u"x"); }},
        {"cWebPanel", [](CBookmarkItemEx& b) { b.SetcWebPanel(false, 5); }},
        {"cPanelPos", [](CBookmarkItemEx& b) { b.SetcWebPanel(true, 6); }},
        {"cVisited", [](CBookmarkItemEx& b) { b.SetcVisited(Time64Value(std::int64_t{6})); }},
        {"cOnPersonalBar", [](CBookmarkItemEx& b) { b.SetcOnPersonalBar(false, 5); }},
        {"cPersonalBarPos", [](CBookmarkItemEx& b) { b.SetcOnPersonalBar(true, 6); }},
        {"cActive", [](CBookmarkItemEx& b) { b.SetcActive(false); }},
        {"cIsSeparator", [](CBookmarkItemEx& b) { b.SetcIsSeparator(false); }},
    };
    for (const auto& change : changes) {
        // A fresh copy each round keeps earlier changes from adding names to the trace.
        CBookmarkItemEx changed = original;
        change.change(changed);
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

} // namespace
} // namespace tvnItem
