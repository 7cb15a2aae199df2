#pragma once

// The user's trash as desktops on Linux keep it (the freedesktop.org trash
// layout), in place of the Windows recycle bin: what goes there can be listed
// and restored by the desktop's file manager.

#include "platform/win32/types.h"

#include <filesystem>

// Moves a file, folder or link (the link itself) into the trash of the file
// system that holds it: the home trash ($XDG_DATA_HOME/Trash) when that is on
// the same file system, else the ".Trash-<uid>" folder at the top of the
// item's file system. ERROR_SUCCESS, or the Windows error code of the failure.
DWORD MoveToTrash(const std::filesystem::path& item);
