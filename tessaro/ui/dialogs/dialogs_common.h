#pragma once

// What the dialogs of this folder share.

#include <string>

namespace tvnSync {
class IProfile;
}

// The profile manager's current profile; null when there is none.
tvnSync::IProfile* ActiveProfile();
// The text without blanks, tabs and line ends at either end.
std::u16string TrimmedText(const std::u16string& text);
// The please-wait window with a catalogue text, and its hiding, when the program has one.
void ShowPleaseWait(int textId = 788);
void HidePleaseWait();
