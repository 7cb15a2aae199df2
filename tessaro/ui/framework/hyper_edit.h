#pragma once

// A multi-line edit (normally read-only) that finds web and mail addresses in
// the part of its text that shows, draws them underlined in a link colour,
// shows a hand over them and opens one that is pressed and released on with
// the program's browser launcher. Texts come from mail bodies and other
// places nobody checked, so only http, https and mailto addresses are ever
// opened ("www." as http://), and the launcher passes each as one argument.
// Character positions are whole (not cut to 16 bits), so texts longer than
// 65,535 characters find their links.

#include "platform/ui/mfc/control_classes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CHyperEdit : public CEdit {
public:
    struct Link {
        std::size_t start = 0;
        std::size_t length = 0;
        bool operator==(const Link&) const = default;
    };

    static constexpr COLORREF LinkColour = RGB(92, 92, 154);
    static constexpr COLORREF HoverColour = RGB(168, 168, 230);

    CHyperEdit();
    ~CHyperEdit() override;

    // Starts with "http://", "https://", "mailto:" or "www.", whatever the case.
    virtual BOOL IsHyperlinkWord(const std::u16string& word);
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void LoadHandCursor();
    // The links of the characters first to last (both included).
    void BuildHyperlinks(std::size_t first, std::size_t last);
    std::u16string GetHyperlinkAtPoint(POINT point);
    // The whole word holding the link under the point, when that word is a link:
    // what a click opens, whatever part of it the visible range holds.
    std::u16string WholeLinkAtPoint(POINT point);
    void DrawHyperlinks();
    // Opens an address through the browser launcher: only http, https and
    // mailto, an address starting with "www." as http://.
    void OpenHyperlink(const std::u16string& text);
    // The address an opened link becomes, or empty when it is not opened.
    static std::u16string AddressToOpen(const std::u16string& text);

    const std::vector<Link>& Links() const { return links_; }
    int LineHeight() const { return lineHeight_; }
    bool Modified() const { return modified_; }

    void OnChange();
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnScroll(UINT code, UINT position, CWnd* bar);

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool IsSeparator(const std::u16string& text, std::size_t index) const;
    bool BelowText(POINT point);
    bool LineReadsRightToLeft(const std::u16string& text, int line);
    POINT PositionOf(std::size_t index);

    std::vector<Link> links_;
    int lineHeight_ = 0;
    HCURSOR handCursor_ = nullptr;
    std::u16string pressedLink_;
    bool modified_ = false;
    UINT_PTR timer_ = 0;
};
