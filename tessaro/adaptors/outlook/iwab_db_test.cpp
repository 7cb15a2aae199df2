/*
 * Checks the base address-book source by itself, without a library or a file. One test calls the
 * default answers and verifies that the caller's variables survive; the other runs CastItemType
 * over a table of inputs and expected outputs.
 */
#include "tessaro/adaptors/outlook/iwab_db.h"

#include "tessaro/items/contact_item.h"

#include <gtest/gtest.h>

namespace {

using tvnDB::IWabDB;

TEST(IWabDbTest, AnswersWhatAnAddressBookDoesNotSupportHarmlessly) {
    IWabDB source;
    EXPECT_EQ(source.GetType(), 32);
    DWORD mask = 2;
    EXPECT_EQ(source.GetSupportMask(mask), 0);
    // The kinds are added to the caller's bits: 2 | 0x80C is 0x80E.
    EXPECT_EQ(mask, 0x80Eu);
    // The source was never opened, so closing it reports an error code.
    EXPECT_EQ(source.Close(), 0x10009);

    tvnItem::CContactItem contact;
    int state = 7;
    std::u16string id = u"kept";
    tvnDB::ItemList list;
    EXPECT_EQ(source.InsertItem(&contact), 0);
    EXPECT_EQ(source.SearchItem(&contact, state, 1), 0);
    EXPECT_EQ(state, 7);
    EXPECT_EQ(source.GetItemList(list, u"", 1, 4), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(source.GetDefaultFolder(id, 9), 0);
    EXPECT_EQ(id, u"kept");
    EXPECT_EQ(source.RemoveAllItem(0x5EEE, u"ALL"), 0);
}

TEST(IWabDbTest, CastItemTypeConvertsTowardsTheEmptySide) {
    const struct {
        DWORD kind;
        ULONG type;
        int result;
        DWORD kindAfter;
        ULONG typeAfter;
    } cases[] = {
        {4, 0, 0, 4, MAPI_MAILUSER},    {0, MAPI_DISTLIST, 0, 2048, MAPI_DISTLIST},
        {0, 3, 0x10004, 0, 3},          {4, MAPI_MAILUSER, 0, 4, MAPI_MAILUSER},
        {8, 0, 0, 8, MAPI_ABCONT},      {32, 0, 0x10004, 32, 0},
        {0, 0, 0, 0, 0},                {0, MAPI_ABCONT, 0, 8, MAPI_ABCONT},
    };
    // Both values are compared after each call, so a failed conversion must also leave its inputs
    // alone, as with type 3 and kind 32.
    for (const auto& c : cases) {
        DWORD kind = c.kind;
        ULONG type = c.type;
        EXPECT_EQ(IWabDB::CastItemType(&kind, &type), c.result) << c.kind << " " << c.type;
        EXPECT_EQ(kind, c.kindAfter);
        EXPECT_EQ(type, c.typeAfter);
    }
}

} // namespace
