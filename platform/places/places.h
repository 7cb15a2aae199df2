#pragma once

// Where the Windows program's places are on Linux: its own folder, the drive
// it runs from, the known folders, and the conversion of paths between the two
// worlds through the process-wide drive table. Every place can be redirected
// through the environment (HOME, the XDG variables, TMPDIR, TESSARO_PROGRAM_DIR)
// so tests can point it at a temporary folder.

#include "platform/places/drive_table.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The name under which the program keeps its state ("tessaro" unless set).
void SetProgramName(std::string name);
std::string ProgramName();

// The folder of the running executable, or $TESSARO_PROGRAM_DIR when set.
// Files "beside the program" live here.
std::filesystem::path ProgramFolder();

// The mount point that holds the program folder.
std::filesystem::path ProgramDrive();

enum class KnownPlace {
    Log,         // "C:\Log": $XDG_STATE_HOME/<program>/Log
    RoamingData, // application data: $XDG_CONFIG_HOME
    LocalData,   // local application data: $XDG_DATA_HOME
    Documents,   // the XDG user folders, as xdg-user-dir finds them
    Desktop,
    Pictures,
    Music,
    Videos,
    Temp, // $TMPDIR, else /tmp
    Home,
};

// The place as it stands now in the environment; nothing is created.
std::filesystem::path KnownPlacePath(KnownPlace place);

// Conversions at the edge to the file system. A Windows path under a known
// Windows place ("C:\Log\x.log") goes into that place's Linux folder; other
// paths go through the drive table (see DriveTable). The way back gives
// paths under a known place their Windows form again.
std::filesystem::path ToLinuxPath(std::u16string_view windowsPath);
// The same as text, for conversions made for every file of a walk.
std::string ToLinuxPathText(std::u16string_view windowsPath);
std::u16string ToWindowsPath(const std::filesystem::path& linuxPath);

// The process-wide table, read from /proc/self/mountinfo on first use.
std::shared_ptr<const DriveTable> CurrentDriveTable();
// Reads the mounts again (after a medium came or went).
void RefreshDriveTable();
void SetDriveTableForTests(DriveTable table);

} // namespace platform
