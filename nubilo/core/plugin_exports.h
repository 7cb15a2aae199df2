#pragma once

// What the plug-in's exports do (nubilo/exports.h binds them by name): each function
// here may raise what the engine raises; the exports turn that into their results.

#include "platform/ui/core/window_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nubilo {

// A NUL-separated list ended by an empty string; null or a leading NUL is empty.
std::vector<std::u16string> ParseList(const char16_t* list);

int Initialize(const char16_t* edition, const char16_t* profileName, const char16_t* login,
               const char16_t* password, const char16_t* dataFolder, const char16_t* device, int languageCode,
               int onlineProvider);
void Terminate();
int BackupOnline(char16_t* login, char16_t* password, const char16_t* folders, const char16_t* extensions,
                 const char16_t* excludedFolders, HWND parent);
int BackupCancel();
int ShowDialogs(bool show);
void GetWebPage(char16_t* buffer, std::int32_t* size, std::uint16_t* kind);
int TryLogin(const char16_t* login, const char16_t* password);
int CreateAccountDialog(char16_t* email, char16_t* password, HWND parent);

// Copies the text into a caller's buffer of 260 wide characters, NUL included.
void CopyToCredentialBuffer(const std::u16string& text, char16_t* buffer);

} // namespace nubilo
