#include "tessaro/ui/dialogs/controller_windows.h"

#include "tessaro/ui/dialogs/file_dialogs.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"
#include "tessaro/ui/dialogs/splash_screen.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

constexpr int AnswerWhileExiting = 8;

// The simple progress window, made, centred and shown; it goes with the object.
std::unique_ptr<CSimpleProgressDlg> MakeProgressWindow(int pictureKind, int barCount) {
    auto window = std::make_unique<CSimpleProgressDlg>(pictureKind, 1, nullptr);
    // Without its window it still counts and answers, so the operation goes on.
    if (!window->Create(SimpleProgressTemplate))
        return window;
    // The second bar shows from the start when two are asked for.
    if (barCount > 1)
        window->SetMax(LONGLONG{0}, 2);
    window->CenterWindow();
    window->ShowWindow(SW_SHOW);
    window->RefreshDisplay();
    return window;
}

class ProgressWindow : public IProgressWindow {
public:
    explicit ProgressWindow(std::unique_ptr<CSimpleProgressDlg> window) : cWindow(std::move(window)) {}

    IProgress& Progress() override { return *cWindow; }
    void SetText(int line, const std::u16string& text) override { cWindow->SetTitle(text, line == 1 ? 1 : 2); }
    void SetBarMax(int bar, LONGLONG maximum) override { cWindow->SetMax(maximum, bar == 1 ? 1 : 2); }
    void IncrementBar(int bar) override { cWindow->IncrementBar(bar == 1 ? 1 : 2); }
    void StopPicture() override { cWindow->StopPictureMover(); }

private:
    std::unique_ptr<CSimpleProgressDlg> cWindow;
};

} // namespace

ControllerDialogs::ControllerDialogs() { RegisterControllerDialogs(this); }

ControllerDialogs::~ControllerDialogs() {
    if (RegisteredControllerDialogs() == this)
        RegisterControllerDialogs(nullptr);
    if (cSplash != nullptr && cSplash->GetSafeHwnd() != nullptr)
        cSplash->DestroyWindow();
}

int ControllerDialogs::AskWithDoNotAsk(const std::u16string& message, int mode, bool offerDoNotAsk, bool& doNotAsk) {
    doNotAsk = false;
    if (ApplicationIsExiting())
        return AnswerWhileExiting;
    CDisplayMessage box(mode, message, u"", nullptr);
    box.SetDoNotAskAgain(offerDoNotAsk);
    const int answer = static_cast<int>(box.DoModal());
    doNotAsk = offerDoNotAsk && box.GetCheckState() != 0;
    return answer;
}

std::unique_ptr<IProgress> ControllerDialogs::CreateSimpleProgress(int pictureKind, int barCount) {
    return MakeProgressWindow(pictureKind, barCount);
}

bool ControllerDialogs::ShowSplashScreen() {
    if (cSplash == nullptr) {
        cSplash = std::make_unique<CSimpleSplashScreen>(nullptr);
        if (!cSplash->Create(SplashTemplate)) {
            cSplash.reset();
            return false;
        }
    }
    return cSplash->ShowSplashScreen();
}

void ControllerDialogs::HideSplashScreen() {
    if (cSplash != nullptr)
        cSplash->HideSplashScreen();
}

int ControllerDialogs::ShowSmtpConfiguration(SmtpConfigurationAnswer& answer) {
    CSmtpConfiguration dialog;
    const int result = static_cast<int>(dialog.DoModal());
    if (result == IDOK)
        answer = dialog.Answer();
    return result;
}

int ControllerDialogs::EnterPassword(std::u16string& password) {
    return cPasswordPrompt ? cPasswordPrompt(password) : IDCANCEL;
}

void ControllerDialogs::SetPasswordPrompt(std::function<int(std::u16string&)> prompt) {
    cPasswordPrompt = std::move(prompt);
}

int ControllerDialogs::GetSkin() { return GetTolvaneSkin().GetSkin(); }

int ControllerDialogs::SetSkin(int skinId) { return GetTolvaneSkin().SetSkin(skinId); }

void ControllerDialogs::InitializeSkinColours(int skinId) {
    if (cSkinColours)
        cSkinColours(skinId);
}

void ControllerDialogs::SetSkinColoursLoader(std::function<void(int)> loader) { cSkinColours = std::move(loader); }

CopyWindows::CopyWindows() { RegisterCopyWindows(this); }

CopyWindows::~CopyWindows() {
    if (RegisteredCopyWindows() == this)
        RegisterCopyWindows(nullptr);
}

std::unique_ptr<IProgressWindow> CopyWindows::CreateProgressWindow(int pictureKind, int barCount) {
    return std::make_unique<ProgressWindow>(MakeProgressWindow(pictureKind, barCount));
}

int CopyWindows::ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                                   std::list<std::u16string>& selection) {
    CVistaFileDialog dialog(TRUE, text, u"", nullptr);
    return dialog.DoModalOpenFile(multipleSelection, selection);
}
