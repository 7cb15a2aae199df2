/*
 * Supplies what lists of rows share: row height from a font, text copying, an in-place label
 * editor, and the turning of wheel and key input into rows. The editor is an edit control whose
 * window procedure OpenLabelEditor replaces, so that Enter and Escape reach the owner's EditorKey
 * while other messages go on to the edit control's own procedure.
 */
#include "platform/ui/controls/list_rows.h"

#include "platform/ui/controls/control.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"

#include <algorithm>

namespace platform {
namespace {

WNDPROC editProcedure = nullptr;

LRESULT CALLBACK EditorProcedure(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
    // Asking for the keys keeps a dialog from taking Enter and Escape for its buttons.
    if (message == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        Control* control = Control::Of(GetParent(editor));
        if (auto* owner = dynamic_cast<LabelEditing*>(control)) {
            const ControlCall call(*control);
            owner->EditorKey(static_cast<UINT>(wParam));
            // EditorKey may have destroyed the editor, as ListView's does, so the window is not
            // used after it.
            return 0;
        }
    }
    if (message == WM_CHAR && (wParam == u'\r' || wParam == 0x1B))
        return 0;
    return CallWindowProcW(editProcedure, editor, message, wParam, lParam);
}

} // namespace

int RowHeight(HFONT font) {
    return LineHeight(font) + 4;
}

void CopyText(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0)
        return;
    // One place is held back for the ending zero: a capacity of 5 takes four characters of a
    // longer text.
    const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::copy_n(text.data(), length, buffer);
    buffer[length] = 0;
}

std::u16string TextFrom(LPCWSTR text) {
    return text != nullptr && text != LPSTR_TEXTCALLBACKW ? std::u16string(reinterpret_cast<const char16_t*>(text))
                                                          : u"";
}

std::u16string WindowText(HWND window) {
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // WM_GETTEXT counts the ending zero in the size it is given, so the buffer has one more place
    // than the text; the resize then drops it.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const auto copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

HWND OpenLabelEditor(HWND owner, const std::u16string& text, const RECT& rect, HFONT font) {
    HWND editor = CreateWindowExW(0, WC_EDIT, text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                  rect.left, rect.top, std::max<int>(rect.right - rect.left, 40), rect.bottom - rect.top,
                                  owner, nullptr, nullptr, nullptr);
    if (editor == nullptr)
        return nullptr;
    SendMessageW(editor, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditorProcedure)));
    SendMessageW(editor, EM_SETSEL, 0, -1);
    SetFocus(editor);
    return editor;
}

int LineHeight(HFONT font) {
    LOGFONTW description{};
    if (font == nullptr || GetObjectW(font, sizeof(description), &description) == 0)
        description = DefaultGuiFont();
    return std::max<int>(1, CurrentFontMetrics()->Metrics(description).tmHeight);
}

int WheelScrolling::RowsFor(short delta, int page) {
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == 0 || delta == 0)
        return 0;
    // The cap of 10000 lines keeps the product with a 16-bit delta inside an int.
    const int perNotch = lines == WHEEL_PAGESCROLL ? std::max(1, page) : static_cast<int>(std::min<UINT>(lines, 10000));
    // A turn the other way starts afresh.
    if (pending_ != 0 && (pending_ > 0) != (delta > 0))
        pending_ = 0;
    // With 3 lines a notch, a delta of -60 makes -180: one row is taken and -60 is kept. The next
    // -60 makes -240, which gives the other two rows and leaves 0.
    pending_ += delta * perNotch;
    const int rows = pending_ / WHEEL_DELTA;
    pending_ -= rows * WHEEL_DELTA;
    return -rows;
}

std::optional<int> RowAfterKey(UINT key, int from, int count, int page) {
    if (count <= 0)
        return std::nullopt;
    const int start = std::max(from, 0);
    // A page move keeps one row of the old page in view: with 10 rows showing it moves by 9.
    const int step = std::max(1, page - 1);
    int to = start;
    switch (key) {
    case VK_UP:
        to = from < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
        to = from < 0 ? 0 : from + 1;
        break;
    case VK_PRIOR:
        to = start - step;
        break;
    case VK_NEXT:
        to = start + step;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = count - 1;
        break;
    default:
        return std::nullopt;
    }
    return std::clamp(to, 0, count - 1);
}

} // namespace platform
