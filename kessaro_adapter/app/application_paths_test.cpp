#include "kessaro_adapter/app/application.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;

TEST_F(EngineApplicationTest, TheProfileFoldersLieUnderTheApplicationDataFolder) {
    startAndWait();
    const std::u16string appData = application().getAppDataPath();
    // No current profile yet: the folders hang off the application data folder itself.
    EXPECT_EQ(application().getBackupPath(), appData + u"/FILES");
    EXPECT_EQ(application().getExcludedPaths(),
              (std::vector<std::u16string>{appData, appData + u"/FILES"}));

    ASSERT_TRUE(application().createProfile(u"Work", u"", u""));
    application().setProfile(application().getProfile(u"Work"));
    const std::u16string work = appData + u"/Work";
    EXPECT_EQ(application().getProfilePath(u""), work);
    EXPECT_EQ(application().getProfilePath(u"Other"), appData + u"/Other");
    EXPECT_EQ(application().getBackupPath(), work + u"/FILES");
    EXPECT_EQ(application().getSnapshotPath(), work + u"/FILES");
    EXPECT_EQ(application().getRevisionsPath(), work + u"/.FILES");
    EXPECT_EQ(application().getOptionsPath(u""), work + u"/tvnOptions.xml");
    EXPECT_EQ(application().getOptionsPath(u"/x/y"), u"/x/y/tvnOptions.xml");
    EXPECT_EQ(application().getExcludedPaths(),
              (std::vector<std::u16string>{appData, work + u"/FILES"}));
}

TEST_F(EngineApplicationTest, OnlyTheTwoLocalHostIdsMakeALocalDao) {
    for (const char16_t* id : {u"HPFS", u"lhostpfs", u"LHOSTPFS2", u""}) {
        application().createLocalDao(id);
        EXPECT_FALSE(application().getDaoById(id));
    }
    application().openLocalDao(u"OLHOSTPFS");
    EXPECT_TRUE(application().getDaoById(u"OLHOSTPFS"));
}

// A rebuilt stack of a protected profile shares the catalogue driver of the stack a
// running backup still holds: one connection, one transaction per group.
TEST_F(EngineApplicationTest, ARebuiltProtectedStackSharesTheOpenCatalogue) {
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Safe", u"secret", u""));
    application().setCurrentProfile(u"Safe", u"secret");
    ASSERT_TRUE(has(waitFor("profile_loaded"), "profile_loaded"));
    auto running = std::dynamic_pointer_cast<filedao::CatalogDecorator>(
        application().getDaoById(u"SPFS"));
    ASSERT_TRUE(running);

    application().createDaos();
    // The engine of the current profile holds the stack it runs on.
    application().createSyncEngine();
    const auto rebuilt = std::dynamic_pointer_cast<filedao::CatalogDecorator>(
        application().getDaoById(u"SPFS"));
    ASSERT_TRUE(rebuilt);
    ASSERT_NE(rebuilt, running);
    EXPECT_EQ(rebuilt->getCatalogDriver(), running->getCatalogDriver());

    auto& registry = filedao::getOperatorRegistry();
    registry.beginAll();
    EXPECT_EQ(registry.openCount(), 1u);
    registry.commitAll();

    // Once the old stack is gone the rebuilt one still takes part in the transactions.
    application().waitForFreedRuns();
    std::weak_ptr<filedao::CatalogDecorator> gone = running;
    running.reset();
    ASSERT_TRUE(gone.expired());
    registry.beginAll();
    EXPECT_EQ(registry.openCount(), 1u);
    registry.commitAll();
}

} // namespace
} // namespace tvn::app
