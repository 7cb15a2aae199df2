#pragma once

// The gradient tree with a richer check box: besides checked, an item can be
// grayed (some of what is under it is chosen) and disabled (the user cannot
// change its box). The three are independent bits of the item's state-image
// field; nothing here carries a state to parents or children.

#include "tessaro/ui/framework/vista_tree.h"

inline constexpr UINT FourStateChecked = 0x2000;
inline constexpr UINT FourStateGrayed = 0x4000;
inline constexpr UINT FourStateDisabled = 0x8000;

class CFourStateTree : public CVistaTree {
public:
    CFourStateTree();
    ~CFourStateTree() override;

    BOOL SetCheck(HTREEITEM item, BOOL checked = TRUE);
    BOOL GetCheck(HTREEITEM item) const;
    BOOL SetGrayed(HTREEITEM item, BOOL grayed);
    BOOL GetGrayed(HTREEITEM item) const;
    BOOL SetEnabled(HTREEITEM item, BOOL enabled);
    // TRUE when the item is disabled (the bit is set).
    BOOL GetEnabled(HTREEITEM item) const;
    CImageList* SetImageListEx(CImageList* images, int type, int height) override;

    void OnCustomDraw(NMHDR* header, LRESULT* result);
    void OnLButtonDown(UINT flags, POINT point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

protected:
    void PaintEnableStateAndIcon(HDC dc, HTREEITEM item);

    DECLARE_MESSAGE_MAP()

private:
    BOOL SetStateBit(HTREEITEM item, UINT bit, bool on);

    COLORREF windowBackground_;
    DrawingEntries entries_;
};
