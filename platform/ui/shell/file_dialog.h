#pragma once

// The file chooser for opening and saving (template 9201): the folder shown,
// its folders ("[name]", "[..]" to go up; a double click opens one) and the
// files that match the filter, and a file name field. Several files are typed
// or selected as "\"a\" \"b\"". Ending with OK fills the caller's buffer: one
// full path, or with OFN_ALLOWMULTISELECT and several files the folder and
// each name, each ended by a zero, the list by a second one.

#include "platform/ui/core/window_types.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter; // pairs of texts, each ended by a zero, the list by a second
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// CommDlgExtendedError: the buffer was too small (its first character then
// holds the length needed).
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;

// Ids of the chooser's controls.
inline constexpr int FileDialogTemplate = 9201;
inline constexpr int FileDialogFolderId = 1137;
inline constexpr int FileDialogListId = 1120;
inline constexpr int FileDialogNameId = 1152;

// TRUE when the user chose; FALSE on cancel or failure (CommDlgExtendedError
// tells which: 0 for a cancel). With OFN_ENABLEHOOK the hook is the procedure
// of an empty child dialog of the chooser, as with explorer-style hooks: it
// gets WM_INITDIALOG with the record in lParam, and its parent is the chooser.
BOOL GetOpenFileNameW(LPOPENFILENAMEW record);
BOOL GetSaveFileNameW(LPOPENFILENAMEW record);
DWORD CommDlgExtendedError();
