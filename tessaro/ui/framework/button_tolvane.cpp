/*
 * Two buttons built on the kit's. CButtonTolvaneStandart switches between the system's drawing and
 * the kit's, which needs native_ and the BS_OWNERDRAW style to agree. CButtonTolvane takes its
 * colours from the skin's globals; its setup methods set flags and an own background that
 * RefreshSkinColor and DrawItem read later.
 */
#include "tessaro/ui/framework/button_tolvane.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/redraw_window.h"

#include <algorithm>

CButtonTolvaneStandart::CButtonTolvaneStandart() = default;

CButtonTolvaneStandart::~CButtonTolvaneStandart() = default;

int CButtonTolvaneStandart::SubclassButton(CKitThemeHelper* theme, UINT id, CWnd* parent, BOOL native) {
    native_ = native;
    // A missing item is not reported.
    if (parent == nullptr || !SubclassDlgItem(id, parent))
        return 0;
    // Kept even for a native button, so that SetNativeLook(FALSE) can apply the theme later.
    theme_ = theme;
    if (native)
        ModifyStyle(BS_OWNERDRAW, BS_CENTER);
    else
        SetThemeHelper(theme);
    SetBtnCursor(ButtonHandCursor, TRUE);
    return 0;
}

void CButtonTolvaneStandart::SetNativeLook(BOOL native) {
    // The flag follows, or the themed look would never draw again.
    native_ = native;
    if (m_hWnd == nullptr)
        return;
    if (native) {
        ModifyStyle(BS_OWNERDRAW, 0);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return;
    }
    ModifyStyle(0, BS_OWNERDRAW);
    if (theme_ != nullptr)
        SetThemeHelper(theme_);
}

void CButtonTolvaneStandart::DrawItem(LPDRAWITEMSTRUCT item) {
    if (native_)
        return;
    CKitButton::DrawItem(item);
}

CButtonTolvane::CButtonTolvane() = default;

CButtonTolvane::~CButtonTolvane() = default;

void CButtonTolvane::SetSkinStyle(int alignment, BOOL transparent, BOOL keepTransparent) {
    keepTransparent_ = keepTransparent;
    if (transparent)
        DrawTransparent(TRUE);
    SetRounded(true, TRUE);
    SetBtnCursor(ButtonHandCursor, TRUE);
    SetAlign(alignment, TRUE);
    RefreshSkinColor();
    SetColor(BTNST_COLOR_BK_OUT, g_ButtonNormalBackground, TRUE);
    SetColor(BTNST_COLOR_BK_FOCUS, g_ButtonNormalBackground, TRUE);
    SetColor(BTNST_COLOR_FG_IN, g_ButtonTextColour, TRUE);
    SetColor(BTNST_COLOR_FG_OUT, g_ButtonTextColour, TRUE);
    SetColor(BTNST_COLOR_FG_FOCUS, g_ButtonTextColour, TRUE);
}

void CButtonTolvane::SetupIconButton(UINT icon, int alignment, int hotSize, int normalSize, BOOL transparent,
                                     BOOL keepTransparent) {
    SetSkinStyle(alignment, transparent, keepTransparent);
    SetIcon(icon, hotSize, hotSize, icon, normalSize, normalSize);
}

void CButtonTolvane::SetupBitmapButton(HBITMAP bitmap, int alignment, COLORREF ownBackground,
                                       COLORREF transparentColour) {
    SetSkinStyle(alignment, FALSE, FALSE);
    SetBitmap(bitmap, transparentColour);
    ownBackground_ = ownBackground;
    // SetSkinStyle chose the hot background before ownBackground_ was set, so it is chosen again
    // here.
    RefreshSkinColor();
}

void CButtonTolvane::SetIconSizeAndAlign(UINT icon, int alignment, int hotSize, int normalSize, int refresh) {
    // Set before the redraw below: DrawItem honours the flag for one drawing and then clears it.
    if (refresh == 1)
        refreshBackground_ = true;
    SetIcon(icon, hotSize, hotSize, icon, normalSize, normalSize);
    SetAlign(alignment, TRUE);
    CWnd* parent = GetParent();
    if (parent == nullptr)
        return;
    RECT under{};
    GetWindowRect(&under);
    POINT corners[2] = {{under.left, under.top}, {under.right, under.bottom}};
    parent->ScreenToClient(&corners[0]);
    parent->ScreenToClient(&corners[1]);
    // In a mirrored right-to-left parent the converted x values come out swapped, for instance 120
    // and 40, so they are sorted to give 40 to 120; y keeps its order.
    const RECT area{std::min(corners[0].x, corners[1].x), corners[0].y, std::max(corners[0].x, corners[1].x),
                    corners[1].y};
    parent->RedrawWindow(&area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Zero means no own colour, so RGB(0, 0, 0) cannot be chosen as one and gives the skin's hot
// background.
void CButtonTolvane::RefreshSkinColor() {
    SetColor(BTNST_COLOR_BK_IN, ownBackground_ != 0 ? ownBackground_ : g_ButtonHotBackground, TRUE);
}

void CButtonTolvane::DrawItem(LPDRAWITEMSTRUCT item) {
    CKitButton::DrawItem(item);
    const bool pressed = item != nullptr && (item->itemState & ODS_SELECTED) != 0;
    // A transparent button is drawn again as opaque when hot or pressed, and also at rest unless
    // keepTransparent_ or a pending refresh prevents it.
    if (IsTransparent() && (IsHot() || pressed || (!keepTransparent_ && !refreshBackground_))) {
        SetTransparent(false, FALSE);
        CKitButton::DrawItem(item);
        // Transparency is put back so that the next drawing starts from the same state; otherwise
        // the button would stay opaque after its first hover.
        SetTransparent(true, FALSE);
    } else if (IsTransparent()) {
        DropParentBackground();
    }
    refreshBackground_ = false;
}
