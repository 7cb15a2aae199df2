/*
 * Builds a factory, a controller and a frame for one run, shows the frame modally and returns its
 * end code, with the inner block destroying the frame and then the controller while the factory
 * still exists.
 */
#include "tessaro/ui/setup/setup_wizard.h"

#include "tessaro/ui/setup/services_dialog.h"
#include "tessaro/ui/setup/setup_controller.h"
#include "tessaro/ui/setup/setup_factory.h"
#include "tessaro/ui/setup/setup_frame.h"
#include "tessaro/ui/setup/step_controllers.h"

#include <memory>

int SetUpWizard::Run(const SetUpRequest& request) {
    std::unique_ptr<CSetUpDialogFactory> factory;
    if (request.automatic)
        factory = std::make_unique<CSetUpAutomaticDialogFactory>(request.password, request.hint, request.profile);
    else
        factory = std::make_unique<CSetUpDialogFactory>();
    int result = 0;
    {
        CSetUpController controller(*factory, request.skipEULA, request.skipInstaller, request.automatic);
        CSetUpContainerDialog frame(controller);
        // Before DoModal, so the factory knows the parent window by the time the frame runs.
        factory->SetPageParent(&frame);
        result = static_cast<int>(frame.DoModal());
        // The pages go with the controller, before the frame.
        factory->ReleaseAll();
    }
    return result;
}

void RegisterSetUpWizardParts() {
    RegisterSetUpSyncController();
    RegisterServicesOptionsDialog();
}
