/*
 * Moves dialog items against the dialog's edges, measures the display and the disk, and converts
 * dates and text. The anchoring functions share one path: the item is looked up by id, its
 * rectangle is brought into the dialog's unmirrored client coordinates, and a new place is
 * computed from the client area. The conversions accept a null output and then store nothing.
 * Nothing is kept between calls.
 */
#include "tessaro/ui/framework/layout_utilities.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/cwnd.h"

#include <sys/statvfs.h>

#include <ctime>

namespace {

HWND DialogItem(CWnd* dialog, int itemId) {
    if (dialog == nullptr || dialog->GetSafeHwnd() == nullptr)
        return nullptr;
    return GetDlgItem(dialog->GetSafeHwnd(), itemId);
}

int DisplayDotsPerInch(int axis) {
    HDC display = GetDC(nullptr);
    const int dots = GetDeviceCaps(display, axis);
    ReleaseDC(nullptr, display);
    return dots;
}

} // namespace

// A window without a parent to map into keeps its screen coordinates, and that still counts as
// success.
bool WindowRectInParent(HWND window, RECT& rect) {
    if (!GetWindowRect(window, &rect))
        return false;
    // GetParent returns the owner for a popup window, so the style is tested first; otherwise a
    // popup would be mapped into its owner.
    HWND parent = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(window) : nullptr;
    if (parent == nullptr)
        return true;
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // The layer shows a right-to-left parent's children mirrored; the program's
    // own coordinates are the unmirrored ones.
    if ((GetWindowLongPtrW(parent, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0) {
        RECT client{};
        GetClientRect(parent, &client);
        // The width is taken before left is overwritten. In a client area 400 wide, an item shown
        // from 290 to 390 becomes 10 to 110.
        const LONG width = rect.right - rect.left;
        rect.left = client.right - rect.right;
        rect.right = rect.left + width;
    }
    return true;
}

namespace {

// The item and its place, and the dialog's client area; false without the item.
bool AnchorPlaces(CWnd* dialog, int itemId, HWND& item, RECT& itemRect, RECT& dialogRect) {
    item = DialogItem(dialog, itemId);
    if (item == nullptr || !WindowRectInParent(item, itemRect))
        return false;
    dialog->GetClientRect(&dialogRect);
    return true;
}

} // namespace

// With a client area 400 wide, a margin of 10 and an item from 10 to 110, stretching keeps left at
// 10 and makes the width 380, while moving keeps the width of 100 and puts left at 290.
void AnchorDlgItemRight(CWnd* dialog, int itemId, int margin, bool stretch) {
    HWND item = nullptr;
    RECT rect{};
    RECT edge{};
    if (!AnchorPlaces(dialog, itemId, item, rect, edge))
        return;
    const int width = rect.right - rect.left;
    if (stretch)
        MoveWindow(item, rect.left, rect.top, edge.right - margin - rect.left, rect.bottom - rect.top, TRUE);
    else
        MoveWindow(item, edge.right - margin - width, rect.top, width, rect.bottom - rect.top, TRUE);
}

void AnchorDlgItemBottom(CWnd* dialog, int itemId, int margin, bool stretch) {
    HWND item = nullptr;
    RECT rect{};
    RECT edge{};
    if (!AnchorPlaces(dialog, itemId, item, rect, edge))
        return;
    // In a client area 300 high with a margin of 10, an item 20 high at top 20 moves to top 270,
    // or keeps its top and grows to a height of 270 when stretched.
    const int height = rect.bottom - rect.top;
    if (stretch)
        MoveWindow(item, rect.left, rect.top, rect.right - rect.left, edge.bottom - margin - rect.top, TRUE);
    else
        MoveWindow(item, rect.left, edge.bottom - margin - height, rect.right - rect.left, height, TRUE);
}

void RedrawDlgItemArea(CWnd* dialog, int itemId) {
    HWND item = DialogItem(dialog, itemId);
    RECT area{};
    if (item == nullptr || !GetWindowRect(item, &area))
        return;
    // RedrawWindow expects client coordinates, while GetWindowRect gave screen ones.
    MapWindowPoints(nullptr, dialog->GetSafeHwnd(), reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(dialog->GetSafeHwnd(), &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

bool IsSmallScreen() {
    // One short side is enough, and the limits themselves count: 1024 x 600 is small.
    return GetSystemMetrics(SM_CXSCREEN) <= 800 || GetSystemMetrics(SM_CYSCREEN) <= 600;
}

// Both axes must reach the limit, so a display dense in one direction only does not count.
bool IsLargeFonts() { return DisplayDotsPerInch(LOGPIXELSX) >= 120 && DisplayDotsPerInch(LOGPIXELSY) >= 120; }

bool IsAbove96Dpi() { return DisplayDotsPerInch(LOGPIXELSX) > 96 && DisplayDotsPerInch(LOGPIXELSY) > 96; }

bool IsDialogRescaleNeeded() { return IsSmallScreen() || IsLargeFonts() || IsAbove96Dpi(); }

// The result does not tell success from failure, so a caller who needs to know must preset
// *freeBytes to a value it can recognise.
int GetDiskFreeBytes(std::u16string path, std::uint64_t* freeBytes) {
    struct statvfs disk {};
    if (freeBytes == nullptr || statvfs(platform::ToLinuxPath(path).c_str(), &disk) != 0)
        return 0;
    // What the calling user may fill, as the system counts free clusters for its caller.
    *freeBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return 0;
}

int OleDateTimeToTime64(const COleDateTime& date, std::int64_t* time, bool noDaylightSaving) {
    if (!date.valid)
        return InvalidDateTime;
    // 64-bit time holds dates after 2037: they are kept as they are.
    std::tm broken{};
    broken.tm_sec = date.second;
    broken.tm_min = date.minute;
    broken.tm_hour = date.hour;
    broken.tm_mday = date.day;
    // The C library counts months from 0 and years from 1900, so March 2040 becomes 2 and 140.
    broken.tm_mon = date.month - 1;
    broken.tm_year = date.year - 1900;
    // With -1 mktime applies the local zone's own daylight saving rules; with 0 it reads the clock
    // time as standard time, which for a summer date in a zone with daylight saving gives a later
    // instant.
    broken.tm_isdst = noDaylightSaving ? 0 : -1;
    if (time != nullptr)
        *time = static_cast<std::int64_t>(std::mktime(&broken));
    return 0;
}

int CStringToWString(std::u16string text, std::u16string* out) {
    if (out != nullptr)
        *out = std::move(text);
    return 0;
}

int WStringToCString(std::u16string text, std::u16string* out) { return CStringToWString(std::move(text), out); }

int CStringToString(std::u16string text, std::string* out) {
    if (out != nullptr)
        *out = platform::Utf16ToUtf8(text);
    return 0;
}

int StringToCString(std::string text, std::u16string* out) {
    if (out != nullptr)
        *out = platform::Utf8ToUtf16(text);
    return 0;
}
