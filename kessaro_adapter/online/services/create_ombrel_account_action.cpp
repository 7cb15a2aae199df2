/*
 * Runs an account creation as one action between two events. execute() pushes the begin event,
 * calls createAccount and then setUserParameters on the shared OmbrelAccount, and pushes the end
 * event last with the outcome. The two calls must keep this order: createAccount stores the
 * customer id that setUserParameters sends.
 */
#include "kessaro_adapter/online/services/create_ombrel_account_action.h"

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/services/ombrel_account.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <thread>

namespace tvn::ombrel {

CreateOmbrelAccountAction::CreateOmbrelAccountAction(
    const std::string& login, const std::string& password, const std::string& language,
    const std::string& productVendorId, const std::string& productUsbId,
    const std::string& productId, std::shared_ptr<events::EventQueue> eventQueue,
    std::shared_ptr<OmbrelAccount> account, Pause pause)
    : login(login), password(password), language(language), productVendorId(productVendorId),
      productUsbId(productUsbId), productId(productId), eventQueue(std::move(eventQueue)),
      account(std::move(account)), pause(std::move(pause)) {
    // The parameter has the member's name and has been moved from by now, so the test and the
    // assignment need this-> to reach the member.
    if (!this->pause)
        this->pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
}

void CreateOmbrelAccountAction::execute() {
    eventQueue->push(std::make_shared<online::CreateOnlineAccountBeginEvent>(), false);
    auto end = std::make_shared<online::CreateOnlineAccountEndEvent>(0);
    try {
        account->createAccount(login, password, language);
        end->setStatus(1);
        end->setAccount(std::make_shared<online::OnlineAccount>(
            tools::fromUtf8(login), tools::fromUtf8(password), 2, false));
        // A failure here still ends in a handler below, which sets the status from 1 back to 0,
        // although the service has already created the account.
        account->setUserParameters({{"productVID:", productVendorId},
                                    {"productPID:", productUsbId},
                                    {"productId:", productId}},
                                   language);
    } catch (const online::NubiloException& failure) {
        pause(std::chrono::milliseconds(500));
        end->setStatus(0);
        end->setError(failure.getCode(), failure.what());
    } catch (const std::exception& failure) {
        pause(std::chrono::milliseconds(500));
        end->setStatus(0);
        // -1 marks a failure without a service code, such as the std::runtime_error of a broken
        // transfer.
        end->setError(-1, failure.what());
    }
    eventQueue->push(end, false);
}

} // namespace tvn::ombrel
