#pragma once

// A list's column header in the flat look, attached to the header window
// (SubclassWindow): it paints every column itself through DrawItem, which a
// derived header may replace column by column, with the column's image, its
// text and, on the sort column, an arrow up (ascending) or down. Columns may
// be held between a minimum and a maximum width.

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/mfc/cwnd.h"

#include <map>

class CDC;

// SetHeaderProperty: the room between an image, a text and an arrow; the
// arrow's width; a frame around the whole header (1) or only a line below (0).
inline constexpr UINT FLATHEADER_SPACING = 1;
inline constexpr UINT FLATHEADER_ARROWWIDTH = 2;
inline constexpr UINT FLATHEADER_STATICBORDER = 3;

struct FlatHeaderColumn {
    UINT style = 0;
    int minimumWidth = 0;
    int maximumWidth = 0;
};

class CFlatHeader : public CWnd {
public:
    BOOL SetHeaderProperty(UINT property, LPARAM value);
    LPARAM GetHeaderProperty(UINT property) const;
    // The column's width stays between the two from now on.
    BOOL SetItemProperty(int column, const FlatHeaderColumn& property);

    void SetSortColumn(int column, BOOL ascending);
    int GetSortColumn(BOOL* ascending = nullptr) const;
    int GetSpacing() const { return spacing_; }
    int GetArrowWidth() const { return arrowWidth_; }

    // One column: the image at the left, the text by the column's alignment,
    // and the arrow on the sort column (after a left-aligned text, else at
    // the right).
    virtual void DrawItem(CDC* dc, RECT rect, LPHDITEMW item, BOOL sort, BOOL ascending);
    // Each answers the width it drew, 0 when it drew nothing.
    int DrawImage(CDC* dc, RECT rect, LPHDITEMW item, BOOL right);
    int DrawText(CDC* dc, RECT rect, LPHDITEMW item);
    // An arrow of the arrow width at the left or the right of `rect`.
    void DrawArrow(CDC* dc, RECT rect, BOOL ascending, BOOL right);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    LRESULT SetItem(UINT message, WPARAM wParam, LPARAM lParam);

    int spacing_ = 6;
    int arrowWidth_ = 8;
    bool staticBorder_ = false;
    int sortColumn_ = -1;
    BOOL ascending_ = TRUE;
    std::map<int, FlatHeaderColumn> columns_;
};
