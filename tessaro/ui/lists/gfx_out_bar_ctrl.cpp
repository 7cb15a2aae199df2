/*
 * Draws and runs a bar of stacked folder buttons in which the selected folder's items, or its
 * child window, fill the space between the buttons above and below. Positions are computed afresh
 * from the client size, iSelFolder and iFirstItem, and painting and hit testing share those
 * calculations, so a change to either index needs a repaint. Mouse moves set hover marks, which a
 * timer takes away once the cursor has left. A press runs its own message loop until release and
 * then reports to the owner through Notify. Since those loops dispatch other messages,
 * cItemsChanged tells a press whether the items were changed meanwhile.
 */
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"

#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/mfc/cimage_list.h"
#include "tessaro/ui/lists/lists_windows_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The next message of a press loop; false at the program's end, which is asked
// again so that the window's own loop ends too.
bool NextPressMessage(MSG& message) {
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. Both end the press loop, but only the
    // quit is posted again.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0)
        ::PostQuitMessage(static_cast<int>(message.wParam));
    return got > 0;
}

constexpr int ItemSideMargin = 20;
constexpr int CaptionInset = 4;
// The pressed state last drawn by any bar.
bool gPressedDrawn = false;

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    // The pen has to leave the device context before it is deleted, because GDI does not delete an
    // object that is still selected.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Gives 0 by 0 for a missing list or one without a handle, so the layout code can add the result
// without checking first.
SIZE IconSizeOf(CImageList* list) {
    int width = 0;
    int height = 0;
    if (list && list->GetSafeHandle())
        ImageList_GetIconSize(list->GetSafeHandle(), &width, &height);
    return SIZE{width, height};
}

bool Inside(const RECT& rect, POINT point) {
    return PtInRect(&rect, point) != FALSE;
}

// The HILITE colour of the skin's colour set, or the fallback without one.
COLORREF HiliteColour(COLORREF fallback) {
    COLORREF colour = fallback;
    if (HSKINOBJECT set = SkinOpenObject(u"TolvaneColor")) {
        SkinGetColour(set, u"HILITE", &colour);
        SkinCloseObject(set);
    }
    return colour;
}

constexpr char16_t BarClass[] = u"TolvaneOutlookBar";

// The bar has no class of its own in the program; the layer needs one to make a window.
void RegisterBarClass() {
    // The static initialiser runs the registration once, at the first bar created; later bars
    // reuse the class.
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = BarClass;
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

} // namespace

CGfxOutBarCtrl::CBarItem::CBarItem(const std::u16string& text, int image, DWORD value)
    : iImageIndex(image), cItem(text), dwData(value) {}
CGfxOutBarCtrl::CBarItem::~CBarItem() = default;
CGfxOutBarCtrl::CBarFolder::CBarFolder(const std::u16string& name, DWORD value) : cName(name), dwData(value) {}
CGfxOutBarCtrl::CBarFolder::~CBarFolder() = default;

// The system colours are read once, here. The hand cursor is a shared system resource, so the
// destructor has nothing to free for it.
CGfxOutBarCtrl::CGfxOutBarCtrl()
    : crBackGroundColor(GetSysColor(COLOR_BACKGROUND)),
      crFolderLineColor(GetSysColor(COLOR_BACKGROUND)),
      crFrameColor(RGB(0, 0, 0)),
      crTextColor(GetSysColor(COLOR_WINDOW)),
      cr3dFace(GetSysColor(COLOR_BTNFACE)),
      crLightBorder(GetSysColor(COLOR_3DLIGHT)),
      crHilightBorder(GetSysColor(COLOR_BTNHIGHLIGHT)),
      crShadowBorder(GetSysColor(COLOR_BTNSHADOW)),
      crDkShadowBorder(GetSysColor(COLOR_3DDKSHADOW)),
      hHandCursor(LoadCursorW(nullptr, IDC_HAND)) {}

// Covers a skin that is still open at this point; after WM_DESTROY the pointer is already null and
// nothing is closed twice.
CGfxOutBarCtrl::~CGfxOutBarCtrl() {
    if (cSkin)
        SkinCloseObject(cSkin);
}

BOOL CGfxOutBarCtrl::CreateBar(DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD flags) {
    dwFlags = flags;
    // The font is the parent's and is only borrowed, so the bar does not delete it. Without one
    // cFont stays null, and the drawing code keeps the font of the device context.
    if (parent && parent->GetSafeHwnd())
        cFont = reinterpret_cast<HFONT>(parent->SendMessage(WM_GETFONT, 0, 0));
    RegisterBarClass();
    if (!CreateEx(WS_EX_TRANSPARENT, BarClass, u"", style | WS_CHILD, rect, parent, id))
        return FALSE;
    // Paired with SkinUnregisterWindow in WM_DESTROY, and therefore done only after the window
    // exists.
    SkinRegisterWindow(m_hWnd);
    return TRUE;
}

// Kind 1 replaces the small list and kind 2 the large one; another value changes nothing and gives
// null. The previous list goes back to the caller, as the bar keeps plain pointers and deletes no
// list.
CImageList* CGfxOutBarCtrl::AttachImageList(CImageList* list, int kind) {
    CImageList* previous = nullptr;
    if (kind == 1) {
        previous = pSmallImageList;
        pSmallImageList = list;
    } else if (kind == 2) {
        previous = pLargeImageList;
        pLargeImageList = list;
    }
    return previous;
}

void CGfxOutBarCtrl::AttachHoverImageList(CImageList* list) {
    pHoverImageList = list;
    // An empty or missing list leaves the earlier icon size as it was.
    if (list && list->GetSafeHandle() && ImageList_GetImageCount(list->GetSafeHandle()) > 0)
        iHoverIconSize = IconSizeOf(list).cy;
}

void CGfxOutBarCtrl::AttachFolderIconList(CImageList* list) {
    pFolderIconList = list;
}

// iSelFolder keeps its value. Folder() then finds nothing at that index, so ItemCount() gives 0
// and the item methods refuse their indexes.
void CGfxOutBarCtrl::ClearFolders() {
    ++cItemsChanged;
    arFolder.clear();
}

// Returns the new folder's index, 0 for the first. The value also serves as the folder's picture
// index in DrawFolder when a folder icon list is attached.
int CGfxOutBarCtrl::AppendFolder(const std::u16string& name, DWORD value) {
    ++cItemsChanged;
    arFolder.push_back(std::make_unique<CBarFolder>(name, value));
    return FolderCount() - 1;
}

// An index outside the list appends: with three items both -1 and 7 insert at 3. The caller gets
// the index really used, or -1 when the folder does not exist. Nothing is redrawn here.
int CGfxOutBarCtrl::InsertFolderItem(int folder, int index, const std::u16string& text, int image, DWORD value) {
    if (folder < 0 || folder >= FolderCount())
        return -1;
    auto& items = arFolder[folder]->arItems;
    if (index < 0 || index > static_cast<int>(items.size()))
        index = static_cast<int>(items.size());
    ++cItemsChanged;
    items.insert(items.begin() + index, std::make_unique<CBarItem>(text, image, value));
    return index;
}

const CGfxOutBarCtrl::CBarFolder* CGfxOutBarCtrl::Folder(int index) const {
    return index >= 0 && index < FolderCount() ? arFolder[index].get() : nullptr;
}

// Counts the items of the selected folder and gives 0 when no valid folder is selected. The item
// methods below rely on this: an index that passes their check also proves that
// arFolder[iSelFolder] exists.
int CGfxOutBarCtrl::ItemCount() const {
    const CBarFolder* folder = Folder(iSelFolder);
    return folder ? static_cast<int>(folder->arItems.size()) : 0;
}

void CGfxOutBarCtrl::ChangeItemText(int index, const std::u16string& text) {
    if (index < 0 || index >= ItemCount())
        return;
    arFolder[iSelFolder]->arItems[index]->cItem = text;
    // RDW_UPDATENOW paints before the call returns, so the new text is visible even if the caller
    // goes on working without reading messages.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CGfxOutBarCtrl::ChangeItemImage(int index, int image) {
    if (index < 0 || index >= ItemCount())
        return;
    arFolder[iSelFolder]->arItems[index]->iImageIndex = image;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Gives 0 for an index out of range, which a caller cannot tell from a stored value of 0.
DWORD CGfxOutBarCtrl::ItemValue(int index) const {
    if (index < 0 || index >= ItemCount())
        return 0;
    return arFolder[iSelFolder]->arItems[index]->dwData;
}

// Needs no repaint because an item's value is not drawn.
void CGfxOutBarCtrl::ChangeItemValue(int index, DWORD value) {
    if (index >= 0 && index < ItemCount())
        arFolder[iSelFolder]->arItems[index]->dwData = value;
}

void CGfxOutBarCtrl::DeleteItem(int index) {
    if (index < 0 || index >= ItemCount())
        return;
    // Every later item moves down by one index, so a press in progress must not report its old
    // index; TrackItem compares this counter before it notifies.
    ++cItemsChanged;
    auto& items = arFolder[iSelFolder]->arItems;
    items.erase(items.begin() + index);
    const RECT inside = GetInsideRect();
    InvalidateRect(&inside, TRUE);
}

// Geometry.

bool CGfxOutBarCtrl::GetFolderRect(int index, RECT& rect) const {
    const int n = FolderCount();
    if (index < 0 || index >= n)
        return false;
    RECT client{};
    GetClientRect(&client);
    // Buttons up to the selected one stack from the top, the others from the bottom. With four
    // folders, folder 1 selected, a button height of 22 and a client height of 400, the tops are
    // -1, 21, 356 and 378.
    if (index <= iSelFolder) {
        rect = RECT{client.left, client.top + index * iFolderHeight - 1, client.right,
                    client.top + (index + 1) * iFolderHeight - 1};
    } else {
        rect = RECT{client.left, client.bottom - (n - index) * iFolderHeight, client.right,
                    client.bottom - (n - index - 1) * iFolderHeight};
    }
    return true;
}

// The area left between the two stacks. In the same example it runs from 2 * 22 - 1 = 43 to 400 -
// 2 * 22 = 356, which meets the neighbouring buttons exactly; a change here must be matched in
// GetFolderRect.
RECT CGfxOutBarCtrl::GetInsideRect() const {
    RECT client{};
    GetClientRect(&client);
    const int n = FolderCount();
    if (n == 0)
        return client;
    client.top += (iSelFolder + 1) * iFolderHeight - 1;
    client.bottom -= (n - iSelFolder - 1) * iFolderHeight;
    return client;
}

CImageList* CGfxOutBarCtrl::ListFor(int folder) const {
    const CBarFolder* bar = Folder(folder);
    const bool small = (dwFlags & OutbarSmallIcons) != 0;
    if (bar) {
        // A folder's own list goes before the bar's, but only for the size in use: in small icon
        // mode a folder with just a large list falls back to the bar's small one.
        CImageList* own = small ? bar->pSmallImageList : bar->pLargeImageList;
        if (own)
            return own;
    }
    return small ? pSmallImageList : pLargeImageList;
}

// An item with a negative image index has no icon and takes up no icon space in the measured size.
SIZE CGfxOutBarCtrl::GetIconSize(int folder, int index) const {
    const CBarFolder* bar = Folder(folder);
    if (!bar || index < 0 || index >= static_cast<int>(bar->arItems.size()) || bar->arItems[index]->iImageIndex < 0)
        return SIZE{0, 0};
    return IconSizeOf(ListFor(folder));
}

SIZE CGfxOutBarCtrl::GetItemSize(int folder, int index) const {
    const CBarFolder* bar = Folder(folder);
    if (!bar || index < 0 || index >= static_cast<int>(bar->arItems.size()))
        return SIZE{0, 0};
    const SIZE icon = GetIconSize(folder, index);
    const RECT inside = GetInsideRect();
    // The caption wraps at the width left after both margins: an inside width of 100 leaves 100 -
    // 40 - 8 = 52 pixels. The caption insets are added again to the measured width below.
    RECT caption{0, 0, (inside.right - inside.left) - 2 * ItemSideMargin - 2 * CaptionInset, 0};
    HDC dc = ::GetDC(m_hWnd);
    // The caption must be measured with the font it is drawn in, or the lines would break at other
    // places than DrawItem breaks them. DT_CALCRECT only resizes the rectangle and draws nothing.
    HGDIOBJ old = cFont ? SelectObject(dc, cFont) : nullptr;
    const std::u16string& text = bar->arItems[index]->cItem;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &caption, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    if (old)
        SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    const int captionWidth = (caption.right - caption.left) + 2 * CaptionInset;
    const int captionHeight = caption.bottom - caption.top;
    return SIZE{std::max<int>(icon.cx, captionWidth),
                icon.cy + captionHeight + sizeLargeCaptionOffset + yLargeIconSpacing};
}

namespace {
// The top of item i's measured place, before scrolling.
int TopOf(const CGfxOutBarCtrl& bar, int i, int contentTop, const std::function<SIZE(int)>& size, int spacing) {
    // Adds up the heights of all items before i, each measured afresh, so the cost of placing an
    // item grows with its index. For i = 0 the result is contentTop itself.
    int top = contentTop;
    for (int before = 0; before < i; ++before)
        top += size(before).cy + spacing;
    (void)bar;
    return top;
}
} // namespace

bool CGfxOutBarCtrl::GetItemRect(int index, RECT& rect) const {
    if (index < 0 || index >= ItemCount())
        return false;
    const RECT inside = GetInsideRect();
    const auto size = [this](int i) { return GetItemSize(iSelFolder, i); };
    const int top = TopOf(*this, index, inside.top, size, yLargeIconSpacing);
    // Scrolling goes by whole items: the offset is the height of those before iFirstItem. With
    // heights 60 and 70, spacing 8 and iFirstItem 1, item 2 starts 146 below the top unscrolled
    // and 146 - 68 = 78 after scrolling. Items before the first get places above the inside area.
    const int offset = TopOf(*this, iFirstItem, inside.top, size, yLargeIconSpacing) - inside.top;
    const int height = size(index).cy;
    rect = RECT{inside.left + ItemSideMargin, top - offset + yTopMargin, inside.right - ItemSideMargin,
                top - offset + yTopMargin + height};
    return true;
}

// Narrower than the drawn place, since it is only as wide as the icon or caption and is centred. A
// width of 61 around the middle 50 gives 20 to 81. The index is not checked here; HitTestEx passes
// valid ones.
RECT CGfxOutBarCtrl::GetHitRect(int index) const {
    const RECT inside = GetInsideRect();
    const auto size = [this](int i) { return GetItemSize(iSelFolder, i); };
    const int top = TopOf(*this, index, inside.top, size, yLargeIconSpacing);
    const int offset = TopOf(*this, iFirstItem, inside.top, size, yLargeIconSpacing) - inside.top;
    const SIZE item = size(index);
    const int middle = (inside.left + inside.right) / 2;
    return RECT{middle - item.cx / 2, top + yLargeIconSpacing - offset - 3, middle - item.cx / 2 + item.cx,
                top + yLargeIconSpacing + item.cy - offset - 2};
}

// The arrows are asked first because they lie over the item area. Their flags and places come from
// the last DrawArrows, so this answers for the picture on the screen. PtInRect leaves out the
// right and bottom edges, so touching buttons do not both match.
CGfxOutBarCtrl::Hit CGfxOutBarCtrl::HitTestEx(POINT point) const {
    if (bUpArrow && Inside(rcUpArrow, point))
        return {HitUpArrow, -1};
    if (bDownArrow && Inside(rcDownArrow, point))
        return {HitDownArrow, -1};
    for (int i = 0; i < FolderCount(); ++i) {
        RECT box{};
        if (GetFolderRect(i, box) && Inside(box, point))
            return {HitFolder, i};
    }
    const RECT inside = GetInsideRect();
    for (int i = iFirstItem; i < ItemCount(); ++i) {
        const RECT hit = GetHitRect(i);
        if (hit.top > inside.bottom)
            break;
        // The point must also lie in the inside area, because an item cut off at the bottom has a
        // place that reaches under the folder buttons.
        if (Inside(hit, point) && Inside(inside, point))
            return {HitItem, i};
    }
    return {};
}

void CGfxOutBarCtrl::GetVisibleRange(int& first, int& last) const {
    first = iFirstItem;
    // Stays one below the first if not even the first item fits whole. An item cut off at the
    // bottom does not count as visible, and that is what makes the down arrow appear.
    last = iFirstItem - 1;
    const RECT inside = GetInsideRect();
    for (int i = iFirstItem; i < ItemCount(); ++i) {
        RECT box{};
        GetItemRect(i, box);
        if (box.bottom > inside.bottom)
            break;
        last = i;
    }
}

// Messages.

LRESULT CGfxOutBarCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // Done while m_hWnd is still valid. The pointer is cleared after closing so that the
        // destructor does not close the skin again.
        SkinUnregisterWindow(m_hWnd);
        if (cSkin) {
            SkinCloseObject(cSkin);
            cSkin = nullptr;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; OnPaint copies a complete picture in one step, and
        // erasing before it would flicker.
        return TRUE;
    case WM_SIZE: {
        // The stored arrow places belong to the old size. With the flags off, hit testing ignores
        // them until the next paint works them out again.
        bUpArrow = bDownArrow = false;
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        OnSize();
        return result;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_LBUTTONDOWN:
        // The default handling goes first because OnLButtonDown may stay in a press loop until the
        // button is released.
        CWnd::WindowProc(message, wParam, lParam);
        OnLButtonDown(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_SETCURSOR:
        if (OnSetCursor())
            return TRUE;
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_OUTBAR_NOTIFY:
        return 0;
    case WM_SKINCHANGE:
        OnSkinChange();
        return 1;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CGfxOutBarCtrl::OnSkinChange() {
    if (cSkin)
        SkinCloseObject(cSkin);
    cSkin = SkinOpenObject(u"SkinOutlookBar");
    // Zero stands for no caption colour, and DrawFolder then keeps the text colour of the device
    // context. Without a skin both stay 0 and the plain GDI drawing is used.
    cSkinCaption = 0;
    cSkinSelectedCaption = 0;
    if (cSkin) {
        SkinGetCaptionColours(cSkin, &cSkinCaption, &cSkinSelectedCaption);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CGfxOutBarCtrl::OnSize() {
    const RECT inside = GetInsideRect();
    // Hidden child windows are resized too, so each already fits when its folder is selected.
    for (const auto& folder : arFolder)
        if (folder->pChild && folder->pChild->GetSafeHwnd())
            folder->pChild->MoveWindow(&inside, TRUE);
}

BOOL CGfxOutBarCtrl::OnSetCursor() {
    POINT point{};
    ::GetCursorPos(&point);
    ::ScreenToClient(m_hWnd, &point);
    const Hit hit = HitTestEx(point);
    if (hit.kind == HitFolder || hit.kind == HitItem) {
        ::SetCursor(hHandCursor);
        return TRUE;
    }
    return FALSE;
}

// True only when a descendant has the focus, not the bar itself. The hover marks are suppressed
// meanwhile.
bool CGfxOutBarCtrl::FocusInsideChild() const {
    HWND focus = ::GetFocus();
    return focus != nullptr && focus != m_hWnd && ::IsChild(m_hWnd, focus);
}

void CGfxOutBarCtrl::OnMouseMove(POINT point) {
    lastPoint = point;
    const Hit hit = HitTestEx(point);
    // Marks that no longer apply are taken away before a new one is set, so moving from an item to
    // a folder button does not leave both marked.
    if (hit.kind != HitFolder)
        HighlightFolder(-1);
    if (hit.kind != HitItem)
        HighlightItem(-1, false);
    if (hit.kind == HitFolder) {
        HighlightFolder(hit.index);
        // Setting a timer with the same id restarts it, so repeated moves do not pile up timers.
        SetTimer(OutbarHoverTimer, OutbarHoverMilliseconds, nullptr);
    } else if (hit.kind == HitItem) {
        HighlightItem(hit.index, false);
        SetTimer(OutbarHoverTimer, OutbarHoverMilliseconds, nullptr);
    }
}

void CGfxOutBarCtrl::OnTimer(UINT_PTR id) {
    if (id != OutbarHoverTimer)
        return;
    POINT point{};
    ::GetCursorPos(&point);
    ::ScreenToClient(m_hWnd, &point);
    RECT client{};
    GetClientRect(&client);
    // The timer keeps polling the cursor because a move outside the bar sends it no message. Once
    // the cursor is out, both marks go and the timer ends itself.
    if (!Inside(client, point)) {
        HighlightFolder(-1);
        HighlightItem(-1, false);
        KillTimer(OutbarHoverTimer);
    }
}

void CGfxOutBarCtrl::HighlightFolder(int index) {
    if (FocusInsideChild() || index == iLastFolderHighlighted)
        return;
    HDC dc = ::GetDC(m_hWnd);
    RECT box{};
    if (iLastFolderHighlighted >= 0 && GetFolderRect(iLastFolderHighlighted, box)) {
        if (cSkin) {
            DrawFolder(dc, iLastFolderHighlighted, box, false);
            // The selected folder is drawn again in its selected look, since the line before has
            // just drawn it as a normal one.
            if (iLastFolderHighlighted == iSelFolder)
                DrawFolder(dc, iLastFolderHighlighted, box, true);
        } else {
            Line(dc, box.left + 1, box.bottom - 1, box.right - 1, box.bottom - 1, crBackGroundColor);
        }
    }
    iLastFolderHighlighted = index;
    if (index >= 0 && GetFolderRect(index, box)) {
        if (cSkin) {
            SkinDrawImage(cSkin, dc, u"HoverFolder", &box);
            DrawFolder(dc, index, box, index == iSelFolder);
        } else {
            Line(dc, box.left, box.bottom - 1, box.right - 1, box.bottom - 1, crDkShadowBorder);
        }
    }
    // Folder buttons span the whole client width and paint over the frame at the sides, so the
    // frame is drawn again last.
    DrawFrame(dc);
    ::ReleaseDC(m_hWnd, dc);
}

void CGfxOutBarCtrl::HighlightItem(int index, bool pressed) {
    if (FocusInsideChild())
        return;
    // The same item is drawn again only if its pressed look changes, which keeps the many moves
    // over one item from flickering.
    if (index == iLastItemHighlighted && pressed == gPressedDrawn)
        return;
    gPressedDrawn = pressed;
    HDC dc = ::GetDC(m_hWnd);
    const RECT inside = GetInsideRect();
    const int saved = SaveDC(dc);
    // A partly scrolled item's mark would otherwise be drawn over the folder buttons.
    IntersectClipRect(dc, inside.left, inside.top, inside.right, inside.bottom);
    RECT box{};
    // The mark that goes is painted again with the rest of the bar: the skin's
    // background drawn over its place alone would not be the bar's picture there.
    if (iLastItemHighlighted >= 0 && GetItemRect(iLastItemHighlighted, box)) {
        const RECT hover = HoverRect(box);
        InvalidateRect(&hover, FALSE);
    }
    iLastItemHighlighted = index;
    bPressedHighlight = pressed;
    // With OutbarSelectHighlight the item clicked last gets no hover mark. For -1 nothing new is
    // drawn, so the call only removes the old mark.
    if (index >= 0 && GetItemRect(index, box) && !((dwFlags & OutbarSelectHighlight) && index == iLastSel)) {
        const RECT hover = HoverRect(box);
        if (cSkin)
            SkinDrawBackground(cSkin, dc, &hover);
        if (pressed || cSkin) {
            HBRUSH brush = CreateSolidBrush(HiliteColour(cr3dFace));
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            RoundRect(dc, hover.left, hover.top, hover.right, hover.bottom, 8, 8);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(brush);
            DeleteObject(pen);
        } else {
            Fill(dc, hover, cr3dFace);
        }
        DrawItem(dc, iSelFolder, box, index, true);
    }
    RestoreDC(dc, saved);
    ::ReleaseDC(m_hWnd, dc);
}

// The owner window goes before the parent, and without either nothing is sent. SendMessage returns
// only after the receiver's handler has run, so the folders and items may have changed when this
// comes back.
void CGfxOutBarCtrl::Notify(int code, LPARAM argument) {
    CWnd* owner = GetSafeOwner();
    CWnd* parent = GetParent();
    HWND target = owner ? owner->GetSafeHwnd() : (parent ? parent->GetSafeHwnd() : nullptr);
    if (target)
        ::SendMessageW(target, WM_OUTBAR_NOTIFY, static_cast<WPARAM>(code), argument);
}

void CGfxOutBarCtrl::OnLButtonDown(POINT point) {
    if (CListsWindowsManager* manager = ListsWindowsManager(); manager && manager->cBusy)
        return;
    // Taking the focus off a child window also lets the press be drawn, as HighlightItem does
    // nothing while a child has it.
    if (::GetFocus() != m_hWnd)
        SetFocus();
    const Hit hit = HitTestEx(point);
    if (hit.kind != HitItem)
        iLastItemHighlighted = -1;
    switch (hit.kind) {
    case HitFolder:
        if (!TrackFolder(hit.index)) {
            RECT box{};
            GetFolderRect(hit.index, box);
            InvalidateRect(&box, FALSE);
        }
        // Sent with the pressed index whatever came of the press. Pressing folder 0 and releasing
        // over folder 2 sends OutbarFolderSelected with 2 from SelectFolder first, then this
        // message with 0.
        Notify(OutbarFolderReleased, hit.index);
        return;
    case HitItem:
        TrackItem(hit.index);
        return;
    case HitDownArrow:
    case HitUpArrow:
        TrackArrow(hit.kind == HitDownArrow);
        return;
    default:
        return;
    }
}

// The press loops: each holds the mouse and reads the thread's messages itself
// until the button is released or the capture is lost.

bool CGfxOutBarCtrl::TrackFolder(int index) {
    RECT box{};
    GetFolderRect(index, box);
    // Another window is already tracking the mouse, so the press is given up before anything is
    // drawn.
    if (::GetCapture() != nullptr && ::GetCapture() != m_hWnd)
        return false;
    SetCapture();
    HDC dc = ::GetDC(m_hWnd);
    DrawFolder(dc, index, box, true);
    ::ReleaseDC(m_hWnd, dc);
    bool pressedLook = true;
    MSG message{};
    while (::GetCapture() == m_hWnd && NextPressMessage(message)) {
        // Keys are swallowed during the press, except Escape, which is dispatched as usual.
        if (message.message == WM_KEYDOWN && message.wParam != VK_ESCAPE)
            continue;
        if (message.message == WM_MOUSEMOVE && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            const bool over = Inside(box, at);
            if (over != pressedLook) {
                pressedLook = over;
                HDC paint = ::GetDC(m_hWnd);
                DrawFolder(paint, index, box, over);
                ::ReleaseDC(m_hWnd, paint);
            }
            continue;
        }
        if (message.message == WM_LBUTTONUP && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            if (pressedLook) {
                HDC paint = ::GetDC(m_hWnd);
                DrawFolder(paint, index, box, false);
                ::ReleaseDC(m_hWnd, paint);
                pressedLook = false;
            }
            ::ReleaseCapture();
            // The capture is released first, because SelectFolder notifies the owner and its
            // handler may need the mouse. The folder under the release is selected, which need not
            // be the one pressed.
            const Hit released = HitTestEx(at);
            if (released.kind == HitFolder)
                SelectFolder(released.index);
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // True when the loop itself drew the button back to normal; on false OnLButtonDown invalidates
    // it.
    return !pressedLook;
}

void CGfxOutBarCtrl::TrackItem(int index) {
    if (::GetCapture() != nullptr && ::GetCapture() != m_hWnd) {
        RECT box{};
        GetItemRect(index, box);
        InvalidateRect(&box, FALSE);
        return;
    }
    HighlightItem(index, true);
    SetCapture();
    // Messages dispatched in the loop can add, delete or replace items, after which the same index
    // may stand for another one. The click is reported only if this count is unchanged at the
    // release.
    const unsigned itemsAtPress = cItemsChanged;
    HCURSOR cursor = ::GetCursor();
    bool pressedLook = true;
    MSG message{};
    while (::GetCapture() == m_hWnd && NextPressMessage(message)) {
        if (message.message == WM_MOUSEMOVE && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            const Hit hit = HitTestEx(at);
            // Back over the pressed item the pressed look returns, while another item gets a plain
            // hover mark. Over empty space the last look stays.
            if (hit.kind == HitItem && hit.index == index) {
                HighlightItem(index, true);
                pressedLook = true;
            } else if (hit.kind == HitItem) {
                HighlightItem(hit.index, false);
                pressedLook = false;
            }
            continue;
        }
        if (message.message == WM_SETCURSOR && message.hwnd == m_hWnd) {
            ::SetCursor(cursor);
            continue;
        }
        if (message.message == WM_LBUTTONUP && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            if (pressedLook)
                HighlightItem(-1, false);
            const Hit hit = HitTestEx(at);
            ::ReleaseCapture();
            if (hit.kind == HitItem && hit.index == index && cItemsChanged == itemsAtPress) {
                // Set before the owner is told, so a repaint caused by its handler already treats
                // this item as the selected one.
                iLastSel = index;
                Notify(OutbarItemClicked, index);
            }
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // The loop ended with the pressed look still shown, so the item's place is painted again to
    // remove it.
    if (pressedLook) {
        RECT box{};
        GetItemRect(index, box);
        const RECT hover = HoverRect(box);
        InvalidateRect(&hover, FALSE);
    }
}

// Moves by one item and tells whether it could. Downwards it stops once the last item's bottom
// lies in the inside area; GetItemRect depends on iFirstItem, so this is measured anew at each
// step. Upwards it stops at item 0.
bool CGfxOutBarCtrl::ScrollStep(bool down) {
    if (down) {
        RECT last{};
        if (ItemCount() == 0 || !GetItemRect(ItemCount() - 1, last) || last.bottom <= GetInsideRect().bottom)
            return false;
        ++iFirstItem;
    } else {
        if (iFirstItem <= 0)
            return false;
        --iFirstItem;
    }
    const RECT inside = GetInsideRect();
    InvalidateRect(&inside, TRUE);
    return true;
}

void CGfxOutBarCtrl::TrackArrow(bool down) {
    if (::GetCapture() != nullptr && ::GetCapture() != m_hWnd)
        return;
    const RECT arrow = down ? rcDownArrow : rcUpArrow;
    // Refers to the member that DrawArrows reads, so changing it and invalidating the arrow is
    // enough to show the new look.
    bool& pressed = down ? bDownPressed : bUpPressed;
    pressed = true;
    bLooping = true;
    InvalidateRect(&arrow, FALSE);
    SetCapture();
    SetTimer(OutbarScrollTimer, OutbarScrollMilliseconds, nullptr);
    bool over = true;
    MSG message{};
    while (::GetCapture() == m_hWnd && NextPressMessage(message)) {
        if (message.message == WM_KEYDOWN && message.wParam != VK_ESCAPE)
            continue;
        if (message.message == WM_TIMER && message.hwnd == m_hWnd && message.wParam == OutbarScrollTimer) {
            // Holding the button scrolls at each timer tick while the cursor is on the arrow.
            // Leaving it pauses the scrolling without ending the press, and reaching the end of
            // the list ends the loop.
            if (over && !ScrollStep(down))
                break;
            continue;
        }
        if (message.message == WM_MOUSEMOVE && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            over = Inside(arrow, at);
            pressed = over;
            InvalidateRect(&arrow, FALSE);
            continue;
        }
        if (message.message == WM_LBUTTONUP && message.hwnd == m_hWnd) {
            const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
            pressed = false;
            // The release adds one step of its own, so a click shorter than the timer interval
            // still scrolls.
            if (Inside(arrow, at))
                ScrollStep(down);
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    KillTimer(OutbarScrollTimer);
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    bUpPressed = bDownPressed = false;
    bLooping = false;
    const RECT inside = GetInsideRect();
    InvalidateRect(&inside, TRUE);
}

// Selecting the current folder again is not skipped: the list returns to its top, the clicked item
// is forgotten and the owner is notified, just without the animation.
void CGfxOutBarCtrl::SelectFolder(int index) {
    if (index < 0 || index >= FolderCount())
        return;
    if (CBarFolder* current = iSelFolder >= 0 && iSelFolder < FolderCount() ? arFolder[iSelFolder].get() : nullptr;
        current && current->pChild && current->pChild->GetSafeHwnd())
        current->pChild->ShowWindow(SW_HIDE);
    // A negative tick count turns the animation off; zero runs it without pauses. Animating needs
    // a valid old folder and a visible window.
    if (index != iSelFolder && (dwFlags & OutbarAnimateFolders) && iAnimationTickCount >= 0 &&
        iSelFolder >= 0 && iSelFolder < FolderCount() && IsWindowVisible())
        AnimateFolderScroll(iSelFolder, index);
    ++cItemsChanged;
    // Must be set before GetInsideRect is called for the child window, as the inside area depends
    // on the selected folder.
    iSelFolder = index;
    iFirstItem = 0;
    iLastSel = -1;
    if (CWnd* child = arFolder[index]->pChild; child && child->GetSafeHwnd()) {
        const RECT inside = GetInsideRect();
        child->MoveWindow(&inside, TRUE);
        child->ShowWindow(SW_SHOW);
    }
    Notify(OutbarFolderSelected, index);
    Invalidate(TRUE);
}

void CGfxOutBarCtrl::AnimateFolderScroll(int from, int to) {
    // Each step moves the buttons by one button height, drawn at once.
    RECT fromBox{};
    RECT toBox{};
    GetFolderRect(from, fromBox);
    GetFolderRect(to, toBox);
    // The step count is the distance in button heights, such as 357 / 22 = 16, and at least 1 is
    // used as the divisor. The pauses between steps hold up the window's thread.
    const int steps = std::abs(toBox.top - fromBox.top) / std::max(1, iFolderHeight);
    for (int step = 0; step < steps; ++step) {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        if (iAnimationTickCount > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(iAnimationTickCount));
    }
}

// Painting.

void CGfxOutBarCtrl::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    RECT client{};
    GetClientRect(&client);
    HDC memory = CreateCompatibleDC(dc);
    // Made from the window's device context, because a new memory context is monochrome and would
    // give a monochrome bitmap. The size is kept at 1 or more for an empty client area.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    PaintAll(memory);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    // The hover marks are drawn again over the new picture.
    const int folder = iLastFolderHighlighted;
    // Cleared first, since HighlightFolder returns at once when the index equals the one already
    // marked.
    iLastFolderHighlighted = -1;
    if (folder >= 0)
        HighlightFolder(folder);
    const int item = iLastItemHighlighted;
    if (item >= 0) {
        // With the old index left in place HighlightItem would invalidate that mark, and every
        // paint would cause another. The global flag is set to the opposite for the same purpose:
        // the mark must be drawn, not skipped.
        iLastItemHighlighted = -1;
        gPressedDrawn = !bPressedHighlight;
        HighlightItem(item, bPressedHighlight);
    }
    DrawFrame(dc);
    ::EndPaint(m_hWnd, &paint);
}

void CGfxOutBarCtrl::PaintAll(HDC dc) {
    const RECT inside = GetInsideRect();
    const CBarFolder* selected = Folder(iSelFolder);
    const bool child = selected && selected->pChild;
    if (!child) {
        if (cSkin)
            SkinDrawBackground(cSkin, dc, &inside);
        else
            Fill(dc, inside, crBackGroundColor);
    }
    for (int i = 0; i < FolderCount(); ++i) {
        RECT box{};
        GetFolderRect(i, box);
        DrawFolder(dc, i, box, false);
    }
    if (selected) {
        RECT box{};
        GetFolderRect(iSelFolder, box);
        // Every button was drawn in the normal look above; the selected one is now drawn over it.
        DrawFolder(dc, iSelFolder, box, true);
    }
    if (!child) {
        // The arrows come before the items because DrawArrows cuts their places out of the
        // clipping area, which keeps the items from being drawn over them.
        DrawArrows(dc);
        PaintItems(dc, iSelFolder, inside);
    }
}

void CGfxOutBarCtrl::DrawArrows(HDC dc) {
    const RECT inside = GetInsideRect();
    const int side = GetSystemMetrics(SM_CXVSCROLL);
    rcUpArrow = RECT{inside.right - 2 - side, inside.top + 5, inside.right - 2, inside.top + 5 + side};
    rcDownArrow = RECT{inside.right - 2 - side, inside.bottom - 5 - side, inside.right - 2, inside.bottom - 5};
    int first = 0;
    int last = 0;
    GetVisibleRange(first, last);
    bUpArrow = iFirstItem > 0;
    // Items below the last whole one call for a down arrow: with five items and item 3 the last to
    // fit, 3 < 4 shows it.
    bDownArrow = ItemCount() > 0 && last < ItemCount() - 1;
    if (bUpArrow) {
        if (cSkin)
            SkinDrawImage(cSkin, dc, bUpPressed ? u"PressedUpArrowButton" : u"UpArrowButton", &rcUpArrow);
        else
            DrawFrameControl(dc, &rcUpArrow, DFC_SCROLL, DFCS_SCROLLUP | (bUpPressed ? DFCS_PUSHED : 0));
        ExcludeClipRect(dc, rcUpArrow.left, rcUpArrow.top, rcUpArrow.right, rcUpArrow.bottom);
    }
    if (bDownArrow) {
        if (cSkin)
            SkinDrawImage(cSkin, dc, bDownPressed ? u"PressedDownArrowButton" : u"DownArrowButton", &rcDownArrow);
        else
            DrawFrameControl(dc, &rcDownArrow, DFC_SCROLL, DFCS_SCROLLDOWN | (bDownPressed ? DFCS_PUSHED : 0));
        ExcludeClipRect(dc, rcDownArrow.left, rcDownArrow.top, rcDownArrow.right, rcDownArrow.bottom);
    }
}

void CGfxOutBarCtrl::DrawFolder(HDC dc, int index, RECT rect, bool selected) {
    const CBarFolder* folder = Folder(index);
    if (!folder)
        return;
    RECT caption = rect;
    if (selected) {
        if (cSkin)
            SkinDrawImage(cSkin, dc, u"SelectedFolder", &rect);
        else
            Fill(dc, rect, cr3dFace);
    } else {
        if (cSkin) {
            SkinDrawImage(cSkin, dc, u"NormalFolder", &rect);
        } else {
            Line(dc, rect.left, rect.top, rect.right, rect.top, crFolderLineColor);
            caption.top += 1;
            Fill(dc, caption, crBackGroundColor);
        }
        InflateRect(&caption, -1, -1);
    }
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    if (cFont)
        SelectObject(dc, cFont);
    // A skin colour of 0, which is black, counts as not set and leaves the text colour alone.
    if (cSkin && cSkinCaption != 0)
        ::SetTextColor(dc, selected ? cSkinSelectedCaption : cSkinCaption);
    RECT text = FolderCaptionRect(caption);
    ::DrawTextW(dc, folder->cName.c_str(), static_cast<int>(folder->cName.size()), &text,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // Takes back the font, text colour and background mode in one call, so the caller's device
    // context is as it was.
    RestoreDC(dc, saved);
    if (pFolderIconList && pFolderIconList->GetSafeHandle()) {
        const SIZE icon = IconSizeOf(pFolderIconList);
        // The folder's value is its picture index in the icon list, so folders need matching
        // values when a list is attached.
        ImageList_Draw(pFolderIconList->GetSafeHandle(), static_cast<int>(folder->dwData), dc, caption.left + 3,
                       caption.top + (iFolderHeight - icon.cy) / 2, ILD_TRANSPARENT);
    }
}

// With an icon 16 pixels wide and a left edge of 1 the caption starts at 1 + 3 + 16 + 3 = 23. It
// is held at the right edge, so a narrow bar gives an empty rectangle and not a reversed one.
RECT CGfxOutBarCtrl::FolderCaptionRect(const RECT& folderBox) const {
    RECT caption = folderBox;
    if (pFolderIconList && pFolderIconList->GetSafeHandle()) {
        // The icon stands 3 pixels in; the caption keeps 3 pixels from it.
        caption.left = std::min(caption.right, caption.left + 3 + static_cast<LONG>(IconSizeOf(pFolderIconList).cx) + 3);
    }
    return caption;
}

void CGfxOutBarCtrl::PaintItems(HDC dc, int folder, RECT rect) {
    const int saved = SaveDC(dc);
    const RECT inside = GetInsideRect();
    IntersectClipRect(dc, inside.left, inside.top, inside.right, inside.bottom);
    for (int i = iFirstItem; i < ItemCount(); ++i) {
        RECT box{};
        GetItemRect(i, box);
        // Items are drawn until one starts below the area, so the item cut off at the bottom is
        // still painted and the clipping trims it.
        if (box.top > rect.bottom)
            break;
        DrawItem(dc, folder, box, i, false);
    }
    RestoreDC(dc, saved);
}

void CGfxOutBarCtrl::DrawItem(HDC dc, int folder, RECT rect, int index, bool hover) {
    const CBarFolder* bar = Folder(folder);
    if (!bar || index < 0 || index >= static_cast<int>(bar->arItems.size()))
        return;
    CImageList* list = hover ? pHoverImageList : ListFor(folder);
    // Without an image list neither icon nor caption is drawn. The hover look therefore needs the
    // hover list, even for an item that has no picture.
    if (!list || !list->GetSafeHandle())
        return;
    const CBarItem& item = *bar->arItems[index];
    const int saved = SaveDC(dc);
    if (cFont)
        SelectObject(dc, cFont);
    ::SetTextColor(dc, crTextColor);
    SetBkMode(dc, TRANSPARENT);
    const SIZE icon = IconSizeOf(list);
    // The icon is centred: in a place from 20 to 80 a 32 pixel icon starts at (100 - 32) / 2 = 34.
    // A negative index draws the caption alone.
    if (item.iImageIndex >= 0)
        ImageList_Draw(list->GetSafeHandle(), item.iImageIndex, dc, (rect.left + rect.right - icon.cx) / 2,
                       rect.top + 2, ILD_TRANSPARENT);
    RECT caption{rect.left + CaptionInset, rect.top + icon.cy + sizeLargeCaptionOffset, rect.right - CaptionInset,
                 rect.bottom};
    if (hover)
        caption.bottom += caption.top + 15;
    ::DrawTextW(dc, item.cItem.c_str(), static_cast<int>(item.cItem.size()), &caption, DT_CENTER | DT_WORDBREAK);
    RestoreDC(dc, saved);
}

void CGfxOutBarCtrl::DrawFrame(HDC dc) {
    RECT client{};
    GetClientRect(&client);
    HBRUSH brush = CreateSolidBrush(crFrameColor);
    FrameRect(dc, &client, brush);
    DeleteObject(brush);
}
