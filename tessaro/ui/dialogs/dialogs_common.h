#pragma once

// What the dialogs of this folder share.

#include <initializer_list>
#include <string>

class CFont;
class CWnd;

namespace tvnSync {
class IProfile;
}

// A store's search answer for an item it holds.
inline constexpr int StoreFoundState = 0x10012;
// The bit of a folder's synchronisation word that says it is synchronised.
inline constexpr unsigned long SynchronisedFolderBit = 0x1000000;
// The highest port a connection can use.
inline constexpr int MaximumPort = 65535;

// The profile manager's current profile; null when there is none.
tvnSync::IProfile* ActiveProfile();
// The text without blanks, tabs and line ends at either end.
std::u16string TrimmedText(const std::u16string& text);
// An account's 8-bit text as stored: UTF-8, or, from an older store that wrote the
// system's code page, Windows-1252.
std::u16string FromStoredText(const std::string& text);
// A digit text over the highest port (a long run of digits included).
bool ExceedsPort(const std::u16string& text);
// A port the user may give: empty (the connection's own) or a number from 1 to 65535.
bool IsAcceptedPort(const std::u16string& text);
// Whether the option file, which keeps Windows-1252 text, can hold the text whole.
bool FitsOptionFile(const std::u16string& text);
// What the dialogs store: UTF-8.
std::string ToStoredText(const std::u16string& text);
// The please-wait window with a catalogue text, and its hiding, when the program has one.
void ShowPleaseWait(int textId = 788);
void HidePleaseWait();
// The dialog's font with another weight, set on the given controls; false when it could not be made.
bool SetWeightedFont(CWnd& dialog, int weight, CFont& font, std::initializer_list<int> controls);
