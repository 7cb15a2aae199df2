#include "platform/ui/core/message_box.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct MeasuresSlot {
    std::mutex mutex;
    platform::MessageBoxMeasures measures;
};

MeasuresSlot& Measures() {
    static auto* slot = new MeasuresSlot; // boxes may open during static destruction
    return *slot;
}

// Where the text goes, in dialog units, and whether it needs a scroll bar.
struct TextPlace {
    int width = 0;
    int height = 0;
    bool scrolls = false;
};

// Pixels to dialog units, rounded up so that nothing laid out in pixels is cut.
int UnitsAcross(int pixels, int baseX) {
    return (pixels * 4 + baseX - 1) / baseX;
}
int UnitsDown(int pixels, int baseY) {
    return (pixels * 8 + baseY - 1) / baseY;
}

// Wider first, up to the work area, then taller; beyond the work area's height
// the text scrolls. `least` is the narrowest the text may be (dialog units).
TextPlace PlaceText(std::u16string_view text, int least, int margins) {
    TextPlace place{least, 24, false};
    platform::MessageBoxMeasures measures;
    {
        std::lock_guard lock(Measures().mutex);
        measures = Measures().measures;
    }
    if (!measures.textSize || !measures.workArea)
        return place;
    const LONG units = GetDialogBaseUnits();
    const int baseX = std::max(1, static_cast<int>(LOWORD(units)));
    const int baseY = std::max(1, static_cast<int>(HIWORD(units)));
    // The frame and the caption bar, which the work area must hold as well.
    constexpr int FramePixels = 16, CaptionPixels = 32, ScrollBarPixels = 17;
    const RECT area = measures.workArea();
    const int widest = std::max(1, static_cast<int>(area.right - area.left) - FramePixels -
                                       margins * baseX / 4);
    const int tallest = std::max(baseY, static_cast<int>(area.bottom - area.top) - FramePixels -
                                            CaptionPixels - margins * baseY / 8);
    const int leastPixels = std::min(widest, least * baseX / 4);
    const SIZE needed = measures.textSize(text, widest);
    const int width = std::clamp(static_cast<int>(needed.cx), leastPixels, widest);
    const SIZE laid = measures.textSize(text, width);
    place.width = std::max(least, UnitsAcross(width, baseX));
    place.height = UnitsDown(std::max<int>(laid.cy, baseY), baseY);
    if (laid.cy <= tallest)
        return place;
    // Too tall for the screen: as tall as it may be, with a scroll bar beside the lines.
    const SIZE narrower = measures.textSize(text, std::max(1, width - ScrollBarPixels));
    place.scrolls = true;
    place.height = std::max(1, tallest * 8 / baseY);
    place.width = UnitsAcross(std::max<int>(narrower.cx, width - ScrollBarPixels) + ScrollBarPixels,
                              baseX);
    return place;
}

// A text too tall for the screen is shown in a read-only field that scrolls.
platform::DialogControl TextControl(std::u16string_view text, int margin, const TextPlace& place) {
    if (!place.scrolls)
        return platform::DialogControl{platform::MessageBoxTextId, u"Static", std::u16string(text),
                                       margin, margin, place.width, place.height,
                                       WS_CHILD | WS_VISIBLE | SS_LEFT, 0};
    return platform::DialogControl{platform::MessageBoxTextId, u"Edit", std::u16string(text),
                                   margin, margin, place.width, place.height,
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                                       ES_READONLY, 0};
}

struct BoxButton {
    int id;
    const char16_t* text;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
        return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default:
        return {{IDOK, u"OK"}};
    }
}

// Dialog units; the box is as wide and as tall as its text needs, within the work area.
platform::DialogTemplate BoxTemplate(LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::vector<BoxButton> buttons = ButtonsOf(type);
    const int defaultIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
    constexpr int Margin = 7, ButtonWidth = 50, ButtonHeight = 14, Gap = 4;
    const int buttonsWidth = static_cast<int>(buttons.size()) * (ButtonWidth + Gap) - Gap;
    const std::u16string_view shownText = text != nullptr ? text : u"";
    const TextPlace place = PlaceText(shownText, std::max(buttonsWidth, 180), 2 * Margin);
    const int width = place.width + 2 * Margin;

    platform::DialogTemplate box;
    box.id = platform::MessageBoxDialogId;
    box.width = width;
    box.height = Margin + place.height + Margin + ButtonHeight + Margin;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    box.caption = caption != nullptr ? caption : u"Error";
    box.controls.push_back(TextControl(shownText, Margin, place));
    int x = (width - buttonsWidth) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool isDefault = static_cast<int>(i) == defaultIndex ||
                               (defaultIndex >= static_cast<int>(buttons.size()) && i == 0);
        box.controls.push_back(platform::DialogControl{
            buttons[i].id, u"Button", buttons[i].text, x, Margin + place.height + Margin,
            ButtonWidth, ButtonHeight,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
            0});
        x += ButtonWidth + Gap;
    }
    return box;
}

bool HasButton(HWND box, int id) {
    return GetDlgItem(box, id) != nullptr;
}

INT_PTR CALLBACK MessageBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // lParam is the default button's id; the box opens with the focus on it.
        SetWindowLongPtrW(box, DWLP_USER, lParam);
        SetFocus(GetDlgItem(box, static_cast<int>(lParam)));
        return FALSE;
    case DM_GETDEFID:
        SetWindowLongPtrW(box, DWLP_MSGRESULT,
                          MAKELRESULT(static_cast<WORD>(GetWindowLongPtrW(box, DWLP_USER)),
                                      DC_HASDEFID));
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Escape and closing send IDCANCEL, which a box without Cancel answers its own way.
        if (id == IDCANCEL && !HasButton(box, IDCANCEL)) {
            if (!HasButton(box, IDOK) || HasButton(box, IDYES))
                return TRUE;
            id = IDOK;
        }
        if (HasButton(box, id))
            EndDialog(box, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

namespace platform {

void SetMessageBoxMeasures(MessageBoxMeasures measures) {
    std::lock_guard lock(Measures().mutex);
    Measures().measures = std::move(measures);
}

} // namespace platform

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const platform::DialogTemplate box = BoxTemplate(text, caption, type);
    const std::vector<BoxButton> buttons = ButtonsOf(type);
    const auto defaultIndex = static_cast<std::size_t>((type & MB_DEFMASK) >> 8);
    const int defaultId = buttons[defaultIndex < buttons.size() ? defaultIndex : 0].id;
    const INT_PTR answer =
        platform::DialogBoxFromTemplate(box, owner, MessageBoxProcedure, defaultId);
    return answer > 0 ? static_cast<int>(answer) : 0;
}
