/*
 * Finds which drive letters belong to USB storage devices by joining two tables on the parent-id
 * prefix. One table comes from the listed devices and their registry keys, the other from the
 * volume entries of the mounted-devices key; GetDisksInfo builds both and keeps the letters whose
 * prefix occurs in each. systemKind steers where serials are taken from and how prefixes are cut,
 * so it has to be right before these methods are called. GetDriveLetterAssignment stands apart
 * from the join and reads a single device's key under the older "Enum" path.
 */
#include "tessaro/toolbox/logical_disks_info.h"

#include "platform/drives/drives.h"
#include "platform/registry/registry.h"
#include "platform/win32/system_info.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/registry_key.h"
#include "tessaro/toolbox/trace_log.h"

#include <optional>
#include <string_view>

namespace {

// Sizes are in bytes, as the registry functions count them: 520 bytes hold 260 UTF-16 units.
constexpr DWORD ValueBytes = 520;
constexpr DWORD DriveLetterBytes = 20;

class RegistryKey {
public:
    RegistryKey(HKEY root, const std::u16string& path) {
        // The outcome is not reported here. ReadText tests key_ and returns nothing when there is
        // no open key, so callers handle a missing key and a missing value alike.
        RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key_.out());
    }

    // The value as wide text up to its first terminator; none when it is
    // missing or larger than maxBytes.
    std::optional<std::u16string> ReadText(const std::u16string& name, DWORD maxBytes) const {
        if (!key_)
            return std::nullopt;
        std::u16string buffer(maxBytes / 2 + 1, u'\0');
        DWORD size = maxBytes;
        // The value's type is not requested, since the mounted-devices entries are binary data
        // while other values read here are strings. A value larger than maxBytes makes the call
        // fail and not return a part.
        if (RegQueryValueExW(key_.get(), name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
            return std::nullopt;
        // size now holds the bytes written. Stored strings need not end in a terminator; without
        // one, find gives npos and the whole text is kept.
        buffer.resize(size / 2);
        return buffer.substr(0, buffer.find(u'\0'));
    }

private:
    OpenedRegistryKey key_;
};

// Returns the text from start up to the next end mark, or up to the end of the text when there is
// none. start must not lie beyond the text, or substr throws; callers pass the position just after
// a mark they have found.
std::u16string TextBetween(std::u16string_view text, std::size_t start, std::u16string_view end) {
    const auto stop = text.find(end, start);
    return std::u16string(
        text.substr(start, stop == std::u16string_view::npos ? stop : stop - start));
}

// "_" stands for a blank in instance ids; the padding blanks go.
std::u16string Normalised(std::u16string text) {
    // Blanks are restored first so that padding underscores are trimmed as well: "DISK_2__"
    // becomes "DISK 2". A text of nothing but padding becomes empty.
    text = ReplaceAll(text, u"_", u" ");
    const auto last = text.find_last_not_of(u' ');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    return text;
}

// Requires "VEN_" in the id: the position is used unchecked, and npos + 4 would wrap round to 3.
// IdsFromInstanceId makes that check.
UsbDeviceIds StorageFormIds(std::u16string_view instanceId) {
    UsbDeviceIds ids;
    ids.vid = TextBetween(instanceId, instanceId.find(u"VEN_") + 4, u"&");
    const auto product = instanceId.find(u"PROD_");
    if (product != std::u16string_view::npos) {
        const auto start = product + 5;
        // When no "&" follows, the backslash before the instance part ends the product:
        // "VEN_A&PROD_B\1" gives "B".
        const bool ampersandFollows = instanceId.find(u'&', start) != std::u16string_view::npos;
        ids.pid = TextBetween(instanceId, start, ampersandFollows ? u"&" : u"\\");
    }
    return ids;
}

// Takes the four characters after the last occurrence of each mark, so "USB\VID_1234&PID_5678\..."
// gives "1234" and "5678". A missing mark leaves its field empty.
UsbDeviceIds UsbFormIds(std::u16string_view instanceId) {
    UsbDeviceIds ids;
    const auto vendor = instanceId.rfind(u"VID_");
    if (vendor != std::u16string_view::npos)
        ids.vid = std::u16string(instanceId.substr(vendor + 4, 4));
    const auto product = instanceId.rfind(u"PID_");
    if (product != std::u16string_view::npos)
        ids.pid = std::u16string(instanceId.substr(product + 4, 4));
    return ids;
}

UsbDeviceIds IdsFromInstanceId(std::u16string_view instanceId) {
    UsbDeviceIds ids = instanceId.find(u"VEN_") != std::u16string_view::npos
                           ? StorageFormIds(instanceId)
                           : UsbFormIds(instanceId);
    ids.vid = Normalised(ids.vid);
    ids.pid = Normalised(ids.pid);
    return ids;
}

// The instance part ("4C53...&0", "7&2a5b8e1c&0&0") without Windows' additions.
std::u16string SerialFromInstanceId(std::u16string_view instanceId) {
    const auto slash = instanceId.rfind(u'\\');
    if (slash == std::u16string_view::npos)
        return {};
    std::u16string serial(instanceId.substr(slash + 1));
    const auto ampersand = serial.find(u'&');
    if (ampersand != std::u16string::npos) {
        // The position of the first "&" decides which side is the serial. In "12345678&0" it is at
        // 8 of 10, so the front stays. In "7&2a5b8e1c&0&0" it is at 1 of 14, so the front goes,
        // and the final cut leaves "2a5b8e1c".
        if (2 * ampersand > serial.size())
            serial.erase(ampersand);
        else
            serial.erase(0, ampersand + 1);
    }
    return serial.substr(0, serial.find(u'&'));
}

std::vector<UsbStorageDevice> PresentUsbStorageDevices() {
    std::vector<UsbStorageDevice> devices;
    for (const platform::UsbStorageInstance& instance : platform::ListUsbStorageInstances())
        devices.push_back({instance.instanceId, instance.parentInstanceId});
    return devices;
}

DWORD SystemKindOfRunningSystem() {
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    // Outside the NT line the minor number separates the kinds: Windows Me is 4.90, Windows 98 is
    // 4.10.
    if (version.platformId != VER_PLATFORM_WIN32_NT)
        return version.minor >= 90 ? 3 : 2;
    if (version.major >= 6)
        return 4;
    // Only versions below 6 get here, so 5.1 and 5.2 give 1 and 5.0 gives 0.
    return version.minor >= 1 ? 1 : 0;
}

} // namespace

LogicalDisksInfo::LogicalDisksInfo() : LogicalDisksInfo(SystemKindOfRunningSystem()) {}

// An empty lister is replaced here, so GetUsbDevicesInfoNT can call devices_ without testing it.
LogicalDisksInfo::LogicalDisksInfo(DWORD kind, DeviceLister devices)
    : systemKind(kind), devices_(devices ? std::move(devices) : PresentUsbStorageDevices) {}

void LogicalDisksInfo::GetDisksInfo(ResultTable& result) {
    TraceWrite(20, u"LogicalDisksInfo::GetDisksInfo IN");
    // For these kinds the caller's table is left as it was, not cleared.
    if (systemKind == 2 || systemKind == 3) {
        TraceWrite(20, u"LogicalDisksInfo::GetDisksInfo OUT");
        return;
    }
    DeviceTable devices;
    GetUsbDevicesInfoNT(devices);
    DriveParentTable parents;
    GetDrivesParents(parents);
    for (const auto& [letter, prefix] : parents) {
        const auto device = devices.find(prefix);
        // Letters whose prefix matches no listed USB device are passed over.
        if (device == devices.end())
            continue;
        const std::u16string drive = platform::Format(u"%c:", letter);
        // emplace does not overwrite: a drive already in the caller's table keeps its old entry,
        // so pass an empty table for a fresh answer.
        result.emplace(drive, std::make_pair(drive, device->second));
        TraceWrite(30, u"LogicalDisksInfo::GetDisksInfo %s VID <%s> PID <%s> Serial <%s>", drive,
                   device->second.vid, device->second.pid, device->second.serial);
    }
    TraceWrite(20, u"LogicalDisksInfo::GetDisksInfo OUT");
}

// Fills the table from prefix to ids. The prefix comes from the storage device's own key, the
// vendor and product from its parent's id. When two devices share a prefix, the first one listed
// stays.
void LogicalDisksInfo::GetUsbDevicesInfoNT(DeviceTable& devices) {
    TraceWrite(20, u"LogicalDisksInfo::GetUsbDevicesInfoNT IN");
    for (const UsbStorageDevice& device : devices_()) {
        std::u16string serial;
        std::u16string prefix;
        GetDeviceParent(device.instanceId, prefix);
        // Kinds 1 and 4 take the serial from the storage device's id, kind 0 from the parent's id
        // further down.
        if (systemKind == 1 || systemKind == 4)
            serial = SerialFromInstanceId(device.instanceId);
        // Vendor and product can only come from the parent's id, so a device without one is left
        // out.
        if (device.parentInstanceId.empty())
            continue;
        if (systemKind == 0)
            serial = SerialFromInstanceId(device.parentInstanceId);
        UsbDeviceIds ids = IdsFromInstanceId(device.parentInstanceId);
        ids.serial = serial;
        TraceWrite(40, u"LogicalDisksInfo::GetUsbDevicesInfoNT VID <%s>", ids.vid);
        TraceWrite(40, u"LogicalDisksInfo::GetUsbDevicesInfoNT PID <%s>", ids.pid);
        TraceWrite(40, u"LogicalDisksInfo::GetUsbDevicesInfoNT Serial <%s>", ids.serial);
        // Without a prefix no volume can be joined to the device, and an
        // empty key would pair it with any volume whose prefix is empty.
        if (!prefix.empty())
            devices.emplace(prefix, ids);
    }
    TraceWrite(20, u"LogicalDisksInfo::GetUsbDevicesInfoNT OUT");
}

void LogicalDisksInfo::GetDrivesParents(DriveParentTable& parents) {
    TraceWrite(20, u"LogicalDisksInfo::GetDrivesParents IN");
    const RegistryKey mounted(HKEY_LOCAL_MACHINE, u"System\\MountedDevices");
    // The mark that ends the prefix depends on the kind. For "7&2a5b8e1c&0&RM", "&0" leaves
    // "7&2a5b8e1c" and "&RM" leaves "7&2a5b8e1c&0"; the result must equal the stored
    // ParentIdPrefix for the join to work.
    const std::u16string_view marker = systemKind == 4 ? u"&0" : u"&RM";
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const auto path =
            mounted.ReadText(platform::Format(u"%s%c:", u"\\DosDevices\\", letter), ValueBytes);
        if (!path)
            continue;
        // "\??\STORAGE#RemovableMedia#7&2a5b8e1c&0&RM#{...}": the third field.
        const auto first = path->find(u'#');
        // A failed first search is passed on as it is, because npos + 1 would be 0 and restart the
        // search at the beginning.
        const auto second = first == std::u16string::npos ? first : path->find(u'#', first + 1);
        // Entries that are not device paths, such as the binary signature and offset of a fixed
        // disk, normally lack the two "#" and are skipped.
        if (second == std::u16string::npos)
            continue;
        const std::u16string field = TextBetween(*path, second + 1, u"#");
        const auto end = field.find(marker);
        // A mark at position 0 would give an empty prefix, which identifies no device.
        if (end == std::u16string::npos || end == 0)
            continue;
        parents[letter] = field.substr(0, end);
        TraceWrite(40, u"LogicalDisksInfo::GetDrivesParents lchDrive<%c>, lstr<%s>", letter,
                   parents[letter]);
    }
    TraceWrite(20, u"LogicalDisksInfo::GetDrivesParents OUT");
}

void LogicalDisksInfo::GetDeviceParent(const std::u16string& instanceId, std::u16string& prefix) {
    TraceWrite(20, u"LogicalDisksInfo::GetDeviceParent IN");
    prefix.clear();
    // With an empty id the path would name the "Enum" key itself and not a device.
    if (!instanceId.empty()) {
        const RegistryKey device(HKEY_LOCAL_MACHINE,
                                 u"System\\CurrentControlSet\\Enum\\" + instanceId);
        prefix = device.ReadText(u"ParentIdPrefix", ValueBytes).value_or(u"");
        TraceWrite(30, u"LogicalDisksInfo::GetDeviceParent %s <%s>", instanceId, prefix);
    }
    TraceWrite(20, u"LogicalDisksInfo::GetDeviceParent OUT");
}

// Reads the letter from the device's key and cuts the serial out of the id by rules that depend on
// systemKind. drive keeps its earlier content when no letter is stored, while serial is reset on
// every call.
bool LogicalDisksInfo::GetDriveLetterAssignment(const std::u16string& instanceId,
                                                std::u16string& drive, std::u16string& serial) {
    TraceWrite(20, u"LogicalDisksInfo::GetDriveLetterAssignment IN");
    const RegistryKey device(HKEY_LOCAL_MACHINE, u"Enum\\" + instanceId);
    const std::u16string letter =
        device.ReadText(u"CurrentDriveLetterAssignment", DriveLetterBytes).value_or(u"");
    if (!letter.empty())
        drive = letter.substr(0, 1) + u":";

    bool cut = false;
    serial.clear();
    auto ampersand = instanceId.rfind(u'&');
    // Kind 3 starts at the last "&" but one, so "A&SERIAL&0" gives "SERIAL&0" and, after the cut
    // below, "SERIAL". With a single "&" the serial stays empty. The test for a position above 0
    // keeps ampersand - 1 from wrapping.
    if (systemKind == 3 && ampersand != std::u16string::npos && ampersand > 0)
        ampersand = instanceId.rfind(u'&', ampersand - 1);
    if (ampersand != std::u16string::npos) {
        serial = instanceId.substr(ampersand + 1);
        const auto next = serial.find(u'&');
        // Kind 2 drops the last two characters of the part after the final "&": "1234567800"
        // becomes "12345678". A shorter part than two characters is kept whole and not reported as
        // cut.
        if (systemKind == 2 && serial.size() >= 2) {
            serial.erase(serial.size() - 2);
            cut = true;
        } else if (systemKind != 2 && next != std::u16string::npos) {
            serial.erase(next);
            cut = true;
        }
        // Blanks trimmed here do not count as a cut, so the return value reflects only the two
        // branches above.
        serial = Normalised(serial);
    }
    TraceWrite(30, u"LogicalDisksInfo::GetDriveLetterAssignment %s <%s>", drive, serial);
    TraceWrite(20, u"LogicalDisksInfo::GetDriveLetterAssignment OUT");
    return cut;
}
