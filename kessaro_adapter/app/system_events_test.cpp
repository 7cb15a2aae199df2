#include "kessaro_adapter/app/system_events.h"

#include <atomic>
#include <chrono>
#include <future>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "platform/drives/test_support/private_mounts.h"
#include "platform/instance/instance_channel.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

namespace tvn::system {
namespace {

// Counts its calls and tells of the first.
struct Calls {
    std::atomic<int> count{0};
    std::promise<void> first;
    SystemEventsListener::Handler handler() {
        return [this] {
            if (++count == 1)
                first.set_value();
        };
    }
};

class SystemEventsTest : public ::testing::Test {
protected:
    SystemEventsTest() { environment.Set("XDG_RUNTIME_DIR", runtime.path().string()); }
    ~SystemEventsTest() override { platform::SetInstancePeerUidReaderForTests(nullptr); }

    // What a second process gets when it sends the name.
    static platform::InstanceSend sendFromAnotherProcess(const std::u16string& name) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(static_cast<int>(platform::SendToRunningInstance(
                "eng_test", SystemEventsListener::messageOf(name), "", platform::InstancePeer::SameUser)));
        int status = 0;
        ::waitpid(child, &status, 0);
        return static_cast<platform::InstanceSend>(WEXITSTATUS(status));
    }

    tvn::testfiles::TemporaryFolder runtime;
    tvn::testfiles::ScopedEnvironment environment;
};

TEST_F(SystemEventsTest, ANamedMessageFromAnotherProcessOfTheUserRunsItsHandlerOnce) {
    SystemEventsListener listener("eng_test");
    ASSERT_TRUE(listener.isListening());
    Calls backups;
    listener.addNamedHandler(u"--force-backup", backups.handler());
    EXPECT_EQ(sendFromAnotherProcess(u"--force-backup"), platform::InstanceSend::Delivered);
    backups.first.get_future().wait();

    // Another user's message is refused by the channel and runs nothing.
    platform::SetInstancePeerUidReaderForTests([](int, uid_t& uid) {
        uid = ::getuid() + 1;
        return true;
    });
    EXPECT_EQ(sendFromAnotherProcess(u"--force-backup"), platform::InstanceSend::Refused);
    // A name nobody registered reaches the listener and runs nothing either.
    platform::SetInstancePeerUidReaderForTests(nullptr);
    EXPECT_EQ(sendFromAnotherProcess(u"--other"), platform::InstanceSend::Delivered);
    listener.notify(SystemEventsListener::messageOf(u"--other"));
    listener.removeNamedHandler(u"--force-backup");
    listener.notify(SystemEventsListener::messageOf(u"--force-backup"));
    EXPECT_EQ(backups.count, 1);
}

TEST_F(SystemEventsTest, TheFirstRegistrationStaysAndRemovingAnUnknownKindChangesNothing) {
    Calls first;
    Calls second;
    {
        SystemEventsListener listener("eng_test");
        listener.addHandler(0, first.handler());
        listener.addHandler(0, second.handler());
        listener.removeHandler(7);
        listener.notify(0);
        first.first.get_future().wait();
        listener.removeHandler(0);
        listener.notify(0);
    }
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 0);
}

// A call still waiting when its handler is removed (the engine stopped) never runs, and a
// message of another kind does not take the place of a waiting call: a mount table read that
// shows one volume gone and another come runs both handlers.
TEST_F(SystemEventsTest, AWaitingCallRunsOnlyWhileItsHandlerIsThereAndOnlyItsOwnKindReplacesIt) {
    Calls removed;
    Calls arrived;
    Calls gone;
    {
        SystemEventsListener listener("eng_test");
        listener.addHandler(5, removed.handler());
        listener.notify(5);
        listener.removeHandler(5);
        listener.addHandler(SystemEventsListener::kVolumeArrived, arrived.handler());
        listener.addHandler(SystemEventsListener::kVolumeRemoved, gone.handler());
        listener.notify(SystemEventsListener::kVolumeArrived);
        listener.notify(SystemEventsListener::kVolumeRemoved);
        EXPECT_EQ(arrived.first.get_future().wait_for(std::chrono::seconds(2)),
                  std::future_status::ready);
        EXPECT_EQ(gone.first.get_future().wait_for(std::chrono::seconds(2)),
                  std::future_status::ready);
    }
    EXPECT_EQ(removed.count, 0);
    EXPECT_EQ(arrived.count, 1);
    EXPECT_EQ(gone.count, 1);
}

// A handler that sends its own message again, or ends the listener, does not end the process.
TEST_F(SystemEventsTest, AHandlerMaySendItsMessageAgainAndEndTheListener) {
    auto listener = std::make_unique<SystemEventsListener>("eng_test");
    std::atomic<int> calls{0};
    std::promise<void> ended;
    listener->addHandler(3, [&] {
        if (++calls == 1) {
            listener->notify(3);
            return;
        }
        listener.reset();
        ended.set_value();
    });
    listener->notify(3);
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(calls, 2);
}

// A tmpfs mounted and unmounted (in a mount namespace of a child process) runs the handler
// of kind 0, then the one of kind 1.
TEST_F(SystemEventsTest, AMountRunsTheArrivalHandlerAndItsUnmountTheRemovalHandler) {
    const tvn::testfiles::TemporaryFolder folder;
    const std::string point = std::filesystem::canonical(folder.path()).string();
    const int result = platform::testing::RunWithPrivateMounts([&point] {
        Calls arrivals;
        Calls removals;
        SystemEventsListener listener("eng_test");
        listener.addHandler(SystemEventsListener::kVolumeArrived, arrivals.handler());
        listener.addHandler(SystemEventsListener::kVolumeRemoved, removals.handler());
        if (::mount("eng-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 10;
        if (arrivals.first.get_future().wait_for(std::chrono::seconds(5)) !=
            std::future_status::ready)
            return 11;
        if (::umount(point.c_str()) != 0)
            return 12;
        if (removals.first.get_future().wait_for(std::chrono::seconds(5)) !=
            std::future_status::ready)
            return 13;
        return arrivals.count == 1 && removals.count == 1 ? 0 : 14;
    });
    if (result == platform::testing::kNoPrivateMounts)
        GTEST_SKIP() << "no mount namespace may be made here";
    EXPECT_EQ(result, 0);
}

TEST(DeviceEvents, TypesAndTheInstallationPath) {
    EXPECT_EQ(events::testing::xmlOf(app::UnplugDeviceEvent()), "<event type=\"unplugged_device\" />");
    EXPECT_EQ(events::testing::xmlOf(app::PlugDeviceEvent()), "<event type=\"replugged_device\" />");
    EXPECT_EQ(events::testing::xmlOf(app::BackupInstallationDeviceUnplugged(u"E:/My Backup")),
              "<event type=\"backup_installation_device_unplugged\" installationPath=\"E:/My Backup\" />");
}

} // namespace
} // namespace tvn::system
