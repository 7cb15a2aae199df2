#include "kessaro_adapter/app/application.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/app/system_events.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "platform/instance/instance_channel.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::countHolding;
using testing::OnEvent;
using testing::openProfileBackingUp;
using tools::testing::FakeMount;


// The application's data on a stick of the fake machine (F:, behind C:, D: and E:), backing
// up a folder of C:.
class DevicesThroughApplication : public EngineApplicationTest {
protected:
    void SetUp() override {
        mount(machine.mountPoint("media/STICK"));
        application().start(u"F:/kessaro", u"", u"");
        if (!has(waitFor("engine_started"), "internet_connection_status"))
            waitFor("internet_connection_status");
        ASSERT_TRUE(openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); },
            tools::toEnginePath(source.Narrow())));
        for (int index = 0; index < 30; ++index)
            std::ofstream(source.path() / ("file" + std::to_string(index) + ".txt")) << index;
    }
    void TearDown() override {
        open();
        Application::destroyInstance();
    }

    // The standard drives, with the stick mounted at the given folder (none: unplugged) as
    // the given file system (an optical one makes it an optical drive with the stick's serial).
    void mount(const std::string& stick, const std::string& fileSystem = "exfat") {
        std::vector<FakeMount> mounts = {
            {"/", "ext4", "/dev/sda2", "8:2"},
            {machine.mountPoint("media/BACKUP"), "vfat", "/dev/sdb1", "8:17"},
            {machine.mountPoint("media/SECOND"), "vfat", "/dev/sdb2", "8:18"},
        };
        if (!stick.empty())
            mounts.push_back({stick, fileSystem, "/dev/sdc", "8:32"});
        machine.setMounts(mounts);
        tools::FileSystemTools::resetLogicalDrives();
    }

    tools::testing::FakeMachine machine;
    tvn::testfiles::TemporaryFolder source;
};

// Unplugging the data stick mid-backup stops the run and tells the host first; plugged back
// at a folder that now comes first, it is D:, and the data path follows it there, so the
// next backup goes to the stick again.
TEST_F(DevicesThroughApplication, UnpluggingStopsTheBackupAndRepluggingMovesTheDataPath) {
    std::promise<void> firstItem;
    bool told = false;
    application().getEventQueue()->addObserver(std::make_shared<OnEvent>(
        "sync_item", [&](const events::IEvent&) {
            if (!told)
                firstItem.set_value();
            told = true;
        }));
    application().startManualSync();
    firstItem.get_future().wait();
    mount("");
    application().systemMessageLogicalVolumeRemoved();
    // A priority event: the host reads it before the progress already queued.
    EXPECT_EQ(waitFor("unplugged_device").size(), 1u);
    const auto stopped = waitFor("sync_end");
    EXPECT_TRUE(has(stopped, "<status>INTERRUPTED</status>"));
    // Gone is gone: a second removal and a rescan tell nothing more.
    application().systemMessageLogicalVolumeRemoved();
    application().rescanPluggedDevices();

    // An optical drive that reports the stick's serial is never taken for the stick.
    mount(machine.mountPoint("media/STICK"), "iso9660");
    application().systemMessageNewLogicalVolume();
    application().rescanPluggedDevices();

    std::filesystem::rename(machine.mountPoint("media/STICK"), machine.mountPoint("media/ASTICK"));
    mount(machine.mountPoint("media/ASTICK"));
    application().systemMessageNewLogicalVolume();
    const auto replugged = waitFor("replugged_device");
    EXPECT_EQ(countHolding(replugged, "unplugged_device"), 0u);
    EXPECT_EQ(replugged.size(), 1u);
    EXPECT_EQ(application().getDataPath(), u"D:/kessaro");
    EXPECT_EQ(application().getAppDataPath().rfind(u"D:/kessaro/", 0), 0u);
    // Present is present: another arrival or a rescan changes nothing.
    application().systemMessageNewLogicalVolume();
    application().rescanPluggedDevices();

    application().startManualSync();
    const auto next = waitFor("sync_end");
    EXPECT_TRUE(has(next, "<status>COMPLETE</status>"));
    EXPECT_EQ(countHolding(drain(), "_device"), 0u);
    EXPECT_TRUE(std::filesystem::exists(machine.mountPoint("media/ASTICK") +
                                        "/kessaro"));
}

// What a second process of the user gets when it asks for a backup.
platform::InstanceSend forceBackupFromAnotherProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(static_cast<int>(platform::SendToRunningInstance(
            "kessaro_adapter", system::SystemEventsListener::messageOf(u"--force-backup"), "",
            platform::InstancePeer::SameUser)));
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<platform::InstanceSend>(WEXITSTATUS(status));
}

// "--force-backup" from another process of the user starts one backup of the current
// profile, however often it comes while that backup is queued or runs; from another user
// it is refused and nothing starts.
TEST_F(DevicesThroughApplication, AForcedBackupFromAnotherProcessRunsOneBackup) {
    // The backup asked for first is still queued when the second request comes.
    holdMainQueue();
    ASSERT_EQ(forceBackupFromAnotherProcess(), platform::InstanceSend::Delivered);
    const auto asked = waitFor("sys_event");
    EXPECT_TRUE(has(asked, "<message>--force-backup</message>"));
    ASSERT_EQ(forceBackupFromAnotherProcess(), platform::InstanceSend::Delivered);
    waitFor("sys_event");
    open();
    const auto ran = waitFor("sync_end");
    EXPECT_EQ(countHolding(ran, "\"presync_begin\""), 1u);
    EXPECT_TRUE(has(ran, "<status>COMPLETE</status>"));
    EXPECT_EQ(countHolding(ran, "<status>BACKEDUP</status>"), 30u);

    platform::SetInstancePeerUidReaderForTests([](int, uid_t& uid) {
        uid = ::getuid() + 1;
        return true;
    });
    EXPECT_EQ(forceBackupFromAnotherProcess(), platform::InstanceSend::Refused);
    platform::SetInstancePeerUidReaderForTests(nullptr);
    // The queue is empty behind everything the messages could have started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    application().endReadItems();
    const auto rest = waitFor("read_item_end");
    EXPECT_EQ(countHolding(rest, "\"presync_begin\""), 0u);
    EXPECT_EQ(countHolding(rest, "sys_event"), 0u);
}

// A scan of drives ends with the store's profiles, whatever kind of store the edition has.
TEST_F(EngineApplicationTest, AScanOfDrivesEndsWithTheStoresProfiles) {
    startAndWait();
    application().scanDevices({u"Q:/"}, true);
    const auto events = waitFor("scan_device_end");
    EXPECT_EQ(countHolding(events, "import_path_incorrect"), 1u);
    EXPECT_EQ(countHolding(events, "\"scan_device_end\""), 1u);
}

// Before the engine has started, a forced backup is only told to the host.
TEST_F(EngineApplicationTest, AForcedBackupBeforeTheStartIsOnlyTold) {
    application().systemMessageForceBackup();
    application().endReadItems();
    const auto events = waitFor("read_item_end");
    EXPECT_EQ(countHolding(events, "sys_event"), 1u);
    EXPECT_EQ(countHolding(events, "\"exception\""), 0u);
    EXPECT_EQ(countHolding(events, "presync_begin"), 0u);
}

} // namespace
} // namespace tvn::app
