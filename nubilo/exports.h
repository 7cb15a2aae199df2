#pragma once

// The plug-in's exports, bound by name with dlsym by the desktop program. Wide text is
// NUL-terminated UTF-16; lists are NUL-separated and end with an empty string.

#include "nubilo/nubilo_export.h"
#include "platform/win32/types.h"

#include <cstdint>

NUBILO_API int KessaroInitialize(const char16_t* edition, const char16_t* profileName,
                                 const char16_t* login, const char16_t* password,
                                 const char16_t* dataFolder, const char16_t* device,
                                 int languageCode, int onlineProvider);
NUBILO_API void KessaroTerminate();
NUBILO_API int KessaroBackupOnline(char16_t* login, char16_t* password, const char16_t* folders,
                                   const char16_t* extensions, const char16_t* excludedFolders,
                                   HWND parent);
NUBILO_API int KessaroBackupCancel();
NUBILO_API int KessaroShowDialogs(bool show);
NUBILO_API void KessaroGetWebPage(char16_t* buffer, std::int32_t* size, std::uint16_t* kind);
NUBILO_API int KessaroTryLogin(const char16_t* login, const char16_t* password);
NUBILO_API int KessaroCreateAccountDlg(char16_t* email, char16_t* password, HWND parent);
NUBILO_API int KessaroMigrateDlg(const char16_t* login, char* answer, HWND parent);
