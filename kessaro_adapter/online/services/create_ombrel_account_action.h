#pragma once

#include "kessaro_adapter/engine/action.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tvn::events {
class EventQueue;
}

namespace tvn::ombrel {

class OmbrelAccount;

// Creates an account on the account service and records the product it was created from
// as the account's user parameters; reports through a begin and an end event.
class CreateOmbrelAccountAction : public actions::IAction {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // Texts in UTF-8. The pause before a failure is reported is injectable (tests).
    CreateOmbrelAccountAction(const std::string& login, const std::string& password,
                              const std::string& language, const std::string& productVendorId,
                              const std::string& productUsbId, const std::string& productId,
                              std::shared_ptr<events::EventQueue> eventQueue,
                              std::shared_ptr<OmbrelAccount> account, Pause pause = {});
    // Never throws a standard exception: the end event tells the outcome.
    void execute() override;

private:
    std::string login;
    std::string password;
    std::string language;
    std::string productVendorId;
    std::string productUsbId;
    std::string productId;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<OmbrelAccount> account;
    Pause pause;
};

} // namespace tvn::ombrel
