/*
 * Draws the set-up wizard's steps and the separate options pages to PNG files, in four languages.
 * RenderSetUpSamples first makes a temporary profile, then for each language sets the texts and
 * calls RenderStep for the wizard and RenderPage for the pages; both hand the finished window to
 * Render. RenderStep builds a new factory, controller and frame for each picture, so no step
 * depends on the one drawn before. The profile manager must exist before the pages are constructed
 * and must be deleted before its folder is removed.
 */
#include "tessaro/ui/render_windows/setup_samples.h"

#include "platform/places/places.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/ui/framework/sync_dialog.h"
#include "tessaro/ui/setup/file_options_page.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "tessaro/ui/setup/online_options_page.h"
#include "tessaro/ui/setup/other_options_page.h"
#include "tessaro/ui/setup/password_pages.h"
#include "tessaro/ui/setup/services_dialog.h"
#include "tessaro/ui/setup/setup_factory.h"
#include "tessaro/ui/setup/setup_frame.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every step shown: not run from the drive, no Skype on it.
class SampleController : public CSetUpController {
public:
    using CSetUpController::CSetUpController;

protected:
    bool RunsFromRemovableDrive() override { return false; }
    bool IsSkypeInstalled() override { return false; }
};

// The code is passed to SetLanguage, and the value 9, used for Arabic, also switches the windows
// to right-to-left layout.
struct Language {
    const char* name;
    int code;
};

// The layout is set before the window is shown. False leaves the layout as it is, which RenderStep
// relies on after mirroring the frame itself.
bool Render(platform::QtPresenter& presenter, CDialogFather& window, bool rightToLeft, const fs::path& file) {
    if (rightToLeft)
        window.SetRightToLeftLayout(true);
    window.ShowWindow(SW_SHOW);
    return presenter.RenderToPng(window.GetSafeHwnd(), file);
}

// The frame at the step that `moves` Next presses reach from the first step the switches leave.
bool RenderStep(platform::QtPresenter& presenter, const Language& language, const char* step, bool skipLicence,
                bool skipInstaller, bool automatic, int moves, bool finished, const fs::path& folder) {
    // Declared outside the inner block so that it outlives the controller, which takes it by
    // reference, and the frame.
    CSetUpDialogFactory factory;
    bool written = false;
    {
        SampleController controller(factory, skipLicence, skipInstaller, automatic);
        CSetUpContainerDialog frame(controller);
        // The factory has to know the frame before Create, so that the pages it makes have their
        // parent window.
        factory.SetPageParent(&frame);
        if (!frame.Create(CSetUpContainerDialog::IDD))
            return false;
        for (int move = 0; move < moves; ++move)
            controller.OnNext();
        // The finished state is not reached with Next: two moves lead to the sync step, and the
        // controller is then told that the synchronisation is over, without one having run.
        if (finished) {
            CSyncNotification over(EVENT_SYNC_FINISHED);
            controller.Update(nullptr, &over);
        }
        // The frame and its current page are separate windows, so each is mirrored, and the page
        // area is placed again to suit the new layout.
        if (language.code == 9) {
            frame.SetRightToLeftLayout(true);
            if (auto* page = dynamic_cast<CDialogFather*>(frame.GetCurrentPage()))
                page->SetRightToLeftLayout(true);
            frame.PlacePageArea();
        }
        written = Render(presenter, frame, false, folder / (std::string("setup_") + step + "_" + language.name + ".png"));
        // The pages are released while the frame, their parent window, still exists.
        factory.ReleaseAll();
        frame.DestroyWindow();
    }
    return written;
}

// Creates and destroys the window alone; the page object stays the caller's. False means that the
// window could not be created or the picture not written.
template <typename Page> bool RenderPage(platform::QtPresenter& presenter, const Language& language, Page& page,
                                         UINT templateId, const char* name, const fs::path& folder) {
    if (!page.Create(templateId))
        return false;
    const bool written = Render(presenter, page, language.code == 9,
                                folder / (std::string("options_") + name + "_" + language.name + ".png"));
    page.DestroyWindow();
    return written;
}

} // namespace

int RenderSetUpSamples(platform::QtPresenter& presenter, const fs::path& folder) {
    // A profile of its own, so that the options pages show its options.
    const fs::path profiles = fs::temp_directory_path() / ("tessaro-render-setup-" + std::to_string(getpid()));
    fs::create_directories(profiles);
    // Lives until the end of the function, past DeleteInstance, because the manager is given a
    // reference to it.
    tvnSync::CSyncRules rules;
    tvnSync::CProfileManager::CreateInstance(platform::ToWindowsPath(profiles), u"", rules);
    tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Sample", u"sample", u"4.0", u"", 0, 1);
    RegisterSyncStepControllerMaker(nullptr);
    const Language languages[] = {{"english", 1}, {"german", 7}, {"arabic", 9}, {"japanese", 6}};
    int failures = 0;
    // Counts a failure and goes on, so one bad picture does not stop the rest.
    const auto check = [&](bool written, const std::string& what) {
        if (!written) {
            std::cerr << "cannot write " << what << "\n";
            ++failures;
        }
    };
    for (const Language& language : languages) {
        ReleaseLocalizedAllocator();
        RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        GetLocalization().SetLanguage(language.code);
        const std::string name = language.name;
        // The three switches choose the step the wizard opens on: none gives welcome, skipping the
        // licence gives install, skipping the installer too gives password, and automatic as well
        // gives options. From there one Next leads to skype and two lead to sync.
        check(RenderStep(presenter, language, "welcome", false, false, false, 0, false, folder), "welcome " + name);
        check(RenderStep(presenter, language, "install", true, false, false, 0, false, folder), "install " + name);
        check(RenderStep(presenter, language, "password", true, true, false, 0, false, folder), "password " + name);
        check(RenderStep(presenter, language, "options", true, true, true, 0, false, folder), "options " + name);
        check(RenderStep(presenter, language, "skype", true, true, true, 1, false, folder), "skype " + name);
        check(RenderStep(presenter, language, "sync", true, true, true, 2, false, folder), "sync " + name);
        check(RenderStep(presenter, language, "finished", true, true, true, 2, true, folder), "finished " + name);
        // The page objects are made anew inside the loop, after the language is set, so none
        // carries captions or state over from the language before.
        COptionsDialogv2 mail(nullptr, true, true, false, false);
        check(RenderPage(presenter, language, mail, COptionsDialogv2::IDD, "mail", folder), "mail " + name);
        COptionsFile files(true, 0);
        check(RenderPage(presenter, language, files, COptionsFile::IDD, "files", folder), "files " + name);
        COptionsOnlineDlg online;
        check(RenderPage(presenter, language, online, COptionsOnlineDlg::IDD, "online", folder), "online " + name);
        COtherOptions other(0, 0);
        check(RenderPage(presenter, language, other, COtherOptions::IDD, "other", folder), "other " + name);
        CServicesOptionsDialog services(nullptr, false, false);
        check(RenderPage(presenter, language, services, CServicesOptionsDialog::IDD, "services", folder),
              "services " + name);
        CEnterPassword prompt;
        check(RenderPage(presenter, language, prompt, CEnterPassword::IDD, "password_prompt", folder),
              "password prompt " + name);
    }
    ReleaseLocalizedAllocator();
    GetLocalization().SetLanguage(1);
    // The manager goes first, as the folder removed next holds its profiles. A removal that fails
    // is ignored and does not change the count.
    tvnSync::CProfileManager::DeleteInstance();
    std::error_code error;
    fs::remove_all(profiles, error);
    return failures;
}
