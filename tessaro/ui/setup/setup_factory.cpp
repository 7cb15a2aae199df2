/*
 * Builds the page windows that the controller asks for and keeps each in a slot until Release
 * empties it. A create method either fills an empty slot and returns the same page from then on,
 * or empties the slot first to get a fresh page. The automatic variant replaces only the password
 * page, with one made from given texts.
 */
#include "tessaro/ui/setup/setup_factory.h"

#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/setup/install_page.h"
#include "tessaro/ui/setup/password_pages.h"
#include "tessaro/ui/setup/settings_page.h"
#include "tessaro/ui/setup/skype_page.h"
#include "tessaro/ui/setup/welcome_page.h"

namespace {

template <typename Page> Page* Created(Page* page, UINT templateId, CWnd* parent) {
    page->Create(templateId, parent);
    return page;
}

} // namespace

// In a destructor, virtual calls reach only this class's versions, so a subclass's override of
// Release or ReleaseAll is not run from here.
CSetUpDialogFactory::~CSetUpDialogFactory() { ReleaseAll(); }

ISetUpChildDialog* CSetUpDialogFactory::CreateWelcomePage() {
    Release(cWelcome);
    cWelcome = Created(new WelcomeScreen(), WelcomeScreen::IDD, cParent);
    return cWelcome;
}

ISetUpChildDialog* CSetUpDialogFactory::CreateInstallPage() {
    if (cInstall == nullptr)
        cInstall = Created(new CDialogInstall(), CDialogInstall::IDD, cParent);
    return cInstall;
}

ISetUpChildDialog* CSetUpDialogFactory::CreatePasswordPage() {
    Release(cPassword);
    cPassword = Created(new CCreatePassWord(CCreatePassWord::WizardMode), CCreatePassWord::IDD, cParent);
    return cPassword;
}

ISetUpChildDialog* CSetUpDialogFactory::CreateOptionsPage(Observer* wizard) {
    if (cOptions == nullptr) {
        auto* page = new CAllOptions();
        // Attached before Create, so the observer is in place while the window is being made.
        // Later calls return the existing page and do not use their argument.
        page->AttachContainer(wizard);
        cOptions = Created(page, CAllOptions::IDD, cParent);
    }
    return cOptions;
}

ISetUpChildDialog* CSetUpDialogFactory::CreateSkypePage() {
    if (cSkype == nullptr)
        cSkype = Created(new CSkypeDialog(), CSkypeDialog::IDD, cParent);
    return cSkype;
}

ISetUpChildDialog* CSetUpDialogFactory::CreateSyncPage() {
    if (cSync == nullptr) {
        auto* progress = new CProgress(1, 1, 0, 0, nullptr);
        progress->Create(165, cParent);
        // A page of the frame: no caption or border of its own.
        progress->ModifyStyle(WS_POPUP | WS_CAPTION | DS_MODALFRAME, WS_CHILD);
        cSync = progress;
    }
    return cSync;
}

// Takes the slot by reference and leaves it null, so a second release does nothing and the next
// create call builds a new page.
void CSetUpDialogFactory::Release(ISetUpChildDialog*& page) {
    if (page == nullptr)
        return;
    // Set ahead of the messages that DestroyWindow sends to the page.
    page->cReleased = true;
    if (auto* window = dynamic_cast<CWnd*>(page); window && window->GetSafeHwnd())
        window->DestroyWindow();
    delete page;
    page = nullptr;
}

void CSetUpDialogFactory::ReleaseAll() {
    Release(cWelcome);
    Release(cInstall);
    Release(cPassword);
    Release(cOptions);
    Release(cSkype);
    Release(cSync);
}

CSetUpAutomaticDialogFactory::CSetUpAutomaticDialogFactory(std::u16string password, std::u16string hint,
                                                           std::u16string profile)
    : cPasswordText(std::move(password)), cHint(std::move(hint)), cProfile(std::move(profile)) {}

// Keeps its page until it is released, where the base class builds a new one on each call, and
// creates no window for it here.
ISetUpChildDialog* CSetUpAutomaticDialogFactory::CreatePasswordPage() {
    if (cPassword == nullptr)
        cPassword = new AutomaticCreatePassword(cPasswordText, cHint, cProfile);
    return cPassword;
}
