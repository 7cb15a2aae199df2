/*
 * Runs the scan against fake drives and a real desktop store in a temporary folder, and compares
 * the exact XML of the queued events. The fixture mounts the drives and offers helpers that place
 * profiles where the action will look. Each test calls execute() directly on its own thread, so
 * the queue can be drained as soon as the call returns. A last test checks the folder name rule on
 * its own.
 */
#include "kessaro_adapter/app/scan_drive_action.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

namespace fs = std::filesystem;

class ScanDriveActionTest : public ::testing::Test {
protected:
    void SetUp() override { machine.mountStandardDrives(); }

    // Makes a genuine profile through the folder store, as a drive would carry it. The root is
    // created first, and the ASSERT leaves only this helper, not the test that calls it.
    void writeProfile(const std::u16string& root, const std::u16string& name) {
        tools::FileSystemTools::createDirectories(root);
        ProfileDao store(root, targets, filters, hosts);
        ASSERT_TRUE(store.createProfile(name, nullptr));
    }
    // Joins the same property to the drive as the action does, so profiles written here lie where
    // the scan looks.
    std::u16string dataFolder(const std::u16string& drive) {
        return tools::joinPath(drive, options::getPathProperty(u"APP_DATA_PATH"));
    }

    tools::testing::ScopedBranding branding{u"HALVORY"};
    tools::testing::FakeMachine machine;
    tvn::testfiles::TemporaryFolder temp;
    std::shared_ptr<options::ITargetFactory> targets = std::make_shared<options::EmptyTargetfactory>();
    std::shared_ptr<options::IFilterFactory> filters = std::make_shared<options::FilterFactory>();
    std::shared_ptr<options::IHostPropertiesFactory> hosts =
        std::make_shared<options::HostPropertiesFactory>();
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
};

TEST_F(ScanDriveActionTest, ImportsTheFoundProfilesReportsNameClashesAndListsTheStore) {
    auto store = std::make_shared<desktop::profile::DesktopProfileProxyDao>(
        tools::toEnginePath(temp.Narrow("base")), targets, filters, hosts);
    // Must be in the store before the scan, so that the folder of the same name on the drive
    // collides with it.
    ASSERT_TRUE(store->createProfile(u"Clash", nullptr));
    const std::u16string found = dataFolder(u"E:/");
    writeProfile(found, u"Good");
    writeProfile(found, u"Clash");
    // A link among the found folders points at a profile elsewhere: it is not imported.
    writeProfile(u"D:/elsewhere", u"Linked");
    // The target is a valid profile, so being a link is the only reason to leave it out.
    fs::create_directory_symlink(tools::toNativePath(u"D:/elsewhere/Linked"),
                                 tools::toNativePath(found + u"/Linked"));

    ScanDriveAction({u"E:/"}, store, queue, true).execute();
    const auto texts = events::testing::drain(*queue);
    // Empty results are to be reported, but folders were found, so only the clash and the final
    // listing are queued.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "<event type=\"import_profile_name_exists\"><profileName>Clash</profileName>"
                        "</event>");
    const std::string base = tools::toUtf8(tools::toEnginePath(temp.Narrow("base")));
    // "Clash" shows the base folder as its destination, so the store's own profile survived the
    // collision. "Good" shows the data folder on the drive: it was imported where it lies, not
    // moved.
    EXPECT_EQ(texts[1], "<event type=\"scan_device_end\"><profiles>"
                        "<name available=\"true\" destination=\"" + base + "\" "
                        "isDefault=\"true\">Clash</name>"
                        "<name available=\"true\" destination=\"" + tools::toUtf8(found) +
                        "\" isDefault=\"false\">Good</name></profiles></event>");
}

TEST_F(ScanDriveActionTest, NothingFoundIsReportedWhenAskedAndAnEmptyStoreListsNothing) {
    auto store = std::make_shared<desktop::profile::DesktopProfileProxyDao>(
        tools::toEnginePath(temp.Narrow("base")), targets, filters, hosts);
    ScanDriveAction({u"F:/", u"E:/"}, store, queue, true).execute();
    // The same empty scan with reporting off. The first run queues two events and this one a
    // single event, which makes the three expected.
    ScanDriveAction({u"F:/"}, store, queue, false).execute();
    EXPECT_EQ(events::testing::drain(*queue),
              (std::vector<std::string>{"<event type=\"import_path_incorrect\" />",
                                        "<event type=\"scan_device_end\"><profiles /></event>",
                                        "<event type=\"scan_device_end\"><profiles /></event>"}));
}

// The application passes no store when its store is not the desktop's: the scan ends with
// no profiles instead of failing on the action thread.
TEST_F(ScanDriveActionTest, WithoutADesktopStoreTheScanListsNothing) {
    // The empty result is reported before the store is looked at, so that event comes even with a
    // null store.
    ScanDriveAction({u"F:/"}, nullptr, queue, true).execute();
    EXPECT_EQ(events::testing::drain(*queue),
              (std::vector<std::string>{"<event type=\"import_path_incorrect\" />",
                                        "<event type=\"scan_device_end\"><profiles /></event>"}));
}

TEST(ScanDriveAction, OnlyPlainFoldersArePlainProfileNames) {
    tvn::testfiles::TemporaryFolder temp;
    fs::create_directories(temp.path() / "Work");
    // A real folder, so only the colon in its name can refuse it.
    fs::create_directories(temp.path() / "bad:name");
    // The unnamed stream creates an empty file and closes it at the end of the statement.
    std::ofstream(temp.path() / "file");
    // Points at "Work", which is accepted under its own path, so the refusal comes from the link
    // itself.
    fs::create_directory_symlink(temp.path() / "Work", temp.path() / "link");
    EXPECT_TRUE(isImportableProfileFolder((temp.path() / "Work").string()));
    // "missing" was never created; it has to be refused without an exception.
    for (const char* refused : {"bad:name", "file", "link", "missing"})
        EXPECT_FALSE(isImportableProfileFolder((temp.path() / refused).string())) << refused;
}

} // namespace
} // namespace tvn::app
