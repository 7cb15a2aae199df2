/*
 * Runs an online backup through the partner engine and reports its progress as events.
 * Construction initializes the engine and picks its service names by product; runNubilo then sets
 * the credentials, checks the login, configures, launches and polls until the engine has nothing
 * left. While it polls, the engine delivers log messages to a LogReceiver, which the polling loop
 * empties under a lock. Failures reach the caller as NubiloException with a numeric code, and once
 * a launch has succeeded each way out of runNubilo stops the engine. stop only clears a flag,
 * which the loop reads at its next turn.
 */
#include "kessaro_adapter/online/partner/kessaro_wrapper.h"

#include <algorithm>

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"

namespace tvn::kessaro {

namespace {

// GetProgressInfo's selectors: the polls of a run, and the account's space.
constexpr std::uint32_t progressSelector = 253;
constexpr std::uint32_t spaceSelector = 2;
// From this counted poll on, the run asks for the counters and may end.
constexpr std::int64_t pollsBeforeCounters = 100;
// Used for each failure from the launch onwards that brings no code of its own.
constexpr int launchFailureCode = 4;

// Compares the whole text, so product "100" does not match an entry "1000".
bool inGroup(const std::u16string& productId, std::initializer_list<const char16_t*> group) {
    return std::any_of(group.begin(), group.end(), [&](const char16_t* id) { return productId == id; });
}

// A property that is not set may come back as an empty text or as the fixed "unknown" text; both
// have to lead to the fallback, or that marker would be used as a domain name.
std::u16string propertyOr(const char16_t* key, const std::u16string& fallback) {
    const std::u16string value = options::getProperty(key);
    return value.empty() || value == options::getUnknownPropertyText() ? fallback : value;
}

void pushInfoEvent(events::EventQueue& queue, const KessaroNative::BoundBackupProgressState& state,
                   const std::u16string& fileName) {
    // The engine gives a total, the event wants what is left: with total 10 and completed 4 it
    // carries 4 and 6.
    queue.push(std::make_shared<online::NubiloInfoEvent>(0, state.completed, state.total - state.completed,
                                                         state.usedOnlineSpace, state.totalOnlineSpace,
                                                         fileName),
               false);
}

void logProgress(const KessaroNative::BoundBackupProgressState& record) {
    dbg::startLogLine("CrawlerFacade::GetProgressInfo()")
        << record.flag24 << "," << static_cast<long long>(record.completed) << ","
        << static_cast<long long>(record.values32[0]) << "," << static_cast<long long>(record.values32[1])
        << "," << static_cast<long long>(record.values32[2]) << "," << record.value112 << ","
        << static_cast<long long>(record.value16) << "," << static_cast<long long>(record.total) << ","
        << static_cast<long long>(record.values32[3]) << "," << static_cast<long long>(record.values32[4])
        << "," << static_cast<long long>(record.values32[5]) << "," << static_cast<long long>(record.value104)
        << "," << record.phase;
}

// Releases a login-check object on every way out.
struct CheckRelease {
    void operator()(KessaroNative::Facade::CheckLogin* check) const {
        if (check)
            check->Release();
    }
};

} // namespace

// Starts from the defaults of the settings type and replaces only those for which a property is
// set.
KessaroServiceSettings kessaroServiceSettings() {
    KessaroServiceSettings settings;
    settings.baseDomain = propertyOr(u"KESSARO_BASE_DOMAIN", settings.baseDomain);
    settings.firstGroupLabel = propertyOr(u"KESSARO_FIRST_GROUP_LABEL", settings.firstGroupLabel);
    settings.secondGroupLabel = propertyOr(u"KESSARO_SECOND_GROUP_LABEL", settings.secondGroupLabel);
    return settings;
}

// Keeps a copy of the message, so the pointer is not needed after the call. The list stops growing
// at capacity; further messages are only counted, which bounds the memory when the polling loop
// falls behind.
void LogReceiver::notify(KessaroNative::CrawlerLogMessage* message, bool) {
    if (!message)
        return;
    std::lock_guard guard(lock);
    if (waiting.messages.size() >= capacity)
        ++waiting.dropped;
    else
        waiting.messages.push_back(*message);
}

// The same object is subscribed to status changes, which are ignored: the polling loop gets its
// state from GetProgressInfo.
void LogReceiver::notify(int) {}

// Swaps the waiting messages for an empty set, so the lock is held only briefly and the messages
// are handled outside it. The count of dropped messages leaves with them and so covers the time
// since the last take.
LogReceiver::Waiting LogReceiver::take() {
    Waiting taken;
    std::lock_guard guard(lock);
    std::swap(taken, waiting);
    return taken;
}

KessaroWrapper::KessaroWrapper(const std::u16string& text, const std::u16string& dataFolder,
                               const std::u16string& productId, KessaroServiceSettings settings,
                               CrawlerWait wait)
    : productId(productId), settings(std::move(settings)), wait(wait),
      kessaroDllWrapper_(std::make_shared<KessaroDllWrapper>(text, wait)) {
    // Runs last because it needs the bound library as well as the product id and settings stored
    // above.
    init(dataFolder);
}

// Clears the flag first, then stops a running backup and tears the engine down.
KessaroWrapper::~KessaroWrapper() {
    stop();
    try {
        shutdown();
    } catch (...) {
        // A destructor must not raise; the partner engine is left to end on its own.
    }
}

void KessaroWrapper::init(const std::u16string& dataFolder) {
    dbg::CallTracer tracer("");
    dbg::startLogLine("KessaroWrapper::init pathProfile: <") << dataFolder << ">";
    kessaroDllWrapper_->InitializeKessaro(true, tools::joinPath(dataFolder, u"OnlineData"));
    kessaroDllWrapper_->SetBaseDomainName(settings.baseDomain);
    // Products 27 and 28 get the first label, the group below the second. For a product in neither
    // group SetSubdomains is not called at all.
    if (inGroup(productId, {u"27", u"28"})) {
        kessaroDllWrapper_->SetSubdomains(settings.firstGroupLabel, u"ws", u"dav");
        return;
    }
    if (inGroup(productId, {u"1000", u"1001", u"1002", u"1003", u"1004", u"1019", u"1005", u"1006"}))
        kessaroDllWrapper_->SetSubdomains(settings.secondGroupLabel, u"ws", u"dav");
}

void KessaroWrapper::setCredentials(const std::u16string& login, const std::u16string& password) {
    dbg::startLogLine("CrawlerFacade::SetCredentials(") << login << ")";
    kessaroDllWrapper_->SetCredentials(login, password);
}

// Returns only for a confirmed login. Code 1 stands for server, network and time-out failures, 5
// and 7 to 10 for a refused login, so a caller can tell a problem of connection from one of the
// account.
void KessaroWrapper::waitForLoginCheck(KessaroNative::Facade::CheckLogin* check) {
    // A check that never finishes must not hold its caller for ever: past its limit it
    // counts as a network failure.
    const auto deadline = std::chrono::steady_clock::now() + wait.loginCheckLimit;
    // The state is asked before the time, so a check that is already finished succeeds even with a
    // limit of zero. The limit can be overrun by about one sleep.
    while (!check->IsFinished()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw online::NubiloException("KessaroCheckLogin pCheckLogin->IsFinished() timed out.", 1);
        wait.sleep(100);
    }
    // Connection errors are looked at before the login result, so that an unreachable service is
    // not reported as a wrong password.
    if (check->GetServerError())
        throw online::NubiloException("KessaroCheckLogin pCheckLogin->GetServerError().", 1);
    if (check->GetNetworkError())
        throw online::NubiloException("KessaroCheckLogin pCheckLogin->GetNetworkError().", 1);
    if (check->IsLoggedIn())
        return;
    switch (check->GetUserAuthError()) {
    case KessaroNative::Facade::UserAuthErrorGeneric:
        throw online::NubiloException("KessaroCheckLogin UserAuthError::UserAuthErrorGeneric", 5);
    case KessaroNative::Facade::UserAuthErrorNotExistant:
        throw online::NubiloException("KessaroCheckLogin UserAuthError::UserAuthErrorNotExistant", 10);
    case KessaroNative::Facade::UserAuthErrorPasswordNotValid:
        throw online::NubiloException("KessaroCheckLogin UserAuthError::UserAuthErrorPasswordNotValid", 7);
    case KessaroNative::Facade::UserAuthErrorAccountExpired:
        throw online::NubiloException("KessaroCheckLogin UserAuthError::UserAuthErrorAccountExpired", 8);
    case KessaroNative::Facade::UserAuthErrorAccountFull:
        throw online::NubiloException("KessaroCheckLogin UserAuthError::UserAuthErrorAccountFull", 9);
    default:
        // Not logged in and no reason given: still not a login.
        throw online::NubiloException("KessaroCheckLogin not logged in.", 5);
    }
}

void KessaroWrapper::checkLogin(const std::u16string& login, const std::u16string& password) {
    // The holder releases the check on return and on each throw from the wait. Both texts belong
    // to the caller and outlive the wait, so their pointers stay valid while the check is running.
    const std::unique_ptr<KessaroNative::Facade::CheckLogin, CheckRelease> check(
        kessaroDllWrapper_->CreateCheckLogin());
    if (!check)
        throw online::NubiloException("KessaroCheckLogin CreateCheckLogin()", 5);
    check->Check(login.c_str(), password.c_str());
    waitForLoginCheck(check.get());
}

void KessaroWrapper::onlineLogin(const std::u16string& login, const std::u16string& password) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroWrapper::onlineLogin");
    setCredentials(login, password);
    checkLogin(login, password);
}

// Blocks until the backup is done, stopped or failed. A stop counts as a normal return; failures
// raise. The queue must not be null, since progress events are pushed without a test.
void KessaroWrapper::runNubilo(const std::u16string& login, const std::u16string& password,
                               const std::u16string& profileName, const std::vector<std::u16string>& folders,
                               const std::vector<std::u16string>& excludedFolders,
                               const std::vector<std::u16string>& extensions, std::int64_t maximumSize,
                               const std::shared_ptr<events::EventQueue>& eventQueue,
                               const std::atomic<bool>* stopRequested) {
    dbg::CallTracer tracer("");
    // Set anew at each run so that the object can be used again after a stop(). The caller's
    // stopRequested is left untouched, so a request already made through it still ends the loop
    // before its first poll.
    running = true;
    setCredentials(login, password);
    dbg::startLogLine("setCredential <") << login << "> ";
    kessaroDllWrapper_->SetProfileName(profileName);
    dbg::startLogLine("SetProfileName <") << profileName << "> ";
    // Done before anything is launched: a refused login leaves through here with no engine to
    // stop.
    checkLogin(login, password);

    dbg::startLogLine("CrawlerFacade::SetBackupMode(") << "KessaroNative::BackupModeCustom" << ")";
    kessaroDllWrapper_->SetBackupMode(KessaroNative::BackupModeCustom);
    kessaroDllWrapper_->SetBackupFolders(folders);
    kessaroDllWrapper_->SetBackupFoldersToExclude(excludedFolders);
    kessaroDllWrapper_->SetExtensionToBackupFilter(extensions);
    kessaroDllWrapper_->SetSizeExcludeFilter(maximumSize);

    dbg::startLogLine("CrawlerFacade::LaunchKessaro(false, true)");
    // Outside the try block below, so a failed launch raises without a call to StopKessaro.
    if (!kessaroDllWrapper_->LaunchKessaro(false, true)) {
        dbg::startLogLine("error");
        // A run that never started is a failed run, not a completed one.
        throw online::NubiloException("runNubilo CrawlerFacade::LaunchKessaro", launchFailureCode);
    }
    // From here on the engine is running, and each handler as well as the normal end has to stop
    // it.
    try {
        wait.sleep(2000);
        if (!kessaroDllWrapper_->NotifyServiceToWriteToPipe()) {
            dbg::startLogLine(" KessaroWrapper::runNubilo kessaroDllWrapper_->NotifyServiceToWriteToPipe() "
                              "return false errorCode=<")
                << launchFailureCode << ">";
            dbg::startLogLine("CrawlerFacade::NotifyServiceToWriteToPipe() error");
            kessaroDllWrapper_->StopKessaro();
            wait.sleep(2000);
            throw online::NubiloException("runNubilo CrawlerFacade::NotifyServiceToWriteToPipe",
                                          launchFailureCode);
        }
        // Lives on this stack frame while the engine holds its address, so it has to be
        // unsubscribed before the scope is left, on failure too.
        LogReceiver receiver;
        kessaroDllWrapper_->SubscribeToLogMessages(&receiver);
        kessaroDllWrapper_->SubscribeToStatusChanges(&receiver);
        try {
            // Configuration is applied and the crawl restarted only after both subscriptions, so
            // that messages from the crawl's beginning have a receiver.
            kessaroDllWrapper_->ApplyConfiguration(false);
            kessaroDllWrapper_->RestartDiskCrawling();
            pollUntilDone(receiver, eventQueue, stopRequested);
        } catch (...) {
            dbg::startLogLine("error of strelvin");
            kessaroDllWrapper_->UnSubscribeToLogMessages(&receiver);
            kessaroDllWrapper_->UnSubscribeToStatusChanges(&receiver);
            kessaroDllWrapper_->StopKessaro();
            throw;
        }
        kessaroDllWrapper_->UnSubscribeToLogMessages(&receiver);
        kessaroDllWrapper_->UnSubscribeToStatusChanges(&receiver);
    } catch (const online::NubiloException&) {
        dbg::startLogLine("Catched a kessaro exception");
        dbg::startLogLine("CrawlerFacade::StopKessaro()");
        kessaroDllWrapper_->StopKessaro();
        // Passes on unchanged, so the original code survives; the handler below turns other
        // standard exceptions into a NubiloException with code 4 and keeps their text.
        throw;
    } catch (const std::exception& failure) {
        dbg::startLogLine("Catched a kessaro exception");
        dbg::startLogLine("CrawlerFacade::StopKessaro()");
        kessaroDllWrapper_->StopKessaro();
        throw online::NubiloException(failure.what(), launchFailureCode);
    } catch (...) {
        // An interruption of the running thread: the engine must not run on without us.
        kessaroDllWrapper_->StopKessaro();
        throw;
    }
    dbg::startLogLine("CrawlerFacade::StopKessaro()");
    kessaroDllWrapper_->StopKessaro();
}

// Each turn reads the progress record, handles the waiting messages and, from the 100th counted
// poll on, asks whether work remains. It ends when none does or when either stop flag is seen;
// after a stop no closing event is pushed.
void KessaroWrapper::pollUntilDone(LogReceiver& receiver, const std::shared_ptr<events::EventQueue>& eventQueue,
                                   const std::atomic<bool>* stopRequested) {
    std::int64_t polls = 0;
    KessaroNative::BoundBackupProgressState previous{};
    std::u16string previousPath;
    std::u16string lastFinishedFile;
    while (running && !(stopRequested && stopRequested->load())) {
        wait.sleep(50);
        const KessaroNative::BoundBackupProgressState record =
            kessaroDllWrapper_->GetProgressInfo(progressSelector, nullptr);
        // A poll in this phase is not counted and does not touch the state. Messages are left
        // waiting in the receiver, where they still count towards its capacity.
        if (record.phase == 1)
            continue;
        logProgress(record);
        state = record;
        // Every waiting message is taken at once, so that a busy engine never outruns the
        // loop nor keeps it inside one poll.
        const LogReceiver::Waiting waiting = receiver.take();
        if (waiting.dropped != 0)
            dbg::startLogLine("----> log messages dropped : ") << static_cast<unsigned long long>(waiting.dropped);
        // previous changes only after the whole batch, so each message in it is compared with the
        // state of the last counted poll. If the completed count moved from 4 to 6, every finished
        // file of the batch with a code from 0 to 2 gives an event.
        for (const KessaroNative::CrawlerLogMessage& message : waiting.messages) {
            // A path that fills its field has no NUL: it ends with the field.
            const std::u16string_view field(message.path, KessaroNative::CrawlerLogMessage::pathCapacity);
            const std::u16string path(field.substr(0, field.find(u'\0')));
            const std::int32_t code = message.resultCode;
            switch (message.messageType) {
            case KessaroNative::MessageTypeFileDone:
                if (code >= 0 && code <= 2 && state.completed != previous.completed)
                    pushInfoEvent(*eventQueue, state, path);
                lastFinishedFile = path;
                break;
            case KessaroNative::MessageTypeFileProgress:
                // Repeated progress messages for one file give a single event. previousPath
                // outlives the batch, so this also holds across polls, but a message about another
                // path in between lets the same file report again.
                if (path != previousPath && code == 0)
                    pushInfoEvent(*eventQueue, state, path);
                break;
            case KessaroNative::MessageTypeTextMessage:
                dbg::startLogLine("----> MessageTypeTextMessage : ") << path;
                break;
            default:
                dbg::startLogLine("----> default : ") << path;
                break;
            }
            // Codes above 3 are logged as errors. Code 3 falls between: it gives no event for a
            // finished file and no error line either.
            if (code > 3)
                dbg::startLogLine("----> error detected : ") << path;
            dbg::startLogLine("ResultCode = ") << code;
            previousPath = path;
        }
        previous = state;
        wait.sleep(50);
        // Polls 1 to 99 go round again and the 100th is the first to continue. Until then a
        // remaining count of 0 cannot end the run, even if the engine has not yet found any work.
        if (++polls < pollsBeforeCounters)
            continue;
        std::int64_t done = 0;
        std::int64_t remaining = 0;
        kessaroDllWrapper_->GetBackupProgressStats(&done, &remaining);
        dbg::startLogLine("CrawlerFacade::GetBackupProgressStats(")
            << static_cast<long long>(done) << "," << static_cast<long long>(remaining) << ")";
        if (remaining != 0)
            continue;
        // The closing event carries the final numbers even if the last messages caused none. Its
        // file name is empty when no file was reported as finished.
        pushInfoEvent(*eventQueue, state, lastFinishedFile);
        return;
    }
}

// Does not wait and does not touch the engine: the polling loop ends at its next check and
// runNubilo then stops the engine.
void KessaroWrapper::stop() {
    running = false;
}

std::pair<std::int64_t, std::int64_t> KessaroWrapper::getAccountSpace() {
    bool available = false;
    const KessaroNative::BoundBackupProgressState record =
        kessaroDllWrapper_->GetProgressInfo(spaceSelector, &available);
    // Without this flag the numbers in the record mean nothing, so the call raises instead of
    // returning zeros as an account's space. The pair is used space first, then total.
    if (!available)
        throw online::NubiloException("getAccountSpace kessaroDllWrapper_->GetProgressInfo.", 5);
    return {record.usedOnlineSpace, record.totalOnlineSpace};
}

std::u16string KessaroWrapper::getPurchasePageUrl() {
    return kessaroDllWrapper_->GetPurchasePageURL();
}

std::u16string KessaroWrapper::getSearchPageUrl() {
    return kessaroDllWrapper_->GetSearchPageURL();
}

void KessaroWrapper::setUserLanguage(const std::u16string& language) {
    kessaroDllWrapper_->SetUserLanguage(language);
}

bool KessaroWrapper::findFile(const std::u16string& fileName) {
    const auto info = std::make_unique<KessaroNative::CrawlerFileInfo>();
    // The answer is read from the record and not from the return value. make_unique
    // value-initializes the record, so its fields do not start out with stray memory.
    kessaroDllWrapper_->FindFile(fileName, info.get());
    return info->found;
}

// Takes copies because it sorts them. Order does not matter but repetition does: {b, a} equals {a,
// b}, while {a, a, b} differs from {a, b, b}. Upper and lower case are distinct.
bool KessaroWrapper::sameLists(std::vector<std::u16string> first, std::vector<std::u16string> second) {
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    return first == second;
}

void KessaroWrapper::createAccount(const std::u16string&, const std::u16string&, const std::u16string&,
                                   const std::u16string&) {
    throw online::NubiloException("createAccount: the partner engine creates no accounts", 1);
}

// A running backup is stopped and given time to end before TearDown. Errors are raised to the
// caller; the destructor swallows them.
void KessaroWrapper::shutdown() {
    dbg::CallTracer tracer("");
    if (kessaroDllWrapper_->IsBackupRunning()) {
        dbg::startLogLine("CrawlerFacade::StopKessaro()");
        kessaroDllWrapper_->StopKessaro();
        wait.sleep(2000);
    }
    dbg::startLogLine("CrawlerFacade::TearDown()");
    kessaroDllWrapper_->TearDown();
}

} // namespace tvn::kessaro
