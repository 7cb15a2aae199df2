/*
 * Gives wizard pages notice of language changes for as long as they exist, and gives a sync page
 * the controller that a registered maker builds for it.
 */
#include "tessaro/ui/framework/sync_dialog.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/windows_manager.h"

namespace {
SyncStepControllerMaker controllerMaker;
} // namespace

ISetUpChildDialog::ISetUpChildDialog() { GetLocalization().AddObserver(this); }

ISetUpChildDialog::~ISetUpChildDialog() { GetLocalization().DeleteObserver(this); }

void ISetUpChildDialog::Update(Observable*, INotification* notification) {
    // The cast yields null for other kinds of notification, which are ignored.
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    if (language != nullptr && language->GetEvent() == EVENT_LANGUAGE_CHANGED)
        OnLanguageChanged();
}

void RegisterSyncStepControllerMaker(SyncStepControllerMaker maker) { controllerMaker = std::move(maker); }

ISyncDialog::ISyncDialog() {
    // A page built before a maker is registered has no controller, and the later calls skip it;
    // registering afterwards does not change that page.
    if (controllerMaker)
        cSyncController = controllerMaker(*this);
}

ISyncDialog::~ISyncDialog() { cSyncController.reset(); }

void ISyncDialog::AttachContainer(Observer* observer) {
    if (cSyncController)
        cSyncController->AddObserver(observer);
}

void ISyncDialog::OnActivate() {
    ISetUpChildDialog::OnActivate();
    if (IWindowsManager* manager = RegisteredWindowsManager())
        manager->HidePleaseWait();
    if (cSyncController)
        cSyncController->StartFirstSync();
}
