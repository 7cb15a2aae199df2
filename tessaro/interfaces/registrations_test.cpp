/*
 * Checks that a ScriptedPresenter is the registered sink and window manager only during its own
 * lifetime, and that calls made through the registration reach it.
 */
#include "tessaro/interfaces/test_support/scripted_presenter.h"

#include <gtest/gtest.h>

namespace {

TEST(Registrations, PresenterIsReachableOnlyWhileRegistered) {
    EXPECT_EQ(RegisteredUserWarnings(), nullptr);
    EXPECT_EQ(RegisteredWindowsManager(), nullptr);
    {
        ScriptedPresenter presenter;
        presenter.answer = 6;
        EXPECT_EQ(RegisteredUserWarnings()->WarnUser(0x10014, 0), 6);
        RegisteredWindowsManager()->ExitMainWindow();
        // Writes through the returned reference; this access leaves no entry in calls.
        RegisteredWindowsManager()->DefaultFolderId(3) = u"trash";
        EXPECT_EQ(presenter.DefaultFolderId(3), u"trash");
        EXPECT_EQ(presenter.calls, (std::vector<std::string>{"WarnUser 0x00010014", "ExitMainWindow"}));
    }
    EXPECT_EQ(RegisteredUserWarnings(), nullptr);
    EXPECT_EQ(RegisteredWindowsManager(), nullptr);
}

} // namespace
