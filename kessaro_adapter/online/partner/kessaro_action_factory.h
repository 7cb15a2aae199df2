#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/online/partner/kessaro_wrapper.h"

// The engine's online actions over the partner backup engine, for an Application whose
// online provider is not the own service.
namespace tvn::online {

// "purchase_page_url_info": children "purchaseUrl" and "searchUrl".
class GetOnlineUrlsEvent : public events::BasicEvent {
public:
    GetOnlineUrlsEvent(const std::u16string& purchaseUrl, const std::u16string& searchUrl)
        : BasicEvent("purchase_page_url_info"), purchaseUrl(purchaseUrl), searchUrl(searchUrl) {}
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string purchaseUrl;
    std::u16string searchUrl;
};

} // namespace tvn::online

namespace tvn::kessaro {

// What a backup run of the partner engine covers, read from a sync rule: the included
// folders, the excluded ones, the extensions and the size limit (0: none).
struct PartnerBackupSelection {
    std::vector<std::u16string> folders;
    std::vector<std::u16string> excludedFolders;
    std::vector<std::u16string> extensions;
    std::int64_t maximumSize = 0;
};
PartnerBackupSelection readBackupSelection(const options::SyncRule& rule);

class NubiloAction : public online::INubiloAction {
public:
    NubiloAction(std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<KessaroWrapper> wrapper,
                 std::u16string login, std::u16string password, std::u16string profileName,
                 PartnerBackupSelection selection);
    // Ends with "online_backup_end": status 0 only for a run that completed; a failure
    // ("online_backup_error" first) or a stop gives 1.
    void execute() override;
    void stop() override;
    void addEndObserver(std::function<void()> observer) override;
    bool isRunning() override { return running.load(); }

    const PartnerBackupSelection& getSelection() const { return selection; }

private:
    void end(std::int32_t status);

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<KessaroWrapper> wrapper;
    std::u16string login;
    std::u16string password;
    std::u16string profileName;
    PartnerBackupSelection selection;
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    std::mutex observerLock;
    std::function<void()> endObserver;
};

class GetOnlineUrlsAction : public online::IGetOnlineUrlsAction {
public:
    GetOnlineUrlsAction(std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<KessaroWrapper> wrapper,
                        std::u16string login);
    void execute() override;
    std::u16string getShopUrl() override;
    std::u16string getFilesUrl() override;
    std::u16string getAccountUrl() override { return {}; }
    void stop();

private:
    std::u16string withLogin(const std::u16string& address) const;

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<KessaroWrapper> wrapper;
    std::u16string login;
};

class OnlineLoginAction : public online::IOnlineLoginAction {
public:
    OnlineLoginAction(std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<KessaroWrapper> wrapper,
                      std::u16string login, std::u16string password);
    // Returns only after a good login; a refusal pushes its SetCredentialEndEvent and raises
    // "Online login failed".
    void execute() override;
    void setCredentials() override;
    void stop();

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<KessaroWrapper> wrapper;
    std::u16string login;
    std::u16string password;
};

class GetOnlineAccountSpaceAction : public online::IGetOnlineAccountSpaceAction {
public:
    GetOnlineAccountSpaceAction(std::shared_ptr<events::EventQueue> eventQueue,
                                std::shared_ptr<KessaroWrapper> wrapper);
    void execute() override;
    online::OnlineSpace getSpace() override;
    void stop() {}

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<KessaroWrapper> wrapper;
};

// Reports the account creation between its begin and end events; the partner engine
// creates no accounts, so the end event says FAILED with the wrapper's reason.
class CreateKessaroAccountAction : public actions::IAction {
public:
    CreateKessaroAccountAction(std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<KessaroWrapper> wrapper,
                               std::u16string login, std::u16string password, std::u16string language,
                               std::u16string device);
    void execute() override;

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<KessaroWrapper> wrapper;
    std::u16string login;
    std::u16string password;
    std::u16string language;
    std::u16string device;
};

// The status of the SetCredentialEndEvent for a partner login failure's code.
std::int32_t credentialStatusForCode(int code);

// The caller's private folder inside a shared one (the temporary folder): "kessaro-<uid>",
// made for this user alone; when something else stands at that name, a fresh folder of
// the same prefix. Raises tvn::tools::FileException when neither can be made.
std::u16string privateFolderIn(const std::u16string& sharedFolder);

class KessaroActionFactory : public online::IOnlineActionFactory {
public:
    // Works in this user's private folder inside the given one: removes its "OnlineData"
    // subfolder (without following links; a failure ignored), then creates the wrapper on
    // it, whose failures propagate.
    KessaroActionFactory(std::shared_ptr<events::EventQueue> eventQueue, const std::u16string& productId,
                         const std::u16string& pathText, const std::u16string& folder,
                         KessaroServiceSettings settings = kessaroServiceSettings(),
                         CrawlerWait wait = realCrawlerWait());

    std::shared_ptr<actions::IAction>
    newCreateOnlineAccountAction(const std::u16string& login, const std::u16string& password,
                                 const std::u16string& vendorId, const std::u16string& productId,
                                 const std::u16string& language) override;
    std::shared_ptr<online::INubiloAction> newBackupAction(const std::u16string& login,
                                                           const std::u16string& password,
                                                           const std::u16string& profileName,
                                                           std::shared_ptr<options::SyncRule> rule) override;
    std::shared_ptr<online::IGetOnlineUrlsAction> newGetOnlineUrlsAction(const std::u16string& login) override;
    std::shared_ptr<online::IOnlineLoginAction> newOnlineLoginAction(const std::u16string& login,
                                                                     const std::u16string& password) override;
    std::shared_ptr<online::IGetOnlineAccountSpaceAction> newGetOnlineAccountSpaceAction() override;

    const std::shared_ptr<KessaroWrapper>& getWrapper() const { return wrapper; }

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::u16string folder;
    std::shared_ptr<KessaroWrapper> wrapper;
};

// Makes the partner's factory for every provider but 2, which it hands to the own
// service's maker (none: no factory). The factory's product id is the application's
// (the first text its host started it with).
class KessaroActionFactoryMaker : public online::IOnlineActionFactoryMaker {
public:
    explicit KessaroActionFactoryMaker(std::shared_ptr<online::IOnlineActionFactoryMaker> ownServiceMaker,
                                       CrawlerWait wait = realCrawlerWait());
    std::shared_ptr<online::IOnlineActionFactory> make(std::int32_t provider,
                                                       const online::OnlineFactoryParts& parts) override;

private:
    std::shared_ptr<online::IOnlineActionFactoryMaker> ownServiceMaker;
    CrawlerWait wait;
};

} // namespace tvn::kessaro
