/*
 * Checks the enumerator in two ways: identifier parsing on literal texts, and the tree walk on the
 * stored "hub-and-sticks" machine, whose sysfs copy is passed in as the root. The expected lists
 * are compared whole, so a change in order fails as well as a missing device. A last test runs on
 * an empty folder.
 */
#include <gtest/gtest.h>

#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "kessaro_adapter/tools/usb_device_enumerator.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::TemporaryFolder;

TEST(UsbDeviceEnumeratorTest, ReadsIdentityFromDeviceIdentifiers) {
    struct Case {
        std::u16string identifier;
        bool matches;
        std::u16string vid, pid, serial;
    };
    // The cases cover a real serial, made-up instance texts with and without an interface part,
    // and an empty serial. The last two must be refused, one for its lower-case digits and one for
    // its "USBSTOR" prefix.
    const Case cases[] = {
        {u"USB\\VID_1234&PID_ABCD\\0123456789AB", true, u"1234", u"ABCD", u"0123456789AB"},
        // an instance text made up for a device without serial: the stable third field from the end
        {u"USB\\VID_1234&PID_ABCD\\6&2B8C7B5&0&1", true, u"1234", u"ABCD", u"2B8C7B5"},
        {u"USB\\VID_1234&PID_ABCD&MI_00\\7&1A2B3C4D&0&0000", true, u"1234", u"ABCD", u"1A2B3C4D"},
        {u"USB\\VID_1234&PID_ABCD\\", true, u"1234", u"ABCD", u""},
        {u"USB\\VID_12ab&PID_ABCD\\0123", false, u"", u"", u""},
        {u"USBSTOR\\DISK&VEN_X&PROD_Y\\0123", false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        // A new object per case lets the refused identifiers also prove that the fields stay
        // empty.
        UsbIdentifierFields identity;
        EXPECT_EQ(UsbDeviceEnumerator::parseUsbDeviceId(c.identifier, identity), c.matches);
        EXPECT_EQ(identity.vid, c.vid);
        EXPECT_EQ(identity.pid, c.pid);
        EXPECT_EQ(identity.serial, c.serial);
    }
}

class UsbTreeTest : public ::testing::Test {
protected:
    // testData is static and the root goes straight to the constructor, so these tests need no
    // FakeMachine object and leave the process-wide drive sources alone.
    UsbDeviceEnumerator enumerator{testing::FakeMachine::testData() + "/sys"};
};

TEST_F(UsbTreeTest, WalksEveryHubPortIncludingExternalHubs) {
    // Port order, depth first: the external hub comes directly before the stick plugged into it.
    // Root hubs are not listed.
    const std::vector<std::u16string> expected{
        u"USB\\VID_ABCD&PID_12EF\\0123456789AB",
        u"USB\\VID_05E3&PID_0610\\", // the external hub itself
        u"USB\\VID_090C&PID_1000\\", // the stick behind it, no serial
        u"USB\\VID_1111&PID_2222\\MOUSE1",
    };
    EXPECT_EQ(enumerator.enumerateHostControllers(), expected);
}

TEST_F(UsbTreeTest, PairsStorageDevicesWithTheirVolumesOnce) {
    const auto withVolumes = enumerator.listUsbDevices(true);
    // An assertion, because the lines below index the result and must not run on a shorter list.
    ASSERT_EQ(withVolumes.size(), 2u);
    EXPECT_EQ(withVolumes[0].vid, u"ABCD");
    EXPECT_EQ(withVolumes[0].serial, u"0123456789AB");
    EXPECT_EQ(withVolumes[0].description, u"Acme Pocket Drive");
    // Each partition appears once, although after pairing both its instanceId and its parentId
    // name the disk.
    EXPECT_EQ(withVolumes[0].volumes, (std::vector<std::u16string>{u"/dev/sdb1", u"/dev/sdb2"}));
    EXPECT_EQ(withVolumes[1].vid, u"090C");
    EXPECT_EQ(withVolumes[1].serial, u"");
    // sdc has no partitions, so the disk itself is the volume.
    EXPECT_EQ(withVolumes[1].volumes, std::vector<std::u16string>{u"/dev/sdc"});

    // The hub and the pointing device carry no volume.
    EXPECT_EQ(enumerator.listUsbDevices(false).size(), 4u);
}

TEST_F(UsbTreeTest, VolumeInterfacesCarryStorageTextsOnlyOnTheUsbBus) {
    const auto volumes = enumerator.listDeviceInterfaces(DeviceInterfaceClass::Volume);
    std::vector<std::u16string> names;
    for (const auto& volume : volumes)
        names.push_back(volume.volumeName);
    // a disk with partitions is no volume; one without (sdc, loop0) is
    EXPECT_EQ(names, (std::vector<std::u16string>{u"/dev/loop0", u"/dev/sda1", u"/dev/sda2",
                                                  u"/dev/sdb1", u"/dev/sdb2", u"/dev/sdc"}));
    // The indexes follow the list of names above: 2 is sda2 on the internal disk, 3 is sdb1 on the
    // stick.
    const auto& internal = volumes[2];
    EXPECT_EQ(internal.vendor, u"");
    EXPECT_EQ(internal.serial, u"");
    const auto& stick = volumes[3];
    EXPECT_EQ(stick.vendor, u"Acme    "); // as stored, trailing blanks included
    EXPECT_EQ(stick.product, u"Pocket Drive    ");
    EXPECT_EQ(stick.serial, u"0123456789AB");
    EXPECT_EQ(stick.partitionNumber, 1);

    const auto disks = enumerator.listDeviceInterfaces(DeviceInterfaceClass::Disk);
    ASSERT_EQ(disks.size(), 4u); // loop0, sda, sdb, sdc
    // Index 2 is sdb. The parent of a USB disk is the device's identifier, not a path in the tree.
    EXPECT_EQ(disks[2].parentId, u"USB\\VID_ABCD&PID_12EF\\0123456789AB");
    // The partition carries the number of its disk rather than its own, which is what pairs the
    // two.
    EXPECT_EQ(stick.deviceNumber, disks[2].deviceNumber);
    EXPECT_NE(internal.deviceNumber, disks[2].deviceNumber);
}

TEST(UsbDeviceEnumeratorTest, AMissingDeviceTreeGivesNothing) {
    TemporaryFolder empty;
    // The folder exists but has neither bus/usb/devices nor class/block, so both listings start
    // from no entries and return empty lists instead of throwing.
    UsbDeviceEnumerator enumerator(empty.Narrow());
    EXPECT_TRUE(enumerator.listUsbDevices(false).empty());
    EXPECT_TRUE(enumerator.listDeviceInterfaces(DeviceInterfaceClass::Volume).empty());
}

} // namespace
} // namespace tvn::tools
