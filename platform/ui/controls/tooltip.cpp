/*
 * Shows a small popup with the text of the tool under the mouse. Mouse messages arrive as
 * TTM_RELAYEVENT, sent by a tool's window or by RelayingProcedure, and Relay passes them on to
 * ToolAt and then Hover, Hide or Cancel. Hover records the tool in current_ and starts ShowTimer;
 * when that fires, Show fetches the text, sizes and places the window and starts PopTimer, which
 * ends in Hide. current_ is an index into tools_, so code that removes a tool must keep it in
 * step. suppressed_ holds the tip back after a press, until Hover sees a different tool or Cancel
 * resets the state.
 */
#include "platform/ui/controls/tooltip.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>

namespace platform {
namespace {

constexpr UINT_PTR ShowTimer = 1;
constexpr UINT_PTR PopTimer = 2;
// Counted on both sides, so a tip is 8 pixels wider and higher than its text.
constexpr int Padding = 4;
// How far below the mouse the tip stands, clear of the pointer.
constexpr int BelowPointer = 20;
// Texts callers hand over are cut like the notification's buffer.
constexpr int TextCapacity = 80;

// These messages carry a client point in lParam, which Relay depends on. WM_MOUSELEAVE has none
// and is therefore handled apart.
bool IsMouseMessage(UINT message) {
    return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
           message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_MBUTTONDOWN ||
           message == WM_MBUTTONUP || message == WM_LBUTTONDBLCLK;
}

// The second press of a double click arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so it
// has to count as a press too.
bool IsButtonPress(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK;
}

// The procedure of a window whose tools were added with TTF_SUBCLASS: its
// mouse reaches the tooltip before the window's own procedure.
LRESULT CALLBACK RelayingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both properties were set by Subclass. They are read into locals first because the
    // WM_NCDESTROY branch removes them while the original procedure is still needed for the last
    // call.
    auto original = reinterpret_cast<WNDPROC>(GetPropW(window, u"platform.tooltip.procedure"));
    auto tooltip = reinterpret_cast<HWND>(GetPropW(window, u"platform.tooltip"));
    // The tooltip may be destroyed before the tool's window; the message then simply goes on to
    // the original procedure.
    if ((IsMouseMessage(message) || message == WM_MOUSELEAVE) && IsWindow(tooltip)) {
        MSG relayed{window, message, wParam, lParam, 0, POINT{}};
        SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
    }
    // WM_NCDESTROY is the last message a window gets, so the hook is undone here and the
    // properties do not outlive the window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(window, u"platform.tooltip.procedure");
        RemovePropW(window, u"platform.tooltip");
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
}

} // namespace

// A tool is identified by the pair of owner window and id, so two windows may use the same id. A
// null info gives end(), which lets callers cover both cases with one check.
std::vector<ToolTip::Tool>::iterator ToolTip::Find(const TOOLINFOW* info) {
    if (info == nullptr)
        return tools_.end();
    return std::find_if(tools_.begin(), tools_.end(),
                        [info](const Tool& tool) { return tool.owner == info->hwnd && tool.id == info->uId; });
}

// The first match in order of adding wins where tools overlap. A whole-window tool matches by its
// handle and ignores the point; a rectangle counts only for its own owner. PtInRect leaves out the
// right and bottom edges, so a tool from 10 to 60 holds x = 59 but not x = 60.
std::optional<std::size_t> ToolTip::ToolAt(HWND window, POINT point) const {
    for (std::size_t index = 0; index < tools_.size(); ++index) {
        const Tool& tool = tools_[index];
        if ((tool.flags & TTF_IDISHWND) != 0) {
            if (reinterpret_cast<HWND>(tool.id) == window)
                return index;
            continue;
        }
        if (tool.owner != window)
            continue;
        if (PtInRect(&tool.rect, point))
            return index;
    }
    return std::nullopt;
}

std::u16string ToolTip::TextOf(const Tool& tool) {
    if (!tool.callback)
        return tool.text;
    // Zeroed, so an owner that fills in nothing leaves an empty szText, and Show then displays no
    // tip.
    NMTTDISPINFOW request{};
    request.uFlags = tool.flags;
    request.lParam = tool.lParam;
    NotifyWindow(tool.owner, Window(), tool.id, request.hdr, TTN_GETDISPINFOW);
    // Ends the text even if the owner filled all 80 characters.
    request.szText[TextCapacity - 1] = u'\0';
    // A pointer set by the owner is preferred to szText. The callback marker and resource numbers
    // are not addresses of text and must not be read as such.
    if (request.lpszText != nullptr && request.lpszText != LPSTR_TEXTCALLBACKW &&
        !IS_INTRESOURCE(request.lpszText))
        return TextFrom(request.lpszText);
    return TextFrom(request.szText);
}

// On entry lpszText is the caller's buffer, taken to hold 80 characters, or null when the text is
// not wanted. For a callback tool the marker replaces the pointer and nothing is written to the
// buffer.
void ToolTip::FillInfo(const Tool& tool, TOOLINFOW& info) const {
    info.uFlags = tool.flags;
    info.hwnd = tool.owner;
    info.uId = tool.id;
    info.rect = tool.rect;
    info.lParam = tool.lParam;
    if (tool.callback)
        info.lpszText = LPSTR_TEXTCALLBACKW;
    else if (info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACKW)
        CopyText(tool.text, info.lpszText, TextCapacity);
}

LRESULT ToolTip::AddTool(const TOOLINFOW* info) {
    // The structure must reach at least through lpszText; the shorter form without lParam is
    // accepted.
    if (info == nullptr || info->cbSize < offsetof(TOOLINFOW, lParam) || !IsWindow(info->hwnd))
        return FALSE;
    if ((info->uFlags & TTF_IDISHWND) != 0 && !IsWindow(reinterpret_cast<HWND>(info->uId)))
        return FALSE;
    Tool tool;
    tool.flags = info->uFlags;
    tool.owner = info->hwnd;
    tool.id = info->uId;
    tool.rect = info->rect;
    tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
    // A null lpszText counts as a resource number here, so the tool is stored with empty text.
    if (!tool.callback && !IS_INTRESOURCE(info->lpszText))
        tool.text = TextFrom(info->lpszText);
    // lParam is read only when the caller's size says the field is there.
    if (info->cbSize >= offsetof(TOOLINFOW, lpReserved))
        tool.lParam = info->lParam;
    // Adding the same pair again replaces the tool in its place, so the other indexes and current_
    // stay valid.
    const auto existing = Find(info);
    if (existing != tools_.end())
        *existing = tool;
    else
        tools_.push_back(tool);
    if ((tool.flags & TTF_SUBCLASS) != 0)
        Subclass((tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.id) : tool.owner);
    return TRUE;
}

LRESULT ToolTip::DeleteTool(const TOOLINFOW* info) {
    const auto found = Find(info);
    if (found == tools_.end())
        return 0;
    const auto index = static_cast<std::size_t>(found - tools_.begin());
    // Cancel has to run before the erase, because Hide looks up the tool in tools_ to send
    // TTN_POP. A current tool further back moves down by one: with current_ at 2, deleting index 0
    // makes it 1.
    if (current_ == index)
        Cancel();
    else if (current_ && *current_ > index)
        --*current_;
    tools_.erase(found);
    return 0;
}

void ToolTip::Subclass(HWND window) {
    // A window is hooked once, however many tools it has. A second pass would store
    // RelayingProcedure as its own original and the call at its end would never get out.
    if (GetPropW(window, u"platform.tooltip.procedure") != nullptr)
        return;
    // The properties go in before the procedure is switched, since RelayingProcedure needs them
    // from its first message on.
    SetPropW(window, u"platform.tooltip", reinterpret_cast<HANDLE>(Window()));
    SetPropW(window, u"platform.tooltip.procedure",
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelayingProcedure));
}

void ToolTip::Relay(const MSG& message) {
    if (message.message == WM_MOUSELEAVE) {
        Cancel();
        return;
    }
    if (!IsMouseMessage(message.message))
        return;
    // The signed macros matter: with the mouse captured, a point left of or above the window has
    // negative coordinates.
    const POINT point{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    const std::optional<std::size_t> tool = ToolAt(message.hwnd, point);
    // Hide comes before current_ changes, so that TTN_POP goes to the tool whose tip was showing.
    if (IsButtonPress(message.message)) {
        // A press ends the tip until the mouse moves on to another tool.
        Hide();
        KillTimer(Window(), ShowTimer);
        current_ = tool;
        suppressed_ = true;
        return;
    }
    if (message.message == WM_MOUSEMOVE)
        Hover(tool);
}

void ToolTip::Hover(std::optional<std::size_t> tool) {
    // Moves inside the same tool change nothing. Otherwise each small movement would restart the
    // wait, or bring back a tip that a press put away.
    if (tool == current_)
        return;
    // Read before Hide clears shown_, as it decides between the two delays below.
    const bool wasShown = shown_;
    Hide();
    current_ = tool;
    suppressed_ = false;
    KillTimer(Window(), ShowTimer);
    // current_ is already set at this point, even while the control is inactive. After activation
    // the wait therefore starts only once the mouse has changed tools.
    if (!tool || !active_)
        return;
    // Moving from one tip to the next shows the next sooner.
    SetTimer(Window(), ShowTimer, wasShown ? reshow_ : initial_, nullptr);
}

// Gives the outer size, padding included. Without a positive maximum width the text stays on one
// line: a text 100 wide with a line height of 16 gives 108 by 24.
SIZE ToolTip::TipSize(const std::u16string& text) const {
    const int width = CurrentFontMetrics()->TextWidth(LogFont(), text);
    const int line = LineHeight(Font());
    if (maxWidth_ <= 0 || width <= maxWidth_)
        return SIZE{width + 2 * Padding, line + 2 * Padding};
    // Wrapped at the maximum width, as DrawText breaks the lines.
    RECT bounds{0, 0, maxWidth_, 0};
    HDC dc = GetDC(Window());
    // A DC from GetDC starts with the default font, so measuring without this would not match what
    // is drawn. The previous font goes back before the DC is released.
    HGDIOBJ previous = SelectObject(dc, Font());
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(Window(), dc);
    return SIZE{bounds.right - bounds.left + 2 * Padding, std::max<int>(line, bounds.bottom - bounds.top) + 2 * Padding};
}

void ToolTip::Show() {
    // Windows timers repeat until killed, and this one is meant to fire once.
    KillTimer(Window(), ShowTimer);
    if (!current_ || !active_ || suppressed_ || shown_)
        return;
    // Taken as a copy, because TextOf may notify the owner, and an owner that adds or deletes
    // tools meanwhile would leave a reference into tools_ dangling.
    const Tool tool = tools_[*current_];
    const std::u16string text = TextOf(tool);
    // current_ is tested again because the owner may have deleted the tool while it was asked for
    // the text.
    if (text.empty() || !current_)
        return;
    DefWindowProcW(Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const SIZE size = TipSize(text);
    POINT at{};
    GetCursorPos(&at);
    at.y += BelowPointer;
    // Centres the tip under the tool instead of below the mouse. For an area from 10 to 60 and a
    // tip 40 wide, the centre is 35 and the tip starts at 15, before conversion to screen
    // coordinates. A whole-window tool uses its current client area, not the stored rectangle.
    if ((tool.flags & TTF_CENTERTIP) != 0) {
        RECT area = tool.rect;
        if ((tool.flags & TTF_IDISHWND) != 0)
            GetClientRect(reinterpret_cast<HWND>(tool.id), &area);
        HWND place = (tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.id) : tool.owner;
        POINT bottomCentre{(area.left + area.right) / 2, area.bottom};
        ClientToScreen(place, &bottomCentre);
        at = POINT{bottomCentre.x - size.cx / 2, bottomCentre.y};
    }
    // Placed before TTN_SHOW goes out, so an owner that moves the tip in its answer has the last
    // word.
    SetWindowPos(Window(), HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    NMHDR header{};
    // A non-zero answer means the owner placed the tip itself.
    NotifyWindow(tool.owner, Window(), tool.id, header, TTN_SHOW);
    shown_ = true;
    ShowWindow(Window(), SW_SHOWNA);
    Invalidate();
    SetTimer(Window(), PopTimer, autoPop_, nullptr);
}

// Keeps current_, so a tip that timed out does not return while the mouse rests on the same tool.
// shown_ is cleared before the notification, which makes a nested call return early.
void ToolTip::Hide() {
    KillTimer(Window(), PopTimer);
    if (!shown_)
        return;
    shown_ = false;
    ShowWindow(Window(), SW_HIDE);
    if (!current_ || *current_ >= tools_.size())
        return;
    const Tool& tool = tools_[*current_];
    NMHDR header{};
    NotifyWindow(tool.owner, Window(), tool.id, header, TTN_POP);
}

// Goes further than Hide: the tool is forgotten as well, so the next move onto it starts a fresh
// wait.
void ToolTip::Cancel() {
    Hide();
    KillTimer(Window(), ShowTimer);
    current_.reset();
    suppressed_ = false;
}

// A negative time restores the default. The automatic setting derives all three delays from one
// value: 200 gives 200 to show, 2000 to pop and 40 to reshow.
void ToolTip::SetDelay(WPARAM which, int milliseconds) {
    const bool reset = milliseconds < 0;
    const auto value = static_cast<UINT>(milliseconds);
    switch (which) {
    case TTDT_AUTOMATIC:
        initial_ = reset ? InitialDelay : value;
        autoPop_ = reset ? AutoPopDelay : 10 * value;
        reshow_ = reset ? ReshowDelay : value / 5;
        return;
    case TTDT_INITIAL:
        initial_ = reset ? InitialDelay : value;
        return;
    case TTDT_AUTOPOP:
        autoPop_ = reset ? AutoPopDelay : value;
        return;
    case TTDT_RESHOW:
        reshow_ = reset ? ReshowDelay : value;
        return;
    default:
        return;
    }
}

LRESULT ToolTip::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == ShowTimer)
            Show();
        else if (wParam == PopTimer)
            Hide();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A click on the tip itself puts it away.
        Hide();
        suppressed_ = true;
        return 0;
    case TTM_ADDTOOLW:
        return AddTool(reinterpret_cast<const TOOLINFOW*>(lParam));
    case TTM_DELTOOLW:
        return DeleteTool(reinterpret_cast<const TOOLINFOW*>(lParam));
    case TTM_NEWTOOLRECTW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        const auto found = Find(info);
        if (found != tools_.end())
            found->rect = info->rect;
        return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_GETTEXTW: {
        auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
        const auto found = Find(info);
        if (found == tools_.end())
            return FALSE;
        // Without a size in wParam the buffer is taken to hold 80 characters. A callback tool
        // yields an empty text here; its owner is not asked. A null buffer falls through to
        // FillInfo.
        if (message == TTM_GETTEXTW && info->lpszText != nullptr) {
            const int capacity = wParam != 0 ? static_cast<int>(wParam) : TextCapacity;
            CopyText(found->callback ? std::u16string() : found->text, info->lpszText, capacity);
            return 0;
        }
        FillInfo(*found, *info);
        return TRUE;
    }
    case TTM_SETTOOLINFOW:
    case TTM_UPDATETIPTEXTW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        const auto found = Find(info);
        if (found == tools_.end())
            return 0;
        // TTM_UPDATETIPTEXTW changes the text alone; flags, rectangle and lParam belong to
        // TTM_SETTOOLINFOW.
        if (message == TTM_SETTOOLINFOW) {
            found->flags = info->uFlags;
            found->rect = info->rect;
            found->lParam = info->lParam;
        }
        found->callback = info->lpszText == LPSTR_TEXTCALLBACKW;
        found->text = found->callback || IS_INTRESOURCE(info->lpszText) ? std::u16string() : TextFrom(info->lpszText);
        if (shown_ && current_ == static_cast<std::size_t>(found - tools_.begin()))
            SendMessageW(Window(), TTM_UPDATE, 0, 0);
        return 0;
    }
    case TTM_UPDATE:
        // Refreshes a visible tip where it stands: the size follows the new text, while position
        // and pop timer are left alone.
        if (shown_ && current_) {
            const std::u16string text = TextOf(tools_[*current_]);
            DefWindowProcW(Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            const SIZE size = TipSize(text);
            SetWindowPos(Window(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            Invalidate();
        }
        return 0;
    case TTM_ACTIVATE:
        active_ = wParam != 0;
        if (!active_)
            Cancel();
        return 0;
    case TTM_SETDELAYTIME:
        // The low word is read as signed, so 0xFFFF becomes -1 and resets the delay; the longest
        // delay is 32767 milliseconds.
        SetDelay(wParam, static_cast<short>(LOWORD(lParam)));
        return 0;
    case TTM_GETDELAYTIME:
        return wParam == TTDT_AUTOPOP ? autoPop_ : wParam == TTDT_RESHOW ? reshow_ : initial_;
    case TTM_RELAYEVENT:
        if (lParam != 0)
            Relay(*reinterpret_cast<const MSG*>(lParam));
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tools_.size());
    case TTM_SETMAXTIPWIDTH: {
        const int previous = maxWidth_;
        maxWidth_ = static_cast<int>(lParam);
        return previous;
    }
    case TTM_GETMAXTIPWIDTH:
        return maxWidth_;
    case TTM_POP:
        Hide();
        return 0;
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

void ToolTip::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, GetSysColor(COLOR_INFOBK));
    painter.Frame(client, painter.Colours().border);
    RECT inside = client;
    InflateRect(&inside, -Padding, -Padding);
    // Must agree with TipSize, which measures wrapped text only when a maximum width is set.
    const UINT wrap = maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    painter.Text(inside, Text(), wrap | DT_LEFT | DT_NOPREFIX, GetSysColor(COLOR_INFOTEXT));
}

} // namespace platform
