/*
 * Runs one online login to its end on the calling thread and turns the outcome into the flags a
 * caller polls. Success is known from the action returning without an exception; the reason for a
 * failure comes from the event the login left in the shared queue.
 */
#include "kessaro_adapter/facade/check_login.h"

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/online/interfaces/online_events.h"

#include <string>

namespace KessaroImpl {

CheckLogin::CheckLogin(std::shared_ptr<tvn::events::EventQueue> eventQueue,
                       std::shared_ptr<tvn::online::IOnlineActionFactory> factory)
    : eventQueue(std::move(eventQueue)), factory(std::move(factory)) {}

CheckLogin::~CheckLogin() = default;

void CheckLogin::Check(const char16_t* login, const char16_t* password) {
    namespace auth = KessaroNative::Facade;
    serverError = false;
    networkError = false;
    userAuthError = auth::UserAuthErrorNoError;
    finished = false;
    loggedIn = false;
    bool returned = false;
    try {
        factory->newOnlineLoginAction(login ? login : u"", password ? password : u"")->execute();
        returned = true;
    } catch (...) {
        // The cause is in the event the login left, if any.
    }
    // Popped after a success too, so that this event is not left for a later check to read as its
    // own.
    const std::shared_ptr<tvn::events::IEvent> event = eventQueue->pop();
    // Null both when there was no event and when it is of another type; either one ends as a
    // generic refusal below.
    const auto* end = dynamic_cast<const tvn::online::SetCredentialEndEvent*>(event.get());
    if (returned) {
        loggedIn = true;
    } else if (!end) {
        userAuthError = auth::UserAuthErrorGeneric;
    } else {
        switch (end->getStatus()) {
        case tvn::online::ACCOUNT_EXPIRED:
            userAuthError = auth::UserAuthErrorAccountExpired;
            break;
        case tvn::online::ACCOUNT_FULL:
            userAuthError = auth::UserAuthErrorAccountFull;
            break;
        case tvn::online::INVALID_PWD:
            userAuthError = auth::UserAuthErrorPasswordNotValid;
            break;
        case tvn::online::NO_EXIST:
            userAuthError = auth::UserAuthErrorNotExistant;
            break;
        // Sets no error: the caller sees a finished check that is not logged in.
        case tvn::online::USED:
            break;
        // Raises both flags and leaves the user error at none, since the account itself was not
        // refused.
        case tvn::online::SERVER_UNREACHEABLE:
            serverError = true;
            networkError = true;
            break;
        default:
            userAuthError = auth::UserAuthErrorGeneric;
            break;
        }
    }
    // Set last, so a thread that sees this check finish also sees the results stored above.
    finished = true;
}

} // namespace KessaroImpl
