#pragma once
// Runs an engine on an action thread as the application runs it, until its end event,
// polling the event queue now and then as a host does so that it does not grow for the
// whole run.

#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace benchpeer {

// `seen` (may be empty) is told of every event type, on the pushing thread.
inline void RunEngineUntil(const std::shared_ptr<tvn::actions::IAction>& engine,
                           const std::shared_ptr<tvn::events::EventQueue>& events,
                           const std::shared_ptr<tvn::actions::ActionQueue>& actions,
                           const std::string& endType,
                           std::function<void(const std::string&)> seen = {}) {
    class End : public tvn::events::IObserver<tvn::events::EventQueueMsg> {
    public:
        End(std::promise<void>& ended, std::string type, std::function<void(const std::string&)> seen)
            : ended(ended), type(std::move(type)), seen(std::move(seen)) {}
        void onEvent(const std::shared_ptr<tvn::events::EventQueueMsg>& message) override {
            const std::string& pushed = message->getEvent()->getType();
            if (seen)
                seen(pushed);
            if (pushed == type)
                ended.set_value();
        }

    private:
        std::promise<void>& ended;
        std::string type;
        std::function<void(const std::string&)> seen;
    };
    std::promise<void> ended;
    events->addObserver(std::make_shared<End>(ended, endType, std::move(seen)));
    tvn::actions::ActionThread thread(events, actions);
    thread.start();
    actions->push(engine);
    auto done = ended.get_future();
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        events->popMany(-1);
    events->popMany(-1);
}

} // namespace benchpeer
