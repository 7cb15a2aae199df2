#pragma once

// The object behind the exported facade under online provider 2: a private set of engine
// services (event queue, action queue and thread, sync rule, online action factory), what
// the caller has set, and the progress record and log messages of the online backup runs.

#include "kessaro_adapter/facade/crawler_facade.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tvn::events {
class EventQueue;
}
namespace tvn::actions {
class ActionQueue;
class ActionThread;
} // namespace tvn::actions
namespace tvn::options {
class SyncRule;
}
namespace tvn::online {
class IOnlineActionFactory;
class IGetOnlineUrlsAction;
class INubiloAction;
} // namespace tvn::online

namespace KessaroImpl {

struct AdapterState;

class KessaroAdapterImpl {
public:
    // Starts the action thread; the account service's partner is the edition's
    // ("OMBREL_PARTNER_ID"), as for the storage service's keys.
    KessaroAdapterImpl();
    // Stops the action thread behind the actions queued so far and joins it.
    ~KessaroAdapterImpl();
    KessaroAdapterImpl(const KessaroAdapterImpl&) = delete;
    KessaroAdapterImpl& operator=(const KessaroAdapterImpl&) = delete;

    // Logs in on the calling thread; keeps the pair only when the login succeeded, and
    // otherwise raises the login's exception.
    void setCredentials(const std::u16string& login, const std::u16string& password);
    // "fr-FR" and "fr_FR" are kept as "FR"; an unknown locale is kept unchanged.
    void setUserLanguage(const std::u16string& code);
    std::u16string getUserLanguage() const;
    void setProfileName(const std::u16string& name);

    // A fresh rule: type FILE, location ONLINE, no targets, no filters.
    void resetSyncRule();
    void addIncludedFolder(const std::u16string& path);
    void addExcludedFolder(const std::u16string& path);
    // Comma-separated extensions.
    void setExtensionFilter(const std::u16string& list);
    void setSizeFilter(std::int64_t bytes);

    // Starts a new progress record and queues a new backup run on the action thread.
    void launchBackup();
    // A launch that failed before its run was queued: the progress ends and the
    // subscriber is told why.
    void reportLaunchFailure(const std::string& reason);
    void stopBackup();
    // True from a launch until the launched run has ended (or failed, or was stopped
    // before it began).
    bool isBackupRunning() const;
    // None before the first launch.
    std::optional<KessaroNative::BackupProgressState> getProgressState() const;

    // The one log subscriber (not owned); never called once clearLogSubscriber returned.
    void setLogSubscriber(KessaroAdapted::LogSubscriber* subscriber);
    void clearLogSubscriber();

    // Each logs in again and asks the service; the account's token is in the address.
    std::u16string getSearchPageUrl();
    std::u16string getPurchasePageUrl();
    std::u16string getMyAccountPageUrl();

    // Creates an account on the account service on the calling thread, sending the stored
    // language; true when the service created it. Raises nothing.
    bool createOnlineAccount(const std::u16string& login, const std::u16string& password);

    // Pops every waiting event unread.
    void drainEvents();
    // For the login-check objects, which keep both alive after the adapter is gone.
    std::shared_ptr<tvn::events::EventQueue> getEventQueue() const;
    std::shared_ptr<tvn::online::IOnlineActionFactory> getOnlineActionFactory() const;

private:
    std::u16string pageUrl(std::u16string (tvn::online::IGetOnlineUrlsAction::*getter)());

    std::shared_ptr<tvn::actions::ActionQueue> actionQueue;
    std::shared_ptr<tvn::actions::ActionThread> actionThread;
    std::shared_ptr<tvn::events::EventQueue> eventQueue;
    // Where the backup runs report: it hands each event to the observers and keeps none.
    std::shared_ptr<tvn::events::EventQueue> runEventQueue;
    std::shared_ptr<tvn::options::SyncRule> syncRule;
    std::shared_ptr<tvn::online::IOnlineActionFactory> onlineActionFactory;
    std::u16string login;
    std::u16string password;
    std::u16string profileName;
    std::u16string language;
    // What the action thread shares with the callers: the progress, the subscriber, the
    // current run. Shared with the queue's observer, which may outlive the adapter.
    std::shared_ptr<AdapterState> state;
    // The callers' settings (credentials, rule, names) under one lock of their own.
    mutable std::mutex settingsLock;
};

} // namespace KessaroImpl
