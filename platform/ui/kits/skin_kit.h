#pragma once

// The skin kit: skins drawn for this program (skin_file.h), loaded by name
// from resources/skins/ and applied to the whole window layer. Applying a skin
// gives the flat look the skin's system colours and repaints every window of
// the thread; windows given a named skin object paint their background with
// the object's "BackImg" picture or its "Background" colour; windows that
// registered for it get the skin-change message at once and after each change.
// Skin objects hand out their named colours and draw their named pictures.
//
// Calls answer nonzero on success and 0 on failure; a failure (a call before
// SkinStart, a skin that does not load, an object the skin lacks) is recorded
// for the calling thread: SkinGetLastError and SkinGetLastErrorText.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/kits/menu_images.h"

#include <string>

// Sent to registered windows: once at registration and after every skin change.
inline constexpr UINT WM_SKINCHANGE = 0x0400 + 2000;

inline constexpr DWORD SKIN_ERROR_NONE = 0;
inline constexpr DWORD SKIN_ERROR_NOT_STARTED = 1;
inline constexpr DWORD SKIN_ERROR_NO_SUCH_SKIN = 2;
inline constexpr DWORD SKIN_ERROR_BAD_SKIN_FILE = 3;
inline constexpr DWORD SKIN_ERROR_NO_SKIN_LOADED = 4;
inline constexpr DWORD SKIN_ERROR_NO_SUCH_OBJECT = 5;
inline constexpr DWORD SKIN_ERROR_BAD_WINDOW = 6;
inline constexpr DWORD SKIN_ERROR_BAD_ARGUMENT = 7;

struct SkinObjectData;
using HSKINOBJECT = SkinObjectData*;

BOOL SkinStart(HINSTANCE instance, LPCWSTR applicationName, LPCWSTR defaultSkin, LPCWSTR defaultSkinType);
// Puts the system colours back, takes the skin off every window, forgets registrations.
BOOL SkinStop();
// resources/skins/<name>.skin, or <id>.skin for MAKEINTRESOURCEW(id); the
// resource type is not part of the file's name.
BOOL SkinLoadFromResource(HINSTANCE instance, LPCWSTR name, LPCWSTR type);
BOOL SkinLoadFromFile(LPCWSTR file);
BOOL SkinIsLoaded();
// The loaded skin's name; empty when none.
std::u16string SkinCurrentName();

DWORD SkinGetLastError();
// Why the thread's last call failed, in words (the skin file's line, ...).
std::string SkinGetLastErrorText();

// Gives a window (a dialog, or any window) a skin object of the loaded skin.
BOOL SkinSetDialogSkin(HWND window, LPCWSTR objectName);
BOOL SkinSetWindowSkin(HWND window, LPCWSTR objectName);
// Takes a window out of the skinning (its own drawing stays).
BOOL SkinRemoveWindowSkin(HWND window);
// The skin object a window has; empty when none.
std::u16string SkinWindowSkin(HWND window);
BOOL SkinUpdateWindow(HWND window);
BOOL SkinSetFont(LOGFONTW font);
BOOL SkinGetFont(LOGFONTW* font);
// Skinned scroll bars of one window, on or off (a window taken out keeps the standard ones).
BOOL SkinEnableScrollBars(HWND window, BOOL enable);
BOOL SkinHasSkinnedScrollBars(HWND window);

// Menus: pictures for a window's menus, popups with pictures, a menu bar.
BOOL SkinSetMenuImages(HWND window, const MenuImagePair* table, int count, HIMAGELIST images);
BOOL SkinTrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
BOOL SkinTrackPopupMenuWithImages(HMENU menu, int x, int y, HWND owner, const MenuImagePair* table, int count,
                                  HIMAGELIST images);
BOOL SkinSetMenuBar(HWND window, HMENU menu);

BOOL SkinRegisterWindow(HWND window, UINT message = WM_SKINCHANGE);
BOOL SkinUnregisterWindow(HWND window);

// An object of the loaded skin, valid until closed (also after a skin change).
HSKINOBJECT SkinOpenObject(LPCWSTR name);
void SkinCloseObject(HSKINOBJECT object);
BOOL SkinGetColour(HSKINOBJECT object, LPCWSTR name, COLORREF* colour);
// The object's own colours: its "Background" and "Text" colours.
BOOL SkinGetBackgroundColour(HSKINOBJECT object, COLORREF* colour);
BOOL SkinGetTextColour(HSKINOBJECT object, COLORREF* colour);
// Its "Caption" and "SelectedCaption" colours (0 where the object has none).
BOOL SkinGetCaptionColours(HSKINOBJECT object, COLORREF* caption, COLORREF* selectedCaption);
// Draws a named picture stretched over the rectangle; FALSE, drawing
// nothing, for a null object or a picture the object lacks.
BOOL SkinDrawImage(HSKINOBJECT object, HDC dc, LPCWSTR name, const RECT* rect);
// The "BackImg" picture, else a fill in the "Background" colour.
BOOL SkinDrawBackground(HSKINOBJECT object, HDC dc, const RECT* rect);
