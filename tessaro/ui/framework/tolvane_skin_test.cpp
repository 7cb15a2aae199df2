/*
 * Runs the skin object against the real kit and the repository's resources. Each test makes its
 * own CTolvaneSkin, so the remembered id starts at 0, while the kit is stopped after each test
 * because its state does not belong to that object.
 */
#include "tessaro/ui/framework/tolvane_skin.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/kits/skin_kit.h"

#include <gtest/gtest.h>

namespace {

class TolvaneSkinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::testing::UseRepositoryResources()); }
    // Also stops the kit when a test ended early on a failed assertion.
    void TearDown() override { SkinStop(); }
};

TEST_F(TolvaneSkinTest, WithoutASkinNothingIsSkinned) {
    CTolvaneSkin skin;
    EXPECT_FALSE(skin.IsSkinned());
    EXPECT_EQ(skin.GetSkin(), 0);
    EXPECT_EQ(skin.GetSkinName(), u"none");
}

TEST_F(TolvaneSkinTest, TheProgramsSkinLoadsOnceTheKitRuns) {
    CTolvaneSkin skin;
    // Before the kit runs the skin cannot load, yet the id is kept.
    EXPECT_EQ(skin.SetSkin(TolvaneSkinId), 1);
    EXPECT_TRUE(skin.IsSkinned());
    EXPECT_EQ(skin.GetSkinName(), u"");

    ASSERT_EQ(skin.LoadSkinLib(), 0);
    EXPECT_EQ(skin.LoadSplahScreenSkin(), 0);
    // The second load replaces the first, so the current name moves from the splash screen to the
    // program's skin.
    EXPECT_EQ(SkinCurrentName(), u"SPLASH_SCREEN");
    EXPECT_EQ(skin.SetSkin(TolvaneSkinId), 0);
    EXPECT_EQ(SkinCurrentName(), u"TOLVANEV9SKIN");
    HSKINOBJECT dialogs = SkinOpenObject(u"DialogTolvane");
    EXPECT_NE(dialogs, nullptr);
    SkinCloseObject(dialogs);
    HSKINOBJECT pleaseWait = SkinOpenObject(u"PLEASEWAIT");
    EXPECT_NE(pleaseWait, nullptr);
    SkinCloseObject(pleaseWait);
    EXPECT_EQ(skin.UnLoadSkinLib(), 0);
    EXPECT_FALSE(SkinIsLoaded());
}

TEST_F(TolvaneSkinTest, AnotherSkinIdLoadsNothingButCountsAsSkinned) {
    CTolvaneSkin skin;
    ASSERT_EQ(skin.LoadSkinLib(), 0);
    // The kit runs here, so the missing skin comes from ApplySkin passing over id 2, not from a
    // failed load.
    EXPECT_EQ(skin.SetSkin(2), 0);
    EXPECT_FALSE(SkinIsLoaded());
    EXPECT_TRUE(skin.IsSkinned());
    EXPECT_EQ(skin.GetSkin(), 2);
}

} // namespace
