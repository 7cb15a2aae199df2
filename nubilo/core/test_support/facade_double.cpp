/*
 * Stands in for the engine in tests: a facade call first goes through one recording step, which
 * may throw, and then gives its scripted answer. Login checks are separate heap objects that
 * report back to the double's counters. The records and counters share one mutex that is not
 * recursive, so methods lock it only after the recording step has returned. A second class
 * replaces the sleep function, so that waits are noted and not slept.
 */
#include "nubilo/core/test_support/facade_double.h"

#include "nubilo/core/plugin_state.h"

#include <algorithm>
#include <stdexcept>

namespace nubilo::testing {

// Created by CreateCheckLogin and deleted by its own Release. It holds a copy of the scripted
// outcome, so each check counts down its own polls; a use before Check is counted in the owner,
// not thrown.
class FacadeDouble::CheckLoginDouble final : public KessaroNative::Facade::CheckLogin {
public:
    CheckLoginDouble(FacadeDouble& owner, LoginOutcome outcome) : owner_(owner), outcome_(outcome) {}

    void Spare() override { Use(); }
    bool IsFinished() override {
        Use();
        if (!checked_)
            return false;
        // With pollsUntilFinished at 2, the first two polls after Check answer false and the third
        // true. Polls before Check return above and use up none.
        if (outcome_.pollsUntilFinished > 0) {
            --outcome_.pollsUntilFinished;
            return false;
        }
        return true;
    }
    // The comma operator runs Use first, so a premature read is counted even though a value is
    // still returned.
    bool GetServerError() override { return Use(), outcome_.serverError; }
    bool GetNetworkError() override { return Use(), outcome_.networkError; }
    KessaroNative::Facade::UserAuthError GetUserAuthError() override { return Use(), outcome_.authError; }
    bool IsLoggedIn() override { return Use(), outcome_.loggedIn; }
    void Check(const char16_t*, const char16_t*) override { checked_ = true; }
    void Release() override {
        {
            std::lock_guard lock(owner_.mutex_);
            --owner_.openCheckLogins_;
        }
        // The object is gone after this, so the owner's count has to be lowered first.
        delete this;
    }

private:
    void Use() {
        // Before Check the object has no outcome: reading one is a misuse.
        if (!checked_) {
            std::lock_guard lock(owner_.mutex_);
            ++owner_.checkLoginMisuses_;
        }
    }

    FacadeDouble& owner_;
    LoginOutcome outcome_;
    bool checked_ = false;
};

// inPlace_ is the last member, so it is built after the mutex and the records and destroyed before
// them.
FacadeDouble::FacadeDouble() : inPlace_(*this) {}

FacadeDouble::~FacadeDouble() = default;

// Records before it refuses, so a call that throws still appears in Calls. The provider check
// comes first: without a provider, a function named in failingFunction raises the logic_error, not
// its own failure.
void FacadeDouble::Enter(const std::string& name, std::vector<std::u16string> texts) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
    texts_.emplace_back(name, std::move(texts));
    if (name != "SetOnlineProvider" && provider_ == -1)
        throw std::logic_error("Call CrawlerFacade::SetOnlineProvider first!");
    // Compared with the recorded name, which for some calls depends on the argument:
    // "SetEnableFileSystemWatch" does not match a call that passes true.
    if (name == failingFunction)
        throw std::runtime_error(name + " failed");
}

std::vector<std::string> FacadeDouble::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FacadeDouble::CallsNamed(const std::string& name) const {
    const auto calls = Calls();
    // The first occurrence counts: after A, B, A, C, asking for A gives B, A, C. A name that was
    // not called and one that was called last both give an empty list.
    const auto found = std::find(calls.begin(), calls.end(), name);
    if (found == calls.end())
        return {};
    return {found + 1, calls.end()};
}

std::vector<std::vector<std::u16string>> FacadeDouble::ListsPassed() const {
    std::lock_guard lock(mutex_);
    return lists_;
}

// Joins the texts of all matching calls into one flat list, so two SetCredentials calls give four
// entries: login, password, login, password.
std::vector<std::u16string> FacadeDouble::TextsPassed(const std::string& function) const {
    std::lock_guard lock(mutex_);
    std::vector<std::u16string> texts;
    for (const auto& [name, values] : texts_) {
        if (name == function)
            texts.insert(texts.end(), values.begin(), values.end());
    }
    return texts;
}

int FacadeDouble::OpenCheckLogins() const {
    std::lock_guard lock(mutex_);
    return openCheckLogins_;
}

int FacadeDouble::CheckLoginMisuses() const {
    std::lock_guard lock(mutex_);
    return checkLoginMisuses_;
}

KessaroAdapted::LogSubscriber* FacadeDouble::LogSubscriber() const {
    std::lock_guard lock(mutex_);
    return logSubscriber_;
}

// Keeps the chosen provider, the login check counters and the log subscriber, so a test can set
// up, clear, and go on without choosing a provider again.
void FacadeDouble::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    texts_.clear();
    lists_.clear();
}

void FacadeDouble::SetOnlineProvider(int provider) {
    Enter("SetOnlineProvider");
    // Checked after Enter, so a bad provider is recorded too, while provider_ keeps its earlier
    // value.
    if (provider != 1 && provider != 2)
        throw std::invalid_argument("bad online provider");
    std::lock_guard lock(mutex_);
    provider_ = provider;
}

void FacadeDouble::InitializeKessaro(bool, const char16_t* dataFolder) {
    Enter("InitializeKessaro", {dataFolder != nullptr ? dataFolder : u""});
}

void FacadeDouble::TearDown() {
    Enter("TearDown");
}

int FacadeDouble::GetBuildNumber() {
    Enter("GetBuildNumber");
    return buildNumber;
}

void FacadeDouble::SetBaseDomainName(const char16_t* domain) {
    Enter("SetBaseDomainName", {domain});
}

void FacadeDouble::SetEnableFileSystemWatch(bool enable) {
    Enter(enable ? "SetEnableFileSystemWatch(true)" : "SetEnableFileSystemWatch");
}

void FacadeDouble::SubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) {
    Enter("SubscribeToLogMessages");
    std::lock_guard lock(mutex_);
    logSubscriber_ = subscriber;
}

void FacadeDouble::UnSubscribeToLogMessages(KessaroAdapted::LogSubscriber*) {
    Enter("UnSubscribeToLogMessages");
    std::lock_guard lock(mutex_);
    // Cleared whichever subscriber is passed in.
    logSubscriber_ = nullptr;
}

void FacadeDouble::SubscribeToStatusChanges(KessaroAdapted::StatusSubscriber*) {
    Enter("SubscribeToStatusChanges");
}

void FacadeDouble::UnSubscribeToStatusChanges(KessaroAdapted::StatusSubscriber*) {
    Enter("UnSubscribeToStatusChanges");
}

void FacadeDouble::SetUserLanguage(const char16_t* language) {
    Enter("SetUserLanguage", {language});
}

void FacadeDouble::SetCredentials(const char16_t* login, const char16_t* password) {
    Enter("SetCredentials", {login, password});
}

void FacadeDouble::SetProfileName(const char16_t* profileName) {
    Enter("SetProfileName", {profileName});
}

void FacadeDouble::SetBackupMode(KessaroNative::BackupMode mode) {
    Enter(mode == KessaroNative::BackupModeCustom ? "SetBackupMode" : "SetBackupMode(other)");
}

// Copies the strings, so the record does not depend on the caller's array afterwards. A call that
// Enter refuses adds no list.
void FacadeDouble::List(const std::string& name, const char16_t** list, int count) {
    Enter(name);
    std::vector<std::u16string> copied;
    for (int i = 0; i < count; ++i)
        copied.emplace_back(list[i]);
    std::lock_guard lock(mutex_);
    lists_.push_back(std::move(copied));
}

void FacadeDouble::SetBackupFolders(const char16_t** folders, int count) {
    List("SetBackupFolders", folders, count);
}

void FacadeDouble::SetBackupFoldersToExclude(const char16_t** folders, int count) {
    List("SetBackupFoldersToExclude", folders, count);
}

void FacadeDouble::SetExtensionToBackupFilter(const char16_t** extensions, int count) {
    List("SetExtensionToBackupFilter", extensions, count);
}

void FacadeDouble::ApplyConfiguration(bool) {
    Enter("ApplyConfiguration");
}

bool FacadeDouble::LaunchKessaro(bool, bool, const char16_t* programName) {
    Enter("LaunchKessaro", {programName});
    return launchSucceeds;
}

void FacadeDouble::StopKessaro() {
    Enter("StopKessaro");
}

bool FacadeDouble::RestartBackup(bool) {
    Enter("RestartBackup");
    return true;
}

bool FacadeDouble::RestartDiskCrawling() {
    Enter("RestartDiskCrawling");
    return true;
}

bool FacadeDouble::NotifyServiceToWriteToPipe() {
    Enter("NotifyServiceToWriteToPipe");
    return pipeSucceeds;
}

bool FacadeDouble::IsBackupRunning() {
    Enter("IsBackupRunning");
    return backupRunning;
}

KessaroNative::BackupProgressState FacadeDouble::GetProgressInfo() {
    Enter("GetProgressInfo");
    std::lock_guard lock(mutex_);
    if (progress.empty())
        return {};
    KessaroNative::BackupProgressState state = progress.front();
    // The last state is not removed: with A and B scripted, the calls return A, B, B and so on.
    if (progress.size() > 1)
        progress.pop_front();
    return state;
}

void FacadeDouble::GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) {
    Enter("GetBackupProgressStats");
    std::lock_guard lock(mutex_);
    // Starting from 2, the first call leaves 1 and the second reaches 0 and clears the remaining
    // count, which then stays 0. The default of -1 fails the first test and never counts.
    if (statsCallsUntilNothingRemains > 0 && --statsCallsUntilNothingRemains == 0)
        statsRemaining = 0;
    *done = statsDone;
    *remaining = statsRemaining;
}

KessaroNative::Facade::CheckLogin* FacadeDouble::CreateCheckLogin() {
    Enter("CreateCheckLogin");
    // Returns before the count goes up, since a null check will never be released.
    if (noCheckLogin)
        return nullptr;
    std::lock_guard lock(mutex_);
    ++openCheckLogins_;
    return new CheckLoginDouble(*this, login);
}

void FacadeDouble::CopyPage(char16_t* buffer, int capacity) {
    if (capacity <= 0)
        return;
    // Keeps one place for the terminator: a capacity of 5 takes at most 4 characters of the
    // address. A capacity of 0 or less has no room even for that, hence the return above.
    const std::size_t length = std::min(pageAddress.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(pageAddress.data(), length, buffer);
    buffer[length] = 0;
}

void FacadeDouble::GetSearchPageURL(char16_t* buffer, int capacity) {
    Enter("GetSearchPageURL");
    CopyPage(buffer, capacity);
}

void FacadeDouble::GetPurchasePageURL(char16_t* buffer, int capacity) {
    Enter("GetPurchasePageURL");
    CopyPage(buffer, capacity);
}

void FacadeDouble::GetMyAccountPageURL(char16_t* buffer, int capacity) {
    Enter("GetMyAccountPageURL");
    CopyPage(buffer, capacity);
}

void FacadeDouble::GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) {
    Enter("GetBuyMoreSpacePageURL");
    CopyPage(buffer, capacity);
}

int FacadeDouble::CreateOnlineAccount(const char16_t* email, const char16_t* password) {
    Enter("CreateOnlineAccount", {email, password});
    return accountCreationResult;
}

InstantSleep::InstantSleep() {
    // The function holds this, so it must not stay installed once the object is gone; the
    // destructor takes it out.
    SetSleepFunction([this](DWORD milliseconds) {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(milliseconds);
        }
        // Called after the lock is released, so the callback can use Count without blocking on the
        // same mutex.
        if (onSleep)
            onSleep(milliseconds);
    });
}

InstantSleep::~InstantSleep() {
    SetSleepFunction(nullptr);
}

int InstantSleep::Count(DWORD milliseconds) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(waits_.begin(), waits_.end(), milliseconds));
}

} // namespace nubilo::testing
