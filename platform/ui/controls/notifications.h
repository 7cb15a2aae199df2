#pragma once

// What controls tell their parent: WM_COMMAND codes, WM_NOTIFY with NMHDR
// (the common NM_ codes), and the custom-draw protocol, in which the parent
// answers each drawing stage with CDRF_ flags. A non-zero answer to a
// "changing" notification vetoes the change.

#include "platform/ui/controls/control_messages.h"

#include <cstdint>

// Common WM_NOTIFY codes.
inline constexpr UINT NM_FIRST = 0;
inline constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1;
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RETURN = NM_FIRST - 4;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT NM_RDBLCLK = NM_FIRST - 6;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
inline constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
inline constexpr UINT NM_HOVER = NM_FIRST - 13;

// A text the control asks its parent for when it needs it.
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));

// Custom-draw stages.
inline constexpr DWORD CDDS_PREPAINT = 0x00000001;
inline constexpr DWORD CDDS_POSTPAINT = 0x00000002;
inline constexpr DWORD CDDS_PREERASE = 0x00000003;
inline constexpr DWORD CDDS_POSTERASE = 0x00000004;
inline constexpr DWORD CDDS_ITEM = 0x00010000;
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr DWORD CDDS_SUBITEM = 0x00020000;

// What the parent answers to a stage.
inline constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
inline constexpr LRESULT CDRF_NEWFONT = 0x00000002;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
inline constexpr LRESULT CDRF_DOERASE = 0x00000008;
inline constexpr LRESULT CDRF_SKIPPOSTPAINT = 0x00000100;
inline constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
inline constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x00000020;
inline constexpr LRESULT CDRF_NOTIFYPOSTERASE = 0x00000040;

// The state of the item a stage draws.
inline constexpr UINT CDIS_SELECTED = 0x0001;
inline constexpr UINT CDIS_GRAYED = 0x0002;
inline constexpr UINT CDIS_DISABLED = 0x0004;
inline constexpr UINT CDIS_CHECKED = 0x0008;
inline constexpr UINT CDIS_FOCUS = 0x0010;
inline constexpr UINT CDIS_DEFAULT = 0x0020;
inline constexpr UINT CDIS_HOT = 0x0040;

// The head of every custom-draw notification; the item controls append their
// own fields (colours, sub-item) behind it.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

namespace platform {

// WM_COMMAND to the parent, with the control's id, `code` and the control.
LRESULT NotifyParentCommand(HWND control, WORD code);

// WM_NOTIFY to the parent: fills the head's window, id and code first.
// Answers 0 when the control has no parent.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code);
LRESULT NotifyParent(HWND control, UINT code);
// WM_NOTIFY to `target` from `control`, with `id` as the sender's id.
LRESULT NotifyWindow(HWND target, HWND control, UINT_PTR id, NMHDR& header, UINT code);
// Asks the parent about a change about to happen ("...CHANGING", "...BEGIN..."):
// true when it answered non-zero, which forbids the change.
bool ParentVetoes(HWND control, NMHDR& header, UINT code);

// One painting of a control under the custom-draw protocol. Begin() asks the
// parent about the whole paint (CDDS_PREPAINT); the control then draws by
// default unless the parent answered CDRF_SKIPDEFAULT, asks about each item
// only when the parent answered CDRF_NOTIFYITEMDRAW, and End() sends
// CDDS_POSTPAINT when the parent asked for it.
class CustomDraw {
public:
    CustomDraw(HWND control, HDC dc, const RECT& rect);

    // False when the parent drew the whole control itself.
    bool Begin(UINT state);
    // Asks about one item; `item` is the head of the control's own
    // notification (its rectangle, item number, state and lParam set by the
    // control). False when the parent drew the item itself.
    bool BeginItem(NMCUSTOMDRAW& item);
    void EndItem(NMCUSTOMDRAW& item);
    void End();

    bool WantsItems() const { return (answer_ & CDRF_NOTIFYITEMDRAW) != 0; }
    // What the parent answered for the last item.
    LRESULT ItemAnswer() const { return itemAnswer_; }

private:
    LRESULT Send(NMCUSTOMDRAW& draw, DWORD stage);

    HWND control_;
    HDC dc_;
    RECT rect_;
    LRESULT answer_ = CDRF_DODEFAULT;
    LRESULT itemAnswer_ = CDRF_DODEFAULT;
};

} // namespace platform
