#pragma once

// The splash screen: a borderless window (template 435) that the skin kit
// paints with the edition's splash skin while the program starts. Once shown
// it stays at least SplashMinimumMilliseconds before it hides.

#include "tessaro/ui/framework/dialog_father.h"

#include <cstdint>
#include <functional>

inline constexpr UINT SplashTemplate = 435;
inline constexpr UINT SplashClassTemplate = 502;
inline constexpr std::uint64_t SplashMinimumMilliseconds = 2500;

class CSimpleSplashScreen : public CDialogFather {
public:
    explicit CSimpleSplashScreen(CWnd* parent);

    BOOL OnInitDialog() override;
    // Skins the window with the branding's splash skin and shows it centred; it stays
    // hidden when the kit refuses the skin. True when shown.
    bool ShowSplashScreen();
    // Hides it once the minimum time since it was shown has passed.
    void HideSplashScreen();

    // How the hiding waits the rest of the minimum time (the system's sleep unless set).
    static void SetSleepForTests(std::function<void(std::uint64_t milliseconds)> sleep);

private:
    std::uint64_t cShownAt = 0;
};
