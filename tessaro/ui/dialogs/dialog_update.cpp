/*
 * Shows a web page in a dialog and, on Close, records the campaign id if the user ticked the box.
 * The page address, title and id are kept from construction; the first two are used when the
 * window is set up, the id when it closes. The tick travels through the data exchange into a
 * member that the close handler reads.
 */
#include "tessaro/ui/dialogs/dialog_update.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/update/campaign_store.h"

BEGIN_MESSAGE_MAP(CDialogUpdate, CDialogFather)
ON_BN_CLICKED(UpdateOfferClose, &CDialogUpdate::OnNo)
END_MESSAGE_MAP()

CDialogUpdate::CDialogUpdate(std::u16string pageUrl, std::u16string title, int campaignId, CWnd* parent)
    : CDialogFather(UpdateOfferTemplate, parent), cPageUrl(std::move(pageUrl)), cTitle(std::move(title)),
      cCampaignId(campaignId) {}

void CDialogUpdate::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Check(exchange, UpdateOfferCheck, cDoNotShowAgain);
}

BOOL CDialogUpdate::OnInitDialog() {
    CDialogFather::OnInitDialog();
    SetWindowText(cTitle);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    cPage.CreateFromStatic(UpdateOfferPage, this);
    SetDlgItemText(UpdateOfferClose, MessageText(546));
    SetDlgItemText(UpdateOfferCheck, MessageText(1665));
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    // Comes last because the page control has to exist before it can navigate.
    cPage.Navigate2(cPageUrl.c_str());
    return TRUE;
}

void CDialogUpdate::OnNo() {
    TraceWriteA(0, "CDialogUpdate::OnNo IN");
    // Copies the box's state into cDoNotShowAgain through DoDataExchange; without it the test
    // below would see the value from before the user's click.
    UpdateData(TRUE);
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = ActiveProfile();
    if (cDoNotShowAgain != 0 && manager != nullptr && profile != nullptr) {
        // The file sits in the profile's own folder, so the choice is kept per profile: root
        // "D:\Data" and profile "home" give "D:\Data\home\mcs.dat".
        const std::u16string path = manager->GetRootProfilePath() + u"\\" + profile->GetName() + u"\\mcs.dat";
        TraceWrite(0, u"CDialogUpdate::OnNo Id Storage path <%s>", path);
        CMarketingCampainStorage storage(path);
        storage.StoreId(cCampaignId);
    }
    EndDialog(IDNO);
    CDialogFather::OnClose();
    TraceWriteA(0, "CDialogUpdate::OnNo OUT");
}
