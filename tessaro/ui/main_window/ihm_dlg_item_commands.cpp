// The main window's toolbar actions, which the Edit menu and the navigation bar
// share (New, Reply, Reply all, Forward, secure browsing), and the Options and
// Tools entries that open a dialog of their own (outgoing mail, lost and found).

#include "tessaro/ui/main_window/ihm_dlg.h"

#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/internet/smtp_client.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/ui/dialogs/lost_and_found.h"
#include "tessaro/ui/framework/display_message.h"

#include <vector>

namespace {

// Firefox's own favourites folder: its places file is the browser's, not ours to add to.
constexpr const char16_t* FirefoxPlacesFolderId = u"FF3_1";
// The list's answer when no row is selected: nothing to tell.
constexpr int NothingSelected = 0x10059;

} // namespace

bool CIHMDlg::FirefoxPlacesFolderSelected() {
    if (cSyncOption == nullptr || !cSyncOption->GetSyncFFBookmark() || !tvnDB::CFirefoxDBv3::IsPlacesFilePressent())
        return false;
    std::u16string id;
    HTREEITEM selected = cTree.GetSelectedItem();
    return selected != nullptr && cTree.findID(selected, id) == 0 && id == FirefoxPlacesFolderId;
}

bool CIHMDlg::FolderTakesFiles(BusyGuard& busy, tvnItem::CSuperItem& folder) {
    if (!FolderOf(SelectedOrFirst(), folder))
        return false;
    const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
    if (data != nullptr && (data->GetcSync() & FolderSelectedForSync) != 0)
        return true;
    CDisplayMessage question(4, MessageText(1143), u"", this);
    if (question.DoModal() == IDYES) {
        busy.Release();
        OnFileOptions();
    }
    return false;
}

void CIHMDlg::NewOrAddItem() {
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    const int display = Display();
    if (display != 512) {
        Manager().NewItem(display, display == 1024 ? FolderIdOf(SelectedOrFirst()) : std::u16string());
        return;
    }
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    if (gActionManager == nullptr || !FolderTakesFiles(busy, folder))
        return;
    const int result = gActionManager->AddFile(folder.GetId());
    busy.Release();
    ShowAddedFiles(result);
}

void CIHMDlg::ShowAddedFiles(int result) {
    // The files copied before a failure stay in the store: the lists show them either way.
    Manager().RefreshMainWindows(512);
    if (result != 0)
        WarnUser(result, 0);
}

void CIHMDlg::ReplyOrOpen() {
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    switch (Display()) {
    case 2:
        Reply(16);
        break;
    case 512:
    case 1024:
        if (const int result = cList.DisplayAllSelectedItems(); result != 0 && result != NothingSelected)
            WarnUser(result, 0);
        break;
    case 4:
        Manager().NewItem(tvnItem::kKindDistributionList, u"");
        break;
    default:
        break;
    }
}

void CIHMDlg::ReplyAllOrGo() {
    switch (Display()) {
    case 2:
        Reply(32);
        break;
    case 512:
        cList.DisplayAllSelectedItems();
        break;
    case 1024: {
        std::vector<int> rows;
        for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1; row = cList.GetNextItem(row, LVNI_SELECTED))
            rows.push_back(row);
        if (rows.size() == 1 && gActionManager != nullptr)
            gActionManager->OpenFavourite(cList.GetItemText(rows.front(), cList.IdColumn()));
        else
            ShowMessage(MessageText(562), GetWindowText(), 0, 0, 0);
        break;
    }
    default:
        break;
    }
}

void CIHMDlg::OnReplyAllButton() {
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    if (Display() == 1024)
        ToggleSecureBrowsing();
    else
        ReplyAllOrGo();
}

void CIHMDlg::OnForwardButton() {
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        Reply(64);
}

void CIHMDlg::ToggleSecureBrowsing() {
    if (gActionManager == nullptr)
        return;
    // The secure-browsing entry stands fourth in the favourites folder.
    constexpr int SecureBrowsingItem = 3;
    if (CDefaultBrowser::IsSecured()) {
        gActionManager->DisableSecureBrowsing(true);
        wndBar.ChangeItemText(SecureBrowsingItem, MessageText(313));
        return;
    }
    const bool favourites =
        cSyncOption != nullptr && (cSyncOption->GetSyncIEBookmark() || cSyncOption->GetSyncFFBookmark());
    if (gActionManager->EnableSecureBrowsing(favourites, true) != 0)
        return;
    wndBar.ChangeItemText(SecureBrowsingItem, MessageText(320));
}

void CIHMDlg::OnOutgoingEmailOptions() {
    if (gActionManager == nullptr)
        return;
    CSMTP smtp;
    std::u16string fromName;
    std::u16string fromAddress;
    gActionManager->ConfigureSMTP(smtp, fromName, fromAddress);
}

void CIHMDlg::OnLostAndFound() {
    CLostAndFound card(nullptr);
    card.DoModal();
}
