#pragma once

// Provider 2's login check: Check logs in on the calling thread through the adapter's
// online action factory and reads the cause of a refusal from the adapter's event queue.

#include "platform/partner/partner_records.h"

#include <atomic>
#include <memory>

namespace tvn::events {
class EventQueue;
}
namespace tvn::online {
class IOnlineActionFactory;
}

namespace KessaroImpl {

class CheckLogin : public KessaroNative::Facade::CheckLogin {
public:
    // Keeps both alive, also after the adapter that gave them is released.
    CheckLogin(std::shared_ptr<tvn::events::EventQueue> eventQueue,
               std::shared_ptr<tvn::online::IOnlineActionFactory> factory);

    void Spare() override {}
    bool IsFinished() override { return finished; }
    bool GetServerError() override { return serverError; }
    bool GetNetworkError() override { return networkError; }
    KessaroNative::Facade::UserAuthError GetUserAuthError() override {
        return static_cast<KessaroNative::Facade::UserAuthError>(userAuthError.load());
    }
    bool IsLoggedIn() override { return loggedIn; }
    void Release() override { delete this; }
    // Logged in only when the login returned normally; a refusal is mapped from the
    // credential end event it left, and one that left none is a generic refusal.
    void Check(const char16_t* login, const char16_t* password) override;

private:
    ~CheckLogin() override;

    std::shared_ptr<tvn::events::EventQueue> eventQueue;
    std::shared_ptr<tvn::online::IOnlineActionFactory> factory;
    // The caller polls them, possibly from another thread than the one checking.
    std::atomic<bool> finished{false};
    std::atomic<bool> serverError{false};
    std::atomic<bool> networkError{false};
    std::atomic<int> userAuthError{0};
    std::atomic<bool> loggedIn{false};
};

} // namespace KessaroImpl
