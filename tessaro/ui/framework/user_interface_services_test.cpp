/*
 * Checks that what the services register or start is there while the object lives and gone once it
 * is destroyed. Each test keeps the object in an inner block, so the checks after the block see
 * what the destructor left behind.
 */
#include "tessaro/ui/framework/user_interface_services.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/shell/notify_icon.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/tray_dialog.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::TestDriver;

class UserInterfaceServicesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its resources.
    void SetUp() override { ASSERT_TRUE(platform::testing::UseRepositoryResources()); }
    tessaro::testing::EnglishTexts texts_;
    TestDriver driver_;
};

TEST_F(UserInterfaceServicesTest, LowerLayersWarnTheUserThroughTheMessageBoxWhileTheServicesLive) {
    {
        UserInterfaceServices services;
        IUserWarnings* sink = RegisteredUserWarnings();
        ASSERT_EQ(sink, &services.UserWarnings());
        // The answer is arranged first, since ShowMessage returns only after the box has been
        // answered.
        driver_.WhenDialogAppears(MessageBoxTemplate, MessageRightButton);
        EXPECT_EQ(sink->ShowMessage(u"Asked from below", u"", 0, 1, 0), IDOK);
        EXPECT_EQ(driver_.DialogsShown().size(), 1u);
    }
    EXPECT_EQ(RegisteredUserWarnings(), nullptr);
}

TEST_F(UserInterfaceServicesTest, ALaterRegistrationIsNotUndone) {
    ScriptedPresenter* later = nullptr;
    {
        UserInterfaceServices services;
        // The services now hold a null manager, so their destructor must leave the registered one
        // alone.
        services.SetWindowsManager(nullptr);
        later = new ScriptedPresenter; // registers itself for warnings and windows
    }
    EXPECT_EQ(RegisteredUserWarnings(), later);
    EXPECT_EQ(RegisteredWindowsManager(), later);
    delete later;
}

TEST_F(UserInterfaceServicesTest, StartingMakesTheSkinAndTheTrayAndTheEndTakesThemAway) {
    {
        UserInterfaceServices services;
        EXPECT_EQ(services.Start(), 0);
        EXPECT_EQ(SkinCurrentName(), u"TOLVANEV9SKIN");
        EXPECT_TRUE(GetTolvaneSkin().IsSkinned());
        ASSERT_NE(CTrayDialog::GetTrayDialog(), nullptr);
        EXPECT_EQ(platform::TrayIcons().size(), 1u);
    }
    EXPECT_EQ(CTrayDialog::GetTrayDialog(), nullptr);
    EXPECT_TRUE(platform::TrayIcons().empty());
    EXPECT_FALSE(SkinIsLoaded());
    // The destructor unloads the kit but does not call SetSkin, so the test sets the skin id back
    // to 0 itself.
    GetTolvaneSkin().SetSkin(0);
}

} // namespace
