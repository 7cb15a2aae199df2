/*
 * Checks that each run of the action pushes exactly one event, first with a fixed probe for both
 * answers, then with the default probe, whose answer depends on the machine and so is not
 * compared.
 */
#include "kessaro_adapter/app/internet_status.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"

namespace tvn::app {
namespace {

TEST(InternetConnectionStatus, OneEventTellsWhatTheProbeFound) {
    for (const bool connected : {true, false}) {
        auto queue = std::make_shared<events::EventQueue>();
        // The probe runs inside execute, so the lambda's reference to the loop variable is still
        // good when it is used.
        InternetConnectionStatusAction(queue, [&] { return connected; }).execute();
        const auto texts = events::testing::drain(*queue);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string("<event type=\"internet_connection_status\"><internet "
                                        "status=\"") +
                                (connected ? "active" : "inactive") + "\" /></event>");
    }
}

// The machine's own answer: whatever it is, it comes without throwing.
TEST(InternetConnectionStatus, TheMachineProbeAnswers) {
    auto queue = std::make_shared<events::EventQueue>();
    InternetConnectionStatusAction(queue).execute();
    EXPECT_EQ(events::testing::drain(*queue).size(), 1u);
}

} // namespace
} // namespace tvn::app
