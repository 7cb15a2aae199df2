#include "tessaro/ui/dialogs/device_information.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/application.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

// The program's data on drive J:, the fake machine's USB stick.
class DataOnDrive : public IApplication {
public:
    explicit DataOnDrive(std::u16string drive) : drive_(std::move(drive)) {}
    std::u16string GetDataDrive() override { return drive_; }

private:
    std::u16string drive_;
};

class DeviceInformationTest : public ::testing::Test, protected tessaro::testing::ProfileFixture {
protected:
    // Both settings would otherwise point at locals of a finished test: the registered application
    // lives in the test body, and the first test's query captures its variables by reference.
    ~DeviceInformationTest() override {
        CDeviceInformation::SetDiskSpaceForTests(nullptr);
        SetApplication(&english.application);
    }
    std::u16string Shown(HWND dialog, int id) { return CWnd::FromHandle(dialog)->GetDlgItemText(id); }
    platform::FakeDriveTree tree_;
};

TEST_F(DeviceInformationTest, SizesAreShownInMegabytesWithTheDevicesNameAndSerial) {
    // The second row pins the rounding: 10 MB in total less 4 MB used shows 6 MB, where dividing
    // the free bytes directly would give 5.
    const struct {
        std::uint64_t total;
        std::uint64_t free;
        const char16_t* size;
        const char16_t* available;
    } cases[] = {
        {8000000000ull, 3000000000ull, u"7629 MB", u"2861 MB"},
        {11085760ull, 5942880ull, u"10 MB", u"6 MB"},
    };
    MakeProfile(u"home", u"pw");
    OpenProfile(u"home", u"pw");
    DataOnDrive application(u"J:");
    SetApplication(&application);
    for (const auto& c : cases) {
        std::u16string asked;
        CDeviceInformation::SetDiskSpaceForTests([&](const std::u16string& path, std::uint64_t& total, std::uint64_t& free) {
            asked = path;
            total = c.total;
            free = c.free;
            return true;
        });
        CDeviceInformation dialog(nullptr);
        std::u16string size, available, profile, name, serial;
        // Must be registered before DoModal, which blocks until the dialog ends. The texts are
        // copied to locals here because the window is gone by the time the expectations run.
        driver.WhenDialogAppears(DeviceInformationTemplate, [&](HWND window) {
            size = Shown(window, DeviceSize);
            available = Shown(window, DeviceAvailable);
            profile = Shown(window, DeviceProfileSize);
            name = Shown(window, DeviceName);
            serial = Shown(window, DeviceSerial);
            driver.ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(asked, u"J:");
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(available, c.available);
        // Sizes are divided with the remainder dropped, so a data folder under 1048576 bytes reads
        // as 0 MB.
        EXPECT_EQ(profile, u"0 MB");
        EXPECT_EQ(name, u"781-Pocket Stick");
        EXPECT_EQ(serial, u"4C530001230819115342");
    }
}

TEST_F(DeviceInformationTest, ARefusedQueryAndAnUnknownDriveLeaveTheFieldsEmpty) {
    // A network path has no drive letter: its first character, a backslash, is what the dialog
    // passes to the drive lookup.
    DataOnDrive application(u"\\\\server\\share");
    SetApplication(&application);
    CDeviceInformation::SetDiskSpaceForTests([](const std::u16string&, std::uint64_t&, std::uint64_t&) { return false; });
    CDeviceInformation dialog(nullptr);
    std::u16string size, name, serial;
    driver.WhenDialogAppears(DeviceInformationTemplate, [&](HWND window) {
        size = Shown(window, DeviceSize);
        name = Shown(window, DeviceName);
        serial = Shown(window, DeviceSerial);
        driver.ClickItem(window, IDOK);
    });
    dialog.DoModal();
    // A refused query skips the size fields altogether, so the text stays empty and does not
    // become "0 MB".
    EXPECT_EQ(size, u"");
    EXPECT_EQ(name, u"");
    EXPECT_EQ(serial, u"");
    // With no vendor the product stands alone, without a leading "-".
    EXPECT_EQ(CDeviceInformation::DeviceNameOf(u"", u"Stick"), u"Stick");
}

} // namespace
