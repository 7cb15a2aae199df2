/*
 * Connects the controller and the synchronisation to windows on a display, and logs where their
 * controls stand. The constructor installs the callbacks, so they are in place before a dialog is
 * run. RunMainDialog shows the main window and returns when it closes. With cPicture set, the same
 * window drives itself from its shown callback: it synchronises again, saves pictures if there is
 * a presenter, and closes, while the synchronisation's callback presses the report's OK.
 */
#include "tessaro/app/program_windows.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/dialogs/profile_password_dialog.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/setup/password_pages.h"
#include "tessaro/ui/setup/setup_wizard.h"

#include <iostream>
#include <memory>
#include <ostream>


ProgramWindows::ProgramWindows(std::ostream& log, platform::QtPresenter* presenter)
    : cLog(log), cPresenter(presenter), cHeadless(log) {
    RegisterSetUpWizardParts();
    cControllerDialogs.SetPasswordPrompt([](std::u16string& password) {
        CEnterPassword prompt;
        const int answer = static_cast<int>(prompt.DoModal());
        // 1 is IDOK. On any other answer the caller's string is left as it was, and the answer
        // tells the caller so.
        if (answer == 1)
            password = prompt.GetPassword();
        return answer;
    });
    cControllerDialogs.SetSkinColoursLoader([](int skinId) { GetCalendarColors().Initialize(skinId); });
    // The callback holds this object's address, so the object must not move while cSyncWindows can
    // call it.
    cSyncWindows.SetOnShown([this](CWnd& container, bool atEnd) { OnSyncWindowShown(container, atEnd); });
}

void ProgramWindows::OnSyncWindowShown(CWnd& container, bool atEnd) {
    // Where the window shows its Stop (while it runs) or the report's OK, from the window's corner.
    HWND button = nullptr;
    if (atEnd) {
        button = ::GetDlgItem(container.GetSafeHwnd(), ContainerNextButton);
    } else {
        // GetDlgItem searches direct children only, and Stop lies on a page inside the container,
        // so each page is asked until one has it.
        for (HWND page = GetWindow(container.GetSafeHwnd(), GW_CHILD); page != nullptr && button == nullptr;
             page = GetWindow(page, GW_HWNDNEXT))
            button = ::GetDlgItem(page, ProgressStopButton);
    }
    RECT origin{}, place{};
    container.GetWindowRect(&origin);
    if (button != nullptr)
        GetWindowRect(button, &place);
    // Both rectangles are in screen coordinates: a window at 100,50 with a button at 340,250 logs
    // 240 200 first. Without a button the place stays zero, and the same window logs -100 -50 -100
    // -50.
    cLog << "[window] the synchronisation's " << (atEnd ? "report: ok " : "window: stop ")
         << place.left - origin.left << ' ' << place.top - origin.top << ' ' << place.right - origin.left << ' '
         << place.bottom - origin.top << std::endl;
    // A scripted run reads the report itself.
    if (atEnd && cPicture && button != nullptr)
        container.PostMessage(WM_COMMAND, MAKEWPARAM(ContainerNextButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void ProgramWindows::Report(const char* title) { ReportStore(cLog, title, GetDB()); }

int ProgramWindows::RunMainDialog() {
    if (GetDB() == nullptr || gActionManager == nullptr) {
        // The set-up made the profile; opening it needs its password.
        cLog << "[window] no profile is open: start again with --profile and --pwd to open it" << std::endl;
        return 1;
    }
    // The application object whose main window the list tells of dropped files.
    std::unique_ptr<CWinApp> application;
    // MFC expects one application object per process, so an existing one is kept. Declared before
    // the dialog, this one is also destroyed after it.
    if (AfxGetApp() == nullptr)
        application = std::make_unique<CWinApp>();
    CIHMDlg dialog;
    dialog.SetOnShown([this](CIHMDlg& window) {
        LogPlaces(window);
        if (cPicture) {
            PumpMessages();
            Report("after the start's synchronisation");
            // Taken on both sides of the second synchronisation; the fingerprint and the counts by
            // kind must both match for "nothing changed".
            const StoreSummary before = SummariseStore(GetDB());
            window.fOnSync(15);
            const StoreSummary after = SummariseStore(GetDB());
            cLog << "[sync] synchronisation result 0: "
                 << (before.fingerprint == after.fingerprint && before.itemsByKind == after.itemsByKind
                         ? "nothing changed"
                         : "the store changed")
                 << std::endl;
            Report("after the second synchronisation");
            window.OnEmail(1);
            PumpMessages();
            if (cPresenter != nullptr) {
                // The display shows the window once the thread's wait let the presenter draw it.
                for (int round = 0; round < 20; ++round) {
                    cPresenter->Synchronise();
                    // With no handles the wait ends on input or after 50 ms, so the 20 rounds wait
                    // about a second at most.
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                    PumpMessages();
                }
                const bool window_saved = cPresenter->RenderToPng(window.GetSafeHwnd(), *cPicture);
                // Put beside the first picture: main.png gives main_screen.png.
                std::filesystem::path screen = *cPicture;
                screen.replace_filename(cPicture->stem().string() + "_screen.png");
                const bool screen_saved = cPresenter->ScreenToPng(screen);
                cLog << "[window] the main window's picture: " << (window_saved ? cPicture->string() : "none")
                     << ", the screen's: " << (screen_saved ? screen.string() : "none") << std::endl;
            }
            // Posted, so that the dialog's own loop closes it after this callback has returned.
            window.PostMessage(WM_CLOSE, 0, 0);
        }
    });
    const INT_PTR result = dialog.DoModal();
    return static_cast<int>(result);
}

void ProgramWindows::LogPlaces(CWnd& window) {
    RECT origin{};
    window.GetWindowRect(&origin);
    cLog << "[window] places:";
    for (const auto& [name, id] : {std::pair{"bar", static_cast<int>(OutbarControlId)}, std::pair{"tree", 1025},
                                   std::pair{"synchronize", 1007}}) {
        // Fresh for each control, so a missing one logs from a zero rectangle and not from the
        // previous control's place.
        RECT place{};
        if (CWnd* control = window.GetDlgItem(id))
            control->GetWindowRect(&place);
        cLog << ' ' << name << ' ' << place.left - origin.left << ' ' << place.top - origin.top << ' '
             << place.right - origin.left << ' ' << place.bottom - origin.top;
    }
    cLog << std::endl;
}

// Without the leading :: the name would find this member and call itself.
int ProgramWindows::RunProfilePasswordDialog() { return ::RunProfilePasswordDialog(); }

int ProgramWindows::RunSetUpWizard(const SetUpRequest& request) {
    // A set-up the command line fully answers (profile and password) needs no one.
    if (request.automatic)
        return cHeadless.RunSetUpWizard(request);
    return SetUpWizard::Run(request);
}
