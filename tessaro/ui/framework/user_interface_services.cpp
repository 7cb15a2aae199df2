/*
 * Ties the start-up and take-down of the user interface to one object. Construction registers the
 * warning sink and the folder picker, Start brings up the skin and the tray window, and the
 * destructor withdraws whatever is still its own. The windows manager is only borrowed and never
 * deleted here.
 */
#include "tessaro/ui/framework/user_interface_services.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/tray_dialog.h"

UserInterfaceServices::UserInterfaceServices() {
    RegisterUserWarnings(&cWarnings);
    RegisterFolderPicker(&cFolderPicker);
}

UserInterfaceServices::~UserInterfaceServices() {
    // Start sets the flag even when the skin kit did not load, because the tray window is made
    // either way and has to be destroyed.
    if (cStarted) {
        CTrayDialog::DestroyTrayDialog();
        GetTolvaneSkin().UnLoadSkinLib();
    }
    // Someone who registered after us keeps their registration.
    if (RegisteredWindowsManager() == cWindowsManager && cWindowsManager != nullptr)
        RegisterWindowsManager(nullptr);
    if (RegisteredUserWarnings() == &cWarnings)
        RegisterUserWarnings(nullptr);
    if (RegisteredFolderPicker() == &cFolderPicker)
        RegisterFolderPicker(nullptr);
}

void UserInterfaceServices::SetWindowsManager(IWindowsManager* manager) {
    cWindowsManager = manager;
    RegisterWindowsManager(manager);
}

int UserInterfaceServices::Start() {
    CTolvaneSkin& skin = GetTolvaneSkin();
    const int started = skin.LoadSkinLib();
    if (started == 0) {
        skin.LoadSplahScreenSkin();
        IBrandingDealer* branding = GetBrandingDealer();
        skin.SetSkin(branding != nullptr ? branding->GetSkinId() : TolvaneSkinId);
    }
    CTrayDialog::CreateTrayDialog();
    cStarted = true;
    return started;
}
