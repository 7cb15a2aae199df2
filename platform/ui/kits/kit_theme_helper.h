#pragma once

// Tells owner-drawn buttons whether a theme is active: with one (a skin is
// loaded) a button draws its hot state in the theme's hot colour; without,
// it draws flat. Shared by the buttons of a dialog, which keep a pointer.

class CKitThemeHelper {
public:
    virtual ~CKitThemeHelper() = default;
    virtual bool IsAppThemed() const;
};
