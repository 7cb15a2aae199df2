/*
 * Checks the packed-id functions, the state word, the two comparisons, the copies and the sample
 * values of CPyxItem. The id tests call the static functions directly on ids written as `!KRV!`
 * followed by name@value entries parted by `!`. The item tests mostly start from one filled item,
 * change a copy and compare it with the original, reading reported differences from a trace
 * capture that must be alive while the comparison runs. The last test replaces the platform's time
 * source and has to clear it again.
 */
#include "tessaro/items/pyx_item.h"

#include "platform/win32/time.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

struct CompareIdCase {
    const char16_t* first;
    const char16_t* second;
    bool same;
};

TEST(CPyxItemTest, CompareIdFollowsThePackedIdRules) {
    // Entries found under the same name must agree, and at least one name must be shared:
    // DEFAULT@12 with EX2007@a matches a lone EX2007@a, but not DEFAULT@13 with EX2007@a. A plain
    // id counts as its own DEFAULT, so `12` matches DEFAULT@12 while `a` shares nothing with
    // EX2007@a.
    const CompareIdCase cases[] = {
        {u"12", u"12", true},
        {u"12", u"13", false},
        {u"abc", u"ABC", false},
        {u"!KRV!EX2007@a!CHKEY@k1", u"!KRV!EX2007@a!CHKEY@k2", true},
        {u"!KRV!EX2007@a!CHKEY@k1", u"!KRV!EX2007@b!CHKEY@k1", false},
        {u"!KRV!DEFAULT@12!EX2007@a", u"!KRV!EX2007@a", true},
        {u"!KRV!DEFAULT@12!EX2007@a", u"!KRV!DEFAULT@13!EX2007@a", false},
        // Sharing no entry name (the change key does not count) is no identity.
        {u"!KRV!EX2007@a", u"!KRV!DEFAULT@12", false},
        // An id is always equal to itself.
        {u"!KRV!CHKEY@k", u"!KRV!CHKEY@k", true},
        {u"x!KRV!DEFAULT@5", u"x!KRV!DEFAULT@5", true},
        {u"!KRV!", u"!KRV!", true},
        {u"!KRV!CHKEY@k", u"!KRV!CHKEY@j", false},
        // Sharing shows from either side, even when one id's walk ends early.
        {u"!KRV!A@1", u"x!KRV!A@1", true},
        {u"!KRV!A@1", u"x!KRV!A@2", false},
        {u"!KRV!DEFAULT@12", u"12", true},
        {u"12", u"!KRV!DEFAULT@12!EX2007@x", true},
        {u"!KRV!EX2007@a", u"", true},
        {u"!KRV!EX2007@a", u"a", false},
        // Malformed ids end the walk instead of looping.
        {u"!KRV!@1!", u"!KRV!@1", false},
        {u"!KRV!A@1!B", u"!KRV!A@1", true},
    };
    for (const CompareIdCase& c : cases) {
        // The ids in the table are plain ASCII, so narrowing each unit to char loses nothing in
        // the failure message.
        const std::string shown =
            std::string(c.first, c.first + std::char_traits<char16_t>::length(c.first)) + " / " +
            std::string(c.second, c.second + std::char_traits<char16_t>::length(c.second));
        EXPECT_EQ(CPyxItem::CompareID(c.first, c.second), c.same) << shown;
        // The swapped call catches a comparison that walks only the entries of its first id.
        EXPECT_EQ(CPyxItem::CompareID(c.second, c.first), c.same) << "reversed: " << shown;
    }
}

TEST(CPyxItemTest, PackSpecialIdSetsOrReplacesEntriesWhereTheyStand) {
    std::u16string id;
    EXPECT_EQ(CPyxItem::PackSpecialID(u"a", u"EX2007", id), 0);
    EXPECT_EQ(id, u"!KRV!EX2007@a");

    id = u"12";
    CPyxItem::PackSpecialID(u"a", u"EX2007", id);
    // The plain id `12` is kept, as the DEFAULT entry, once a second entry makes the id a packed
    // one.
    EXPECT_EQ(id, u"!KRV!DEFAULT@12!EX2007@a");
    CPyxItem::PackSpecialID(u"k", u"CHKEY", id);
    // EX2007 now has CHKEY behind it, so this shows that a middle entry changes in place and its
    // follower survives.
    CPyxItem::PackSpecialID(u"b", u"EX2007", id);
    EXPECT_EQ(id, u"!KRV!DEFAULT@12!EX2007@b!CHKEY@k");
    CPyxItem::PackSpecialID(u"99", u"", id);
    EXPECT_EQ(id, u"!KRV!DEFAULT@99!EX2007@b!CHKEY@k");
}

// A caller may pack an id's own text as one of its entries.
TEST(CPyxItemTest, PackSpecialIdTakesTheValueAsItWasWhenItIsTheIdItself) {
    std::u16string id;
    CPyxItem::PackSpecialID(id, u"EX2007", id);
    EXPECT_EQ(id, u"!KRV!EX2007@");
    id = u"12";
    // Value and id are one string here: reading the value after the rewrite has begun would nest
    // packed text in the entry instead of giving `12`.
    CPyxItem::PackSpecialID(id, u"EX2007", id);
    EXPECT_EQ(id, u"!KRV!DEFAULT@12!EX2007@12");
}

TEST(CPyxItemTest, GetSpecialIdReadsNamedEntriesAndPlainIds) {
    std::u16string value = u"untouched";
    // The empty name asks for DEFAULT, which this id lacks; a failed lookup must leave the output
    // as it was.
    EXPECT_EQ(CPyxItem::GetSpecialID(u"!KRV!EX2007@a", u"", value), kEntryMissing);
    EXPECT_EQ(value, u"untouched");
    EXPECT_EQ(CPyxItem::GetSpecialID(u"plain", u"", value), 0);
    EXPECT_EQ(value, u"plain");
    EXPECT_EQ(CPyxItem::GetSpecialID(u"!KRV!DEFAULT@1!EX2007@x!CHKEY@c", u"EX2007", value), 0);
    EXPECT_EQ(value, u"x");
    EXPECT_EQ(CPyxItem::GetSpecialID(u"!KRV!DEFAULT@1!EX2007@x", u"EX2007", value), 0);
    EXPECT_EQ(value, u"x");
}

TEST(CPyxItemTest, EntryWalkVisitsEveryEntryThenReportsTheEnd) {
    const std::u16string id = u"!KRV!DEFAULT@1!EX2007@x!CHKEY@c";
    std::u16string name;
    std::u16string value;
    std::vector<std::u16string> seen;
    // The name is both input and output: the walk finds its place by the name it gave last, so the
    // loop passes it back unchanged.
    while (CPyxItem::GetSpecialID(id, name, value) == 0) {
        seen.push_back(name + u"=" + value);
        // Three entries are expected; the bound makes a walk that never ends fail instead of
        // hanging.
        ASSERT_LT(seen.size(), 5u);
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"DEFAULT=1", u"EX2007=x", u"CHKEY=c"}));

    name.clear();
    EXPECT_EQ(CPyxItem::GetSpecialID(u"plain", name, value), 0);
    EXPECT_EQ(name, u"DEFAULT");
    EXPECT_EQ(value, u"plain");
}

TEST(CPyxItemTest, StateSettersKeepTheFourGroups) {
    CPyxItem item;
    EXPECT_EQ(item.GetcState(), 1u);
    EXPECT_EQ(item.GetcEditable(), 0u);
    EXPECT_EQ(item.GetcSubmit(), 0u);
    EXPECT_EQ(item.GetcMoved(), 0u);

    // The steps act on one item, so each expected word also carries what earlier steps left. The
    // values hold bits outside their group: 0x2345 keeps only 0x2000, which joins 0x34 to give
    // 0x2034.
    const struct {
        int (CPyxItem::*setter)(DWORD);
        DWORD value;
        DWORD word;
    } steps[] = {
        {&CPyxItem::SetcState, 0x1234, 0x34},        {&CPyxItem::SetcEditable, 0x2345, 0x2034},
        {&CPyxItem::SetcSubmit, 0x1FF, 0x2134},      {&CPyxItem::SetcMoved, 0x12345, 0x12134},
        {&CPyxItem::SetcState, 0xFFFFFFFF, 0x121FF},
    };
    for (const auto& step : steps) {
        EXPECT_EQ((item.*step.setter)(step.value), 0);
        EXPECT_EQ(item.cState, step.word);
    }
    DWORD editable = 0;
    item.GetcEditable(editable);
    // The group comes back at its place within the word, as 0x2000 and not 2.
    EXPECT_EQ(editable, 0x2000u);
}

CPyxItem FilledItem() {
    CPyxItem item;
    item.SetcId(u"!KRV!DEFAULT@7!EX2007@srv");
    item.SetcIdParent(u"folder");
    item.SetcDateModif(Time64Value(1700000000u, 0));
    item.SetcSize(1234);
    item.SetcState(2);
    item.SetcEditable(0x1000);
    item.SetcSubmit(0x100);
    item.SetcMoved(0x10000);
    return item;
}

TEST(CPyxItemTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    const CPyxItem original = FilledItem();
    CPyxItem copy;
    copy = original;
    EXPECT_TRUE(copy.isAllTheSame(&original));
    EXPECT_TRUE(CPyxItem(original).isAllTheSame(&original));

    // Each row makes a single change, so the traced name can be tied to it; the four state groups
    // are expected under their own names although they share one word.
    const struct {
        const char* traced;
        void (*change)(CPyxItem&);
    } changes[] = {
        {"cId", [](CPyxItem& i) { i.SetcId(u"!KRV!DEFAULT@8!EX2007@srv"); }},
        {"cIdParent", [](CPyxItem& i) { i.SetcIdParent(u"other"); }},
        {"cDateModif", [](CPyxItem& i) { i.SetcDateModif(Time64Value(1700000001u, 0)); }},
        {"cSize", [](CPyxItem& i) { i.SetcSize(1); }},
        {"cState", [](CPyxItem& i) { i.SetcState(4); }},
        {"cEditable", [](CPyxItem& i) { i.SetcEditable(0x2000); }},
        {"cSubmit", [](CPyxItem& i) { i.SetcSubmit(0); }},
        {"cMoved", [](CPyxItem& i) { i.SetcMoved(0); }},
        {"isfull", [](CPyxItem& i) { i.SetNotFull(0); }},
        {"cObjectType", [](CPyxItem& i) { i.cObjectType = kKindMail; }},
    };
    for (const auto& change : changes) {
        CPyxItem changed = original;
        change.change(changed);
        // Made after the change, so that the text examined comes from the comparison.
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

TEST(CPyxItemTest, EveryCheckRunsAfterTheFirstDifference) {
    const CPyxItem original = FilledItem();
    CPyxItem changed = original;
    changed.SetcIdParent(u"other");
    changed.SetNotFull(0);
    TraceCapture capture;
    EXPECT_FALSE(changed.isAllTheSame(&original));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("cIdParent"), std::string::npos);
    EXPECT_NE(text.find("isfull"), std::string::npos);
}

TEST(CPyxItemTest, IdentityComparisonIgnoresDateSizeAndState) {
    const CPyxItem original = FilledItem();
    CPyxItem other = original;
    other.SetcDateModif(Time64Value(5u, 0));
    other.SetcSize(0);
    other.SetcState(8);
    EXPECT_TRUE(other == original);
    EXPECT_FALSE(other.isAllTheSame(&original));
    other.SetcIdParent(u"elsewhere");
    EXPECT_FALSE(other == original);
}

TEST(CPyxItemTest, TransfertIdAndIdentityText) {
    const CPyxItem source = FilledItem();
    CPyxItem target;
    EXPECT_EQ(source.TransfertId(&target), 0);
    EXPECT_EQ(target.cId, source.cId);
    EXPECT_EQ(target.cIdParent, u"folder");
    // A null target counts as "not an item" and is answered with 1.
    EXPECT_EQ(source.TransfertId(nullptr), 1);
    std::u16string text;
    target.SetcId(u"a");
    target.GetIdentityText(text);
    EXPECT_EQ(text, u"a - folder");
}

TEST(CPyxItemTest, SampleValuesCarryTheNumberAndAnEarlierDate) {
    // The source gives milliseconds while the item date is in seconds: 1700000000000 becomes
    // 1700000000, less the sample number 5.
    platform::SetTimeSourceForTests([] { return std::int64_t{1700000000000}; });
    CPyxItem item;
    EXPECT_EQ(item.SetDefaultValue(5, true), 0);
    // Cleared before the checks, so that the fixed time does not carry over into later tests.
    platform::SetTimeSourceForTests(nullptr);
    EXPECT_EQ(item.cId, u"id5");
    EXPECT_EQ(item.cIdParent, u"idParent5");
    EXPECT_EQ(item.cDateModif.Get(), 1700000000 - 5);
}

} // namespace
} // namespace tvnItem
