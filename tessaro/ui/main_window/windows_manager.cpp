/*
 * Keeps the register of the program's open windows and turns requests from menus, lists and item
 * windows into dialogs, item windows and synchronisations. Initialize must hand over the store
 * before items can be loaded; opening then goes from an id through LoadItem and OpenItem to a
 * window held in cItemWindows. Main windows are also kept in a map, and their handle separately,
 * so that other threads can post to them. A busy flag, taken through BusyGuard, marks a running
 * command, and an exit asked for meanwhile waits until that flag is given back.
 */
#include "tessaro/ui/main_window/windows_manager.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/shown_path.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/ask_recur.h"
#include "tessaro/ui/calendar/calendar_reminder.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/please_wait.h"
#include "tessaro/ui/main_window/main_window_helpers.h"
#include "tessaro/ui/main_window/menu_manager.h"
#include "tessaro/ui/dialogs/device_information.h"
#include "tessaro/ui/dialogs/export_data.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/ui/item_windows/mail_checks.h"
#include "tessaro/ui/framework/about_box.h"
#include "tessaro/ui/setup/file_options_page.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "tessaro/ui/setup/other_options_page.h"

#include <chrono>
#include <ctime>

// The manager constructed last; its destructor clears the pointer unless another manager has
// replaced it.
WindowsManager* gWindowsManager = nullptr;
CDialogCalendarReminder* gCalendarReminder = nullptr;

CWnd* WindowsManager::ReminderWindow() { return gCalendarReminder; }

namespace {

// One window shared by the whole process and not owned here: whoever sets it must set null again
// before destroying it.
CPleaseWait* processPleaseWait = nullptr;

constexpr int AnswerYes = 6;
constexpr int ModeOk = 0;
constexpr int ModeYesNo = 4;

// Null when there is no profile manager or no current profile, so callers test the result before
// using it.
tvnSync::ISyncOption* CurrentSyncOptions() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0 || profile == nullptr)
        return nullptr;
    return profile->GetSyncOption();
}

tvnSync::IProfile* CurrentProfile() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

} // namespace

// The constructing thread is remembered as the UI thread, so the manager has to be built on the
// thread that runs the windows; the please-wait calls and ExitMainWindow compare against it.
WindowsManager::WindowsManager() : cUiThread(std::this_thread::get_id()) {
    gWindowsManager = this;
    SetListsWindowsManager(this);
    RegisterItemWindowHost(this);
}

// Each registration is withdrawn only if it still names this object. Destroying an older manager
// after a newer one was built therefore leaves the newer one registered.
WindowsManager::~WindowsManager() {
    if (GetItemWindowHost() == this)
        RegisterItemWindowHost(nullptr);
    if (ListsWindowsManager() == this)
        SetListsWindowsManager(nullptr);
    if (gWindowsManager == this)
        gWindowsManager = nullptr;
}

void WindowsManager::SetPleaseWait(CPleaseWait* window) { processPleaseWait = window; }

CPleaseWait* WindowsManager::PleaseWaitWindow() { return processPleaseWait; }

// A call from another thread is ignored, not forwarded, so a worker that needs the window must get
// the UI thread to ask for it.
void WindowsManager::ShowPleaseWait(int textId) {
    if (processPleaseWait != nullptr && std::this_thread::get_id() == cUiThread)
        processPleaseWait->Show(textId);
}

void WindowsManager::HidePleaseWait() {
    if (processPleaseWait != nullptr && std::this_thread::get_id() == cUiThread)
        processPleaseWait->Hide();
}

// Kinds outside the array all get the same cNoFolder member. The result is a reference, so a
// caller must not write through it without knowing that the kind is in range.
std::u16string& WindowsManager::DefaultFolderId(int kind) {
    if (kind < 0 || kind >= static_cast<int>(std::size(cDefaultFolderId)))
        return cNoFolder;
    return cDefaultFolderId[kind];
}

int WindowsManager::Uninitialize() {
    RemoveHtmlViewFiles();
    return 0;
}

// The three pointers are kept as given, so their objects must outlive their use here. A null store
// is accepted: no default folders are read, and LoadItem then answers 0x10009.
int WindowsManager::Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) {
    TraceWrite(40, u"WindowsManager::Initialize IN");
    cUserSync = sync;
    cUserNetwork = network;
    cDB = store;
    cSort[2] = {6, 1};
    cSort[4] = {0, 0};
    cSort[64] = {4, 0};
    cSort[128] = {3, 0};
    cSort[32] = {3, 0};
    cSort[1024] = {3, 0};
    cSort[512] = {3, 0};
    LoadDefaultFolders();
    return 0;
}

// Ids that the store cannot supply leave the earlier entries unchanged. The inbox comes first
// because the mail root is derived from it: in the test fixture INBOX lies under ROOT, so
// cMailRootId becomes ROOT.
void WindowsManager::LoadDefaultFolders() {
    if (cDB == nullptr)
        return;
    std::u16string inbox;
    if (cDB->GetDefaultFolder(inbox, 1) == 0)
        cDefaultFolderId[1] = inbox;
    if (!cDefaultFolderId[1].empty()) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(cDefaultFolderId[1]);
        int state = tvnDB::kSearchNotFound;
        if (cDB->SearchItem(&folder, &state, 2) == 0 && state == tvnDB::kSearchFound)
            cMailRootId = folder.GetIdParent();
    }
    // Number 1, the inbox, was read above. Each number is both the store's code and the index into
    // cDefaultFolderId, so the array needs at least 17 entries for number 16.
    for (int number : {3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16}) {
        std::u16string id;
        if (cDB->GetDefaultFolder(id, number) == 0)
            cDefaultFolderId[number] = id;
    }
}

// Null and already registered windows are skipped. RemoveWindow depends on this, since it erases
// one entry and stops.
void WindowsManager::AddWindow(CDialogFather* window) {
    if (window != nullptr && !IsWindowRegistered(window))
        cWindows.push_back(window);
}

// The handle is stored apart from the map so that PostToMainWindow can read it from a worker
// thread without touching the map, which belongs to the UI thread.
void WindowsManager::AddMainWindow(CDialogFather* window, IMainWindow* main) {
    AddWindow(window);
    cMainWindows[window] = main;
    cMainHandle.store(main != nullptr ? main->MainWindowHandle() : nullptr);
}

void WindowsManager::RemoveWindow(CWnd* window) {
    for (auto it = cWindows.begin(); it != cWindows.end(); ++it) {
        if (static_cast<CWnd*>(*it) == window) {
            // Clearing the handle along with the map entry makes later posts fail in
            // PostToMainWindow instead of going to a window that is no longer registered.
            if (cMainWindows.erase(*it) != 0)
                cMainHandle.store(nullptr);
            cWindows.erase(it);
            return;
        }
    }
    // An item window: it deletes itself.
    cItemWindows.Remove(window);
}

bool WindowsManager::IsWindowRegistered(CDialogFather* window) const {
    for (CDialogFather* registered : cWindows) {
        if (registered == window)
            return true;
    }
    return false;
}

// Can be called from a worker thread. The handle is read once, so the value tested is the value
// posted to; false means that no main window is registered or that the system refused the message.
bool WindowsManager::PostToMainWindow(unsigned message) {
    HWND main = cMainHandle.load();
    return main != nullptr && PostMessageW(main, message, 0, 0) != FALSE;
}

// The exit takes one of three ways: posted to the UI thread, left in cExitPending for
// BusyGivenBack, or carried out at once.
void WindowsManager::ExitMainWindow() {
    TraceWrite(40, u"WindowsManager::ExitMainWindow IN");
    if (std::this_thread::get_id() != cUiThread) {
        // Windows belong to the UI thread: it closes them when it takes the message.
        PostToMainWindow(WM_MAINWINDOW_EXIT);
        return;
    }
    if (CommandRunning()) {
        // Asked by a running command or from its message pump: closing now would
        // pull the windows from under it. They close when it ends.
        cExitPending = true;
        return;
    }
    ExitOnUiThread();
}

// Runs whenever a guard gives the flag back. Suppose command A lends its flag and a nested command
// B finishes: cBusyLent is still 1, so the exit stays pending, and it is posted when A itself ends
// with cBusyLent at 0. Posting rather than closing here matters because the finishing command is
// still on the stack.
void WindowsManager::BusyGivenBack() {
    if (cRefreshPending) {
        // Cleared before posting, so that several requests made during one command lead to a
        // single message.
        cRefreshPending = false;
        PostToMainWindow(WM_APP + 32);
    }
    // A command that lent its flag runs on: the exit waits for its end.
    if (cExitPending && cBusyLent == 0) {
        TraceWrite(40, u"WindowsManager::BusyGivenBack the exit asked meanwhile is posted");
        cExitPending = false;
        PostToMainWindow(WM_MAINWINDOW_EXIT);
    }
}

// The other windows go first, then the main windows. The loop runs over a copy because a main
// window that unregisters while exiting erases its entry from cMainWindows, which would invalidate
// the iterator.
void WindowsManager::ExitOnUiThread() {
    CloseAllWindows(true);
    std::map<CDialogFather*, IMainWindow*> mains = cMainWindows;
    for (auto& [window, main] : mains) {
        if (main != nullptr)
            main->fOnFileExit();
    }
}

// Main windows are left open here; ExitOnUiThread deals with them. With alsoOtherWindows false,
// the item windows alone are closed.
void WindowsManager::CloseAllWindows(bool alsoOtherWindows) {
    cItemWindows.CloseAll();
    std::list<CDialogFather*> windows = cWindows;
    for (CDialogFather* window : windows) {
        if (cMainWindows.count(window) != 0)
            continue;
        if (alsoOtherWindows && window->GetSafeHwnd() != nullptr && IsWindow(window->GetSafeHwnd())) {
            // Taken off the list before WM_CLOSE, which SendMessage handles before returning; a
            // RemoveWindow call made during the close then finds no entry in cWindows. The loop's
            // copy of the list keeps this removal from disturbing the iteration.
            cWindows.remove(window);
            window->SendMessage(WM_CLOSE, 0, 0);
        }
    }
}

void WindowsManager::RefreshMainWindows(int kindMask) {
    std::map<CDialogFather*, IMainWindow*> mains = cMainWindows;
    for (auto& [window, main] : mains) {
        if (main == nullptr)
            continue;
        // The first test matches the displayed kind bit by bit. Bit 0x4000 additionally reaches
        // the displays 2 and 32: with kindMask 0x4000 and cDisplay 2 the first test gives 0, yet
        // the window is refreshed; with cDisplay 1024 it is not.
        if ((cDisplay & kindMask) != 0 || ((kindMask & 0x4000) != 0 && (cDisplay == 2 || cDisplay == 32)))
            main->RefreshMe(1);
    }
}

// An empty id or a null item gives 0 and leaves the item untouched, so 0 alone does not prove that
// something was loaded. When the search itself succeeds without finding the item, its search state
// is returned in place of the result code.
int WindowsManager::LoadItem(const std::u16string& id, tvnItem::CSuperItem* item) {
    if (id.empty() || item == nullptr)
        return 0;
    if (cDB == nullptr)
        return 0x10009;
    item->SetcId(id);
    const int kind = item->GetKind();
    const int detail = kind == tvnItem::kKindFile ? 2 : kind == tvnItem::kKindMail ? 6 : 1;
    int state = 0;
    const int result = cDB->SearchItem(item, &state, detail);
    if (result == 0 && state != tvnDB::kSearchFound)
        return state;
    return result;
}

// The result is 0 when a window came forward and also when loading failed, so callers cannot tell
// from it whether a window opened.
int WindowsManager::OpenItemById(const std::u16string& id, int kind) {
    // Its window comes forward; no second one opens.
    if (cItemWindows.BringForward(id))
        return 0;
    tvnItem::CSuperItem item(kind);
    if (LoadItem(id, &item) != 0)
        return 0;
    return OpenItem(&item);
}

int WindowsManager::OpenItem(tvnItem::CSuperItem* item) { return OpenItem(item, 0); }

// Occurrence 0 stands for the item as a whole, which for a recurring entry means the series. The
// new window passes into the ownership of cItemWindows; if none can be made for the item, nothing
// opens.
int WindowsManager::OpenItem(tvnItem::CSuperItem* item, long long occurrence) {
    if (item == nullptr)
        return 0;
    if (item->GetKind() == tvnItem::kKindDistributionList) {
        CDialogFather::ShowMessage(u"Not implemented yet", u"WindowsManager::DisplayListDistribItem", ModeOk, 1, 0);
        return 0;
    }
    std::unique_ptr<CDisplayItem> window = MakeItemWindow(*item, cUserSync, cUserNetwork, static_cast<std::uint32_t>(occurrence));
    if (window)
        cItemWindows.Display(std::move(window));
    return 0;
}

// Entries that do not recur open straight away with occurrence 0. For a recurring one with key 5,
// choosing the series passes 0 on and choosing the occurrence passes 5; cancelling the question
// opens nothing.
int WindowsManager::OpenCalendarItemById(const std::u16string& id, int occurrenceKey) {
    tvnItem::CSuperItem entry(tvnItem::kKindCalendar);
    if (LoadItem(id, &entry) != 0)
        return 0;
    auto* calendar = dynamic_cast<tvnItem::CCalendarItem*>(entry.GetItem());
    if (calendar == nullptr || calendar->GetcIsRecurring() == 0)
        return OpenItem(&entry, 0);
    // One occurrence or the whole series: the user says which.
    CAskRecur question;
    question.SetAction(CAskRecur::Open);
    question.SetSubjectFromItem(calendar, static_cast<std::uint32_t>(occurrenceKey));
    if (question.DoModal() != IDOK)
        return 0;
    return OpenItem(&entry, question.GetChoice() == CAskRecur::TheSeries ? 0 : occurrenceKey);
}

// The time is a parameter, in seconds since the epoch, so that a caller can fix the stamps. An
// empty parent id leaves the item's parent unset, and kinds without a case below get no stamps.
tvnItem::CSuperItem WindowsManager::BuildNewItem(int kind, const std::u16string& parentId, long long now) {
    tvnItem::CSuperItem item(kind);
    if (!parentId.empty())
        item.SetcIdParent(parentId);
    const Time64Value stamp(static_cast<std::int64_t>(now));
    switch (kind) {
    case tvnItem::kKindMail:
        item.SetcEditable(0x1000);
        if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem()))
            mail->SetcDateReciep(stamp);
        item.SetcDateModif(stamp);
        break;
    case tvnItem::kKindTask:
        if (auto* task = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem())) {
            task->SetcDate1(stamp);
            task->SetcDate2(stamp);
        }
        break;
    case tvnItem::kKindNotes:
        if (auto* note = dynamic_cast<tvnItem::CNotesItem*>(item.GetItem()))
            note->SetcDateCreation(stamp);
        break;
    case tvnItem::kKindCalendar:
        if (auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem())) {
            // Both offsets are seconds: the entry starts five hours before the LocalMidnight value
            // and lasts half an hour. If LocalMidnight gives 1000000, it runs from 982000 to
            // 983800.
            const long long start = LocalMidnight(now) - 18000;
            entry->SetcDate1(Time64Value(static_cast<std::int64_t>(start)));
            entry->SetcDate2(Time64Value(static_cast<std::int64_t>(start + 1800)));
        }
        break;
    case tvnItem::kKindPost:
        // Without a current profile the post is still returned, but with no sender and no dates.
        if (tvnSync::IProfile* profile = CurrentProfile()) {
            // Only who the post is from: the account's password stays in the profile.
            std::u16string email, url, password, login, port, type;
            profile->GetOWAAccount(email, url, password, login, port, type);
            WipeText(password);
            if (auto* post = dynamic_cast<tvnItem::CMailItem*>(item.GetItem())) {
                post->SetcFrom(login);
                post->SetcFromAdress(email);
                post->SetcDateReciep(stamp);
            }
            item.SetcDateModif(stamp);
        }
        break;
    default:
        break;
    }
    return item;
}

int WindowsManager::NewItem(int kind, const std::u16string& parentId) {
    // Cut to whole seconds, the unit that BuildNewItem calculates in.
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    tvnItem::CSuperItem item = BuildNewItem(kind, parentId, now);
    return OpenItem(&item);
}

// The folder is copied out of the temporary item, which dies with the loop pass. When the result
// is false, the caller's folder is unchanged.
bool WindowsManager::GetSelectedFolder(tvnItem::CFolder& folder) {
    bool found = false;
    for (auto& [window, main] : std::map<CDialogFather*, IMainWindow*>(cMainWindows)) {
        tvnItem::CSuperItem selected(tvnItem::kKindFolder);
        if (main != nullptr && main->GetSelectedFolder(&selected)) {
            if (auto* data = dynamic_cast<tvnItem::CFolder*>(selected.GetItem())) {
                folder = *data;
                found = true;
            }
        }
    }
    return found;
}

// The main window answers in UTC seconds, converted here to local ones. Both outputs stay as they
// were when no main window has a selected range.
bool WindowsManager::GetCalendarSelectedDates(tvnCalendar::LocalSeconds& first, tvnCalendar::LocalSeconds& last) {
    bool found = false;
    for (auto& [window, main] : std::map<CDialogFather*, IMainWindow*>(cMainWindows)) {
        long long a = 0, b = 0;
        if (main != nullptr && main->GetCalendarSelRange(a, b)) {
            first = tvnCalendar::LocalFromUtc(a);
            last = tvnCalendar::LocalFromUtc(b);
            found = true;
        }
    }
    return found;
}

// With no main window to ask, the name counts as valid.
bool WindowsManager::IsNewNameValidInList(const std::u16string& name, const std::u16string& itemId) {
    int answer = 1;
    for (auto& [window, main] : std::map<CDialogFather*, IMainWindow*>(cMainWindows)) {
        if (main != nullptr)
            answer = main->isNewNameValidInList(name, itemId);
    }
    return answer != 0;
}

void WindowsManager::ShowItemMenu(CWnd* owner) {
    if (gMenuManager != nullptr)
        gMenuManager->ShowItemMenu(owner);
}

// Without an action manager the answer is 0x10009, the code LoadItem also uses when it has no
// store.
int WindowsManager::SendMail(tvnItem::CSuperItem& mail) {
    if (gActionManager == nullptr)
        return 0x10009;
    return gActionManager->SendMail(&mail, gActionManager->GetEventUserNetwork());
}

std::u16string WindowsManager::ProfileTempFolder() {
    tvnSync::IProfile* profile = CurrentProfile();
    return profile != nullptr ? profile->GetTempPath() : std::u16string();
}

// Returns without a message when options, action manager or store are missing. Every return before
// the export leaves *cancelled unwritten, so the caller must give it a value beforehand.
void WindowsManager::ExportFavorites(const std::u16string& path, bool ask, bool secureBrowsing, bool* cancelled) {
    TraceWrite(40, u"WindowsManager::ExportFavorites IN");
    tvnSync::ISyncOption* options = CurrentSyncOptions();
    if (options == nullptr || gActionManager == nullptr || cDB == nullptr)
        return;
    // The check for a running Firefox applies only if its bookmarks are chosen and the export is
    // not for secure browsing.
    if (options->GetSyncFFBookmark() && !secureBrowsing && FirefoxIsRunning()) {
        CDialogFather::ShowMessage(CDialogFather::MessageText(1409), u"", ModeOk, 1, 0);
        return;
    }
    if (!options->GetSyncIEBookmark() && !options->GetSyncFFBookmark()) {
        CDialogFather::ShowMessage(CDialogFather::MessageText(secureBrowsing ? 1137 : 1136), u"", ModeOk, 1, 0);
        return;
    }
    if (ask && CDialogFather::ShowMessage(CDialogFather::MessageText(1603), u"", ModeYesNo, 1, 0) != AnswerYes)
        return;
    std::u16string favourites;
    // Code 11 is asked of the store afresh instead of being taken from the ids that
    // LoadDefaultFolders read earlier.
    cDB->GetDefaultFolder(favourites, 11);
    tvnDB::SuperItemList folders;
    cDB->GetItemList(folders, favourites, 1, tvnItem::kKindFolder);
    tvnItem::CSuperItem root(tvnItem::kKindFolder);
    root.SetcId(favourites);
    int state = tvnDB::kSearchNotFound;
    // The favourites folder itself must be found, even if subfolders were listed, because it is
    // part of what is exported.
    if (cDB->SearchItem(&root, &state, 1) != 0 || state != tvnDB::kSearchFound)
        return;
    // The subfolders come first and the favourites folder last: with subfolders A and B the list
    // is A, B, favourites.
    std::list<tvnItem::CSuperItem> list(folders.begin(), folders.end());
    list.push_back(root);
    int stopped = 0;
    std::u16string destination;
    const int result = gActionManager->ExportData(list, EXPORT_KIND_FAVORITES, stopped, destination, path,
                                                  secureBrowsing);
    if (cancelled != nullptr)
        *cancelled = stopped != 0;
    // The outcome is shown only when the caller gave no path and the user did not stop the export.
    // The success message names the destination that ExportData filled in.
    if (stopped == 0 && path.empty()) {
        if (result != 0)
            CDialogFather::WarnUser(result, 0);
        else
            CDialogFather::ShowMessage(CDialogFather::MessageText(578) + u"\r\n" + ShownPath(destination), u"", ModeOk, 1, 0);
    }
}

int WindowsManager::DisplayUpdateMyOptionModule() {
    CDialogFather::ShowMessage(CDialogFather::MessageText(1685), u"", ModeOk, 1, 0);
    return 0;
}

namespace {

// After an options page's OK: the synchronisation it calls for, or message 1288 on another PC.
void SyncAfterOptions(bool allowed, int mask) {
    if (!allowed)
        CDialogFather::ShowMessage(CDialogFather::MessageText(1288), u"", ModeOk, 1, 0);
    else if (gActionManager != nullptr)
        gActionManager->SyncWithProgressDialog(mask, 0, false);
}

} // namespace

// Returns 0 without showing the page when no profile is current. The page gets the action
// manager's synchronisation events, or those given to Initialize while there is no action manager.
int WindowsManager::ShowEmailOptions() {
    tvnSync::ISyncOption* options = CurrentSyncOptions();
    if (options == nullptr)
        return 0;
    COptionsDialogv2 page(gActionManager != nullptr ? gActionManager->GetEventUserSync() : cUserSync, false,
                          options->isSourcePC(), false, options->GetSyncOutlook() != 0);
    const int result = static_cast<int>(page.DoModal());
    // The options are asked again after the page closes, so the decision follows their state at
    // that moment. Mail may also be synchronised from a PC that is not the source when
    // GetSyncExchange(0) is not 0.
    if (result == 1)
        SyncAfterOptions(options->isSourcePC() || options->GetSyncExchange(0) != 0, 1);
    return result;
}

int WindowsManager::ShowFileOptions() {
    tvnSync::ISyncOption* options = CurrentSyncOptions();
    if (options == nullptr)
        return 0;
    COptionsFile page(false, 0);
    const int result = static_cast<int>(page.DoModal());
    // Files have no exception like the one for mail: on a PC that is not the source, OK leads to
    // message 1288 instead of a synchronisation.
    if (result == 1)
        SyncAfterOptions(options->isSourcePC(), 4);
    return result;
}

int WindowsManager::ShowOtherOptions() {
    tvnSync::ISyncOption* options = CurrentSyncOptions();
    if (options == nullptr)
        return 0;
    COtherOptions page(0, 0);
    const int result = static_cast<int>(page.DoModal());
    // The mask 10 combines the bits 8 and 2, so one OK asks for two parts of the synchronisation.
    if (result == 1)
        SyncAfterOptions(options->isSourcePC(), 10);
    return result;
}

void WindowsManager::ShowAbout() {
    CAbout about;
    about.DoModal();
}

int WindowsManager::ConfigurePOP() {
    CPopConfiguration accounts(static_cast<CWnd*>(nullptr));
    return static_cast<int>(accounts.DoModal());
}

void WindowsManager::ShowExportDialog(int kind, int flag) {
    CExportData exportData(kind, flag, nullptr);
    exportData.DoModal();
}

void WindowsManager::ShowDeviceInformation() {
    CDeviceInformation information(nullptr);
    information.DoModal();
}

// Does not wait: if the flag cannot be had, cAcquired stays false and the command must not run.
// While command A holds it, B fails. Once A has lent it, cBusy is 0 but cBusyLent is 1, so B still
// fails unless a Borrow has set cLentFlagBorrowed.
BusyGuard::BusyGuard(WindowsManager* manager) : cManager(manager) {
    if (cManager != nullptr && cManager->cBusy == 0 && (cManager->cBusyLent == 0 || cManager->cLentFlagBorrowed)) {
        cManager->cBusy = 1;
        cAcquired = true;
    }
}

BusyGuard::~BusyGuard() { Release(); }

// May be called before the destructor, which then does nothing more. The flag is cleared before
// BusyGivenBack, so the manager is already free when the waiting messages are posted.
void BusyGuard::Release() {
    if (!cAcquired)
        return;
    cAcquired = false;
    cManager->cBusy = 0;
    cManager->BusyGivenBack();
}

// Lending from a guard that did not acquire the flag has no effect, and the destructor recognises
// this by the null cManager. The count, not the flag, records that the lender is still running.
BusyGuard::Lend::Lend(BusyGuard& guard) {
    if (!guard.cAcquired)
        return;
    cManager = guard.cManager;
    cManager->cBusy = 0;
    ++cManager->cBusyLent;
}

// The flag is taken back without a test, so a nested command must have released its guard by then,
// and the lending guard must outlive this object.
BusyGuard::Lend::~Lend() {
    if (cManager == nullptr)
        return;
    --cManager->cBusyLent;
    cManager->cBusy = 1;
}

// Lets nested guards take a lent flag. It has an effect only if the flag is already lent at this
// point; a Lend made later is not covered by it.
BusyGuard::Borrow::Borrow(WindowsManager& manager) : cManager(manager), cWasBorrowed(manager.cLentFlagBorrowed) {
    if (cManager.cBusyLent > 0)
        cManager.cLentFlagBorrowed = true;
}

// Restores the earlier value instead of writing false, so that the end of an inner Borrow does not
// withdraw the permission of an outer one.
BusyGuard::Borrow::~Borrow() { cManager.cLentFlagBorrowed = cWasBorrowed; }
