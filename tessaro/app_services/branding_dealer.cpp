/*
 * Answers questions whose result depends on the edition and puts the edition's pictures into
 * controls. One program-wide slot owns the current branding. The base class builds links from the
 * current language and the virtual product number, so an edition changes them by overriding single
 * answers. The language arrives through Update and is read afresh at each call, so strings handed
 * out earlier do not follow a change. The picture operations share one routine that loads, fits,
 * hands over and tracks the bitmap.
 */
#include "tessaro/app_services/branding_dealer.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/url_encoder.h"

#include "platform/text/format.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/canimate_ctrl.h"
#include "platform/ui/mfc/cstatic.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Built empty on first use, so it does not depend on the order in which globals elsewhere are
// initialised.
std::unique_ptr<IBrandingDealer>& Dealer() {
    static std::unique_ptr<IBrandingDealer> dealer;
    return dealer;
}

LPCWSTR Resource(int id) {
    return MAKEINTRESOURCEW(static_cast<WORD>(id));
}

HBITMAP LoadBitmapResource(int id, int width, int height, UINT flags) {
    return static_cast<HBITMAP>(LoadImageW(nullptr, Resource(id), IMAGE_BITMAP, width, height, flags));
}

// The bitmap a picture operation put in a control, which the next one deletes when it
// replaces it; a bitmap someone else set stays theirs.
constexpr LPCWSTR PlacedPictureProperty = u"TolvaneBrandingPicture";

// A missing bitmap measures 0 x 0, which FitPictureToControl returns unchanged, so no second load
// follows.
PictureSize SizeOf(HBITMAP bitmap) {
    BITMAP description{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(description), &description) == 0)
        return {};
    return {description.bmWidth, description.bmHeight};
}

PictureSize WindowSizeOf(const CWnd& window) {
    RECT place{};
    window.GetWindowRect(&place);
    return {place.right - place.left, place.bottom - place.top};
}

} // namespace

void ShowPictureInControl(CStatic* control, int bitmapId) {
    if (control == nullptr)
        return;
    // Size 0 x 0 loads the bitmap at its own size, which the fit needs. A 200 x 60 picture for a
    // 100 x 100 control is then loaded again at 100 x 30.
    HBITMAP bitmap = LoadBitmapResource(bitmapId, 0, 0, LR_DEFAULTCOLOR);
    const PictureSize own = SizeOf(bitmap);
    const PictureSize fitted = FitPictureToControl(own, WindowSizeOf(*control));
    if (bitmap != nullptr && !(fitted == own)) {
        DeleteObject(bitmap);
        bitmap = LoadBitmapResource(bitmapId, fitted.width, fitted.height, LR_DEFAULTCOLOR);
    }
    HBITMAP replaced = control->SetBitmap(bitmap);
    HWND window = control->GetSafeHwnd();
    // A control of another kind refuses the picture, which then has no holder.
    if (bitmap != nullptr && control->GetBitmap() != bitmap) {
        DeleteObject(bitmap);
        return;
    }
    // The property must be compared before it is overwritten below: it still names the bitmap
    // placed last time, and only that one may be deleted here.
    if (replaced != nullptr && GetPropW(window, PlacedPictureProperty) == replaced)
        DeleteObject(replaced);
    if (bitmap == nullptr)
        RemovePropW(window, PlacedPictureProperty);
    else
        SetPropW(window, PlacedPictureProperty, bitmap);
}

PictureSize FitPictureToControl(PictureSize picture, PictureSize control) {
    // Picture sides of zero or less leave here, before they could become divisors.
    if (picture.width <= 0 || picture.height <= 0 ||
        (picture.width <= control.width && picture.height <= control.height))
        return picture;
    // For 1000 x 50 in 10 x 100 the ratios are 0.01 and 2; the smaller gives 10 x 0.5, and the
    // truncated height of 0 becomes 1.
    const double ratio = std::min(static_cast<double>(control.width) / picture.width,
                                  static_cast<double>(control.height) / picture.height);
    // A side of 0 would load the picture at its own size.
    return {std::max(1, static_cast<int>(picture.width * ratio)),
            std::max(1, static_cast<int>(picture.height * ratio))};
}

int IBrandingDealer::ShowLogoIfEnabled(CStatic* control) {
    if (control != nullptr && IsLogoEnabled())
        ShowLogo(control);
    return 0;
}

void IBrandingDealer::Update(Observable*, INotification* notification) {
    // The cast gives null for other notifications, which leave the language as it was.
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    if (language && language->GetEvent() == EVENT_LANGUAGE_CHANGED)
        cLanguage = language->GetLanguage();
}

std::u16string IBrandingDealer::GetWebSiteAddress() {
    return cLanguage == 2 ? FrenchWebSiteAddress() : InternationalWebSiteAddress();
}

std::u16string IBrandingDealer::GetFaqLink() {
    return BuildRedirectLink(u"faq2");
}

std::u16string IBrandingDealer::GetSupportLink() {
    return BuildRedirectLink(u"support");
}

std::u16string IBrandingDealer::GetMovieBaseAddress() {
    return MovieBaseAddress();
}

std::u16string IBrandingDealer::GetWelcomeScreenBaseAddress() {
    return WelcomeScreenBaseAddress();
}

std::u16string IBrandingDealer::GetLink(const std::u16string& origin) {
    return BuildRedirectLink(origin);
}

std::u16string IBrandingDealer::BuildRedirectLink(const std::u16string& origin) {
    const CUrlEncoder encoder;
    // Encoding keeps an origin such as "a&b" from adding a parameter of its own.
    return RedirectBaseAddress() +
           platform::Format(u"?origine=%s&language=%s&product=%d", encoder.Encode(origin),
                            encoder.Encode(GetLanguageCode()), GetProductNumber());
}

std::u16string IBrandingDealer::GetDataFolderName() {
    return ReplaceAll(GetProductName(), u" Plus", u"") + u"Data";
}

// The maker's services have their own two letters for some languages (GE, HE, KO, ...).
std::u16string IBrandingDealer::GetLanguageCode() {
    static constexpr std::array<const char16_t*, 20> codes = {
        u"EN", u"FR", u"ES", u"IT", u"SC", u"JP", u"GE", u"TC", u"AR", u"HE",
        u"DA", u"KO", u"RU", u"PO", u"NL", u"NO", u"PL", u"SV", u"TR", u"CS"};
    // Languages count from 1, so 13 reads index 12, RU; anything outside 1 to 20 answers EN.
    if (cLanguage < 1 || cLanguage > static_cast<int>(codes.size()))
        return u"EN";
    return codes[static_cast<std::size_t>(cLanguage - 1)];
}

IBrandingDealer* GetBrandingDealer() {
    return Dealer().get();
}

void SetBrandingDealer(std::unique_ptr<IBrandingDealer> dealer) {
    // The former branding is destroyed here, so pointers got from GetBrandingDealer before must no
    // longer be used.
    Dealer() = std::move(dealer);
}

int TolvaneProBranding::ShowLogo(CStatic* control) {
    ShowPictureInControl(control, LogoBitmapId);
    return 0;
}

// The banner band is 50 pixels high; its greys follow the system's 3-D colours.
HBITMAP TolvaneProBranding::GetBannerBitmap() {
    // Width 0 keeps the picture's own width, so only the height is forced to 50.
    return LoadBitmapResource(BannerBitmapId, 0, 50, LR_SHARED | LR_LOADMAP3DCOLORS);
}

int TolvaneProBranding::ShowOptionsPicture(CStatic* control) {
    ShowPictureInControl(control, OptionsPictureId);
    return 0;
}

int TolvaneProBranding::ShowSecondPicture(CStatic* control) {
    ShowPictureInControl(control, SecondPictureId);
    return 0;
}

int TolvaneProBranding::ShowWelcomePicture(CStatic* control) {
    ShowPictureInControl(control, WelcomePictureId);
    return 0;
}

HBITMAP TolvaneProBranding::GetMainLogoBitmap() {
    return LoadBitmapResource(MainLogoBitmapId, 174, 50, LR_LOADTRANSPARENT);
}

int TolvaneProBranding::SetDialogIcon(CWnd* dialog) {
    HICON icon = LoadIconW(nullptr, Resource(DialogIconId));
    // Checked before either icon is set, so a failure leaves the dialog's icons alone.
    if (icon == nullptr || dialog == nullptr)
        return 1;
    dialog->SetIcon(icon, TRUE);
    dialog->SetIcon(icon, FALSE);
    return 0;
}

bool TolvaneProBranding::ShowProgressMovie(CWnd* control, bool alternate) {
    if (control == nullptr)
        return false;
    const int movie = alternate ? AlternateProgressMovieId : ProgressMovieId;
    // ACM_OPENW answers 0 on failure, and so does a window that does not know the message; the
    // comparison turns that into true.
    return control->SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(Resource(movie))) == 0;
}

int TolvaneProBranding::ShowThirdPicture(CStatic* control) {
    ShowPictureInControl(control, ThirdPictureId);
    return 0;
}
