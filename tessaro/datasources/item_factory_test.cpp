/*
 * Checks that the factory answers each single kind with an empty item reporting that same kind,
 * and any other tested value with null.
 */
#include "tessaro/datasources/item_factory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tvnDB::CreateItemByType;

TEST(ItemFactory, BuildsEveryKindWithItsOwnKind) {
    const std::uint32_t kinds[] = {0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 0x4000};
    for (std::uint32_t kind : kinds) {
        std::unique_ptr<tvnItem::ISynchronizableItem> item(CreateItemByType(kind));
        ASSERT_NE(item, nullptr) << kind;
        EXPECT_EQ(static_cast<std::uint32_t>(item->GetcObjectType()), kind);
        EXPECT_TRUE(item->GetcId().empty()) << kind;
    }
}

TEST(ItemFactory, RefusesCombinationsAndUnknownKinds) {
    // 6 joins the valid kinds 2 and 4, and 0x2000 lies in the gap between 4096 and 0x4000.
    for (std::uint32_t kind : {6u, 0x2000u, 1u, 0x8000u, 0xFFFFFFFFu})
        EXPECT_EQ(CreateItemByType(kind), nullptr) << kind;
}

} // namespace
