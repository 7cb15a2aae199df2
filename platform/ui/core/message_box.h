#pragma once

// The system's message box: a modal dialog made in memory with a static text
// (id 0xFFFF) and the buttons the type asks for, answering the id of the
// button pressed. Escape and closing answer IDCANCEL where there is a Cancel
// button, IDOK for a box with OK alone, and do nothing otherwise. The
// "Static" and "Button" classes must be registered (the standard controls).

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/window_types.h"

#include <functional>
#include <string_view>

// 0 (with the last error) when the box could not be made.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace platform {

// The template id a message box reports (DialogTemplateIdOf, the test driver's
// scripts): above every resource id.
inline constexpr int MessageBoxDialogId = 0x10000;
// The id of its text control.
inline constexpr int MessageBoxTextId = 0xFFFF;

// What the box sizes itself by, which the drawing layer knows: the pixels its
// text takes in lines no wider than `widest`, and the screen's work area.
// The box grows wider first, then taller, up to the work area; a text taller
// still scrolls. Without them the box keeps a fixed size.
struct MessageBoxMeasures {
    std::function<SIZE(std::u16string_view text, int widest)> textSize;
    std::function<RECT()> workArea;
};
void SetMessageBoxMeasures(MessageBoxMeasures measures);

} // namespace platform
