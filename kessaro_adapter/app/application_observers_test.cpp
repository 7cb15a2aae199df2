/*
 * Checks the small observers that turn engine events into callbacks, without an application around
 * them. They are either registered on an event queue or called directly, and act within the call,
 * so results are checked at once without waiting.
 */
#include "kessaro_adapter/app/application_observers.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/app/delete_profile_action.h"
#include "kessaro_adapter/app/profile_events.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/user_folder_targets.h"
#include "kessaro_adapter/profiles/profile.h"

namespace tvn::app {
namespace {

TEST(ApplicationObservers, AnEventsObserverActsOnlyOnItsType) {
    auto queue = std::make_shared<events::EventQueue>();
    int ends = 0;
    queue->addObserver(std::make_shared<EventsObserver>("sync_end", [&ends] { ++ends; }));
    // "sync_end_" and "SYNC_END" are near misses: the type must match in full and in case, so two
    // of the five events count.
    for (const char* type : {"sync_begin", "sync_end", "sync_end_", "SYNC_END", "sync_end"})
        queue->push(std::make_shared<events::BasicEvent>(type), false);
    EXPECT_EQ(ends, 2);
}

TEST(ApplicationObservers, ABackupObserverActsOnEveryEvent) {
    int calls = 0;
    BackupObserver observer([&calls] { ++calls; });
    observer.onEvent(std::make_shared<events::BasicEvent>("sync_begin"));
    // Null is fine here because the observer never looks at the event.
    observer.onEvent(nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(ApplicationObservers, AFailedLoadOnlyReportsTheFailure) {
    const Profile profile(std::make_shared<TargetFactory>(), std::make_shared<options::FilterFactory>(),
                          u"P", std::make_shared<options::HostPropertiesFactory>(), nullptr);
    std::vector<std::string> calls;
    LoadProfileObserver observer(
        [&calls](const Profile& loaded) {
            EXPECT_EQ(loaded.getName(), u"P");
            calls.push_back("loaded");
        },
        [&calls] { calls.push_back("after"); },
        [&calls](LoadProfileEvent::Status status) { calls.push_back("failed " + std::to_string(status)); });
    // Each failure must add one entry and nothing else; the profile that comes with it is not
    // passed on.
    for (const auto status : {LoadProfileEvent::ERROR, LoadProfileEvent::VERSION_MISMATCH,
                              LoadProfileEvent::BAD_XML, LoadProfileEvent::WRONG_PASSWORD})
        observer.onEvent(std::make_shared<LoadProfileEvent>(profile, status));
    observer.onEvent(std::make_shared<LoadProfileEvent>(profile, LoadProfileEvent::OK));
    // The digits are the numeric values of the four failure states. Only the successful load gives
    // two entries, with "loaded" before "after".
    EXPECT_EQ(calls, (std::vector<std::string>{"failed 1", "failed 2", "failed 3", "failed 4",
                                               "loaded", "after"}));
}

TEST(ApplicationObservers, ADeletionsEndIsPushedWithOrWithoutAnAction) {
    auto queue = std::make_shared<events::EventQueue>();
    // Without an action the end event is still pushed, which accounts for the first of the two
    // texts below.
    DeleteProfileEndObserver silent(queue, nullptr);
    silent.onEvent(std::make_shared<DeleteProfileEndEvent>(u"A"));
    std::u16string told;
    DeleteProfileEndObserver telling(queue, [&told](const std::u16string& name) { told = name; });
    telling.onEvent(std::make_shared<DeleteProfileEndEvent>(u"B"));
    EXPECT_EQ(events::testing::drain(*queue),
              (std::vector<std::string>{"<event type=\"deleteprofile_end\" />",
                                        "<event type=\"deleteprofile_end\" />"}));
    // The action is given the name of the deleted profile, which the pushed event text does not
    // carry.
    EXPECT_EQ(told, u"B");
}

} // namespace
} // namespace tvn::app
