#pragma once

// "tooltips_class32": a topmost popup that shows a tool's text after the
// mouse rested on the tool for the initial delay, and hides it when the mouse
// leaves the tool, a button is pressed or the auto-pop delay ran out. A tool
// is a rectangle of a window's client area, or a whole window
// (TTF_IDISHWND); the tooltip learns about the mouse from the messages relayed
// to it (TTM_RELAYEVENT), or by itself for tools added with TTF_SUBCLASS.
// A tool whose text is LPSTR_TEXTCALLBACKW asks its window each time
// (TTN_GETDISPINFO); TTN_SHOW and TTN_POP go to the tool's window as well.
// The delays run on the layer's clock, so tests move them on by hand.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/tooltip_messages.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

class ToolTip : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The defaults follow the double-click time, as the system's do.
    static constexpr UINT InitialDelay = 500;
    static constexpr UINT AutoPopDelay = 10 * InitialDelay;
    static constexpr UINT ReshowDelay = InitialDelay / 5;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Tool {
        UINT flags = 0;
        HWND owner = nullptr;
        UINT_PTR id = 0;
        RECT rect{};
        bool callback = false;
        std::u16string text;
        LPARAM lParam = 0;
    };

    std::vector<Tool>::iterator Find(const TOOLINFOW* info);
    std::optional<std::size_t> ToolAt(HWND window, POINT point) const;
    std::u16string TextOf(const Tool& tool);
    void FillInfo(const Tool& tool, TOOLINFOW& info) const;
    LRESULT AddTool(const TOOLINFOW* info);
    LRESULT DeleteTool(const TOOLINFOW* info);
    void Subclass(HWND window);
    void Relay(const MSG& message);
    void Hover(std::optional<std::size_t> tool);
    void Show();
    void Hide();
    void Cancel();
    SIZE TipSize(const std::u16string& text) const;
    void SetDelay(WPARAM which, int milliseconds);

    std::vector<Tool> tools_;
    std::optional<std::size_t> current_;
    bool shown_ = false;
    bool suppressed_ = false;
    bool active_ = true;
    int maxWidth_ = -1;
    UINT initial_ = InitialDelay;
    UINT autoPop_ = AutoPopDelay;
    UINT reshow_ = ReshowDelay;
    std::vector<HWND> subclassed_;
};

} // namespace platform
