/*
 * Checks that a post has its own kind, survives assignment through the base interface and does not
 * equal a plain mail.
 */
#include "tessaro/items/post_item.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

TEST(CPostItemTest, PostIsAMailUnderItsOwnKind) {
    CPostItem original;
    EXPECT_EQ(original.cObjectType, kKindPost);
    EXPECT_EQ(original.GetcEditable(), 0x1000u);
    original.SetDefaultValue(4, true);

    CPostItem copy;
    // The cast picks the overload that finds the post by dynamic_cast.
    copy = static_cast<const ISynchronizableItem&>(original);
    EXPECT_EQ(copy.cObjectType, kKindPost);
    EXPECT_EQ(copy.cSubject, original.cSubject);
    EXPECT_TRUE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));

    copy.SetcBody(u"changed");
    EXPECT_FALSE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));

    CMailItem mail;
    mail = static_cast<const CMailItem&>(original);
    // With the kind forced to match, the class is what still tells the two apart.
    mail.cObjectType = kKindPost;
    EXPECT_FALSE(original.isAllTheSame(static_cast<const ISynchronizableItem*>(&mail)));
}

} // namespace
} // namespace tvnItem
