#pragma once

// The lead time of a reminder as the calendar windows show and read it
// ("15 minutes", "2 hours"), and the time of day of their time combos.

#include <string>

class CComboBox;

// The fifteen presets, the 15-minute one selected.
void InitRepeatCombobox(CComboBox& combo);
// Minutes as the preset text of their largest whole unit.
std::u16string SetComboboxRepeatValue(int minutes);
// 0 with the minutes of a text "<one or two digits> <unit word>", else -1.
int ReadComboboxRepeat(const std::u16string& text, int& minutes);
// 0 with hour and minute of "HH:MM" or "HH:MM AM|PM"; -1 for a text of another
// form (hour and minute are still read from the places they would take).
int GetTimeSelection(int& hour, int& minute, const std::u16string& text);
