/*
 * Routes each facade call by a process-wide provider number: 1 passes it to the partner's facade,
 * 2 serves it from the adapter held in the process session. SetOnlineProvider has to come first,
 * as the other facade calls throw without a choice; InitializeKessaro then publishes a session and
 * TearDown gives it up. Under provider 2 a call made outside that span finds no adapter and does
 * nothing or returns an empty result. Calls with no counterpart in the adapter do nothing under
 * provider 2 or return a fixed value.
 */
#include "kessaro_adapter/facade/crawler_facade.h"

#include "kessaro_adapter/facade/account_creation.h"
#include "kessaro_adapter/facade/check_login.h"
#include "kessaro_adapter/facade/engine_services.h"
#include "kessaro_adapter/facade/kessaro_adapter_impl.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "platform/partner/nubilo_facade.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace KessaroAdapted {

namespace {

using Partner = KessaroNative::CrawlerFacade;

// -1 until SetOnlineProvider; read anew by every call.
std::atomic<int> onlineProvider{-1};

// The provider every export but SetOnlineProvider serves under; raises before a choice.
int chosenProvider() {
    // Loaded once, so the value tested is the value returned even if another thread changes the
    // provider in between.
    const int provider = onlineProvider.load();
    if (provider == -1)
        throw std::logic_error("Call CrawlerFacade::SetOnlineProvider first!");
    return provider;
}

// SetOnlineProvider admits only 1 and 2, so false here means provider 2. Before a choice this
// throws instead of returning.
bool forwardsToPartner() {
    return chosenProvider() == 1;
}

// The page-address getters' copy: at most capacity - 1 characters and a NUL; a capacity
// of 0 or less leaves the buffer untouched.
void copyPageAddress(const std::u16string& address, char16_t* buffer, int capacity) {
    // Tested before the subtraction below: a capacity of 0 would give -1, which turns into a huge
    // length as std::size_t.
    if (!buffer || capacity <= 0)
        return;
    // With capacity 5 and an address of 7 characters, min(7, 4) copies 4 and the NUL goes to index
    // 4, the buffer's last place.
    const std::size_t length = std::min(address.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(address.begin(), length, buffer);
    buffer[length] = u'\0';
}

// What the facade's start set up: a share of the engine application and, under provider 2,
// the one adapter. A call works on its own share of both, so that a TearDown on another
// thread frees neither under it: they go with the last share, the adapter first.
struct Session {
    // Declaration order matters: members are destroyed in reverse, so the adapter goes while the
    // engine application is still there.
    std::shared_ptr<EngineServices> services;
    std::shared_ptr<KessaroImpl::KessaroAdapterImpl> adapter;
};

// Guards only the session pointer. Calls into the adapter run outside it, on the share
// currentAdapter hands out.
std::mutex sessionLock;

// Never destroyed: a session left at process exit would end the engine application while
// the library's other statics are already gone. The host's TearDown ends it in order.
std::shared_ptr<Session>& processSession() {
    static auto* session = new std::shared_ptr<Session>();
    return *session;
}

// The adapter, sharing the session's lifetime; none without an adapter.
std::shared_ptr<KessaroImpl::KessaroAdapterImpl> currentAdapter() {
    std::lock_guard guard(sessionLock);
    const std::shared_ptr<Session>& session = processSession();
    if (!session || !session->adapter)
        return nullptr;
    // The aliasing constructor: the result points to the adapter but counts as a share of the
    // whole session, so the engine services stay alive with it.
    return {session, session->adapter.get()};
}

// Gives the process session up; the caller's share goes last, outside the lock, so the
// release (which joins the action thread) holds no other call up.
std::shared_ptr<Session> replaceSession(std::shared_ptr<Session> session) {
    std::lock_guard guard(sessionLock);
    // After the swap the parameter holds the previous session, which is returned rather than
    // dropped under the lock. Callers ignore the result, so it is released at the end of their
    // statement.
    std::swap(processSession(), session);
    return session;
}

std::u16string textOf(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A null array or a count of 0 or less gives an empty list. A null entry becomes an empty string,
// so the positions are kept.
std::vector<std::u16string> listOf(const char16_t** texts, int count) {
    std::vector<std::u16string> list;
    for (int index = 0; texts && index < count; ++index)
        list.push_back(textOf(texts[index]));
    return list;
}

void traceValue(const char* key, const std::u16string& value) {
    tvn::dbg::startLogLine(key) << " = " << value;
}

} // namespace

// Reads the provider directly instead of through chosenProvider, so before a choice it returns
// null rather than throwing.
std::shared_ptr<KessaroImpl::KessaroAdapterImpl> providerTwoAdapter() {
    if (onlineProvider.load() != 2)
        return nullptr;
    return currentAdapter();
}

// A refused value leaves the earlier choice in force. The session is not touched: a new provider
// gets its own only through InitializeKessaro.
void CrawlerFacade::SetOnlineProvider(int provider) {
    if (provider != 1 && provider != 2)
        throw std::invalid_argument("bad online provider");
    onlineProvider = provider;
}

// The session is built completely before it is published, so an exception on the way leaves the
// previous one in place. Under provider 2 neither argument is used.
void CrawlerFacade::InitializeKessaro(bool flag, const char16_t* dataFolder) {
    auto session = std::make_shared<Session>();
    if (forwardsToPartner()) {
        Partner::InitializeKessaro(flag, dataFolder);
        // The engine application takes its online actions from the partner too.
        session->services = shareEngineServices();
    } else {
        // Taken before the adapter is constructed, so the engine application is up for the
        // adapter's whole life.
        session->services = shareEngineServices();
        session->adapter = std::make_shared<KessaroImpl::KessaroAdapterImpl>();
    }
    // The new session replaces the previous one, which is released here.
    replaceSession(std::move(session));
}

// Under provider 1 the partner is torn down first, while the session still holds its share of the
// engine application.
void CrawlerFacade::TearDown() {
    if (forwardsToPartner()) {
        Partner::TearDown();
        replaceSession(nullptr);
        return;
    }
    // The backup is stopped explicitly because dropping the session may not destroy the adapter: a
    // call on another thread can still hold a share.
    if (const auto adapter = currentAdapter())
        adapter->stopBackup();
    replaceSession(nullptr);
}

// Provider 2 has no build number to give and answers -1.
int CrawlerFacade::GetBuildNumber() {
    if (forwardsToPartner())
        return Partner::GetBuildNumber();
    return -1;
}

void CrawlerFacade::SetBaseDomainName(const char16_t* domain) {
    if (forwardsToPartner())
        return Partner::SetBaseDomainName(domain);
}

void CrawlerFacade::SetEnableFileSystemWatch(bool enable) {
    if (forwardsToPartner())
        return Partner::SetEnableFileSystemWatch(enable);
}

void CrawlerFacade::SubscribeToLogMessages(LogSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::SubscribeToLogMessages(subscriber);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->setLogSubscriber(subscriber);
}

// Under provider 2 the argument is not compared with the current subscriber: whichever one is set
// gets cleared.
void CrawlerFacade::UnSubscribeToLogMessages(LogSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::UnSubscribeToLogMessages(subscriber);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->clearLogSubscriber();
}

void CrawlerFacade::SubscribeToStatusChanges(StatusSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::SubscribeToStatusChanges(subscriber);
}

void CrawlerFacade::UnSubscribeToStatusChanges(StatusSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::UnSubscribeToStatusChanges(subscriber);
}

void CrawlerFacade::SetUserLanguage(const char16_t* language) {
    if (forwardsToPartner())
        return Partner::SetUserLanguage(language);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->setUserLanguage(textOf(language));
}

// Null texts reach the adapter as empty strings, not as an absent value.
void CrawlerFacade::SetCredentials(const char16_t* login, const char16_t* password) {
    if (forwardsToPartner())
        return Partner::SetCredentials(login, password);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->setCredentials(textOf(login), textOf(password));
}

void CrawlerFacade::SetProfileName(const char16_t* profileName) {
    if (forwardsToPartner())
        return Partner::SetProfileName(profileName);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->setProfileName(textOf(profileName));
}

// Under provider 2 the mode itself is not read; any value resets the adapter's sync rule.
void CrawlerFacade::SetBackupMode(KessaroNative::BackupMode mode) {
    if (forwardsToPartner())
        return Partner::SetBackupMode(mode);
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->resetSyncRule();
}

// The tracer is created before the provider is looked up, so forwarded calls are traced as well.
void CrawlerFacade::SetBackupFolders(const char16_t** folders, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetBackupFolders");
    if (forwardsToPartner())
        return Partner::SetBackupFolders(folders, count);
    // Held for the whole loop, so every folder goes to the same adapter even if the session is
    // replaced meanwhile.
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    for (const auto& folder : listOf(folders, count)) {
        traceValue("path", folder);
        adapter->addIncludedFolder(folder);
    }
}

// Works like SetBackupFolders: folders are handed over one at a time, and a null entry arrives as
// an empty path.
void CrawlerFacade::SetBackupFoldersToExclude(const char16_t** folders, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetBackupFoldersToExclude");
    if (forwardsToPartner())
        return Partner::SetBackupFoldersToExclude(folders, count);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    for (const auto& folder : listOf(folders, count)) {
        traceValue("path", folder);
        adapter->addExcludedFolder(folder);
    }
}

void CrawlerFacade::SetExtensionToBackupFilter(const char16_t** extensions, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetExtensionToBackupFilter");
    if (forwardsToPartner())
        return Partner::SetExtensionToBackupFilter(extensions, count);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    const std::vector<std::u16string> list = listOf(extensions, count);
    std::u16string joined;
    // The comma goes before every entry but the first: "jpg" and "png" become "jpg,png". A single
    // null entry joins to an empty text and counts as no extension.
    for (std::size_t index = 0; index < list.size(); ++index)
        joined += (index ? u"," : u"") + list[index];
    // No extension at all sets no filter: an empty include list would back up nothing.
    if (joined.empty())
        return;
    traceValue("extensions", joined);
    adapter->setExtensionFilter(joined);
}

void CrawlerFacade::SetSizeExcludeFilter(std::int64_t bytes) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetSizeExcludeFilter");
    if (forwardsToPartner())
        return Partner::SetSizeExcludeFilter(bytes);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    tvn::dbg::startLogLine("excludeFilesBiggerThanBytes") << " = " << static_cast<long long>(bytes);
    adapter->setSizeFilter(bytes);
}

void CrawlerFacade::ApplyConfiguration(bool flag) {
    if (forwardsToPartner())
        return Partner::ApplyConfiguration(flag);
}

// The flags and the program name matter only to the partner. Under provider 2 the result is false
// without an adapter or when the launch fails with a std::exception.
bool CrawlerFacade::LaunchKessaro(bool flag1, bool flag2, const char16_t* programName) {
    if (forwardsToPartner())
        return Partner::LaunchKessaro(flag1, flag2, programName);
    const auto adapter = currentAdapter();
    if (!adapter)
        return false;
    // Empties the queue before the launch, so that events left by earlier calls are not mixed with
    // those of this run.
    adapter->drainEvents();
    // The run's storage is reached before it is queued: a failure there is the run's
    // end, told to the subscriber, not an exception through the export.
    try {
        adapter->launchBackup();
    } catch (const std::exception& error) {
        adapter->reportLaunchFailure(error.what());
        return false;
    }
    // Says only that launchBackup returned without throwing, not how the run ends.
    return true;
}

void CrawlerFacade::StopKessaro() {
    if (forwardsToPartner())
        return Partner::StopKessaro();
    const auto adapter = currentAdapter();
    if (adapter)
        adapter->stopBackup();
}

void CrawlerFacade::Resume() {
    if (forwardsToPartner())
        return Partner::Resume();
}

// Provider 2 reports success without doing anything, as do the next two calls.
bool CrawlerFacade::RestartBackup(bool flag) {
    if (forwardsToPartner())
        return Partner::RestartBackup(flag);
    return true;
}

bool CrawlerFacade::RestartDiskCrawling() {
    if (forwardsToPartner())
        return Partner::RestartDiskCrawling();
    return true;
}

bool CrawlerFacade::NotifyServiceToWriteToPipe() {
    if (forwardsToPartner())
        return Partner::NotifyServiceToWriteToPipe();
    return true;
}

bool CrawlerFacade::IsBackupRunning() {
    if (forwardsToPartner())
        return Partner::IsBackupRunning();
    const auto adapter = currentAdapter();
    return adapter && adapter->isBackupRunning();
}

// Without an adapter, or while it has no progress state, the caller gets a value-initialized state
// and cannot tell the two apart.
KessaroNative::BackupProgressState CrawlerFacade::GetProgressInfo() {
    if (forwardsToPartner())
        return Partner::GetProgressInfo();
    const auto adapter = currentAdapter();
    if (!adapter)
        return {};
    return adapter->getProgressState().value_or(KessaroNative::BackupProgressState{});
}

// Without a progress state both outputs keep what the caller had in them, so they should be
// initialized beforehand. Either pointer may be null.
void CrawlerFacade::GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) {
    if (forwardsToPartner())
        return Partner::GetBackupProgressStats(done, remaining);
    const auto adapter = currentAdapter();
    const auto state = adapter ? adapter->getProgressState() : std::nullopt;
    if (!state)
        return;
    // Failed files count as done: with 10 files to back up, 6 uploaded and 1 failed, done is 7 and
    // remaining is 3.
    const std::int64_t finished = state->filesUploaded + state->filesFailed;
    if (done)
        *done = finished;
    if (remaining)
        *remaining = state->filesToBackUp - finished;
}

// The caller owns the returned object and ends it with Release, as its destructor is private. It
// is null under provider 2 without an adapter.
KessaroNative::Facade::CheckLogin* CrawlerFacade::CreateCheckLogin() {
    if (forwardsToPartner())
        return Partner::CreateCheckLogin();
    const auto adapter = currentAdapter();
    if (!adapter)
        return nullptr;
    // Check takes one event from this queue as the cause of a refusal, so older events have to be
    // gone before the login runs.
    adapter->drainEvents();
    // The object gets shares of the queue and the factory, so it can still be used after TearDown.
    return new KessaroImpl::CheckLogin(adapter->getEventQueue(), adapter->getOnlineActionFactory());
}

// Under provider 2 the buffer is left as it was when there is no adapter, so a caller cannot count
// on a terminating NUL. The other page getters behave the same.
void CrawlerFacade::GetSearchPageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetSearchPageURL");
    if (forwardsToPartner())
        return Partner::GetSearchPageURL(buffer, capacity);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    adapter->drainEvents();
    copyPageAddress(adapter->getSearchPageUrl(), buffer, capacity);
}

void CrawlerFacade::GetPurchasePageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetPurchasePageURL");
    if (forwardsToPartner())
        return Partner::GetPurchasePageURL(buffer, capacity);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    adapter->drainEvents();
    copyPageAddress(adapter->getPurchasePageUrl(), buffer, capacity);
}

void CrawlerFacade::GetMyAccountPageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetMyAccountPageURL");
    if (forwardsToPartner())
        return Partner::GetMyAccountPageURL(buffer, capacity);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    adapter->drainEvents();
    copyPageAddress(adapter->getMyAccountPageUrl(), buffer, capacity);
}

void CrawlerFacade::GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetBuyMoreSpacePageURL");
    if (forwardsToPartner())
        return Partner::GetBuyMoreSpacePageURL(buffer, capacity);
    const auto adapter = currentAdapter();
    if (!adapter)
        return;
    adapter->drainEvents();
    // Provider 2 has no separate page for more space and gives the purchase page's address.
    copyPageAddress(adapter->getPurchasePageUrl(), buffer, capacity);
}

} // namespace KessaroAdapted
