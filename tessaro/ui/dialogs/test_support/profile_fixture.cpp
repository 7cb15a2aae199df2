/*
 * Puts in place the process-wide services a dialog test needs and takes them down again: the
 * warning sink, the data path, the profile manager, the program's option file and gActionManager.
 * Because they are global, two fixtures must not be alive at once. MakeProfile comes before
 * OpenProfile, which also hands the profile's stores to the controller.
 */
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"

#include "platform/places/places.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/ui/framework/display_message.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaro::testing {

ProfileFixture::ProfileFixture() {
    RegisterUserWarnings(&warnings);
    english.application.SetDataPath(root.Wide());
    tvnSync::CProfileManager::CreateInstance(root.Wide(), u"", rules);
    ProgramOptionFile().Open(root.Wide("infos8.dat"));
    controller = std::make_unique<ActionManager>();
    gActionManager = controller.get();
}

// The order matters: the controller was handed the profile's stores, so it is destroyed before the
// manager is deleted.
ProfileFixture::~ProfileFixture() {
    gActionManager = nullptr;
    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance())
        manager->CloseCurrentProfile();
    controller.reset();
    tvnSync::CProfileManager::DeleteInstance();
    ProgramOptionFile().Close(OptionCloseWithoutSaving);
    RegisterUserWarnings(nullptr);
}

// A failed ASSERT_EQ leaves only this function; the calling test carries on.
void ProfileFixture::MakeProfile(const std::u16string& name, const std::u16string& password) {
    ASSERT_EQ(Manager().CreateProfile(name, password, u"v9.1.18359", u"hint of " + name, 1, 1), 0);
    Manager().CloseCurrentProfile();
}

tvnSync::IProfile& ProfileFixture::OpenProfile(const std::u16string& name, const std::u16string& password) {
    EXPECT_EQ(Manager().SelectProfile(name), 0);
    tvnSync::IProfile* profile = nullptr;
    EXPECT_EQ(Manager().GetCurrentProfile(profile), 0);
    EXPECT_EQ(profile->LoadCompleteData(password), 0);
    controller->SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
    return *profile;
}

// The text is written when the box appears, so the string must live until then. The edit control
// is read only when the placeholder is empty.
void ProfileFixture::AnswerNextMessage(int button, std::u16string* text) {
    driver.WhenDialogAppears(MessageBoxTemplate, [button, text](HWND box) {
        if (text != nullptr) {
            *text = CWnd::FromHandle(box)->GetDlgItemText(MessagePlaceholder);
            if (text->empty())
                *text = CWnd::FromHandle(box)->GetDlgItemText(MessageTextEdit);
        }
        EndDialog(box, button);
    });
}

} // namespace tessaro::testing
