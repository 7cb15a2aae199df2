/*
 * Shows a web page in a dialog with a close button and a check box. OnInitDialog puts a live view
 * in the place of a marker static before it navigates, since the view needs a window first. Only
 * the close button's handler reads the tick and saves it, so a dialog ended in another way stores
 * nothing.
 */
#include "tessaro/ui/framework/flash_notice_dialog.h"

#include "tessaro/app_services/application.h"
#include "tessaro/app_services/option_tolvane.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

namespace {
constexpr int CloseText = 546;
constexpr int DoNotShowAgainText = 1687;
} // namespace

BEGIN_MESSAGE_MAP(DialogFlashAnim, CDialogFather)
ON_BN_CLICKED(FlashNoticeCloseButton, &DialogFlashAnim::OnFlashAnimButtonNo)
END_MESSAGE_MAP()

DialogFlashAnim::DialogFlashAnim(std::u16string pageAddress, std::u16string title, CWnd* parent)
    : CDialogFather(FlashNoticeTemplate, parent), cPageAddress(std::move(pageAddress)),
      cTitle(std::move(title)) {}

BOOL DialogFlashAnim::OnInitDialog() {
    // Only the dialog's own start: not registered with the tray or the application.
    CDialog::OnInitDialog();
    SetWindowText(cTitle);
    CreatePageFromStatic();
    Set_Text();
    cHtml.Navigate2(cPageAddress.c_str());
    return TRUE;
}

void DialogFlashAnim::CreatePageFromStatic() {
    CWnd* marker = GetDlgItem(FlashNoticePage);
    if (marker == nullptr)
        return;
    RECT place;
    marker->GetWindowRect(&place);
    POINT topLeft{place.left, place.top};
    // The marker's place is in screen coordinates, but a child is created in the dialog's: a left
    // edge at 110 with the client area starting at 100 becomes 10.
    ScreenToClient(&topLeft);
    const RECT inDialog{topLeft.x, topLeft.y, topLeft.x + place.right - place.left,
                        topLeft.y + place.bottom - place.top};
    // Destroyed first, so that the id it held finds only the view.
    marker->DestroyWindow();
    cHtml.Create(nullptr, nullptr, WS_VISIBLE | WS_VSCROLL, inDialog, this, FlashNoticePage, nullptr);
}

void DialogFlashAnim::Set_Text() {
    SetDlgItemText(FlashNoticeCloseButton, MessageText(CloseText));
    SetDlgItemText(FlashNoticeCheckBox, MessageText(DoNotShowAgainText));
}

void DialogFlashAnim::OnFlashAnimButtonNo() {
    cCheck = static_cast<int>(IsDlgButtonChecked(FlashNoticeCheckBox));
    // Unticked, the option file is not touched, and a choice stored earlier stays.
    if (cCheck != 0) {
        COptionTolvane& options = ProgramOptionFile();
        options.SetOption(u"DontShowAgainFlashAnim", cCheck);
        options.Save();
    }
    EndDialog(FlashNoticeClosed);
}
