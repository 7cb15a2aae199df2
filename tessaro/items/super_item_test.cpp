/*
 * Checks the wrapper through its public calls: creation by kind, deep copies as opposed to pointer
 * moves, the comparison operators and the hand-over of ids and names. The tests share no state.
 * Where one reaches into the concrete item with static_cast, the class must fit the kind the
 * wrapper was built with.
 */
#include "tessaro/items/super_item.h"

#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvnItem {
namespace {

TEST(CSuperItemTest, MakesTheItemOfEachKind) {
    // The loop sees only this list, so a kind added to MakeItem has to be added here by hand.
    const int kinds[] = {
        kKindBase,     kKindMail, kKindContact,          kKindFolder, kKindAttachment,
        kKindNotes,    kKindPost, kKindCalendar,         kKindDest,   kKindTask,
        kKindBookmark, kKindSms,  kKindDistributionList, kKindFile};
    for (const int kind : kinds) {
        const CSuperItem wrapper(kind);
        // ASSERT ends the test on null, because the next line dereferences the pointer.
        ASSERT_NE(wrapper.GetItem(), nullptr) << kind;
        EXPECT_EQ(wrapper.GetItem()->cObjectType, kind);
    }
}

TEST(CSuperItemTest, WrapperOfUnknownKindIsInert) {
    CSuperItem wrapper(0x2000);
    EXPECT_EQ(wrapper.GetItem(), nullptr);
    EXPECT_EQ(wrapper.SetcId(u"x"), 1);
    // The preset text shows that the getter leaves its argument alone; an empty string could not
    // be told from a cleared one.
    std::u16string id = u"untouched";
    EXPECT_EQ(wrapper.GetcId(id), 1);
    EXPECT_EQ(id, u"untouched");
    EXPECT_EQ(wrapper.GetId(), u"");
}

TEST(CSuperItemTest, CopiesAreDeepAndAssignmentFollowsTheItemsClass) {
    CSuperItem mail(kKindMail);
    mail.SetcId(u"m1");
    CSuperItem copy(mail);
    // Changing the copy afterwards exposes sharing: with one common item, mail would now read m2.
    copy.SetcId(u"m2");
    EXPECT_EQ(mail.GetId(), u"m1");

    CSuperItem contact(kKindContact);
    contact.SetcId(u"c1");
    // The contact does not accept a mail as its source, so it keeps the id c1.
    contact = mail;
    EXPECT_EQ(contact.GetId(), u"c1");

    mail.GetItem()->SetcSize(42);
    mail.SetNotFull(0);
    CSuperItem base(kKindBase);
    // The base item accepts the mail and takes its cObjectType too. The wrapper's own kind is not
    // touched by this assignment and stays kKindBase.
    base = mail;
    EXPECT_EQ(base.GetId(), u"m1");
    EXPECT_EQ(base.GetItem()->GetcSize(), 42u);
    EXPECT_EQ(base.GetNotFull(), 0);
    EXPECT_EQ(base.GetItem()->cObjectType, kKindMail);
}

// Lists grow, sort and erase by moving wrappers: the items themselves stay where they
// are and keep their kinds; only a copy goes through the item's class check.
TEST(CSuperItemTest, ListsMoveItemsAndAssignmentStillCopies) {
    std::vector<CSuperItem> list;
    list.emplace_back(kKindMail);
    list.front().SetcId(u"m1");
    // The address identifies the object later on; it stays valid because moves pass the item along
    // without making a new one.
    const CPyxItem* item = list.front().GetItem();
    // Enough additions to make the vector reallocate along the way, which moves the first wrapper.
    for (int count = 0; count < 100; ++count)
        list.emplace_back(kKindContact);
    EXPECT_EQ(list.front().GetItem(), item);
    EXPECT_EQ(list.front().GetId(), u"m1");

    CSuperItem moved(std::move(list.front()));
    EXPECT_EQ(moved.GetItem(), item);
    EXPECT_EQ(moved.GetKind(), kKindMail);

    // The list holds 101 wrappers, the first now empty. Erasing a contact leaves 100, and
    // inserting the folder brings the count back to 101.
    list.erase(list.begin() + 1);
    list.insert(list.begin(), CSuperItem(kKindFolder));
    EXPECT_EQ(list.front().GetKind(), kKindFolder);
    EXPECT_EQ(list.back().GetKind(), kKindContact);
    EXPECT_EQ(list.size(), 101u);

    CSuperItem contact(kKindContact);
    contact.SetcId(u"c1");
    // A const source leads to the copying assignment, so the contact keeps its id and kind; the
    // std::move further down replaces both.
    const CSuperItem& source = moved;
    contact = source;
    EXPECT_EQ(contact.GetId(), u"c1");
    EXPECT_EQ(contact.GetKind(), kKindContact);
    contact = std::move(moved);
    EXPECT_EQ(contact.GetItem(), item);
    EXPECT_EQ(contact.GetKind(), kKindMail);
}

TEST(CSuperItemTest, ComparisonsOfKindsAndIds) {
    CSuperItem mail(kKindMail);
    CSuperItem note(kKindNotes);
    mail.SetcId(u"1");
    note.SetcId(u"1");
    // Both answers are false because == also wants equal kinds while != looks at the ids alone.
    EXPECT_FALSE(mail == note);
    EXPECT_FALSE(mail != note);
    CSuperItem other(kKindMail);
    other.SetcId(u"2");
    EXPECT_TRUE(mail != other);
    EXPECT_TRUE(mail < other);
    other.SetcId(u"!KRV!DEFAULT@1");
    EXPECT_TRUE(mail == other);
}

TEST(CSuperItemTest, EditableForwarderAnswersTheEditableGroup) {
    CSuperItem list(kKindDistributionList);
    DWORD editable = 0;
    EXPECT_EQ(list.GetcEditable(editable), 0);
    // Nothing was set through the wrapper, so this value comes from the new list item itself.
    EXPECT_EQ(editable, 0x2000u);
}

TEST(CSuperItemTest, TransfertIdCarriesNamesBetweenSomeKinds) {
    CSuperItem folder(kKindFolder);
    folder.SetcId(u"f");
    folder.SetcIdParent(u"root");
    static_cast<CFolder*>(folder.GetItem())->SetcNom(u"Inbox");
    CSuperItem list(kKindDistributionList);
    EXPECT_EQ(folder.TransfertId(list), 0);
    EXPECT_EQ(list.GetId(), u"f");
    EXPECT_EQ(static_cast<CDistributionList*>(list.GetItem())->cName, u"Inbox");

    static_cast<CDistributionList*>(list.GetItem())->SetcName(u"Friends");
    CSuperItem target(kKindFolder);
    // The parent id root reached the list from the folder and now travels on, but the name Friends
    // stays behind because ReadName does not read lists.
    list.TransfertId(target);
    EXPECT_EQ(target.GetIdParent(), u"root");
    EXPECT_EQ(static_cast<CFolder*>(target.GetItem())->cNom, u"");

    CSuperItem file(kKindFile);
    static_cast<CFileItem*>(file.GetItem())->SetcSize(77);
    static_cast<CFileItem*>(file.GetItem())->SetcName(u"a.txt");
    CSuperItem otherFile(kKindFile);
    // The size crosses only because both wrappers are of the file kind.
    file.TransfertId(otherFile);
    EXPECT_EQ(static_cast<CFileItem*>(otherFile.GetItem())->cSize, 77u);
    EXPECT_EQ(static_cast<CFileItem*>(otherFile.GetItem())->cName, u"a.txt");
}

TEST(CSuperItemTest, IsAllTheSameComparesTheItems) {
    CSuperItem first(kKindContact);
    first.GetItem()->SetDefaultValue(1, false);
    CSuperItem second(first);
    EXPECT_TRUE(first.isAllTheSame(second));
    static_cast<CContactItem*>(second.GetItem())->SetcFirstName(u"x");
    EXPECT_FALSE(first.isAllTheSame(second));
    const CSuperItem empty(0x2000);
    EXPECT_FALSE(first.isAllTheSame(empty));
}

} // namespace
} // namespace tvnItem
