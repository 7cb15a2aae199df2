#pragma once

// What the dialog tests read from and type into a dialog's controls.

#include "platform/ui/core/window_types.h"

#include <string>
#include <vector>

namespace tessaro::testing {

std::u16string ItemText(HWND dialog, int id);
// Sets the control's text as typing would leave it (its change notification included).
void Type(HWND dialog, int id, const std::u16string& text);
bool Checked(HWND dialog, int id);
// The texts of a combo box's entries, in order.
std::vector<std::u16string> ComboEntries(HWND dialog, int id);

} // namespace tessaro::testing
