#pragma once

// The program's two push buttons over the owner-drawn button kit:
// CButtonTolvaneStandart, the ordinary dialog button, which switches between
// the kit's themed look and the native button at run time; and
// CButtonTolvane, the skinned icon or bitmap button of the main window, drawn
// over its parent, whose colours follow the three program-wide colours below.

#include "platform/ui/kits/kit_button.h"
#include "platform/ui/kits/kit_theme_helper.h"

// The hand cursor both buttons show.
inline constexpr UINT ButtonHandCursor = 18000;

// The program-wide colours of CButtonTolvane: the main window copies them
// from the skin; buttons take them at their next SetSkinStyle or RefreshSkinColor.
inline COLORREF g_ButtonHotBackground = RGB(255, 255, 255);
inline COLORREF g_ButtonNormalBackground = RGB(255, 255, 255);
inline COLORREF g_ButtonTextColour = RGB(0, 0, 0);

class CButtonTolvaneStandart : public CKitButton {
public:
    CButtonTolvaneStandart();
    ~CButtonTolvaneStandart() override;

    // Attaches the dialog's item; `native` (the dialog's skinned flag) leaves
    // the drawing to the button itself. Answers 0, even without such an item.
    int SubclassButton(CKitThemeHelper* theme, UINT id, CWnd* parent, BOOL native);
    void SetNativeLook(BOOL native);
    BOOL IsNativeLook() const { return native_; }
    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    BOOL native_ = FALSE;
    CKitThemeHelper* theme_ = nullptr;
};

class CButtonTolvane : public CKitButton {
public:
    CButtonTolvane();
    ~CButtonTolvane() override;

    void SetSkinStyle(int alignment, BOOL transparent, BOOL keepTransparent);
    void SetupIconButton(UINT icon, int alignment, int hotSize, int normalSize, BOOL transparent,
                         BOOL keepTransparent);
    void SetupBitmapButton(HBITMAP bitmap, int alignment, COLORREF ownBackground, COLORREF transparentColour);
    void SetIconSizeAndAlign(UINT icon, int alignment, int hotSize, int normalSize, int refresh);
    void RefreshSkinColor();
    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    BOOL keepTransparent_ = FALSE;
    bool refreshBackground_ = false;
    COLORREF ownBackground_ = 0;
};
