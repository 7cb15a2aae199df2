#pragma once

// Which drives of the machine the crawler backs up: the local fixed disks and,
// when wanted, the removable ones; never network drives, CD-ROMs, the floppy
// drive or drives that are not ready; without removable drives also no
// "fixed" disk that hangs on USB. Roots are in the "C:\" form.

#include "platform/win32/types.h"

#include <string>
#include <vector>

namespace tvn::crawler {

std::vector<std::u16string> GetLocalDrives(bool includeRemovable);
// A removable drive that is the floppy drive: drive A:, or a floppy disk.
bool IsFloppyDrive(const std::u16string& root);
bool IsDriveReady(const std::u16string& root);
// The label; false (and empty) when the volume does not answer.
bool GetVolumeName(const std::u16string& root, std::u16string& label);
// The drive type of the path's root (a DRIVE_* value).
UINT GetDriveTypeOf(const std::u16string& path);
// True when the drive's disk hangs on USB; `found` tells whether the disk was
// found at all. A caller counts a USB disk only when both are set. Anything
// that is no letter, or a drive without a disk, answers true with found clear.
bool IsUsbDisk(char16_t letter, bool& found);

} // namespace tvn::crawler
