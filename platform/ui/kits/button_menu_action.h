#pragma once

// What a button bound to a menu calls when it is pressed: the owner shows the
// drop-down at `position` of the bound menu at a screen point (the button's
// lower left corner).

class CWnd;

class IButtonMenuAction {
public:
    virtual ~IButtonMenuAction() = default;
    virtual void ShowButtonMenu(CWnd* owner, int x, int y, int position) = 0;
};
