/*
 * Runs a folder naming prompt that saves before it closes, and a now-or-later offer that only
 * reports which button was pressed. In the first, OK reads the edit box into cName, sets it on the
 * folder and has the action manager save the item; the result of that save decides whether the
 * dialog closes. The second hands its answer back through the result of DoModal.
 */
#include "tessaro/ui/dialogs/small_prompts.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/ui/framework/layout_utilities.h"

CNewFolder::CNewFolder(int rename, tvnItem::CSuperItem* folder, CWnd* parent)
    : CDialogFather(NewFolderTemplate, parent), cFolder(folder), cRename(rename) {}

void CNewFolder::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Text(exchange, NewFolderName, cName);
}

BOOL CNewFolder::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    // A nonzero cRename shows prompt 57, zero shows 68; saving takes the same path for both.
    SetDlgItemText(NewFolderPrompt, MessageText(cRename != 0 ? 57 : 68));
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    return TRUE;
}

void CNewFolder::OnOK() {
    UpdateData(TRUE);
    // An empty name or a missing item leaves the dialog open with nothing changed.
    if (cName.empty() || cFolder == nullptr)
        return;
    // The name must be on the folder before the save, because SaveFolderName is given only the
    // item.
    if (auto* folder = dynamic_cast<tvnItem::CFolder*>(cFolder->GetItem()))
        folder->SetcNom(cName);
    // Without an action manager the result is 1, so the dialog is not closed with IDOK as if the
    // name had been saved.
    const int saved = gActionManager != nullptr ? gActionManager->SaveFolderName(cFolder) : 1;
    if (saved == 0)
        EndDialog(IDOK);
    // The folder went while the dialog was open (a synchronisation removed it): nothing left to name.
    else if (saved == tvnDB::kSearchNotFound)
        EndDialog(IDCANCEL);
}

BEGIN_MESSAGE_MAP(CServiceInstallDialog, CDialogFather)
ON_BN_CLICKED(ServiceInstallNow, &CServiceInstallDialog::OnInstallNow)
ON_BN_CLICKED(ServiceInstallLater, &CServiceInstallDialog::OnInstallLater)
END_MESSAGE_MAP()

CServiceInstallDialog::CServiceInstallDialog(int serviceKind, CWnd* parent)
    : CDialogFather(ServiceInstallTemplate, parent), cServiceKind(serviceKind) {}

BOOL CServiceInstallDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    // Kind 2 has its own text; any other value gets 4625.
    SetDlgItemText(ServiceInstallText, MessageText(cServiceKind == 2 ? 4647 : 4625));
    SetDlgItemText(ServiceInstallLater, MessageText(4640));
    SetDlgItemText(ServiceInstallNow, MessageText(4633));
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    return TRUE;
}

void CServiceInstallDialog::OnInstallNow() {
    EndDialog(6);
    CDialogFather::OnClose();
}

void CServiceInstallDialog::OnInstallLater() {
    EndDialog(7);
    CDialogFather::OnClose();
}
