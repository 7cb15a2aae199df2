/*
 * Runs the wizard's first synchronisation and serves two smaller steps, the Next button's state
 * and the folder sizes. StartFirstSync installs Skype if the options ask for it, launches the run
 * through an adapter over the progress page, then replaces the launch result with the last step's
 * failure code. Only a final 0 is saved as done. The end is told to the observers after that,
 * through the page's wait or directly.
 */
#include "tessaro/ui/setup/step_controllers.h"

#include "tessaro/controller/action_manager.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/interfaces/sync_progress_window.h"
#include "tessaro/ui/framework/log_list.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/setup_notification.h"

#include <optional>

namespace {

constexpr int kAllKinds = 15;

// Null when there is no manager or it reports a nonzero status, so callers must check the result.
tvnSync::IProfile* CurrentProfile() {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

// The wizard's progress page as the synchronisation's window: its steps share the bar,
// its action list gets the run's lines and its picture stops at the end. The wait for
// the user stays the step's own, after the run has been recorded.
class WizardSyncWindow : public ISyncProgressWindow {
public:
    explicit WizardSyncWindow(CProgress& page) : cPage(page) {}

    using IProgress::SetMax;
    void Reset() override { cPage.Reset(); }
    void Begin() override { cPage.Begin(); }
    void SetMax(LONGLONG maximum) override { cPage.SetMax(maximum); }
    void IncrementBar() override { cPage.IncrementBar(); }
    bool IsCancelled() override { return cPage.IsCancelled(); }
    bool ShouldContinue() override { return cPage.ShouldContinue(); }
    void RefreshDisplay() override { cPage.RefreshDisplay(); }
    void PleaseWait() override { cPage.PleaseWait(); }
    void SetTitle(std::u16string title) override { cPage.SetTitle(std::move(title)); }
    bool Stop() override { return cPage.Stop(); }

    void SetStepWeight(int step, int weight) override {
        // Steps 1 to 3 land in slots 0 to 2 and others are ignored. The page gets all three
        // weights each time: if step 2 is set to 40 first, it receives 0, 40, 0.
        if (step < 1 || step > 3)
            return;
        cWeights[step - 1] = static_cast<DWORD>(weight);
        cPage.SetPhaseWeights(cWeights[0], cWeights[1], cWeights[2]);
    }
    void SetStep(int step) override { cPage.SetPhase(step); }
    bool IsStopped() override { return cPage.IsCancelled(); }
    void StopAnimation() override { cPage.StopPictureMover(); }
    void ScrollToEnd() override {
        if (CListCtrl* list = List(); list && list->GetItemCount() > 0)
            list->EnsureVisible(list->GetItemCount() - 1, FALSE);
    }
    void WaitUntilUserAction() override {}
    int GetContainerResult() override { return 0; }
    int InsertLogRow(int row, const std::u16string& text, int image) override {
        CListCtrl* list = List();
        // Without a list the requested row is handed back, so the caller still has a row number to
        // go on with.
        return list ? LogListOfControl(*list).InsertItem(row, text, image, 0) : row;
    }
    void SetLogText(int row, int column, const std::u16string& text) override {
        if (CListCtrl* list = List())
            list->SetItemText(row, column, text.c_str());
    }

private:
    CListCtrl* List() {
        // The window is checked before its control is looked up; the cast also gives null if the
        // control is not a list.
        return cPage.GetSafeHwnd() ? dynamic_cast<CListCtrl*>(cPage.GetDlgItem(ProgressLogList)) : nullptr;
    }

    CProgress& cPage;
    DWORD cWeights[3] = {0, 0, 0};
};

} // namespace

void COptionsController::SetNextEnabled(bool enabled) {
    using N = CSetUpControllerNotification;
    N buttons(N::EVENT_BUTTON_STATE_CHANGE);
    buttons.SetBackState(N::BUTTON_KEEP);
    buttons.SetNextState(enabled ? N::BUTTON_SHOW : N::BUTTON_DISABLE);
    SetChanged();
    NotifyObservers(&buttons);
}

void CFileOptionsController::UpdateExtensions(tvnDB::CFileDB* files) {
    tvnSync::IProfile* profile = CurrentProfile();
    tvnSync::CSyncOption* options = profile ? profile->GetSyncOption() : nullptr;
    if (options == nullptr || files == nullptr)
        return;
    tvnSync::FolderList folders;
    // The list goes back through FreeFolderList at the end, so an early return added to the loop
    // would skip that.
    options->GetSelectedFolderList(folders);
    int count = 0;
    for (tvnItem::CFolder* folder : folders) {
        // Only entries with bit 512 set are measured and written back: a type of 513 passes, 256
        // does not.
        if (folder != nullptr && (folder->GetcItemType() & 512) != 0) {
            files->GetFolderSize(folder);
            options->UpdateFolder(folder);
            if (count % 5 != 0)
                PumpMessages();
        }
        ++count;
    }
    options->FreeFolderList(folders);
}

// Only a reference is kept, so the progress object must outlive the controller.
CSyncController::CSyncController(IProgress& progress) : cProgress(progress) {}

CSyncController::~CSyncController() {
    if (cObservingSkype) {
        // Leaves the manager's observer list, which would otherwise still point to this object
        // after its destruction.
        if (CSkypeManager* skype = CServiceController::GetInstance()->GetSkypeService())
            skype->DeleteObserver(this);
    }
}

void CSyncController::StartFirstSync() {
    tvnSync::IProfile* profile = CurrentProfile();
    tvnSync::CSyncOption* options = profile ? profile->GetSyncOption() : nullptr;
    if (options != nullptr && options->GetUseSkype())
        InstallSkype();
    auto* page = dynamic_cast<CProgress*>(&cProgress);
    std::optional<WizardSyncWindow> window;
    // Only a CProgress page gets the adapter, which lives until this method returns; any other
    // progress object is passed to the run as it is.
    if (page != nullptr)
        window.emplace(*page);
    IProgress* progress = window ? static_cast<IProgress*>(&*window) : &cProgress;
    cResult = gActionManager ? gActionManager->LaunchSynchronization(progress, kAllKinds, 1, true)
                             : CodeMissingArgument;
    TraceWrite(20, u"CSyncController::StartFirstSync result <%d>", cResult);
    // A failed launch ends here: nothing is recorded, and the observers are not told of an end.
    if (cResult != 0)
        return;
    // A step that failed was told to the user: the run is over, but it is not the first
    // synchronisation done, so the next start runs it again.
    cResult = gActionManager ? gActionManager->GetLastSyncFailure() : 0;
    // The action list says what failed: the source's path, the code behind a double click.
    if (cResult != 0 && page != nullptr) {
        tvnItem::CSuperItem line(512);
        // The manager cannot be null here, since without one cResult was set to 0 just above.
        line.SetcId(gActionManager->GetLastSyncFailurePath());
        page->GetLog().AddAction(cResult, 64, *line.GetItem());
    }
    // Recorded whatever the window's state: the user may close it before reading it.
    if (options != nullptr && cResult == 0) {
        // The flag is set before the save so that the stored options include it.
        options->SetFirstSyncDone(true);
        options->SaveModifications();
    }
    // This window is the page itself, not the adapter of the same name above, whose wait does
    // nothing. Without a page there is nothing to wait on, so the observers are told at once.
    if (auto* window = dynamic_cast<CProgress*>(&cProgress))
        window->WaitUntilUserAction(cResult != 0);
    else
        NotifyFinished();
}

void CSyncController::NotifyFinished() {
    CSyncNotification over(EVENT_SYNC_FINISHED);
    SetChanged();
    NotifyObservers(&over);
}

void CSyncController::InstallSkype() {
    CServiceController* services = CServiceController::GetInstance();
    if (CSkypeManager* skype = services->GetSkypeService()) {
        // Observing starts before the installation is launched, so that events raised during it
        // reach Update. The flag tells the destructor that there is something to undo.
        skype->AddObserver(this);
        cObservingSkype = true;
    }
    if (auto* window = dynamic_cast<CProgress*>(&cProgress)) {
        window->GetLog().Initialize();
        tvnItem::CSuperItem line(512);
        line.SetcId(CDialogFather::MessageText(4616));
        window->GetLog().AddAction(0, 64, *line.GetItem());
    }
    services->InstallSkype(false);
}

void CSyncController::Update(Observable*, INotification* notification) {
    auto* window = dynamic_cast<CProgress*>(&cProgress);
    // The cast also turns away a null notification, so GetEvent below has an object to work on.
    if (window == nullptr || dynamic_cast<CSkypeInstallNotification*>(notification) == nullptr)
        return;
    const int event = notification->GetEvent();
    if (event != 3 && event != 4)
        return;
    tvnItem::CSuperItem line(512);
    // Event 3 logs text 4617 and event 4 logs 4632; the check above has dropped the rest.
    line.SetcId(CDialogFather::MessageText(event == 3 ? 4617 : 4632));
    window->GetLog().AddAction(0, 128, *line.GetItem());
}

// The maker captures nothing and builds a new controller on each call, tied to the progress object
// it is given.
void RegisterSetUpSyncController() {
    RegisterSyncStepControllerMaker(
        [](IProgress& progress) -> std::unique_ptr<ISyncStepController> { return std::make_unique<CSyncController>(progress); });
}
