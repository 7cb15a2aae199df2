#pragma once

// The MFC shape of the tooltip control (platform/ui/controls/tooltip.h).
// A tool named by a window alone is that whole window (TTF_IDISHWND, kept by
// its parent); with an id it is a rectangle of the window's client area.

#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/mfc/cwnd.h"

class CToolTipCtrl : public CWnd {
public:
    using CWnd::Create;
    // A topmost popup owned by `parent`.
    BOOL Create(CWnd* parent, DWORD style = 0);

    // LPSTR_TEXTCALLBACKW asks `window` for the text each time (TTN_GETDISPINFO).
    BOOL AddTool(CWnd* window, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* window, UINT_PTR id = 0);
    void UpdateTipText(LPCWSTR text, CWnd* window, UINT_PTR id = 0);
    void SetToolRect(CWnd* window, UINT_PTR id, LPCRECT rect);
    BOOL GetToolInfo(TOOLINFOW& info, CWnd* window, UINT_PTR id = 0) const;
    int GetToolCount() const;
    void Activate(BOOL active);
    // Hands the tooltip a mouse message of a tool's window.
    void RelayEvent(LPMSG message);
    int SetMaxTipWidth(int width);
    int GetMaxTipWidth() const;
    // The initial delay (and the others from it), or one delay (TTDT_).
    void SetDelayTime(UINT initial);
    void SetDelayTime(DWORD which, int milliseconds);
    int GetDelayTime(DWORD which) const;
    void Pop();
    void Update();

private:
    TOOLINFOW ToolOf(CWnd* window, UINT_PTR id) const;
};
