#pragma once

// The least of the standard control classes that dialogs need to be used
// headless: "Button" (push, check, radio and owner-drawn buttons that click,
// check and ask their parent to draw them), "Static" and "Edit" (texts that
// take typed characters), and the animation control (canimate_ctrl.h). Their
// own painting and the other standard controls belong to the controls layer,
// which replaces these registrations.

#include "platform/ui/core/window_types.h"

namespace platform {

// For the controls' procedures: a control's style, and a notification code
// sent to its parent in WM_COMMAND.
DWORD ControlStyle(HWND control);
void NotifyParent(HWND control, WORD code);

// Registers the classes once per process, and has dialogs make the fonts
// their templates name through the drawing layer; later calls do nothing.
void RegisterStandardControls();

} // namespace platform
