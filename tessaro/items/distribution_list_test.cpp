/*
 * Tests recipients and the lists that hold them: copying, comparing, sample values and parent ids.
 * Comparisons are checked twice, by their answer and by the trace text naming the field that
 * differed. Recipient and ListOf build objects that are alike except for what a test passes in or
 * changes afterwards, so a reported difference can come only from that change.
 */
#include "tessaro/items/distribution_list.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

// The address also serves as id and SMTP address, so recipients built from different addresses
// differ in three fields at once.
CDestItem Recipient(const char16_t* address, int flag = 1) {
    CDestItem recipient;
    recipient.SetcId(address);
    recipient.SetcAdress(address);
    recipient.SetcSMTPAdress(address);
    recipient.SetcDisplayName(u"Name");
    recipient.SetcAdressType(u"SMTP");
    recipient.SetcPhoneNumber(u"+33 1 23");
    recipient.SetcFlag(flag);
    return recipient;
}

TEST(CDestItemTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    const CDestItem original = Recipient(u"a@example.com");
    EXPECT_EQ(original.cObjectType, kKindDest);
    CDestItem copy;
    copy = original;
    EXPECT_TRUE(copy.isAllTheSame(&original));

    // Each entry changes one field of a fresh copy and names the text the trace must contain. The
    // first one changes only the case of a letter, which already counts as a difference.
    const struct {
        const char* traced;
        void (*change)(CDestItem&);
    } changes[] = {
        {"cAdress", [](CDestItem& d) { d.SetcAdress(u"A@example.com"); }},
        {"cPhoneNumber", [](CDestItem& d) { d.SetcPhoneNumber(u"+1"); }},
        {"cSMTPAdress", [](CDestItem& d) { d.SetcSMTPAdress(u"b@example.com"); }},
        {"cDisplayName", [](CDestItem& d) { d.SetcDisplayName(u"name"); }},
        {"cAdressType", [](CDestItem& d) { d.SetcAdressType(u"EX"); }},
        {"cFlag", [](CDestItem& d) { d.SetcFlag(2); }},
        {"cIdParent", [](CDestItem& d) { d.SetcIdParent(u"mail"); }},
    };
    for (const auto& change : changes) {
        CDestItem changed = original;
        change.change(changed);
        // Started after the change, so the text holds only what the comparison writes and not the
        // trace of the setter, which could name the same field.
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

TEST(CDestItemTest, ComparingWithAnotherKindAnswersTrueAndCopiesNothing) {
    CDestItem recipient = Recipient(u"a@example.com");
    const CDistributionList list;
    // The cast selects the overload for general items; the null pointer below needs it for the
    // same reason.
    EXPECT_TRUE(recipient.isAllTheSame(static_cast<const ISynchronizableItem*>(&list)));
    EXPECT_TRUE(recipient.isAllTheSame(static_cast<const ISynchronizableItem*>(nullptr)));
    // Assigning a list to a recipient must leave both its address and its kind as they were.
    recipient = static_cast<const ISynchronizableItem&>(list);
    EXPECT_EQ(recipient.cAdress, u"a@example.com");
    EXPECT_EQ(recipient.cObjectType, kKindDest);
}

TEST(CDestItemTest, SampleValuesUseTheFlagOfTheNumber) {
    // Numbers 1, 2 and 3 give themselves as flag, while 0 and 4 both give 1.
    const struct {
        unsigned n;
        int flag;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}};
    for (const auto& c : cases) {
        CDestItem recipient;
        EXPECT_EQ(recipient.SetDefaultValue(c.n, false), 0);
        EXPECT_EQ(recipient.cFlag, c.flag);
        EXPECT_EQ(recipient.cAdressType, u"SMTP");
        EXPECT_EQ(recipient.cAdress, recipient.cSMTPAdress);
    }
    CDestItem unicode;
    // Passing true puts non-Latin characters into the display name; the id stays plain.
    unicode.SetDefaultValue(7, true);
    EXPECT_EQ(unicode.cId, u"destid7");
    EXPECT_EQ(unicode.cDisplayName, u"test_7 \u4E2D\u6587");
}

// Id and name are fixed, so two lists built here can differ only in their members. AddDest leaves
// the parent ids alone, which keeps equal recipients equal in both lists.
CDistributionList ListOf(std::initializer_list<CDestItem> members) {
    CDistributionList list;
    list.SetcId(u"list1");
    list.SetcName(u"Friends");
    for (const CDestItem& member : members)
        list.AddDest(member);
    return list;
}

TEST(CDistributionListTest, MembersAreMatchedByAddressOneToOne) {
    const CDestItem a = Recipient(u"a@example.com");
    const CDestItem b = Recipient(u"b@example.com");
    const CDestItem c = Recipient(u"c@example.com");
    // The two cases with a repeated address show why a simple lookup is not enough. In [a, a]
    // against [a, b] each a would be found, but the other list has only one to pair, so the second
    // a is left over.
    const struct {
        const char* name;
        CDistributionList mine;
        CDistributionList theirs;
        bool same;
    } cases[] = {
        {"same order", ListOf({a, b}), ListOf({a, b}), true},
        {"other order", ListOf({a, b}), ListOf({b, a}), true},
        {"absent address", ListOf({a, b}), ListOf({a, c}), false},
        {"address twice against two", ListOf({a, a}), ListOf({a, b}), false},
        {"two against address twice", ListOf({a, b}), ListOf({a, a}), false},
        {"other count", ListOf({a}), ListOf({a, b}), false},
    };
    // This c is the table entry and hides the recipient of the same name above.
    for (const auto& c : cases)
        EXPECT_EQ(c.mine.isAllTheSame(&c.theirs), c.same) << c.name;
}

TEST(CDistributionListTest, ChangedNameOrMemberIsTraced) {
    const CDistributionList original = ListOf({Recipient(u"a@example.com")});
    // Goes through the copy constructor, where the earlier recipient test used assignment.
    CDistributionList copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));

    copy.SetcName(u"Family");
    // Begins after SetcName so that the setter's own trace cannot satisfy the search.
    TraceCapture nameCapture;
    EXPECT_FALSE(copy.isAllTheSame(&original));
    EXPECT_NE(nameCapture.Text().find("this->cName != p->cName"), std::string::npos);

    CDistributionList member = original;
    // The address is unchanged, so the member still finds its partner. The difference shows up
    // only when the two are compared field by field.
    member.cDestList[0].SetcFlag(3);
    TraceCapture memberCapture;
    EXPECT_FALSE(member.isAllTheSame(&original));
    EXPECT_NE(memberCapture.Text().find("cFlag"), std::string::npos);
}

TEST(CDistributionListTest, DifferentBaseFieldsStopBeforeNameAndMembers) {
    const CDistributionList original = ListOf({Recipient(u"a@example.com")});
    CDistributionList other = ListOf({Recipient(u"b@example.com")});
    other.SetcName(u"Other");
    // The lists now differ in base size, name and address. The base part is compared first and
    // ends the comparison, so the trace mentions cSize and never gets to cName.
    other.SetcSize(5);
    TraceCapture capture;
    EXPECT_FALSE(other.isAllTheSame(&original));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("cSize"), std::string::npos);
    EXPECT_EQ(text.find("cName"), std::string::npos);
}

TEST(CDistributionListTest, SetDestListTiesMembersToTheListButAddDestDoesNot) {
    CDistributionList list;
    list.SetcId(u"list9");
    CDestItem member = Recipient(u"a@example.com");
    // A foreign parent id makes it visible whether a method rewrites it: AddDest keeps "mail",
    // SetcDestList puts "list9" in its place.
    member.SetcIdParent(u"mail");
    list.AddDest(member);
    EXPECT_EQ(list.GetcDestList()[0].cIdParent, u"mail");
    list.SetcDestList({member, member});
    // Two and not three: the member added before was replaced, and the same recipient may occur
    // twice.
    ASSERT_EQ(list.GetcDestList().size(), 2u);
    EXPECT_EQ(list.GetcDestList()[1].cIdParent, u"list9");
}

TEST(CDistributionListTest, NewListIsReadOnlyAndSamplesHoldFourMembers) {
    CDistributionList list;
    EXPECT_EQ(list.cObjectType, kKindDistributionList);
    EXPECT_EQ(list.GetcEditable(), 0x2000u);
    list.SetDefaultValue(3, true);
    EXPECT_EQ(list.cName, u"Name_listcontact3 \uC3E2\uB7D1");
    ASSERT_EQ(list.cDestList.size(), 4u);
    // The flags of sample recipients 0 to 3; the 3 passed to the list above only shapes the list's
    // own values.
    const int flags[] = {1, 1, 2, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.cDestList[i].cFlag, flags[i]);
        // SetDefaultValue has to set the parent id itself, because it adds its members with
        // AddDest.
        EXPECT_EQ(list.cDestList[i].cIdParent, list.cId);
    }
}

} // namespace
} // namespace tvnItem
