#include "kessaro_adapter/app/start_events.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"

namespace tvn::app {
namespace {

using events::testing::xmlOf;

TEST(StartEvents, StartingCarriesOnlyItsType) {
    EXPECT_EQ(xmlOf(EngineStartingEvent()), "<event type=\"engine_starting\" />");
}

// The "drive" element names the drive that holds the application data's folder: the same
// folder as a drive's root, or a drive of the folder's letter in either case; else it is
// empty. The roots are always the same four DAO ids.
TEST(StartEvents, StartedDescribesTheRootsTheHostAndTheDriveOfTheData) {
    tools::testing::FakeMachine machine;
    machine.mountStandardDrives();
    const std::u16string backupMount = tools::fromUtf8(machine.mountPoint("media/BACKUP"));
    const struct {
        std::u16string appDataPath;
        std::string drive;
    } cases[] = {
        {u"e:/kessaro/data/AppData", "<drive path=\"E:/\""},
        {u"D:/AppData", "<drive path=\"D:/\""},
        {backupMount + u"/AppData", "<drive path=\"D:/\""},
        {u"Q:/nothing/AppData", "<drive />"},
        {u"AppData", "<drive />"},
    };
    for (const auto& c : cases) {
        const std::string xml = xmlOf(EngineStartedEvent(c.appDataPath));
        const std::string label = tools::toUtf8(c.appDataPath);
        EXPECT_EQ(xml.rfind("<event type=\"engine_started\"><start><roots><dao type=\"FILE\" "
                            "local=\"LHOSTPFS\" host=\"HPFS\" device=\"SPFS\" /></roots><host",
                            0),
                  0u)
            << xml;
        EXPECT_NE(xml.find("</start></event>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("</host>" + c.drive), std::string::npos) << label << ": " << xml;
    }
}

} // namespace
} // namespace tvn::app
