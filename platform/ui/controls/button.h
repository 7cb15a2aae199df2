#pragma once

// "Button": push buttons, check boxes (two and three states), radio buttons,
// group boxes and owner-drawn buttons. A click is a press and a release over
// the button (mouse or space bar); it changes the automatic kinds' check
// state, unchecks the other automatic radio buttons of the group (from the
// nearest WS_GROUP sibling up to the next one) and sends BN_CLICKED.
// Owner-drawn buttons ask their parent to draw them (WM_DRAWITEM); the others
// draw the flat look under the custom-draw protocol.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/control_messages.h"

namespace platform {

class Button : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    DWORD Type() const;
    UINT DialogCode() const;
    void Press();
    void TrackPointer(LPARAM point);
    void Release(bool click);
    void Click();
    void SetCheck(WPARAM state);
    LRESULT SetImage(WPARAM kind, HANDLE image);

    void PaintOwnerDrawn(HDC dc, const RECT& client);
    void PaintGroupBox(HDC dc, const RECT& client);
    void PaintPushButton(HDC dc, const RECT& client);
    void PaintMarkedButton(HDC dc, const RECT& client);
    void PaintImage(HDC dc, const RECT& area);
    UINT CustomDrawState() const;
    // Repaints for a change: owner-drawn buttons are told what changed (ODA_).
    void Changed(UINT action);

    WPARAM check_ = BST_UNCHECKED;
    // Pressed: the mouse is down over it or the space bar held.
    bool pushed_ = false;
    // The mouse went down on it: it owns the capture until released.
    bool tracking_ = false;
    // What the next owner drawing is for: one change, or everything.
    UINT pendingAction_ = 0;
    HANDLE image_ = nullptr;
    WPARAM imageKind_ = 0;
};

} // namespace platform

// Checks the radio button `check` of the dialog's buttons `first`..`last` and
// unchecks the others (those ids only).
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
