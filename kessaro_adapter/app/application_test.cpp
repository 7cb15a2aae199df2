#include "kessaro_adapter/app/application.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::app {
namespace {

using dao::testing::DiskTree;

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
    EXPECT_EQ(events::testing::xmlOf(event).find("dataSize"), std::string::npos);
}

} // namespace
} // namespace tvn::app
