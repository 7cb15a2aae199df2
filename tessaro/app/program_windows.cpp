#include "tessaro/app/program_windows.h"

#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <iostream>
#include <ostream>


ProgramWindows::ProgramWindows(std::ostream& log, platform::QtPresenter* presenter)
    : cLog(log), cPresenter(presenter), cHeadless(log) {}

void ProgramWindows::Report(const char* title) { ReportStore(cLog, title, GetDB()); }

int ProgramWindows::RunMainDialog() {
    if (GetDB() == nullptr || gActionManager == nullptr) {
        // The set-up made the profile; opening it needs its password.
        cLog << "[window] no profile is open: start again with --profile and --pwd to open it" << std::endl;
        return 1;
    }
    CIHMDlg dialog;
    if (cPicture) {
        dialog.SetOnShown([this](CIHMDlg& window) {
            PumpMessages();
            Report("after the start's synchronisation");
            const StoreSummary before = SummariseStore(GetDB());
            window.fOnSync(15);
            const StoreSummary after = SummariseStore(GetDB());
            cLog << "[sync] synchronisation result 0: "
                 << (before.fingerprint == after.fingerprint && before.itemsByKind == after.itemsByKind
                         ? "nothing changed"
                         : "the store changed")
                 << std::endl;
            Report("after the second synchronisation");
            window.OnMydocuments(1);
            PumpMessages();
            if (cPresenter != nullptr) {
                cPresenter->Synchronise();
                const bool window_saved = cPresenter->RenderToPng(window.GetSafeHwnd(), *cPicture);
                std::filesystem::path screen = *cPicture;
                screen.replace_filename(cPicture->stem().string() + "_screen.png");
                const bool screen_saved = cPresenter->ScreenToPng(screen);
                cLog << "[window] the main window's picture: " << (window_saved ? cPicture->string() : "none")
                     << ", the screen's: " << (screen_saved ? screen.string() : "none") << std::endl;
            }
            window.PostMessage(WM_CLOSE, 0, 0);
        });
    }
    const INT_PTR result = dialog.DoModal();
    return static_cast<int>(result);
}

int ProgramWindows::RunProfilePasswordDialog() { return cHeadless.RunProfilePasswordDialog(); }

int ProgramWindows::RunSetUpWizard(const SetUpRequest& request) { return cHeadless.RunSetUpWizard(request); }
