/*
 * Carries out the online login, builds the addresses of the service's web pages and asks the
 * storage for used and total space. The actions share an account client, and the login and space
 * actions report through an event queue. Their failures differ: a failed login sends a status
 * event and throws, so a caller such as a backup maker stops, while a failed space query is just
 * logged. Page addresses are returned directly, after a new login.
 */
#include "kessaro_adapter/online/services/ombrel_actions.h"

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/services/ombrel_account.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/storage/lunder_raw_driver.h"
#include "kessaro_adapter/storage/partner_keys.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::ombrel {

namespace {

// Codes without a case of their own end as FAILED, so a new service code still gives the listener
// a status.
std::int32_t credentialStatus(int code) {
    switch (code) {
    case 2:
        return online::INVALID_PWD;
    case 5:
        return online::NO_EXIST;
    case 6:
        return online::ACCOUNT_EXPIRED;
    case 8:
        return online::SERVER_UNREACHEABLE;
    default:
        return online::FAILED;
    }
}

} // namespace

OmbrelLoginAction::OmbrelLoginAction(const std::string& login, const std::string& password,
                                     std::shared_ptr<events::EventQueue> eventQueue,
                                     std::shared_ptr<OmbrelAccount> account)
    : login(login), password(password), eventQueue(std::move(eventQueue)),
      account(std::move(account)) {}

// Success pushes no event from here. On failure the status event goes out before the throw, so
// listeners learn of it whatever the caller does with the exception.
void OmbrelLoginAction::execute() {
    try {
        account->login(login, password);
    } catch (const online::NubiloException& failure) {
        eventQueue->push(
            std::make_shared<online::SetCredentialEndEvent>(credentialStatus(failure.getCode())),
            false);
        // Callers get this fixed text in place of the service's exception; the exact reason
        // travels in the event alone. Other standard exceptions are passed on unchanged below.
        throw tools::SerializableException("Online login failed", 0);
    } catch (const std::exception&) {
        eventQueue->push(std::make_shared<online::SetCredentialEndEvent>(online::FAILED), false);
        throw;
    }
}

OmbrelUrlsAction::OmbrelUrlsAction(std::shared_ptr<events::EventQueue> eventQueue,
                                   std::shared_ptr<OmbrelAccount> account)
    : eventQueue(std::move(eventQueue)), account(std::move(account)) {}

// The result replaces a single "/", so it brings both of its own slashes. Locales are compared
// whole: "de_DE" gives "/de/", but "de_AT" gives "/".
std::string languagePath(const std::u16string& locale) {
    if (locale == u"de_DE")
        return "/de/";
    if (locale == u"fr_FR")
        return "/fr/";
    return "/";
}

std::u16string OmbrelUrlsAction::pageUrl(const std::string& location) {
    // The login is renewed before the parameters and the token are read, so the address is built
    // from the new session.
    account->relogin();
    const ParameterMap parameters = account->getParameters("");
    const auto found = parameters.find("AUTOLOGIN_URL");
    if (found == parameters.end())
        return {};
    // The language path goes into the service's own address, before any value is added,
    // and every value is encoded: a "/" or "&" in the token stays inside its value.
    // Only a "/" of the path counts: one in the host's "//", the query or the fragment
    // would move the host or the values.
    std::string address = found->second;
    const std::size_t scheme = address.find("://");
    const std::size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t pathEnd = address.find_first_of("?#", host);
    const std::size_t slash =
        address.rfind('/', pathEnd == std::string::npos ? std::string::npos : pathEnd);
    if (slash != std::string::npos && slash >= host)
        address.replace(slash, 1, languagePath(options::getLocale()));
    address += "&partnerId=" + percentEncode(account->getPartnerId()) +
               "&customerId=" + percentEncode(account->getCustomerId()) +
               "&uat=" + percentEncode(account->getUat());
    // The location is added without encoding. The three callers pass fixed names of letters and
    // underscores, so a new one with other characters would need encoding first.
    return tools::fromUtf8(address) + u"&location=" + tools::fromUtf8(location);
}

std::u16string OmbrelUrlsAction::getShopUrl() {
    return pageUrl("MYSHOP_URL");
}
std::u16string OmbrelUrlsAction::getFilesUrl() {
    return pageUrl("MYFILES_URL");
}
std::u16string OmbrelUrlsAction::getAccountUrl() {
    return pageUrl("MYACCOUNT_URL");
}

// The parameter is called givenAccount because the initialiser moves from it. Under the member's
// name it would hide the member, and the body would call getStorageId() on an empty pointer.
GetOmbrelOnlineAccountSpaceAction::GetOmbrelOnlineAccountSpaceAction(
    std::shared_ptr<OmbrelAccount> givenAccount, std::shared_ptr<events::EventQueue> eventQueue)
    : eventQueue(std::move(eventQueue)), account(std::move(givenAccount)) {
    StorageConnection connection;
    connection.authorityFile = serviceAuthorityFile();
    driver =
        std::make_shared<LunderRawDriver>(account->getStorageId(), getStoragePartnerKey(),
                                          getStorageWebUrl(), getStorageEndpointUrl(), connection);
}

GetOmbrelOnlineAccountSpaceAction::~GetOmbrelOnlineAccountSpaceAction() = default;

void GetOmbrelOnlineAccountSpaceAction::execute() {
    try {
        const auto [used, total] = driver->getContainerInfo();
        // The event carries the numbers as decimal text, so 42 used of 1000000 is sent as "42" and
        // "1000000".
        eventQueue->push(
            std::make_shared<online::GetOnlineAccountSpaceEvent>(
                tools::fromUtf8(std::to_string(used)), tools::fromUtf8(std::to_string(total))),
            false);
    } catch (const std::exception&) {
        // Not the failure's text: a storage error may quote a signed address.
        dbg::startLogLine("online space query failed");
    }
}

// Asks the storage on the calling thread and pushes no event. A failure comes back as {0, 0}, so
// zeros don't prove that the account is empty.
online::OnlineSpace GetOmbrelOnlineAccountSpaceAction::getSpace() {
    try {
        const auto [used, total] = driver->getContainerInfo();
        return {used, total};
    } catch (const std::exception&) {
        // Not the failure's text: a storage error may quote a signed address.
        dbg::startLogLine("online space query failed");
        return {0, 0};
    }
}

} // namespace tvn::ombrel
