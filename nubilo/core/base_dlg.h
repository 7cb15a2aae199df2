#pragma once

// The base of every plug-in dialog: a modal dialog from the plug-in's own templates,
// skinned, with three fonts, centred on the screen, its messages routed by one common
// dialog procedure to the current dialog object.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"

#include <string>

class CBaseDlg {
public:
    // Becomes the plug-in's current dialog, loads the skin and makes the fonts.
    CBaseDlg(int resourceId, HWND parent);
    virtual ~CBaseDlg();
    CBaseDlg(const CBaseDlg&) = delete;
    CBaseDlg& operator=(const CBaseDlg&) = delete;

    virtual bool CanClose() { return true; }
    virtual void OnInit() {}
    virtual void Reserved() {}
    // Enter (IDOK); true when the dialog answered it itself instead of ending with IDOK.
    virtual bool OnEnter() { return false; }
    // 0: not handled.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Shows the dialog modally; answers its end code, -1 when it could not be made.
    INT_PTR DoModal();

    HWND Window() const { return window_; }
    bool ClosedWithOk() const { return closedWithOk_; }
    // True once the dialog was told to end: what arrives after it changes nothing.
    bool Ended() const { return ended_; }
    int ResourceId() const { return resourceId_; }
    // Makes this object the one the common procedure serves (after an inner dialog).
    void MakeCurrent();

    static INT_PTR CommonDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void EndWith(INT_PTR result);
    std::u16string ItemText(int id, int capacity = 256) const;
    void SetItemText(int id, const std::u16string& text);
    void SetItemFont(int id, HFONT font);

    HFONT normalFont_ = nullptr;
    HFONT titleFont_ = nullptr;
    HFONT linkFont_ = nullptr;

private:
    HWND window_ = nullptr;
    bool closedWithOk_ = false;
    bool ended_ = false;
    HWND parent_ = nullptr;
    int resourceId_ = 0;
    // The skin that was in force before the plug-in's, put back when the dialog goes:
    // the window layer's skin is the program's too.
    std::u16string previousSkin_;
};

// The message dialog (resource 118): a text, an optional code and the support link.
class SimpleMessageDlg : public CBaseDlg {
public:
    SimpleMessageDlg(HWND parent, int messageId, int code);
    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int messageId_;
    int okTextId_ = 561;
    int code_;
};

// The terms of the online service (resource 113).
class OnlineEula : public CBaseDlg {
public:
    OnlineEula(HWND parent, int onlineProvider);
    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int onlineProvider_;
};

// Shows a message dialog and clears the current dialog afterwards.
INT_PTR ShowSimpleMessage(HWND parent, int messageId, int code);

namespace nubilo {
// The maker's support site followed by the path.
std::u16string SupportAddress(const std::u16string& path);
// "/logiciel/redirect/?origine=whatisonline" on the support site: the page that
// presents the online service.
bool OpenServicePresentationPage();
} // namespace nubilo
