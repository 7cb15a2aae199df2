/*
 * Shows a skinned splash window and keeps it up for a minimum time. ShowSplashScreen notes the
 * moment in cShownAt, and HideSplashScreen works out from it how long is left and blocks the
 * calling thread for that time.
 */
#include "tessaro/ui/dialogs/splash_screen.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/win32/time.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/toolbox/pump_messages.h"

#include <exception>

namespace {

// One function shared by all splash windows, created on first use; while empty, the system's sleep
// is used.
std::function<void(std::uint64_t)>& SplashSleep() {
    static std::function<void(std::uint64_t)> sleep;
    return sleep;
}

} // namespace

CSimpleSplashScreen::CSimpleSplashScreen(CWnd* parent) : CDialogFather(SplashClassTemplate, parent) {}

BOOL CSimpleSplashScreen::OnInitDialog() {
    CDialogFather::OnInitDialog();
    return TRUE;
}

void CSimpleSplashScreen::SetSleepForTests(std::function<void(std::uint64_t)> sleep) {
    SplashSleep() = std::move(sleep);
}

bool CSimpleSplashScreen::ShowSplashScreen() {
    IBrandingDealer* branding = GetBrandingDealer();
    const std::u16string skin = branding != nullptr ? branding->GetSplashSkinName() : u"SplashScreen";
    BOOL skinned = FALSE;
    try {
        skinned = SkinSetWindowSkin(m_hWnd, skin.c_str());
    } catch (const std::exception&) {
        skinned = FALSE;
    }
    if (!skinned)
        return false;
    ShowWindow(SW_SHOW);
    CenterWindow();
    // Pending messages are handled so the window can paint before the caller goes on; the minimum
    // time counts from after that.
    PumpMessages();
    cShownAt = platform::CurrentClock().NowMilliseconds();
    return true;
}

void CSimpleSplashScreen::HideSplashScreen() {
    if (GetSafeHwnd() == nullptr || !IsWindowVisible())
        return;
    const std::uint64_t shownFor = platform::CurrentClock().NowMilliseconds() - cShownAt;
    // Shown for 900 ms, it waits another 1600; from 2500 ms on it hides at once.
    if (shownFor < SplashMinimumMilliseconds) {
        const std::uint64_t rest = SplashMinimumMilliseconds - shownFor;
        if (SplashSleep())
            SplashSleep()(rest);
        else
            Sleep(static_cast<DWORD>(rest));
    }
    ShowWindow(SW_HIDE);
}
