#pragma once

// The folder picker: a modal dialog (template 9200) with a tree of the drives
// and their folders, read from the file system as the user opens them. The
// caller's callback hears BFFM_INITIALIZED once the dialog stands and
// BFFM_SELCHANGED after each move of the selection, and may send the dialog
// BFFM_SETSELECTIONW, BFFM_SETSTATUSTEXTW and BFFM_ENABLEOK.

#include "platform/ui/core/message_ids.h"
#include "platform/ui/shell/item_id_list.h"

#include "platform/ui/core/window_types.h"

using BFFCALLBACK = int (*)(HWND dialog, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName; // MAX_PATH characters: the chosen folder's name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;

// To the callback.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_VALIDATEFAILEDW = 4;
// To the dialog.
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;
inline constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104;
inline constexpr UINT BFFM_SETOKTEXT = WM_USER + 105;
inline constexpr UINT BFFM_SETEXPANDED = WM_USER + 106;

// Ids of the dialog's controls.
inline constexpr int FolderBrowserTemplate = 9200;
inline constexpr int FolderBrowserTitleId = 14146;
inline constexpr int FolderBrowserStatusId = 14147;
inline constexpr int FolderBrowserTreeId = 14145;
inline constexpr int FolderBrowserEditId = 14150;

// The chosen folder, to be freed by the caller (CoTaskMemFree, ILFree or the
// shell's IMalloc); null when the user cancelled or the dialog could not be made.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
