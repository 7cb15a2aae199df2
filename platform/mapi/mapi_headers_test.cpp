/*
 * Checks that chained buffers, even nested ones, are released through their top parent, and that a
 * property tag packs an id in its high 16 bits and a type in its low 16.
 */
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_profile.h"

#include <gtest/gtest.h>

TEST(MapiBuffers, ChainedBuffersGoWithTheirParent) {
    LPVOID parent = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(16, &parent), S_OK);
    LPVOID child = nullptr;
    ASSERT_EQ(MAPIAllocateMore(32, parent, &child), S_OK);
    LPVOID grandChild = nullptr;
    ASSERT_EQ(MAPIAllocateMore(8, child, &grandChild), S_OK);
    EXPECT_EQ(static_cast<BYTE*>(child)[31], 0);
    EXPECT_EQ(MAPIFreeBuffer(child), 0u); // chained: freed with the parent only
    // Also releases grandChild, which hangs on parent through child, so neither pointer may be
    // used afterwards.
    EXPECT_EQ(MAPIFreeBuffer(parent), 0u);
    EXPECT_EQ(MAPIAllocateMore(8, nullptr, &child), MAPI_E_INVALID_PARAMETER);
}

TEST(MapiTags, TagMacrosSplitAndJoin) {
    EXPECT_EQ(PR_DISPLAY_NAME_W, 0x3001001Fu);
    EXPECT_EQ(PR_DISPLAY_NAME, 0x3001001Eu);
    EXPECT_EQ(PROP_ID(PR_ENTRYID), 0x0FFFu);
    EXPECT_EQ(PROP_TYPE(PR_ENTRYID), PT_BINARY);
    // Only the low half changes: 0x0037001F becomes 0x0037000A.
    EXPECT_EQ(CHANGE_PROP_TYPE(PR_SUBJECT_W, PT_ERROR), 0x0037000Au);
    // Type 0x1102 is PT_BINARY (0x0102) with the multi-value bit 0x1000.
    EXPECT_EQ(PR_ADDITIONAL_REN_ENTRYIDS, 0x36D81102u);
    EXPECT_EQ(PR_BUSINESS_ADDRESS_CITY_W, 0x3A27001Fu);
}
