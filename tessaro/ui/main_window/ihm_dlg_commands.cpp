// The main window's mail transfers (Send All, reception, Send By Mail), moves of
// mails and folders, Reset Data, Change Password and the folder and category
// combo boxes of the contact, task and note views.

#include "tessaro/ui/main_window/ihm_dlg_commands.h"

#include "platform/text/encoding.h"
#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/win32/modules.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/dialog_update.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/dialogs/export_data.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/item_windows/display_phones.h"
#include "tessaro/ui/setup/password_pages.h"
#include "tessaro/update/update_decorators.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

// Carries out the main window's longer commands, with the object returned here as their shared
// state: its receiving flag keeps a second reception from starting, and its sending flag holds the
// timer's reception back. SendAll either sends the outbox or goes through ReceiveMail, which runs
// tReceivePop on its own thread of control and then shows the reports. The combo boxes work in two
// steps: InsertItemParent maps positions to folder ids, then fOnSelchangeComboFolder fills the
// list from that map. Skype and update work runs on other threads, whose news reaches the window
// as messages, so the waits here keep pumping them.
MailTransferState& MailTransfer() {
    static MailTransferState state;
    return state;
}

namespace {

// The slot of a view's remembered folder position: contacts, tasks, notes.
int FolderSlotOf(int display) {
    // Contacts (4) and tasks (128) must match exactly, while notes go by bit 32: 36 would give
    // slot 2, and the mail view's 2 gives -1, so no position is kept for it.
    if (display == 4)
        return 0;
    if (display == 128)
        return 1;
    return (display & 0x20) != 0 ? 2 : -1;
}

} // namespace

// Works on its own copy, so the caller's list stays as it was. For example "Work", "Home", "Work"
// and an empty text give "Home", "Work".
std::list<std::u16string> CategoryEntries(std::list<std::u16string> categories) {
    for (std::u16string& text : categories)
        text = TrimmedText(text);
    categories.remove(std::u16string());
    // The sort has to come before unique, which drops only equal neighbours.
    categories.sort();
    categories.unique();
    return categories;
}

// Handles the accounts one after the other on the calling thread. The result is that of the last
// account handled, while the reports of all receptions gather in the context.
int tReceivePop(ReceiveContext& context) {
    TraceWrite(40, u"tReceivePop IN");
    int result = 0;
    tvnSync::IProfile* profile = ActiveProfile();
    auto* store = profile != nullptr ? dynamic_cast<tvnDB::CSQLLiteDB_v40*>(profile->GetDB()) : nullptr;
    if (store != nullptr) {
        auto network = std::make_unique<CEventUserNetwork>(store, store);
        std::list<CPOPAccountItem> accounts;
        store->GetListPOPAccount(accounts);
        for (CPOPAccountItem& account : accounts) {
            // The prompt gets the list's own element, the same object that ReceivePOP is given
            // below, not a copy.
            if (account.GetcPassword().empty()) {
                CPopConfiguration prompt(&account);
                prompt.SetMode(PopModePassword);
                if (const int answer = static_cast<int>(prompt.DoModal()); answer != IDOK) {
                    // A prompt not answered with OK skips this account only. Its answer becomes
                    // the result, and a closing IDCANCEL (2) is the value on which ReceiveMail
                    // shows no report.
                    result = answer;
                    continue;
                }
            }
            MailTransfer().currentAccount = platform::Utf8ToUtf16(account.GetcAccountName());
            // Cancelling is looked at between accounts, after a possible prompt. It ends the whole
            // loop but keeps the reports gathered so far.
            if (context.progress != nullptr && context.progress->IsCancelled())
                break;
            std::vector<AccountResult> reports;
            result = network->ReceivePOP(account, context.progress, &reports, 0);
            for (const AccountResult& report : reports)
                context.reports.emplace_back(report.name, report.code);
        }
        // Posted rather than sent, so the reception does not wait for the progress window to
        // handle it.
        if (context.progressWindow != nullptr && ::IsWindow(context.progressWindow))
            ::PostMessageW(context.progressWindow, WM_APP + 16, static_cast<WPARAM>(-1), 0);
    }
    // Reached without a store too: ReceiveMail set the flag and refuses to start again while it
    // stands.
    MailTransfer().receiving = false;
    MailTransfer().currentAccount.clear();
    TraceWrite(40, u"tReceivePop OUT");
    context.result = result;
    return result;
}

// Works in the mail view (2) only, with mail chosen for synchronisation and no other command
// running. With the outbox selected it sends; on another folder it receives, then synchronises
// mail when the settings ask for it.
void CIHMDlg::SendAll() {
    TraceWrite(40, u"CIHMDlg::SendAll IN");
    if (Display() == 2 && Manager().cBusy == 0 && cSyncOption != nullptr && cSyncOption->GetSyncMail()) {
        BusyGuard busy(&Manager());
        HTREEITEM item = SelectedOrFirst();
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        if (busy.Acquired() && item != nullptr && FolderOf(item, folder)) {
            // Checked for being empty first, so that a folder without an id is not taken for an
            // outbox that is not set.
            const std::u16string& outbox = Manager().cDefaultFolderId[4];
            if (!outbox.empty() && folder.GetId() == outbox) {
                auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
                // While this is set, OnTimer starts no reception in the middle of the sending.
                MailTransfer().sending = true;
                // A folder without its data is displayed as mail (2) with no synchronisation
                // flags.
                SetFolderDisplay(item, data != nullptr ? data->GetcItemType() : 2, data != nullptr ? data->GetcSync() : 0);
                if (gActionManager != nullptr)
                    gActionManager->SendMail(nullptr, gActionManager->GetEventUserNetwork());
                MailTransfer().sending = false;
                busy.Release();
                refresh_Liste();
            } else {
                // ReceiveMail takes a guard of its own, so this one has to be given back first.
                busy.Release();
                ReceiveMail(0);
                const bool source = cSyncOption->isSourcePC();
                if (SendsAndReceives(source, cSyncOption->GetSyncExchange(0)))
                    fOnSync(1);
            }
        }
    }
    PumpMessages();
    TraceWrite(40, u"CIHMDlg::SendAll OUT");
}

// Receives the mail of the profile's accounts, with a progress window, and reports the outcome.
// The flag is 1 from the timer and 0 from a command, and is passed on to the report window.
void CIHMDlg::ReceiveMail(int automatic) {
    // A reception already under way (its progress lets the timer through) is not started again.
    if (MailTransfer().receiving)
        return;
    tvnSync::IProfile* profile = ActiveProfile();
    tvnDB::IAccountStorage* accounts =
        profile != nullptr ? dynamic_cast<tvnDB::IAccountStorage*>(profile->GetDB()) : nullptr;
    if (accounts == nullptr)
        return;
    std::list<CPOPAccountItem> list;
    // Only a list read successfully and found empty asks for an account. tReceivePop reads the
    // accounts again from the store, so this list is not handed on.
    if (accounts->GetListPOPAccount(list) == 0 && list.empty()) {
        CPopConfiguration configuration(static_cast<CWnd*>(nullptr));
        configuration.SetMode(PopModeSingle);
        if (configuration.DoModal() != IDOK)
            return;
    }
    // tReceivePop clears this flag, so every path from here on has to reach it; a return in
    // between would block all later receptions.
    MailTransfer().receiving = true;
    CSimpleProgressDlg progress(32, 1, nullptr);
    const bool shown = progress.Create(SimpleProgressTemplate) != FALSE;
    if (shown) {
        progress.CenterWindow();
        progress.ShowWindow(SW_SHOW);
    }
    ReceiveContext context;
    // Without a progress window the reception still runs, but there is nothing to cancel it with.
    context.progress = shown ? static_cast<IProgress*>(&progress) : nullptr;
    context.progressWindow = shown ? progress.GetSafeHwnd() : nullptr;
    {
        // The inner block ends the guard before the views are refreshed and the report is shown.
        BusyGuard busy(&Manager());
        tReceivePop(context);
    }
    RefreshMe(1);
    if (shown)
        progress.DestroyWindow();
    // 2 is IDCANCEL, as when the password prompt of the last account was closed: the user has
    // given up and gets no report.
    if (context.result != 2) {
        // The report is modeless and outlives this call, hence the heap; it is deleted here only
        // when its window could not be made.
        auto* report = new CPopProgress(automatic != 0 ? 1 : 0, nullptr);
        report->SetResults(context.reports);
        if (report->Create(PopProgressTemplate)) {
            report->ShowWindow(SW_SHOW);
            report->CenterWindow();
        } else {
            delete report;
        }
    }
    // Stops the timer that starts receptions by itself, also after one started by hand; another
    // automatic one needs the timer set again.
    KillTimer(1);
}

void CIHMDlg::OnTimer(UINT_PTR id) {
    // Only the reception's own timer (1): the window runs other timers now.
    const bool syncing = gActionManager != nullptr && gActionManager->IsSyncRunning();
    // A tick during a synchronisation or a sending is dropped, not kept for later. The timer is
    // not stopped by it, so the next tick tries again.
    if (id == 1 && !syncing && !MailTransfer().sending)
        ReceiveMail(1);
    CDialogFather::OnTimer(id);
}

// Hands the ids of the selected files to the action manager, in the files view (512) only. Nothing
// happens when the guard is refused or no file is selected.
void CIHMDlg::OnSendFileByMail() {
    TraceWrite(40, u"CIHMDlg::OnSendFileByMail IN");
    if (Display() == 512) {
        BusyGuard busy(&Manager());
        if (busy.Acquired()) {
            std::list<std::u16string> ids;
            // Starting from -1 includes row 0; each later search begins after the row found last.
            for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1; row = cList.GetNextItem(row, LVNI_SELECTED)) {
                // The kind is kept as text in a hidden column and tested by its bit, so selected
                // rows that are not files are left out.
                if ((CDBList::KindFromText(cList.GetItemText(row, cList.KindColumn())) & 512) != 0)
                    ids.push_back(cList.GetItemText(row, cList.IdColumn()));
            }
            if (!ids.empty() && gActionManager != nullptr)
                gActionManager->OnSendFileByMail(ids);
        }
    }
    PumpMessages();
    TraceWrite(40, u"CIHMDlg::OnSendFileByMail OUT");
}

// Moves the selected mails to a folder the user picks; other views are ignored.
void CIHMDlg::OnMoveItems() {
    if (Display() != 2)
        return;
    if (cList.GetSelectedCount() == 0) {
        ShowMessage(MessageText(562), u"", 0, 0, 0);
        return;
    }
    CExportData chooser(ExportPersonalData, ExportModeFolderChoice, nullptr);
    if (chooser.DoModal() != IDOK || chooser.GetChosenFolderId().empty())
        return;
    int result = 0;
    {
        // Taken only after the folder chooser has closed, and ended before the warning and the
        // refresh, so it covers nothing but the move.
        BusyGuard busy(&Manager());
        if (!busy.Acquired())
            return;
        result = cList.MoveAllSelectedItems(chooser.GetChosenFolderId());
    }
    if (result != 0)
        WarnUser(result, 0);
    // Refreshed after a failure as well, so the list is not left showing rows the move may have
    // changed.
    refresh_Liste();
}

void CIHMDlg::OnMoveFolder() {
    // With false there is no falling back to the selected folder: without a folder the menu was
    // opened on, nothing is moved.
    HTREEITEM target = FolderTarget(false);
    if (target == nullptr)
        return;
    const int display = Display();
    // The chooser has to offer folders of the same sort as the view: files for 512, favourites for
    // 1024, personal data for the rest.
    const int kind = display == 512 ? ExportDocumentFiles : display == 1024 ? ExportFavourites : ExportPersonalData;
    CExportData chooser(kind, ExportModeFolderChoice, nullptr);
    if (chooser.DoModal() != IDOK || chooser.GetChosenFolderId().empty())
        return;
    // The tree moves it in the store and in itself, or says why not.
    if (const int result = cTree.MoveFolder(target, chooser.GetChosenFolderId()); result != 0)
        WarnUser(result, 0);
}

void CIHMDlg::OnResetData() {
    BusyGuard busy(&Manager());
    if (!busy.Acquired() || gActionManager == nullptr)
        return;
    // Only 0 closes the window, with the code for a reset; any other answer leaves it open and
    // unchanged.
    const int result = gActionManager->AskResetAllProfile(true);
    busy.Release();
    if (result == 0)
        EndDialog(101010);
}

void CIHMDlg::OnChangePassword() {
    // Held for as long as the password dialog is open, since ChangePassword returns only after it
    // closes.
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        Manager().ChangePassword();
}

void WindowsManager::ChangePassword() {
    ShowPleaseWait(788);
    // The page's template is a child window: it is made under the main window and
    // the container takes it in.
    CCreatePassWord page(CCreatePassWord::ChangeMode);
    const bool made = gMainWindow != nullptr && page.Create(CCreatePassWord::IDD, gMainWindow) != FALSE;
    // Taken down before the result is looked at, so the notice does not stay up when the page
    // could not be made.
    HidePleaseWait();
    if (!made)
        return;
    // The page is declared before its container and so outlives it; its window is destroyed only
    // after the modal loop has ended.
    CContainerDialog container(&page, true, false, nullptr);
    container.DoModal();
    page.DestroyWindow();
}

int CIHMDlg::RememberedFolderPosition(int kind) const {
    const int slot = FolderSlotOf(kind);
    return slot < 0 ? -1 : cFolderPositions[slot];
}

// Fills the folder combo for contacts (4), tasks (128) or notes (32), restores the view's last
// position and has the list filled. Answers -1 when the folder combo cannot be attached, else the
// result of the fill.
int CIHMDlg::InsertItemParent(int kind) {
    TraceWrite(40, u"CIHMDlg::InsertItemParent IN");
    // The combo is attached to its control once; later calls find its handle and only fill it
    // again.
    if (cFolderCombo.GetSafeHwnd() == nullptr && !cFolderCombo.SubclassDlgItem(1142, this))
        return -1;
    if (cCategoryCombo.GetSafeHwnd() == nullptr)
        cCategoryCombo.SubclassDlgItem(1141, this);
    cFolderCombo.ResetContent();
    tvnDB::SuperItemList folders;
    if (Store() != nullptr && Store()->GetFolderList(folders, u"ALL", tvnDB::kDetailFull) == 0) {
        folders.reverse();
        cFolderMap.clear();
        // Position 0 stands for all folders, so real folders start at 1. Its "ALL" in the map is a
        // marker and not a folder id.
        cFolderCombo.InsertString(0, MessageText(596).c_str());
        cFolderMap[0] = u"ALL";
        for (const tvnItem::CSuperItem& folder : folders) {
            const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
            // Keeps folders that hold this kind and are chosen for synchronisation. Both are bit
            // tests, as a folder's type may combine several kinds.
            if (data == nullptr || (data->GetcItemType() & kind) == 0 || (data->GetcSync() & FolderSelectedForSync) == 0)
                continue;
            // The map is keyed by position, so the combo must keep the order of insertion: an
            // entry slipped in earlier would shift the ones already recorded.
            const int position = cFolderCombo.AddString(data->GetcNom().c_str());
            cFolderCombo.SetItemData(position, static_cast<DWORD_PTR>(position));
            cFolderMap[position] = folder.GetId();
        }
    }
    // -1 means nothing was chosen in this view yet, which selects position 0, all folders.
    const int remembered = RememberedFolderPosition(kind);
    cFolderCombo.SetCurSel(remembered >= 0 ? remembered : 0);
    // The label says what the combo chooses; the category combo only for mail clients 1 and 4.
    SetDlgItemText(1060, MessageText(kind == 4 ? 775 : kind == 128 ? 777 : 776));
    for (int id : {1060, 1142})
        GetDlgItem(id)->ShowWindow(SW_SHOW);
    const int client = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
    const bool categories = kind == 4 && (client == 1 || client == 4);
    for (int id : {1059, 1141})
        GetDlgItem(id)->ShowWindow(categories ? SW_SHOW : SW_HIDE);
    if (categories)
        SetDlgItemText(1059, MessageText(390));
    // The row is measured on its captions, so it is placed only after the texts are set.
    PlaceComboBoxes();
    // 0 keeps the current category, as the view is being built and the user has not picked another
    // folder.
    const int result = fOnSelchangeComboFolder(0);
    TraceWrite(40, u"CIHMDlg::InsertItemParent OUT");
    return result;
}

// Fills the list from the folder at the combo's position and, for contacts, rebuilds the category
// combo from what was found. A non-zero flag, as given when the user changes the folder, first
// goes back to all categories.
int CIHMDlg::fOnSelchangeComboFolder(int resetCategory) {
    TraceWrite(40, u"CIHMDlg::fOnSelchangeComboFolder IN");
    const int display = Display();
    const int position = cFolderCombo.GetSafeHwnd() != nullptr ? cFolderCombo.GetCurSel() : -1;
    if (const int slot = FolderSlotOf(display); slot >= 0)
        cFolderPositions[slot] = position;
    if (resetCategory != 0) {
        cCategory = u"ALL";
        cCategoryPosition = 0;
    }
    // Hidden while it is filled and sorted, so the rows do not flicker; shown again at the end on
    // every path.
    cList.ShowWindow(SW_HIDE);
    // No selection (-1) or a position without a folder finds nothing here, and the rows are left
    // as they are.
    if (auto found = cFolderMap.find(position); found != cFolderMap.end()) {
        const int kind = display == 32 ? 32 : display;
        UseImageListOf(kind);
        if (position != 0) {
            cCategories.clear();
            cList.ShowItems(kind, found->second, &cCategories, cCategory, true, 2);
        } else {
            // Cleared once before the loop, and each folder is then shown with false where the
            // single folder has true, so the rows of all folders add up.
            cList.ClearItemData();
            cCategories.clear();
            for (const auto& [entry, id] : cFolderMap) {
                // Entry 0 is the "ALL" marker and is skipped, as it names no folder.
                if (entry != 0 && !id.empty())
                    cList.ShowItems(kind, id, &cCategories, cCategory, false, 2);
            }
        }
        // The setting is kept per view. It stores "reverse" while SortItems takes the opposite
        // sense: a reverse of 1 is passed as 0.
        const SortSetting sort = Manager().cSort[display];
        cList.SortItems(sort.column, sort.reverse != 0 ? 0 : 1);
        // Entry 0 is the text for all categories and the sorted names follow from 1: "Work",
        // "Home", "Work" gives Home at 1 and Work at 2.
        if (display == 4 && cCategoryCombo.GetSafeHwnd() != nullptr) {
            cCategoryCombo.ResetContent();
            cCategoryCombo.InsertString(0, MessageText(294).c_str());
            int at = 1;
            for (const std::u16string& text : CategoryEntries(cCategories))
                cCategoryCombo.InsertString(at++, text.c_str());
        }
    }
    // ResetContent drops the selection, so it is set again after the refill; -1 becomes 0.
    if (display == 4 && cCategoryCombo.GetSafeHwnd() != nullptr)
        cCategoryCombo.SetCurSel(cCategoryPosition >= 0 ? cCategoryPosition : 0);
    cList.ShowWindow(SW_SHOW);
    cList.Invalidate();
    TraceWrite(40, u"CIHMDlg::fOnSelchangeComboFolder OUT");
    return 0;
}

void CIHMDlg::OnSelchangeComboCategory() {
    cCategoryPosition = cCategoryCombo.GetCurSel();
    std::u16string text;
    if (cCategoryPosition >= 0)
        cCategoryCombo.GetLBText(cCategoryPosition, text);
    // The first entry's text depends on the language, so it is turned into the fixed "ALL" that
    // the filter uses; no selection counts the same.
    cCategory = (cCategoryPosition < 0 || text == MessageText(294)) ? u"ALL" : text;
    if (cCategory != cPreviousCategory) {
        cPreviousCategory = cCategory;
        refresh_Liste();
    }
}

std::u16string CIHMDlg::GetKessaroWebPage(int kind) {
    return KessaroWebPageOf(InitializedPlugIn(gActionManager), kind);
}

HMODULE CIHMDlg::InitializedPlugIn(ActionManager* controller) {
    HMODULE module = nullptr;
    // Non-zero once the plug-in is loaded and initialised.
    if (controller == nullptr || controller->KessaroGetInitialized(&module) == 0)
        return nullptr;
    return module;
}

// Uses no member of the window. Without a module, or when the module lacks the export, the page
// stays empty.
std::u16string CIHMDlg::KessaroWebPageOf(HMODULE module, int kind) {
    TraceWrite(40, u"CIHMDlg::GetKessaroWebPage IN %d", kind);
    std::u16string page;
    if (module != nullptr) {
        using GetWebPage = void (*)(char16_t*, int*, short*);
        if (auto lookup = reinterpret_cast<GetWebPage>(GetProcAddress(module, "KessaroGetWebPage"))) {
            std::vector<char16_t> buffer(260, u'\0');
            int size = 260;
            short pageKind = static_cast<short>(kind);
            lookup(buffer.data(), &size, &pageKind);
            // Ends the text even if the plug-in filled all 260 characters, so the copy below
            // cannot read past the buffer.
            buffer.back() = u'\0';
            page = buffer.data();
        }
    }
    // The prefix covers http and https alike; anything else that is not empty counts as relative
    // to the branding's address.
    if (!page.empty() && page.rfind(u"http", 0) != 0) {
        // The online application's address is the branding's web site.
        IBrandingDealer* branding = GetBrandingDealer();
        std::u16string base = branding != nullptr ? branding->GetWebSiteAddress() : std::u16string();
        // Adds a slash only when neither side has one: "base" and "page" give "base/page", while
        // "base/" or "/page" are joined as they are.
        if (!base.empty() && base.back() != u'/' && page.front() != u'/')
            base += u'/';
        page = base + page;
    }
    TraceWrite(40, u"CIHMDlg::GetKessaroWebPage OUT %s", TraceablePageAddress(page).c_str());
    return page;
}

void CIHMDlg::ShowKessaroWebPage(int kind) {
    const std::u16string page = GetKessaroWebPage(kind);
    // Only pages over a verified connection are opened.
    if (!IsSecurePageAddress(page)) {
        if (!page.empty())
            TraceWrite(10, u"CIHMDlg::ShowKessaroWebPage not https, not opened");
        return;
    }
    CDefaultBrowser::LaunchBrowser(page);
}

namespace {

// Lets the window answer while the Skype service's worker runs.
void WaitForSkype(CSkypeManager& skype) {
    // Returns only when the worker has ended. Messages are handled meanwhile, so other commands
    // may run inside this wait.
    while (skype.IsRunning()) {
        PumpMessages();
        // With no handles to wait for, this is a pause of at most 50 ms that new input or a
        // message cuts short.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // News posted just before the worker ended may still be queued; this last round delivers it
    // before the caller goes on.
    PumpMessages();
}

} // namespace

// Looks up the first selected contact's numbers in the store, lets the user choose among several,
// then calls and waits for the worker to finish.
void CIHMDlg::OnSkypeCall() {
    TraceWrite(40, u"CIHMDlg::OnSkypeCall IN");
    CServiceController* services = CServiceController::GetInstance();
    CSkypeManager* skype = services != nullptr ? services->GetSkypeService() : nullptr;
    if (skype == nullptr)
        return;
    if (!skype->IsServiceInstalled())
        services->InstallSkype(true);
    const int row = cList.GetNextItem(-1, LVNI_SELECTED);
    std::vector<std::pair<std::u16string, std::u16string>> numbers;
    if (row != -1 && Store() != nullptr) {
        tvnItem::CSuperItem item(tvnItem::kKindContact);
        // The list holds only the id; the phone numbers come from the store's search, which fills
        // this item.
        item.SetcId(cList.GetItemText(row, cList.IdColumn()));
        int state = 0;
        if (Store()->SearchItem(&item, &state, 1) == 0 && state == tvnDB::kSearchFound) {
            if (const auto* contact = dynamic_cast<const tvnItem::CContactItem*>(item.GetItem())) {
                // Copies: the getters may answer from one shared place.
                const std::pair<int, std::u16string> phones[] = {{391, contact->GetcCellularPhone()},
                                                                 {513, contact->GetcOfficeTelephone()},
                                                                 {409, contact->GetcHomeTelephone()},
                                                                 {404, contact->GetcFax()}};
                // Empty numbers are left out, so a contact with only a mobile and a fax number
                // offers two entries, in the order above.
                for (const auto& [label, number] : phones) {
                    if (!number.empty())
                        numbers.emplace_back(MessageText(label), number);
                }
            }
        }
    }
    std::u16string number;
    // A single number is called without asking.
    if (numbers.size() == 1) {
        number = numbers.front().second;
    } else if (numbers.size() > 1) {
        CDisplayPhones chooser(numbers, &number, this);
        if (chooser.DoModal() != IDOK)
            number.clear();
    }
    // Also reached when no row is selected, the contact is not found or it has no number.
    if (number.empty()) {
        ShowMessage(MessageText(4658), u"", 0, 0, 0);
        return;
    }
    if (skype->IsRunning())
        return;
    Manager().ShowPleaseWait(788);
    // The Edit menu's call entry follows the call's news, told on the service's worker.
    skype->AddObserver(this);
    skype->SkypeCall(number);
    WaitForSkype(*skype);
    // Removed only once the worker has ended, so the news of the call's end still arrives.
    skype->DeleteObserver(this);
    Manager().HidePleaseWait();
    TraceWrite(40, u"CIHMDlg::OnSkypeCall OUT");
}

void CIHMDlg::OnSkypeButton() {
    CServiceController* services = CServiceController::GetInstance();
    CSkypeManager* skype = services != nullptr ? services->GetSkypeService() : nullptr;
    if (skype == nullptr)
        return;
    // The button tells the download, the install and the launch as they go.
    services->AddObserver(this);
    // Records that the window stays registered with the services controller after this method,
    // unlike with the Skype service below.
    cObservingServices = true;
    skype->AddObserver(this);
    {
        CWaitCursor wait;
        if (!skype->IsServiceInstalled())
            services->InstallSkype(true);
    }
    // A worker left from an earlier action is stopped first, so that the launch does not meet a
    // running one.
    if (skype->IsRunning())
        skype->Stop(1000);
    skype->SkypeLaunch();
    WaitForSkype(*skype);
    skype->DeleteObserver(this);
}

// Turns the news into the state of the Skype button (1021) and of the menu's call entry. Some
// cases pump messages, so other commands can arrive before this returns.
void CIHMDlg::OnServiceNotice(int source, int event) {
    CWnd* button = GetDlgItem(1021);
    // An empty caption keeps the present text, which is why only the enabled state changes then.
    const auto state = [button](bool enabled, const std::u16string& caption) {
        if (button == nullptr)
            return;
        button->EnableWindow(enabled ? TRUE : FALSE);
        if (!caption.empty())
            button->SetWindowText(caption);
        // Painted at once, as the UI thread may be held by the install or launch and not get to a
        // normal paint.
        button->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    };
    switch (source) {
    case NoticeServices:
        if (event == CodeSkypeNotInstalled || event == CodeServiceDownloadFailed)
            state(true, u"Skype");
        if (event == CodeSkypeNotInstalled)
            PumpMessages();
        break;
    // Each download event pumps messages, not only the first, so the window keeps answering during
    // a long download.
    case NoticeDownload:
        if (event == EventDownloadStarted)
            state(false, MessageText(4657));
        PumpMessages();
        break;
    case NoticeInstall:
        if (event == EventInstallStarted) {
            state(false, MessageText(4617));
            PumpMessages();
        } else if (event == EventInstallSucceeded) {
            state(true, u"Skype");
        }
        break;
    case NoticeLaunch:
        if (event == EventSkypeStarted && button != nullptr)
            button->EnableWindow(TRUE);
        break;
    case NoticeCall:
        // A call Skype did not take ends too: the entry is not left greyed for good.
        if ((event == EventCallStarted || event == EventCallHanded || event == EventInstallFailed) && cMenuManager)
            cMenuManager->EnableSubmenuItem(1, 32864, event != EventCallStarted);
        break;
    default:
        break;
    }
}

LRESULT CIHMDlg::OnServiceNoticeMessage(WPARAM source, LPARAM event) {
    OnServiceNotice(static_cast<int>(source), static_cast<int>(event));
    return 0;
}

namespace {

std::mutex& MarketingLock() {
    static std::mutex lock;
    return lock;
}
// To be read or replaced under MarketingLock only. An empty query means that the update checker's
// own is used.
CIHMDlg::MarketingQuery& Marketing() {
    static CIHMDlg::MarketingQuery query;
    return query;
}

} // namespace

// The worker waits for the checker's lock (a query under way on another thread, or
// none built yet: it builds the chain) and tells the window; a window gone first
// is told nothing.
class MarketingWait {
public:
    // The thread is detached and may outlive this object, so both hold the shared block and the
    // thread never touches the object itself.
    explicit MarketingWait(HWND window) : cShared(std::make_shared<Shared>()) {
        cShared->window = window;
        std::thread([shared = cShared] {
            if (shared->window.load() != nullptr)
                CSingletonAutoupdate::GetInstance();
            // Read again, because building the checker can take long and the window may have gone
            // meanwhile.
            if (HWND owner = shared->window.load(); owner != nullptr)
                PostMessageW(owner, WM_MARKETING_READY, 0, 0);
            shared->running = false;
        }).detach();
    }
    // Does not wait for the thread; clearing the handle is enough to keep it from posting later.
    ~MarketingWait() { cShared->window = nullptr; }
    // A copy would share the block, and its destructor would silence the wait that is still in
    // use.
    MarketingWait(const MarketingWait&) = delete;
    MarketingWait& operator=(const MarketingWait&) = delete;
    bool Running() const { return cShared->running.load(); }

private:
    struct Shared {
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> running{true};
    };
    std::shared_ptr<Shared> cShared;
};

void CIHMDlg::SetMarketingQuery(MarketingQuery query) {
    std::lock_guard guard(MarketingLock());
    Marketing() = std::move(query);
}

CWnd* CIHMDlg::MarketingPopup() const { return cUpdatePopup.get(); }

// Asks for the campaign at most once per window. It may run twice: when the checker is not ready
// it only starts the wait, and OnMarketingReady calls it again.
void CIHMDlg::TryToShowMarketingPopup() {
    TraceWrite(40, u"CIHMDlg::TryToShowMarketingPopup IN");
    const bool setUpRan = gActionManager != nullptr && gActionManager->IsSetUpLaunched();
    if (cMarketingAsked || cSyncOption == nullptr || !cSyncOption->isSourcePC() || setUpRan)
        return;
    IBrandingDealer* branding = GetBrandingDealer();
    const std::string language = platform::Utf16ToUtf8(branding != nullptr ? branding->GetLanguageCode() : u"EN");
    TraceWriteA(30, "CIHMDlg::TryToShowMarketingPopup lLanguage=<%s>", language.c_str());
    MarketingQuery query;
    {
        // Copied out so that the query, which may be slow, runs without the lock.
        std::lock_guard guard(MarketingLock());
        query = Marketing();
    }
    if (!query) {
        // The UI thread never waits for the update service: while the checker is not
        // built (the start's check may hold it), the campaign is asked once it is.
        CSingletonAutoupdate* updates = CSingletonAutoupdate::GetInstanceIfReady();
        if (updates == nullptr) {
            WaitForUpdateChecker();
            return;
        }
        query = [updates](const std::string& wanted, std::string& url, int& id, std::string& title) {
            IAutoUpdate* update = updates->GetUpdate();
            // Without an update object the answer is 1, which is treated below like any failed
            // query: no pop-up.
            return update != nullptr ? update->GetMarketingCampain(wanted, url, id, title) : 1;
        };
    }
    // Set only once a query is about to run; the return above leaves it false, so the later call
    // can still ask. A failed query counts as asked.
    cMarketingAsked = true;
    cMarketingWait.reset();
    std::string url, title;
    int id = 0;
    const int result = query(language, url, id, title);
    TraceWriteA(20, "CIHMDlg::TryToShowMarketingPopup lResult=<%d> lID=<%d>", result, id);
    // The offer's page is shown only from a verified connection.
    if (result != 0 || id == 0 || url.rfind("https://", 0) != 0 || url.size() <= 8)
        return;
    // Kept locally until its window exists: a failed Create deletes it, and only a shown pop-up
    // moves to the member that keeps it alive.
    auto popup = std::make_unique<CDialogUpdate>(platform::Utf8ToUtf16(url), platform::Utf8ToUtf16(title), id, this);
    if (!popup->Create(UpdateOfferTemplate, this))
        return;
    popup->ShowWindow(SW_SHOW);
    popup->CenterWindow();
    cUpdatePopup = std::move(popup);
    TraceWrite(40, u"CIHMDlg::TryToShowMarketingPopup OUT");
}

void CIHMDlg::WaitForUpdateChecker() {
    // A wait already there is kept, so repeated calls start no second thread.
    if (!cMarketingWait)
        cMarketingWait = std::make_shared<MarketingWait>(GetSafeHwnd());
}

bool CIHMDlg::WaitingForUpdateChecker() const { return cMarketingWait && cMarketingWait->Running(); }

LRESULT CIHMDlg::OnMarketingReady(WPARAM, LPARAM) {
    // Dropped before trying again, so that a new wait could be started if the checker were still
    // not available.
    cMarketingWait.reset();
    TryToShowMarketingPopup();
    return 0;
}
