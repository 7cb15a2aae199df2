/*
 * Deletes one profile as an action and tells the host how it went. A begin event is pushed first,
 * followed by an end event on success or an error event carrying the exception's text. The end
 * event is not pushed by the action itself: it goes to the observers, and DeleteProfileEndObserver
 * passes it on to its queue.
 */
#include "kessaro_adapter/app/delete_profile_action.h"

#include <exception>

#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

DeleteProfileAction::DeleteProfileAction(const std::u16string& profileName,
                                         std::shared_ptr<IProfileDao> profileDao,
                                         std::shared_ptr<events::EventQueue> eventQueue)
    : profileDao(std::move(profileDao)), profileName(profileName),
      eventQueue(std::move(eventQueue)) {}

void DeleteProfileAction::execute() {
    dbg::CallTracer tracer("tvn::app::DeleteProfileAction::execute");
    eventQueue->push(std::make_shared<DeleteProfileBeginEvent>(), false);
    try {
        const std::u16string folder = profileDao->getProfileFolder(profileName);
        dbg::startLogLine("remove profile ") << profileName << " in folder " << folder;
        profileDao->deleteProfile(profileName);
        // Reached only when deleteProfile did not throw, so observers hear of an end only after
        // the deletion.
        notifyObservers(std::make_shared<DeleteProfileEndEvent>(profileName));
    } catch (const std::exception& e) {
        dbg::startLogLine("failed to remove folder (exception: ") << e.what() << ")";
        eventQueue->push(
            std::make_shared<DeleteProfileErrorEvent>(profileName, tools::fromUtf8(e.what())),
            false);
    }
}

void DeleteProfileEndObserver::onEvent(const std::shared_ptr<DeleteProfileEndEvent>& event) {
    eventQueue->push(event, false);
    // The callback is optional, and runs after the event was queued.
    if (callable)
        callable(event->getProfileName());
}

} // namespace tvn::app
