/*
 * Takes the place of the program's windows when there is no screen: each dialog is answered at
 * once and what a user would see goes to a log. RunSetUpWizard makes a profile and chooses its
 * sources from what the PC has. RunMainDialog runs one more synchronisation on the store handed
 * over by Initialize and tells, from a StoreSummary taken before and after, whether anything
 * changed.
 */
#include "tessaro/app/headless_windows.h"

#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "platform/places/places.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/mailer_detection.h"
#include "tessaro/items/folder.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"

#include <filesystem>
#include <functional>
#include <vector>
#include <ostream>

namespace {

// The answers of the dialogs here; RunSetUpWizard can also return the error code of a failed
// profile creation.
constexpr int EndOk = 1;
constexpr int EndCancel = 2;
constexpr int FullMask = 15;

struct KindName {
    int kind;
    const char* name;
};
// SummariseStore and ReportStore both walk this table, so a kind missing here is neither printed
// nor part of the fingerprint. Its order is the order of the report line.
constexpr KindName reportedKinds[] = {
    {tvnItem::kKindFolder, "folders"},   {tvnItem::kKindFile, "files"},
    {tvnItem::kKindBookmark, "favourites"}, {tvnItem::kKindCalendar, "calendar entries"},
    {tvnItem::kKindMail, "mails"},       {tvnItem::kKindContact, "contacts"},
};

// The wizard's folder page, answered with its default: the user's home folder and
// every folder below it (links are not followed).
int SelectHomeFolder(tvnSync::IProfile& profile) {
    tvnDB::CFileDB files(true);
    const std::filesystem::path homeFolder = platform::KnownPlacePath(platform::KnownPlace::Home);
    files.SetFilePath(platform::ToWindowsPath(homeFolder));
    if (const int opened = files.Open(0x41, u""))
        return opened;
    // The home folder is put in by hand, since the iterator yields just what lies below it.
    std::vector<std::filesystem::path> folders{homeFolder};
    std::error_code error;
    // With the error code passed in, a directory that cannot be read ends the walk instead of
    // throwing, and the folders gathered so far are still used.
    for (auto entry = std::filesystem::recursive_directory_iterator(homeFolder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        // is_directory follows a link to its target, so a link to a directory passes the first
        // test and needs the second to be left out.
        if (entry->is_directory(error) && !entry->is_symlink(error))
            folders.push_back(entry->path());
    }
    tvnDB::SuperItemList checked;
    for (const std::filesystem::path& path : folders) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(platform::ToWindowsPath(path));
        int found = 0;
        // A folder the file source fails on or does not find is skipped, so that it does not spoil
        // the choice of the others.
        if (files.SearchItem(&folder, &found, tvnDB::kDetailFull) != 0 || found != tvnDB::kSearchFound)
            continue;
        if (auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem()))
            item->SetcSync(tvnSync::FolderSelectedForSync);
        checked.push_back(std::move(folder));
    }
    tvnDB::SuperItemList previous;
    CEventUserSync handler(profile.GetDB());
    // The handler works with the open file source, so the result is held until the source has been
    // closed.
    const int result = handler.UpdateSynchronizableFolderList(previous, checked, &files);
    files.Close(1);
    return result;
}

// The wizard's mail page: every folder of the mail client's source.
int SelectMailFolders(tvnSync::IProfile& profile) {
    if (gActionManager == nullptr)
        return CodeMissingArgument;
    // The mail source has to be built before GetMailDB is asked for it below.
    if (const int built = gActionManager->Initialize_cMAPIDB())
        return built;
    return CEventUserSync(profile.GetDB()).FillWithAllRoot(gActionManager->GetMailDB());
}

} // namespace

// A null store gives an empty summary with fingerprint 0. A kind whose list cannot be read gets no
// entry, which ReportStore prints as 0.
StoreSummary SummariseStore(tvnDB::CDB* store) {
    StoreSummary summary;
    if (store == nullptr)
        return summary;
    for (const KindName& kind : reportedKinds) {
        tvnDB::SuperItemList items;
        if (store->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, kind.kind) != 0)
            continue;
        summary.itemsByKind[kind.kind] = items.size();
        for (const tvnItem::CSuperItem& item : items) {
            Time64Value modified;
            item.GetcDateModif(modified);
            // The shift keeps two equal hashes from cancelling each other to 0. Only the id and
            // the modification date count as an item's state.
            const std::size_t h = std::hash<std::u16string>{}(item.GetId()) ^
                                  (std::hash<std::int64_t>{}(modified.Get()) << 1);
            // The value so far is mixed into each step, so the order of the items matters as well
            // as their content: two summaries compare equal when the store lists the same items in
            // the same order.
            summary.fingerprint ^= h + 0x9e3779b97f4a7c15ULL + (summary.fingerprint << 6) + (summary.fingerprint >> 2);
        }
    }
    return summary;
}

HeadlessWindows::HeadlessWindows(std::ostream& log) : cLog(log) {}

// Only the store is kept, as a plain pointer that Uninitialize drops without deleting it.
int HeadlessWindows::Initialize(CEventUserSync*, CEventUserNetwork*, tvnDB::CDB* store) {
    std::lock_guard guard(cLock);
    cStore = store;
    return 0;
}

int HeadlessWindows::Uninitialize() {
    std::lock_guard guard(cLock);
    cStore = nullptr;
    return 0;
}

bool HeadlessWindows::HasStore() {
    std::lock_guard guard(cLock);
    return cStore != nullptr;
}

// Nothing is closed here: the flag is what RunMainDialog looks at, before its synchronisation and
// again at its end.
void HeadlessWindows::ExitMainWindow() {
    cExitRequested.store(true);
    std::lock_guard guard(cLock);
    cLog << "[window] the main window is closed" << std::endl;
}

// Nothing is exported, and the caller is told that the user did not cancel; the out pointer may be
// null.
void HeadlessWindows::ExportFavorites(const std::u16string&, bool, bool, bool* cancelled) {
    if (cancelled)
        *cancelled = false;
}

// The separator is a blank before the first count and a comma after it: with three folders and
// nothing else the line reads "[report] title: 3 folders, 0 files, 0 favourites" and so on.
void ReportStore(std::ostream& log, const char* title, tvnDB::CDB* store) {
    const StoreSummary summary = SummariseStore(store);
    log << "[report] " << title << ":";
    const char* separator = " ";
    for (const KindName& kind : reportedKinds) {
        const auto found = summary.itemsByKind.find(kind.kind);
        log << separator << (found == summary.itemsByKind.end() ? 0 : found->second) << ' ' << kind.name;
        separator = ", ";
    }
    log << std::endl;
}

// The lock is held for the whole report, so Uninitialize cannot withdraw the store while it is
// being counted.
void HeadlessWindows::Report(const char* title) {
    std::lock_guard guard(cLock);
    ReportStore(cLog, title, cStore);
}

int HeadlessWindows::RunMainDialog() {
    PumpMessages();
    // An exit requested by the time the pump returns ends the run before the second
    // synchronisation.
    if (cExitRequested.load())
        return EndCancel;
    if (cStore == nullptr || gActionManager == nullptr) {
        // The set-up made the profile; opening it needs its password, which only the
        // command line of a next start gives here.
        cLog << "[window] no profile is open: start again with --profile and --pwd to open it" << std::endl;
        return EndOk;
    }
    Report("after the start's synchronisation");
    // Taken right before the pass, so that a difference from the summary after it comes from that
    // time. Counts and fingerprint must both match for "nothing changed".
    const StoreSummary before = SummariseStore(cStore);
    // The result is only logged; a failed pass does not alter what this method returns.
    const int result = gActionManager->SyncWithProgressDialog(FullMask, 1, false);
    const StoreSummary after = SummariseStore(cStore);
    {
        std::lock_guard guard(cLock);
        cLog << "[sync] synchronisation result " << result << ": "
             << (before.fingerprint == after.fingerprint && before.itemsByKind == after.itemsByKind
                     ? "nothing changed"
                     : "the store changed")
             << std::endl;
    }
    Report("after the second synchronisation");
    PumpMessages();
    // An exit requested during the pass or the last pump still turns the answer into a cancel.
    return cExitRequested.load() ? EndCancel : EndOk;
}

// Nobody can type a password here, so the question counts as cancelled and the log names the
// option that supplies it.
int HeadlessWindows::RunProfilePasswordDialog() {
    std::lock_guard guard(cLock);
    cLog << "[window] the profile's password is asked for: give it with --pwd" << std::endl;
    return EndCancel;
}

// Returns EndOk once the profile is created, EndCancel for a request that is not automatic or
// without a profile manager, and otherwise the code of the failed creation. Trouble with choosing
// folders is logged but leaves the result alone, because the profile exists by then.
int HeadlessWindows::RunSetUpWizard(const SetUpRequest& request) {
    if (!request.automatic) {
        std::lock_guard guard(cLock);
        cLog << "[window] the set-up needs a profile name and password: give them with --profile and --pwd"
             << std::endl;
        return EndCancel;
    }
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return EndCancel;
    const int created = manager->CreateProfile(request.profile, request.password,
                                               std::u16string(ProgramVersionText()), request.hint, 1,
                                               GetLocalization().GetLanguage());
    tvnSync::IProfile* profile = nullptr;
    // The order of the tests matters: profile is null until GetCurrentProfile has filled it, and
    // only then may its options be asked for.
    if (created == 0 && manager->GetCurrentProfile(profile) == 0 && profile->GetSyncOption() != nullptr) {
        tvnSync::ISyncOption* options = profile->GetSyncOption();
        // The wizard's pages answered with the PC's own programs: the default mail client
        // (with the calendars of Windows Mail), Firefox's bookmarks when it has a
        // profile, and every file of the home folder.
        int mailer = 0;
        // Detection can succeed and still find no client, kind 0; mail and calendar are then
        // switched off and the kind is stored as 0.
        const bool hasMailer = CMailerDetection().GetMailerKind(mailer) == 0 && mailer != 0;
        const bool hasFirefox = tvnDB::CFirefoxDBv3::IsPlacesFilePressent();
        options->SetSyncAuto(true);
        options->SetSyncOutlook(hasMailer ? mailer : 0);
        options->SetSyncMail(hasMailer);
        options->SetSyncCalendar(hasMailer && mailer == tvnSync::MailClientWindowsMail);
        options->SetSyncIEBookmark(false);
        options->SetSyncFFBookmark(hasFirefox);
        options->SetSyncFile(true);
        options->SetSyncAllFiles(true);
        options->SetSourcePC();
        options->SaveModifications();
        // Without a mail client the step counts as done with 0. After a failure the home folder is
        // still tried.
        if (const int chosen = hasMailer ? SelectMailFolders(*profile) : 0) {
            std::lock_guard guard(cLock);
            cLog << "[window] set-up: the mail folders could not be chosen (" << chosen << ")" << std::endl;
        }
        if (const int selected = SelectHomeFolder(*profile)) {
            std::lock_guard guard(cLock);
            cLog << "[window] set-up: the home folder could not be chosen (" << selected << ")" << std::endl;
        }
        // The mail client's account, as the wizard's mail page takes it: later starts find
        // the profile made and import nothing more.
        if (hasMailer && gActionManager != nullptr)
            gActionManager->ImportMailClientSettings();
        // Saved once more because the folder choices and the account import came after the options
        // were saved, and before the profile is closed.
        profile->SaveModifications();
        manager->CloseCurrentProfile();
    }
    std::lock_guard guard(cLock);
    cLog << "[window] set-up: profile \"" << platform::Utf16ToUtf8(request.profile) << "\" "
         << (created == 0 ? "created" : "not created") << std::endl;
    return created == 0 ? EndOk : created;
}
