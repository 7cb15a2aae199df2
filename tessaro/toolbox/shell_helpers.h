#pragma once

// What the program asks of the desktop and the process list: the user's
// special folders, the Firefox bookmarks file, opening a document with its
// program, and the number of running copies of a program.
//
// Folder paths come back in Windows form (the drive table's letters), as the
// rest of the program keeps paths; they are the desktop's real folders (the
// XDG user folders, the home folder, Firefox's profile folder).

#include "platform/win32/types.h"

#include <filesystem>
#include <string>

// Shell folder ids.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;

// The folder of a shell folder id; FALSE (path unchanged) for an id without
// a folder here. Favourites have no counterpart on the desktop: they are a
// folder of the program's own data ($XDG_DATA_HOME/<program>/Favorites).
BOOL GetSpecialFolderPath(std::u16string& path, int folderId);
BOOL GetFavoritesFolder(std::u16string& path);
BOOL GetMyDocumentsFolder(std::u16string& path);
// On Windows major version 6 the home folder; on any other the documents
// folder, and then FALSE.
BOOL GetUserHomeFolder(std::u16string& path);

inline constexpr int CodeFirefoxBookmarksNotFound = 0x1008D;

// Walks the profile folders of Firefox whose names hold "default" and stops
// at the first that holds "bookmarks.html": 0 with its path, or
// CodeFirefoxBookmarksNotFound with the last path tried (unchanged when no
// profile folder matched).
int GetFirefoxBookmarksPath(std::u16string& path);

// Opens the path with its program through the desktop's opener (xdg-open,
// given the path as one argument, never through a shell): -1. When that
// fails, opens the folder that holds the path instead: 1. Waits for the
// opener to answer.
int ShellOpenOrExplore(const std::u16string& path);
// The same, but 0 when the folder could not be opened either, so that the caller
// can tell the user that nothing was shown.
int ShellOpenOrExploreChecked(const std::u16string& path);

// The number of running processes whose executable file name holds the
// given name, ASCII letters compared without regard to case.
int GetProcessCount(const std::u16string& programName);

// Tests replace the desktop's opener with a program of their own; an empty
// path goes back to xdg-open.
void SetShellOpenerForTests(const std::filesystem::path& program);
