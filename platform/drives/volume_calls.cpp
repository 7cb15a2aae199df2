/*
 * Answers the Windows volume calls from the drives mounted on this system. A root's text goes
 * through LetterOfRoot to a drive letter and through VolumeOfRoot to a DriveVolume, which the
 * calls then turn into Windows codes and texts. Malformed roots and unmounted letters both end as
 * an empty optional, and each call maps that to its own failure value. No state is kept here
 * between calls.
 */
#include "platform/drives/volume_calls.h"

#include "platform/drives/drives.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Only ASCII letters are raised; another character passes unchanged and fails the range test in
// LetterOfRoot.
char16_t UpperLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// "X:", "X:\" or "X:/"; null means the drive of the current folder.
std::optional<char16_t> LetterOfRoot(LPCWSTR root) {
    if (root == nullptr) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (error)
            return std::nullopt;
        return platform::CurrentDriveTable()->ToWindowsPath(current).front();
    }
    const std::u16string_view text(root);
    // The length is tested first, so text[1] and text[2] are read only where they exist. "c:/"
    // passes and gives 'C', while "C:\Windows" is refused for its length.
    const bool shape =
        (text.size() == 2 || (text.size() == 3 && IsSeparator(text[2]))) && text[1] == u':';
    const char16_t letter = text.empty() ? 0 : UpperLetter(text[0]);
    if (!shape || letter < u'A' || letter > u'Z')
        return std::nullopt;
    return letter;
}

std::optional<platform::DriveVolume> VolumeOfRoot(LPCWSTR root) {
    const auto letter = LetterOfRoot(root);
    if (!letter)
        return std::nullopt;
    return platform::ReadDriveVolume(*letter);
}

// False, and nothing written, when the text and its terminator do not fit.
bool CopyText(std::u16string_view text, LPWSTR buffer, DWORD size) {
    // A null buffer means the caller does not want this text, so it succeeds whatever the size
    // says.
    if (buffer == nullptr)
        return true;
    // "STICK" has five characters and needs a size of at least 6.
    if (text.size() + 1 > size)
        return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
}

std::u16string DosDeviceName(const platform::DriveVolume& volume) {
    // Drops the two leading characters of the kernel name and keeps the number: "fd0" gives
    // "\Device\Floppy0".
    if (volume.disk && volume.disk->floppy)
        return u"\\Device\\Floppy" + platform::Utf8ToUtf16(volume.kernelName.substr(2));
    // A volume without a kernel name is named by its file-system type, so the target has more than
    // the bare prefix.
    const std::string& name = volume.kernelName.empty() ? volume.fileSystemType : volume.kernelName;
    return u"\\Device\\" + platform::Utf8ToUtf16(name);
}

} // namespace

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    // The letters must lie in 'A' to 'Z': 'C' shifts by 2 and sets the value 4.
    for (const char16_t letter : platform::MountedDriveLetters())
        mask |= 1u << (letter - u'A');
    // Set even for an empty mask, so that 0 can be told from a failure.
    SetLastError(ERROR_SUCCESS);
    return mask;
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string strings;
    for (const char16_t letter : platform::MountedDriveLetters()) {
        strings += letter;
        // The terminator is added on its own below, because append reads a literal only up to its
        // first null character.
        strings.append(u":\\");
        strings += u'\0';
    }
    // Each drive takes four characters, so nine drives make 36 and need a buffer of 37. A null
    // buffer asks for that size too, whatever length is given.
    if (strings.size() + 1 > bufferLength || buffer == nullptr)
        return static_cast<DWORD>(strings.size() + 1);
    strings.copy(buffer, strings.size());
    buffer[strings.size()] = 0;
    return static_cast<DWORD>(strings.size());
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    const auto volume = VolumeOfRoot(rootPathName);
    return volume ? volume->driveType : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemNameBuffer,
                           DWORD fileSystemNameSize) {
    const auto volume = VolumeOfRoot(rootPathName);
    if (!volume) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The letter is known here but its volume does not answer, which callers can tell from an
    // unknown drive by the error code.
    if (!volume->readable) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // Both texts must fit before one of the numbers below is written, so a short buffer leaves the
    // caller's numbers as they were.
    if (!CopyText(volume->label, volumeNameBuffer, volumeNameSize) ||
        !CopyText(volume->fileSystemName, fileSystemNameBuffer, fileSystemNameSize)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (volumeSerialNumber != nullptr)
        *volumeSerialNumber = volume->serialNumber;
    if (maximumComponentLength != nullptr)
        *maximumComponentLength = volume->maximumComponentLength;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max) {
    if (deviceName == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const std::u16string_view name(deviceName);
    // Only the two-character form is accepted here: "J:\" has three and counts as not found,
    // unlike in the calls that take a root.
    const auto volume = name.size() == 2 ? VolumeOfRoot(deviceName) : std::nullopt;
    if (!volume) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::u16string target = DosDeviceName(*volume);
    // "\Device\sdb1" has 12 characters and needs 14. The two extra ones end the string and then
    // the list of strings, which holds just this one entry.
    if (targetPath == nullptr || target.size() + 2 > max) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    target.copy(targetPath, target.size());
    targetPath[target.size()] = 0;
    targetPath[target.size() + 1] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target.size() + 2);
}
