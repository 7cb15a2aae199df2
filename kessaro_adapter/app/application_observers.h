#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/profiles/load_profile_action.h"

namespace tvn::app {

// Calls its action for every pushed event of exactly that type, on the pushing thread.
class EventsObserver : public events::IObserver<events::EventQueueMsg> {
public:
    EventsObserver(std::string type, std::function<void()> action)
        : type(std::move(type)), action(std::move(action)) {}
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
        if (message->getEvent()->getType() == type)
            action();
    }

private:
    std::string type;
    std::function<void()> action;
};

// Calls its action for every event, whatever it holds.
class BackupObserver : public events::IObserver<events::IEvent> {
public:
    explicit BackupObserver(std::function<void()> action) : action(std::move(action)) {}
    void onEvent(const std::shared_ptr<events::IEvent>&) override { action(); }

private:
    std::function<void()> action;
};

// A finished load: the loaded profile, then what follows it; or only the failure.
class LoadProfileObserver : public events::IObserver<LoadProfileEvent> {
public:
    LoadProfileObserver(std::function<void(const Profile&)> onLoaded,
                        std::function<void()> afterLoaded,
                        std::function<void(LoadProfileEvent::Status)> onFailed)
        : onLoaded(std::move(onLoaded)), afterLoaded(std::move(afterLoaded)),
          onFailed(std::move(onFailed)) {}
    void onEvent(const std::shared_ptr<LoadProfileEvent>& event) override {
        if (event->getStatus() != LoadProfileEvent::OK) {
            onFailed(event->getStatus());
            return;
        }
        onLoaded(event->getProfile());
        afterLoaded();
    }

private:
    std::function<void(const Profile&)> onLoaded;
    std::function<void()> afterLoaded;
    std::function<void(LoadProfileEvent::Status)> onFailed;
};

} // namespace tvn::app
