#pragma once

// The program's one entry to the skin kit: starts and stops it, loads the
// program's skins ("TOLVANEV9SKIN", "SPLASH_SCREEN") and remembers which skin
// is set, which every dialog and custom control asks before it chooses
// between skinned and plain drawing. Dialogs register with it when they open;
// it never notifies them. UI thread only.

#include "tessaro/interfaces/observable.h"

#include <string>

inline constexpr int TolvaneSkinId = 1;

class CTolvaneSkin : public Observable {
public:
    // 0 when the kit started, 1 otherwise.
    int LoadSkinLib();
    int UnLoadSkinLib();
    // 0 when the splash screen's skin loaded, 1 otherwise.
    int LoadSplahScreenSkin();
    // Skin 1 loads the program's skin (0 when it loaded, 1 otherwise); any
    // other id loads nothing and answers 0.
    int ApplySkin(int id);
    // ApplySkin, then keeps the id as current even when loading failed.
    int SetSkin(int id);
    int GetSkin() const { return cSkin; }
    bool IsSkinned() const { return cSkin != 0; }
    // "none" without a skin, otherwise empty.
    std::u16string GetSkinName() const;

private:
    int cSkin = 0;
};

// The program-wide skin loader, made on first use.
CTolvaneSkin& GetTolvaneSkin();
