#pragma once

// The window messages through which the plug-in's workers report to its dialogs, and
// the row record that the progress messages carry.

#include "platform/ui/core/message_ids.h"

// To the progress dialog. Posted: range and position (wParam, low 32 bits of a file
// count), the end (wParam end flag, lParam end code), the engine's activity (wParam 1
// active, 0 inactive). Sent: the status line (lParam text) and the rows (lParam row).
inline constexpr UINT WM_PROGRESS_RANGE = WM_USER + 101;
inline constexpr UINT WM_PROGRESS_POSITION = WM_USER + 102;
inline constexpr UINT WM_PROGRESS_ROW_AGAIN = WM_USER + 103;
inline constexpr UINT WM_PROGRESS_STATUS = WM_USER + 104;
inline constexpr UINT WM_PROGRESS_END = WM_USER + 105;
inline constexpr UINT WM_PROGRESS_ROW = WM_USER + 106;
inline constexpr UINT WM_PROGRESS_ACTIVE = WM_USER + 107;
// From the notification area to the progress dialog.
inline constexpr UINT WM_PROGRESS_TRAY = WM_USER + 108;
// To the account dialog, posted.
inline constexpr UINT WM_ACCOUNT_NOT_CREATED = WM_USER + 109;
inline constexpr UINT WM_ACCOUNT_CREATED = WM_USER + 110;
inline constexpr UINT WM_SIGN_IN_REFUSED = WM_USER + 111;
inline constexpr UINT WM_SIGNED_IN = WM_USER + 112;
// To the migration password dialog, posted.
inline constexpr UINT WM_MIGRATION_STARTS = WM_USER + 113;
inline constexpr UINT WM_MIGRATION_ENDED = WM_USER + 114;

// The end code of a run that a remote cancel ended.
inline constexpr LPARAM RemoteCancelEndCode = 2;

// One row of the progress dialog's list, read only while the message is handled.
struct ProgressRow {
    const char16_t* operation = nullptr; // null shows as empty
    const char16_t* status = nullptr;
    float percent = 0; // shown only when its integer part is not 0
};
