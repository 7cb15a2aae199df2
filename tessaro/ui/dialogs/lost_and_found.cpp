/*
 * Shows and stores a card of contact details, ten texts kept in the program's option file. One
 * table ties option key, edit field and label together, and the same index picks the matching
 * entry of cValues, so loading, exchange with the window and saving all run over it. Index 0 is
 * the free text, which shows a grey hint while it is empty. cHintShown tells that hint from real
 * input, and the focus handlers, the save and the colouring all depend on it.
 */
#include "tessaro/ui/dialogs/lost_and_found.h"

#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/data_exchange.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/option_tolvane.h"

namespace {

constexpr int DefaultMoreInfoText = 614;

} // namespace

// The save order; the card reads them in the same order but for the e-mail and phone
// before the state, which changes nothing.
const CLostAndFound::Field CLostAndFound::Fields[10] = {
    {u"USER_MORE_INFO", LostAndFoundMoreInfo, 0, 0},
    {u"USER_FIRST_NAME", 1315, 1314, 405},
    {u"USER_LAST_NAME", 1317, 1316, 512},
    {u"USER_ADRESS", 1319, 1318, 517},
    {u"USER_ZIPCODE", 1320, 1071, 520},
    {u"USER_CITY", 1321, 1070, 392},
    {u"USER_COUNTRY", 1187, 1075, 400},
    {u"USER_EMAIL", 1186, 1087, 401},
    {u"USER_PHONENUM", 1322, 1072, 514},
    {u"USER_STATE", 1188, 1073, 516},
};

BEGIN_MESSAGE_MAP(CLostAndFound, CDialogFather)
    ON_EN_SETFOCUS(LostAndFoundMoreInfo, &CLostAndFound::OnMoreInfoFocus)
    ON_EN_KILLFOCUS(LostAndFoundMoreInfo, &CLostAndFound::OnMoreInfoLeft)
END_MESSAGE_MAP()

CLostAndFound::CLostAndFound(CWnd* parent) : CDialogFather(LostAndFoundTemplate, parent) {}

void CLostAndFound::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, LostAndFoundBanner, cBanner);
    for (int field = 0; field < 10; ++field)
        DDX_Text(exchange, Fields[field].edit, cValues[field]);
}

BOOL CLostAndFound::OnInitDialog() {
    CDialogFather::OnInitDialog();
    // Above every other window, as a card left on the desk would be.
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    cSave.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    PlaceInLogoBand(&cBanner);
    COptionTolvane& options = ProgramOptionFile();
    for (int field = 0; field < 10; ++field) {
        cValues[field].clear();
        // Cleared again on failure, so a failed read shows as empty whatever it left in the value.
        if (options.GetOption(Fields[field].key, &cValues[field]) != OPTION_OK)
            cValues[field].clear();
    }
    // Decided from the stored text, before the hint takes its place in cValues[0].
    cHintShown = cValues[0].empty();
    if (cHintShown)
        cValues[0] = MessageText(DefaultMoreInfoText);
    SetTexts();
    if (IBrandingDealer* branding = GetBrandingDealer())
        if (HBITMAP banner = branding->GetBannerBitmap())
            cBanner.SetBitmap(banner);
    // Copies cValues into the edits, so it has to come after the loading and the hint.
    UpdateData(FALSE);
    return TRUE;
}

void CLostAndFound::SetTexts() {
    for (const Field& field : Fields)
        if (field.label != 0)
            SetDlgItemText(field.label, MessageText(field.labelText) + u" :");
    SetDlgItemText(1323, MessageText(613));
    SetDlgItemText(IDOK, MessageText(1046));
    SetDlgItemText(IDCANCEL, MessageText(545));
}

void CLostAndFound::OnOK() {
    UpdateData(TRUE);
    // Keeps the hint from being stored as the user's text. The flag matters as well as the words:
    // entering the field lowers it, so the same words typed by the user are kept.
    if (cHintShown && cValues[0] == MessageText(DefaultMoreInfoText))
        cValues[0].clear();
    COptionTolvane& options = ProgramOptionFile();
    // Empty values are written too, so a field the user cleared does not keep its old option.
    for (int field = 0; field < 10; ++field)
        options.SetOption(Fields[field].key, cValues[field]);
    options.Save();
    CDialogFather::OnOK();
}

BOOL CLostAndFound::PreTranslateMessage(MSG* message) {
    const BOOL handled = CDialogFather::PreTranslateMessage(message);
    if (CWnd* moreInfo = GetDlgItem(LostAndFoundMoreInfo))
        SkinUpdateWindow(moreInfo->GetSafeHwnd());
    return handled;
}

void CLostAndFound::OnMoreInfoFocus() {
    // Without the hint the field holds the user's own text, which must survive coming back to it.
    if (!cHintShown)
        return;
    cHintShown = false;
    SetDlgItemText(LostAndFoundMoreInfo, u"");
}

void CLostAndFound::OnMoreInfoLeft() {
    CWnd* moreInfo = GetDlgItem(LostAndFoundMoreInfo);
    if (moreInfo == nullptr || !moreInfo->GetWindowText().empty())
        return;
    cHintShown = true;
    SetDlgItemText(LostAndFoundMoreInfo, MessageText(DefaultMoreInfoText));
}

LRESULT CLostAndFound::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CDialogFather::WindowProc(message, wParam, lParam);
    // The base class answers first, so the grey set here is not overwritten by it, and its brush
    // is returned unchanged. wParam is the device context and lParam the edit that asks.
    if (message == WM_CTLCOLOREDIT && cHintShown && GetDlgItem(LostAndFoundMoreInfo) != nullptr &&
        reinterpret_cast<HWND>(lParam) == GetDlgItem(LostAndFoundMoreInfo)->GetSafeHwnd())
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_GRAYTEXT));
    return result;
}
