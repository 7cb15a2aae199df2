/*
 * Checks how the base application ties its data path to a drive, and when its started flag turns
 * on and off. A minimal subclass makes the abstract base usable, and a fake machine supplies the
 * drives in the path test.
 */
#include "kessaro_adapter/app/abstract_application.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/tools/test_support/fake_machine.h"

namespace tvn::application {
namespace {

class PlainApplication : public AbstractApplication {
public:
    void sendEngineStartedEvent() override { setStarted(true); }
    using AbstractApplication::getDataPathDeviceId;
    using AbstractApplication::getText1;
    using AbstractApplication::isOnDataPathDevice;
};

// The drive of the data path is the drive whose mount holds it; a path on a letter no
// drive carries changes nothing that an earlier match recorded.
TEST(AbstractApplication, TheDataPathsDriveIsTheMountThatHoldsIt) {
    // Declared before the application so that the fake drives outlive it: locals are destroyed in
    // reverse order.
    tools::testing::FakeMachine machine;
    machine.mountStandardDrives();
    PlainApplication application;
    // With no data path the look-up gives an empty record, not null, so path can be read without a
    // check.
    EXPECT_EQ(application.locateDataPathDevice()->path, u"");
    EXPECT_FALSE(application.isOnDataPathDevice());

    application.setDataPath(u"D:/backups/data");
    EXPECT_TRUE(application.isOnDataPathDevice());
    EXPECT_EQ(application.getDataPathDeviceId(), u"0123456789AB");

    application.setDataPath(u"Q:/data");
    const auto none = application.locateDataPathDevice();
    EXPECT_EQ(none->path, u"");
    EXPECT_TRUE(application.isOnDataPathDevice());
    EXPECT_EQ(application.getDataPathDeviceId(), u"0123456789AB");
}

TEST(AbstractApplication, StartAndStopTurnTheFlagOffAndKeepTheTexts) {
    PlainApplication application;
    EXPECT_FALSE(application.isStarted());
    EXPECT_FALSE(application.hasDataPath());
    application.start(u"/srv/data", u"one", u"two");
    EXPECT_TRUE(application.hasDataPath());
    EXPECT_EQ(application.getText1(), u"one");
    application.sendEngineStartedEvent();
    EXPECT_TRUE(application.isStarted());
    application.stop();
    EXPECT_FALSE(application.isStarted());
    // Turns the flag on again so that the last check shows start clearing it; after stop alone it
    // would be off anyway.
    application.sendEngineStartedEvent();
    application.start(u"/srv/data", u"", u"");
    EXPECT_FALSE(application.isStarted());
}

} // namespace
} // namespace tvn::application
