/*
 * Keeps three independent flags per tree item in the state bits Windows stores for it, and paints
 * a check box to match. The setters write one bit each, and painting and input read the same bits
 * back, so no second copy has to be kept in step. On item prepaint the base class paints first,
 * then the box and icon go on top. Mouse and keyboard handlers run before the native control and
 * reach it only through Default(), so returning early is what blocks a toggle.
 */
#include "tessaro/ui/framework/four_state_tree.h"

#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/gdi/gdi.h"

namespace {

constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF GrayedFace = RGB(212, 208, 200);
constexpr COLORREF BoxGrey = RGB(224, 223, 227);
constexpr COLORREF CheckedMark = RGB(4, 126, 177);

} // namespace

BEGIN_MESSAGE_MAP(CFourStateTree, CVistaTree)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CFourStateTree::OnCustomDraw)
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CFourStateTree::CFourStateTree() : windowBackground_(GetSysColor(COLOR_WINDOW)) {}

CFourStateTree::~CFourStateTree() = default;

// Naming a single bit in stateMask leaves the other flags as they were: setting grayed on 0x2000
// gives 0x6000, and clearing checked then leaves 0x4000.
BOOL CFourStateTree::SetStateBit(HTREEITEM item, UINT bit, bool on) {
    TVITEMW change{};
    change.mask = TVIF_HANDLE | TVIF_STATE;
    change.hItem = item;
    change.stateMask = bit;
    change.state = on ? bit : 0;
    SetItem(&change);
    return TRUE;
}

BOOL CFourStateTree::SetCheck(HTREEITEM item, BOOL checked) {
    return SetStateBit(item, FourStateChecked, checked != FALSE);
}

BOOL CFourStateTree::GetCheck(HTREEITEM item) const {
    return (GetItemState(item, FourStateChecked) & FourStateChecked) != 0 ? 1 : 0;
}

BOOL CFourStateTree::SetGrayed(HTREEITEM item, BOOL grayed) {
    return SetStateBit(item, FourStateGrayed, grayed != FALSE);
}

BOOL CFourStateTree::GetGrayed(HTREEITEM item) const {
    return (GetItemState(item, FourStateGrayed) & FourStateGrayed) != 0 ? 1 : 0;
}

// The stored bit means disabled, hence the inverted test; an item whose bits were never set counts
// as enabled.
BOOL CFourStateTree::SetEnabled(HTREEITEM item, BOOL enabled) {
    return SetStateBit(item, FourStateDisabled, enabled == FALSE);
}

BOOL CFourStateTree::GetEnabled(HTREEITEM item) const {
    return (GetItemState(item, FourStateDisabled) & FourStateDisabled) != 0 ? TRUE : FALSE;
}

CImageList* CFourStateTree::SetImageListEx(CImageList* images, int type, int height) {
    return CVistaTree::SetImageListEx(images, type, height);
}

// The gradient tree answers every stage; the four-state box goes over what
// it painted of an item.
void CFourStateTree::OnCustomDraw(NMHDR* header, LRESULT* result) {
    // The base must paint first, or its background would cover the box. For the other draw stages
    // its answer in *result stands.
    CVistaTree::OnCustomDraw(header, result);
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT)
        return;
    const auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
    Geometry at;
    if (!GeometryOf(item, at) || entries_.GradientFill() == nullptr)
        return;
    PaintEnableStateAndIcon(draw->nmcd.hdc, item);
    *result = CDRF_SKIPDEFAULT;
}

void CFourStateTree::PaintEnableStateAndIcon(HDC dc, HTREEITEM item) {
    Geometry at;
    if (!GeometryOf(item, at))
        return;
    if ((GetStyle() & TVS_CHECKBOXES) != 0) {
        const bool disabled = GetEnabled(item) != FALSE;
        const bool grayed = GetGrayed(item) != FALSE;
        const bool checked = GetCheck(item) != FALSE;
        COLORREF brush = GetSysColor(COLOR_WINDOW);
        COLORREF lower = White;
        COLORREF upper = BoxGrey;
        // Disabled wins over grayed for the face, and checked wins over grayed for the mark.
        // Checked and grayed gives CheckedMark on GrayedFace; disabled and checked gives BoxGrey
        // on White.
        if (disabled) {
            brush = White;
            upper = White;
        } else if (grayed) {
            brush = GrayedFace;
            lower = GrayedFace;
        }
        COLORREF mark = CLR_NONE;
        if (checked || grayed)
            mark = disabled ? BoxGrey : checked ? CheckedMark : White;
        // The background colour is changed only for this fill, so the DC is saved and restored
        // around it.
        const int saved = SaveDC(dc);
        SetBkColor(dc, windowBackground_);
        // Clears 13 by 13 pixels: with at.c = 20 the rows are 14 to 26, as the bottom edge is
        // excluded.
        FillWithBackground(dc, MirrorOf()(RECT{at.boxLeft, at.c - 6, at.boxLeft + 13, at.c + 7}));
        RestoreDC(dc, saved);
        PaintCheckBox(dc, at, brush, lower, upper, mark);
    }
    PaintItemImage(dc, at, item);
}

void CFourStateTree::OnLButtonDown(UINT, POINT point) {
    UINT where = 0;
    HTREEITEM item = HitTest(point, &where);
    // Below the last item the click does nothing, not even move the focus.
    if (item == nullptr)
        return;
    // GetEnabled is TRUE for a disabled item, so this drops clicks on a disabled box; clicks
    // elsewhere on the item still select it.
    if ((where & TVHT_ONITEMSTATEICON) != 0 && GetEnabled(item))
        return;
    Default();
}

void CFourStateTree::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_SPACE) {
        HTREEITEM selected = GetSelectedItem();
        // Space would toggle the selected item's box, so it is dropped when that item is disabled
        // or nothing is selected.
        if (selected == nullptr || GetEnabled(selected))
            return;
    }
    Default();
}
