/*
 * Holds what the plug-in's functions share within the process. Settings and State are handed out
 * by reference without a lock, so their users must take turns. The dialog window, the progress
 * dialog and the sleep function sit behind one mutex, because other threads reach them while a
 * dialog runs.
 */
#include "nubilo/core/plugin_state.h"

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "platform/text/encoding.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace nubilo {

namespace {

std::array<unsigned char, 16> KeyFromHex(const char* hex) {
    std::array<unsigned char, 16> key{};
    // Two digits make one byte, so "0aff" gives 0x0a and 0xff. Reading stops at the end of a
    // shorter text, and a pair that does not start as a hex number makes std::stoi throw.
    for (std::size_t i = 0; i < key.size() && hex[2 * i] != 0 && hex[2 * i + 1] != 0; ++i)
        key[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return key;
}

// The environment may name other services (a test host points the plug-in at its fakes).
std::u16string FromEnvironment(const char* name, std::u16string fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value != nullptr && *value != 0 ? platform::Utf8ToUtf16(value) : fallback;
}

PluginSettings DefaultSettings() {
    PluginSettings settings;
    settings.baseDomain = FromEnvironment("TESSARO_NUBILO_BASE_DOMAIN", platform::Utf8ToUtf16(NUBILO_BASE_DOMAIN));
    settings.supportSite = FromEnvironment("TESSARO_NUBILO_SUPPORT_SITE", GetSupportHost());
    settings.signingText = NUBILO_MIGRATION_SIGNING_TEXT;
    settings.migrationKey = KeyFromHex(NUBILO_MIGRATION_KEY);
    return settings;
}

// "TESSARO_NUBILO_WAIT_PERCENT" shortens every wait of the plug-in (a test host that
// loads the library cannot reach its sleep function); 100 unless set to 0 to 100.
int WaitPercent() {
    // Read once, at the first real wait; later changes to the variable have no effect.
    static const int percent = [] {
        const char* value = std::getenv("TESSARO_NUBILO_WAIT_PERCENT");
        if (value == nullptr)
            return 100;
        const int parsed = std::atoi(value);
        return parsed >= 0 && parsed <= 100 ? parsed : 100;
    }();
    return percent;
}

struct SharedState {
    std::mutex mutex;
    HWND lastDialogWindow = nullptr;
    std::shared_ptr<CGeneralProgress> currentProgress;
    SleepFunction sleep;
};

SharedState& Shared() {
    static auto* shared = new SharedState; // used by threads that may outlive statics
    return *shared;
}

} // namespace

PluginSettings& Settings() {
    static PluginSettings settings = DefaultSettings();
    return settings;
}

PluginState& State() {
    static PluginState state;
    return state;
}

HWND LastDialogWindow() {
    std::lock_guard lock(Shared().mutex);
    return Shared().lastDialogWindow;
}

void SetLastDialogWindow(HWND window) {
    std::lock_guard lock(Shared().mutex);
    Shared().lastDialogWindow = window;
}

std::shared_ptr<CGeneralProgress> CurrentProgress() {
    std::lock_guard lock(Shared().mutex);
    return Shared().currentProgress;
}

void SetCurrentProgress(std::shared_ptr<CGeneralProgress> progress) {
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the old dialog's destructor runs with the mutex free and may use these functions.
    std::shared_ptr<CGeneralProgress> previous;
    std::lock_guard lock(Shared().mutex);
    previous = std::move(Shared().currentProgress);
    Shared().currentProgress = std::move(progress);
}

void PluginSleep(DWORD milliseconds) {
    SleepFunction sleep;
    {
        std::lock_guard lock(Shared().mutex);
        sleep = Shared().sleep;
    }
    // Called without the mutex, so other threads can use the shared state during a wait.
    if (sleep) {
        sleep(milliseconds);
        return;
    }
    // Multiplied before dividing, since whole milliseconds would lose the fraction: 50 ms at 20
    // percent is 1000 / 100 = 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds) * WaitPercent() / 100);
}

SleepFunction SetSleepFunction(SleepFunction sleep) {
    std::lock_guard lock(Shared().mutex);
    std::swap(Shared().sleep, sleep);
    return sleep;
}

void ResetPluginState() {
    // The sleep function is not reset here, while the settings are read from the environment
    // again.
    State() = PluginState{};
    Settings() = DefaultSettings();
    SetLastDialogWindow(nullptr);
    SetCurrentProgress(nullptr);
}

} // namespace nubilo
