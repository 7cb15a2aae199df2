// Renders the plug-in's progress and account dialogs to PNG files, in English, Arabic
// and Japanese, for a person to look at:
//
//   nubilo_render_dialogs <folder>
//
// writes progress_<language>.png (a run under way: bar, percentage, status line and
// rows), progress_end_<language>.png (the run has ended), account_<language>.png (a new
// account being typed, with the validation message) and sign_in_<language>.png there.
// Offscreen unless QT_QPA_PLATFORM names another platform. The texts are the plug-in's
// own, from the catalogue in each language; the layout is the templates' (the plug-in
// keeps left-to-right layout in every language).

#include "nubilo/core/general_progress.h"
#include "nubilo/core/login_online_account.h"
#include "nubilo/core/plugin_resources.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/picture_tool.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>

namespace {

struct Language {
    const char* name;
    int code;
    const char16_t* files[3];
};

void HandleWaitingMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The dialog made modeless from the plug-in's template, its object made current so
// that the common procedure initialises it.
HWND Create(int id) {
    const auto dialogTemplate = nubilo::LoadPluginDialogTemplate(id);
    if (!dialogTemplate)
        return nullptr;
    return platform::CreateDialogFromTemplate(*dialogTemplate, nullptr, &CBaseDlg::CommonDialogProc, 0);
}

void Row(HWND dialog, const std::u16string& operation, const std::u16string& status, float percent) {
    ProgressRow row{operation.c_str(), status.c_str(), percent};
    SendMessageW(dialog, WM_PROGRESS_ROW, 0, reinterpret_cast<LPARAM>(&row));
}

bool Render(platform::QtPresenter& presenter, HWND dialog, const std::filesystem::path& file) {
    ShowWindow(dialog, SW_SHOW);
    HandleWaitingMessages();
    const bool written = presenter.RenderToPng(dialog, file);
    if (!written)
        std::cerr << "cannot write " << file << "\n";
    return written;
}

bool RenderProgress(platform::QtPresenter& presenter, const Language& language, const std::filesystem::path& folder) {
    CGeneralProgress progress(nullptr, nullptr);
    HWND dialog = Create(104);
    if (dialog == nullptr)
        return false;
    using nubilo::Text;
    Row(dialog, Text(4419), u"ann@example.org", 0);
    Row(dialog, Text(4419), Text(4420), 0);
    Row(dialog, language.files[0], u"Uploaded", 0);
    Row(dialog, language.files[1], u"Transferring", 42.9f);
    SendMessageW(dialog, WM_PROGRESS_RANGE, 40, 0);
    SendMessageW(dialog, WM_PROGRESS_POSITION, 13, 0);
    const std::u16string status = std::u16string(u"Transferring ") + language.files[1];
    SendMessageW(dialog, WM_PROGRESS_STATUS, 0, reinterpret_cast<LPARAM>(status.c_str()));
    bool written = Render(presenter, dialog, folder / (std::string("progress_") + language.name + ".png"));
    Row(dialog, language.files[2], u"Uploaded", 0);
    SendMessageW(dialog, WM_PROGRESS_END, 0, 0);
    written = Render(presenter, dialog, folder / (std::string("progress_end_") + language.name + ".png")) && written;
    DestroyWindow(dialog);
    return written;
}

bool RenderAccount(platform::QtPresenter& presenter, const Language& language, const std::filesystem::path& folder,
                   bool signIn) {
    CreateLoginOnlineAccount account(nullptr, signIn ? u"ann@example.org" : u"");
    HWND dialog = Create(111);
    if (dialog == nullptr)
        return false;
    SetDlgItemTextW(dialog, 1038, u"secret");
    if (!signIn) {
        SetDlgItemTextW(dialog, 1037, u"ann@example.org");
        SetDlgItemTextW(dialog, 1039, u"secreT");
        SendMessageW(dialog, WM_TIMER, 1, 0);
    } else {
        SetDlgItemTextW(dialog, 1049, nubilo::Text(4406).c_str());
    }
    const bool written =
        Render(presenter, dialog, folder / ((signIn ? "sign_in_" : "account_") + std::string(language.name) + ".png"));
    DestroyWindow(dialog);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> started = platform::StartPictureTool(argc, argv);
    if (!started)
        return 2;
    const std::filesystem::path folder = *started;
    platform::QtPresenter presenter;
    platform::RegisterStandardControls();
    SkinStart(nullptr, u"Nubilo", nullptr, nullptr);
    const Language languages[] = {
        {"english", 1, {u"Report 2026.docx", u"Holiday.jpg", u"Budget.xls"}},
        {"arabic", 9, {u"تقرير 2026.docx", u"عطلة.jpg", u"الميزانية.xls"}},
        {"japanese", 6, {u"報告書 2026.docx", u"休暇.jpg", u"予算.xls"}},
    };
    int failures = 0;
    for (const Language& language : languages) {
        GetLocalization().SetLanguage(language.code);
        failures += RenderProgress(presenter, language, folder) ? 0 : 1;
        failures += RenderAccount(presenter, language, folder, false) ? 0 : 1;
        failures += RenderAccount(presenter, language, folder, true) ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
