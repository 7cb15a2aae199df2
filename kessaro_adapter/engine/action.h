#pragma once

namespace tvn::actions {

// Queued engine work, run once by an action thread and released afterwards. Whatever
// execute throws reaches the host as an "exception" event.
class IAction {
public:
    virtual ~IAction() = default;
    virtual void execute() = 0;
};

} // namespace tvn::actions
