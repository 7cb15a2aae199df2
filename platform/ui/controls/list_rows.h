#pragma once

// What the lists of rows share: the height of a line of their font and where
// the navigation keys move a selection.

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/gdi/gdi_types.h"

#include <optional>
#include <string>

namespace platform {

// The height of a line of text in `font` (null: the default GUI font).
int LineHeight(HFONT font);

// The row an arrow, page, Home or End key moves to from `from` (-1: none yet,
// when the arrows go to the first row), within `count` rows of which `page`
// show; nothing for other keys.
std::optional<int> RowAfterKey(UINT key, int from, int count, int page);

inline constexpr UINT KeyF2 = 0x71;
// How far a pressed button moves before it is a drag.
inline constexpr int DragDistance = 4;

// Rows the wheel scrolls: the system's lines a notch (SPI_GETWHEELSCROLLLINES), a
// page for WHEEL_PAGESCROLL. A turn of less than a notch (a touchpad's) is kept
// until the turns add up to a row.
class WheelScrolling {
public:
    // Rows to move for a turn of `delta` (WM_MOUSEWHEEL's): negative toward the top.
    int RowsFor(short delta, int page);

private:
    int pending_ = 0; // turned but not yet scrolled, in lines times WHEEL_DELTA
};
// The state images of a check box.
inline constexpr UINT Unchecked = INDEXTOSTATEIMAGEMASK(1);
inline constexpr UINT Checked = INDEXTOSTATEIMAGEMASK(2);

// The height of a row of `font`.
int RowHeight(HFONT font);

// Copies `text` into a caller's buffer of `capacity` characters, cut short
// and always ended.
void CopyText(const std::u16string& text, LPWSTR buffer, int capacity);
// A caller's text; nothing for null and LPSTR_TEXTCALLBACKW.
std::u16string TextFrom(LPCWSTR text);
std::u16string WindowText(HWND window);

// A control editing a label in place; its editor's Enter and Escape end the edit.
class LabelEditing {
public:
    virtual void EditorKey(UINT key) = 0;

protected:
    ~LabelEditing() = default;
};

// The in-place editor of a label: a focused edit control over `rect` in
// `owner` (a LabelEditing control) holding `text`, all of it selected.
HWND OpenLabelEditor(HWND owner, const std::u16string& text, const RECT& rect, HFONT font);

} // namespace platform
