#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::app::testing {

// Calls its action for each pushed event of one type, on the pushing thread.
class OnEvent : public events::IObserver<events::EventQueueMsg> {
public:
    OnEvent(std::string type, std::function<void(const events::IEvent&)> action)
        : type(std::move(type)), action(std::move(action)) {}
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
        if (message->getEvent()->getType() == type)
            action(*message->getEvent());
    }

private:
    std::string type;
    std::function<void(const events::IEvent&)> action;
};

// How many of the texts hold the part.
std::size_t countHolding(const std::vector<std::string>& texts, const std::string& part);

// Creates and opens the profile "Mine" whose local rule backs up the folder alone, with the
// password when one is given; false when the profile could not be opened.
bool openProfileBackingUp(Application& application,
                          const std::function<std::vector<std::string>(const std::string&)>& waitFor,
                          const std::u16string& folder, const std::u16string& password = u"");

} // namespace tvn::app::testing
