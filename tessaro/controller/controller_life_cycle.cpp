/*
 * Carries the controller through one run, from start to shutdown. The start refuses a second
 * instance, loads the program options, checks for an update, settles old profiles, then selects a
 * profile or runs the setup wizard. Once a profile is loaded, SetDB attaches its store and builds
 * the event objects, and synchronisation, secure browsing and wallpaper follow for as long as the
 * running result stays 0. Shutdown closes the profile and drops what the start built. Renaming a
 * folder needs the store attached by SetDB, while resetting a profile goes through the profile
 * manager.
 */
#include "tessaro/internet/mail_settings.h"
#include "tessaro/update/unzip_file.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/controller_common.h"

#include "platform/instance/instance_channel.h"
#include "platform/places/places.h"
#include "platform/win32/modules.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <atomic>
#include <filesystem>
#include <mutex>

ActionManager* gActionManager = nullptr;

namespace {

// Also reported when a question got no reply at all, so a caller cannot mistake that for the 0 of
// success.
constexpr int AnswerNo = 7;
constexpr int ModeOk = 0;
constexpr int ModeYesNo = 4;
// The start synchronises with 15, the four lowest bits, on a source PC and with 1, the lowest bit
// alone, on any other.
constexpr int MailSyncMask = 15;
constexpr int MailOnlyMask = 1;

// A static inside a function is built on first use, so the flag is ready whatever the order in
// which globals are set up.
std::atomic<bool>& StartingOverFlag() {
    static std::atomic<bool> startingOver{false};
    return startingOver;
}

// Guards the string in ChosenInstanceName; InstanceName and SetInstanceName both take it before
// touching the name.
std::mutex& InstanceNameLock() {
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared string, so the caller must hold InstanceNameLock for as long
// as it uses it.
std::string& ChosenInstanceName() {
    static std::string name;
    return name;
}

// Returns a copy made under the lock, so a later SetInstanceName cannot change it in the caller's
// hands. With no name chosen, the executable's file name without extension serves: run.bin gives
// run.
std::string InstanceName() {
    std::lock_guard guard(InstanceNameLock());
    if (!ChosenInstanceName().empty())
        return ChosenInstanceName();
    return platform::ExecutablePath().stem().string();
}

// Gives 0 when no one is registered to show the question. Callers therefore compare with AnswerYes
// and treat anything else as a refusal.
int Ask(int textId, int mode) {
    IUserWarnings* warnings = RegisteredUserWarnings();
    return warnings ? warnings->ShowMessage(GetLocalizedString(textId), u"", mode, 0, 0) : 0;
}

// Another process holds the program's instance channel: the lock says so, whatever
// the processes are called.
bool AnotherInstanceRuns() {
    return platform::RunningInstanceProcess(InstanceName()) != 0;
}

// An open file is left as it is, so options already in memory are not replaced. Without an
// application there is no data path, and the file stays closed.
void OpenProgramOptionFile() {
    COptionTolvane& options = ProgramOptionFile();
    if (options.isOpen())
        return;
    if (IApplication* application = GetApplication())
        options.Open(application->GetDataPath() + u"\\infos8.dat");
}

} // namespace

bool IsStartingOver() {
    return StartingOverFlag().load();
}

// The flag belongs to the process, not to one controller, so it stays set for later starts until
// it is cleared.
void SetStartingOver(bool startingOver) {
    StartingOverFlag().store(startingOver);
}

// Has to come before Initialize, which looks the name up for its instance check.
void ActionManager::SetInstanceName(std::string name) {
    std::lock_guard guard(InstanceNameLock());
    ChosenInstanceName() = std::move(name);
}

// Returns 0 after a full start, 1 for a refused instance, 7 when old profiles are not given up,
// and otherwise the code of the step that stopped it. lResult carries that code along, and later
// steps test it before they run.
int ActionManager::Initialize() {
    int lResult = 0;
    InitializeTitleAndImages();
    cWindowTitle = GetApplicationTitle();
    TraceWrite(10, u"Starting the application version <%s>", std::u16string(ProgramVersionText()).c_str());

    IApplication* application = GetApplication();
    // The flag is false only when an application reports Windows version 1. The object must exist
    // before the next line sets its path.
    SetFileDB(new tvnDB::CFileDB(!application || application->GetWindowsVersion() != 1));
    cFileDB->SetFilePath(platform::ToWindowsPath(platform::KnownPlacePath(platform::KnownPlace::Home)));

    // A refused instance goes no further: nothing of the profile is touched.
    if (AnotherInstanceRuns()) {
        Ask(295, ModeOk);
        return 1;
    }
    ManageAutorunFile();
    // Comes before the mail and unzip settings because both are taken from this file.
    OpenProgramOptionFile();
    ApplyMailSettings(ProgramOptionFile());
    ApplyUnzipSettings(ProgramOptionFile());

    // When starting over, no update check is made: lResult stays 0 and waiting messages are
    // handled instead.
    if (!IsStartingOver()) {
        TraceWrite(0, u"ActionManager::Initialize() start auto update ... ");
        lResult = AutoUpdateIfNeeded();
    } else {
        PumpMessages();
    }

    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return tvnSync::ProfileNotFound;
    tvnSync::ProfileList oldProfiles;
    // A nonzero update result skips this question and is returned below, once the list has been
    // freed.
    if (lResult == 0 && manager->GetOldProfileList(oldProfiles) == 0 && !oldProfiles.empty()) {
        const int answer = Ask(1605, ModeYesNo);
        if (answer == AnswerYes) {
            for (tvnSync::IProfile* old : oldProfiles)
                old->RemoveMe();
            COptionTolvane& options = ProgramOptionFile();
            // Read before the file is closed, because both the deletion and the reopening need it.
            // Closing without saving keeps the old options from being written back.
            const std::u16string optionPath = options.GetPath();
            options.Close(OptionCloseWithoutSaving);
            // With an error code, remove reports failure instead of throwing. It also gives false
            // when there was no file, so the trace shows -1 in both cases.
            std::error_code error;
            const bool removed = std::filesystem::remove(platform::ToLinuxPath(optionPath), error);
            TraceWrite(0, u"ActionManager::Initialize() remove old info %d ", removed ? 0 : -1);
            options.Open(optionPath);
            lResult = 0;
        } else {
            lResult = AnswerNo;
        }
    }
    manager->FreeProfileList(oldProfiles);
    HideSplashScreen(true);
    if (lResult != 0)
        return lResult;

    CommandLine* commandLine = CommandLine::GetInstance();
    tvnSync::ProfileList valid;
    manager->GetValidProfileList(valid);
    const std::u16string named = commandLine->GetProfile();
    // An unknown name gives ProfileNotFound and leads to the wizard; another failure is returned
    // after the list is freed.
    if (!named.empty())
        lResult = manager->SelectProfile(named);
    if (valid.empty() || lResult == tvnSync::ProfileNotFound) {
        manager->FreeProfileList(valid);
        cSetUpMode = 1;
        return LaunchSetup();
    }
    cSetUpMode = 0;
    // Without a name the first valid profile is taken. Its name comes out of the list, so the list
    // must not be freed earlier.
    if (named.empty())
        lResult = manager->SelectProfile(valid.front()->GetName());
    manager->FreeProfileList(valid);
    if (lResult != 0)
        return lResult;

    lResult = OpenProfile();
    if (lResult != 0)
        return lResult;
    // Before the start's synchronisation: the online backup that follows it reads the
    // account from there.
    if (tvnSync::IProfile* opened = CurrentProfile())
        SetOnlineSettingsFolder(opened->GetOnlineDataPath());
    // A favourites source that cannot be built is no reason to stop.
    if (InitFavoritesDB() == 0 && cFavoritesDB)
        cFavoritesDB->Open(0x41, u"");
    else
        cFavoritesDB.reset();

    tvnSync::IProfile* profile = CurrentProfile();
    tvnSync::ISyncOption* options = profile ? profile->GetSyncOption() : nullptr;
    // The result is 0 here: a profile without synchronisation options still counts as started, but
    // the steps below are left out.
    if (options == nullptr)
        return lResult;
    const bool sourcePc = options->isSourcePC();
    const int exchange = options->GetSyncExchange(0);
    // On a source PC only the value 2 switches to MailClientExchange, elsewhere any nonzero value
    // does. A value of 1 thus changes the setting only on a PC that is not the source.
    if ((sourcePc && exchange == 2) || (!sourcePc && exchange != 0))
        options->SetSyncOutlook(tvnSync::MailClientExchange);
    if ((sourcePc || exchange != 0) && cProfileCreatedAtLogon == 0) {
        TraceWrite(0, u"ActionManager::Initialize gProductVersion = <%s> ",
                   std::u16string(ProgramVersionText()).c_str());
        TraceWrite(0, u"ActionManager::Initialize lOldProductVersion=<%s> ",
                   profile->GetProductVersion().c_str());
        if (profile->GetProductVersion() < u"v7.1.000") {
            if (IWindowsManager* windows = RegisteredWindowsManager())
                windows->DisplayUpdateMyOptionModule();
        }
        // A failure here does not return at once; its code makes the remaining steps skip
        // themselves and is returned at the end.
        if (options->GetSyncAuto() && !commandLine->GetSkipFirstLogPanel())
            lResult = SyncWithProgressDialog(sourcePc ? MailSyncMask : MailOnlyMask, 1, true);
    }
    if (lResult == 0 && (!sourcePc || commandLine->GetStartSecuredBrowsing()))
        AutoSecureBrowsing(profile, true);
    if (lResult == 0)
        ApplyWallpaper(nullptr);

    if (lResult == 0 && cProfileCreatedAtLogon == 0) {
        cSetUpMode = 0;
        // A title App and a profile Home give "App - Home"; in a right-to-left language the
        // profile's name stands alone.
        cWindowTitle = GetLocalization().IsRightToLeft() ? profile->GetName()
                                                         : cWindowTitle + u" - " + profile->GetName();
        CDefaultBrowser::SetTempPath(profile->GetTempPath());
    }
    return lResult;
}

int ActionManager::OpenProfile() {
    CommandLine* commandLine = CommandLine::GetInstance();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return tvnSync::ProfileNotFound;
    int result = 0;
    if (commandLine->GetPassword().empty()) {
        // The dialog opens the profile and hands its store to this controller itself.
        IApplicationWindows* windows = RegisteredApplicationWindows();
        // The dialog's 1 means success and becomes 0. Other codes, like the 2 used when there are
        // no windows, pass through and end the start.
        const int answer = windows ? windows->RunProfilePasswordDialog() : 2;
        return answer == 1 ? 0 : answer;
    }
    result = manager->SelectProfile(commandLine->GetProfile());
    tvnSync::IProfile* profile = CurrentProfile();
    if (profile == nullptr) {
        Warn(result ? result : tvnSync::ProfileNotFound);
        return result ? result : tvnSync::ProfileNotFound;
    }
    // The store is attached only after a successful load, so a wrong password leaves the
    // controller without one.
    result = profile->LoadCompleteData(commandLine->GetPassword());
    if (result == 0)
        SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
    else
        Warn(result);
    return result;
}

// The event objects are built before the windows manager is initialised because it receives plain
// pointers to them. A second call replaces both objects and hands over the new ones.
int ActionManager::SetDB(tvnDB::CDB* store, tvnDB::IIdListStorage* idList, tvnDB::IAccountStorage* accounts) {
    SetCurrentDB(store);
    cEventUserNetwork = std::make_unique<CEventUserNetwork>(store, idList);
    cEventUserSync = std::make_unique<CEventUserSync>(store);
    cAccountStorage = accounts;
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->Initialize(cEventUserSync.get(), cEventUserNetwork.get(), store);
    return 0;
}

// The sender decides what a notification means. The null test on it matters: with no manager, a
// null sender would compare equal to the manager and the stop would be lost.
void ActionManager::Update(Observable* source, INotification* notification) {
    if (notification == nullptr)
        return;
    // The profile manager's selections concern the language pack; every other
    // notification comes from the please-wait window: the user pressed Stop.
    if (source != nullptr && source == tvnSync::CProfileManager::GetInstance()) {
        if (notification->GetEvent() == tvnSync::EVENT_PROFILE_SELECTED)
            CheckLanguagePack();
        return;
    }
    cContinue = 0;
}

int ActionManager::HideSplashScreen(bool) {
    return 0;
}

int ActionManager::LaunchSetup() {
    TraceWrite(0, u"ActionManager::LaunchSetup() IN");
    cSetUpLaunched = 1;
    CommandLine* commandLine = CommandLine::GetInstance();
    SetUpRequest request;
    IBrandingDealer* branding = GetBrandingDealer();
    // The wizard runs unattended when the command line gives both profile and password, or when
    // the branding does not ask for a password. One of the two alone is not enough.
    request.automatic = (!commandLine->GetPassword().empty() && !commandLine->GetProfile().empty()) ||
                        (branding && !branding->AskProfilePassword());
    if (request.automatic) {
        request.profile = commandLine->GetProfile();
        request.hint = u"HINT";
        request.password = commandLine->GetPassword();
    }
    request.skipEULA = commandLine->GetSkipEULA();
    request.skipInstaller = commandLine->GetSkipInstaller();
    IApplicationWindows* windows = RegisteredApplicationWindows();
    // The wizard's 1 becomes 0 for the caller; other codes stay, and a missing window counts as 2.
    int result = windows ? windows->RunSetUpWizard(request) : 2;
    if (result == 1)
        result = 0;
    cSetUpLaunched = 0;
    TraceWrite(0, u"ActionManager::LaunchSetup() OUT");
    return result;
}

// The windows manager is uninitialised before the event objects are destroyed, since SetDB gave it
// plain pointers to them. Also has to work after a start that was refused early, when most of
// these members were never set.
int ActionManager::Uninitialize() {
    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance())
        manager->CloseCurrentProfile();
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->Uninitialize();
    DisableSecureBrowsing(false);
    ReleaseWallpaper();
    ReleaseDataSources();
    cFileDB.reset();
    cFavoritesDB.reset();
    cEventUserSync.reset();
    cEventUserNetwork.reset();
    SetCurrentDB(nullptr);
    cAccountStorage = nullptr;
    ReleaseSystemImageList();
    return 0;
}

// With ask set, removal needs Yes to two questions in a row; a No to the first ends it without
// showing the second.
int ActionManager::AskResetAllProfile(bool ask) {
    int answer = AnswerYes;
    if (ask) {
        answer = Ask(865, ModeYesNo);
        if (answer == AnswerYes)
            answer = Ask(864, ModeYesNo);
    }
    // A question no one could answer (no sink, no box shown: 0) is a No, never
    // the 0 of a removed profile.
    if (answer != AnswerYes)
        return answer != 0 ? answer : AnswerNo;
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    const int result = manager ? manager->RemoveCurrentProfile() : tvnSync::ProfileNotFound;
    if (windows)
        windows->HidePleaseWait();
    if (ask)
        Ask(40, ModeOk);
    return result;
}

// Replaces the caller's item by the stored record with only the new name carried over, so an item
// holding just an id and a name does not wipe the other stored fields. On failure the caller's
// item is unchanged. The store must be attached; SaveFolderName checks that.
int ActionManager::TakeStoredFolder(tvnItem::CSuperItem& folder) {
    const auto* typed = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
    if (typed == nullptr)
        return CodeMissingArgument;
    tvnItem::CSuperItem stored(tvnItem::kKindFolder);
    stored.SetcId(folder.GetId());
    int state = 0;
    if (cCurrentDB->SearchItem(&stored, &state, 1) != 0 || state != tvnDB::kSearchFound)
        return tvnDB::kSearchNotFound;
    auto* renamed = dynamic_cast<tvnItem::CFolder*>(stored.GetItem());
    if (renamed == nullptr)
        return CodeMissingArgument;
    renamed->SetcNom(typed->GetcNom());
    folder = stored;
    return 0;
}

// Changes the given item in place. An item without an id has no record to fetch and goes to the
// name check as it is.
int ActionManager::SaveFolderName(tvnItem::CSuperItem* folder) {
    if (folder == nullptr || cCurrentDB == nullptr || cEventUserSync == nullptr)
        return CodeMissingArgument;
    if (!folder->GetId().empty()) {
        if (const int found = TakeStoredFolder(*folder); found != 0)
            return found;
    }
    // Cast only now, because TakeStoredFolder may have replaced the item's content. The parent
    // used below is then the stored one too.
    auto* renamed = dynamic_cast<tvnItem::CFolder*>(folder->GetItem());
    if (renamed == nullptr)
        return CodeMissingArgument;
    tvnDB::SuperItemList siblings;
    cCurrentDB->GetFolderList(siblings, folder->GetIdParent(), tvnDB::kDetailFull);
    for (const tvnItem::CSuperItem& sibling : siblings) {
        const auto* other = dynamic_cast<const tvnItem::CFolder*>(sibling.GetItem());
        // The folder's own record is passed over, so saving it under its present name is no clash.
        if (other == nullptr || sibling.GetId() == folder->GetId())
            continue;
        if (other->GetcNom() == renamed->GetcNom()) {
            Ask(67, ModeOk);
            return CodeFolderNameTaken;
        }
    }
    return cEventUserSync->SaveItem(folder, 0, 4096);
}
