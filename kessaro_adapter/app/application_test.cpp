/*
 * Checks the application's single instance and its registry, which holds one DAO per id. The
 * instance is shared by the whole process, so each test leaves none behind; otherwise its DAOs
 * would carry over into the next test. The later tests watch what happens to a DAO that was
 * replaced: its destructor may run on another thread, so a gate holds one destructor open and a
 * promise reports from inside another.
 */
#include "kessaro_adapter/app/application.h"

#include <future>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/held_dao.h"

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::app {
namespace {

using dao::testing::DiskTree;

// Builds a new object on each call, so two DAOs with the same id can still be told apart by
// pointer.
std::shared_ptr<filedao::IFileDao> hostDao(const std::u16string& id) {
    return std::make_shared<diskfiledao::HostFileDao>(id, DiskTree::rule({u"D:/data"}, {}), false,
                                                      false);
}

TEST(Application, OneInstanceUntilDestroyed) {
    Application& first = Application::getInstance();
    EXPECT_EQ(&Application::getInstance(), &first);
    EXPECT_TRUE(Application::hasInstance());
    Application::destroyInstance();
    EXPECT_FALSE(Application::hasInstance());
    Application::getInstance();
    EXPECT_TRUE(Application::hasInstance());
    Application::destroyInstance();
}

TEST(Application, TheRegistryReplacesByIdAndLooksUpExactly) {
    DiskTree disk;
    Application& application = Application::getInstance();
    const auto old = hostDao(u"HPFS");
    const auto replacement = hostDao(u"HPFS");
    application.addDao(old);
    application.addDao(replacement);
    EXPECT_EQ(application.getDaoById(u"HPFS"), replacement);
    EXPECT_FALSE(application.getDaoById(u"hpfs"));
    // Item ids such as HPFS:D:/DATA/A.TXT/ put a colon after the DAO id, so an id containing one
    // is refused and must not be left registered.
    EXPECT_THROW(application.addDao(hostDao(u"A:B")), std::invalid_argument);
    EXPECT_FALSE(application.getDaoById(u"A:B"));
    Application::destroyInstance();
}

// The size of an item event comes from the application's DAO, and from nowhere once the
// application is gone.
TEST(Application, ItemEventsReadTheirSizeThroughTheRegistry) {
    DiskTree disk;
    disk.file("data/a.txt", "1234");
    const auto dao = hostDao(u"HPFS");
    DiskTree::walk(*dao);
    Application::getInstance().addDao(dao);
    const engine::SyncItemEvent event("HPFS:D:/DATA/A.TXT/", 3, "D:/data/a.txt");
    EXPECT_NE(events::testing::xmlOf(event).find("<dataSize>4</dataSize>"), std::string::npos);
    Application::destroyInstance();
    // The same event object now writes no size, which shows that the size is looked up when the
    // XML is made and not kept from construction.
    EXPECT_EQ(events::testing::xmlOf(event).find("dataSize"), std::string::npos);
}

// A stop, and the application's end, return only once what is being freed is gone.
TEST(Application, StopAndTheEndOfTheApplicationWaitForWhatIsBeingFreed) {
    DiskTree disk;
    for (const bool destroy : {false, true}) {
        Application& application = Application::getInstance();
        auto gate = std::make_shared<testing::DestructorGate>();
        application.addDao(std::make_shared<testing::HeldHostDao>(
            gate, DiskTree::rule({u"D:/data"}, {})));
        // Pushes the held DAO out of the registry. waitBegun then returns once its destructor has
        // started, and the destructor stays at the gate until release.
        application.addDao(hostDao(u"HPFS"));
        gate->waitBegun();
        // Needs a thread of its own: the call blocks until the destructor is over, and this thread
        // is the one that releases the gate.
        auto ended = std::async(std::launch::async, [&] {
            if (destroy)
                Application::destroyInstance();
            else
                application.stop();
            return gate->hasEnded();
        });
        gate->release();
        EXPECT_TRUE(ended.get()) << (destroy ? "destroyed" : "stopped");
    }
    Application::destroyInstance();
}

// Looks up another DAO, the way item events do, from its destructor.
class LookingUpHostDao : public diskfiledao::HostFileDao {
public:
    explicit LookingUpHostDao(std::shared_ptr<std::promise<bool>> found)
        : HostFileDao(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false),
          found(std::move(found)) {}
    // Calls back into the registry while the DAO is being freed. A registry that held its lock
    // during this would never return.
    ~LookingUpHostDao() override { found->set_value(engine::lookUpDao(u"SPFS") != nullptr); }

private:
    std::shared_ptr<std::promise<bool>> found;
};

TEST(Application, ADaoWhoseDestructorLooksUpIsReplacedWithoutDeadlock) {
    DiskTree disk;
    Application& application = Application::getInstance();
    application.addDao(hostDao(u"SPFS"));
    auto found = std::make_shared<std::promise<bool>>();
    // The future is taken before the promise is handed over; get then waits for the destructor,
    // wherever it runs. SPFS stays registered throughout, so the lookup must find it.
    auto lookedUp = found->get_future();
    application.addDao(std::make_shared<LookingUpHostDao>(found));
    application.addDao(hostDao(u"HPFS"));
    EXPECT_TRUE(lookedUp.get());
    Application::destroyInstance();
}

} // namespace
} // namespace tvn::app
