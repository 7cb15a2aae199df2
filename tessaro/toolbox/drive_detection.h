#pragma once

// For every drive letter: the kind of drive, its file system and label and,
// for a drive on a USB port, the vendor id, product id, product name and
// serial number of the USB device; drives on FireWire get their ids from the
// storage driver. Nothing is cached: every query reads the drives afresh
// (platform/drives), tying each USB device to the letters whose disk lies
// beneath it.

#include "platform/win32/types.h"

#include <memory>
#include <string>
#include <vector>

struct DriveInfo {
    char letter = 0;
    DWORD driveType = 0; // GetDriveTypeW: 2 removable, 3 fixed, 5 CD-ROM
    LONG usbAttached = 0;
    // Lower-case hexadecimal without leading zeros ("781"); for a FireWire
    // drive the storage driver's vendor and product texts.
    std::u16string vid;
    std::u16string pid;
    std::u16string fileSystem = u"unknown";
    std::u16string serial = u"no serial";
    std::u16string driveName; // "E:"
    std::u16string product;
    std::u16string volumeName;
};

// Empties the list and fills it with one record per usable letter; answers 0.
int GetLetterDecrytedList(std::vector<DriveInfo>& list);

// Copies the record of the letter (either case); `info` is untouched when the
// letter is not in the list. Answers 0.
int GetDriveInfoByLetter(char letter, DriveInfo& info);

// The program's folder, in its Windows form, is shorter than 15 characters
// ("E:\Apps"), or its drive hangs off a USB port.
bool IsRunningFromRemovableDrive();

// VID, PID and serial of the drive of the path's first character; outputs
// untouched when that drive is not in the list. Answers 0.
int GetUsbInformations(const std::u16string& path, std::u16string& vid, std::u16string& pid,
                       std::u16string& serial);

// The file-system name of the drive of the path's first character: 0, or
// 0x10011 when the drive is not in the list (the name is then untouched).
int GetUsbFileSystem(const std::u16string& path, std::u16string& fileSystem);

// Whether a file system of that name holds no file of 4 GiB or more: the FAT
// ones, but not exFAT, whose name also says FAT.
bool HoldsNoFileOfFourGibibytes(const std::u16string& fileSystem);

// The number of the disk behind the letter among the machine's disks; 0 when
// the drive is not there.
DWORD GetPhysicalDriveByLetter(char letter);

// The text in the ANSI code page, in a zero-filled buffer of its length plus
// one; none for no text.
std::unique_ptr<char[]> WideStrToMultiStr(const char16_t* text);
