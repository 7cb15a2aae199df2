#pragma once

// What the dialog tests stand on: the English texts over the repository's
// resources, the window driver (manual clock, scripted modal answers), a
// temporary data folder with the program's option file and a real profile
// manager over it, and a controller whose please-wait and wizard calls are
// recorded. Messages go through the program's own message box (template 118).

#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/framework/user_warning_sink.h"
#include "testing/files/temporary_folder.h"

#include <memory>
#include <string>

namespace tessaro::testing {

class ProfileFixture {
public:
    ProfileFixture();
    ~ProfileFixture();
    ProfileFixture(const ProfileFixture&) = delete;
    ProfileFixture& operator=(const ProfileFixture&) = delete;

    tvnSync::CProfileManager& Manager() { return *tvnSync::CProfileManager::GetInstance(); }
    // A new valid profile, closed again.
    void MakeProfile(const std::u16string& name, const std::u16string& password);
    // The profile made current and opened, its store handed to the controller.
    tvnSync::IProfile& OpenProfile(const std::u16string& name, const std::u16string& password);
    // The text a message box showed: scripts the next box to answer `button`
    // and to keep its text in `text`.
    void AnswerNextMessage(int button, std::u16string* text = nullptr);

    EnglishWindows english;
    platform::testing::TestDriver driver;
    tvn::testfiles::TemporaryFolder root;
    ScriptedPresenter presenter;
    DialogUserWarnings warnings;
    tvnSync::CSyncRules rules;
    std::unique_ptr<ActionManager> controller;
};

} // namespace tessaro::testing
