#pragma once

// The program's tree: every item painted by the tree itself, with a rounded
// gradient highlight for the selected, drop-target and hot (mouse-over) item,
// its own expand triangle left of an item with children, its own check box
// under TVS_CHECKBOXES, and the item's image. It tracks the item under the
// mouse and whether the mouse is over that item's triangle. Without the
// system's GradientFill the tree leaves all painting to the tree control.
// Right to left, every place is worked out left to right and mirrored.

#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/gradient_painting.h"

#include <string>

class CVistaTree : public CTreeCtrl {
public:
    enum GradientKind { GradientSelected, GradientDrop, GradientHot };

    CVistaTree();
    ~CVistaTree() override;

    // Sets the image list; with one, items become its height + 4 high.
    virtual CImageList* SetImageListEx(CImageList* images, int type, int height);
    // The program's bitmaps by id; each one that loads replaces a polygon.
    void LoadStateBitmaps(UINT expanded, UINT expandedHot, UINT collapsed, UINT collapsedHot);
    // A disc of `n` triangles around (cx, cy): `n` + 1 vertices (the centre
    // last) and `n` triangles; 0, writing nothing, when either does not fit.
    static int GetRadialTrivertex(TRIVERTEX* vertices, int vertexCapacity, GRADIENT_TRIANGLE* triangles,
                                  int triangleCapacity, COLORREF edge, COLORREF centre, int n, int cx, int cy,
                                  int radius);

    void OnMouseMove(UINT flags, POINT point);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    void OnCustomDraw(NMHDR* header, LRESULT* result);

    HTREEITEM HotItem() const { return hot_; }
    bool TriangleHot() const { return triangleHot_; }

protected:
    // Where one item's parts stand, left to right: its text rectangle, the
    // middle of its row, the image width, the check box's and the triangle's anchors.
    struct Geometry {
        RECT text{};
        int c = 0;
        int iconWidth = 16;
        bool images = false;
        int boxLeft = 0;
        int triangleAnchor = 0;
    };
    // False when the item's text rectangle cannot be read.
    bool GeometryOf(HTREEITEM item, Geometry& geometry) const;
    Mirror MirrorOf() const;

    void PaintGradientRect(HDC dc, const Geometry& at, const std::u16string& text, HTREEITEM item, GradientKind kind,
                           bool focused);
    void PaintSimpleText(HDC dc, const Geometry& at, HTREEITEM item, const std::u16string& text);
    void PaintEnableStateAndIcon(HDC dc, const Geometry& at, HTREEITEM item);
    BOOL PainTriangleSelector(HDC dc, const Geometry& at, HTREEITEM item, BOOL testMode, BOOL wasHot);
    // The box at `at.boxLeft`, its gradient between its two colours and, when
    // `mark` is not CLR_NONE, the check mark in that colour.
    void PaintCheckBox(HDC dc, const Geometry& at, COLORREF brush, COLORREF lower, COLORREF upper, COLORREF mark);
    void PaintItemImage(HDC dc, const Geometry& at, HTREEITEM item);
    void PaintText(HDC dc, const Geometry& at, const std::u16string& text);

    const DrawingEntries& Entries() const { return entries_; }
    COLORREF Background() const { return background_; }

    DECLARE_MESSAGE_MAP()

private:
    enum StateBitmap { Expanded, ExpandedHot, Collapsed, CollapsedHot, StateBitmaps };

    RECT RowOf(HTREEITEM item) const;
    void PaintRadialDisc(HDC dc, const Mirror& mirror, POINT centre);

    COLORREF background_;
    DrawingEntries entries_;
    HTREEITEM hot_ = nullptr;
    bool tracking_ = false;
    int mouseX_ = 0;
    int mouseY_ = 0;
    bool triangleHot_ = false;
    CBitmap bitmaps_[StateBitmaps];
    bool loaded_[StateBitmaps] = {};
};
