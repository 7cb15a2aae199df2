#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kessaro_adapter/app/profile_events.h"
#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/observer.h"

namespace tvn::app {

class IProfileDao;

// Deletes one profile through the store on the action thread: "deleteprofile_begin",
// then the end event through the observers or one "deleteprofile_error" with the
// store's text.
class DeleteProfileAction : public tvn::actions::IAction,
                            public events::Observable<DeleteProfileEndEvent> {
public:
    DeleteProfileAction(const std::u16string& profileName, std::shared_ptr<IProfileDao> profileDao,
                        std::shared_ptr<events::EventQueue> eventQueue);

    void execute() override;

private:
    std::shared_ptr<IProfileDao> profileDao;
    std::u16string profileName;
    std::shared_ptr<events::EventQueue> eventQueue;
};

// Hands the end event to the host and then to its callable, when it has one.
class DeleteProfileEndObserver : public events::IObserver<DeleteProfileEndEvent> {
public:
    DeleteProfileEndObserver(std::shared_ptr<events::EventQueue> eventQueue,
                             std::function<void(const std::u16string&)> callable)
        : eventQueue(std::move(eventQueue)), callable(std::move(callable)) {}
    void onEvent(const std::shared_ptr<DeleteProfileEndEvent>& event) override;

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::function<void(const std::u16string&)> callable;
};

} // namespace tvn::app
