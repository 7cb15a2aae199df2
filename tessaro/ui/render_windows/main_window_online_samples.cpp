/*
 * Draws the main window's home page for a profile with a stored online account, once per language.
 * A pass writes the account settings into the sample profile, runs the migration and publishes the
 * controller through gActionManager before the dialog is created. It then pumps messages until the
 * page reports its document complete. The application and controller pointers refer to local
 * objects, so they are cleared before those objects end.
 */
#include "tessaro/ui/render_windows/main_window_online_samples.h"
#include "tessaro/ui/render_windows/main_window_samples.h"

#include "platform/places/places.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

int RenderMainWindowOnlineSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder) {
    const struct {
        const char* name;
        int catalogue;
        bool rightToLeft;
    } languages[] = {{"english", 1, false}, {"arabic", 9, true}, {"japanese", 6, false}};
#ifdef SAMPLE_PLUGIN_FOLDER
    // The home page waits for the online provider's migration, which the plug-in
    // settles: the stand-in one answers at once, from the folder it is built in.
    IApplication application;
    // The program folder is set before the application is registered, so whoever reaches it
    // through SetApplication finds the plug-in folder already there.
    application.SetProgramFolder(platform::ToWindowsPath(std::filesystem::path(SAMPLE_PLUGIN_FOLDER)));
    SetApplication(&application);
    SetUpdateOnlineProviderForTests(2);
#endif
    int failures = 0;
    // A pass that ends early for lack of a profile has not yet set gActionManager or the queries,
    // so it has nothing to undo.
    for (const auto& language : languages) {
        ReleaseLocalizedAllocator();
        RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        GetLocalization().SetLanguage(language.catalogue);
        const SampleProfile sample("tessaro-main-window-online");
        tvnSync::IProfile* profile = sample.Profile();
        if (profile == nullptr) {
            std::cerr << "cannot make the online sample profile for " << language.name << "\n";
            ++failures;
            continue;
        }
        // An online account stored: the home page shows the logged-in items.
        ActionManager controller;
        // Must come before the settings are written, so that they land in the sample profile's own
        // data folder.
        controller.SetOnlineSettingsFolder(profile->GetOnlineDataPath());
        controller.WriteOnlineSettings(u"ada@example.org", u"sample", true, false, 2);
        // Runs after the settings are stored and before the window exists, so the migration starts
        // with the account in place.
        controller.KessaroMigration();
        // Points at a local of this pass. The dialog lives in the inner block and is gone before
        // the pointer is cleared and the controller destroyed.
        gActionManager = &controller;
        {
            WindowsManager manager;
            manager.Initialize(nullptr, nullptr, profile->GetDB());
            CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
            // Drawn offline: no campaign, no query to the update service.
            CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
            CIHMDlg dialog;
            if (!dialog.Create(MainWindowTemplate)) {
                ++failures;
            } else {
                if (language.rightToLeft)
                    dialog.SetRightToLeftLayout(true);
                dialog.MoveWindow(0, 0, 1100, 700, TRUE);
                dialog.OnHomePage();
                // Loading needs an unknown number of message rounds, so the wait ends at
                // completion or after 50 rounds. A page that never completes cannot hang the run;
                // it is drawn as it stands.
                for (int i = 0; i < 50 && !dialog.HomePage().DocumentComplete(); ++i)
                    PumpMessages();
                // One more round after completion handles messages the finished page may have
                // queued, such as repaints.
                PumpMessages();
                const std::filesystem::path file =
                    folder / (std::string("main_window_online_") + language.name + ".png");
                if (!presenter.RenderToPng(dialog.GetSafeHwnd(), file)) {
                    std::cerr << "cannot write " << file << "\n";
                    ++failures;
                }
                dialog.DestroyWindow();
            }
            CIHMDlg::SetHomePageQuery(nullptr);
            CIHMDlg::SetMarketingQuery(nullptr);
        }
        gActionManager = nullptr;
    }
#ifdef SAMPLE_PLUGIN_FOLDER
    // Both settings outlive this function unless undone: the provider override is removed and the
    // pointer to the local application cleared before it goes out of scope.
    SetUpdateOnlineProviderForTests(std::nullopt);
    SetApplication(nullptr);
#endif
    ReleaseLocalizedAllocator();
    return failures;
}
