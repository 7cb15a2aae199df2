#pragma once

// Helpers the program's dialogs share: anchoring a dialog item to the
// dialog's right or bottom edge, redrawing one item's area, whether dialogs
// must be laid out for a small screen or large fonts, a disk's free space, a
// date conversion and the string conversions. UI thread only.

#include "platform/ui/core/window_types.h"

#include <cstdint>
#include <string>

class CWnd;

// A date and time of the local calendar, valid or not.
struct COleDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool valid = true;
};

// An item's rectangle in its parent's client coordinates, as the program placed
// it (a right-to-left parent shows it mirrored); false when it is not a window.
bool WindowRectInParent(HWND window, RECT& rect);

void AnchorDlgItemRight(CWnd* dialog, int itemId, int margin, bool stretch);
void AnchorDlgItemBottom(CWnd* dialog, int itemId, int margin, bool stretch);
void RedrawDlgItemArea(CWnd* dialog, int itemId);

bool IsSmallScreen();
bool IsLargeFonts();
bool IsAbove96Dpi();
bool IsDialogRescaleNeeded();

// Free bytes of the disk that holds the path (a letter path or a Linux one);
// leaves *freeBytes as it was when the system cannot tell. Always 0.
int GetDiskFreeBytes(std::u16string path, std::uint64_t* freeBytes);

inline constexpr int InvalidDateTime = 11;
// The local date-time as a 64-bit time; 11 for an invalid one, leaving *time.
// With noDaylightSaving the date is taken as standard time.
int OleDateTimeToTime64(const COleDateTime& date, std::int64_t* time, bool noDaylightSaving);

int CStringToWString(std::u16string text, std::u16string* out);
int WStringToCString(std::u16string text, std::u16string* out);
// Narrow text is UTF-8 at this edge.
int CStringToString(std::u16string text, std::string* out);
int StringToCString(std::string text, std::u16string* out);
