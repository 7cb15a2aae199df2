/*
 * Keeps the settings, the script, the call recorder and the read positions of the scripted answers
 * in one state behind a mutex, and runs the log thread and the crawler process. Launch ends an
 * earlier run, starts the crawler and gives the thread copies of the scripted messages, so a
 * script must be set before its launch. The thread offers the messages to the subscriber, which is
 * kept under a second, recursive lock. Stop wakes and joins the thread, then ends the crawler. The
 * state mutex is not recursive, so public functions that use the state must not be called while it
 * is held.
 */
#include "platform/partner/stand_in_engine.h"

#include "platform/text/encoding.h"

#include <dlfcn.h>
#include <signal.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform::partner {

namespace {

// The lock guards the other fields. Each index counts the records already handed out, and a
// crawler id of 0 means that there is no process to end.
struct EngineState {
    std::mutex lock;
    StandInScript script;
    std::vector<RecordedCall> calls;
    std::u16string baseDomain;
    std::u16string login;
    std::u16string language;
    std::size_t progressIndex = 0;
    std::size_t boundProgressIndex = 0;
    std::size_t statsIndex = 0;
    bool running = false;
    pid_t crawler = 0;
    // The log thread: it owns nothing of the caller's and is joined by Stop.
    std::thread logThread;
    std::condition_variable wake;
    bool stopLogThread = false;
    // Starts as true so that a wait before any launch returns at once.
    bool logMessagesSent = true;
    std::condition_variable sent;
};

// Never freed, so that it outlives every caller's exit path. A host that unloads the
// library loses the last pointer to it: the leak checker is told that is meant.
template <typename T>
T* Immortal(T* object) {
#if defined(__SANITIZE_ADDRESS__)
    // Must run while the pointer is still at hand, since the checker looks the object up by its
    // address.
    __lsan_ignore_object(object);
#endif
    return object;
}

EngineState& State() {
    static EngineState* state = Immortal(new EngineState);
    return *state;
}

// Held while a subscriber is told of a message, so that no notify follows an unsubscribe.
std::recursive_mutex& SubscriberLock() {
    // Recursive so that a subscriber may unsubscribe from inside its own notify, on the thread
    // that already holds the lock.
    static std::recursive_mutex* lock = Immortal(new std::recursive_mutex);
    return *lock;
}
// Guarded by SubscriberLock, not by the state's mutex.
KessaroNative::LogNotification* subscriberSlot = nullptr;

std::filesystem::path LibraryFolder() {
    Dl_info info{};
    // Asks for the file that contains this very function, which is the library and not the program
    // that loaded it.
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

pid_t StartProgram(const std::filesystem::path& program) {
    const std::string file = program.string();
    char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number, not -1, and does not search PATH; 0 serves as "no
    // process" for the callers.
    if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

// A polite end first, then a forced one; the child is always reaped so that it does not
// linger in the process list.
void EndProgram(pid_t pid) {
    // kill with a pid of 0 would signal the caller's whole process group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 200 tries 10 ms apart give the program about two seconds to end before SIGKILL.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void SendLogMessages(std::vector<KessaroNative::CrawlerLogMessage> messages,
                     std::chrono::milliseconds interval) {
    EngineState& state = State();
    for (KessaroNative::CrawlerLogMessage& message : messages) {
        {
            std::unique_lock guard(state.lock);
            // This wait is both the pause between messages and the stop check: with an interval of
            // 0 it still tests the flag once before each message.
            if (state.wake.wait_for(guard, interval, [&] { return state.stopLogThread; }))
                break;
        }
        // The partner reports file events to whoever listens; a run subscribes a moment
        // after its launch, so each message waits a while for a subscriber.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                // The state's mutex is not held here, so a notify may call functions that take it,
                // such as Record.
                std::lock_guard subscriber(SubscriberLock());
                if (subscriberSlot) {
                    subscriberSlot->notify(&message, false);
                    break;
                }
            }
            std::unique_lock guard(state.lock);
            // Leaves only the inner loop. After the five seconds this message is dropped and the
            // next one gets its turn; after a stop, the wait at the top of the outer loop ends the
            // thread.
            if (std::chrono::steady_clock::now() >= deadline ||
                state.wake.wait_for(guard, std::chrono::milliseconds(1), [&] { return state.stopLogThread; }))
                break;
        }
    }
    std::lock_guard guard(state.lock);
    // Also reached when a stop cut the sending short, so that waiters are released then too.
    state.logMessagesSent = true;
    state.sent.notify_all();
}

// Expects the state's mutex held through the guard and returns with it held, but gives it up
// during the join because the log thread needs it to finish. State read before the call may be
// stale afterwards.
void JoinLogThread(std::unique_lock<std::mutex>& guard) {
    EngineState& state = State();
    if (!state.logThread.joinable())
        return;
    state.stopLogThread = true;
    state.wake.notify_all();
    std::thread thread = std::move(state.logThread);
    // A subscriber that stops the engine from inside its notify: the thread ends by itself.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    guard.unlock();
    thread.join();
    guard.lock();
}

std::string Join(const std::vector<std::string>& pieces, const char* separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        // The address test keeps the separator after an empty first piece: "" and "a" joined with
        // "," give ",a".
        if (!text.empty() || &piece != &pieces.front())
            text += separator;
        text += piece;
    }
    return text;
}

// Records A and B are handed out as A, B, B and so on; an empty list gives a default record and
// leaves the index alone. The caller holds the state's mutex, which guards both arguments.
template <class Record> Record NextOf(const std::vector<Record>& records, std::size_t& index) {
    if (records.empty())
        return Record{};
    const Record record = records[std::min(index, records.size() - 1)];
    ++index;
    return record;
}

} // namespace

std::string ArgumentText(const char16_t* text) {
    return text ? Utf16ToUtf8(text) : "null";
}

// A null list of 3 becomes "null/3", while a null entry inside a list becomes "null" between the
// commas.
std::string ArgumentText(const char16_t* const* list, int count) {
    if (!list)
        return "null/" + std::to_string(count);
    std::vector<std::string> texts;
    for (int index = 0; index < count; ++index)
        texts.push_back(ArgumentText(list[index]));
    return "[" + Join(texts, ",") + "]";
}

std::string ArgumentText(bool value) {
    return value ? "1" : "0";
}

// An int fits this overload and the bool one equally well, so callers must widen it first or the
// call is ambiguous.
std::string ArgumentText(std::int64_t value) {
    return std::to_string(value);
}

std::string ArgumentText(const void* pointer) {
    if (!pointer)
        return "null";
    std::ostringstream text;
    text << pointer;
    return text.str();
}

void Record(const char* function, std::initializer_list<std::string> arguments) {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.calls.push_back({function, Join(std::vector<std::string>(arguments), ", ")});
}

// Returns a copy, so a caller can read it without the lock while a test sets another script.
StandInScript CurrentScript() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.script;
}

void SetBaseDomain(const std::u16string& domain) {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.baseDomain = domain;
}

std::u16string BaseDomain() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.baseDomain;
}

void SetLogin(const std::u16string& login) {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.login = login;
}

std::u16string Login() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.login;
}

void SetLanguage(const std::u16string& language) {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.language = language;
}

std::u16string Language() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.language;
}

bool Launch(const std::u16string& crawlerProgram) {
    // Comes before the lock is taken, since Stop takes it itself. An earlier run is therefore
    // ended even when this launch is then refused.
    Stop();
    EngineState& state = State();
    std::unique_lock guard(state.lock);
    if (!state.script.launchResult)
        return false;
    if (state.script.startCrawler) {
        std::filesystem::path program(Utf16ToUtf8(crawlerProgram));
        // "Strelvin.exe" is looked for in the library's folder, while a name with a folder in it
        // is used as given.
        if (!program.has_parent_path())
            program = LibraryFolder() / program;
        state.crawler = StartProgram(program);
        if (state.crawler == 0)
            return false;
    }
    state.running = true;
    // Stop may have left this flag set, and a new thread would then quit before its first message.
    state.stopLogThread = false;
    state.logMessagesSent = false;
    state.logThread =
        std::thread(SendLogMessages, state.script.logMessages, state.script.logInterval);
    return true;
}

void Stop() {
    EngineState& state = State();
    std::unique_lock guard(state.lock);
    JoinLogThread(guard);
    state.running = false;
    // Taken out under the lock so that two stops cannot both end the same process; the wait for
    // its end, which can take seconds, runs unlocked.
    const pid_t crawler = std::exchange(state.crawler, 0);
    guard.unlock();
    EndProgram(crawler);
}

bool IsRunning() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    // A launch counts as running until Stop, whether or not a crawler was started.
    return state.running || state.script.isBackupRunning;
}

KessaroNative::BackupProgressState NextProgress() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return NextOf(state.script.progress, state.progressIndex);
}

KessaroNative::BoundBackupProgressState NextBoundProgress() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return NextOf(state.script.boundProgress, state.boundProgressIndex);
}

std::pair<std::int64_t, std::int64_t> NextStats() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return NextOf(state.script.stats, state.statsIndex);
}

void Subscribe(KessaroNative::LogNotification* subscriber) {
    std::lock_guard guard(SubscriberLock());
    subscriberSlot = subscriber;
}

// Waits for a notify in progress on another thread, so afterwards the caller may destroy the
// subscriber.
void Unsubscribe() {
    std::lock_guard guard(SubscriberLock());
    subscriberSlot = nullptr;
}

void CopyToBuffer(const std::u16string& text, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return;
    // With a capacity of 4, "abcdef" is stored as "abc" and the closing NUL; a capacity of 1
    // stores the NUL alone.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = u'\0';
}

void ResetStandIn() {
    // Both calls take their own locks, so they come before the guard; the log thread is joined
    // before the script and the flags are reset.
    Stop();
    Unsubscribe();
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.script = StandInScript{};
    state.calls.clear();
    state.baseDomain.clear();
    state.login.clear();
    state.language.clear();
    state.progressIndex = state.boundProgressIndex = state.statsIndex = 0;
    state.logMessagesSent = true;
}

void SetScript(const StandInScript& script) {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.script = script;
    // A new script is read from its first records again. A log thread already running keeps the
    // messages and interval it was started with.
    state.progressIndex = state.boundProgressIndex = state.statsIndex = 0;
}

std::vector<RecordedCall> RecordedCalls() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.calls;
}

void ClearRecordedCalls() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    state.calls.clear();
}

bool WaitForLogMessagesSent(std::chrono::milliseconds timeout) {
    EngineState& state = State();
    std::unique_lock guard(state.lock);
    return state.sent.wait_for(guard, timeout, [&] { return state.logMessagesSent; });
}

long CrawlerProcessId() {
    EngineState& state = State();
    std::lock_guard guard(state.lock);
    return state.crawler;
}

KessaroNative::CrawlerLogMessage MakeLogMessage(const std::u16string& path, const std::u16string& text,
                                                std::int32_t resultCode, std::int32_t messageType) {
    // The record starts zeroed, so progress stays 0 and the unused ends of both texts are NUL.
    KessaroNative::CrawlerLogMessage message;
    CopyToBuffer(path, message.path, KessaroNative::CrawlerLogMessage::pathCapacity);
    CopyToBuffer(text, message.text, KessaroNative::CrawlerLogMessage::textCapacity);
    message.resultCode = resultCode;
    message.messageType = messageType;
    return message;
}

} // namespace platform::partner
