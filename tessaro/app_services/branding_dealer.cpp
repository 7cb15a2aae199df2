#include "tessaro/app_services/branding_dealer.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/url_encoder.h"

#include "platform/text/format.h"

#include <array>
#include <cmath>

namespace {

std::unique_ptr<IBrandingDealer>& Dealer() {
    static std::unique_ptr<IBrandingDealer> dealer;
    return dealer;
}

} // namespace

PictureSize FitPictureToControl(PictureSize picture, PictureSize control) {
    if (picture.width <= 0 || picture.height <= 0 ||
        (picture.width <= control.width && picture.height <= control.height))
        return picture;
    const double ratio = std::min(static_cast<double>(control.width) / picture.width,
                                  static_cast<double>(control.height) / picture.height);
    return {static_cast<int>(picture.width * ratio), static_cast<int>(picture.height * ratio)};
}

void IBrandingDealer::Update(Observable*, INotification* notification) {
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
    if (cLanguage < 1 || cLanguage > static_cast<int>(codes.size()))
        return u"EN";
    return codes[static_cast<std::size_t>(cLanguage - 1)];
}

IBrandingDealer* GetBrandingDealer() {
    return Dealer().get();
}

void SetBrandingDealer(std::unique_ptr<IBrandingDealer> dealer) {
    Dealer() = std::move(dealer);
}
