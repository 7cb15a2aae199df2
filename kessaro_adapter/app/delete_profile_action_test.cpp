/*
 * Runs the deletion action on the test's own thread against stores in a temporary folder and
 * compares the exact event texts left in the queue. Beside the queue, the fixture collects the
 * names passed to the observer's callable, so what the host sees and what the callable gets are
 * checked apart. One case swaps in the desktop directory as the store, and the last, outside the
 * fixture, checks the XML of the backup date and summary events.
 */
#include "kessaro_adapter/app/delete_profile_action.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

using tvn::testfiles::EntryExists;

using events::testing::drain;
using events::testing::xmlOf;

class DeleteProfileActionTest : public ::testing::Test {
protected:
    // The action and its end observer share one queue, so the drained texts show begin, end and
    // error in the order they were pushed.
    std::vector<std::string> run(const std::u16string& name) {
        auto action = std::make_shared<DeleteProfileAction>(name, store, queue);
        action->addObserver(std::make_shared<DeleteProfileEndObserver>(
            queue, [this](const std::u16string& deleted) { ended.push_back(deleted); }));
        action->execute();
        return drain(*queue);
    }

    // Stands before the store because the store's initialiser asks it for the folder, and members
    // are built in declaration order.
    tvn::testfiles::TemporaryFolder temp;
    std::shared_ptr<ProfileDao> store = std::make_shared<ProfileDao>(
        temp.Wide(), std::make_shared<options::EmptyTargetfactory>(),
        std::make_shared<options::FilterFactory>(), std::make_shared<options::HostPropertiesFactory>());
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
    std::vector<std::u16string> ended;
};

TEST_F(DeleteProfileActionTest, KnownProfileGoesWithBeginThenEnd) {
    ASSERT_TRUE(store->createProfile(u"Work", nullptr));
    store->listProfiles();
    EXPECT_EQ(run(u"Work"), (std::vector<std::string>{"<event type=\"deleteprofile_begin\" />",
                                                      "<event type=\"deleteprofile_end\" />"}));
    EXPECT_EQ(ended, std::vector<std::u16string>{u"Work"});
    // The end event alone would not prove the deletion, so the folder on disk is checked as well.
    EXPECT_FALSE(EntryExists(temp.path() / "Work"));
}

TEST_F(DeleteProfileActionTest, UnknownProfileGivesBeginThenErrorWithTheStoresText) {
    EXPECT_EQ(run(u"None"),
              (std::vector<std::string>{
                  "<event type=\"deleteprofile_begin\" />",
                  "<event type=\"deleteprofile_error\" message=\"Profile doesn&apos;t exist\" />"}));
    // The callable runs on the end event only, so a failed deletion leaves the list empty.
    EXPECT_TRUE(ended.empty());
}

// Through the desktop directory the store's own texts reach the host the same way.
TEST_F(DeleteProfileActionTest, DesktopDirectoryDeletionHandsTheDefaultOnOrReportsItsText) {
    auto directory = std::make_shared<desktop::profile::DesktopProfileProxyDao>(
        temp.Wide("desktop"), std::make_shared<options::EmptyTargetfactory>(),
        std::make_shared<options::FilterFactory>(),
        std::make_shared<options::HostPropertiesFactory>());
    ASSERT_TRUE(directory->createProfile(u"Home", nullptr));
    ASSERT_TRUE(directory->createProfile(u"Work", nullptr));
    // The fixture's run would now pass a null store; runOn below takes its place with the desktop
    // directory.
    store = nullptr;
    auto runOn = [&](const std::u16string& name) {
        DeleteProfileAction action(name, directory, queue);
        // Without a callable the observer still has to hand the end event to the host.
        action.addObserver(std::make_shared<DeleteProfileEndObserver>(queue, nullptr));
        action.execute();
        return drain(*queue);
    };
    EXPECT_EQ(runOn(u"Home"), (std::vector<std::string>{"<event type=\"deleteprofile_begin\" />",
                                                        "<event type=\"deleteprofile_end\" />"}));
    // With Home gone, Work is the one profile left and has to be the default.
    EXPECT_EQ(directory->getDefaultProfile(), u"Work");
    EXPECT_FALSE(EntryExists(temp.path() / "desktop/Home"));
    // A second deletion of the same name fails, and the text is the directory's own, not the one
    // ProfileDao gives.
    EXPECT_EQ(runOn(u"Home"),
              (std::vector<std::string>{
                  "<event type=\"deleteprofile_begin\" />",
                  "<event type=\"deleteprofile_error\" message=\"UID not found\" />"}));
}

TEST(ProfileBackupEventsTest, DateAndSummaryWriteTheirChildrenInOrder) {
    tvn::testfiles::ScopedEnvironment environment;
    // The stamp is in local time, so the zone is fixed first; tzset makes the C library take up
    // the changed TZ.
    environment.Set("TZ", "UTC");
    ::tzset();
    // In UTC this is 30 days and 55845 seconds after the start of 2010: 31 January, 15:30:45.
    const std::u16string date = localDateStamp(1264951845);
    EXPECT_EQ(date, u"20100131T153045");
    EXPECT_EQ(xmlOf(UpdateProfileBackupDateEvent(u"Work", date)),
              "<event type=\"profile_last_backup_date\"><profileName>Work</profileName>"
              "<date>20100131T153045</date></event>");
    EXPECT_EQ(xmlOf(UpdateProfileBackupSummary(u"Work", 0, 0)),
              "<event type=\"profile_last_backup_summary\"><profileName>Work</profileName>"
              "<fileCount>0</fileCount><dataSize>0</dataSize></event>");
    // 5000000000 is above 4294967295, so a size cut to 32 bits would show up here as 705032704.
    EXPECT_EQ(xmlOf(UpdateProfileBackupSummary(u"W", 3, 5000000000)),
              "<event type=\"profile_last_backup_summary\"><profileName>W</profileName>"
              "<fileCount>3</fileCount><dataSize>5000000000</dataSize></event>");
}

} // namespace
} // namespace tvn::app
