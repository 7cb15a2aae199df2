/*
 * Runs one synchronisation of the current store and reports how it went. SyncWithProgressDialog
 * opens the window, locks the main one and calls LaunchSynchronization, which gathers profile,
 * options, log and mask in a SyncRun and passes it through a table of steps: address book, mail,
 * favourites, files. A step answers 0 or a failure code; the loop tells the failure, remembers the
 * first one and goes on, unless the code is fatal. The member cSyncRunning refuses a second run
 * while one is under way. LastSync writes the time after the loop, even when a step failed.
 */
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/controller_common.h"

#include "platform/registry/registry.h"
#include "platform/text/format.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/controller/wallpaper.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/interfaces/sync_progress_window.h"
#include "tessaro/interfaces/thread_safe_progress.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/dialog_log.h"
#include "tessaro/items/pyx_item.h"
#include "tessaro/sync/fast_sync.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <ctime>
#include <memory>

namespace {

// Bits of the mask a caller passes: 5 asks for mail and files, 15 for everything. The wallpaper
// has a bit but no step of its own; it is stored before the loop.
constexpr int MaskMail = 1;
constexpr int MaskFavourites = 2;
constexpr int MaskFiles = 4;
constexpr int MaskWallpaper = 8;
constexpr int StepWeight = 100;
constexpr int ModeYesNo = 4;
constexpr int ContainerCancelled = 2;
constexpr long PassTypeFavourites = 2;
constexpr long PassTypeFiles = 4;

// The catalogue texts of the two questions.
constexpr int TextCalendarProgramOpen = 1808;
constexpr int TextBrowserOpen = 1408;

// The fatal codes: the application must end.
bool IsFatal(int code) {
    // Keeps the low 17 bits, so higher flag bits do not hide a fatal code: 0x20015 becomes 0x15,
    // which is 21 and fatal. Bit 16 is kept, so 0x10013 stays as it is and is not fatal.
    const int low = code & 0x1FFFF;
    return low == 13 || low == 21;
}

// With no one registered to ask, the answer is Yes, so a headless run goes on without a user.
int Ask(int textId) {
    IUserWarnings* warnings = RegisteredUserWarnings();
    return warnings ? warnings->ShowMessage(GetLocalizedString(textId), u"", ModeYesNo, 0, 0) : AnswerYes;
}

bool CalendarProgramRuns() {
    return GetProcessCount(u"WinCal.exe") > 0;
}

// The Windows executable's name, and on Linux Firefox's own ("firefox", "firefox-esr"),
// which the first contains.
bool FirefoxRuns() {
    return GetProcessCount(u"firefox") > 0;
}

// Decides both whether the mail step gets a weight and whether it runs, so the two agree. The
// address book step has a narrower condition of its own: mail or contacts.
bool AnyMailStepOption(const tvnSync::ISyncOption& options) {
    return options.GetSyncMail() || options.GetSyncContact() || options.GetSyncCalendar() || options.GetSyncTask() ||
           options.GetSyncNotes();
}

// The window when the program registered none (a headless run): never stopped, its
// action list goes to the trace.
class HeadlessSyncWindow : public SilentProgress<ISyncProgressWindow> {
public:
    void SetStepWeight(int, int) override {}
    void SetStep(int step) override { TraceWrite(20, u"Synchronisation step %d", step); }
    bool IsStopped() override { return false; }
    void StopAnimation() override {}
    void ScrollToEnd() override {}
    void WaitUntilUserAction() override {}
    int GetContainerResult() override { return 0; }
    // Answers the row it was given, so the log can go on addressing its rows although no list
    // exists.
    int InsertLogRow(int row, const std::u16string& text, int) override {
        TraceWrite(20, u"Synchronisation log: %s", text);
        return row;
    }
    void SetLogText(int, int, const std::u16string& text) override {
        TraceWrite(20, u"Synchronisation log:   %s", text);
    }
};

// The synchronisation log's list, shown in the progress window's action list.
class WindowLogList : public tvnSync::LogListControl {
public:
    // The window is borrowed and may be null, when the caller's progress object is not a
    // synchronisation window; rows are then dropped, and the log still gets its row numbers back.
    explicit WindowLogList(ISyncProgressWindow* window) : cWindow(window) {}
    int InsertColumn(int column, const std::u16string&, int, int) override { return column; }
    int InsertItem(int row, const std::u16string& text, int image, std::intptr_t) override {
        return cWindow ? cWindow->InsertLogRow(row, text, image) : row;
    }
    int SetItemText(int row, int column, const std::u16string& text) override {
        if (cWindow)
            cWindow->SetLogText(row, column, text);
        return 1;
    }
    // An estimate of 7 units per UTF-16 character without measuring a font: a text of 5 characters
    // counts as 35.
    int GetStringWidth(const std::u16string& text) override { return static_cast<int>(text.size()) * 7; }
    int SetColumnWidth(int, int) override { return 1; }

private:
    ISyncProgressWindow* cWindow;
};

class CatalogueTexts : public tvnSync::LogTexts, public tvnSync::LocalizedAllocator {
public:
    // The leading :: is needed: without it the name would find this member, which would call
    // itself without end.
    std::u16string GetLocalizedString(int messageId) const override { return ::GetLocalizedString(messageId); }
    const tvnSync::LocalizedAllocator* GetLocalizedAllocator() const override { return this; }
    std::u16string GetString(int messageId) const override { return ::GetLocalizedString(messageId); }
};

} // namespace

// The state of one run. It lives on the stack of LaunchSynchronization and is handed to each step
// by reference; apart from sync, its pointers are borrowed and must not be kept by a step.
struct ActionManager::SyncRun {
    ISyncProgressWindow* window = nullptr;
    IProgress* progress = nullptr;
    tvnSync::IProfile* profile = nullptr;
    tvnSync::ISyncOption* options = nullptr;
    int mask = 0;
    int modified = 0;
    tvnSync::SyncLog* log = nullptr;
    std::unique_ptr<CEventUserSync> sync;
    // The source the running step reads, named to the user when the step fails.
    tvnDB::CDB* source = nullptr;

    // A plain progress object has no stop button to ask, so its cancel flag stands in for it.
    bool Stopped() const { return window ? window->IsStopped() : progress->IsCancelled(); }
    void SetStep(int step) const {
        if (window)
            window->SetStep(step);
    }
    // The step's bar when it does nothing: one step, done.
    void SkipBar() const {
        progress->SetMax(static_cast<LONGLONG>(1));
        progress->IncrementBar();
    }
};

// Given to the passes as their callback for a choice; it answers 2 whatever the argument, so a
// pass is not held up by a question here.
int ActionManager::alwaysReturnOUTLOOK_CHOICE(int) {
    TraceWrite(20, u"ActionManager::alwaysReturnOUTLOOK_CHOICE IN");
    TraceWrite(20, u"ActionManager::alwaysReturnOUTLOOK_CHOICE OUT");
    return 2;
}

// Locks the main window for the length of the run and unlocks it while the progress window is
// still open; that window goes when the function returns. A refused call answers 0, the same as a
// run without trouble.
int ActionManager::SyncWithProgressDialog(int pMask, int pProgressFlag, bool pWithBackButtons) {
    // A command from a message the running synchronisation pumped: the store has one pass at a time.
    if (cSyncRunning) {
        TraceWrite(10, u"ActionManager::SyncWithProgressDialog refused: a synchronisation runs");
        return 0;
    }
    ISyncWindows* windows = RegisteredSyncWindows();
    std::unique_ptr<ISyncProgressWindow> window =
        windows ? windows->OpenSyncProgress(pProgressFlag, pWithBackButtons) : nullptr;
    if (!window)
        window = std::make_unique<HeadlessSyncWindow>();
    const bool mainWindow = windows && windows->EnableMainWindow(false);
    if (IWindowsManager* manager = RegisteredWindowsManager())
        manager->CloseAllWindows(false);

    int result = LaunchSynchronization(window.get(), pMask, pProgressFlag, pWithBackButtons);

    // Unlocked only if the lock above succeeded.
    if (mainWindow)
        windows->EnableMainWindow(true);
    // The container's cancel is looked at last and replaces whatever the run returned, a fatal
    // code included.
    if (window->GetContainerResult() == ContainerCancelled)
        result = ContainerCancelled;
    return result;
}

// Returns 0, a fatal code, StoppedByUser or CodeMissingArgument. Other failures of a step do not
// come back to the caller; they are told to the user and the first is kept in cLastSyncFailure
// with its source's path.
int ActionManager::LaunchSynchronization(IProgress* pProgress, int pMask, int /*pProgressFlag*/, bool /*pFlag*/) {
    TraceWrite(20, u"ActionManager::LaunchSynchronization IN");
    if (!pProgress || !cCurrentDB)
        return CodeMissingArgument;
    // Asked here again because this method can be called directly, without the dialog's check.
    if (cSyncRunning)
        return 0;
    SyncRun run;
    run.progress = pProgress;
    // Null for a progress object that is not a window; the window calls below are then left out
    // and the steps run all the same.
    run.window = dynamic_cast<ISyncProgressWindow*>(pProgress);
    run.mask = pMask;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (!manager || manager->GetCurrentProfile(run.profile) != 0 || !run.profile || !run.profile->GetSyncOption())
        return CodeMissingArgument;
    run.options = run.profile->GetSyncOption();
    run.sync = std::make_unique<CEventUserSync>(cCurrentDB);
    CatalogueTexts texts;
    tvnSync::DialogLog log(texts);
    WindowLogList list(run.window);
    log.SetcCListCtrl(&list);
    log.Initialize();
    run.log = &log;

    // Reset at the start, so that afterwards these members describe this run and not an earlier
    // one.
    cSyncCounter = 0;
    cLastSyncFailure = 0;
    cLastSyncFailurePath.clear();
    cSyncRunning = 1;
    // Cleared on every way out: a flag left set would refuse every later synchronisation.
    struct RunningFlag {
        int& flag;
        ~RunningFlag() { flag = 0; }
    } running{cSyncRunning};
    if ((pMask & MaskWallpaper) && run.options->GetSyncWallpaper()) {
        InitWallpaper(run.profile);
        if (CWallpaperTest* wallpaper = GetWallpaperTest())
            wallpaper->StoreWallpaper();
    }
    // lResult is what the latest step answered; lReturn is what ends the loop and goes to the
    // caller. Only a fatal code is copied from the first to the second.
    int lResult = 0;
    int lReturn = 0;

    if (run.window) {
        if ((pMask & MaskMail) && AnyMailStepOption(*run.options))
            run.window->SetStepWeight(1, StepWeight);
        if (pMask & MaskFavourites)
            run.window->SetStepWeight(2, StepWeight);
        if (pMask & MaskFiles)
            run.window->SetStepWeight(3, StepWeight);
    }

    TraceWrite(20, u"ActionManager::LaunchSynchronization SyncLoop IN");
    using Step = int (ActionManager::*)(SyncRun&);
    // The order matters: the address book comes in before the mail. The null entry ends the list.
    const Step steps[] = {&ActionManager::FastSyncAddressBook, &ActionManager::SyncMailStep,
                          &ActionManager::SyncFavouritesStep, &ActionManager::SyncFilesStep, nullptr};
    bool failed = false;
    for (Step step : steps) {
        if (lReturn != 0 || !step)
            break;
        // Cleared before each step, so that a step failing before it names a source is not blamed
        // on the source of the previous one.
        run.source = nullptr;
        try {
            lResult = (this->*step)(run);
        } catch (...) {
            // The step broke off with its bar unfinished, so the bar is completed for it before
            // the next step begins.
            run.SkipBar();
            TraceWrite(10, u"ActionManager::OnBsync CATCH 1");
            Warn(CodeSyncStepThrew);
            if (cLastSyncFailure == 0)
                cLastSyncFailure = CodeSyncStepThrew;
            continue;
        }
        TraceWrite(20, u"ActionManager::OnBsync 1 - After LaunchSync");
        TraceWrite(20, u"ActionManager::OnBsync Modified %d items", run.modified);
        if (lResult == 0)
            continue;
        // A source that failed is told, and every other source is still
        // synchronised; only a drive that cannot take more ends the run.
        failed = true;
        // The first failure stays: if the favourites answer 0x10013 and the files then fail too,
        // the code and path of the favourites are kept. The later failure is still told below.
        if (cLastSyncFailure == 0) {
            cLastSyncFailure = lResult;
            cLastSyncFailurePath.clear();
            if (run.source)
                run.source->GetFilePath(cLastSyncFailurePath);
        }
        Warn(lResult);
        if (IsFatal(lResult)) {
            if (IWindowsManager* windows = RegisteredWindowsManager())
                windows->ExitMainWindow();
            lReturn = lResult;
        }
    }
    TraceWrite(20, u"ActionManager::LaunchSynchronization SyncLoop OUT");
    log.Uninitialize();
    if (run.window)
        run.window->StopAnimation();
    LastSync();
    // A run with a failed step does not wait for the user, who has already been told.
    if (!failed && run.window) {
        run.window->ScrollToEnd();
        run.window->WaitUntilUserAction();
    }
    cSyncRunning = 0;
    // Asked after the wait, so a stop pressed at the very end counts as well. It replaces a fatal
    // code in lReturn.
    if (run.Stopped())
        lReturn = StoppedByUser;
    TraceWrite(20, u"ActionManager::LaunchSynchronization OUT <%d>", lReturn);
    return lReturn;
}

// Brings the contacts in quickly before the mail step, and only for Outlook with an open address
// book. For other clients the answer is that of Initialize_cMAPIDB. It sets no step number, so in
// the window it belongs to the time before step 1.
int ActionManager::FastSyncAddressBook(SyncRun& run) {
    if (!(run.mask & MaskMail) || !(run.options->GetSyncMail() || run.options->GetSyncContact()))
        return 0;
    const int lResult = Initialize_cMAPIDB();
    if (lResult != 0 || run.options->GetSyncOutlook() != tvnSync::MailClientOutlook || !cAddressBookDB ||
        !cAddressBookDB->isOpen())
        return lResult;
    StoreTransaction transaction(cCurrentDB);
    // The address book's failure is told, not fatal: the mail step still runs.
    if (const int fast = tvnSync::FastSync(cAddressBookDB, cCurrentDB, run.progress))
        Warn(fast);
    // Finish(0) commits even after a failed fast sync, so the contacts that did arrive are kept;
    // without this call the destructor would roll them back.
    transaction.Finish(0);
    return 0;
}

int ActionManager::SyncMailStep(SyncRun& run) {
    if (!(run.mask & MaskMail) || !AnyMailStepOption(*run.options) || run.Stopped())
        return 0;
    run.SetStep(1);
    int answer = AnswerYes;
    // The question comes only when Windows Mail is the client, its calendar is wanted and the
    // calendar program runs. No skips the whole step, the mail as well as the calendar.
    if (run.options->GetSyncOutlook() == tvnSync::MailClientWindowsMail && run.options->GetSyncCalendar() &&
        CalendarProgramRuns())
        answer = Ask(TextCalendarProgramOpen);
    int lResult = 0;
    if (answer == AnswerYes) {
        lResult = Initialize_cMAPIDB();
        // No mail client chosen: nothing to synchronise, which is no failure of the run.
        if (lResult == 0 && cMailDB) {
            run.source = cMailDB;
            lResult = ApplyMailFilters(run.options);
            lResult = run.sync->LaunchSync_Mail(&alwaysReturnOUTLOOK_CHOICE, &run.modified, cMailDB, run.progress,
                                                run.options, run.log);
            TraceWrite(20, u"ActionManager::LaunchSynchronization SyncMail<%d>", lResult);
            return lResult;
        }
    }
    // Reached after No, without a mail client, or when the source could not be initialised; in the
    // last case lResult still carries the failure.
    run.SkipBar();
    return lResult;
}

int ActionManager::SyncFavouritesStep(SyncRun& run) {
    if (!(run.mask & MaskFavourites) || run.Stopped())
        return 0;
    run.SetStep(2);
    int answer = AnswerYes;
    const bool firefox = run.options->GetSyncFFBookmark();
    // Firefox is looked for once here and once more after the answer. If the user says Yes but
    // leaves it running, its favourites are left out of this run; there is no loop that waits.
    if (firefox && FirefoxRuns())
        answer = Ask(TextBrowserOpen);
    // Firefox holds its bookmarks while it runs: after Yes the step waits for it to end.
    if (!run.options->GetSyncIEBookmark() && !(firefox && answer == AnswerYes && !FirefoxRuns())) {
        run.SkipBar();
        return 0;
    }
    bool built = true;
    // The source is built on first use and kept for later runs. If building fails it is dropped,
    // and the pass below gets a null source and supplies the step's code.
    if (!cFavoritesDB && InitFavoritesDB() != 0) {
        cFavoritesDB.reset();
        built = false;
    }
    if (cFavoritesDB && cFavoritesDB->isOpen())
        cFavoritesDB->Close(2);
    if (built && run.options->isSourcePC())
        PrepareFavoritesFolders();
    run.source = cFavoritesDB.get();
    // The favourites go through the same pass as the files; the last argument tells it which of
    // the two it handles.
    const int lResult = run.sync->LaunchSync_Files(&alwaysReturnOUTLOOK_CHOICE, &run.modified, cFavoritesDB.get(),
                                                   run.progress, run.options, run.log, PassTypeFavourites);
    TraceWrite(20, u"ActionManager::LaunchSynchronization SyncFiles<%d>", lResult);
    return lResult;
}

int ActionManager::SyncFilesStep(SyncRun& run) {
    if (!(run.mask & MaskFiles) || run.Stopped())
        return 0;
    run.SetStep(3);
    run.source = cFileDB.get();
    if (cFileDB) {
        // Read from the options for each run, so a changed restriction takes effect without
        // building the source anew.
        tvnSync::ExtensionList extensions;
        run.options->GetFilExtensionRestriction(&extensions);
        cFileDB->SetAuthorizedExtension(extensions);
    }
    const int lResult = run.sync->LaunchSync_Files(&alwaysReturnOUTLOOK_CHOICE, &run.modified, cFileDB.get(),
                                                   run.progress, run.options, run.log, PassTypeFiles);
    // Started after the pass, whatever its result, so the backup does not begin before the files
    // have been handled; it is left out while cSetUpLaunched is set.
    if (cSetUpLaunched == 0)
        StartBackupOnlineThread();
    TraceWrite(20, u"ActionManager::LaunchSynchronization SyncFiles<%d>", lResult);
    return lResult;
}

// Opens the key but does not create it: where it is missing nothing is written, and the answer is
// 0 all the same.
int ActionManager::LastSync() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The precision pads with zeros to a fixed width, as in 2024/03/05 09:07:02, which makes 19
    // characters.
    const std::u16string text =
        platform::Format(u"%.04d/%.02d/%.02d %.02d:%.02d:%.02d", local.tm_year + 1900, local.tm_mon + 1,
                         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The size is in bytes and includes the terminating zero: 2 * (19 + 1) = 40.
    RegSetValueExW(key, u"LastSync", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(2 * (text.size() + 1)));
    RegCloseKey(key);
    return 0;
}
