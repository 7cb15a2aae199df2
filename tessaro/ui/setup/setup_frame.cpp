/*
 * Shows the wizard's window: the step list, the area for the current page, and the Back and Next
 * buttons. A press only goes to the controller; what changes on screen comes back as a
 * notification, which Update turns into a new page, a highlighted step, button states or the end
 * of the dialog. OnInitDialog builds the controls and the step list before it lets the controller
 * fill the lists, and starts the wizard near its end. Closing by the user goes through OnClose,
 * which asks for confirmation unless the wizard has finished.
 */
#include "tessaro/ui/setup/setup_frame.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/kit_painting.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/setup_notification.h"
#include "tessaro/ui/framework/window_text.h"
#include "tessaro/ui/setup/setup_controller.h"

#include <algorithm>

namespace {

using N = CSetUpControllerNotification;

constexpr int kLogo = 1291;
constexpr int kPageArea = 1364;
constexpr int kDemoLink = 1384;
// The distance from one row's top to the next. The current step's band is 24 + 2 * 4 = 32 high,
// which leaves 2 pixels between the bands of neighbouring rows.
constexpr int kStepRow = 34;
constexpr int kNumberSize = 24;
// The current step's band, the teal of the step pictures.
constexpr COLORREF kBand = RGB(0, 122, 135);

void DrawPicture(HDC dc, int id, int x, int y, int width, int height) {
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE | LR_LOADTRANSPARENT));
    if (!bitmap)
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    StretchBlt(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
}

} // namespace

LRESULT CSetUpStepList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    if (platform::HandleKitPainting(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); }, painted))
        return painted;
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSetUpStepList::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HBRUSH ground = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, ground);
    DeleteObject(ground);
    const bool rightToLeft = GetLocalization().IsRightToLeft();
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t step = 0; step < cTitles.size(); ++step) {
        const bool current = step == GetCurrentStep();
        const int top = 8 + kStepRow * static_cast<int>(step);
        if (current) {
            RECT band{client.left, top - 4, client.right, top + kNumberSize + 4};
            HBRUSH brush = CreateSolidBrush(kBand);
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
        // The row is mirrored for right-to-left languages. In a list 200 wide, the number spans 6
        // to 30 and the text 38 to 194; mirrored, the number spans 170 to 194 and the text 6 to
        // 162.
        const int numberLeft = rightToLeft ? client.right - 6 - kNumberSize : 6;
        // The highlighted form of a number is the next resource id, 583 for 582, which is why the
        // ids in the list are two apart. A row beyond the end of the numbers is drawn without one.
        if (step < cNumbers.size())
            DrawPicture(dc, cNumbers[step] + (current ? 1 : 0), numberLeft, top, kNumberSize, kNumberSize);
        RECT text{6 + kNumberSize + 8, top, client.right - 6, top + kNumberSize};
        if (rightToLeft)
            text = RECT{6, top, client.right - 6 - kNumberSize - 8, top + kNumberSize};
        SetTextColor(dc, current ? RGB(255, 255, 255) : RGB(60, 60, 60));
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(cTitles[step].c_str()), -1, &text,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | (rightToLeft ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
    }
    const std::size_t current = GetCurrentStep();
    if (current < cPictures.size()) {
        const int width = client.right - client.left - 20;
        // Keeps the proportions 152 to 138. Multiplying first matters in whole numbers, as 138 /
        // 152 alone would be 0: a width of 165 gives 22770 / 152 = 149.
        const int height = width * 138 / 152;
        DrawPicture(dc, cPictures[current], 10, client.bottom - height - 10, width, height);
    }
}

BEGIN_MESSAGE_MAP(CSetUpContainerDialog, CDialogFather)
    ON_BN_CLICKED(BackButton, &CSetUpContainerDialog::OnBack)
    ON_BN_CLICKED(NextButton, &CSetUpContainerDialog::OnNextButton)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CSetUpContainerDialog::CSetUpContainerDialog(CSetUpController& controller, CWnd* parent)
    : CDialogFather(IDD, parent), cController(controller) {
    cController.AddObserver(this);
}

CSetUpContainerDialog::~CSetUpContainerDialog() {
    cController.DeleteObserver(this);
    if (cListening)
        GetLocalization().DeleteObserver(this);
    if (GetSafeHwnd())
        SkinRemoveWindowSkin(m_hWnd);
}

BOOL CSetUpContainerDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cBack.SubclassButton(nullptr, BackButton, this, cSkinned);
    cNext.SubclassButton(nullptr, NextButton, this, cSkinned);
    IBrandingDealer* branding = GetBrandingDealer();
    if (branding && cLogo.SubclassDlgItem(kLogo, this))
        branding->ShowLogoIfEnabled(&cLogo);
    if (CWnd* area = GetDlgItem(kPageArea))
        area->ShowWindow(SW_HIDE);
    SkinSetWindowSkin(m_hWnd, u"DialogTolvaneInstall");

    cStepList = std::make_unique<CSetUpStepList>();
    RECT place{10, 0, 195, 400};
    if (IsSmallScreen())
        place = RECT{10, 0, 219, 420};
    else if (IsLargeFonts())
        place = RECT{10, 0, 240, 420};
    cStepList->CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, place, this, CInstallCtrl::ControlId);
    if (branding) {
        cStepList->SetColours(branding->GetWizardColour1(), branding->GetWizardColour2());
    }
    // Must come before ReloadTexts, which turns the title ids filled in here into texts for the
    // step list.
    cController.Initialize(cTitles, cNumbers, cPictures);
    cStepList->SetNumbers(cNumbers);
    cStepList->SetPictures(cPictures);
    // Has to precede PlacePageArea, which reads the page area from where the marker control then
    // stands.
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    ReloadTexts();
    PlacePageArea();
    GetLocalization().AddObserver(this);
    cListening = true;
    // The controller reports the first step and its buttons during this call, so the step list,
    // the page area and the buttons must be ready by now.
    cController.Start();
    if (CWnd* link = GetDlgItem(kDemoLink))
        link->ShowWindow(SW_HIDE);
    return TRUE;
}

void CSetUpContainerDialog::PlacePageArea() {
    CWnd* frame = GetDlgItem(kPageArea);
    if (frame == nullptr)
        return;
    RECT area{};
    frame->GetWindowRect(&area);
    POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
    ScreenToClient(&corners[0]);
    ScreenToClient(&corners[1]);
    // In a mirrored window x is counted from the right edge, so the left corner can have the
    // larger value; the smaller one is taken as left.
    int left = std::min(corners[0].x, corners[1].x);
    int right = std::max(corners[0].x, corners[1].x);
    // Laid out right to left, the frame gives the marker's corners measured from its right
    // edge, while the page is moved from its left one.
    if (GetExStyle() & WS_EX_LAYOUTRTL) {
        RECT client{};
        GetClientRect(&client);
        const int width = client.right - client.left;
        // In a client area 600 wide, a marker from 20 to 400 becomes 200 to 580. The new left
        // waits in its own variable because the new right is worked out from the old left.
        const int mirroredLeft = width - right;
        right = width - left;
        left = mirroredLeft;
    }
    cPageArea.SetFrameRect(left, std::min(corners[0].y, corners[1].y), right, std::max(corners[0].y, corners[1].y));
}

void CSetUpContainerDialog::ReloadTexts() {
    ApplyFontRecursive(this, true);
    SetDlgItemText(BackButton, MessageText(17));
    SetDlgItemText(NextButton, MessageText(19));
    SetDlgItemText(kDemoLink, MessageText(1652));
    SetWindowText(ProductDisplayName());
    std::vector<std::u16string> titles;
    for (int title : cTitles)
        titles.push_back(MessageText(title));
    if (cStepList) {
        cStepList->SetTitles(titles);
        RedrawDlgItem(CInstallCtrl::ControlId);
    }
}

void CSetUpContainerDialog::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    if (auto* language = dynamic_cast<CLocalizationNotification*>(notification)) {
        ReloadTexts();
        // Between two languages of the same direction new texts are enough. A change of direction
        // mirrors the window, so the page area has to be worked out again.
        if (language->HasRightToLeftChanged()) {
            ApplyLanguageDirection(language->GetLanguage());
            PlacePageArea();
        }
        return;
    }
    auto* wizard = dynamic_cast<N*>(notification);
    if (wizard == nullptr || GetSafeHwnd() == nullptr)
        return;
    CWnd* back = GetDlgItem(BackButton);
    CWnd* next = GetDlgItem(NextButton);
    switch (wizard->GetEvent()) {
    case N::EVENT_STEP_CHANGE:
        // A page that is not a window, or has none yet, is not put into the area, but the step
        // list below still moves on.
        if (auto* page = dynamic_cast<CWnd*>(wizard->GetPage()); page && page->GetSafeHwnd()) {
            PlacePageArea();
            cPageArea.SetChildDialog(page, ContainerFill);
        }
        if (cStepList)
            cStepList->SetCurrentStep(wizard->GetStepIndex());
        break;
    case N::EVENT_BUTTON_STATE_CHANGE:
        for (auto [button, state, isNext] : {std::tuple{back, wizard->GetBackState(), false},
                                             std::tuple{next, wizard->GetNextState(), true}}) {
            if (button == nullptr)
                continue;
            switch (state) {
            case N::BUTTON_SHOW:
                button->EnableWindow(TRUE);
                button->ShowWindow(SW_SHOW);
                break;
            case N::BUTTON_HIDE:
                button->ShowWindow(SW_HIDE);
                break;
            case N::BUTTON_DISABLE:
                // Puts the ordinary text back, since BUTTON_SKIP may have left another one on the
                // button.
                if (isNext)
                    button->SetWindowText(MessageText(19));
                button->ShowWindow(SW_SHOW);
                button->EnableWindow(FALSE);
                break;
            case N::BUTTON_SKIP:
                // Like BUTTON_NEXT, this state only sets the text and enables the button. It does
                // not show a hidden one, and it means nothing for Back.
                if (isNext) {
                    button->SetWindowText(MessageText(4417));
                    button->EnableWindow(TRUE);
                }
                break;
            case N::BUTTON_NEXT:
                if (isNext) {
                    button->SetWindowText(MessageText(19));
                    button->EnableWindow(TRUE);
                }
                break;
            default:
                break;
            }
        }
        break;
    case N::EVENT_SETUP_FINISHED: {
        // The synchronisation step hid both buttons, so they are brought back here for their new
        // meanings.
        for (CWnd* button : {back, next}) {
            if (button) {
                button->EnableWindow(TRUE);
                button->ShowWindow(SW_SHOW);
            }
        }
        const std::u16string title = GetApplicationTitle();
        // German puts the program's name first.
        const std::u16string close = GetLocalization().GetLanguage() == 7 ? title + u" " + MessageText(546)
                                                                          : MessageText(546) + u" " + title;
        if (back) {
            back->SetWindowText(close);
            // Must follow the new text, because the width is measured from what the button shows.
            WidenCloseButton(*back);
        }
        if (next)
            next->SetWindowText(MessageText(1045));
        break;
    }
    case N::EVENT_END_SETUP:
        // The dialog's result tells its caller which button ended the wizard: IDOK for Open,
        // EndClosed for Close.
        EndDialog(IDOK);
        break;
    case N::EVENT_CLOSE_SETUP:
        EndDialog(EndClosed);
        break;
    default:
        break;
    }
}

void CSetUpContainerDialog::WidenCloseButton(CWnd& button) {
    constexpr int grow = 120;
    constexpr int margin = 8;
    RECT place{};
    if (!WindowRectInParent(button.GetSafeHwnd(), place))
        return;
    // The program's name in some languages and fonts needs more than the usual growth; the
    // button still ends where it did and starts no further left than the page above it.
    const int needed = MeasureWindowText(button.GetSafeHwnd(), button.GetWindowText()).cx + 2 * margin;
    // The right edge stays and the left one moves. For a button from 300 to 380, the usual growth
    // gives 180; a text that needs 220 gives 160, and the smaller value wins.
    int left = std::min(place.left - grow, place.right - needed);
    RECT area{};
    // Holds the start back at the page area's left edge, but never takes away the usual growth.
    // With an area from 170, the limit is min(170, 180) = 170, so the 160 above becomes 170; with
    // an area from 200, the limit is 180.
    if (CWnd* frame = GetDlgItem(kPageArea); frame && WindowRectInParent(frame->GetSafeHwnd(), area))
        left = std::max(left, std::min<int>(area.left, place.left - grow));
    button.MoveWindow(left, place.top, place.right - left, place.bottom - place.top, TRUE);
}

BOOL CSetUpContainerDialog::PreTranslateMessage(MSG* message) {
    if (KeyForAnOpenList(*message))
        return FALSE;
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
        cController.OnNext();
        return TRUE;
    }
    // Esc in any page is the wizard's Cancel.
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        // Posted rather than handled here, so the question in OnClose runs from the message loop
        // after this key is done with.
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    return CDialogFather::PreTranslateMessage(message);
}

void CSetUpContainerDialog::OnBack() { cController.OnBack(); }

void CSetUpContainerDialog::OnNextButton() { cController.OnNext(); }

void CSetUpContainerDialog::OnClose() {
    // Another WM_CLOSE can arrive while the question is open, for instance from a second Esc; the
    // flag keeps it from asking twice.
    if (cAskingToClose || cClosing)
        return;
    if (!cController.IsFinished()) {
        cAskingToClose = true;
        const int answer = ShowMessage(MessageText(1394), u"", 1, 0, 0);
        cAskingToClose = false;
        if (answer == IDCANCEL)
            return;
    }
    // From here on a language change must not reach the closing window. Clearing the flag keeps
    // the destructor from removing the observer again.
    if (cListening) {
        GetLocalization().DeleteObserver(this);
        cListening = false;
    }
    cController.OnClose();
    // Set before the base class closes, because that can come back through OnCancel, which without
    // the flag would post another WM_CLOSE instead of ending the dialog.
    cClosing = true;
    CDialogFather::OnClose();
}

void CSetUpContainerDialog::OnCancel() {
    // A cancel that did not come from OnClose is sent there first, so that it meets the same
    // question and the controller is told.
    if (!cClosing) {
        PostMessage(WM_CLOSE);
        return;
    }
    CDialogFather::OnCancel();
}
