#pragma once

// What the set-up tests stand on: the English texts over the repository's resources, a
// real profile manager over a temporary data folder, the real sync rules and a real
// controller as the program's current one.

#include "platform/text/encoding.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <memory>

namespace setup_testing {

// The message box's template and its buttons, as the tests answer them.
inline constexpr int MessageBoxTemplate = 118;
inline constexpr int YesButton = 113;
inline constexpr int NoButton = 114;

class SetUpWorld {
public:
    SetUpWorld() {
        environment.Set("XDG_CONFIG_HOME", root.Narrow("config"));
        environment.Set("HOME", root.Narrow("home"));
        std::filesystem::create_directories(root.path() / "home");
        std::filesystem::create_directories(root.path() / "data" / "profiles");
        windows.application.SetDataPath(root.Wide("data"));
        tvnSync::CProfileManager::CreateInstance(root.Wide("data/profiles"), u"", rules);
        controller = std::make_unique<ActionManager>();
        gActionManager = controller.get();
    }
    ~SetUpWorld() {
        controller->Uninitialize();
        gActionManager = nullptr;
        controller.reset();
        tvnSync::CProfileManager::DeleteInstance();
    }
    tvnSync::IProfile* Profile() {
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
        return profile;
    }
    // A value as the profile's option file holds it on disk.
    static int StoredOption(tvnSync::IProfile& profile, const char16_t* tag) {
        COptionTolvane file;
        std::int32_t value = -1;
        if (file.Open(profile.GetDataPath() + u"\\Sync.4.0.option") == OPTION_OK)
            file.GetOption(tag, &value);
        file.Close(OptionCloseWithoutSaving);
        return value;
    }

    tvn::testfiles::TemporaryFolder root;
    tvn::testfiles::ScopedEnvironment environment;
    tessaro::testing::EnglishWindows windows;
    tvnSync::CSyncRules rules;
    std::unique_ptr<ActionManager> controller;
};

} // namespace setup_testing
