/*
 * Steers the set-up wizard through its pages. Initialize works out which steps apply and gives the
 * window their titles and pictures; it must run before Start, which opens the first step. OnNext
 * and OnBack move through cSteps by SetStep, which closes the old page, creates the new one
 * through the factory and tells the observers. Pages report back through Update, which can change
 * the buttons or move on, and OnClose undoes an unfinished profile.
 */
#include "tessaro/ui/setup/setup_controller.h"

#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/drive_detection.h"

namespace {

struct StepRow {
    CSetUpController::Step step;
    int title;
    int picture;
};

// Positions are counted in the order of these rows, but cSteps is a map and is walked in the order
// of the Step values. The two orders have to agree, or the highlighted step would not match the
// page.
constexpr StepRow kSteps[] = {
    {CSetUpController::StepWelcome, 1619, 598}, {CSetUpController::StepInstall, 872, 599},
    {CSetUpController::StepPassword, 880, 600}, {CSetUpController::StepOptions, 1622, 601},
    {CSetUpController::StepSkype, 1622, 615},   {CSetUpController::StepSync, 1623, 602},
};

constexpr int kFirstNumberBitmap = 582;

using N = CSetUpControllerNotification;

} // namespace

// The destructor still calls ReleaseAll on the factory, so the factory must outlive the
// controller.
CSetUpController::CSetUpController(ISetUpDialogFactory& factory, bool skipLicence, bool skipInstaller,
                                   bool automatic)
    : cSkipWelcome(skipLicence), cSkipLicenceSwitch(skipLicence), cSkipInstall(skipInstaller),
      cAutomatic(automatic), cFactory(factory) {
    cCurrentPosition = cSteps.end();
}

CSetUpController::~CSetUpController() { cFactory.ReleaseAll(); }

bool CSetUpController::RunsFromRemovableDrive() { return IsRunningFromRemovableDrive(); }

// A missing Skype service counts as not installed, so the Skype step is then shown.
bool CSetUpController::IsSkypeInstalled() {
    CSkypeManager* skype = CServiceController::GetInstance()->GetSkypeService();
    return skype != nullptr && skype->IsServiceInstalled();
}

bool CSetUpController::ShowsWelcomeStep() { return true; }

// numbers and pictures are emptied first, while titles only grows, so the caller passes an empty
// list. The current profile is remembered before any page can make a new one, because OnClose
// compares against it.
void CSetUpController::Initialize(std::list<int>& titles, std::vector<int>& numbers, std::vector<int>& pictures) {
    numbers.clear();
    pictures.clear();
    cSteps.clear();
    cCurrentPosition = cSteps.end();
    cHasCurrent = false;
    cProfileBefore = nullptr;
    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance())
        manager->GetCurrentProfile(cProfileBefore);
    // The skip flags are only ever switched on here, so a second call keeps what the first one
    // decided.
    if (!ShowsWelcomeStep() || cSkipLicenceSwitch)
        cSkipWelcome = true;
    if (RunsFromRemovableDrive())
        cSkipInstall = true;
    const bool skypeInstalled = IsSkypeInstalled();
    unsigned shown = 0;
    for (const StepRow& row : kSteps) {
        const bool show = (row.step == StepWelcome && !cSkipWelcome) || (row.step == StepInstall && !cSkipInstall) ||
                          (row.step == StepPassword && !cAutomatic) || row.step == StepOptions ||
                          (row.step == StepSkype && !skypeInstalled) || row.step == StepSync;
        if (!show)
            continue;
        titles.push_back(row.title);
        // Hidden steps take no number. With welcome and Skype left out, install, password, options
        // and synchronisation get positions 0 to 3 and bitmaps 582, 584, 586 and 588.
        numbers.push_back(kFirstNumberBitmap + 2 * static_cast<int>(shown));
        pictures.push_back(row.picture);
        cSteps[row.step] = shown++;
    }
}

int CSetUpController::Start() {
    if (cSteps.empty())
        return 0;
    return SetStep(cSteps.begin());
}

// The notification usually lives in the calling method's frame, so an observer must not keep the
// pointer.
void CSetUpController::Send(CSetUpControllerNotification& notification) {
    SetChanged();
    NotifyObservers(&notification);
}

void CSetUpController::SendButtons(int back, int next) {
    N buttons(N::EVENT_BUTTON_STATE_CHANGE);
    buttons.SetBackState(back);
    buttons.SetNextState(next);
    Send(buttons);
}

int CSetUpController::SetStep(std::map<Step, unsigned>::iterator position) {
    // The old page may refuse to close; the position then stays where it was and the answer goes
    // back to the caller.
    if (const int refused = SetChildDialog(position->first); refused != 0)
        return refused;
    // Leaving the last page may pump messages, the user's close among them.
    if (cClosed)
        return 0;
    cCurrentPosition = position;
    cCurrent = position->first;
    cHasCurrent = true;
    N change(N::EVENT_STEP_CHANGE);
    change.SetPage(cPage);
    change.SetStepIndex(position->second);
    Send(change);

    int back = N::BUTTON_SHOW;
    int next = N::BUTTON_SHOW;
    // Defaults for a first step. The switch below overrides them, so a password step that comes
    // first still gets its own buttons.
    if (position == cSteps.begin()) {
        back = N::BUTTON_HIDE;
        next = N::BUTTON_DISABLE;
    }
    switch (position->first) {
    case StepPassword:
        back = N::BUTTON_DISABLE;
        next = N::BUTTON_NEXT;
        break;
    case StepOptions:
        back = N::BUTTON_DISABLE;
        next = N::BUTTON_KEEP;
        break;
    case StepSkype:
        back = N::BUTTON_DISABLE;
        next = N::BUTTON_DISABLE;
        break;
    case StepSync:
        back = N::BUTTON_HIDE;
        next = N::BUTTON_HIDE;
        break;
    default:
        break;
    }
    SendButtons(back, next);
    // Comes after the default buttons, so a button state that the page sends from here is not
    // overwritten by them.
    if (cPage)
        cPage->OnActivate();
    return 0;
}

int CSetUpController::SetChildDialog(Step step) {
    if (cPage) {
        // The direction decides which closing method is asked, so cGoingBack must be set before
        // SetStep. A non-zero answer stops everything before a new page is made.
        const int answer = cGoingBack ? cPage->CloseOnBack() : cPage->CloseOnNext();
        if (answer != 0)
            return answer;
    }
    ISetUpChildDialog* page = nullptr;
    switch (step) {
    case StepWelcome:
        page = cFactory.CreateWelcomePage();
        break;
    case StepInstall:
        page = cFactory.CreateInstallPage();
        break;
    case StepPassword:
        page = cFactory.CreatePasswordPage();
        if (auto* observable = dynamic_cast<Observable*>(page))
            observable->AddObserver(this);
        break;
    case StepOptions:
        page = cFactory.CreateOptionsPage(this);
        break;
    case StepSkype:
        if (IWindowsManager* windows = RegisteredWindowsManager())
            windows->HidePleaseWait();
        page = cFactory.CreateSkypePage();
        break;
    case StepSync:
        page = cFactory.CreateSyncPage();
        break;
    }
    cPage = page;
    // The options page was given the controller when it was created, so it is left out here.
    if (step != StepOptions && cPage)
        cPage->AttachContainer(this);
    return 0;
}

int CSetUpController::OnNext() {
    // A click or a page's notification that arrives while a step change is still running is
    // dropped, so steps cannot nest.
    if (cBusy || cClosed)
        return 0;
    cBusy = true;
    int result = 0;
    // Once the synchronisation has finished, Next no longer moves but ends the set-up, whatever
    // the page answers.
    if (cFinished) {
        if (cPage)
            cPage->CloseOnNext();
        N end(N::EVENT_END_SETUP);
        Send(end);
    } else {
        cGoingBack = false;
        if (cHasCurrent) {
            auto next = std::next(cCurrentPosition);
            if (next != cSteps.end())
                result = SetStep(next);
        }
    }
    cBusy = false;
    return result;
}

int CSetUpController::OnBack() {
    if (cBusy || cClosed)
        return 0;
    cBusy = true;
    int result = 0;
    if (cFinished) {
        if (cPage)
            cPage->CloseOnBack();
        N close(N::EVENT_CLOSE_SETUP);
        Send(close);
    } else if (!cHasCurrent || cCurrentPosition == cSteps.begin()) {
        result = BackAtFirstStep;
    } else {
        cGoingBack = true;
        // On the options step Back does nothing and returns 0, so the password page is not reached
        // again.
        if (cCurrent != StepOptions)
            result = SetStep(std::prev(cCurrentPosition));
    }
    cBusy = false;
    return result;
}

// The notification's type selects the reaction, and event numbers have meaning only within their
// type. Anything unknown falls through without effect.
void CSetUpController::Update(Observable*, INotification* notification) {
    if (notification == nullptr)
        return;
    if (dynamic_cast<CLicenceAgreementNotification*>(notification))
        SendButtons(N::BUTTON_KEEP, notification->GetEvent() == 1 ? N::BUTTON_SHOW : N::BUTTON_DISABLE);
    if (dynamic_cast<CSkypeLANotification*>(notification)) {
        const int event = notification->GetEvent();
        SendButtons(N::BUTTON_KEEP, event == 3 ? N::BUTTON_NEXT : event == 4 ? N::BUTTON_SKIP : N::BUTTON_KEEP);
    }
    if (dynamic_cast<CInstallNotification*>(notification) && notification->GetEvent() == 1)
        OnNext();
    if (dynamic_cast<CSetUpChildNotification*>(notification) && notification->GetEvent() == 1)
        OnNext();
    if (dynamic_cast<CSyncNotification*>(notification) && notification->GetEvent() == EVENT_SYNC_FINISHED) {
        N finished(N::EVENT_SETUP_FINISHED);
        Send(finished);
        cFinished = true;
        // The finish can arrive while OnNext is still running, for example from within the page's
        // OnActivate. Clearing the flag lets the closing buttons work at once.
        cBusy = false;
    }
    // Button changes from a page are passed on to the controller's own observers.
    if (auto* buttons = dynamic_cast<N*>(notification);
        buttons && buttons->GetEvent() == N::EVENT_BUTTON_STATE_CHANGE)
        Send(*buttons);
}

void CSetUpController::OnClose() {
    // Set first, so that OnNext and OnBack do nothing and a running SetStep stops while the page
    // closes.
    cClosed = true;
    if (cPage)
        cPage->CloseOnBack();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return;
    if (cHasCurrent && cCurrent == StepOptions)
        manager->CloseCurrentProfile();
    // A set-up given up leaves no half-made profile behind for the next start to find.
    tvnSync::IProfile* made = nullptr;
    // A profile that was already current at Initialize is kept, since the pointers are then equal.
    // If there was none, any current profile counts as made by this set-up.
    if (!cFinished && manager->GetCurrentProfile(made) == 0 && made != nullptr && made != cProfileBefore)
        manager->RemoveCurrentProfile();
}
