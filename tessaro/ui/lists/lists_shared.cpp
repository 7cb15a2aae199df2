/*
 * Small helpers for the list sources: the wait cursor goes through the application object and is
 * skipped when there is none, and messages go through the program's own dialog.
 */
#include "tessaro/ui/lists/lists_shared.h"

#include "platform/ui/mfc/cwin_app.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/ui/framework/dialog_father.h"

namespace lists_shared {

void WaitCursor::Begin() {
    if (CWinApp* app = AfxGetApp())
        app->BeginWaitCursor();
}

void WaitCursor::End() {
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();
}

void WaitCursor::Restore() {
    if (CWinApp* app = AfxGetApp())
        app->RestoreWaitCursor();
}

void ShowMessage(int messageId) {
    CDialogFather::ShowMessage(GetLocalizedString(messageId), CDialogFather::ProductDisplayName(), 0, 0, 0);
}

// The cast also gives null when the item holds no object.
const tvnItem::CFolder* FolderOf(const tvnItem::CSuperItem& item) {
    return dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
}

} // namespace lists_shared
