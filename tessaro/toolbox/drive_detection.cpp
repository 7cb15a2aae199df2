/*
 * Builds one record per lettered drive and answers questions about single drives from that list. A
 * listing runs in a fixed order: the drive calls create the records, then the USB pass and the
 * FireWire pass look up each record's letter in one shared set of volumes and fill in ids and
 * serial. Those later passes only change records, so a letter dropped in the first step stays
 * absent. The list is handed along by reference and rebuilt for each query; the physical disk
 * number alone is asked of a single volume, without the list.
 */
#include "tessaro/toolbox/drive_detection.h"

#include "platform/drives/drives.h"
#include "platform/drives/volume_calls.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/modules.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using DriveList = std::vector<DriveInfo>;

// Only GetUsbFileSystem answers this; the other lookups return 0 for a missing drive as well and
// show it by leaving their outputs alone.
constexpr int DriveNotInList = 0x10011;
// Room for the drive strings and the volume texts, as the system calls are asked.
constexpr DWORD TextBufferLength = 259;

// Changes ASCII letters only, whatever the locale. FindRecord compares letters exactly, so the
// lookups must pass through here first: 'j' becomes 'J', while '1' or a backslash comes back as it
// is.
char UpperLetter(char letter) {
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// The drive of a path's first character; 0 when it cannot name a drive.
char DriveLetterOfPath(const std::u16string& path) {
    // Without the range check the narrowing cast could produce a real letter: 0x0145 would be cut
    // to 0x45, 'E'. The 0 returned instead matches no record, since every record's letter is the
    // first character of a non-empty root.
    if (path.empty() || path[0] > 0x7F)
        return 0;
    return UpperLetter(static_cast<char>(path[0]));
}

// The pointer leads into the vector, so it holds only until a record is added or the list goes
// away.
DriveInfo* FindRecord(DriveList& list, char letter) {
    const auto found = std::find_if(list.begin(), list.end(), [letter](const DriveInfo& info) {
        return info.letter == letter;
    });
    return found == list.end() ? nullptr : &*found;
}

const platform::DriveVolume* FindVolume(const std::vector<platform::DriveVolume>& volumes,
                                        char letter) {
    const auto found =
        std::find_if(volumes.begin(), volumes.end(), [letter](const platform::DriveVolume& volume) {
            return volume.letter == static_cast<char16_t>(letter);
        });
    return found == volumes.end() ? nullptr : &*found;
}

// A known letter never gives a second record; it only takes over a device
// mark (pid and usbAttached) that it does not have yet.
void AddOrMergeDrive(DriveList& list, const DriveInfo& record) {
    DriveInfo* existing = FindRecord(list, record.letter);
    if (existing == nullptr) {
        list.push_back(record);
        return;
    }
    // The first mark wins: once pid is set, neither field changes here, so pid and usbAttached
    // always come from the same record.
    if (existing->pid.empty() && !record.pid.empty()) {
        existing->pid = record.pid;
        existing->usbAttached = record.usbAttached;
    }
}

// Takes a root such as "E:\". QueryDosDeviceW wants the name without the backslash, hence the
// two-character prefix, while the drive type and volume calls get the whole root.
void CollectDrive(DriveList& list, std::u16string_view root) {
    const std::u16string driveName(root.substr(0, 2));
    char16_t target[MAX_PATH] = {};
    if (QueryDosDeviceW(driveName.c_str(), target, MAX_PATH) == 0)
        return;
    // Floppy drives are recognised by their device name, because GetDriveTypeW reports them as
    // removable and the type check below would let them in.
    if (std::u16string_view(target).find(u"\\Floppy") != std::u16string_view::npos)
        return;
    const std::u16string rootText(root);
    const UINT type = GetDriveTypeW(rootText.c_str());
    // Network drives, RAM disks and roots that do not exist end here, so later lookups for their
    // letters find no record.
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_CDROM)
        return;

    DriveInfo record;
    // Both buffers are zeroed and hold one character more than the length passed to the call, so
    // the texts are terminated in any case.
    char16_t label[TextBufferLength + 1] = {};
    char16_t fileSystem[TextBufferLength + 1] = {};
    // A volume that does not answer keeps "unknown" and an empty label.
    if (GetVolumeInformationW(rootText.c_str(), label, TextBufferLength, nullptr, nullptr, nullptr,
                              fileSystem, TextBufferLength)) {
        record.fileSystem = fileSystem;
        record.volumeName = label;
    }
    record.letter = static_cast<char>(root[0]);
    record.driveType = type;
    // Stays for a drive that no USB or FireWire device claims. A USB device that reports no serial
    // puts an empty text here instead, so the two cases can be told apart.
    record.serial = u"no serial";
    record.driveName = driveName;
    TraceWrite(40, u"CollectAllDrives Drive:[%C | %i | %s | %s ]", record.letter, type, driveName,
               record.fileSystem);
    AddOrMergeDrive(list, record);
}

void CollectAllDrives(DriveList& list) {
    TraceWrite(20, u"CollectAllDrives IN");
    char16_t roots[TextBufferLength + 1] = {};
    const DWORD length = GetLogicalDriveStringsW(TextBufferLength, roots);
    // On success the call returns the length written; a value above the buffer length is the size
    // it would have needed, and the buffer is then unusable. 26 roots of four characters each take
    // 104, well within 259.
    if (length == 0 || length > TextBufferLength) {
        TraceWrite(10, u"CollectAllDrives GetLogicalDriveStringsW [%lu]", length);
        TraceWrite(20, u"CollectAllDrives OUT");
        return;
    }
    // The roots lie one after another, each ended by a zero, with an empty one closing the row.
    // For "C:\" the step is 3 + 1 = 4 characters.
    for (const char16_t* root = roots; *root != 0;
         root += std::char_traits<char16_t>::length(root) + 1)
        CollectDrive(list, root);
    TraceWrite(20, u"CollectAllDrives OUT");
}

// The USB devices behind the lettered drives, each once, in the order of the
// device tree. A device's number stands for its device-tree node.
std::vector<platform::UsbDeviceIdentity>
UsbDevicesOf(const std::vector<platform::DriveVolume>& volumes) {
    std::vector<platform::UsbDeviceIdentity> devices;
    for (const platform::DriveVolume& volume : volumes) {
        if (!volume.disk || !volume.disk->usb)
            continue;
        const auto& device = *volume.disk->usb;
        // Several letters can sit on one device, as with a card reader, so the device is taken
        // over only at its first letter.
        const bool known = std::any_of(devices.begin(), devices.end(), [&](const auto& other) {
            return other.sysfsPath == device.sysfsPath;
        });
        if (!known)
            devices.push_back(device);
    }
    // Sorting makes the numbering in EnumerateUsbDevices independent of the order in which the
    // volumes were read.
    std::sort(devices.begin(), devices.end(), [](const auto& first, const auto& second) {
        return first.sysfsPath < second.sysfsPath;
    });
    return devices;
}

// Accepts the null that FindVolume gives for a letter without a volume; such a letter belongs to
// no device.
bool IsOnDevice(const platform::DriveVolume* volume, const platform::UsbDeviceIdentity& device) {
    return volume != nullptr && volume->disk && volume->disk->usb &&
           volume->disk->usb->sysfsPath == device.sysfsPath;
}

// Marks every record whose disk lies beneath the device and answers their
// letters in list order; the last one is the letter found.
std::vector<char> DriverKeyNameToDeviceLetter(const platform::UsbDeviceIdentity& device, int node,
                                              const std::vector<platform::DriveVolume>& volumes,
                                              DriveList& list) {
    TraceWrite(20, u"DriverKeyNameToDeviceLetter IN");
    std::vector<char> matched;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!IsOnDevice(FindVolume(volumes, list[i].letter), device))
            continue;
        // The copy's letter is already in the list, so the merge never appends and the loop's
        // bounds hold. The letter counts as matched even if the record had a pid before and kept
        // it.
        DriveInfo record = list[i];
        // The node number fills pid only for the moment; GiveDeviceIdentity replaces it with the
        // product id for every matched letter.
        record.pid = platform::Format(u"%d", node);
        record.usbAttached = 1;
        AddOrMergeDrive(list, record);
        matched.push_back(record.letter);
    }
    if (!matched.empty())
        TraceWrite(30, u"DriverKeyNameToDeviceLetter [Drive:%C]", matched.back());
    TraceWrite(20, u"DriverKeyNameToDeviceLetter OUT");
    return matched;
}

// The letter found gets the device's ids and strings; the other letters of
// the same device take them over from it, label included.
void GiveDeviceIdentity(DriveList& list, const std::vector<char>& matched,
                        const platform::UsbDeviceIdentity& device) {
    // Needs a non-empty `matched` whose letters are all in the list. EnumerateUsbDevices checks
    // the first, and the second holds because the letters were read from this list. The references
    // stay valid as nothing is added here.
    DriveInfo& first = *FindRecord(list, matched.back());
    first.vid = platform::Format(u"%x", device.vendorId);
    first.pid = platform::Format(u"%x", device.productId);
    first.product = device.product.value_or(u"");
    // An absent serial becomes an empty text, which replaces "no serial".
    first.serial = device.serial.value_or(u"");
    // The vendor-name table only fed this trace; it is empty here.
    TraceWrite(40, u"EnumerateHubPorts idVendor: [0x%04X]", device.vendorId);
    for (const char letter : matched) {
        if (letter == first.letter)
            continue;
        // File system, drive type and drive name are not copied; they remain those of each
        // letter's own volume.
        DriveInfo& other = *FindRecord(list, letter);
        other.vid = first.vid;
        other.pid = first.pid;
        other.serial = first.serial;
        other.product = first.product;
        other.volumeName = first.volumeName;
    }
}

void EnumerateUsbDevices(DriveList& list, const std::vector<platform::DriveVolume>& volumes) {
    TraceWrite(20, u"EnumerateHubPorts IN");
    int node = 0;
    for (const platform::UsbDeviceIdentity& device : UsbDevicesOf(volumes)) {
        // Counted before the check below, so a skipped device still uses up its number.
        ++node;
        // Without string descriptors the device cannot be tied to a letter.
        if (!device.HasStringDescriptors())
            continue;
        const std::vector<char> matched = DriverKeyNameToDeviceLetter(device, node, volumes, list);
        if (!matched.empty())
            GiveDeviceIdentity(list, matched, device);
    }
    TraceWrite(20, u"EnumerateHubPorts OUT");
}

// Cuts the text to 259 bytes, decodes it and strips spaces at both ends, no other blanks. In "
// 00ff  " the first other character is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters remain.
// A text of spaces alone gives an empty one.
std::u16string TrimmedText(std::string_view storageText) {
    const std::u16string text = platform::Windows1252ToUtf16(
        storageText.substr(0, std::min<std::size_t>(storageText.size(), 259)));
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// The storage driver reports a FireWire serial with the halves of each group
// of four characters exchanged.
std::u16string Ieee1394Serial(std::u16string serial) {
    // "0123ABCD" becomes "2301CDAB": in each group the first pair trades places with the second. A
    // rest shorter than four would stay as it is, but the caller passes whole groups only.
    for (std::size_t i = 0; i + 4 <= serial.size(); i += 4) {
        std::swap(serial[i], serial[i + 2]);
        std::swap(serial[i + 1], serial[i + 3]);
    }
    return serial;
}

void IEEE1394_DeviceDetection(DriveList& list, const std::vector<platform::DriveVolume>& volumes) {
    TraceWrite(20, u"IEEE1394_DeviceDetection IN");
    for (DriveInfo& record : list) {
        if (record.driveType == DRIVE_CDROM)
            continue;
        const platform::DriveVolume* volume = FindVolume(volumes, record.letter);
        if (volume == nullptr || !volume->disk ||
            volume->disk->bus != platform::StorageBus::Ieee1394)
            continue;
        const platform::StorageDisk& disk = *volume->disk;
        // The vendor text serves as both vid and product, and the product text becomes pid, "FW
        // Disk 800" giving "FW_Disk_800". usbAttached is left at 0, so a FireWire drive does not
        // count as hanging off a USB port.
        record.vid = TrimmedText(disk.vendor);
        record.product = record.vid;
        record.pid = ReplaceAll(TrimmedText(disk.product), u" ", u"_");
        const std::u16string serial = ToUpper(TrimmedText(disk.serial));
        // Vendor and product are already stored at this point; only the serial keeps its former
        // value. Empty needs its own check because 0 % 4 is 0 too.
        if (serial.empty() || serial.size() % 4 != 0)
            continue;
        record.serial = Ieee1394Serial(serial);
        TraceWrite(30, u"IEEE1394_DeviceDetection lWStrSerial = [%s] inverted", record.serial);
    }
    TraceWrite(20, u"IEEE1394_DeviceDetection OUT");
}

void EnumerateHostControllers(DriveList& list) {
    TraceWrite(20, u"EnumerateHostControllers IN");
    CollectAllDrives(list);
    // Read once and given to both passes, so they judge the same disks. The records must exist by
    // now, since neither pass creates any.
    const std::vector<platform::DriveVolume> volumes = platform::ReadDriveVolumes();
    EnumerateUsbDevices(list, volumes);
    IEEE1394_DeviceDetection(list, volumes);
    TraceWrite(20, u"EnumerateHostControllers OUT");
}

// The program's file in its Windows form ("E:\Apps\tessaro"), by the drive
// table alone: the drive is what counts here, not a known place.
std::u16string WindowsProgramPath() {
    // Only the file name comes from the executable's path; the folder is the one ProgramFolder
    // answers.
    const std::filesystem::path program =
        platform::ProgramFolder() / platform::ExecutablePath().filename();
    return platform::CurrentDriveTable()->ToWindowsPath(program);
}

} // namespace

int GetLetterDecrytedList(std::vector<DriveInfo>& list) {
    TraceWrite(20, u"GetLetterDecrytedList IN");
    // Without this, a record left from an earlier call would survive, because AddOrMergeDrive does
    // not refresh a letter it already knows.
    list.clear();
    EnumerateHostControllers(list);
    TraceWrite(20, u"GetLetterDecrytedList OUT");
    return 0;
}

int GetDriveInfoByLetter(char letter, DriveInfo& info) {
    TraceWrite(20, u"GetDriveInfoByLetter IN");
    DriveList list;
    GetLetterDecrytedList(list);
    if (const DriveInfo* found = FindRecord(list, UpperLetter(letter)))
        info = *found;
    TraceWrite(20, u"GetDriveInfoByLetter OUT");
    return 0;
}

bool IsRunningFromRemovableDrive() {
    TraceWrite(20, u"IsRunningFromRemovableDrive IN");
    const std::u16string path = WindowsProgramPath();
    TraceWriteA(20, "CSetUpController::Initialize() lPath<%s>", platform::Utf16ToWindows1252(path));
    // "E:\Apps\tessaro" gives "E:\Apps", and a program in the root gives just "E:". With no
    // backslash at all, the whole path is kept.
    const std::u16string folder = path.substr(0, path.rfind(u'\\'));
    DriveInfo info;
    GetDriveInfoByLetter(DriveLetterOfPath(folder), info);
    // Either condition is enough, so a short folder on a fixed disk answers true as well. 14
    // characters pass and 15 do not. A drive missing from the list leaves usbAttached at 0, and
    // the length alone decides.
    const bool removable = folder.size() < 15 || info.usbAttached == 1;
    TraceWrite(20, u"IsRunningFromRemovableDrive OUT");
    return removable;
}

int GetUsbInformations(const std::u16string& path, std::u16string& vid, std::u16string& pid,
                       std::u16string& serial) {
    TraceWrite(20, u"GetUsbInformations IN");
    DriveList list;
    GetLetterDecrytedList(list);
    // A listed drive without a device counts as found too: vid and pid are then emptied and the
    // serial reads "no serial".
    if (const DriveInfo* found = FindRecord(list, DriveLetterOfPath(path))) {
        vid = found->vid;
        pid = found->pid;
        serial = found->serial;
        TraceWrite(30, u"Drive : PID:<%s> VID:<%s> Serial:<%s>", pid, vid, serial);
    }
    TraceWrite(20, u"GetUsbInformations OUT");
    return 0;
}

bool HoldsNoFileOfFourGibibytes(const std::u16string& fileSystem) {
    // The comparison is case-sensitive: "FAT" and "FAT32" answer true; "exFAT", "NTFS" and
    // "unknown" answer false.
    return fileSystem.find(u"FAT") != std::u16string::npos && fileSystem != u"exFAT";
}

int GetUsbFileSystem(const std::u16string& path, std::u16string& fileSystem) {
    TraceWrite(20, u"GetUsbFileSystem IN");
    DriveList list;
    GetLetterDecrytedList(list);
    const DriveInfo* found = FindRecord(list, DriveLetterOfPath(path));
    // A volume that did not answer is still in the list, so it yields "unknown" together with 0.
    if (found != nullptr)
        fileSystem = found->fileSystem;
    TraceWrite(20, u"GetUsbFileSystem OUT");
    return found != nullptr ? 0 : DriveNotInList;
}

DWORD GetPhysicalDriveByLetter(char letter) {
    TraceWrite(20, u"GetPhysicalDriveByLetter IN");
    // Asks for the volume directly, so the floppy and drive-type filters of the list do not apply
    // here.
    const auto volume = platform::ReadDriveVolume(static_cast<char16_t>(UpperLetter(letter)));
    const DWORD number = volume && volume->disk ? volume->disk->deviceNumber : 0;
    TraceWrite(20, u"GetPhysicalDriveByLetter OUT");
    return number;
}

std::unique_ptr<char[]> WideStrToMultiStr(const char16_t* text) {
    if (text == nullptr)
        return nullptr;
    const std::string converted = platform::Utf16ToWindows1252(text);
    // make_unique zeroes the array, and the copy leaves the last byte alone, which thereby ends
    // the text. An empty text gives a buffer of one zero byte.
    auto buffer = std::make_unique<char[]>(converted.size() + 1);
    std::memcpy(buffer.get(), converted.data(), converted.size());
    return buffer;
}
