#pragma once

// "ListBox": a list of texts, each with a value of the caller's, single or
// multiple selection, sorted insertion (LBS_SORT, without regard to case),
// searches by prefix or whole text, scrolling by whole items and owner-drawn
// items (WM_DRAWITEM). Selections the user makes send LBN_SELCHANGE (with
// LBS_NOTIFY); selections the caller makes send nothing, as in Win32.
// The list a combo box drops down is one of these ("ComboLBox"): it tracks
// the pointer without taking the focus and tells its combo box when an item
// is picked.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/scroll_bar.h"

#include <string>
#include <vector>

namespace platform {

class ListBox : public Control {
public:
    explicit ListBox(HWND window, bool dropList = false);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What a drop-down list tells its combo box (WM_COMMAND codes).
    static constexpr WORD PickedCode = 0x7F01;
    static constexpr WORD CancelledCode = 0x7F02;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Item {
        std::u16string text;
        LPARAM data = 0;
        bool selected = false;
    };

    bool Multiple() const;
    bool DropList() const { return dropList_; }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(); }
    LRESULT Insert(int index, std::u16string text);
    int SortedPosition(const std::u16string& text) const;
    LRESULT Find(int after, const std::u16string& text, bool exact) const;
    void SetCurrent(int index);
    void SetSelected(int index, bool selected);
    // A selection the user made: changes it and tells the parent.
    void UserSelect(int index);
    int ItemAt(POINT point) const;
    RECT ItemRect(int index) const;
    RECT ListArea() const;
    int VisibleItems() const;
    void EnsureVisible(int index);
    void SetTop(int index);
    void UpdateScrollBar();
    void NotifyUser(WORD code);
    void PaintItem(HDC dc, int index, const RECT& rect);

    std::vector<Item> items_;
    int current_ = -1;
    int caret_ = 0;
    int top_ = 0;
    VerticalBarMouse verticalBar_;
    WheelScrolling wheel_;
    int hot_ = -1;
    int itemHeight_;
    bool dropList_;
};

// The list a combo box drops down.
class DropList : public ListBox {
public:
    explicit DropList(HWND window) : ListBox(window, true) {}
};

} // namespace platform
