#include "platform/ui/core/message_box.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <vector>

namespace {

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

// Dialog units; the text is as wide as the longest line allows, within bounds.
platform::DialogTemplate BoxTemplate(LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::vector<BoxButton> buttons = ButtonsOf(type);
    const int defaultIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
    constexpr int Margin = 7, ButtonWidth = 50, ButtonHeight = 14, Gap = 4, TextHeight = 24;
    const int buttonsWidth = static_cast<int>(buttons.size()) * (ButtonWidth + Gap) - Gap;
    const int width = std::max(buttonsWidth, 180) + 2 * Margin;

    platform::DialogTemplate box;
    box.id = platform::MessageBoxDialogId;
    box.width = width;
    box.height = Margin + TextHeight + Margin + ButtonHeight + Margin;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    box.caption = caption != nullptr ? caption : u"Error";
    box.controls.push_back(platform::DialogControl{platform::MessageBoxTextId, u"Static",
                                                   text != nullptr ? text : u"", Margin, Margin,
                                                   width - 2 * Margin, TextHeight,
                                                   WS_CHILD | WS_VISIBLE | SS_LEFT, 0});
    int x = (width - buttonsWidth) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool isDefault = static_cast<int>(i) == defaultIndex ||
                               (defaultIndex >= static_cast<int>(buttons.size()) && i == 0);
        box.controls.push_back(platform::DialogControl{
            buttons[i].id, u"Button", buttons[i].text, x, Margin + TextHeight + Margin,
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

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const platform::DialogTemplate box = BoxTemplate(text, caption, type);
    const std::vector<BoxButton> buttons = ButtonsOf(type);
    const auto defaultIndex = static_cast<std::size_t>((type & MB_DEFMASK) >> 8);
    const int defaultId = buttons[defaultIndex < buttons.size() ? defaultIndex : 0].id;
    const INT_PTR answer =
        platform::DialogBoxFromTemplate(box, owner, MessageBoxProcedure, defaultId);
    return answer > 0 ? static_cast<int>(answer) : 0;
}
