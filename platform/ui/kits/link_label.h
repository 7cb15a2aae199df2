#pragma once

// A static text shown as a link: in the link colour, the visited colour once
// opened, the hover colour while the mouse is over it, underlined, with a
// hand (or its own) cursor. A click tells the parent first (WM_NOTIFY
// NM_CLICK with the address, NMLINKLABEL); when the parent leaves it (answers
// 0) the address goes to the program's opener, which hands it on as one
// argument, never through a shell. With auto-size the control is as large as
// its text.

#include "platform/ui/controls/notifications.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/mfc/cstatic.h"

#include <functional>
#include <string>

struct NMLINKLABEL {
    NMHDR hdr;
    const char16_t* url;
};

class CLinkLabel : public CStatic {
public:
    // Opens an address; false when it could not. Set once by the program
    // (the shell's open); without one a click only tells the parent.
    using Opener = std::function<bool(const std::u16string& url)>;
    static void SetOpener(Opener opener);

    void SetURL(const std::u16string& url);
    std::u16string GetURL() const { return url_; }
    void SetColours(COLORREF link, COLORREF visited, COLORREF hover = CLR_NONE);
    COLORREF GetLinkColour() const { return link_; }
    COLORREF GetVisitedColour() const { return visited_; }
    COLORREF GetHoverColour() const { return hover_; }
    void SetVisited(bool visited = true);
    bool GetVisited() const { return visitedState_; }
    bool IsHovering() const { return hovering_; }
    void SetLinkCursor(HCURSOR cursor);
    HCURSOR GetLinkCursor() const;
    void SetUnderline(bool underline);
    void SetAutoSize(bool autoSize = true);

    // What a click does: tells the parent, then opens the address; answers
    // whether it was opened.
    bool Open();

    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    void FitToText();
    COLORREF InkNow() const;

    std::u16string url_;
    COLORREF link_ = RGB(0, 0, 238);
    COLORREF visited_ = RGB(85, 26, 139);
    COLORREF hover_ = CLR_NONE;
    bool visitedState_ = false;
    bool hovering_ = false;
    bool pressed_ = false;
    bool underline_ = true;
    bool autoSize_ = false;
    HCURSOR cursor_ = nullptr;
};
