/*
 * Lists labelled phone numbers and hands the chosen one back through the caller's string. A click
 * stores the row's number in cStrSelected and enables OK; OnOK copies it to the result and ends
 * the dialog. A double click does both in one go. The result pointer may be null, otherwise the
 * string must outlive the dialog.
 */
#include "tessaro/ui/item_windows/display_phones.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

constexpr int PhoneListId = 1492;

} // namespace

BEGIN_MESSAGE_MAP(CDisplayPhones, CDialogFather)
    ON_NOTIFY(NM_CLICK, 1492, &CDisplayPhones::OnListClick)
    ON_NOTIFY(NM_DBLCLK, 1492, &CDisplayPhones::OnListDblClk)
END_MESSAGE_MAP()

CDisplayPhones::CDisplayPhones(const Phones& phones, std::u16string* result, CWnd* parent)
    : CDialogFather(IDD, parent), cPResult(result), cPhones(phones) {
    // Emptied at once, so a dialog left without OK leaves an empty result.
    if (cPResult)
        cPResult->clear();
}

void CDisplayPhones::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, PhoneListId, cList);
}

BOOL CDisplayPhones::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    cList.SetExtendedStyle(0x21);
    cList.InsertColumn(0, u"Type", 1, 100);
    cList.InsertColumn(1, u"Number", 1, 160);
    int row = 0;
    for (const auto& [label, number] : cPhones) {
        cList.InsertItem(row, label.c_str());
        cList.SetItemText(row, 1, number.c_str());
        ++row;
    }
    // Nothing is chosen yet, so OK stays disabled until a row is clicked.
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    return TRUE;
}

void CDisplayPhones::OnListClick(NMHDR* header, LRESULT* result) {
    const int index = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    // A click beside the rows gives index -1: the stored number stays as it was, but OK is
    // disabled.
    if (index >= 0)
        cStrSelected = cList.GetItemText(index, 1);
    GetDlgItem(IDOK)->EnableWindow(index >= 0);
    *result = 0;
}

void CDisplayPhones::OnListDblClk(NMHDR* header, LRESULT* result) {
    // The click handling runs first so that cStrSelected holds this row's number before OnOK
    // copies it.
    OnListClick(header, result);
    if (reinterpret_cast<NMITEMACTIVATE*>(header)->iItem >= 0)
        OnOK();
}

void CDisplayPhones::OnOK() {
    if (cPResult)
        *cPResult = cStrSelected;
    EndDialog(IDOK);
}

BOOL CDisplayPhones::PreTranslateMessage(MSG* message) {
    if (GetTolvaneSkin().IsSkinned())
        RemoveDlgItemSkin(PhoneListId);
    return CDialogFather::PreTranslateMessage(message);
}
