/*
 * Hosts one child dialog at a time in a rectangle of a parent window and positions it by mode.
 * SetChildDialog takes the old child out of view, records the new one with its mode, then places
 * and shows it; SetFrameRect stores another rectangle and runs the same placement. The child
 * pointer and the mode stay recorded between calls, so later placing, hiding and showing act on
 * the child hosted last.
 */
#include "tessaro/ui/framework/mfc_container.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"

namespace {
// The frame's inner margin on the left and on the right.
constexpr int SideInset = 5;
constexpr int Offset = 25;
} // namespace

MFCContainer::MFCContainer(CWnd* parent, int left, int top, int right, int bottom)
    : cParent(parent), cFrame{left, top, right, bottom} {}

void MFCContainer::SetFrameRect(int left, int top, int right, int bottom) {
    cFrame = RECT{left, top, right, bottom};
    PlaceChild();
}

int MFCContainer::SetChildDialog(CWnd* child, int mode) {
    if (cChild != nullptr && IsWindow(cChild->GetSafeHwnd())) {
        SetParent(cChild->GetSafeHwnd(), nullptr);
        cChild->ShowWindow(SW_HIDE);
    }
    if (child == nullptr)
        return 0;
    cMode = mode;
    if (cParent != nullptr && child->GetSafeHwnd() != nullptr)
        SetParent(child->GetSafeHwnd(), cParent->GetSafeHwnd());
    cChild = child;
    PlaceChild();
    ShowChild();
    return 0;
}

void MFCContainer::HideChild() {
    if (cChild != nullptr && cChild->GetSafeHwnd() != nullptr)
        cChild->ShowWindow(SW_HIDE);
}

void MFCContainer::ShowChild() {
    if (cChild != nullptr && cChild->GetSafeHwnd() != nullptr)
        cChild->ShowWindow(SW_SHOW);
}

void MFCContainer::PlaceChild() {
    if (cChild == nullptr || cChild->GetSafeHwnd() == nullptr)
        return;
    const RECT work{cFrame.left + SideInset, cFrame.top, cFrame.right - SideInset, cFrame.bottom};
    RECT own{};
    // Screen coordinates, used here just for the child's size.
    cChild->GetWindowRect(&own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    if (cMode == ContainerOffset) {
        // The child keeps its size: a frame at 10, 20 puts it at 40, 45.
        cChild->MoveWindow(work.left + Offset, work.top + Offset, width, height);
    } else if (cMode == ContainerCentred) {
        const int room = work.right - work.left;
        // A child wider than the room starts at the left edge.
        const int left = room > width ? work.left + (room - width) / 2 : work.left;
        cChild->MoveWindow(left, work.top, width, height);
    } else {
        cChild->MoveWindow(work.left, work.top, work.right - work.left, work.bottom - work.top);
    }
}
