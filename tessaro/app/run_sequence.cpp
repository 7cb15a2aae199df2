/*
 * Carries one process run from set-up to teardown and answers its exit code. Run builds the shared
 * services, the receiver window, the drive watch and the profile manager, then lets the command
 * line's action pick one branch. The start action claims the instance channel and repeats RunPass,
 * each time with a new controller, while the main dialog asks to start over. News from the drive
 * watch or another process is posted to the receiver window, which turns it into a close or exit
 * request. Teardown stops the senders before that window goes. Two further methods find an older
 * edition's data folder and take it over.
 */
#include "tessaro/app/ihmdll_app.h"

#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/core/control_styles.h"
#include "platform/files/file_copy.h"
#include "platform/instance/instance_channel.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/win32/modules.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app/tessaro_app.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/program_copy.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/please_wait.h"
#include "tessaro/ui/framework/user_interface_services.h"
#include "tessaro/ui/main_window/windows_manager.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char16_t ReceiverClass[] = u"TessaroApplicationReceiver";
constexpr int AnswerYes = 6;
// RunPass starts from this value and keeps it when the controller fails to start or no windows are
// registered, so a caller can tell that no dialog gave an end code.
constexpr int DialogNotRun = -1;
// The stop waits at most this long for the running instance to end.
constexpr auto StopWaitLimit = std::chrono::seconds(10);
// With the ten-second limit this makes about a hundred looks at most before the stop gives up.
constexpr auto StopPollPeriod = std::chrono::milliseconds(100);

constexpr std::array<std::u16string_view, 5> oldEditionFolders = {
    u"TolvaneSyncData", u"PardeloSyncData", u"Keplin Sync Data", u"BrenvoSyncData", u"OstrelSyncData"};

// The process's one please-wait window, reachable from the window manager while it lives.
class ProcessPleaseWait {
public:
    // The destructor's body clears the registered pointer before the member window is destroyed,
    // so the window manager is not left with a pointer to a dead window. Copying is deleted
    // because a copy's end would clear the registration of the one still in use.
    ProcessPleaseWait() : cWindow(nullptr) { WindowsManager::SetPleaseWait(&cWindow); }
    ~ProcessPleaseWait() { WindowsManager::SetPleaseWait(nullptr); }
    ProcessPleaseWait(const ProcessPleaseWait&) = delete;
    ProcessPleaseWait& operator=(const ProcessPleaseWait&) = delete;

private:
    CPleaseWait cWindow;
};

// Runs on the UI thread: whatever thread learnt the news, the windows are closed here.
LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == DriveRemovedMessage) {
        // The manager is looked up when the message arrives, not when it was posted; news that
        // finds none registered is dropped.
        if (IWindowsManager* windows = RegisteredWindowsManager())
            windows->ExitMainWindow();
        return 0;
    }
    if (message == ExitRequestMessage) {
        if (IApplication* application = GetApplication())
            application->RequestExit();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Compares the whole text, so u"1034" and u"3082" both give 3, while an empty or unlisted number
// gives 0. RunPass takes 0 as "leave the language as it is".
int LanguageOfLocaleNumber(const std::u16string& value) {
    static const struct {
        std::u16string_view number;
        int language;
    } table[] = {{u"1033", 1}, {u"1036", 2}, {u"1040", 4}, {u"1034", 3},
                 {u"3082", 3}, {u"1031", 7}, {u"2052", 5}, {u"1041", 6}};
    for (const auto& entry : table) {
        if (value == entry.number)
            return entry.language;
    }
    return 0;
}

// An unset variable and an empty one both come back as empty text, and the callers treat the two
// alike.
std::u16string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? platform::Utf8ToUtf16(value) : std::u16string();
}

void Warn(int code) {
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->WarnUser(code, 0);
}

// Cuts before the last separator of either kind: u"D:\\Tolvane\\Data" gives u"D:\\Tolvane". Text
// without a separator gives an empty result, and a trailing separator only loses itself.
std::u16string ParentFolder(const std::u16string& folder) {
    const std::size_t separator = folder.find_last_of(u"\\/");
    return separator == std::u16string::npos ? std::u16string() : folder.substr(0, separator);
}

} // namespace

CIHMDLLApp::CIHMDLLApp() = default;

CIHMDLLApp::~CIHMDLLApp() {
    // Run stops the watch on both of its returns; this covers an object that ends without reaching
    // them.
    cDriveWatch.Stop();
}

// The start claims the channel under this name and the stop looks for it under the same one, so
// both must go through here to meet.
std::string CIHMDLLApp::InstanceName() const {
    return cInstanceName.empty() ? CTessaroApp::ApplicationName() : cInstanceName;
}

void CIHMDLLApp::CreateReceiverWindow() {
    // The static's initialiser runs once in the process, so a later call creates its window from
    // the class already registered instead of registering the name twice.
    static const ATOM registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ReceiverProcedure;
        windowClass.lpszClassName = ReceiverClass;
        return RegisterClassW(&windowClass);
    }();
    (void)registered;
    // A message-only window is never shown and gets no broadcasts; it exists to receive what is
    // posted to its handle.
    cReceiver = CreateWindowExW(0, ReceiverClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

void CIHMDLLApp::DestroyReceiverWindow() {
    // Clearing the handle afterwards makes a second call do nothing.
    if (cReceiver != nullptr)
        DestroyWindow(cReceiver);
    cReceiver = nullptr;
}

int CIHMDLLApp::Run() {
    Launch();
    int result = 0;
    GetTolvaneFont().Initialize();
    // The ui's services are the process's; a presenter the program (or a test)
    // registered before keeps its place.
    IUserWarnings* presenter = RegisteredUserWarnings();
    UserInterfaceServices services;
    if (presenter != nullptr)
        RegisterUserWarnings(presenter);
    // Windows on a display get the skin, the tray window and the please-wait window.
    std::optional<ProcessPleaseWait> pleaseWait;
    // Declared after the services, the please-wait window is destroyed before them. Without
    // windows on a display it stays empty.
    if (IApplicationWindows* windows = RegisteredApplicationWindows(); windows != nullptr && windows->ShowsWindows()) {
        // The tray window's and the please-wait window's templates hold standard controls.
        platform::RegisterStandardControls();
        services.Start();
        pleaseWait.emplace();
    }

    if (IBrandingDealer* branding = GetBrandingDealer())
        SetCataloguePlaceholders(branding->GetCustomerName(), branding->GetProductName(), u"Outlook",
                                 branding->GetKeyName());

    CommandLine* commandLine = CommandLine::GetInstance();
    SetDataPath(u"");
    SetApplicationExiting(false);
    CreateReceiverWindow();
    // The callback holds its own copy of the handle and so never reads the member, which
    // DestroyReceiverWindow clears. It only posts: the closing itself happens where the receiver's
    // messages are handled.
    HWND receiver = cReceiver;
    cDriveWatch.Start(
        GetDataDrive(), [receiver] { PostMessageW(receiver, DriveRemovedMessage, 0, 0); }, cDriveWatchPeriod);

    // The profile manager is created from these rules, so they are released only after
    // DeleteInstance at the end.
    cRules = std::make_unique<tvnSync::CSyncRules>();
    tvnSync::CProfileManager::CreateInstance(GetDataPath(), commandLine->GetPolicy(), *cRules);
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    // Only what has been started by now is taken down: the manager is not yet observing, and no
    // instance channel is claimed.
    if (manager == nullptr) {
        cDriveWatch.Stop();
        DestroyReceiverWindow();
        EndTrace();
        SetApplicationExiting(true);
        return tvnSync::ProfileNotFound;
    }
    AddObserver(manager);

    SetBrowserPath(commandLine->GetBrowserPath());
    CDefaultBrowser::GetBrowser(commandLine->GetBrowserPath(), commandLine->GetBrowserParameters());

    // This must come before the switch: UninstallU3Data sets the action to ACTION_DO_NOTHING, so
    // the switch then starts nothing, whatever the user answered.
    if (commandLine->IsU3Uninstall())
        UninstallU3Data();

    switch (commandLine->GetAction()) {
    case ACTION_DO_NOTHING:
        break;
    case ACTION_MOVE:
        result = MoveProgram();
        break;
    case ACTION_STOP:
    case ACTION_QUICK_STOP:
        result = StopRunningInstance();
        break;
    case ACTION_CHANGE_PASSWORD:
        result = ChangeProfilePassword();
        break;
    case ACTION_RESET:
        result = ResetProfile();
        break;
    case ACTION_VERSION:
        std::printf("%s\n", cVersionText.c_str());
        // Standard output into a pipe is buffered; flushing hands the version over now, not at the
        // end of the process.
        std::fflush(stdout);
        break;
    default:
        result = RunStartAction();
        break;
    }

    // The watch stops first because its callback posts to the receiver window, which is destroyed
    // further down.
    cDriveWatch.Stop();
    // The manager goes now: it may not stay among the observers in any state.
    DeleteObserver(manager);
    tvnSync::CProfileManager::DeleteInstance();
    cRules.reset();
    CDefaultBrowser::ClearBrowsers();
    // The channel's handler posts to the receiver window too, so the channel closes before that
    // window does.
    cInstanceChannel.reset();
    DestroyReceiverWindow();
    TraceWrite(0, u"CIHMDLLApp::Launch() OUT");
    EndTrace();
    SetApplicationExiting(true);
    return result;
}

void CIHMDLLApp::UninstallU3Data() {
    CommandLine::GetInstance()->SetAction(ACTION_DO_NOTHING);
    // An upgrade keeps the data, and the user is not asked.
    if (EnvironmentText("U3_IS_UPGRADE") == u"true")
        return;
    IUserWarnings* warnings = RegisteredUserWarnings();
    // The data goes only on an explicit yes; with no presenter to ask, it stays.
    if (warnings == nullptr || warnings->ShowMessage(GetLocalizedString(866), u"", static_cast<int>(MB_YESNO), 0, 0) != AnswerYes)
        return;
    std::error_code error;
    fs::remove_all(platform::ToLinuxPath(GetDataPath()), error);
}

int CIHMDLLApp::MoveProgram() {
    CommandLine* commandLine = CommandLine::GetInstance();
    const fs::path source = platform::ToLinuxPath(GetProgramPath());
    const fs::path target = platform::ToLinuxPath(commandLine->GetMoveTo());
    const ProgramCopy copy = CopyProgramTo(source, target);
    if (copy.error != 0) {
        // Starting the old program instead would pass the failed move off as done.
        std::fprintf(stderr, "Tessaro: the program was not moved: %s.\n", copy.failure.c_str());
        return copy.error;
    }
    // The copy worked on Linux paths; the relaunch takes the target back in its Windows form.
    SetRelaunch(platform::ToWindowsPath(target), commandLine->GetMoveToCommandLine());
    return 0;
}

int CIHMDLLApp::StopRunningInstance() {
    const std::string name = InstanceName();
    if (FindRunningInstance(name) == 0) {
        std::fprintf(stderr, "Tessaro: no running instance to stop.\n");
        return StopFoundNoInstance;
    }
    // Only an instance of this very program, run by this user, is asked; another
    // program that took the same name is left alone and not waited for.
    if (!SendExitRequestToRunningInstance(name)) {
        std::fprintf(stderr, "Tessaro: the running instance is not this program's; it was not asked to stop.\n");
        return StopRefused;
    }
    // A steady clock keeps the limit true when the system's time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + StopWaitLimit;
    while (FindRunningInstance(name) != 0) {
        // The deadline is tested before the sleep, so the wait can pass it by about one poll
        // period. An instance that has already gone ends the loop without a sleep.
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "Tessaro: the running instance did not end within %d seconds.\n",
                         static_cast<int>(StopWaitLimit.count()));
            return StopNotEnded;
        }
        std::this_thread::sleep_for(StopPollPeriod);
    }
    return 0;
}

// Each step runs only while the result is 0, so the first failure's code is the one warned of and
// returned. The profile pointer is used only after GetCurrentProfile succeeded, and the data must
// load with the old password before the change is tried. The profile is closed on success and
// failure alike.
int CIHMDLLApp::ChangeProfilePassword() {
    CommandLine* commandLine = CommandLine::GetInstance();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    int result = manager->SelectProfile(commandLine->GetProfile());
    tvnSync::IProfile* profile = nullptr;
    if (result == 0)
        result = manager->GetCurrentProfile(profile);
    if (result == 0)
        result = profile->LoadCompleteData(commandLine->GetOldPassword());
    if (result == 0)
        result = manager->ChangePassword(commandLine->GetOldPassword(), commandLine->GetNewPassword(), u"");
    manager->CloseCurrentProfile();
    if (result != 0)
        Warn(result);
    return result;
}

// The profile is removed only once it could be selected; otherwise the selection's code is shown
// and returned.
int CIHMDLLApp::ResetProfile() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    int result = manager->SelectProfile(CommandLine::GetInstance()->GetProfile());
    if (result == 0)
        result = manager->RemoveCurrentProfile();
    if (result != 0)
        Warn(result);
    return result;
}

int CIHMDLLApp::RunStartAction() {
    TraceWrite(0, u"CIHMDLLApp::Launch() ACTION_START");
    // This process becomes the instance that a second start and "--stop" find; when
    // another one holds the channel, the controller refuses the start.
    platform::InstanceClaim claim{};
    // Set before the first RunPass, so the name is in place when a controller is created.
    ActionManager::SetInstanceName(InstanceName());
    HWND receiver = cReceiver;
    // Only an exit request is passed on to the receiver window; other messages on the channel are
    // ignored.
    cInstanceChannel = platform::InstanceChannel::Claim(
        InstanceName(),
        [receiver](const platform::InstanceMessage& message) {
            if (message.message == ExitRequestMessage)
                PostMessageW(receiver, ExitRequestMessage, 0, 0);
        },
        claim);

    CommandLine* commandLine = CommandLine::GetInstance();
    std::u16string drive;
    GetProgramDrive(drive);
    // A two-character drive other than C: counts as removable: u"E:" does, u"C:" and an empty text
    // do not.
    const bool removable = drive.size() == 2 && drive != u"C:";
    if (removable || commandLine->GetSkipInstaller()) {
        // A failure here ends the start before any pass; Run still closes the channel claimed
        // above.
        if (const int created = CreateAppDataPath(u""))
            return created;
    } else {
        DeleteOldExecutable();
    }

    int failure = 0;
    int dialogResult = DialogNotRun;
    // At least one pass runs. Another follows only when the start succeeded, the dialog answered
    // MainDialogStartOver and cState is still 0.
    do {
        dialogResult = RunPass(failure);
    } while (failure == 0 && dialogResult == MainDialogStartOver && cState == 0);
    // The last pass may have raised the flag and still not been followed by another, when cState
    // ended the loop.
    SetStartingOver(false);
    return failure;
}

// One pass of the run loop: answers the main dialog's end code, DialogNotRun when no
// dialog ran; `failure` takes the code of a failed start.
int CIHMDLLApp::RunPass(int& failure) {
    ++cPassCount;
    CommandLine* commandLine = CommandLine::GetInstance();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    // Each pass has its own controller, so starting over carries no controller state across.
    auto controller = std::make_unique<ActionManager>();
    gActionManager = controller.get();
    manager->AddObserver(controller.get());
    // The please-wait window's Stop clears the controller's continue flag.
    CPleaseWait* pleaseWait = WindowsManager::PleaseWaitWindow();
    if (pleaseWait != nullptr)
        pleaseWait->AddObserver(controller.get());

    if (IBrandingDealer* branding = GetBrandingDealer(); branding && !commandLine->GetAffiliate().empty())
        branding->SetAffiliate(commandLine->GetAffiliate());
    std::u16string language = commandLine->GetLanguage();
    // The environment's language, when set, wins over the command line's: u"1036" there selects
    // language 2 whatever the option said.
    if (const std::u16string u3 = EnvironmentText("U3_ENV_LANGUAGE"); !u3.empty())
        language = u3;
    if (const int code = LanguageOfLocaleNumber(language))
        GetLocalization().SetLanguage(code);
    if (commandLine->IsU3()) {
        // The assignment as the device's launcher expands it.
        if (DetectLanguageFromLocale() == 7)
            ::setenv("U3_DEVICE_DOCUMENT_PATH", "%U3_DEVICE_PATH%\\Documents", 1);
        if (IBrandingDealer* branding = GetBrandingDealer())
            branding->SetU3(true);
    }

    int dialogResult = DialogNotRun;
    failure = 0;
    IWindowsManager* windows = RegisteredWindowsManager();
    IApplicationWindows* dialogs = RegisteredApplicationWindows();
    const int started = controller->Initialize();
    if (started != 0) {
        // A failed start shows no dialog but still goes through the whole clean-up below.
        failure = started;
    } else if (windows != nullptr && dialogs != nullptr) {
        if (cNewDataFolder)
            controller->ImportMailClientSettings();
        // The event users and the database come from the controller, so this waits until its
        // Initialize has succeeded.
        windows->Initialize(controller->GetEventUserSync(), controller->GetEventUserNetwork(),
                            controller->GetCurrentDB());
        SetStartingOver(false);
        dialogResult = dialogs->RunMainDialog();
        if (dialogResult == MainDialogStartOver) {
            // The command line outlives the pass; left in place, its profile and password would
            // meet the next controller again.
            commandLine->SetProfile(u"");
            commandLine->SetPassword(u"");
            CDefaultBrowser::DisableSecureState();
            SetStartingOver(true);
        }
    }
    // Its end also ends the window manager.
    controller->Uninitialize();

    // The manager and the please-wait window outlive this controller, so both must forget it
    // before it is destroyed.
    manager->DeleteObserver(controller.get());
    if (pleaseWait != nullptr)
        pleaseWait->DeleteObserver(controller.get());
    HMODULE plugin = nullptr;
    if (controller->KessaroGetInitialized(&plugin))
        controller->KessaroCancelBackup(plugin);
    // Left out when the dialog asked to start over, as another pass may follow.
    if (!IsStartingOver())
        controller->Kessaro_Terminate();
    // Cleared before the controller is destroyed, so the global never points to a dead one.
    gActionManager = nullptr;
    controller.reset();
    return dialogResult;
}

// Answers yes only when the edition and version qualify and exactly one old folder stands beside
// the data folder. With two candidates the choice would be ambiguous, so the answer is no and
// oldFolder stays empty.
bool CIHMDLLApp::ShouldIMigrateDataBase(std::u16string& oldFolder) {
    oldFolder.clear();
    bool allowed = false;
    const std::u16string_view version = ProgramVersionText();
    IBrandingDealer* branding = GetBrandingDealer();
    // Without a branding dealer the edition counts as 2, which passes the test below.
    const int edition = branding ? branding->GetProductNumber() : 2;
    if ((edition == 2 || edition == 256) &&
        (version.starts_with(u"v7") || version.starts_with(u"v8") || version.starts_with(u"v9"))) {
        TraceWrite(30, u"CIHMDLLApp::ShouldIMigrateDataBase() I Am Tolvane V7 or V8 or V9");
        allowed = true;
    }
    const fs::path parent = platform::ToLinuxPath(ParentFolder(GetDataPath()));
    int found = 0;
    std::u16string name;
    for (std::u16string_view candidate : oldEditionFolders) {
        std::error_code error;
        // The status is taken without following links, so a symbolic link to a folder does not
        // count; a missing entry simply fails the test.
        if (fs::is_directory(fs::symlink_status(parent / platform::Utf16ToUtf8(std::u16string(candidate)), error))) {
            ++found;
            name = candidate;
        }
    }
    const bool result = allowed && found == 1;
    if (result)
        oldFolder = name;
    TraceWrite(0, u"CIHMDLLApp::ShouldIMigrateDataBase() OUT lResult=<%d> ", result ? 1 : 0);
    return result;
}

int CIHMDLLApp::MigrateDataBase(const std::u16string& oldFolder) {
    // Only a plain sibling name is taken over: nothing outside the data folder's parent.
    if (oldFolder.empty() || oldFolder.find_first_of(u"\\/") != std::u16string::npos || oldFolder == u".." ||
        oldFolder == u".")
        return -1;
    const fs::path data = platform::ToLinuxPath(GetDataPath());
    const fs::path old = data.parent_path() / platform::Utf16ToUtf8(oldFolder);
    std::error_code error;
    // This removes the data folder only if it is empty. A folder with content stays, and the
    // rename onto it then fails, so existing data is not replaced. The rename sets the error anew,
    // so only its outcome is judged.
    fs::remove(data, error);
    TraceWrite(0, u"CIHMDLLApp::MigrateDataBase() rename <%s> in <%s>", oldFolder.c_str(), GetDataPath().c_str());
    fs::rename(old, data, error);
    TraceWrite(0, u"CIHMDLLApp::MigrateDataBase() rename done lRetrun=<%d>", error ? -1 : 0);
    if (error)
        return -1;
    // The result is 0 only if info.dat was there and was removed; by this point the folder already
    // has its new name.
    const int removed = fs::remove(data / "info.dat", error) ? 0 : -1;
    TraceWrite(0, u"CIHMDLLApp::MigrateDataBase() remove info.dat done lReturn=<%d>", removed);
    return removed;
}
