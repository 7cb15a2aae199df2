#pragma once

// The small actions of the maker's own online service: the login, the web-page addresses
// (with an automatic login) and the account's storage space.

#include "kessaro_adapter/online/interfaces/online_actions.h"

#include <memory>
#include <string>

namespace tvn::ombrel {

class OmbrelAccount;
class LunderRawDriver;

class OmbrelLoginAction : public online::IOnlineLoginAction {
public:
    OmbrelLoginAction(const std::string& login, const std::string& password,
                      std::shared_ptr<events::EventQueue> eventQueue,
                      std::shared_ptr<OmbrelAccount> account);
    // A refusal pushes a SetCredentialEndEvent with its cause, then throws.
    void execute() override;
    void setCredentials() override {}
    std::shared_ptr<OmbrelAccount> getAccount() const { return account; }

private:
    std::string login;
    std::string password;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<OmbrelAccount> account;
};

class OmbrelUrlsAction : public online::IGetOnlineUrlsAction {
public:
    OmbrelUrlsAction(std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<OmbrelAccount> account);
    void execute() override {}
    std::u16string getShopUrl() override;
    std::u16string getFilesUrl() override;
    std::u16string getAccountUrl() override;

    // The page address of a location key, after a new login; "" without "AUTOLOGIN_URL".
    std::u16string pageUrl(const std::string& location);

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<OmbrelAccount> account;
};

// "/de/" for "de_DE", "/fr/" for "fr_FR", "/" for every other locale.
std::string languagePath(const std::u16string& locale);

class GetOmbrelOnlineAccountSpaceAction : public online::IGetOnlineAccountSpaceAction {
public:
    // Builds the storage driver from the account's storage id: the account has logged in.
    // Throws when the storage partner key cannot be found.
    GetOmbrelOnlineAccountSpaceAction(std::shared_ptr<OmbrelAccount> account,
                                      std::shared_ptr<events::EventQueue> eventQueue);
    ~GetOmbrelOnlineAccountSpaceAction() override;
    // Pushes "online_space"; a failure is traced and pushes nothing.
    void execute() override;
    online::OnlineSpace getSpace() override;
    void stop() {}

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<LunderRawDriver> driver;
    std::shared_ptr<OmbrelAccount> account;
};

} // namespace tvn::ombrel
