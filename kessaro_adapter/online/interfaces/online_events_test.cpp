/*
 * Compares the exact XML of the online events with expected strings, one table row per case,
 * rendering each event through xmlOf. The order of the child elements therefore counts as much as
 * their text.
 */
#include "kessaro_adapter/online/interfaces/online_events.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/options/serializable.h"

namespace tvn::online {
namespace {

// Marks whatever element it is asked to write into, so the row with a profile shows that the event
// passes it the "profile" child and not the event element itself.
class Written : public options::ISerializable {
public:
    void read(const TiXmlElement&) override {}
    void write(TiXmlElement& element) const override { element.SetAttribute("name", "Work"); }
};

TEST(OnlineEvents, EveryEventWritesItsTypeAndItsChildren) {
    // The status 9 is outside the enum and must come out as UNKNOWN; a row without a profile must
    // have no "profile" element.
    const struct {
        std::shared_ptr<events::IEvent> event;
        std::string xml;
    } cases[] = {
        {std::make_shared<OnlineErrorEvent>("online backup error", 3),
         "<event type=\"online_backup_error\"><error type=\"online backup error\"><code>3</code>"
         "</error></event>"},
        {std::make_shared<SetCredentialEndEvent>(INVALID_PWD),
         "<event type=\"online_set_credential_end_event\"><status>INVALID_PWD</status></event>"},
        {std::make_shared<SetCredentialEndEvent>(9),
         "<event type=\"online_set_credential_end_event\"><status>UNKNOWN</status></event>"},
        {std::make_shared<SetCredentialEndEvent>(SUCCESS, std::make_shared<Written>()),
         "<event type=\"online_set_credential_end_event\"><status>SUCCESS</status>"
         "<profile name=\"Work\" /></event>"},
        {std::make_shared<SetCredentialBeginEvent>(),
         "<event type=\"online_set_credential_begin_event\" />"},
        {std::make_shared<CreateOnlineAccountBeginEvent>(),
         "<event type=\"create_online_account_begin_event\" />"},
        {std::make_shared<GetOnlineAccountSpaceEvent>(u"10", u"2000"),
         "<event type=\"online_space\"><usedonlinespace>10</usedonlinespace>"
         "<totalonlinespace>2000</totalonlinespace></event>"},
    };
    // EXPECT_EQ does not end the test, so the rows after a mismatch are still compared.
    for (const auto& c : cases)
        EXPECT_EQ(events::testing::xmlOf(*c.event), c.xml);
}

} // namespace
} // namespace tvn::online
