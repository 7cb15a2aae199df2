/*
 * Hides option-page controls and moves others up by the accumulated offset; ids without a control
 * are ignored.
 */
#include "tessaro/ui/framework/option_father.h"

#include "tessaro/ui/framework/layout_utilities.h"

void COptionFather::HideControl(int id) {
    if (CWnd* control = GetDlgItem(id))
        control->ShowWindow(SW_HIDE);
}

void COptionFather::ShiftControl(int id) {
    CWnd* control = GetDlgItem(id);
    RECT rect{};
    if (control == nullptr || !WindowRectInParent(control->GetSafeHwnd(), rect))
        return;
    // With an offset of 30, a top of 100 becomes 74.
    control->MoveWindow(rect.left, rect.top - cLayoutOffset + 4, rect.right - rect.left, rect.bottom - rect.top);
}
