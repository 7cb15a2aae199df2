#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kessaro_adapter/online/partner/kessaro_dll_wrapper.h"

namespace tvn::events {
class EventQueue;
}

namespace tvn::kessaro {

// Settings of the partner's service; the defaults are the shipped values.
struct KessaroServiceSettings {
    std::u16string baseDomain = u"backup.strelvin.example";
    std::u16string firstGroupLabel = u"tolvane";
    std::u16string secondGroupLabel = u"halvory";
};
// The shipped values, each replaced by the property of its name when one is set:
// "KESSARO_BASE_DOMAIN", "KESSARO_FIRST_GROUP_LABEL", "KESSARO_SECOND_GROUP_LABEL".
KessaroServiceSettings kessaroServiceSettings();

// Collects the partner's log messages, which arrive on the partner's threads, for the run
// loop; the status notification does nothing. An engine that posts faster than the loop
// reads fills it: beyond its capacity messages are counted, not kept.
class LogReceiver : public BoundLogNotification, public BoundStatusNotification {
public:
    explicit LogReceiver(std::size_t capacity = defaultCapacity) : capacity(capacity) {}
    // About 2.2 MiB of messages; a poll comes every 100 ms.
    static constexpr std::size_t defaultCapacity = 1000;

    void notify(KessaroNative::CrawlerLogMessage* message, bool flag) override;
    void notify(int status) override;

    struct Waiting {
        std::deque<KessaroNative::CrawlerLogMessage> messages; // oldest first
        std::size_t dropped = 0;                               // since the last take
    };
    // Every waiting message at once: those that arrive meanwhile wait for the next take.
    Waiting take();

private:
    const std::size_t capacity;
    std::mutex lock;
    Waiting waiting;
};

// The partner backup engine as the partner online actions use it.
class KessaroWrapper {
public:
    KessaroWrapper(const std::u16string& text, const std::u16string& dataFolder,
                   const std::u16string& productId,
                   KessaroServiceSettings settings = kessaroServiceSettings(),
                   CrawlerWait wait = realCrawlerWait());
    ~KessaroWrapper();
    KessaroWrapper(const KessaroWrapper&) = delete;
    KessaroWrapper& operator=(const KessaroWrapper&) = delete;

    void init(const std::u16string& dataFolder);
    void setCredentials(const std::u16string& login, const std::u16string& password);
    // Returns only when the partner says the account is logged in; raises
    // tvn::online::NubiloException otherwise.
    void onlineLogin(const std::u16string& login, const std::u16string& password);
    // One backup run; raises tvn::online::NubiloException when the login, the launch or
    // the run fails. A stop ends it normally: stop(), or the caller's flag once set (which,
    // unlike stop(), a run starting later cannot miss).
    void runNubilo(const std::u16string& login, const std::u16string& password,
                   const std::u16string& profileName, const std::vector<std::u16string>& folders,
                   const std::vector<std::u16string>& excludedFolders,
                   const std::vector<std::u16string>& extensions, std::int64_t maximumSize,
                   const std::shared_ptr<events::EventQueue>& eventQueue,
                   const std::atomic<bool>* stopRequested = nullptr);
    void stop();
    bool isRunning() const { return running.load(); }
    // (used, total); raises tvn::online::NubiloException code 5 when the partner has none.
    std::pair<std::int64_t, std::int64_t> getAccountSpace();
    std::u16string getPurchasePageUrl();
    std::u16string getSearchPageUrl();
    void setUserLanguage(const std::u16string& language);
    bool findFile(const std::u16string& fileName);
    static bool sameLists(std::vector<std::u16string> first, std::vector<std::u16string> second);
    // The partner's facade offers no account creation: always refused.
    void createAccount(const std::u16string& login, const std::u16string& password,
                       const std::u16string& language, const std::u16string& device);

private:
    void waitForLoginCheck(KessaroNative::Facade::CheckLogin* check);
    void checkLogin(const std::u16string& login, const std::u16string& password);
    void pollUntilDone(LogReceiver& receiver, const std::shared_ptr<events::EventQueue>& eventQueue,
                       const std::atomic<bool>* stopRequested);
    void shutdown();

    std::atomic<bool> running{false};
    std::u16string productId;
    KessaroServiceSettings settings;
    CrawlerWait wait;
    std::shared_ptr<KessaroDllWrapper> kessaroDllWrapper_;
    KessaroNative::BoundBackupProgressState state{};
};

} // namespace tvn::kessaro
