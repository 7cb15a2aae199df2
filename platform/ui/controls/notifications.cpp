/*
 * Carries a control's messages to its parent as WM_COMMAND or WM_NOTIFY and hands the parent's
 * answer back. Both NotifyParent() forms and ParentVetoes() end in NotifyWindow(), which fills the
 * head and sends it. CustomDraw goes the same way through Send() and keeps the answers to the
 * whole paint and to the last item, so Begin() must come before the item calls and End().
 */
#include "platform/ui/controls/notifications.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

namespace platform {

LRESULT NotifyParentCommand(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return 0;
    const auto id = static_cast<WORD>(GetDlgCtrlID(control));
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR& header, UINT code) {
    return NotifyWindow(GetParent(control), control, static_cast<UINT_PTR>(GetDlgCtrlID(control)), header,
                        code);
}

LRESULT NotifyWindow(HWND target, HWND control, UINT_PTR id, NMHDR& header, UINT code) {
    // Without a target the answer is 0, which ParentVetoes() reads as consent and CustomDraw as
    // CDRF_DODEFAULT.
    if (target == nullptr)
        return 0;
    header.hwndFrom = control;
    header.idFrom = id;
    header.code = code;
    // The receiver gets the head's address, so in a larger structure the head must come first for
    // a cast to reach the fields behind it.
    return SendMessageW(target, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT NotifyParent(HWND control, UINT code) {
    NMHDR header{};
    return NotifyParent(control, header, code);
}

bool ParentVetoes(HWND control, NMHDR& header, UINT code) {
    return NotifyParent(control, header, code) != 0;
}

CustomDraw::CustomDraw(HWND control, HDC dc, const RECT& rect)
    : control_(control), dc_(dc), rect_(rect) {}

LRESULT CustomDraw::Send(NMCUSTOMDRAW& draw, DWORD stage) {
    draw.dwDrawStage = stage;
    draw.hdc = dc_;
    return NotifyParent(control_, draw.hdr, NM_CUSTOMDRAW);
}

bool CustomDraw::Begin(UINT state) {
    NMCUSTOMDRAW draw{};
    draw.rc = rect_;
    draw.uItemState = state;
    answer_ = Send(draw, CDDS_PREPAINT);
    return (answer_ & CDRF_SKIPDEFAULT) == 0;
}

bool CustomDraw::BeginItem(NMCUSTOMDRAW& item) {
    // Reset before the early return, so that ItemAnswer() does not report the answer given for an
    // earlier item.
    itemAnswer_ = CDRF_DODEFAULT;
    if (!WantsItems())
        return true;
    itemAnswer_ = Send(item, CDDS_ITEMPREPAINT);
    return (itemAnswer_ & CDRF_SKIPDEFAULT) == 0;
}

void CustomDraw::EndItem(NMCUSTOMDRAW& item) {
    if (WantsItems() && (itemAnswer_ & CDRF_NOTIFYPOSTPAINT) != 0)
        Send(item, CDDS_ITEMPOSTPAINT);
}

void CustomDraw::End() {
    if ((answer_ & CDRF_NOTIFYPOSTPAINT) == 0)
        return;
    NMCUSTOMDRAW draw{};
    draw.rc = rect_;
    Send(draw, CDDS_POSTPAINT);
}

} // namespace platform
