#pragma once

// "SysListView32" in report view: rows of texts under a header, each row with
// a state (selected, focused, a check mark as state image 1 or 2), an image
// number and a value of the caller's. Every change of state, the caller's and
// the user's alike, asks the parent first (LVN_ITEMCHANGING, non-zero vetoes)
// and tells it after (LVN_ITEMCHANGED). Texts given as LPSTR_TEXTCALLBACKW, a
// row's or any of its columns', are asked of the parent when needed
// (LVN_GETDISPINFO), and kept from then on when the answer says
// LVIF_DI_SETITEM. Labels are edited in place in an edit control: Enter or the
// focus leaving commits, Escape cancels, and the parent may refuse either end.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/scroll_bar.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ListView : public Control, public LabelEditing {
public:
    explicit ListView(HWND window);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Keys of the label editor: Enter commits, Escape cancels.
    void EditorKey(UINT key) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Row {
        std::vector<std::u16string> texts;
        // The columns whose texts the parent gives, a bit each (columns past 63 never).
        std::uint64_t callbacks = 0;
        UINT state = 0;
        int image = 0;
        LPARAM data = 0;
        // Who the row is while the parent, told of something, moves rows about.
        std::uint64_t serial = 0;
        // Announced as gone (LVN_DELETEITEM) and about to go.
        bool going = false;
    };

    int Count() const { return static_cast<int>(rows_.size()); }
    bool Valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(); }
    int Columns() const;
    HWND Header() const { return header_; }

    // `columns`: how many texts the row will hold, room made for them at once.
    Row RowFrom(const LVITEMW& item, int columns = 1);
    // Where the row is now, looked for from `hint` (where it was); -1 when it went.
    int IndexOf(std::uint64_t serial, int hint) const;
    // The row at `index` while it is still the row `serial`, else null.
    const Row* Still(int index, std::uint64_t serial) const;
    LRESULT InsertItem(const LVITEMW& item);
    LRESULT InsertItems(const LVROWW* rows, int count);
    bool SetItem(const LVITEMW& item);
    bool GetItem(LVITEMW& item);
    bool DeleteItem(int index);
    bool DeleteItems(const int* indices, int count);
    void DeleteAll();
    // Tells the parent of each row named (its serial and where it was) that is still
    // there and not told of yet.
    void AnnounceGoing(const std::vector<std::pair<std::uint64_t, int>>& named);
    // Announces the rows named, then takes out those of them still there.
    void DeleteRows(const std::vector<std::pair<std::uint64_t, int>>& named);
    // Takes out the rows `gone` picks in one pass; the edited, pressed and hot rows keep to theirs.
    template <class Picks>
    void RemoveRows(Picks gone);
    std::u16string TextOf(int index, int column);
    void SetText(int index, int column, const std::u16string& text);
    bool SetColumnTexts(const LVCOLUMNTEXTSW& texts);
    // Changes the bits of `mask` to `state`, asking the parent first; false
    // when it refused.
    bool ChangeState(int index, UINT state, UINT mask);
    bool ChangeStateOfAll(UINT state, UINT mask);
    int NextItem(int start, UINT flags) const;
    void Sort(PFNLVCOMPARE compare, LPARAM parameter);
    bool SetOrder(const int* order, int count);

    // What the user does.
    void UserSelect(int index, bool extend);
    void Click(POINT point, UINT code);
    void Key(UINT key);

    // Label editing.
    HWND BeginEdit(int index);
    void EndEdit(bool commit);

    // Where the rows stand and the header's columns, asked once for a whole paint
    // rather than for every cell of every row.
    struct Geometry {
        RECT area{};
        int headerHeight = 0;
        // Each column's title as the header places it, and its alignment.
        std::vector<RECT> titles;
        std::vector<int> formats;
    };
    Geometry TakeGeometry() const;
    // The columns the rows' places are worked out for: those of the paint under way.
    int PlacedColumns() const;
    // Takes the paint's geometry afresh once the columns or the header's place changed.
    void ColumnsChanged();
    RECT ListArea() const;
    int HeaderHeight() const;
    int ColumnsWidth() const;
    bool HasHorizontalBar() const { return HasStyle(WS_HSCROLL) && !HasStyle(LVS_NOSCROLL); }
    RECT ItemRect(int index) const;
    RECT CellRect(int index, int column) const;
    RECT CheckBoxRect(int index) const;
    bool OnCheckBox(int index, POINT point) const;
    // The small image's box in the first cell (empty, at the label's left,
    // without a small image list).
    RECT IconRect(int index) const;
    int ItemHeightFor(HFONT font) const;
    int ItemAt(POINT point) const;
    int SubItemAt(POINT point) const;
    int VisibleItems() const;
    void EnsureVisible(int index);
    void SetTop(int index);
    void UpdateScrollBar();
    // The vertical bar alone, for changes of the rows or the top row; the
    // horizontal one follows only when the vertical one comes or goes.
    void UpdateVerticalBar();
    // Shows the horizontal bar while the columns are wider than the list.
    void UpdateHorizontalBar();
    void ScrollHorizontally(int offset);
    // The bars' answer to a press, true when the press was on one of them.
    bool PressOnScrollBar(POINT point);
    // Right to left the horizontal bar starts at its right end.
    ScrollModel HorizontalModelAsDrawn() const;
    // Moves the columns with the horizontal bar's thumb held at `point`.
    void DragThumb(POINT point, WORD request);
    void LayOutHeader();
    void PaintRow(HDC dc, class CustomDraw& draw, const Geometry& geometry, int index);

    std::vector<Row> rows_;
    std::uint64_t lastSerial_ = 0;
    HWND header_ = nullptr;
    HWND editor_ = nullptr;
    WNDPROC editorProcedure_ = nullptr;
    int editing_ = -1;
    bool ending_ = false;
    int top_ = 0;
    // How far the columns are scrolled towards their end, in pixels.
    int scrolledX_ = 0;
    bool draggingThumb_ = false;
    bool verticalBarStale_ = false;
    VerticalBarMouse verticalBar_;
    WheelScrolling wheel_;
    int hot_ = -1;
    int pressed_ = -1;
    POINT pressPoint_{};
    int itemHeight_;
    DWORD extended_ = 0;
    COLORREF textColour_;
    HIMAGELIST images_[3] = {};
    // The geometry of the paint under way, which the rows' and cells' places come from.
    Geometry* painting_ = nullptr;
};

} // namespace platform
