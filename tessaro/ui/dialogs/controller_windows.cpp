/*
 * Makes and drives the windows a controller asks for through interfaces: message box, progress
 * windows, splash screen, file chooser and the synchronisation's progress page in its container.
 * The three public classes register themselves on construction and unregister on destruction, and
 * the progress windows they hand out are owned by the caller. Small adapters in the unnamed
 * namespace translate interface calls into calls on the dialogs. The progress windows also hold an
 * object that gives the display its turns while the operation pumps messages.
 */
#include "tessaro/ui/dialogs/controller_windows.h"

#include "platform/ui/mfc/app_access.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/dialogs/file_dialogs.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"
#include "tessaro/ui/dialogs/splash_screen.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

// Returned without showing a box while the program exits, so callers of AskWithDoNotAsk must be
// ready for it besides the box's own answers.
constexpr int AnswerWhileExiting = 8;

// The simple progress window of a long operation: its pumps let the display in, so
// that it reaches the screen and its Stop can be pressed.
class LiveSimpleProgress : public CSimpleProgressDlg {
public:
    using CSimpleProgressDlg::CSimpleProgressDlg;

private:
    // Held as a member so that the display's turns begin and end with this window.
    DisplayTurnsWhilePumping cLive;
};

// The simple progress window, made, centred and shown; it goes with the object.
std::unique_ptr<CSimpleProgressDlg> MakeProgressWindow(int pictureKind, int barCount) {
    std::unique_ptr<CSimpleProgressDlg> window = std::make_unique<LiveSimpleProgress>(pictureKind, 1, nullptr);
    // Without its window it still counts and answers, so the operation goes on.
    if (!window->Create(SimpleProgressTemplate))
        return window;
    // The second bar shows from the start when two are asked for.
    if (barCount > 1)
        window->SetMax(LONGLONG{0}, 2);
    // Centred while still hidden, so the user does not see the window jump; the refresh then draws
    // it before the operation starts its work.
    window->CenterWindow();
    window->ShowWindow(SW_SHOW);
    window->RefreshDisplay();
    return window;
}

// Adapts the simple progress window to the copy commands' interface and owns it, so the reference
// from Progress is valid only while this object lives. A line or bar number other than 1 means the
// second one.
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

// The synchronisation's progress window as the controller drives it, in its container.
class ShownSyncProgress : public ISyncProgressWindow {
public:
    // The container starts without a page, because Open must create both windows first;
    // withBackButtons becomes its finish mode. The listener is kept by reference, so the
    // SyncWindows that owns it must outlive this object.
    ShownSyncProgress(bool withBackButtons, const SyncWindows::ShownListener& onShown)
        : cContainer(nullptr, true, withBackButtons, nullptr), cProgress(1, 1, 0, 1, nullptr), cOnShown(onShown) {}
    // The page goes first, since destroying the container's window would take its child windows
    // along. The handle checks also cover an Open that failed halfway.
    ~ShownSyncProgress() override {
        if (cProgress.GetSafeHwnd() != nullptr)
            cProgress.DestroyWindow();
        if (cContainer.GetSafeHwnd() != nullptr)
            cContainer.DestroyWindow();
    }
    ShownSyncProgress(const ShownSyncProgress&) = delete;
    ShownSyncProgress& operator=(const ShownSyncProgress&) = delete;

    bool Open() {
        // The container must exist first because it is the page's parent. On failure, whatever was
        // created is left to the destructor.
        if (!cContainer.Create(ContainerTemplate) || !cProgress.Create(ProgressTemplate, &cContainer))
            return false;
        // A page of the container: no caption or border of its own.
        cProgress.ModifyStyle(WS_POPUP | WS_CAPTION | DS_MODALFRAME, WS_CHILD);
        // Sizes the container to the page and puts the buttons in their columns, so moving the
        // buttons down has to come after it.
        cContainer.AttachChild(&cProgress);
        PlaceButtonsBelowThePage();
        cContainer.CenterWindow();
        cContainer.ShowWindow(SW_SHOW);
        // Lets the pending messages through, so the window can be drawn before the listener hears
        // of it and the run begins.
        PumpMessages();
        if (cOnShown)
            cOnShown(cContainer, false);
        return true;
    }

    using IProgress::SetMax;
    void Reset() override { cProgress.Reset(); }
    void Begin() override { cProgress.Begin(); }
    void SetMax(LONGLONG maximum) override { cProgress.SetMax(maximum); }
    void IncrementBar() override { cProgress.IncrementBar(); }
    bool IsCancelled() override { return cProgress.IsCancelled(); }
    bool ShouldContinue() override { return cProgress.ShouldContinue(); }
    void RefreshDisplay() override { cProgress.RefreshDisplay(); }
    void PleaseWait() override { cProgress.PleaseWait(); }
    void SetTitle(std::u16string title) override { cProgress.SetTitle(std::move(title)); }
    bool Stop() override { return cProgress.Stop(); }

    // The page takes the three weights together, so they are remembered here and passed on again
    // at each change. Weight 100 for step 1 and then for step 3 sends (100, 0, 0) and then (100,
    // 0, 100). Steps outside 1 to 3 are ignored.
    void SetStepWeight(int step, int weight) override {
        if (step < 1 || step > 3)
            return;
        cWeights[step - 1] = static_cast<DWORD>(weight);
        cProgress.SetPhaseWeights(cWeights[0], cWeights[1], cWeights[2]);
    }
    void SetStep(int step) override { cProgress.SetPhase(step); }
    // Closing the window at the end stops it too; only a stop before the end is the user's.
    bool IsStopped() override { return cEnded ? cStoppedBeforeEnd : cProgress.IsCancelled(); }
    void StopAnimation() override { cProgress.StopPictureMover(); }
    void ScrollToEnd() override { cProgress.ScrollLogToEnd(); }
    // Ends the run and blocks until the user closes the report. The stop state is recorded before
    // the wait, because closing the report also cancels the page, and a repeated call keeps the
    // first record.
    void WaitUntilUserAction() override {
        if (!cEnded)
            cStoppedBeforeEnd = cProgress.IsCancelled();
        cEnded = true;
        // The container offers its button to close the report, with or without a
        // wizard's controller behind the window.
        CSyncNotification over(EVENT_SYNC_FINISHED);
        // Called directly with no source: the container needs just the event to show Next, and
        // Back as well in finish mode.
        cContainer.Update(nullptr, &over);
        if (cOnShown && cContainer.GetSafeHwnd() != nullptr)
            cOnShown(cContainer, true);
        cProgress.WaitUntilUserAction();
    }
    // Only Back gives 2. Next and the close box both leave the container's result at 1, which
    // becomes 0 here.
    int GetContainerResult() override { return cContainer.GetResult() == 2 ? 2 : 0; }
    int InsertLogRow(int row, const std::u16string& text, int image) override {
        return cProgress.LogList().InsertItem(row, text, image, 0);
    }
    void SetLogText(int row, int column, const std::u16string& text) override {
        cProgress.LogList().SetItemText(row, column, text);
    }

private:
    // The container keeps its buttons where its template has them, which the grown
    // page's action list covers: they go under the page, in the band the container leaves.
    void PlaceButtonsBelowThePage() {
        RECT page{};
        // Without a measurable page the buttons stay where the container put them.
        if (!WindowRectInParent(cProgress.GetSafeHwnd(), page))
            return;
        for (int id : {ContainerNextButton, ContainerBackButton}) {
            CWnd* button = cContainer.GetDlgItem(id);
            RECT place{};
            if (button == nullptr || !WindowRectInParent(button->GetSafeHwnd(), place))
                continue;
            // Only the top changes: with the page ending at 400 a button moves to 412, keeping its
            // column and size.
            button->MoveWindow(place.left, page.bottom + ButtonGap, place.right - place.left, place.bottom - place.top);
        }
    }
    static constexpr int ButtonGap = 12;

    DisplayTurnsWhilePumping cLive;
    // Declared before the page, so the page object is destroyed first, in the same order as the
    // windows.
    CContainerDialog cContainer;
    CProgress cProgress;
    const SyncWindows::ShownListener& cOnShown;
    DWORD cWeights[3] = {0, 0, 0};
    bool cEnded = false;
    bool cStoppedBeforeEnd = false;
};

} // namespace

ControllerDialogs::ControllerDialogs() { RegisterControllerDialogs(this); }

// Clears the registration only if it still points here, so an instance registered later is not
// removed by an older one.
ControllerDialogs::~ControllerDialogs() {
    if (RegisteredControllerDialogs() == this)
        RegisterControllerDialogs(nullptr);
    if (cSplash != nullptr && cSplash->GetSafeHwnd() != nullptr)
        cSplash->DestroyWindow();
}

int ControllerDialogs::AskWithDoNotAsk(const std::u16string& message, int mode, bool offerDoNotAsk, bool& doNotAsk) {
    // Set first, so the caller gets a defined value on the early return too.
    doNotAsk = false;
    if (ApplicationIsExiting())
        return AnswerWhileExiting;
    CDisplayMessage box(mode, message, u"", nullptr);
    box.SetDoNotAskAgain(offerDoNotAsk);
    const int answer = static_cast<int>(box.DoModal());
    // The tick counts only when the check box was offered, whatever state the box reports
    // otherwise.
    doNotAsk = offerDoNotAsk && box.GetCheckState() != 0;
    return answer;
}

std::unique_ptr<IProgress> ControllerDialogs::CreateSimpleProgress(int pictureKind, int barCount) {
    return MakeProgressWindow(pictureKind, barCount);
}

// Made at the first call and reused afterwards. If the window cannot be created the object is
// dropped, so a later call tries again and HideSplashScreen has nothing to hide. If only the
// painting fails, the object is kept.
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
    // The caller's answer is left untouched unless the user confirmed, and it is taken before the
    // dialog object goes out of scope.
    if (result == IDOK)
        answer = dialog.Answer();
    return result;
}

// With no prompt set the password is left as it was.
int ControllerDialogs::EnterPassword(std::u16string& password) {
    return cPasswordPrompt ? cPasswordPrompt(password) : IDCANCEL;
}

// An empty function takes the prompt away again, and EnterPassword goes back to answering Cancel.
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
    // Two layers of ownership: the adapter owns the dialog and the caller owns the adapter, so
    // dropping the result closes the window.
    return std::make_unique<ProgressWindow>(MakeProgressWindow(pictureKind, barCount));
}

int CopyWindows::ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                                   std::list<std::u16string>& selection) {
    CVistaFileDialog dialog(TRUE, text, u"", nullptr);
    return dialog.DoModalOpenFile(multipleSelection, selection);
}

SyncWindows::SyncWindows() { RegisterSyncWindows(this); }

SyncWindows::~SyncWindows() {
    if (RegisteredSyncWindows() == this)
        RegisterSyncWindows(nullptr);
}

// The first argument is not used. When Open fails, the half-made window is destroyed on return and
// the caller gets null.
std::unique_ptr<ISyncProgressWindow> SyncWindows::OpenSyncProgress(int, bool withBackButtons) {
    auto window = std::make_unique<ShownSyncProgress>(withBackButtons, cOnShown);
    if (!window->Open())
        return nullptr;
    return window;
}

// The result tells whether there was a main window to act on, not whether it was enabled before,
// which is what EnableWindow itself returns.
bool SyncWindows::EnableMainWindow(bool enable) {
    CWnd* main = AfxGetMainWnd();
    if (main == nullptr || main->GetSafeHwnd() == nullptr)
        return false;
    main->EnableWindow(enable ? TRUE : FALSE);
    return true;
}
