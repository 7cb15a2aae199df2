#pragma once

// The Windows volume calls over the drives of drives.h. A root is "X:\" or
// "X:" (either case); the drive table gives the letters.

#include "platform/win32/types.h"

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// Bit 0 for A: ... bit 25 for Z:, for the letters mounted now.
DWORD GetLogicalDrives();

// "C:\", "E:\", ... each terminated, then one more terminator. Answers the
// length written without the last terminator, or, when the buffer is too
// small, the size needed with it (nothing written).
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);

// A null root asks for the drive of the current folder. DRIVE_NO_ROOT_DIR for
// a letter that is not mounted.
UINT GetDriveTypeW(LPCWSTR rootPathName);

// Label and Windows file-system name; the serial number comes from the file
// system's UUID. Fails with ERROR_PATH_NOT_FOUND for an unknown drive and
// ERROR_NOT_READY when the mounted volume does not answer. A buffer too small
// for its text fails with ERROR_BAD_LENGTH. Nothing reads the flags yet; they are 0.
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemNameBuffer,
                           DWORD fileSystemNameSize);

// For "X:": the kernel device behind the drive, "\Device\<name>" ("\Device\sdb1",
// "\Device\Floppy0" for a floppy). Answers the characters written including
// both terminators; 0 with ERROR_FILE_NOT_FOUND for an unknown drive and
// ERROR_INSUFFICIENT_BUFFER for a short buffer. A null name (the list of all
// devices) is not offered: ERROR_NOT_SUPPORTED.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max);
