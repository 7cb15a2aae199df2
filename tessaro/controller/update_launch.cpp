/*
 * Checks for a newer program version and, once the user accepts it, downloads and unpacks it and
 * hands the unpacked program to the application for relaunch. The automatic path first weighs the
 * command line, set-up mode, a stored refusal and a daily limit, then joins the manual path in one
 * routine whose flag decides what is shown. A result of 1 means a relaunch is registered; 0 covers
 * nothing to do, a refusal, a stop and a failed download alike; an unpacking error comes back as
 * its own code.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/controller_messages.h"
#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/update/unzip_file.h"
#include "tessaro/update/update_decorators.h"

#include <ctime>
#include <filesystem>

namespace {

constexpr std::int64_t CheckInterval = 86400;
constexpr int PleaseWaitText = 788;
constexpr int LatestVersionText = 65;
constexpr int NewVersionText = 1431;
constexpr int CodeUserStopped = 0x1006A;

// Returns the static slot itself, by reference, so that the setter can write what UpdateClient
// reads. While the slot is null the singleton's client is used.
IAutoUpdate*& TestClient() {
    static IAutoUpdate* client = nullptr;
    return client;
}

IAutoUpdate* UpdateClient() {
    if (TestClient())
        return TestClient();
    return CSingletonAutoupdate::GetInstance()->GetUpdate();
}

CommandLine& Arguments() { return *CommandLine::GetInstance(); }

} // namespace

void ActionManager::SetUpdateClientForTests(IAutoUpdate* client) { TestClient() = client; }

int ActionManager::AutoUpdateIfNeeded() {
    COptionTolvane& options = ProgramOptionFile();
    std::int32_t doNotAsk = 0;
    options.GetOption(u"DoNotAskUpdate", &doNotAsk);
    if (Arguments().GetSkipAutoUpdate() || cSetUpMode != 0 || doNotAsk != 0)
        return 0;
    std::int32_t last = 0;
    options.GetOption(u"LastUpdateDate", &last);
    // Compared in 64 bits and strictly: a check exactly 86400 seconds old is not yet due, one of
    // 86401 seconds is.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // A date ahead of the clock (the clock was set back) does not hold the checks off.
    const bool due = now - last > CheckInterval || now < last;
    // The command-line switch lifts only the daily limit; the source PC condition still holds.
    if ((!due && !Arguments().GetSkipUpdateRestriction()) || !IsAnySourcePC())
        return 0;
    TraceWrite(20, u"AutoCheck for updates 1");
    const int result = TryToUpdate(true);
    // The date is stored whatever the outcome, so a failed or declined check also counts for the
    // day.
    options.SetOption(u"LastUpdateDate", static_cast<std::int32_t>(now));
    options.Save();
    return result;
}

int ActionManager::TryToUpdate(bool pAutomatic) {
    IWindowsManager* windows = RegisteredWindowsManager();
    IControllerDialogs* dialogs = RegisteredControllerDialogs();
    if (!pAutomatic && windows)
        windows->ShowPleaseWait(PleaseWaitText);
    IAutoUpdate* update = UpdateClient();
    // Stays false without a client, so the accepted branch below never dereferences a null one.
    bool proposed = false;
    const int checked = update ? update->ShouldIUpdate(proposed) : CodeUpdateNoDownload;
    TraceWrite(20, u"ActionManager::TryToUpdate() ShouldIUpdate llResult=<%d>", checked);
    if (!pAutomatic && windows)
        windows->HidePleaseWait();
    int result = 0;
    if (checked != 0) {
        if (!pAutomatic)
            WarnUserOfCode(checked);
    } else if (!proposed) {
        if (!pAutomatic)
            ShowCatalogueText(LatestVersionText, 0);
    } else {
        if (pAutomatic && dialogs)
            dialogs->HideSplashScreen();
        bool doNotAsk = false;
        // Only 6 accepts. Without registered dialogs the 7 takes the refusal path, so nothing is
        // downloaded unasked.
        const int answer =
            dialogs ? dialogs->AskWithDoNotAsk(GetLocalizedString(NewVersionText), 4, pAutomatic, doNotAsk) : 7;
        if (answer != 6) {
            // Written on each refusal, so one with the box unticked clears an earlier 1.
            ProgramOptionFile().SetOption(u"DoNotAskUpdate", std::int32_t{doNotAsk ? 1 : 0});
            ProgramOptionFile().Save();
        } else {
            result = DownloadAndUnpack(*update, dialogs);
        }
    }
    TraceWrite(20, u"ActionManager::TryToUpdate() OUT");
    return result;
}

int ActionManager::DownloadAndUnpack(IAutoUpdate& update, IControllerDialogs* dialogs) {
    std::unique_ptr<IProgress> progress = dialogs ? dialogs->CreateSimpleProgress(256, 1) : nullptr;
    IApplication* application = GetApplication();
    if (!application)
        return 0;
    const std::u16string folder = application->GetDataPath() + u"\\..";
    const int downloaded = update.DownloadLastestVersion(folder, progress.get());
    // Tested before the download's result, so a stop gives no warning whatever code came back.
    if (progress && progress->IsCancelled())
        return 0;
    // Only what the update client kept, which it keeps once its signature verified, is unpacked
    // and started: a failed download may leave an older archive of that name behind.
    if (downloaded != 0) {
        TraceWrite(10, u"ActionManager::TryToUpdate() download not verified <%d>", downloaded);
        if (downloaded != CodeUserStopped)
            WarnUserOfCode(downloaded);
        return 0;
    }
    std::u16string archive;
    update.GetLocalURL(archive);
    // Goes in as the folder and comes out of the unpacking as the program to relaunch.
    std::u16string target = folder + u"\\";
    const int unpacked = AutoUpdate_v1_6::UnzipDownloadedFile(archive, target);
    if (unpacked != 0) {
        WarnUserOfCode(unpacked);
        return unpacked;
    }
    std::error_code error;
    // A failed deletion is ignored: the leftover archive does not stop the relaunch.
    std::filesystem::remove(platform::ToLinuxPath(archive), error);
    std::u16string arguments = application->GetRelaunchArguments();
    if (Arguments().GetSameNameOnUpdate())
        arguments = u" --moveto=\"" + application->GetProgramFileName() + u"\" --cl=[" + arguments + u"]";
    application->SetRelaunch(target, arguments);
    return 1;
}

