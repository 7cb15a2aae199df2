/*
 * Checks the contact item from outside: sample values, copying, comparison, pair lists, the shared
 * getter buffer, the identity text and visitor dispatch. Most comparison tests start from one
 * filled contact, change a copy and expect the comparison to fail. They also read the captured
 * trace, so the wording of the trace messages is part of what is tested.
 */
#include "tessaro/items/contact_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

// Adds part 1 of the other address by hand, so that the change table below has a pair it can
// remove from that list.
CContactItem FilledContact() {
    CContactItem contact;
    contact.SetDefaultValue(2, false);
    contact.SetAddressOther({1, u"Lyon"});
    return contact;
}

// The pager and office country are read through their getters because they exist only as pairs,
// while the strings are read straight from the fields.
TEST(CContactItemTest, SampleValues) {
    const CContactItem contact = FilledContact();
    EXPECT_EQ(contact.cObjectType, kKindContact);
    EXPECT_EQ(contact.GetcEditable(), 0x1000u);
    EXPECT_EQ(contact.cFirstName, u"SetcFirstName_2 notunicode");
    EXPECT_EQ(contact.cCategory, u"cat1; cat2; cat3; notunicode");
    EXPECT_TRUE(contact.cInternetId.empty());
    EXPECT_EQ(contact.cEmail2Type, u"SMTP");
    EXPECT_EQ(contact.GetcPager(), u"SetcPager_2 notunicode");
    EXPECT_EQ(contact.GetcOfficeCountry(), u"SetcOfficeCountry_2 notunicode");
}

TEST(CContactItemTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    const CContactItem original = FilledContact();
    CContactItem copy(original);
    EXPECT_TRUE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));

    // Each row pairs a fragment of the expected trace with one change that should cause it. The
    // lambdas capture nothing, which is what lets them convert to plain function pointers.
    const struct {
        const char* traced;
        void (*change)(CContactItem&);
    } changes[] = {
        {"this->cSubject!=p->cSubject", [](CContactItem& c) { c.SetcSubject(u"s"); }},
        {"this->cEmail1 != p->cEmail1", [](CContactItem& c) { c.SetcEmail1(u"x"); }},
        {"this->cEmail3Type != p->cEmail3Type", [](CContactItem& c) { c.SetcEmail3Type(u"EX"); }},
        {"this->cFirstName", [](CContactItem& c) { c.SetcFirstName(u"x"); }},
        {"this->cLastName", [](CContactItem& c) { c.SetcLastName(u"x"); }},
        {"IN [cPhoneList]", [](CContactItem& c) { c.SetcFax(u"0"); }},
        {"pList1.size() != pList2.size()", [](CContactItem& c) { c.SetcPager(u""); }},
        {"lItFirst->second", [](CContactItem& c) { c.SetcHomeCity(u"Paris"); }},
        {"IN [cAddressOther]",
         [](CContactItem& c) {
             // The empty text removes the pair added by FilledContact, so the lists differ in
             // length.
             c.SetAddressOther({1, u""});
         }},
        {"this->cTitle != p->cTitle", [](CContactItem& c) { c.SetcTitle(u"x"); }},
        {"this->cWebpage", [](CContactItem& c) { c.SetcWebpage(u"x"); }},
        {"this->cCompany", [](CContactItem& c) { c.SetcCompany(u"x"); }},
        {"this->cCategory != p->cCategory", [](CContactItem& c) { c.SetcCategory(u"x"); }},
    };
    for (const auto& change : changes) {
        // A fresh copy for each row keeps the changes from adding up, so a failure can come only
        // from this row's field.
        CContactItem changed = original;
        change.change(changed);
        // Created after the change and just before the comparison, so the text searched below
        // belongs to the comparison.
        TraceCapture capture;
        // The cast selects the overload that the contact overrides, since the base overloads are
        // visible here too.
        EXPECT_FALSE(changed.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)))
            << change.traced;
        // Searches for a fragment instead of the whole text, because every check runs and may add
        // its own lines.
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

TEST(CContactItemTest, MailComparisonSeesOnlyTheMailPart) {
    const CContactItem original = FilledContact();
    CContactItem changed = original;
    changed.SetcFirstName(u"other");
    // The qualified call bypasses virtual dispatch, so the changed first name goes unseen; the
    // virtual call on the next line does find it.
    EXPECT_TRUE(changed.CMailItem::isAllTheSame(static_cast<const CMailItem*>(&original)));
    EXPECT_FALSE(changed.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));
    const CMailItem mail;
    // A plain mail item is not a contact, so the answer is false whatever its fields hold.
    EXPECT_FALSE(changed.isAllTheSame(static_cast<const ISynchronizableItem*>(&mail)));
}

TEST(CContactItemTest, PairListsIgnoreOrderAndDropEmptyValues) {
    CContactItem first;
    CContactItem second;
    // The same two pairs go into the two lists in opposite order.
    first.SetcCellularPhone(u"1");
    first.SetcFax(u"2");
    second.SetcFax(u"2");
    second.SetcCellularPhone(u"1");
    EXPECT_TRUE(first.isAllTheSame(static_cast<const ISynchronizableItem*>(&second)));

    // Drops the first contact to one pair against two in the second, which makes the lists
    // unequal.
    first.SetcCellularPhone(u"");
    EXPECT_EQ(first.cPhoneList.size(), 1u);
    EXPECT_EQ(first.GetcCellularPhone(), u"");
    EXPECT_FALSE(first.isAllTheSame(static_cast<const ISynchronizableItem*>(&second)));
}

TEST(CContactItemTest, ReferenceGettersShareTheResultBuffer) {
    CContactItem contact;
    contact.SetcHomeCity(u"Lyon");
    contact.SetcOfficeStreet(u"Rue");
    const std::u16string& city = contact.GetcHomeCity();
    std::u16string copy;
    contact.GetcHomeCity(copy);
    // Called just for its effect on the buffer: city still refers to that buffer and now reads
    // "Rue", while copy keeps "Lyon".
    contact.GetcOfficeStreet();
    EXPECT_EQ(city, u"Rue");
    EXPECT_EQ(copy, u"Lyon");
}

TEST(CContactItemTest, IdentityTextEndsWithTheLowDateBits) {
    CContactItem contact;
    contact.SetcFirstName(u"A");
    contact.SetcLastName(u"B");
    contact.SetcEmail1(u"x");
    // The value has 5 in its upper half and 0x1F in its lower; only the lower half appears, padded
    // to eight hex digits.
    contact.SetcDateModif(Time64Value(std::int64_t{0x50000001F}));
    std::u16string text;
    contact.GetIdentityText(text);
    EXPECT_EQ(text, u"Contact's details = A B [x] 0000001f");
}

// Returns a different number from each operation, so the answer of AcceptVisitor shows which one
// was called.
struct KindVisitor : IItemVisitor {
    int VisitFolder(CFolder*) override { return 1; }
    int VisitContact(CContactItem*) override { return 2; }
    int VisitItem(CPyxItem*) override { return 3; }
};

TEST(CContactItemTest, VisitorReachesTheContactOperation) {
    CContactItem contact;
    KindVisitor visitor;
    EXPECT_EQ(contact.AcceptVisitor(visitor), 2);
}

} // namespace
} // namespace tvnItem
