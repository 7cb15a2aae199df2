/*
 * Hosts another dialog as a page, sizes itself around that page and reports which way the user
 * left. The page comes through the constructor, and is then placed by OnInitDialog, or later
 * through AttachChild. Both routes end in SetChild, which does nothing until the windows of
 * container and page exist. Update reveals the buttons when the finished event comes. Next and
 * Back tell the page, store a result and end the dialog, while the close paths first ask the page
 * through ChildLetsGo.
 */
#include "tessaro/ui/dialogs/container_dialog.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/framework/layout_utilities.h"

namespace {

constexpr int GermanLanguage = 7;

// A null window gives an all-zero rectangle, so callers can compute with the result without a
// check.
RECT RectInParent(CWnd* window) {
    RECT rect{};
    if (window != nullptr)
        WindowRectInParent(window->GetSafeHwnd(), rect);
    return rect;
}

// Keeps the button's size and top and puts its right edge fromRight pixels from the client's right
// edge: a client width of 430, fromRight 15 and a button width of 80 give a left of 335.
void PlaceFromRight(CWnd& dialog, int id, int fromRight) {
    CWnd* button = dialog.GetDlgItem(id);
    if (button == nullptr)
        return;
    RECT client{};
    dialog.GetClientRect(&client);
    const RECT place = RectInParent(button);
    const int width = place.right - place.left;
    button->MoveWindow(client.right - fromRight - width, place.top, width, place.bottom - place.top);
}

} // namespace

BEGIN_MESSAGE_MAP(CContainerDialog, CDialogFather)
ON_WM_CLOSE()
AFX_ON_WM(WM_MOVE, self->OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
ON_BN_CLICKED(ContainerNextButton, &CContainerDialog::OnNext)
ON_BN_CLICKED(ContainerBackButton, &CContainerDialog::OnBack)
END_MESSAGE_MAP()

CContainerDialog::CContainerDialog(ISetUpChildDialog* child, bool withBanner, bool finishMode, CWnd* parent)
    : CDialogFather(ContainerTemplate, parent), cPlacer(std::make_unique<MFCContainer>(this, 0, 0, 0, 0)),
      cChild(child), cWithBanner(withBanner), cFinishMode(finishMode) {
    // The page learns its observer before the container has a window; placing it waits for
    // SetChild.
    if (cChild != nullptr)
        cChild->AttachContainer(this);
}

CContainerDialog::~CContainerDialog() = default;

void CContainerDialog::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, ContainerFrame, cFrame);
    DDX_Control(exchange, ContainerBanner, cBanner);
}

BOOL CContainerDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cBackButton.SubclassButton(nullptr, ContainerBackButton, this, cSkinned);
    cNextButton.SubclassButton(nullptr, ContainerNextButton, this, cSkinned);
    const std::u16string product = ProductDisplayName();
    if (cFinishMode) {
        SetDlgItemText(ContainerNextButton, MessageText(1045));
        SetDlgItemText(ContainerBackButton, GetLocalization().GetLanguage() == GermanLanguage
                                                ? product + u" " + MessageText(546)
                                                : MessageText(546) + u" " + product);
        // Makes room for the longer text by adding 120 pixels on the left while the right edge
        // stays put: 200 to 280 becomes 80 to 280. SetChild later moves the button but keeps this
        // width.
        if (CWnd* back = GetDlgItem(ContainerBackButton)) {
            const RECT place = RectInParent(back);
            back->MoveWindow(place.left - 120, place.top, place.right - place.left + 120, place.bottom - place.top);
        }
    } else {
        SetDlgItemText(ContainerNextButton, MessageText(561));
    }
    for (int id : {ContainerBackButton, ContainerNextButton})
        if (CWnd* button = GetDlgItem(id))
            button->ShowWindow(SW_HIDE);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    const RECT frame = RectInParent(&cFrame);
    cPlacer->SetFrameRect(frame.left, frame.top, frame.right, frame.bottom);
    if (IBrandingDealer* branding = GetBrandingDealer())
        if (HBITMAP banner = branding->GetBannerBitmap())
            cBanner.SetBitmap(banner);
    if (cChild != nullptr)
        SetChild();
    else if (IsDialogRescaleNeeded())
        ResizeControls(this, IsAbove96Dpi());
    SetWindowText(product + u" - powered by Tolvane");
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CContainerDialog::AttachChild(ISetUpChildDialog* child) {
    cChild = child;
    // A newly attached page has not been closed yet, whatever became of the one before it.
    cChildClosed = false;
    if (cChild != nullptr)
        cChild->AttachContainer(this);
    SetChild();
}

void CContainerDialog::SetChild() {
    auto* childWindow = dynamic_cast<CWnd*>(cChild);
    // The cast also yields null for a null cChild, so this one test covers a missing page as well
    // as windows not yet made.
    if (childWindow == nullptr || childWindow->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr)
        return;
    RECT container{};
    GetWindowRect(&container);
    POINT corner{container.left, container.top};
    ScreenToClient(&corner);
    RECT c{corner.x, corner.y, corner.x + (container.right - container.left),
           corner.y + (container.bottom - container.top)};
    // Read before the banner is moved or hidden, because its top anchors the frame even when no
    // banner is shown.
    RECT b = RectInParent(&cBanner);
    RECT k{};
    childWindow->GetWindowRect(&k);
    const int childWidth = k.right - k.left;
    const int childHeight = k.bottom - k.top;
    const int bannerHeight = b.bottom - b.top;
    // With the client origin at the window's corner, a 400 by 300 page without a banner gives 430
    // by 420: 30 around the page in each direction and 90 more below for the buttons. A banner 60
    // high makes the height 300 + 60 + 45 + 90 = 495.
    c.right = childWidth + 30;
    c.bottom = (cWithBanner ? childHeight + bannerHeight + 45 : childHeight + 30) + 90;
    // The position is provisional, since CenterWindow moves the window at the end. The size must
    // be set now, because the buttons are placed from the client's right edge.
    MoveWindow(c.left, c.top, c.right - c.left, c.bottom - c.top, TRUE);
    PlaceFromRight(*this, ContainerNextButton, 15);
    PlaceFromRight(*this, ContainerBackButton, 175);
    if (!cWithBanner) {
        cBanner.ShowWindow(SW_HIDE);
        cFrame.ShowWindow(SW_HIDE);
    } else {
        b.left = c.left + 15;
        b.right = c.right - 15;
        cBanner.MoveWindow(b.left, b.top, b.right - b.left, b.bottom - b.top);
    }
    RECT f{c.left + 15, 0, c.right - 15, 0};
    if (cWithBanner) {
        f.top = b.bottom + 30;
        f.bottom = b.bottom + childHeight + 30;
    } else {
        f.top = b.top + 15;
        f.bottom = b.top + childHeight + 15;
    }
    // The frame control ends up hidden with or without a banner; what counts is its rectangle,
    // which tells the placer where the page goes.
    cFrame.MoveWindow(f.left, f.top, f.right - f.left, f.bottom - f.top);
    cFrame.ShowWindow(SW_HIDE);
    cPlacer->SetFrameRect(f.left, f.top, f.right, f.bottom);
    cPlacer->SetChildDialog(childWindow, ContainerFill);
    PlaceInLogoBand(&cBanner);
    CenterWindow();
}

void CContainerDialog::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    auto* sync = dynamic_cast<CSyncNotification*>(notification);
    if (sync == nullptr || sync->GetEvent() != EVENT_SYNC_FINISHED || GetSafeHwnd() == nullptr)
        return;
    if (CWnd* next = GetDlgItem(ContainerNextButton))
        next->ShowWindow(SW_SHOW);
    if (cFinishMode)
        if (CWnd* back = GetDlgItem(ContainerBackButton))
            back->ShowWindow(SW_SHOW);
}

int CContainerDialog::OnNext() {
    cChild->CloseOnNext();
    // This is also the initial value, so a result of 2 marks Back and a close by the close box
    // still reads 1.
    cResult = 1;
    EndDialog(IDOK);
    return 0;
}

void CContainerDialog::OnBack() {
    cChild->CloseOnBack();
    cResult = 2;
    EndDialog(IDCANCEL);
}

bool CContainerDialog::ChildLetsGo() {
    if (cChild == nullptr || cChildClosed)
        return true;
    // A refusal leaves cChildClosed unset, so the next attempt to close asks the page again.
    if (cChild->KeepOpenOnCloseBox())
        return false;
    // Set before the call, so a second close message, even one raised inside CloseOnBack, passes
    // without telling the page twice.
    cChildClosed = true;
    cChild->CloseOnBack();
    return true;
}

void CContainerDialog::OnClose() {
    if (ChildLetsGo())
        CDialogFather::OnClose();
}

void CContainerDialog::OnCancel() {
    if (ChildLetsGo())
        CDialogFather::OnCancel();
}

void CContainerDialog::OnMove(int, int) {
    // Windows does not send WM_MOVE to the children of a moved window, so the page is told here.
    // The zeros carry no position.
    CWnd* child = cPlacer != nullptr ? cPlacer->GetChild() : nullptr;
    if (child != nullptr && ::IsWindow(child->GetSafeHwnd()))
        child->SendMessage(WM_MOVE, 0, 0);
}
