/*
 * Keeps a button's colours, pictures, alignment and menu, and paints them when the parent hands
 * its WM_DRAWITEM back through OnChildNotify. The setters only store state and ask for a repaint;
 * DrawItem then paints the face, the picture and text, and the focus rectangle, in that order. The
 * hot state is kept here from mouse messages, while pressed, disabled and focused arrive with each
 * draw request. Colours are looked up at paint time, so unset ones follow the current look. Icons
 * loaded from resources belong to the button; icons and bitmaps passed as handles stay the
 * caller's.
 */
#include "platform/ui/kits/kit_button.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/button_menu_action.h"
#include "platform/ui/kits/kit_theme_helper.h"
#include "platform/win32/modules.h"

#include <algorithm>

namespace {

// Between the picture and the text, and around both.
constexpr int ButtonGap = 4;
// Used as both the width and the height of the ellipse that rounds a corner, so the radius is 4.
constexpr int ButtonCorner = 8;

bool ValidColourIndex(int index) {
    return index >= 0 && index < CKitButton::BTNST_MAX_COLORS;
}

// DT_CALCRECT makes DrawTextW only measure, in the font selected into the DC, and widen the empty
// box to the text. Empty text takes no room at all, not even a line's height.
SIZE ButtonTextSize(HDC dc, const std::u16string& text) {
    RECT box{0, 0, 0, 0};
    if (text.empty())
        return SIZE{0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
    return SIZE{box.right - box.left, box.bottom - box.top};
}

} // namespace

CKitButton::CKitButton() = default;

CKitButton::~CKitButton() {
    FreeOwnIcons();
}

// The button types are values in a shared bit field, not separate flags, so the old type must be
// cleared before BS_OWNERDRAW is put in; otherwise the two would merge into another value.
BOOL CKitButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CButton::Create(caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, rect, parent, id);
}

// Does for a window that is being attached what Create does for a new one; without the owner-draw
// type no WM_DRAWITEM would come and DrawItem would not run.
void CKitButton::PreSubclassWindow() {
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

// Setters may run before the window exists: the value is stored and the first paint picks it up.
void CKitButton::Repaint(BOOL repaint) {
    if (repaint && m_hWnd != nullptr)
        Invalidate();
}

// The index must already be in range, as it goes straight into the arrays; SetColor and GetColor
// check theirs first, and the painting code passes the enum's constants.
COLORREF CKitButton::ColourOf(int index) const {
    if (colourSet_[index])
        return colours_[index];
    // Unset entries follow the flat look, so a skin's colours reach them.
    const platform::FlatColours flat = platform::FlatColours::Current();
    // The theme changes just one default, the hot or pressed background; the text entries share
    // the button text colour.
    const bool themed = theme_ != nullptr && theme_->IsAppThemed();
    switch (index) {
    case BTNST_COLOR_BK_IN:
        return themed ? flat.pressed : flat.face;
    case BTNST_COLOR_BK_OUT:
    case BTNST_COLOR_BK_FOCUS:
        return flat.face;
    default:
        return flat.buttonText;
    }
}

int CKitButton::SetColor(int index, COLORREF colour, BOOL repaint) {
    if (!ValidColourIndex(index))
        return BTNST_INVALIDINDEX;
    // The flag is kept apart from the colour because any COLORREF, black (0) included, is a valid
    // choice and cannot stand for "not set".
    colours_[index] = colour;
    colourSet_[index] = true;
    Repaint(repaint);
    return BTNST_OK;
}

int CKitButton::GetColor(int index, COLORREF* colour) const {
    if (!ValidColourIndex(index) || colour == nullptr)
        return BTNST_INVALIDINDEX;
    *colour = ColourOf(index);
    return BTNST_OK;
}

int CKitButton::SetDefaultColors(BOOL repaint) {
    // Clearing the flags is enough: the stored colours are no longer read until SetColor sets them
    // anew.
    std::fill(std::begin(colourSet_), std::end(colourSet_), false);
    Repaint(repaint);
    return BTNST_OK;
}

// Destroys the icons only if they were loaded here. The fields keep their old values, so a caller
// other than the destructor must overwrite both before the next paint.
void CKitButton::FreeOwnIcons() {
    if (!ownIcons_)
        return;
    // When both fields hold the same handle it is destroyed once, through normalIcon_ below.
    if (hotIcon_ != nullptr && hotIcon_ != normalIcon_)
        DestroyIcon(hotIcon_);
    if (normalIcon_ != nullptr)
        DestroyIcon(normalIcon_);
    ownIcons_ = false;
}

// An id of 0 means no icon and is not a failure. If one of two icons fails to load, the other is
// still kept and drawn, and the result is BTNST_FAILEDMASK.
int CKitButton::SetIcon(UINT hotIcon, int hotWidth, int hotHeight, UINT normalIcon, int normalWidth,
                        int normalHeight) {
    FreeOwnIcons();
    const auto load = [](UINT id, int width, int height) {
        return id == 0 ? nullptr
                       : static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_ICON,
                                                       width, height, LR_DEFAULTCOLOR));
    };
    hotIcon_ = load(hotIcon, hotWidth, hotHeight);
    normalIcon_ = load(normalIcon, normalWidth, normalHeight);
    hotSize_ = SIZE{hotWidth, hotHeight};
    normalSize_ = SIZE{normalWidth, normalHeight};
    // LoadImageW is called without LR_SHARED, so these handles must be destroyed by the button.
    ownIcons_ = true;
    bitmap_ = nullptr;
    Repaint(TRUE);
    // A missing resource leaves the button with its text only.
    return (hotIcon != 0 && hotIcon_ == nullptr) || (normalIcon != 0 && normalIcon_ == nullptr) ? BTNST_FAILEDMASK
                                                                                                : BTNST_OK;
}

int CKitButton::SetIcon(HICON hot, HICON normal) {
    FreeOwnIcons();
    hotIcon_ = hot;
    // Without a normal icon the hot one serves both states, so the picture does not vanish when
    // the mouse leaves.
    normalIcon_ = normal != nullptr ? normal : hot;
    hotSize_ = platform::ImageSize(hotIcon_, IMAGE_ICON);
    normalSize_ = platform::ImageSize(normalIcon_, IMAGE_ICON);
    bitmap_ = nullptr;
    Repaint(TRUE);
    return BTNST_OK;
}

int CKitButton::SetBitmap(HBITMAP bitmap, COLORREF transparent) {
    FreeOwnIcons();
    // PaintContent prefers an icon to a bitmap, so both icons must be cleared for the bitmap to
    // appear.
    hotIcon_ = nullptr;
    normalIcon_ = nullptr;
    bitmap_ = bitmap;
    bitmapTransparent_ = transparent;
    Repaint(TRUE);
    return BTNST_OK;
}

int CKitButton::SetAlign(int alignment, BOOL repaint) {
    // The range test relies on the alignment values running from 0 to 5 without a gap.
    if (alignment < ST_ALIGN_HORIZ || alignment > ST_ALIGN_PICTURE_ONLY)
        return BTNST_INVALIDINDEX;
    alignment_ = alignment;
    Repaint(repaint);
    return BTNST_OK;
}

void CKitButton::SetRounded(bool rounded, BOOL repaint) {
    rounded_ = rounded;
    Repaint(repaint);
}

void CKitButton::DrawTransparent(BOOL repaint) {
    SetTransparent(true, repaint);
}

void CKitButton::SetTransparent(bool transparent, BOOL repaint) {
    transparent_ = transparent;
    Repaint(repaint);
}

void CKitButton::DropParentBackground() {
    // A child draws over its parent's own pixels here: the parent as it is
    // shows through at the next paint, so there is no copy to forget.
}

int CKitButton::SetBtnCursor(UINT cursorResource, BOOL) {
    cursor_ = cursorResource == 0 ? nullptr
                                  : LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(static_cast<WORD>(cursorResource)));
    return BTNST_OK;
}

void CKitButton::SetThemeHelper(CKitThemeHelper* theme) {
    theme_ = theme;
    Repaint(TRUE);
}

// Stores what a click needs; none of it is copied or released here, so the owner and the action
// must outlive their use by the button. A null menu or action turns the drop-down off, and clicks
// go the usual way again.
int CKitButton::SetMenu(HMENU menu, CWnd* owner, int position, IButtonMenuAction* action, BOOL repaint) {
    menu_ = menu;
    menuOwner_ = owner;
    menuPosition_ = position;
    menuAction_ = action;
    Repaint(repaint);
    return BTNST_OK;
}

// Needs a non-null menuAction_, which OnChildNotify checks first. The point is in screen
// coordinates under the button: for a button from x 100 to 180, the menu starts at 100, or at 180
// when mirrored.
void CKitButton::ShowMenu() {
    RECT window{};
    GetWindowRect(&window);
    // A mirrored menu opens leftwards from its point: from the button's leading edge.
    const bool mirrored = (GetExStyle() & WS_EX_LAYOUTRTL) != 0;
    menuAction_->ShowButtonMenu(menuOwner_, mirrored ? window.right : window.left, window.bottom, menuPosition_);
}

LRESULT CKitButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        // A disabled button does not become hot. The hot_ test also keeps the repaint and the
        // tracking request to the first move after the mouse enters.
        if (!hot_ && IsWindowEnabled()) {
            hot_ = true;
            // Windows sends WM_MOUSELEAVE only on request and once per request, so tracking is
            // asked for again at each entry; without it the button would stay hot.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            TrackMouseEvent(&track);
            Invalidate();
        }
        break;
    case WM_MOUSELEAVE:
        if (hot_) {
            hot_ = false;
            Invalidate();
        }
        break;
    case WM_SETCURSOR:
        if (cursor_ != nullptr) {
            ::SetCursor(cursor_);
            // TRUE ends the handling here; passing the message on would let the default handling
            // put the class cursor back.
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

BOOL CKitButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The parent receives the draw request and offers it to the button first; TRUE tells it that
    // the drawing is done.
    if (message == WM_DRAWITEM && lParam != 0) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *result = TRUE;
        return TRUE;
    }
    // A button bound to a menu drops it down instead of telling the parent.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && menuAction_ != nullptr && menu_ != nullptr) {
        ShowMenu();
        *result = 0;
        return TRUE;
    }
    return CButton::OnChildNotify(message, wParam, lParam, result);
}

void CKitButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (item == nullptr || item->hDC == nullptr)
        return;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    const bool focused = (item->itemState & ODS_FOCUS) != 0;
    PaintFace(item->hDC, item->rcItem, pressed, focused);
    int ink = BTNST_COLOR_FG_OUT;
    // Hot or pressed wins over focused, the same order PaintFace uses for the background, so the
    // two colours come from the same state.
    if (hot_ || pressed)
        ink = BTNST_COLOR_FG_IN;
    else if (focused)
        ink = BTNST_COLOR_FG_FOCUS;
    // A disabled button takes the look's grey even where SetColor has set a text colour.
    const COLORREF text = disabled ? platform::FlatColours::Current().grayText : ColourOf(ink);
    PaintContent(item->hDC, item->rcItem, pressed, text);
    if (focused) {
        const RECT focus{item->rcItem.left + 3, item->rcItem.top + 3, item->rcItem.right - 3, item->rcItem.bottom - 3};
        DrawFocusRect(item->hDC, &focus);
    }
}

// Paints the background and the edge. A transparent button gets neither while idle, even when
// focused, and the rounded shape is used only while hot or pressed; an idle button that is not
// transparent is a plain rectangle.
void CKitButton::PaintFace(HDC dc, const RECT& rect, bool pressed, bool focused) {
    platform::FlatPainter painter(dc);
    const bool active = hot_ || pressed;
    // Idle and transparent: the parent shows through.
    if (transparent_ && !active)
        return;
    int background = BTNST_COLOR_BK_OUT;
    if (active)
        background = BTNST_COLOR_BK_IN;
    else if (focused)
        background = BTNST_COLOR_BK_FOCUS;
    const COLORREF face = ColourOf(background);
    const bool themed = theme_ != nullptr && theme_->IsAppThemed();
    const COLORREF edge = active && themed ? GetSysColor(COLOR_HOTLIGHT) : painter.Colours().border;
    if (rounded_ && active) {
        HBRUSH brush = CreateSolidBrush(face);
        HPEN pen = CreatePen(PS_SOLID, 1, edge);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, ButtonCorner, ButtonCorner);
        // The old pen and brush go back in first, because a GDI object must not be deleted while
        // it is selected into a DC.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
        return;
    }
    painter.Fill(rect, face);
    painter.Frame(rect, pressed ? painter.Colours().highlight : edge);
}

// Picks a picture, measures it and the text, places the two by the alignment and draws the text
// last, so that it lies over the picture when they overlap.
void CKitButton::PaintContent(HDC dc, RECT rect, bool pressed, COLORREF ink) {
    if (pressed) {
        // Both edges move by one pixel, so the content shifts down and right without changing size
        // and looks pushed in.
        rect = RECT{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
    }
    // A hot button without a hot icon falls back to the normal icon and its size.
    const bool hotPicture = hot_ && hotIcon_ != nullptr;
    HICON icon = hotPicture ? hotIcon_ : normalIcon_;
    SIZE picture = hotPicture ? hotSize_ : normalSize_;
    // An icon asked for at size 0 has no usable stored size, so its real one is read from the
    // handle.
    if (icon != nullptr && (picture.cx <= 0 || picture.cy <= 0))
        picture = platform::ImageSize(icon, IMAGE_ICON);
    if (icon == nullptr && bitmap_ != nullptr)
        picture = platform::ImageSize(bitmap_, IMAGE_BITMAP);
    // The stored sizes can be non-zero with no picture to draw; clearing them keeps the text from
    // making room for one.
    if (icon == nullptr && bitmap_ == nullptr)
        picture = SIZE{0, 0};
    const std::u16string text = alignment_ == ST_ALIGN_PICTURE_ONLY ? std::u16string() : GetWindowText();
    const SIZE words = ButtonTextSize(dc, text);
    const bool both = picture.cx > 0 && !text.empty();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Centred both ways to begin with; the cases below change only the axis along which picture
    // and text share the room.
    POINT at{rect.left + (width - picture.cx) / 2, rect.top + (height - picture.cy) / 2};
    RECT label = rect;
    // With only a picture or only a text there is nothing to arrange, so the alignment is ignored
    // and whatever is there is centred.
    switch (both ? alignment_ : ST_ALIGN_OVERLAP) {
    case ST_ALIGN_HORIZ:
    case ST_ALIGN_HORIZ_RIGHT: {
        const int total = picture.cx + ButtonGap + words.cx;
        // In a width of 100, a picture of 16 and words of 40 make a total of 60, so left is 20:
        // the picture is at 20 and the text from 40 to 80, or the text from 20 to 60 and the
        // picture at 64. In a width of 50 the half difference is -5, and the gap of 4 is used, so
        // the row runs over at the right rather than at the left.
        const int left = rect.left + std::max(ButtonGap, (width - total) / 2);
        const bool pictureFirst = alignment_ == ST_ALIGN_HORIZ;
        at.x = pictureFirst ? left : left + words.cx + ButtonGap;
        label.left = pictureFirst ? left + picture.cx + ButtonGap : left;
        label.right = label.left + words.cx;
        break;
    }
    case ST_ALIGN_VERT:
    case ST_ALIGN_VERT_BELOW: {
        const int total = picture.cy + ButtonGap + words.cy;
        // The same sum along the height; the label is cut to the height of the words, so centring
        // it vertically keeps it in its place.
        const int top = rect.top + std::max(ButtonGap, (height - total) / 2);
        const bool pictureFirst = alignment_ == ST_ALIGN_VERT;
        at.y = pictureFirst ? top : top + words.cy + ButtonGap;
        label.top = pictureFirst ? top + picture.cy + ButtonGap : top;
        label.bottom = label.top + words.cy;
        break;
    }
    default:
        break;
    }
    if (icon != nullptr)
        DrawIconEx(dc, at.x, at.y, icon, picture.cx, picture.cy, 0, nullptr, DI_NORMAL);
    if (icon == nullptr && bitmap_ != nullptr) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ before = SelectObject(memory, bitmap_);
        // CLR_NONE stands for no transparent colour, and the bitmap is then copied whole.
        if (bitmapTransparent_ != CLR_NONE)
            TransparentBlt(dc, at.x, at.y, picture.cx, picture.cy, memory, 0, 0, picture.cx, picture.cy,
                           bitmapTransparent_);
        else
            BitBlt(dc, at.x, at.y, picture.cx, picture.cy, memory, 0, 0, SRCCOPY);
        // The bitmap is the caller's and can be selected into only one DC at a time, so it is
        // taken out before the memory DC goes.
        SelectObject(memory, before);
        DeleteDC(memory);
    }
    platform::FlatPainter(dc).Text(label, text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX, ink);
}
