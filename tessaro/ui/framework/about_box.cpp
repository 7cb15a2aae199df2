/*
 * Fills in the about box and turns its picture and address into links. OnInitDialog first attaches
 * the members to the template's controls, then applies the skin, then sets the texts. The dialog
 * owns the picture: SetTexts loads it and lends the handle to the link control, OnDestroy takes it
 * back, and the destructor deletes it.
 */
#include "tessaro/ui/framework/about_box.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/build_settings.h"
#include "tessaro/app_services/localization.h"

namespace {

constexpr int kPictureId = 1254;
constexpr int kProductId = 1059;
constexpr int kNoticeId = 1060;
constexpr int kVersionId = 1061;
constexpr int kWebSiteId = 1062;
constexpr UINT kMakerPicture = 763;

} // namespace

BEGIN_MESSAGE_MAP(CAboutCommon, CDialogFather)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CAboutCommon::CAboutCommon(UINT templateId, CWnd* parent) : CDialogFather(templateId, parent) {}

CAboutCommon::~CAboutCommon() {
    if (cPictureBitmap)
        DeleteObject(cPictureBitmap);
}

BOOL CAboutCommon::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cPicture.SubclassDlgItem(kPictureId, this);
    cWebSite.SubclassDlgItem(kWebSiteId, this);
    if (GetLocalization().IsRightToLeft())
        PlaceOkRightToLeft();
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    // Follows the skinning of the window, because it takes the picture back out of the skin just
    // applied.
    RemoveDlgItemSkin(kPictureId);
    SetTexts();
    cWebSite.SetLinkCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
}

// May be called again: the picture is loaded only while there is no handle, so a repeat does not
// leak a bitmap. Without a branding dealer the address and its link are empty.
void CAboutCommon::SetTexts() {
    SetDlgItemText(kProductId, MessageText(914));
    SetDlgItemText(kNoticeId, MessageText(915));
    SetDlgItemText(kVersionId, std::u16string(ProgramVersionText()));
    std::u16string address;
    if (IBrandingDealer* branding = GetBrandingDealer())
        address = branding->GetWebSiteAddress();
    cWebSite.SetWindowText(address);
    cWebSite.SetURL(address);
    cWebSite.SetColours(RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 0, 0));
    cWebSite.SetAutoSize(true);
    // A missing picture leaves the control empty; the link still works.
    if (!cPictureBitmap)
        cPictureBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kMakerPicture));
    if (cPictureBitmap)
        cPicture.SetBitmap(cPictureBitmap);
    cPicture.SetURL(InternationalWebSiteAddress());
    SetDlgItemText(IDOK, MessageText(561));
}

void CAboutCommon::PlaceOkRightToLeft() {
    CWnd* ok = GetDlgItem(IDOK);
    if (!ok)
        return;
    RECT client{};
    GetClientRect(&client);
    RECT place{};
    ::GetWindowRect(ok->m_hWnd, &place);
    // The window rectangle is in screen coordinates but MoveWindow expects the parent's client
    // coordinates, so the corner is converted.
    POINT topLeft{place.left, place.top};
    ::ScreenToClient(m_hWnd, &topLeft);
    const int width = place.right - place.left;
    // In a client area 300 wide, a button from 200 to 280 moves to 300 - 200 - 80 = 20, its former
    // distance from the right edge.
    ok->MoveWindow(client.right - topLeft.x - width, topLeft.y, width, place.bottom - place.top);
}

void CAboutCommon::OnDestroy() {
    // The control keeps only the handle; it must not outlive the picture.
    cPicture.SetBitmap(nullptr);
    Default();
}
