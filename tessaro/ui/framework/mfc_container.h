#pragma once

// Shows one of several modeless child dialogs inside a frame of its parent
// dialog: the container dialogs, the password creation and the set-up wizard
// swap their pages with it. Neither the parent nor the children are owned.

#include "platform/ui/core/window_types.h"

class CWnd;

inline constexpr int ContainerFill = 0;
inline constexpr int ContainerCentred = 1;
inline constexpr int ContainerOffset = 2;

class MFCContainer {
public:
    MFCContainer(CWnd* parent, int left, int top, int right, int bottom);
    virtual ~MFCContainer() = default;

    // A frame rectangle in the parent's client coordinates; the child is placed again.
    void SetFrameRect(int left, int top, int right, int bottom);
    // Hides and detaches the current child, then hosts `child` (none: only the
    // old one goes out of view and stays recorded). Always 0.
    int SetChildDialog(CWnd* child, int mode);
    virtual void HideChild();
    virtual void ShowChild();

    CWnd* GetChild() const { return cChild; }

private:
    void PlaceChild();

    CWnd* cParent;
    RECT cFrame;
    CWnd* cChild = nullptr;
    int cMode = ContainerFill;
};
