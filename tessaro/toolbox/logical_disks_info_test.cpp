/*
 * Checks how USB sticks are matched to drive letters, using registry text built by the tests and,
 * in all but one of them, a hand-written device list. Helpers write pieces of a registry export,
 * and Seed joins them into the text that a scoped registry is opened on before the queries run.
 * Two tables meet on the parent id prefix: GetUsbDevicesInfoNT maps prefix to ids,
 * GetDrivesParents maps letter to prefix, and GetDisksInfo is checked for the joined result. The
 * number given to LogicalDisksInfo selects the rules: 0, 1 and 4 are tested on these tables, 2 and
 * 3 on a letter assignment.
 */
#include "tessaro/toolbox/logical_disks_info.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/registry/test_support/scoped_test_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Cuts each UTF-16 unit to one char, so it is exact only for ASCII, which is what the ids in these
// tests hold.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A quoted name or text of an export file.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Export text escapes both characters, so \DosDevices\K: has to be written as
        // "\\DosDevices\\K:" to name the intended value.
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Binary data holding the UTF-16 text, as volume entries are stored.
std::string BinaryText(const std::string& text) {
    std::string data = "hex:";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char byte[8];
        // The longest piece, ",4b,00", takes 6 characters and a terminator, which fits the 8
        // bytes. The cast keeps a negative char from printing as more than two digits. "K:"
        // becomes hex:4b,00,3a,00, with no terminating zero pair added.
        std::snprintf(byte, sizeof byte, "%s%02x,00", i == 0 ? "" : ",",
                      static_cast<unsigned char>(text[i]));
        data += byte;
    }
    return data;
}

// The leading line end closes whatever came before, so sections can be strung together in any
// order. Value lines appended after the call belong to this key.
std::string Section(const std::string& key) {
    return "\r\n[HKEY_LOCAL_MACHINE\\" + key + "]\r\n";
}

std::string ParentIdPrefix(const std::string& instanceId, const std::string& prefix) {
    return Section("System\\CurrentControlSet\\Enum\\" + instanceId) +
           "\"ParentIdPrefix\"=" + Quoted(prefix) + "\r\n";
}

// Gives a value line without its key, so it has to follow Section("System\\MountedDevices") or
// another such line.
std::string MountedDevice(char letter, const std::string& data) {
    return Quoted(std::string("\\DosDevices\\") + letter + ":") + "=" + data + "\r\n";
}

// The version line has to come first and once, which is why the other helpers leave it out.
std::string Seed(const std::string& body) {
    return "Windows Registry Editor Version 5.00\r\n" + body;
}

// The lambda holds its own copy of the list, so the lister stays usable after the argument is gone
// and gives the same devices on each call.
LogicalDisksInfo::DeviceLister Devices(std::vector<UsbStorageDevice> devices) {
    return [devices] { return devices; };
}

const std::string stickStorageId =
    "USBSTOR\\DISK&VEN_SanDisk&PROD_Cruzer_Blade&REV_1.00\\4C530001230819115342&0";
const std::string stickUsbId = "USB\\VID_0781&PID_5567\\4C530001230819115342";

TEST(LogicalDisks, ReadTheIdsOfEachGenerationFromTheInstanceIds) {
    const struct {
        const char* name;
        // Decides which id the serial is expected from: the parent's for 0, the storage unit's for
        // 1 and 4. With 7&2a5b8e1c&0&0 below 6&1f2e3d4c&0&2, kind 4 expects 2a5b8e1c and kind 0
        // expects 1f2e3d4c.
        DWORD systemKind;
        std::string instanceId;
        std::string parentId;
        const char* vid;
        const char* pid;
        const char* serial;
    } cases[] = {
        {"serial from the USB device", 0, stickStorageId, stickUsbId, "0781", "5567",
         "4C530001230819115342"},
        {"serial from the storage unit", 1, stickStorageId, stickUsbId, "0781", "5567",
         "4C530001230819115342"},
        {"made-up instance part", 4,
         "USBSTOR\\DISK&VEN_Generic&PROD_Flash&REV_1100\\7&2a5b8e1c&0&0",
         "USB\\VID_090C&PID_1000\\6&1f2e3d4c&0&2", "090C", "1000", "2a5b8e1c"},
        {"made-up part, serial from the parent", 0,
         "USBSTOR\\DISK&VEN_Generic&PROD_Flash&REV_1100\\7&2a5b8e1c&0&0",
         "USB\\VID_090C&PID_1000\\6&1f2e3d4c&0&2", "090C", "1000", "1f2e3d4c"},
        {"storage form, vendor starting with V", 1, stickStorageId,
         "USBSTOR\\DISK&VEN_Verbatim&PROD_STORE_N_GO___&REV_PMAP\\0001&0", "Verbatim", "STORE N GO",
         "4C530001230819115342"},
        {"storage form, vendors starting with E and N", 1, stickStorageId,
         "USBSTOR\\DISK&VEN_Emtec_Netac__&PROD_Nano\\0001", "Emtec Netac", "Nano",
         "4C530001230819115342"},
        {"no serial part at all", 1, "USBSTOR", stickUsbId, "0781", "5567", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores the same prefix under its own instance id, so the table key is known
        // beforehand and only the ids differ.
        platform::ScopedTestRegistry registry(Seed(ParentIdPrefix(c.instanceId, "7&aa&0")));
        LogicalDisksInfo info(c.systemKind, Devices({{Wide(c.instanceId), Wide(c.parentId)}}));
        LogicalDisksInfo::DeviceTable devices;
        info.GetUsbDevicesInfoNT(devices);
        // Stops here on a wrong count, because at() below throws when the prefix is absent.
        ASSERT_EQ(devices.size(), 1u);
        const UsbDeviceIds& ids = devices.at(u"7&aa&0");
        EXPECT_EQ(Narrow(ids.vid), c.vid);
        EXPECT_EQ(Narrow(ids.pid), c.pid);
        EXPECT_EQ(Narrow(ids.serial), c.serial);
    }
}

TEST(LogicalDisks, LeaveOutDevicesThatCannotBeJoined) {
    const std::string other = "USBSTOR\\DISK&VEN_Other&PROD_Disk&REV_1\\9999&0";
    const std::string lonely = "USBSTOR\\DISK&VEN_Lonely&PROD_Disk&REV_1\\1111&0";
    // Two devices share one prefix and the lonely one gets none, so of the four devices listed
    // below only the first can end up in the table.
    platform::ScopedTestRegistry registry(
        Seed(ParentIdPrefix(stickStorageId, "7&aa&0") + ParentIdPrefix(other, "7&aa&0")));
    LogicalDisksInfo info(1, Devices({
                                 {Wide(stickStorageId), Wide(stickUsbId)},
                                 {Wide(other), u"USB\\VID_1111&PID_2222\\9999"},
                                 {Wide(lonely), u"USB\\VID_3333&PID_4444\\1111"}, // no prefix
                                 {u"USBSTOR\\X\\1&0", u""},                       // no parent
                             }));
    LogicalDisksInfo::DeviceTable devices;
    info.GetUsbDevicesInfoNT(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Narrow(devices.at(u"7&aa&0").vid), "0781") << "the first device keeps the prefix";
}

TEST(LogicalDisks, FindTheParentOfEachMountedVolume) {
    // The prefix stands between "RemovableMedia#" and "&RM#". Kinds 0 and 1 expect it whole,
    // 7&2a5b8e1c&0, while kind 4 expects it without the last part, 7&2a5b8e1c.
    const std::string removable = BinaryText(
        "\\??\\STORAGE#RemovableMedia#7&2a5b8e1c&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
    // Names the storage unit itself and not a removable medium. Only kind 4 is expected to list
    // it, by its instance part without the "&0".
    const std::string usbDisk = BinaryText("\\??\\USBSTOR#Disk&Ven_Acme&Prod_Stick&Rev_1.00#"
                                           "4C5300012308&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    const std::string fixedDisk = "hex:a1,b2,c3,d4,00,7e,00,00,00,00,00,00"; // signature and offset
    // Has the same form as the accepted removable entry, so its 300-character prefix is the only
    // reason for G to be left out.
    const std::string tooLong = BinaryText("\\??\\STORAGE#RemovableMedia#" + std::string(300, 'x') +
                                           "&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
    // A carries the same data as E but is expected in no case, which shows that the letter alone
    // rules it out. H names a volume without any parent.
    platform::ScopedTestRegistry registry(
        Seed(Section("System\\MountedDevices") + MountedDevice('A', removable) +
             MountedDevice('C', fixedDisk) + MountedDevice('E', removable) +
             MountedDevice('F', usbDisk) + MountedDevice('G', tooLong) +
             MountedDevice('H', BinaryText("\\??\\Volume{1234}"))));

    const struct {
        DWORD systemKind;
        std::map<char, std::string> parents;
    } cases[] = {
        {1, {{'E', "7&2a5b8e1c&0"}}},
        {0, {{'E', "7&2a5b8e1c&0"}}},
        {4, {{'E', "7&2a5b8e1c"}, {'F', "4C5300012308"}}},
    };
    for (const auto& c : cases) {
        // The device list is empty, so the parents found here can only come from the mounted
        // device entries.
        LogicalDisksInfo info(c.systemKind, Devices({}));
        LogicalDisksInfo::DriveParentTable parents;
        info.GetDrivesParents(parents);
        std::map<char, std::string> narrow;
        for (const auto& [letter, prefix] : parents)
            narrow[letter] = Narrow(prefix);
        EXPECT_EQ(narrow, c.parents) << "generation " << c.systemKind;
    }
}

TEST(LogicalDisks, JoinTheUsbDisksOfThisMachineToTheirLetters) {
    platform::FakeDriveTree tree;
    const std::string stick =
        "USBSTOR\\DISK&VEN_Acme&PROD_Pocket_Stick&REV_1.00\\4C530001230819115342&0";
    // K carries the prefix stored under the stick's key. L's prefix, 7&99&0, is stored for no
    // device, so L must not appear in the result.
    platform::ScopedTestRegistry registry(Seed(
        ParentIdPrefix(stick, "7&1a2b3c4d&0") + Section("System\\MountedDevices") +
        MountedDevice('K', BinaryText("\\??\\STORAGE#RemovableMedia#7&1a2b3c4d&0&RM#{53f5630d}")) +
        MountedDevice('L', BinaryText("\\??\\STORAGE#RemovableMedia#7&99&0&RM#{53f5630d}"))));

    // No lister is passed, unlike in the other tests, so the devices come from the class's own
    // default.
    LogicalDisksInfo info(1);
    LogicalDisksInfo::ResultTable disks;
    info.GetDisksInfo(disks);
    ASSERT_EQ(disks.size(), 1u);
    const auto& [drive, ids] = disks.at(u"K:");
    EXPECT_EQ(Narrow(drive), "K:");
    EXPECT_EQ(Narrow(ids.vid), "0781");
    EXPECT_EQ(Narrow(ids.pid), "5567");
    EXPECT_EQ(Narrow(ids.serial), "4C530001230819115342");

    // Kinds 2 and 3 run on the same registry and drive tree that gave K: for kind 1, so an empty
    // table shows that they skip this join.
    for (const DWORD olderKind : {2u, 3u}) {
        LogicalDisksInfo older(olderKind);
        LogicalDisksInfo::ResultTable none;
        older.GetDisksInfo(none);
        EXPECT_TRUE(none.empty()) << olderKind;
    }
}

TEST(LogicalDisks, ReadTheLetterAssignmentOfTheOlderGenerations) {
    // Only the first case's instance id has a key here, so the others must leave the drive empty.
    // The stored "F" is expected back as "F:".
    platform::ScopedTestRegistry registry(Seed(Section("Enum\\USBSTOR\\DISK\\AB&0123456789_X01") +
                                               "\"CurrentDriveLetterAssignment\"=\"F\"\r\n"));
    const struct {
        DWORD systemKind;
        std::string instanceId;
        const char* drive;
        const char* serial;
        // The expected return value. False does not imply an empty serial: kind 2 turns AB&1 into
        // "1" and still returns false.
        bool cut;
    } cases[] = {
        {2, "USBSTOR\\DISK\\AB&0123456789_X01", "F:", "0123456789 X", true},
        {3, "USBSTOR\\DISK\\AB&SERIAL_1__&0", "", "SERIAL 1", true},
        {3, "USBSTOR\\DISK\\AB&SERIAL", "", "", false},
        {2, "USBSTOR\\DISK\\AB&1", "", "1", false},
    };
    // Kind 2 loses the last two characters, so 0123456789_X01 gives "0123456789 X". Kind 3 takes
    // the part between the two "&", so SERIAL_1__&0 gives "SERIAL 1", with underscores as spaces
    // and the trailing ones gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instanceId);
        LogicalDisksInfo info(c.systemKind, Devices({}));
        std::u16string drive, serial;
        EXPECT_EQ(info.GetDriveLetterAssignment(Wide(c.instanceId), drive, serial), c.cut);
        EXPECT_EQ(Narrow(drive), c.drive);
        EXPECT_EQ(Narrow(serial), c.serial);
    }
}

} // namespace
