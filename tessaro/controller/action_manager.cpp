/*
 * Runs an online backup through a plug-in library: it loads and initialises the plug-in, collects
 * the account, the folders, the extensions and the subfolders to leave out, and hands them over in
 * one blocking call. A backup thread works under the lock of a state object it shares with the
 * controller and releases that lock around the long steps; after taking it back it looks whether
 * the controller has left before it touches a member. Cancelling calls the plug-in and raises
 * flags, one of which the folder walk polls. The account lives in one settings file, the user's
 * choice of folders and file kinds in another. The controller's end cancels, waits for a limited
 * time, and then joins its threads or lets them go.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/modules.h"
#include "platform/win32/time.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/file_sync_option.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/update/update_decorators.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace {

using Strings = std::list<std::u16string>;

// The plug-in's exports as bound.
using KessaroInitializeFunction = int (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                          const char16_t*, const char16_t*, int, int);
using KessaroMigrateDlgFunction = int (*)(const char16_t*, char*, HWND);
using KessaroBackupOnlineFunction = int (*)(char16_t*, char16_t*, const char16_t*, const char16_t*,
                                            const char16_t*, HWND);
using KessaroVoidFunction = void (*)();
using KessaroIntFunction = int (*)();

constexpr int FileKind = 512;
// An extension list holding just this word means that nothing may be backed up: BackupOnlineUsing
// then returns before it calls the plug-in's backup.
constexpr char16_t NoExtensionAllowed[] = u"noextensionallowed";

// A static inside a function is built at its first use, so a controller made during the program's
// static initialisation still finds it ready.
std::atomic<ActionManager*>& CurrentController() {
    static std::atomic<ActionManager*> current{nullptr};
    return current;
}

// Held by whoever follows the current controller's pointer, and by a controller's end while
// it withdraws itself, so the pointer is never followed into a controller being freed.
std::mutex& CurrentControllerLock() {
    static std::mutex lock;
    return lock;
}

// Counts the threads started by StartBackupOnlineThread across all controllers, so a thread left
// running by a controller that has ended still shows in BackupThreadsAlive.
std::atomic<int>& AliveBackupThreads() {
    static std::atomic<int> alive{0};
    return alive;
}

std::mutex& InitialisationLock() {
    // The process-wide lock of the plug-in's initialisation, and the values it guards.
    static std::mutex lock;
    return lock;
}

// Gives null for a missing module as well as a missing export, so callers test one pointer. The
// cast checks nothing: the function types above must match the plug-in's exports exactly.
template <typename Function> Function Bind(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
}

std::u16string SettingsFile(const std::u16string& folder) {
    return folder + u"\\settings.kro";
}

std::list<std::u16string> SplitOn(const std::u16string& text, char16_t separator) {
    std::list<std::u16string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A search without a hit is clipped to the text's size, so the last part needs no
        // separator and start then passes the size and ends the loop. Empty parts are dropped:
        // "a;;b" gives "a" and "b", and an empty text gives nothing.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A value the plug-in's buffers cannot hold whole: refused rather than cut.
bool FitsCredentialBuffer(const std::u16string& value) {
    // The comparison is strict because one place must remain for the closing NUL.
    return value.size() < OnlineCredentialBufferLength;
}

// The text the plug-in left in one of its buffers; nothing when it left no NUL there.
std::optional<std::u16string> TerminatedText(const std::vector<char16_t>& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
    if (end == buffer.end())
        return std::nullopt;
    return std::u16string(buffer.begin(), end);
}

std::optional<int>& UpdateProviderForTests() {
    static std::optional<int> provider;
    return provider;
}


} // namespace

// ---------------------------------------------------------------------------
// Lists and the folder walk

std::u16string BuildDoubleNulList(const std::list<std::u16string>& strings) {
    // The strings "a" and "b" become a, NUL, b, NUL, NUL. For an empty list the buffer holds one
    // NUL, and c_str() supplies the second.
    std::u16string buffer;
    for (const std::u16string& text : strings) {
        buffer += text;
        buffer.push_back(u'\0');
    }
    buffer.push_back(u'\0');
    return buffer;
}

void CollectExcludedFolders(const std::list<std::u16string>& chosen, std::list<std::u16string>& excluded,
                            StopTest stop) {
    for (const std::u16string& folder : chosen)
        CollectSubfolders(folder, excluded, chosen, stop);
}

// Adds the subfolders at all depths below the folder unless they are chosen themselves or already
// listed. With A and A\B chosen, and A\C and A\B\D on the disk, the list receives A\C and A\B\D. A
// chosen subfolder is still walked, since its own subfolders are not chosen by that. Paths are
// compared as exact text without a closing backslash, so the chosen ones must be written that way.
void CollectSubfolders(const std::u16string& folder, std::list<std::u16string>& excluded,
                       const std::list<std::u16string>& chosen, StopTest stop) {
    std::u16string path = folder;
    if (path.empty() || path.back() != u'\\')
        path += u'\\';
    DIR* listing = opendir(platform::ToLinuxPath(path).c_str());
    // A folder that cannot be opened adds nothing and reports nothing; the walk goes on with its
    // neighbours.
    if (!listing)
        return;
    // The descriptor belongs to the listing and is closed with it by closedir. It lets fstatat
    // look an entry up by its bare name.
    const int descriptor = dirfd(listing);
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // A link to a folder is no folder of the tree: a walk through it could loop.
        struct stat status {};
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const std::u16string child = path + platform::Utf8ToUtf16(name);
        const auto contains = [&](const std::list<std::u16string>& list) {
            return std::find(list.begin(), list.end(), child) != list.end();
        };
        if (!contains(excluded) && !contains(chosen))
            excluded.push_back(child);
        // The parent's listing stays open during the recursion, so the walk holds one open folder
        // per level of depth.
        CollectSubfolders(child, excluded, chosen, stop);
        // Leaves by break, not by return, so that closedir still runs. Each caller up the
        // recursion asks again after its child returns and ends its own loop.
        if (stop && stop())
            break;
    }
    closedir(listing);
}

bool IsBackupCancelRequested() {
    std::lock_guard guard(CurrentControllerLock());
    ActionManager* controller = CurrentController().load();
    return controller && controller->cCancelRequested.load();
}

// ---------------------------------------------------------------------------
// The online options file

std::list<std::u16string> SplitList(const std::u16string& text) {
    // Blanks around a piece are cut, and a piece of nothing but blanks is dropped: " doc ; ; my
    // file" gives "doc" and "my file".
    std::list<std::u16string> pieces;
    for (std::u16string& piece : SplitOn(text, u';')) {
        const std::size_t first = piece.find_first_not_of(u" \t");
        if (first == std::u16string::npos)
            continue;
        const std::size_t last = piece.find_last_not_of(u" \t");
        pieces.push_back(piece.substr(first, last - first + 1));
    }
    return pieces;
}

COptionsOnline::COptionsOnline(const std::u16string& folder, const std::u16string& fileName)
    : COptionsOnline(folder + u"\\" + fileName) {}

// Filling the map here puts all nine keys in place. LoadOnlineOptions walks the keys it finds in
// the map, so a key missing from it would never be read.
COptionsOnline::COptionsOnline(std::u16string file) : cPath(std::move(file)) { SetAllKinds(0); }

void COptionsOnline::SetAllKinds(unsigned value) {
    for (const char16_t* key : {u"ALL", u"DOC", u"XLS", u"PPT", u"PIC", u"MUS", u"VID", u"ARC", u"CUSTOM"})
        cKinds[key] = value;
}

bool COptionsOnline::Kind(const char16_t* key) const {
    const auto found = cKinds.find(key);
    return found != cKinds.end() && found->second != 0;
}

int COptionsOnline::LoadOnlineOptions() {
    COptionTolvane file;
    if (const int result = file.Open(cPath); result != OPTION_OK) {
        file.Close(OptionCloseWithoutSaving);
        return result;
    }
    std::uint32_t marker = 0;
    // A missing OPT0 counts as 0. With 0 the kinds and both texts keep the values they had before
    // the call, and the result is still 0, so the marker is what tells a saved choice from none.
    cSavedMarker = file.GetOptionEncrypted(u"OPT0", &marker) == OPTION_OK ? marker : 0;
    if (cSavedMarker != 0) {
        // ALL comes first in the map's order: when it is on, every kind is.
        bool all = false;
        for (auto& [key, value] : cKinds) {
            std::int32_t stored = 0;
            value = file.GetOption(key, &stored) == OPTION_OK ? static_cast<unsigned>(stored) : 0;
            // The kinds after ALL are left unread here; SetAllKinds(1) below overwrites them all.
            if (key == u"ALL" && value != 0) {
                all = true;
                break;
            }
        }
        if (all)
            SetAllKinds(1);
        // Cleared first, so that an option missing from the file cannot leave text from an earlier
        // load.
        cFolderText.clear();
        cCustomExtensionText.clear();
        file.GetOptionEncrypted(u"OPT1", &cFolderText);
        file.GetOptionEncrypted(u"OPT2", &cCustomExtensionText);
    }
    file.Close(OptionCloseWithoutSaving);
    return 0;
}

int COptionsOnline::SaveOnlineOptions() {
    COptionTolvane file;
    if (const int result = file.Open(cPath); result != OPTION_OK) {
        file.Close(OptionCloseWithoutSaving);
        return result;
    }
    // Without this marker LoadOnlineOptions would ignore everything else written here.
    file.SetOptionEncrypted(u"OPT0", 1);
    for (const auto& [key, value] : cKinds)
        file.SetOption(key, static_cast<std::int32_t>(value));
    file.SetOptionEncrypted(u"OPT1", cFolderText);
    file.SetOptionEncrypted(u"OPT2", cCustomExtensionText);
    // A file that could not be written (disk full) is no saved record.
    if (const int saved = file.Close(OptionCloseAfterSaving); saved != OPTION_OK) {
        file.Close(OptionCloseWithoutSaving);
        return saved;
    }
    // Set after the file has been written, so a failed save does not make the object claim a
    // record on disk.
    cSavedMarker = 1;
    return 0;
}

std::list<std::u16string> COptionsOnline::GetFolderList() const {
    return SplitList(cFolderText);
}

void COptionsOnline::AppendKindExtensions(int kind, std::list<std::u16string>& list) {
    tvnSync::CFileSyncOption options;
    for (const std::u16string& extension : options.GetExtensionsOfCategory(kind))
        list.push_back(extension);
}

std::list<std::u16string> COptionsOnline::GetExtensionList() const {
    std::list<std::u16string> extensions;
    // With ALL on, the list is empty instead of naming each extension. BackupOnlineUsing passes an
    // empty list on to the plug-in and does not take it as a reason to stop.
    if (GetALL())
        return extensions;
    // The numbers are the categories that CFileSyncOption is asked for. CUSTOM has none, because
    // its extensions come from the user's own text below.
    const std::pair<const char16_t*, int> kinds[] = {{u"DOC", 20}, {u"XLS", 21}, {u"PPT", 22}, {u"PIC", 23},
                                                     {u"MUS", 24}, {u"VID", 25}, {u"ARC", 26}};
    for (const auto& [key, kind] : kinds) {
        if (Kind(key))
            AppendKindExtensions(kind, extensions);
    }
    if (GetCUSTOM())
        extensions.splice(extensions.end(), SplitList(cCustomExtensionText));
    return extensions;
}

// ---------------------------------------------------------------------------
// The controller

ActionManager::ActionManager() {
    // The newest controller becomes the current one, replacing an earlier one that may still
    // exist.
    std::lock_guard guard(CurrentControllerLock());
    CurrentController().store(this);
}

// The order counts: cancel first, so that the threads have a reason to stop, then a wait of at
// most cEndWaitMs, then the mark in the shared state, and last the threads and the current
// pointer. Members must stay intact until the mark is set, as a thread holding the lock may be
// using them.
ActionManager::~ActionManager() {
    // A thread that has not begun its run yet never begins it.
    cEnding.store(true);
    cCancelRequested.store(true);
    // The folder walk polls this flag rather than cCancelRequested, because it runs without the
    // lock and may outlive the controller; the state is kept alive by the thread's own shared
    // pointer.
    cThreadState->cancel.store(true);
    if (const HMODULE module = cPluginModule.load(); IsBackupOnlineRunning() && module) {
        if (auto cancel = Bind<KessaroIntFunction>(module, "KessaroBackupCancel"))
            cancel();
    }
    WaitForBackupThreads(cEndWaitMs);
    bool ended = false;
    {
        // Waits while a thread is using the controller; once set, none touches it again.
        std::lock_guard guard(cThreadState->lock);
        cThreadState->left = true;
        // Read under the same lock as the mark. Threads are counted before they start, so 0 means
        // that no run is under way or about to begin.
        ended = cThreadState->running == 0;
    }
    if (!ended)
        TraceWrite(10, u"ActionManager::~ActionManager the online backup did not stop in time; it is left running");
    std::vector<std::thread> threads;
    {
        // The list is taken out under the lock, and the joins then happen without it.
        std::lock_guard guard(cThreadsLock);
        threads.swap(cThreads);
    }
    // With a count of 0 a join waits for no more than a thread's last statements. A thread still
    // inside the plug-in could block a join without limit, and destroying a std::thread that is
    // neither joined nor detached would terminate the process, so it is detached.
    for (std::thread& thread : threads) {
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    std::lock_guard guard(CurrentControllerLock());
    ActionManager* self = this;
    // Withdraws the pointer if it still names this controller; if a newer one has taken its place,
    // the exchange fails and that one stays current.
    CurrentController().compare_exchange_strong(self, nullptr);
}

bool ActionManager::WaitForBackupThreads(DWORD waitLimitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    std::unique_lock guard(cThreadState->lock);
    // The condition is tested before waiting and once more when the time is up, so the result says
    // whether the threads were gone and not whether a signal came. A limit of 0 just asks.
    return cThreadState->changed.wait_until(guard, deadline, [&] { return cThreadState->running == 0; });
}

// The walk's stop test has no argument to carry a state, so the thread leaves it here for the
// length of its walk. Being local to the thread, it cannot be mistaken for another thread's walk;
// outside a walk it is null and BackupWalkStopped answers false.
ActionManager::BackupThreadState*& ActionManager::WalkingState() {
    thread_local BackupThreadState* state = nullptr;
    return state;
}

bool ActionManager::BackupWalkStopped() {
    const BackupThreadState* state = WalkingState();
    return state && state->cancel.load();
}

int ActionManager::BackupThreadsAlive() {
    return AliveBackupThreads().load();
}

ActionManager* ActionManager::GetCurrent() {
    return CurrentController().load();
}

std::u16string ActionManager::PluginPath() const {
    // This folder serves while there is no application object; otherwise the application's own
    // program folder replaces it.
    std::u16string folder = platform::Utf8ToUtf16(platform::ProgramFolder().string());
    if (IApplication* application = GetApplication())
        folder = platform::Utf8ToUtf16(platform::ToLinuxPath(application->GetProgramFolder()).string());
    return folder + u"/" + NubiloFileName;
}

bool ActionManager::IsKessaroInitialized() {
    std::lock_guard guard(cLock);
    return cKessaroInitialized;
}

void ActionManager::SetKessaroInitialisation(bool initialised) {
    std::lock_guard guard(cLock);
    cKessaroInitialized = initialised;
}

void ActionManager::SetOnlineSettingsFolder(const std::u16string& folder) {
    std::lock_guard guard(cLock);
    cOnlineSettingsFolder = folder;
    // The plug-in was initialised with the account of the former folder, so the next
    // KessaroGetInitialized must call it again.
    cKessaroInitialized = false;
}

std::u16string ActionManager::OnlineSettingsFolder() {
    std::lock_guard guard(cLock);
    return cOnlineSettingsFolder;
}

void ActionManager::KessaroLoadDll() {
    if (cPluginModule)
        return;
    const std::u16string path = PluginPath();
    TraceWrite(20, u"ActionManager::KessaroLoadDll DllPath = [%s]", path);
    // A copy already in the process is used before a new one is loaded. If both ways fail the
    // handle stays null, and the next call tries again.
    cPluginModule = GetModuleHandleW(path.c_str());
    TraceWrite(20, u"ActionManager::KessaroLoadDll GetModuleHandle = [0x%p]", static_cast<void*>(cPluginModule.load()));
    if (cPluginModule)
        return;
    cPluginModule = LoadLibraryW(path.c_str());
    TraceWrite(20, u"ActionManager::KessaroLoadDll LoadLibrary = [0x%p]", static_cast<void*>(cPluginModule.load()));
}

// For callers that do not hold the shared state's lock: with no lock to release, the plug-in is
// called straight through and "left" stays false.
int ActionManager::KessaroGetInitialized(HMODULE* module) {
    bool left = false;
    return KessaroGetInitializedUsing(module, nullptr, left);
}

// The result is 1 when the initialisation was done before, 0 when the plug-in could not be called,
// and otherwise the plug-in's own answer. When "left" comes back true the controller has ended and
// the caller may not touch it.
int ActionManager::KessaroGetInitializedUsing(HMODULE* module, std::unique_lock<std::mutex>* use, bool& left) {
    TraceWrite(20, u"ActionManager::KessaroGetInitialized IN");
    std::unique_lock processWide(InitialisationLock());
    // Worked out once for the whole process and kept, under the lock above. The device text is at
    // least "/", even when the drive reports nothing, so it is no longer empty after the first
    // pass and the drive is not asked again.
    static std::u16string edition;
    static std::u16string device;
    int result = 1;
    if (!IsKessaroInitialized()) {
        result = 0;
        // Raised in advance and lowered again below when the plug-in cannot be called or answers
        // 0, so that a later call makes a new attempt.
        SetKessaroInitialisation(true);
        KessaroLoadDll();
        auto initialize = Bind<KessaroInitializeFunction>(cPluginModule, "KessaroInitialize");
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
        if (!initialize || !manager || manager->GetCurrentProfile(profile) != 0 || !profile) {
            SetKessaroInitialisation(false);
        } else {
            TraceWrite(20, u"ActionManager::KessaroGetInitialized KessaroInitialize = [0x%p] IN",
                       reinterpret_cast<void*>(initialize));
            if (edition.empty()) {
                IBrandingDealer* branding = GetBrandingDealer();
                IntToWString(branding ? branding->GetProductNumber() : 2, edition);
            }
            if (device.empty()) {
                std::u16string vendor;
                std::u16string product;
                std::u16string serial;
                if (IApplication* application = GetApplication())
                    GetUsbInformations(application->GetDataDrive(), vendor, product, serial);
                device = vendor + u"/" + product;
            }
            const OnlineAccount account = ReadAccount();
            const int provider = ProposedOnlineProvider(account.provider);
            // The call reads copies on this thread's stack: it may outlive the controller and
            // the program's statics.
            const std::u16string editionText = edition;
            const std::u16string deviceText = device;
            const std::u16string profileName = profile->GetName();
            const std::u16string dataFolder = profile->GetOnlineDataPath();
            const int language = GetLocalization().GetLanguage();
            const std::shared_ptr<BackupThreadState> state = cThreadState;
            // Released for the length of the call, so that the controller's end can take the lock
            // and set its mark instead of waiting for the plug-in.
            if (use)
                use->unlock();
            result = initialize(editionText.c_str(), profileName.c_str(), account.login.c_str(),
                                account.password.c_str(), dataFolder.c_str(), deviceText.c_str(), language, provider);
            if (use) {
                // The controller's lock comes before the process-wide one, as on the way in.
                processWide.unlock();
                // Taking this lock with the process-wide one still held could deadlock with a
                // thread that came in holding its controller's lock and is waiting for the
                // process-wide one.
                use->lock();
                // The state is reached through a local shared pointer, so it can be read even when
                // the controller is gone. From here on this path uses no member.
                if (state->left) {
                    left = true;
                    return result;
                }
                processWide.lock();
            }
            if (result == 0)
                SetKessaroInitialisation(false);
            TraceWrite(20, u"ActionManager::KessaroGetInitialized KessaroInitialize = [0x%.8x] OUT", result);
        }
    }
    // On failure the caller's handle is left as it was; BackupOnlineUsing starts with null and
    // takes a null afterwards as failure.
    if (module && result != 0)
        *module = cPluginModule.load();
    TraceWrite(20, u"ActionManager::KessaroGetInitialized OUT");
    return result;
}

void SetUpdateOnlineProviderForTests(std::optional<int> provider) {
    UpdateProviderForTests() = provider;
}

int ActionManager::ProposedOnlineProvider(int storedProvider) {
    static std::optional<int> fromUpdate;
    if (UpdateProviderForTests())
        fromUpdate = UpdateProviderForTests();
    // The update is asked at most once; its answer is kept for the process, with 0 standing for no
    // text.
    if (!fromUpdate) {
        std::u16string text;
        if (IAutoUpdate* update = CSingletonAutoupdate::GetInstance()->GetUpdate())
            update->GetOnlineProviderFromUpdate(text);
        int value = 0;
        if (!text.empty())
            WStringToInt(text, value);
        fromUpdate = value;
    }
    // An account without a provider gets 2, whatever the update says. Otherwise the higher number
    // wins, so a stored 1 with 3 from the update gives 3, and a stored 3 with 2 from the update
    // stays 3.
    const int result = storedProvider == 0 ? 2 : std::max(storedProvider, *fromUpdate);
    TraceWrite(20, u"ActionManager::ProposedOnlineProvider : <%d>", result);
    return result;
}

// True means that the dialog was shown and ended with some code other than MigrationDone. False
// covers a finished migration, no need for one, and a plug-in without the dialog.
bool ActionManager::KessaroMigration() {
    TraceWrite(20, u"ActionManager::KessaroMigration IN");
    auto [login, password, loggedIn, startOnRequestOnly, provider] = ReadAccount();
    KessaroLoadDll();
    auto migrate = Bind<KessaroMigrateDlgFunction>(cPluginModule, "KessaroMigrateDlg");
    if (!migrate)
        return false;
    // ProposedOnlineProvider answers 2 for provider 0, which would look like a change of provider,
    // so this case has to leave before the comparison.
    if (provider == 0) {
        cMigrationSettled.store(true);
        return false;
    }
    const int proposed = ProposedOnlineProvider(provider);
    if (proposed == provider) {
        cMigrationSettled.store(true);
        return false;
    }
    TraceWrite(20, u"ActionManager::KessaroMigration Migration Dialog is launch");
    std::vector<char> answer(MigrationAnswerBytes, '\0');
    const int code = migrate(login.c_str(), answer.data(), nullptr);
    bool result = true;
    if (code == MigrationAccountToSetUpAgain) {
        // The new provider is stored with an empty password: the next call finds nothing to
        // migrate, but the account counts as logged out until a password is stored again.
        provider = proposed;
        cMigrationSettled.store(true);
        password.clear();
        loggedIn = false;
    } else if (code == MigrationDone) {
        provider = proposed;
        cMigrationSettled.store(true);
        // Only what lies inside the buffer counts, terminated or not.
        const std::size_t length = strnlen(answer.data(), answer.size());
        password = platform::Windows1252ToUtf16(std::string(answer.data(), length));
        loggedIn = true;
        result = false;
    } else {
        // The old provider is kept, so a later call finds the same difference and shows the dialog
        // again. The password is dropped all the same.
        cMigrationSettled.store(false);
        password.clear();
        loggedIn = false;
    }
    WriteOnlineSettings(login, password, loggedIn, startOnRequestOnly, provider);
    TraceWrite(20, u"ActionManager::KessaroMigration OUT");
    return result;
}

// Returns true when no backup is running at the end, false when the time limit ran out first. The
// flags are raised even when the plug-in has no cancel function: a run still walking folders then
// stops before it reaches the plug-in.
bool ActionManager::KessaroCancelBackup(HMODULE module, DWORD waitLimitMs) {
    TraceWrite(20, u"ActionManager::KessaroCancelBackup IN");
    // The module this controller bound first; a module found by file name only after.
    if (!module)
        module = cPluginModule.load() ? cPluginModule.load() : GetModuleHandleW(NubiloFileName);
    if (auto cancel = Bind<KessaroIntFunction>(module, "KessaroBackupCancel"))
        cancel();
    cCancelRequested.store(true);
    cThreadState->cancel.store(true);
    // The backup thread may need this thread (a message it sends, a dialog it owns):
    // keep its messages flowing, and never wait without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (IsBackupOnlineRunning() && std::chrono::steady_clock::now() < deadline) {
        PumpMessages();
        Sleep(10);
    }
    TraceWrite(20, u"ActionManager::KessaroCancelBackup OUT");
    return !IsBackupOnlineRunning();
}

void ActionManager::Kessaro_Terminate() {
    TraceWrite(20, u"ActionManager::Kessaro_Terminate IN");
    HMODULE module = cPluginModule.load() ? cPluginModule.load() : GetModuleHandleW(NubiloFileName);
    if (auto terminate = Bind<KessaroVoidFunction>(module, "KessaroTerminate"))
        terminate();
    TraceWrite(20, u"ActionManager::Kessaro_Terminate OUT");
}

// ---------------------------------------------------------------------------
// The online backup

void ActionManager::JoinFinishedThreads() {
    // Joins nothing while a run is counted, so starting a backup does not wait for another to
    // finish. The lock of the thread list is taken before the state's, the same order as in
    // StartBackupOnlineThread.
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(cThreadsLock);
        std::lock_guard running(cThreadState->lock);
        if (cThreadState->running != 0)
            return;
        threads.swap(cThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void ActionManager::StartBackupOnlineThread() {
    JoinFinishedThreads();
    std::lock_guard guard(cThreadsLock);
    {
        std::lock_guard running(cThreadState->lock);
        // Counted here and not in the new thread, so that a controller ending before the thread
        // first runs already waits for it.
        ++cThreadState->running;
    }
    ++AliveBackupThreads();
    // The thread holds the shared state, never more than that, once its controller has ended.
    cThreads.emplace_back([this, state = cThreadState] {
        {
            // The controller sets its mark under this lock, so as long as the lock is held after
            // the test, the controller cannot finish its end.
            std::unique_lock use(state->lock);
            if (!state->left)
                RunBackupThread(this, use);
            // RunBackupThread comes back holding the lock on all its paths, also when the
            // controller has left. The count belongs to the shared state and can be lowered either
            // way.
            --state->running;
            state->changed.notify_all();
        }
        --AliveBackupThreads();
    });
}

// Runs a backup on the calling thread for the controller that is current. It counts itself, so
// that controller's end waits for it, but it is not in cThreads and is never joined.
void ActionManager::BackupOnlineThread() {
    ActionManager* controller = nullptr;
    std::shared_ptr<BackupThreadState> state;
    {
        std::lock_guard guard(CurrentControllerLock());
        controller = CurrentController().load();
        if (!controller)
            return;
        // Copied while the controller's end cannot complete, as its last step needs the same lock.
        // Between the two locks the controller may go, but the state remains.
        state = controller->cThreadState;
    }
    // From here the state tells whether the controller is still there.
    std::unique_lock use(state->lock);
    if (state->left)
        return;
    ++state->running;
    RunBackupThread(controller, use);
    --state->running;
    state->changed.notify_all();
}

void ActionManager::RunBackupThread(ActionManager* controller, std::unique_lock<std::mutex>& use) {
    TraceWrite(20, u"ActionManager::BackupOnline IN thread");
    bool idle = false;
    // One run at a time: a second thread finds the flag taken and returns without a backup.
    if (controller->cBusy.compare_exchange_strong(idle, true)) {
        if (!controller->cEnding.load()) {
            // A cancel left over from an earlier run would otherwise end this one right after the
            // folder walk.
            controller->cCancelRequested.store(false);
            controller->cThreadState->cancel.store(false);
            int result = 0;
            // False means that the controller has ended, so cBusy, one of its members, may not be
            // reset.
            if (!controller->BackupOnlineUsing(use, result))
                return;
        }
        controller->cBusy.store(false);
    }
    TraceWrite(20, u"ActionManager::BackupOnline OUT thread");
}

// Runs on the caller's thread. The result is 0 for a backup that the plug-in reports as 0 but also
// when none was made, for example without an account or without folders.
int ActionManager::BackupOnline() {
    const std::shared_ptr<BackupThreadState> state = cThreadState;
    std::unique_lock use(state->lock);
    int result = 0;
    BackupOnlineUsing(use, result);
    return result;
}

// Comes back with the lock held in all cases. False says that the controller ended during one of
// the three stretches without the lock; true covers refused, cancelled and finished runs alike.
bool ActionManager::BackupOnlineUsing(std::unique_lock<std::mutex>& use, int& result) {
    TraceWrite(20, u"ActionManager::BackupOnline IN");
    auto [login, password, loggedIn, startOnRequestOnly, provider] = ReadAccount();
    // An account set to start on request waits for cUserRequest, which is cleared further down.
    if (login.empty() || password.empty() || (startOnRequestOnly && !cUserRequest.load()))
        return true;
    // The plug-in's buffers hold 259 characters: a longer value is refused, never cut.
    if (!FitsCredentialBuffer(login) || !FitsCredentialBuffer(password)) {
        TraceWrite(10, u"ActionManager::BackupOnline the login or password is too long");
        return true;
    }
    const std::shared_ptr<BackupThreadState> state = cThreadState;
    HMODULE module = nullptr;
    bool left = false;
    KessaroGetInitializedUsing(&module, &use, left);
    if (left)
        return false;
    // The request is used up here, so it serves one run. The earlier returns for a missing or
    // overlong account leave it standing.
    cUserRequest.store(false);

    Strings folders;
    Strings extensions;
    GetBackupSettings(folders, extensions);
    if (folders.empty() || (extensions.size() == 1 && extensions.front() == NoExtensionAllowed))
        return true;
    IUserWarnings* warnings = RegisteredUserWarnings();
    if (!module) {
        if (warnings)
            warnings->ShowMessage(u"Could not load Nubilo.dll", u"", 0, 0, 0);
        return true;
    }
    auto backup = Bind<KessaroBackupOnlineFunction>(module, "KessaroBackupOnline");
    if (!backup) {
        if (warnings)
            warnings->ShowMessage(u"Could not find Kessaro methods", u"", 0, 0, 0);
        return true;
    }
    const std::u16string folderList = BuildDoubleNulList(folders);
    const std::u16string extensionList = BuildDoubleNulList(extensions);
    Strings excluded;
    // A walk of the disk may take its time (a slow or hung mount): the controller may end meanwhile.
    use.unlock();
    WalkingState() = state.get();
    CollectExcludedFolders(folders, excluded, &BackupWalkStopped);
    WalkingState() = nullptr;
    use.lock();
    if (state->left)
        return false;
    // A cancelled walk leaves the list of excluded folders incomplete, and a backup made with it
    // would take in folders the user did not choose.
    if (cCancelRequested.load())
        return true;
    const std::u16string excludedList = BuildDoubleNulList(excluded);
    // Filled with NULs, so the copied value is terminated whatever its length, given the check
    // above. The plug-in may write new values into both buffers, which is why it gets them and not
    // the strings.
    std::vector<char16_t> loginBuffer(OnlineCredentialBufferLength, u'\0');
    std::vector<char16_t> passwordBuffer(OnlineCredentialBufferLength, u'\0');
    std::copy(login.begin(), login.end(), loginBuffer.begin());
    std::copy(password.begin(), password.end(), passwordBuffer.begin());

    // The plug-in's call uses only what lives on this thread; the controller may end meanwhile.
    use.unlock();
    result = backup(loginBuffer.data(), passwordBuffer.data(), folderList.c_str(), extensionList.c_str(),
                    excludedList.c_str(), nullptr);
    use.lock();
    if (state->left)
        return false;
    // What the plug-in left unterminated is garbage: the stored values stay and nothing is saved.
    const std::optional<std::u16string> newLogin = TerminatedText(loginBuffer);
    const std::optional<std::u16string> newPassword = TerminatedText(passwordBuffer);
    if (result == 0 && newLogin && newPassword) {
        login = *newLogin;
        password = *newPassword;
        // The plug-in may hand back an empty login or password. That is stored too, but then no
        // success message is posted.
        loggedIn = !login.empty() && !password.empty();
        WriteOnlineSettings(login, password, loggedIn, startOnRequestOnly, provider);
        if (IWindowsManager* windows = RegisteredWindowsManager(); windows && loggedIn)
            windows->PostToMainWindow(OnlineLoginSucceededMessage);
    }
    TraceWrite(20, u"ActionManager::BackupOnline OUT <%d>", result);
    return true;
}

// The lists come as a pair, either from the choice saved in the profile or from the defaults,
// never a mixture. The result is 0 in every case.
int ActionManager::GetBackupSettings(Strings& folders, Strings& extensions) {
    TraceWrite(20, u"ActionManager::GetBackupSettings IN");
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    bool ownChoice = false;
    if (manager && manager->GetCurrentProfile(profile) == 0 && profile) {
        COptionsOnline options(profile->GetOnlineDataPath() + u"\\onlineoptions.kro");
        if (options.Load() == 0 && options.HasOwnChoice()) {
            folders = options.GetFolderList();
            extensions = options.GetExtensionList();
            ownChoice = true;
        }
    }
    if (!ownChoice)
        GetDefaultBackupSettings(folders, extensions, FileKind);
    TraceWrite(20, u"ActionManager::GetBackupSettings OUT");
    return 0;
}

void ActionManager::GetDefaultBackupSettings(Strings& folders, Strings& extensions, int kind) {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    // Without a profile both lists stay as they were. In a backup they are empty at this point, so
    // it ends at the test for folders.
    if (!manager || manager->GetCurrentProfile(profile) != 0 || !profile)
        return;
    if (cCurrentDB) {
        tvnDB::SuperItemList list;
        cCurrentDB->GetFolderList(list, u"ALL", 1);
        for (const tvnItem::CSuperItem& item : list) {
            // The cast gives null for an item that is no folder. Of the folders, those marked for
            // synchronising and of the wanted kind are taken.
            const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
            if (folder && folder->GetcSync() != 0 && folder->GetcItemType() == kind)
                folders.push_back(item.GetId());
        }
    }
    if (tvnSync::CSyncOption* options = profile->GetSyncOption()) {
        tvnSync::ExtensionList restriction;
        options->GetFilExtensionRestriction(&restriction);
        // Replaces the caller's extensions, whereas the folders above are added to the caller's
        // list.
        extensions.assign(restriction.begin(), restriction.end());
    }
}

// Callers unpack the result by position, so the order of OnlineAccount's fields must stay login,
// password, logged in, on request, provider. A failed read shows just as the default values.
ActionManager::OnlineAccount ActionManager::ReadAccount() {
    OnlineAccount account;
    ReadOnlineSettings(account.login, account.password, account.loggedIn, account.startOnRequestOnly,
                       account.provider);
    return account;
}

// True means failure: no folder is set or the file did not open. The outputs are reset first, so
// even then they hold an account that is empty, logged out and started on request alone.
bool ActionManager::ReadOnlineSettings(std::u16string& login, std::u16string& password, bool& loggedIn,
                                       bool& startOnRequestOnly, int& provider) {
    login.clear();
    password.clear();
    loggedIn = false;
    startOnRequestOnly = true;
    provider = 0;
    const std::u16string folder = OnlineSettingsFolder();
    if (folder.empty())
        return true;
    COptionTolvane file;
    if (file.Open(SettingsFile(folder)) != OPTION_OK) {
        file.Close(OptionCloseWithoutSaving);
        return true;
    }
    file.GetOptionEncrypted(u"OPTION1", &login);
    file.GetOptionEncrypted(u"OPTION2", &password);
    // Derived from the two texts; the stored OPTION3 is not consulted.
    loggedIn = !login.empty() && !password.empty();
    bool onRequest = true;
    if (file.GetOption(u"OPTION4", &onRequest) == OPTION_OK)
        startOnRequestOnly = onRequest;
    std::int32_t stored = 0;
    // A file with a login but no OPTION5 counts as provider 1, so a higher number from the update
    // leads to a migration. Without a login it stays 0, which KessaroMigration takes as nothing to
    // migrate.
    if (file.GetOption(u"OPTION5", &stored) == OPTION_OK)
        provider = stored;
    else if (!login.empty())
        provider = 1;
    file.Close(OptionCloseWithoutSaving);
    return false;
}

// True means failure, as in ReadOnlineSettings. The stored values are read first and just the
// options that differ are set, so unchanged settings return false without a write.
bool ActionManager::WriteOnlineSettings(const std::u16string& login, const std::u16string& password,
                                        bool loggedIn, bool startOnRequestOnly, int provider) {
    std::u16string folder = OnlineSettingsFolder();
    if (folder.empty())
        return true;
    std::u16string created = folder;
    CreatePathW(created);
    OnlineAccount old;
    if (ReadOnlineSettings(old.login, old.password, old.loggedIn, old.startOnRequestOnly, old.provider))
        return true;
    const auto& [oldLogin, oldPassword, oldLoggedIn, oldOnRequest, oldProvider] = old;
    if (oldLogin == login && oldPassword == password && oldLoggedIn == loggedIn
        && oldOnRequest == startOnRequestOnly && oldProvider == provider)
        return false;
    COptionTolvane file;
    if (file.Open(SettingsFile(folder)) != OPTION_OK) {
        file.Close(OptionCloseWithoutSaving);
        return true;
    }
    if (oldLogin != login)
        file.SetOptionEncrypted(u"OPTION1", login);
    if (oldPassword != password)
        file.SetOptionEncrypted(u"OPTION2", password);
    if (oldLoggedIn != loggedIn)
        file.SetOption(u"OPTION3", loggedIn ? 1 : 0);
    if (oldOnRequest != startOnRequestOnly)
        file.SetOption(u"OPTION4", startOnRequestOnly ? 1 : 0);
    if (oldProvider != provider)
        file.SetOption(u"OPTION5", provider);
    // The results of the single options are not looked at; whether the file could be saved decides
    // the answer.
    return file.Close(OptionCloseAfterSaving) != OPTION_OK;
}

bool ActionManager::HasOnlineCredentials() {
    return ReadAccount().loggedIn;
}
