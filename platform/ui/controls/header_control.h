#pragma once

// "SysHeader32": the row of column titles over a list, each with a width, a
// text, an alignment and a value of the caller's. With HDS_BUTTONS a click
// on a title tells the parent (HDN_ITEMCLICK), which a list view turns into
// its column click.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/list_view_messages.h"

#include <string>
#include <vector>

namespace platform {

class HeaderControl : public Control {
public:
    explicit HeaderControl(HWND window) : Control(window) {}
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The height a header needs for its font.
    static int Height(HFONT font);

    // Moves the titles towards their start by `pixels`, as the list under them
    // scrolls sideways; the header itself stays where it is.
    void ScrollTitles(int pixels);

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Column {
        std::u16string text;
        int width = 0;
        int format = HDF_LEFT | HDF_STRING;
        LPARAM data = 0;
        int image = -1;
    };

    int Count() const { return static_cast<int>(columns_.size()); }
    bool Valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(); }
    void Apply(Column& column, const HDITEMW& item) const;
    void Describe(const Column& column, HDITEMW& item) const;
    RECT ColumnRect(int index) const;
    int ColumnAt(POINT point) const;
    // Draws the column's image (HDF_IMAGE) at the left of `rect`; answers the
    // room it took, 0 when it drew none.
    int PaintImage(HDC dc, const Column& column, const RECT& rect) const;

    std::vector<Column> columns_;
    HIMAGELIST images_ = nullptr;
    int pressed_ = -1;
    int scrolled_ = 0;
};

} // namespace platform
