/*
 * Fills a list with one row for each result and ends the window on OK, on its close box or when
 * the timer fires. SetResults has to come before the window is created, because OnInitDialog
 * copies the results into the list once, through FillResults. The ways out lead to DestroyWindow
 * and from there to PostNcDestroy, where a report made with new deletes itself, so callers keep
 * the window handle rather than the pointer.
 */
#include "tessaro/ui/dialogs/pop_progress.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

namespace {

constexpr UINT_PTR AutoCloseTimer = 1;
constexpr int UserCancelled = 0x1006A;

// A list cell shows a single line, so "a\r\nb" is flattened to "a b". Without an allocator the
// text stays empty, and the row still carries its number.
std::u16string CodeText(int code) {
    RessourceAllocator* texts = GetLocalizedAllocator();
    std::u16string text = texts != nullptr ? texts->GetErrorText(code) : std::u16string();
    std::u16string flat;
    for (char16_t c : text) {
        if (c == u'\r')
            continue;
        flat += c == u'\n' ? u' ' : c;
    }
    return flat;
}

} // namespace

BEGIN_MESSAGE_MAP(CPopProgress, CDialogFather)
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CPopProgress::CPopProgress(int autoClose, CWnd* parent) : CDialogFather(PopProgressTemplate, parent), cAutoClose(autoClose) {}

// Only the low 17 bits are compared, so higher bits do not hide a cancellation: 0x2001006A &
// 0x1FFFF is 0x1006A, no error, while 0x10052 is one.
bool CPopProgress::IsError(int code) { return code != 0 && (code & 0x1FFFF) != UserCancelled; }

BOOL CPopProgress::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    cList.SubclassDlgItem(PopProgressList, this);
    // FillResults picks the icons by their position here: the first one added is image 0, the
    // second image 1.
    cIcons.Create(16, 16, ILC_MASK | ILC_COLOR16, 2, 10);
    cIcons.Add(LoadIconW(nullptr, MAKEINTRESOURCEW(316)));
    cIcons.Add(LoadIconW(nullptr, MAKEINTRESOURCEW(318)));
    cList.SetImageList(&cIcons, LVSIL_SMALL);
    cList.InsertColumn(0, MessageText(1107).c_str(), LVCFMT_CENTER, 125);
    cList.InsertColumn(1, MessageText(1380).c_str(), LVCFMT_LEFT, 400);
    // Width 0 keeps the raw number out of sight, though it can still be read from the list.
    cList.InsertColumn(2, u"Code", LVCFMT_LEFT, 0);
    cList.SetExtendedStyle(cList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // Columns 1 and 2 must exist by now, or their cell texts would have nowhere to go.
    FillResults();
    SetDlgItemText(1130, MessageText(1381));
    if (cAutoClose != 0)
        SetTimer(AutoCloseTimer, PopProgressAutoCloseMs, nullptr);
    if (cSkinned) {
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
        if (Localization::IsRightToLeftLanguage(GetLocalization().GetLanguage()))
            SkinUpdateWindow(cList.GetSafeHwnd());
    }
    SkinUpdateWindow(cList.GetSafeHwnd());
    return TRUE;
}

void CPopProgress::FillResults() {
    for (const Result& result : cResults) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = 0;
        std::u16string name = FromStoredText(result.first);
        // The item only points into name, which therefore has to live until InsertItem returns.
        item.pszText = name.data();
        item.iImage = IsError(result.second) ? 1 : 0;
        item.lParam = static_cast<LPARAM>(result.second);
        const int row = cList.InsertItem(&item);
        cList.SetItemText(row, 1, CodeText(result.second).c_str());
        cList.SetItemText(row, 2, platform::Format(u"%d", result.second).c_str());
    }
}

void CPopProgress::OnOK() {
    CDialogFather::OnOK();
    // A report that deletes itself is gone after this call, so nothing may touch a member below
    // it.
    DestroyWindow();
}

void CPopProgress::OnTimer(UINT_PTR) { OnOK(); }

// The base ends a dialog by hiding it; this one is modeless and owns itself, so its close
// box destroys it as OK does.
void CPopProgress::OnClose() {
    CDialogFather::OnClose();
    if (GetSafeHwnd() != nullptr && IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

void CPopProgress::PostNcDestroy() {
    if (cDeleteOnDestroy)
        delete this;
}
