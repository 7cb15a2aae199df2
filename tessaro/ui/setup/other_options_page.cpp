/*
 * Lets the user choose what a profile takes from the desktop, and writes the choices back to the
 * profile's options. OnInitDialog loads cOptions into the members, disables what the policy in
 * cDefaults forbids and fills the controls. The three check boxes travel between controls and
 * members through UpdateData, while the browser choice lives in cBrowser, set by the radio
 * handlers. SaveOtherOptions gathers both kinds, and OnOK and OnNext go through it before they
 * close the dialog.
 */
#include "tessaro/ui/setup/other_options_page.h"

#include "platform/ui/controls/button.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/ui/framework/layout_utilities.h"

namespace {

// CheckRadioButton clears the buttons whose ids lie between its first and last arguments, so
// kInternetExplorer must stay the lowest and kNoBrowser the highest of the three radios; 1352
// falls between 1351 and 13560.
constexpr int kInternetExplorer = 1351;
constexpr int kFirefox = 1352;
constexpr int kNoBrowser = 13560;
constexpr int kSecure = 1287;
constexpr int kWallpaper = 1014;
constexpr int kAutoSync = 1016;

} // namespace

BEGIN_MESSAGE_MAP(COtherOptions, COptionPage)
    ON_BN_CLICKED(kWallpaper, &COtherOptions::OnWallpaper)
    ON_BN_CLICKED(kAutoSync, &COtherOptions::OnAutoSync)
    ON_BN_CLICKED(kFirefox, &COtherOptions::OnFirefox)
    ON_BN_CLICKED(kInternetExplorer, &COtherOptions::OnInternetExplorer)
    ON_BN_CLICKED(kSecure, &COtherOptions::OnSecureBrowsing)
    ON_BN_CLICKED(kNoBrowser, &COtherOptions::OnNoBrowser)
END_MESSAGE_MAP()

COtherOptions::COtherOptions(int embedded, int, CWnd* parent) : COptionPage(IDD, parent), cEmbedded(embedded) {
    if (cOptions) {
        cWallpaper = cOptions->GetSyncWallpaper();
        cAutoSync = cOptions->GetSyncAuto();
    }
}

void COtherOptions::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    DDX_Check(exchange, kWallpaper, cWallpaper);
    DDX_Check(exchange, kAutoSync, cAutoSync);
    DDX_Check(exchange, kSecure, cSecureBrowsing);
}

BOOL COtherOptions::OnInitDialog() {
    COptionPage::OnInitDialog();
    ModifyChildrenAlignement(false);
    // Without cDefaults the policy is null, and a null policy forbids nothing: the tests on it
    // disable controls only when a policy exists and says no.
    const tvnSync::CDesktopPolicy* policy = cDefaults ? &cDefaults->GetDesktopPolicy() : nullptr;
    if (policy && !policy->IsBookmarkSyncAllowed())
        EnableControls(*this, {kInternetExplorer, kFirefox, kNoBrowser}, false);
    if (policy && !policy->IsApplyFavoritesAllowed())
        EnableControls(*this, {1288, kSecure}, false);
    std::u16string bookmarks;
    // Only the result matters here, not the path: anything but 0 takes the Firefox choice away.
    if (GetFirefoxBookmarksPath(bookmarks) != 0)
        EnableControls(*this, {kFirefox}, false);
    // The handlers are called directly so that cBrowser and the radio buttons are set together.
    // Firefox is asked first and wins if both flags are set; with neither flag, or without
    // options, the choice is no browser.
    if (cOptions && cOptions->GetSyncFFBookmark())
        OnFirefox();
    else if (cOptions && cOptions->GetSyncIEBookmark())
        OnInternetExplorer();
    else
        OnNoBrowser();
    // Without options the three boxes start unchecked. The members have to be filled before
    // UpdateData(FALSE), which copies them to the controls.
    cSecureBrowsing = cOptions && cOptions->GetApplyAutoSecureBrowsing();
    EnableControls(*this, {1283, kWallpaper}, !policy || policy->IsWallpaperSyncAllowed());
    cWallpaper = cOptions && cOptions->GetSyncWallpaper();
    EnableControls(*this, {1286, kAutoSync}, !cDefaults || cDefaults->GetAutoSyncAllowed());
    cAutoSync = cOptions && cOptions->GetSyncAuto();
    UpdateData(FALSE);
    SetWindowText(MessageText(1305));
    SetDlgItemText(1281, MessageText(1079));
    SetDlgItemText(kInternetExplorer, MessageText(595));
    SetDlgItemText(kFirefox, MessageText(583));
    SetDlgItemText(kNoBrowser, MessageText(832));
    SetDlgItemText(1288, MessageText(1304));
    SetDlgItemText(1282, MessageText(1316));
    SetDlgItemText(1283, MessageText(1315));
    SetDlgItemText(1284, MessageText(1305));
    SetDlgItemText(1286, MessageText(1313));
    if (cEmbedded) {
        for (int id : {IDOK, IDCANCEL})
            if (CWnd* button = GetDlgItem(id))
                button->ShowWindow(SW_HIDE);
        EnableControls(*this, {IDOK}, false);
    } else {
        SetDlgItemText(IDOK, MessageText(561));
        SetDlgItemText(IDCANCEL, MessageText(545));
    }
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    if (cSkinned)
        SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    CenterWindow();
    // This has to follow the browser handler called above, which sets cChanged; otherwise OnOK
    // would report a change the user never made.
    cChanged = false;
    return TRUE;
}

void COtherOptions::OnInternetExplorer() {
    cChanged = true;
    // The numbers are the cases of the switch in SaveOtherOptions: 1 for no browser, 2 for
    // Internet Explorer, 3 for Firefox.
    cBrowser = 2;
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kInternetExplorer);
    if (!cDefaults || cDefaults->GetDesktopPolicy().IsApplyFavoritesAllowed())
        EnableControls(*this, {kSecure}, true);
}

void COtherOptions::OnFirefox() {
    cChanged = true;
    cBrowser = 3;
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kFirefox);
    if (!cDefaults || cDefaults->GetDesktopPolicy().IsApplyFavoritesAllowed())
        EnableControls(*this, {kSecure}, true);
}

void COtherOptions::OnNoBrowser() {
    cChanged = true;
    cBrowser = 1;
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kNoBrowser);
}

void COtherOptions::OnWallpaper() {
    cChanged = true;
    UpdateData(TRUE);
}

void COtherOptions::OnAutoSync() { UpdateData(TRUE); }

void COtherOptions::OnSecureBrowsing() { UpdateData(TRUE); }

int COtherOptions::SaveOtherOptions() {
    UpdateData(TRUE);
    // With no options there is nothing to write, and 0 lets the callers go on as after a good
    // save.
    if (cOptions == nullptr)
        return 0;
    cOptions->SetApplyAutoSecureBrowsing(cSecureBrowsing);
    cOptions->SetSyncAuto(cAutoSync);
    cOptions->SetSyncWallpaper(cWallpaper);
    // Each choice writes both flags, so at most one stays set: going from 3 to 2 sets the Internet
    // Explorer flag and clears the Firefox one. A cBrowser still at 0, before a handler has run,
    // leaves both flags as they were.
    switch (cBrowser) {
    case 1:
        cOptions->SetSyncIEBookmark(false);
        cOptions->SetSyncFFBookmark(false);
        break;
    case 2:
        cOptions->SetSyncIEBookmark(true);
        cOptions->SetSyncFFBookmark(false);
        break;
    case 3:
        cOptions->SetSyncIEBookmark(false);
        cOptions->SetSyncFFBookmark(true);
        break;
    default:
        break;
    }
    return cOptions->SaveModifications();
}

// When TellIfNotSaved returns true the dialog stays open with its choices, so the user can try
// again.
void COtherOptions::OnOK() {
    if (TellIfNotSaved(SaveOtherOptions()))
        return;
    EndDialog(cChanged ? IDOK : IDCANCEL);
}

// Returns 1 to stay on the page after a failed save. The 11 given to EndDialog differs from both
// results of OnOK, so a caller can tell the two ways out apart.
int COtherOptions::OnNext() {
    if (TellIfNotSaved(SaveOtherOptions()))
        return 1;
    EndDialog(11);
    return 0;
}
