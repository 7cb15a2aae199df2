// A stand-in for the online-backup plug-in: records every call with its arguments and
// answers what the test scripted. The scripting functions are exported next to the
// plug-in's own, for the tests to bind by name like the program binds the others.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct FakeState {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::map<std::string, int> settings;
    std::string text;
    bool cancelled = false;
    bool released = false;
    bool backupStarted = false;
    bool initStarted = false;
    std::string joined;
    // Pages scripted by kind, in place of the built-in ones.
    std::map<int, std::u16string> pages;
    // The loop of the plug-in's modal dialogs, as the test gives it: the real ones
    // run the host's messages while they show.
    void (*modalPump)() = nullptr;
};

FakeState& State() {
    static FakeState state;
    return state;
}

int Setting(const std::string& name, int fallback) {
    auto found = State().settings.find(name);
    return found == State().settings.end() ? fallback : found->second;
}

// UTF-16 to UTF-8, enough for the tests' texts.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const char16_t c = *text;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A double-NUL list as "[a|b]".
[[maybe_unused]] std::string List(const char16_t* list) {
    std::string out = "[";
    bool first = true;
    while (list && *list) {
        if (!first)
            out += "|";
        first = false;
        out += Narrow(list);
        while (*list)
            ++list;
        ++list;
    }
    return out + "]";
}

void Record(std::string line) {
    State().log.push_back(std::move(line));
}

// A modal dialog's messages, run without the state's lock: a host's handler may call back in.
void RunModalLoop(std::unique_lock<std::mutex>& guard) {
    void (*pump)() = State().modalPump;
    if (pump == nullptr)
        return;
    guard.unlock();
    pump();
    guard.lock();
}

} // namespace

FAKE_EXPORT int KessaroInitialize(const char16_t* edition, const char16_t* profileName, const char16_t* login,
                                  const char16_t* password, const char16_t* dataFolder, const char16_t* device,
                                  int languageCode, int onlineProvider) {
    std::unique_lock guard(State().lock);
    Record("init edition=" + Narrow(edition) + " profile=" + Narrow(profileName) + " login=" + Narrow(login) +
           " password=" + Narrow(password) + " folder=" + Narrow(dataFolder) + " device=" + Narrow(device) +
           " language=" + std::to_string(languageCode) + " provider=" + std::to_string(onlineProvider));
    State().initStarted = true;
    State().changed.notify_all();
    // A plug-in hanging in its initialisation, until the test releases it.
    if (Setting("block_init", 0))
        State().changed.wait(guard, [] { return State().released; });
    return Setting("init", 1);
}

#ifndef FAKE_NUBILO_WITHOUT_WINDOW_EXPORTS
// The account creation: answers the scripted "account" (1 created) and, when created,
// fills the buffers with "newuser" and "s3cret-pw" (unless scripted "account_blank").
FAKE_EXPORT int KessaroCreateAccountDlg(char16_t* login, char16_t* password, void*) {
    std::unique_lock guard(State().lock);
    Record("create account login=" + Narrow(login));
    RunModalLoop(guard);
    const int answer = Setting("account", 1);
    if (answer == 1 && !Setting("account_blank", 0)) {
        std::memcpy(login, u"newuser", sizeof(u"newuser"));
        std::memcpy(password, u"s3cret-pw", sizeof(u"s3cret-pw"));
    }
    return answer;
}

// The online pages: the search page relative to the online application, the account
// page absolute, the buy-more-space page over plain http, or the page scripted for the
// kind; other kinds leave the buffer. As the plug-in does, a page longer than the buffer
// is cut to it, and a missing argument or an empty buffer gets nothing.
FAKE_EXPORT void KessaroGetWebPage(char16_t* buffer, int* size, short* kind) {
    std::unique_lock guard(State().lock);
    Record("web page " + std::to_string(kind ? *kind : -1));
    if (buffer == nullptr || size == nullptr || kind == nullptr || *size <= 0)
        return;
    std::u16string page;
    if (auto scripted = State().pages.find(*kind); scripted != State().pages.end()) {
        page = scripted->second;
    } else {
        switch (*kind) {
        case 0:
            page = u"search/files";
            break;
        case 1:
            page = u"https://account.example.org/mine";
            break;
        case 3:
            page = u"http://shop.example.org/more";
            break;
        default:
            return;
        }
    }
    const std::size_t length = std::min(page.size(), static_cast<std::size_t>(*size - 1));
    std::char_traits<char16_t>::copy(buffer, page.data(), length);
    buffer[length] = u'\0';
}
#endif

FAKE_EXPORT void KessaroTerminate() {
    std::lock_guard guard(State().lock);
    Record("terminate");
}

FAKE_EXPORT int KessaroMigrateDlg(const char16_t* login, char* answer, void*) {
    std::unique_lock guard(State().lock);
    Record("migrate login=" + Narrow(login));
    RunModalLoop(guard);
    if (Setting("migrate_fill", 0))
        std::memset(answer, 'x', 520); // the whole buffer, no NUL
    else
        std::strncpy(answer, State().text.c_str(), 519);
    return Setting("migrate", 7);
}

#ifndef FAKE_NUBILO_WITHOUT_BACKUP
FAKE_EXPORT int KessaroBackupOnline(char16_t* login, char16_t* password, const char16_t* folders,
                                    const char16_t* extensions, const char16_t* excludedFolders, void*) {
    std::unique_lock guard(State().lock);
    Record("backup login=" + Narrow(login) + " password=" + Narrow(password) + " folders=" + List(folders) +
           " extensions=" + List(extensions) + " excluded=" + List(excludedFolders));
    State().backupStarted = true;
    State().changed.notify_all();
    if (Setting("block", 0)) {
        // Until cancelled, or (ignoring the cancel) until the test releases it.
        const bool ignoreCancel = Setting("ignore_cancel", 0) != 0;
        State().changed.wait(guard, [&] { return State().released || (!ignoreCancel && State().cancelled); });
    }
    if (Setting("new_password", 0)) {
        const std::u16string value(State().text.begin(), State().text.end());
        std::memcpy(password, value.c_str(), (value.size() + 1) * sizeof(char16_t));
    }
    if (Setting("unterminated", 0)) {
        for (int i = 0; i < 260; ++i)
            password[i] = u'x';
    }
    // A plug-in that ignores the cancel answers as if none came.
    return State().cancelled && !Setting("ignore_cancel", 0) ? 1 : Setting("backup", 0);
}
#endif

FAKE_EXPORT int KessaroBackupCancel() {
    std::lock_guard guard(State().lock);
    Record("cancel");
    State().cancelled = true;
    State().changed.notify_all();
    return 0;
}

// --- scripting, for the tests

FAKE_EXPORT void FakeNubiloReset() {
    std::lock_guard guard(State().lock);
    State().log.clear();
    State().settings.clear();
    State().text.clear();
    State().cancelled = false;
    State().released = false;
    State().backupStarted = false;
    State().initStarted = false;
    State().modalPump = nullptr;
    State().pages.clear();
}

FAKE_EXPORT void FakeNubiloSet(const char* name, int value) {
    std::lock_guard guard(State().lock);
    State().settings[name] = value;
}

FAKE_EXPORT void FakeNubiloSetModalPump(void (*pump)()) {
    std::lock_guard guard(State().lock);
    State().modalPump = pump;
}

FAKE_EXPORT void FakeNubiloSetText(const char* text) {
    std::lock_guard guard(State().lock);
    State().text = text;
}

// The page the plug-in gives for a kind from now on (ASCII).
FAKE_EXPORT void FakeNubiloSetWebPage(int kind, const char* page) {
    std::lock_guard guard(State().lock);
    State().pages[kind] = std::u16string(page, page + std::strlen(page));
}

// The calls so far, one a line; valid until the next call of this function.
FAKE_EXPORT const char* FakeNubiloLog() {
    std::lock_guard guard(State().lock);
    State().joined.clear();
    for (const std::string& line : State().log)
        State().joined += line + "\n";
    return State().joined.c_str();
}

FAKE_EXPORT void FakeNubiloRelease() {
    std::lock_guard guard(State().lock);
    State().released = true;
    State().changed.notify_all();
}

// Waits until a backup call has begun.
FAKE_EXPORT void FakeNubiloWaitForBackup() {
    std::unique_lock guard(State().lock);
    State().changed.wait(guard, [] { return State().backupStarted; });
}

// Waits until an initialisation call has begun.
FAKE_EXPORT void FakeNubiloWaitForInit() {
    std::unique_lock guard(State().lock);
    State().changed.wait(guard, [] { return State().initStarted; });
}
