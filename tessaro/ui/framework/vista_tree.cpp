/*
 * Paints the rows of a tree control itself, with gradient frames for selected, drop-highlighted
 * and hot items, and plain text for the rest. The custom-draw handler works out a row's geometry
 * once and passes it to the painters for background, text, check box, triangle and icon. That
 * geometry is kept left to right, and each painter mirrors it only when it draws, so one set of
 * offsets serves both reading directions. The mouse handlers store the hot item and the mouse
 * position, then force a repaint; the painters read that state, so it must be set before the
 * window is updated.
 */
#include "tessaro/ui/framework/vista_tree.h"

#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF FocusedOuter = RGB(153, 232, 253);
constexpr COLORREF UnfocusedOuter = RGB(221, 221, 221);
constexpr COLORREF BoxPen = RGB(224, 223, 227);
constexpr COLORREF CheckedMark = RGB(4, 126, 177);
constexpr COLORREF CollapsedPen = RGB(113, 111, 100);
constexpr COLORREF DiscCentreBase = RGB(51, 200, 255);
// PaintRadialDisc sizes its arrays from this: 68 rim points plus the centre make 69 vertices,
// joined by 68 triangles.
constexpr int DiscSegments = 68;
constexpr int DiscRadius = 9;

// A pen and brush selected for as long as the object lives.
class PenAndBrush {
public:
    // Takes over the pen and the brush: callers pass freshly created ones and must not delete
    // them.
    PenAndBrush(HDC dc, HPEN pen, HBRUSH brush)
        : dc_(dc), pen_(pen), brush_(brush), oldPen_(SelectObject(dc, pen)), oldBrush_(SelectObject(dc, brush)) {}
    // The old objects go back into the DC first, because GDI does not delete a pen or brush that
    // is still selected.
    ~PenAndBrush() {
        SelectObject(dc_, oldPen_);
        SelectObject(dc_, oldBrush_);
        DeleteObject(pen_);
        DeleteObject(brush_);
    }
    // A copy would restore the DC and delete the same pen and brush a second time.
    PenAndBrush(const PenAndBrush&) = delete;
    PenAndBrush& operator=(const PenAndBrush&) = delete;

private:
    HDC dc_;
    HPEN pen_;
    HBRUSH brush_;
    HGDIOBJ oldPen_;
    HGDIOBJ oldBrush_;
};

} // namespace

// The control sends custom draw to its parent; reflection hands it back, so the tree paints itself
// without help from the window that holds it.
BEGIN_MESSAGE_MAP(CVistaTree, CTreeCtrl)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, &CVistaTree::OnMouseLeave)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CVistaTree::OnCustomDraw)
END_MESSAGE_MAP()

CVistaTree::CVistaTree() : background_(GetSysColor(COLOR_WINDOW)) {}

CVistaTree::~CVistaTree() = default;

// Rows become four pixels taller than the given image height, so 16 gives 20. Passing null takes
// the list away but leaves the row height as it was.
CImageList* CVistaTree::SetImageListEx(CImageList* images, int type, int height) {
    CImageList* previous = SetImageList(images, type);
    if (images != nullptr)
        SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(height + 4), 0);
    return previous;
}

void CVistaTree::LoadStateBitmaps(UINT expanded, UINT expandedHot, UINT collapsed, UINT collapsedHot) {
    // The order must match the indexes Expanded, ExpandedHot, Collapsed and CollapsedHot, which
    // PainTriangleSelector uses to pick a picture.
    const UINT ids[StateBitmaps] = {expanded, expandedHot, collapsed, collapsedHot};
    for (int i = 0; i < StateBitmaps; ++i) {
        HBITMAP loaded = LoadBitmapW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(ids[i])));
        // An id that does not load leaves that slot's earlier bitmap and flag alone; a slot that
        // was never filled is drawn as a polygon.
        if (loaded == nullptr)
            continue;
        bitmaps_[i].DeleteObject();
        loaded_[i] = bitmaps_[i].Attach(loaded) != FALSE;
    }
}

// Builds a disc as a fan: vertices 0 to n-1 lie on the rim and vertex n is the centre. For n = 4
// the triangles are (1,0,4), (2,1,4), (3,2,4) and the closing (0,3,4). Returns the number of
// triangles, so the caller has one more vertex than that. With n not positive or an array too
// small it returns 0 and writes nothing.
int CVistaTree::GetRadialTrivertex(TRIVERTEX* vertices, int vertexCapacity, GRADIENT_TRIANGLE* triangles,
                                   int triangleCapacity, COLORREF edge, COLORREF centre, int n, int cx, int cy,
                                   int radius) {
    if (n <= 0 || vertexCapacity < n + 1 || triangleCapacity < n)
        return 0;
    // GDI vertices hold 16 bits a channel, so an 8-bit value moves to the high byte: 200 becomes
    // 51200.
    const auto colour = [](TRIVERTEX& vertex, COLORREF value) {
        vertex.Red = static_cast<COLOR16>(GetRValue(value) << 8);
        vertex.Green = static_cast<COLOR16>(GetGValue(value) << 8);
        vertex.Blue = static_cast<COLOR16>(GetBValue(value) << 8);
        vertex.Alpha = 0;
    };
    const double step = 6.283185308 / n;
    double angle = 0;
    for (int i = 0; i < n; ++i, angle += step) {
        vertices[i].x = cx + static_cast<LONG>(std::cos(angle) * radius);
        // Subtracted because y grows downwards on the screen; the rim therefore runs anticlockwise
        // from the rightmost point.
        vertices[i].y = cy - static_cast<LONG>(radius * std::sin(angle));
        colour(vertices[i], edge);
        if (i >= 1)
            triangles[i - 1] = GRADIENT_TRIANGLE{static_cast<ULONG>(i), static_cast<ULONG>(i - 1),
                                                 static_cast<ULONG>(n)};
    }
    vertices[n].x = cx;
    vertices[n].y = cy;
    colour(vertices[n], centre);
    triangles[n - 1] = GRADIENT_TRIANGLE{0, static_cast<ULONG>(n - 1), static_cast<ULONG>(n)};
    return n;
}

// The sum of the client edges is what a reflection subtracts from, 300 for a client 300 pixels
// wide. It is read afresh on each call, so a resized tree needs no update.
Mirror CVistaTree::MirrorOf() const {
    RECT client{};
    GetClientRect(&client);
    return Mirror{(GetExStyle() & WS_EX_LAYOUTRTL) != 0, client.left + client.right};
}

// Fails when the control has no rectangle for the item, for example under a collapsed parent, and
// `at` is then not filled. With text starting at 60 and 16-pixel icons, the check box starts at 27
// and the triangle's anchor is 27 with check boxes or 43 without. With no icons the box starts at
// 46 and the anchor is 46 or 59.
bool CVistaTree::GeometryOf(HTREEITEM item, Geometry& at) const {
    RECT text{};
    if (!GetItemRect(item, &text, TRUE))
        return false;
    at.text = MirrorOf()(text);
    const RECT& r = at.text;
    at.c = r.top + (r.bottom - r.top) / 2;
    CImageList* normal = GetImageList(TVSIL_NORMAL);
    int width = 16;
    int height = 0;
    at.images = normal != nullptr && ImageList_GetIconSize(*normal, &width, &height);
    at.iconWidth = at.images ? width : 16;
    const bool boxes = (GetStyle() & TVS_CHECKBOXES) != 0;
    const int w = at.iconWidth;
    at.boxLeft = at.images ? r.left - 1 - 2 * w : r.left + 2 - 16;
    if (at.images)
        at.triangleAnchor = boxes ? r.left - 1 - 2 * w : r.left - 1 - w;
    else
        at.triangleAnchor = boxes ? r.left + 2 - 16 : r.left - 1;
    return true;
}

void CVistaTree::OnCustomDraw(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
    switch (draw->nmcd.dwDrawStage) {
    // Without this answer the control would not send the per-item stage handled below.
    case CDDS_PREPAINT:
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT: {
        const auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
        Geometry at;
        // The painters call GradientFill without testing it, so this check guards them all; when
        // it is missing the control draws the item in its own way.
        if (!GeometryOf(item, at) || entries_.GradientFill() == nullptr) {
            *result = CDRF_DODEFAULT;
            return;
        }
        const HDC dc = draw->nmcd.hdc;
        const std::u16string text = GetItemText(item);
        const UINT state = GetItemState(item, TVIS_SELECTED | TVIS_DROPHILITED);
        const bool focused = ::GetFocus() == m_hWnd;
        // The first match wins: a selected item looks selected even when it is also the drop
        // target or under the mouse.
        if ((state & TVIS_SELECTED) != 0)
            PaintGradientRect(dc, at, text, item, GradientSelected, focused);
        else if ((state & TVIS_DROPHILITED) != 0 || GetDropHilightItem() == item)
            PaintGradientRect(dc, at, text, item, GradientDrop, focused);
        else if (item == hot_)
            PaintGradientRect(dc, at, text, item, GradientHot, focused);
        else
            PaintSimpleText(dc, at, item, text);
        *result = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        *result = CDRF_DODEFAULT;
        return;
    }
}

void CVistaTree::PaintGradientRect(HDC dc, const Geometry& at, const std::u16string& text, HTREEITEM item,
                                   GradientKind kind, bool focused) {
    const Mirror mirror = MirrorOf();
    const int saved = SaveDC(dc);
    SetBkColor(dc, background_);
    RECT h = at.text;
    h.right += 2;
    if (at.images)
        h.left -= (GetStyle() & TVS_CHECKBOXES) != 0 ? 2 * at.iconWidth + 3 : at.iconWidth + 4;
    // The default drawing is skipped, so old pixels must be cleared here. The extra 18 pixels left
    // of the frame cover the triangle: with text at 60, 16-pixel icons and check boxes, the frame
    // starts at 25 and the clearing at 7.
    FillWithBackground(dc, mirror(RECT{h.left - 18, h.top, h.right, h.bottom}));

    COLORREF top = focused ? FocusedTopColour : UnfocusedTopColour;
    COLORREF bottom = focused ? FocusedBottomColour : UnfocusedBottomColour;
    COLORREF outer = focused ? FocusedOuter : UnfocusedOuter;
    COLORREF inner = focused ? FocusedTopColour : UnfocusedTopColour;
    if (kind == GradientDrop) {
        top = DropTopColour;
        bottom = FocusedBottomColour;
        outer = UnfocusedOuter;
        inner = UnfocusedTopColour;
    } else if (kind == GradientHot) {
        top = HotTopColour;
        bottom = entries_.HotBottomColour();
        // When the function is missing, a hot row keeps the outline colours chosen by focus above.
        if (const auto adjust = entries_.ColorAdjustLuma()) {
            outer = adjust(FocusedOuter, 500, TRUE);
            inner = adjust(inner, 500, TRUE);
        }
    }
    // Two nested outlines, each one pixel further in, then the fill. A frame from 25 to 102 leaves
    // the gradient 27 to 100. Text, box, triangle and icon must follow, or the fill would cover
    // them.
    RoundBox(dc, mirror(h), 5, outer, background_);
    h = RECT{h.left + 1, h.top + 1, h.right - 1, h.bottom - 1};
    RoundBox(dc, mirror(h), 2, inner, background_);
    h = RECT{h.left + 1, h.top + 1, h.right - 1, h.bottom - 1};
    const RECT fill = mirror(h);
    FillGradientBetween(entries_.GradientFill(), dc, POINT{fill.left, fill.top}, top, POINT{fill.right, fill.bottom},
                        bottom);
    PaintText(dc, at, text);
    PaintEnableStateAndIcon(dc, at, item);
    RestoreDC(dc, saved);
}

void CVistaTree::PaintText(HDC dc, const Geometry& at, const std::u16string& text) {
    if (text.empty())
        return;
    const Mirror mirror = MirrorOf();
    RECT area = mirror(RECT{at.text.left + 2, at.text.top, at.text.right - 2, at.text.bottom});
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, GetTextColor());
    const UINT reading = mirror.on ? DT_RIGHT | DT_RTLREADING : 0;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | reading);
}

void CVistaTree::PaintSimpleText(HDC dc, const Geometry& at, HTREEITEM item, const std::u16string& text) {
    const int saved = SaveDC(dc);
    SetBkColor(dc, background_);
    // Reserves room for check box and icon even when the tree has no boxes, so it also wipes the
    // wider frame a highlighted row may have left.
    const int left = at.images ? at.text.left - 2 * at.iconWidth - 3 - 18 : at.text.left - 18;
    FillWithBackground(dc, MirrorOf()(RECT{left, at.text.top, at.text.right + 2, at.text.bottom}));
    PaintText(dc, at, text);
    PaintEnableStateAndIcon(dc, at, item);
    RestoreDC(dc, saved);
}

void CVistaTree::PaintCheckBox(HDC dc, const Geometry& at, COLORREF brush, COLORREF lower, COLORREF upper,
                               COLORREF mark) {
    const Mirror mirror = MirrorOf();
    const int a = at.boxLeft;
    const int c = at.c;
    RoundBox(dc, mirror(RECT{a, c - 6, a + 12, c + 6}), 5, BoxPen, brush);
    FillGradientBetween(entries_.GradientFill(), dc, mirror.Edge(POINT{a + 1, c + 3}), lower,
                        mirror.Edge(POINT{a + 10, c - 4}), upper);
    // CLR_NONE stands for an unchecked item: the box is drawn, but no mark.
    if (mark == CLR_NONE)
        return;
    const POINT points[3] = {mirror.Pixel(POINT{a + 2, c}), mirror.Pixel(POINT{a + 5, c + 3}),
                             mirror.Pixel(POINT{a + 9, c - 4})};
    CheckMark(dc, points, mark);
}

void CVistaTree::PaintItemImage(HDC dc, const Geometry& at, HTREEITEM item) {
    if (!at.images)
        return;
    TVITEMW images{};
    images.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    images.hItem = item;
    images.stateMask = TVIS_SELECTED;
    if (!GetItem(&images))
        return;
    const int image = (images.state & TVIS_SELECTED) != 0 ? images.iSelectedImage : images.iImage;
    // The box is 12 pixels wide, so the icon starts one pixel after it. The rectangle needs its
    // full width because, once mirrored, its left edge comes from the right one; its height is not
    // used.
    const RECT place = MirrorOf()(RECT{at.boxLeft + 13, at.text.top + 1, at.boxLeft + 13 + at.iconWidth, at.text.top + 1});
    ImageList_Draw(*GetImageList(TVSIL_NORMAL), image, dc, place.left, place.top, ILD_TRANSPARENT);
}

void CVistaTree::PaintEnableStateAndIcon(HDC dc, const Geometry& at, HTREEITEM item) {
    if ((GetStyle() & TVS_CHECKBOXES) != 0)
        PaintCheckBox(dc, at, GetSysColor(COLOR_WINDOW), RGB(255, 255, 255), BoxPen,
                      GetCheck(item) ? CheckedMark : CLR_NONE);
    if (ItemHasChildren(item))
        PainTriangleSelector(dc, at, item, FALSE, FALSE);
    PaintItemImage(dc, at, item);
}

// Draws the expand triangle or, in test mode, only tells whether the mouse has moved on or off it
// since `wasHot`. Test mode returns before any drawing, which is why OnMouseMove can pass a null
// DC.
BOOL CVistaTree::PainTriangleSelector(HDC dc, const Geometry& at, HTREEITEM item, BOOL testMode, BOOL wasHot) {
    const Mirror mirror = MirrorOf();
    const int a = at.triangleAnchor;
    const int c = at.c;
    const bool expanded = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    const POINT points[3] = {expanded ? POINT{a - 10, c - 3} : POINT{a - 13, c - 4},
                             expanded ? POINT{a - 10, c + 2} : POINT{a - 9, c},
                             expanded ? POINT{a - 15, c + 2} : POINT{a - 13, c + 4}};
    const RECT hotBox = expanded ? RECT{a - 21, c - 6, a - 7, c + 5} : RECT{a - 19, c - 7, a - 6, c + 7};
    // The mouse is kept where the user sees it; the box is worked out left to right.
    const POINT mouse = mirror.Pixel(POINT{mouseX_, mouseY_});
    // Zero coordinates mean that the mouse is away, as OnMouseLeave sets them.
    const bool hot = mouseX_ > 0 && mouseY_ > 0 && mouse.x >= hotBox.left && mouse.x <= hotBox.right &&
                     mouse.y >= hotBox.top && mouse.y <= hotBox.bottom;
    if (testMode)
        return hot != (wasHot != FALSE) ? TRUE : FALSE;

    // PaintRadialDisc calls ColorAdjustLuma without a test, so a triangle is never lit without it.
    const bool lit = hot && entries_.ColorAdjustLuma() != nullptr;
    const int bitmap = expanded ? (lit ? ExpandedHot : Expanded) : (lit ? CollapsedHot : Collapsed);
    // The pictures point left to right; right to left the mirrored polygon stands in.
    if (loaded_[bitmap] && !mirror.on) {
        BITMAP size{};
        bitmaps_[bitmap].GetBitmap(&size);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ before = SelectObject(memory, bitmaps_[bitmap]);
        BitBlt(dc, a - 16, c - 6, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
        // The bitmap belongs to the tree and is used again, so it is taken out of the memory DC
        // before that is deleted.
        SelectObject(memory, before);
        DeleteDC(memory);
        return TRUE;
    }
    if (lit)
        PaintRadialDisc(dc, mirror, POINT{a - 11, expanded ? c + 1 : c});
    const POINT shown[3] = {mirror.Pixel(points[0]), mirror.Pixel(points[1]), mirror.Pixel(points[2])};
    if (expanded) {
        PenAndBrush ink(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(0, 0, 0)));
        Polygon(dc, shown, 3);
    } else {
        PenAndBrush ink(dc, CreatePen(PS_SOLID, 1, CollapsedPen), CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
        Polygon(dc, shown, 3);
    }
    return TRUE;
}

void CVistaTree::PaintRadialDisc(HDC dc, const Mirror& mirror, POINT centre) {
    const POINT at = mirror.Pixel(centre);
    TRIVERTEX vertices[DiscSegments + 1];
    GRADIENT_TRIANGLE triangles[DiscSegments];
    const int made = GetRadialTrivertex(vertices, DiscSegments + 1, triangles, DiscSegments,
                                        GetSysColor(COLOR_WINDOW),
                                        entries_.ColorAdjustLuma()(DiscCentreBase, 600, TRUE), DiscSegments, at.x,
                                        at.y, DiscRadius);
    entries_.GradientFill()(dc, vertices, static_cast<ULONG>(made + 1), triangles, static_cast<ULONG>(made),
                            GRADIENT_FILL_TRIANGLE);
}

// Gives an empty rectangle for an item that has none on screen, which adds nothing to the union in
// OnMouseMove.
RECT CVistaTree::RowOf(HTREEITEM item) const {
    RECT text{};
    if (!GetItemRect(item, &text, TRUE))
        return RECT{};
    RECT client{};
    GetClientRect(&client);
    // The row from the tree's edge to just past the text (past its left end right to left).
    const Mirror mirror = MirrorOf();
    const RECT ltr = mirror(text);
    return mirror(RECT{client.left, ltr.top, ltr.right + 2, ltr.bottom});
}

void CVistaTree::OnMouseMove(UINT flags, POINT point) {
    HTREEITEM hit = HitTest(point);
    // Stored before the tests below, since PainTriangleSelector reads the position from these
    // members.
    mouseX_ = point.x;
    mouseY_ = point.y;
    if (hit != hot_) {
        RECT changed{};
        for (HTREEITEM row : {hot_, hit}) {
            const RECT bounds = row != nullptr ? RowOf(row) : RECT{};
            UnionRect(&changed, &changed, &bounds);
        }
        if (!IsRectEmpty(&changed))
            InvalidateRect(&changed, TRUE);
        // UpdateWindow paints at once, so the new hot item must be in place first.
        hot_ = hit;
        UpdateWindow();
    } else if (hit != nullptr) {
        Geometry at;
        // Within one row a repaint is needed only when the mouse crosses the triangle's edge.
        if (GeometryOf(hit, at) && PainTriangleSelector(nullptr, at, hit, TRUE, triangleHot_ ? TRUE : FALSE)) {
            triangleHot_ = !triangleHot_;
            const RECT row = RowOf(hit);
            InvalidateRect(&row, FALSE);
            UpdateWindow();
        }
    }
    // A leave request is used up by the one message it yields; OnMouseLeave clears the flag so
    // that the next move asks again.
    if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        tracking_ = true;
        Invalidate(TRUE);
    }
    CTreeCtrl::OnMouseMove(flags, point);
}

LRESULT CVistaTree::OnMouseLeave(WPARAM, LPARAM) {
    tracking_ = false;
    RECT text{};
    if (hot_ != nullptr && GetItemRect(hot_, &text, TRUE)) {
        const Mirror mirror = MirrorOf();
        CImageList* normal = GetImageList(TVSIL_NORMAL);
        int width = 0;
        int height = 0;
        if (normal == nullptr || !ImageList_GetIconSize(*normal, &width, &height))
            width = 0;
        const RECT ltr = mirror(text);
        // With text at 60 and 16-pixel icons this starts at 7, the same left edge that
        // PaintSimpleText clears.
        const RECT area = mirror(RECT{ltr.left - 2 * width - 21, ltr.top, ltr.right + 2, ltr.bottom});
        InvalidateRect(&area, FALSE);
    }
    // Cleared after the area is worked out from it, but before UpdateWindow, so the row is
    // repainted plain.
    hot_ = nullptr;
    mouseX_ = 0;
    mouseY_ = 0;
    UpdateWindow();
    return 1;
}
