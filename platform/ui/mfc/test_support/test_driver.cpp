#include "platform/ui/mfc/test_support/test_driver.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/cwnd.h"

namespace platform::testing {

bool TestDriver::PreTranslate(MSG& message) {
    if (platform::InModalLoop())
        return platform::PreTranslateInInnermostModalLoop(message);
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(&message) != FALSE;
    return CWnd::WalkPreTranslateTree(nullptr, &message) != FALSE;
}

void TestDriver::AfterIdle() {
    // As the program's own loop does, temporary window objects go only at the idle of
    // the outer loop: code running inside a modal loop still holds the ones it took.
    if (!platform::InModalLoop())
        CWnd::DeleteTempMap();
}

} // namespace platform::testing
