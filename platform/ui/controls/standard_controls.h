#pragma once

// The standard control classes: "Button", "Static", "Edit", "ComboBox" (with
// its "ComboLBox" list), "ListBox", "ScrollBar", "msctls_progress32",
// "SysAnimate32", "SysMonthCal32", "SysDateTimePick32" and "tooltips_class32".

namespace platform {

// Registers the classes once per process, and has dialogs make the fonts
// their templates name through the drawing layer; later calls do nothing.
void RegisterStandardControls();

} // namespace platform
