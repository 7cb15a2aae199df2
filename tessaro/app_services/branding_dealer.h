#pragma once

// What differs between the editions of the program: names, the data-folder name, web
// links, the product number sent to the maker's services, colours and a set of switches.
// The program has one edition, the generic one (TolvaneProBranding); the base class holds
// the defaults an edition may keep. The branding follows the user's language by
// observing the program-wide Localization. UI thread only.
//
// Callers elsewhere know some answers by their use; the operation that answers is:
//   product code of the update query, edition id          GetProductNumber
//   redirect link for an origin key, info link of a key   GetLink
//   post items synchronised ("SYNC_POST" may be on)       GetFlagU
//   progress bar counts single items                      GetFlagV
//   fixed profile name                                    GetDefaultProfileName
//   password dialog wanted at start                       AskProfilePassword
//   secure browsing turned off at the end                 RestoreWallpaperOnExit

#include "tessaro/interfaces/observer.h"

#include "platform/ui/gdi/gdi_types.h"

#include <cstdint>
#include <memory>
#include <string>

class CStatic;
class CWnd;

// A Windows colour: red in the low byte, then green, then blue.
using BrandingColour = std::uint32_t;
constexpr BrandingColour MakeColour(int red, int green, int blue) {
    return static_cast<BrandingColour>(red | (green << 8) | (blue << 16));
}

// The width and height of a picture or a control, in pixels.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// A picture larger than its control in either direction is scaled down by the smaller of
// the two ratios, keeping its proportions; a smaller one keeps its own size.
PictureSize FitPictureToControl(PictureSize picture, PictureSize control);

// The program's pictures, by resource id.
inline constexpr int BannerBitmapId = 9001;
inline constexpr int MainLogoBitmapId = 13000;
inline constexpr int ThirdPictureId = 13004;
inline constexpr int WelcomePictureId = 13005;
inline constexpr int OptionsPictureId = 13006;
inline constexpr int SecondPictureId = 13007;
inline constexpr int LogoBitmapId = 13009;
inline constexpr int DialogIconId = 9000;
inline constexpr int ProgressMovieId = 656;
inline constexpr int AlternateProgressMovieId = 9002;

// Shows a bitmap of the resources in a picture control (a static control of
// style SS_BITMAP): at its own size, or shrunk to the control's window
// rectangle keeping its proportions. A missing bitmap leaves the control empty.
// The bitmap shown stays with the control (its owner deletes it with the control); the
// one it replaces is deleted when a picture operation put it there, else left to whoever
// set it. A picture the control refuses (another style) is deleted.
void ShowPictureInControl(CStatic* control, int bitmapId);

// Two modes of the band beside the logo; the generic edition uses mode 1 with width 0.
struct LogoBandLayout {
    int mode = 1;
    int width = 0;
};

class IBrandingDealer : public Observer {
public:
    IBrandingDealer(int language, bool u3) : cLanguage(language), cU3(u3) {}
    virtual ~IBrandingDealer() = default;

    // Takes the language of a CLocalizationNotification with the language-changed event.
    void Update(Observable* source, INotification* notification) override;

    virtual bool GetFlagA() { return true; }
    // The picture operations answer 0 and do nothing without a control.
    virtual int ShowLogo(CStatic* control) = 0;
    // Shared: the caller does not delete it. Null when the picture is missing.
    virtual HBITMAP GetBannerBitmap() = 0;
    virtual int ShowOptionsPicture(CStatic* control) { return ShowLogo(control); }
    virtual int ShowSecondPicture(CStatic* control) { return ShowLogo(control); }
    virtual int ShowWelcomePicture(CStatic* control) { return ShowLogo(control); }
    virtual int GetValueA() { return 0; }
    virtual LogoBandLayout GetLogoBandLayout() { return {}; }
    virtual bool GetFlagB() { return false; }
    // The caller deletes it. Null when the picture is missing.
    virtual HBITMAP GetMainLogoBitmap() = 0;
    virtual int GetValueB() { return 1; }
    // The program's icon as the dialog's big and small icon: 1 when the icon
    // (or the dialog) is missing, else 0.
    virtual int SetDialogIcon(CWnd* dialog) = 0;
    // Opens a moving picture in an animation control (ACM_OPENW), the alternate
    // one when `alternate` is set; answers true when the control could NOT
    // open it, false without a control.
    virtual bool ShowProgressMovie(CWnd* control, bool alternate) = 0;
    virtual int ShowThirdPicture(CStatic* control) = 0;
    virtual int GetProductNumber() = 0;
    virtual int GetSkinId() { return 1; }
    virtual void GetProductName(std::u16string& name) { name = GetProductName(); }
    virtual std::u16string GetProductName() = 0;
    virtual std::u16string GetCustomerName() = 0;
    virtual std::u16string GetKeyName() = 0;
    virtual int GetDescriptionTextId() = 0;
    virtual std::u16string GetWebSiteAddress();
    virtual std::u16string GetFaqLink();
    virtual std::u16string GetSupportLink();
    virtual std::u16string GetMovieBaseAddress();
    virtual std::u16string GetWelcomeScreenBaseAddress();
    // The redirect service's link for an origin key, with the language and the product.
    virtual std::u16string GetLink(const std::u16string& origin);
    virtual int GetValueC() { return 0; }
    virtual int GetValueD() { return 0; }
    virtual BrandingColour GetWizardColour1() { return MakeColour(250, 123, 58); }
    virtual BrandingColour GetWizardColour2() { return MakeColour(240, 70, 15); }
    virtual int GetFirstBitmap() { return 18003; }
    virtual int GetSecondBitmap() { return 18002; }
    virtual int ShowLogoIfEnabled(CStatic* control);
    virtual std::u16string GetSplashSkinName() { return u"SplashScreen"; }
    virtual bool GetFlagC() { return false; }
    virtual bool GetFlagD() { return true; }
    virtual bool GetFlagE() { return false; }
    virtual bool GetFlagF() { return true; }
    virtual bool GetFlagG() { return false; }
    virtual bool GetFlagH() { return false; }
    virtual bool GetFlagI() { return false; }
    virtual bool GetFlagJ() { return false; }
    // The product name without " Plus", followed by "Data".
    virtual std::u16string GetDataFolderName();
    virtual std::u16string GetTextA() { return {}; }
    virtual void SetAffiliate(const std::u16string& affiliate) { cAffiliate = affiliate; }
    virtual std::u16string GetAffiliate() { return cAffiliate; }
    virtual bool GetFlagK() { return cFlagK; }
    // The two letters the maker's services know the language by.
    virtual std::u16string GetLanguageCode();
    virtual bool GetFlagL() { return true; }
    virtual bool GetFlagM() { return true; }
    virtual bool GetFlagN() { return true; }
    virtual bool GetFlagO() { return true; }
    virtual bool GetFlagU() { return false; }
    virtual bool GetFlagP() { return true; }
    virtual bool RestoreWallpaperOnExit() { return true; }
    virtual bool GetFlagQ() { return true; }
    virtual bool AskProfilePassword() { return true; }
    virtual std::u16string GetDefaultProfileName() { return {}; }
    virtual bool GetFlagR() { return true; }
    virtual bool GetFlagV() { return false; }
    virtual bool GetFlagS() { return true; }
    virtual bool GetFlagT() { return true; }
    virtual std::int64_t GetValueE() { return 0; }
    virtual bool IsLogoEnabled() { return true; }

    int GetLanguage() const { return cLanguage; }
    bool IsU3() const { return cU3; }
    // The run sequence switches the edition to its U3 mode.
    void SetU3(bool u3) { cU3 = u3; }

protected:
    // Base + "?origine=" + origin + "&language=" + language code + "&product=" + number,
    // the texts percent-encoded.
    std::u16string BuildRedirectLink(const std::u16string& origin);

private:
    int cLanguage;
    bool cU3;
    std::u16string cAffiliate;
    bool cFlagK = true;
};

class TolvaneProBranding : public IBrandingDealer {
public:
    TolvaneProBranding(int language, bool u3) : IBrandingDealer(language, u3) {}

    int ShowLogo(CStatic* control) override;
    HBITMAP GetBannerBitmap() override;
    int ShowOptionsPicture(CStatic* control) override;
    int ShowSecondPicture(CStatic* control) override;
    int ShowWelcomePicture(CStatic* control) override;
    HBITMAP GetMainLogoBitmap() override;
    int SetDialogIcon(CWnd* dialog) override;
    bool ShowProgressMovie(CWnd* control, bool alternate) override;
    int ShowThirdPicture(CStatic* control) override;
    int GetProductNumber() override { return IsU3() ? 256 : 2; }
    std::u16string GetProductName() override { return u"Tolvane Sync"; }
    using IBrandingDealer::GetProductName;
    std::u16string GetCustomerName() override { return u"Tolvane"; }
    std::u16string GetKeyName() override { return {}; }
    int GetDescriptionTextId() override { return 1625; }
    BrandingColour GetWizardColour1() override { return MakeColour(254, 243, 208); }
    BrandingColour GetWizardColour2() override { return 0; }
    int GetFirstBitmap() override { return 18001; }
    std::u16string GetSplashSkinName() override { return u"SplashScreenV9"; }
    bool GetFlagE() override { return true; }
    std::u16string GetDataFolderName() override { return u"TolvaneData"; }
    bool GetFlagU() override { return true; }
    bool IsLogoEnabled() override { return false; }
};

// The program-wide branding, set at start for the run sequence; null outside it.
IBrandingDealer* GetBrandingDealer();
void SetBrandingDealer(std::unique_ptr<IBrandingDealer> dealer);
