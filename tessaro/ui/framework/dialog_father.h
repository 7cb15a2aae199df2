#pragma once

// The base of every dialog of the program: it listens to the application (an
// exit closes it) and to the tray window (which hides and shows it), swallows
// Escape, and offers the program's one way of warning the user and asking a
// question.

#include "platform/ui/mfc/cdialog.h"
#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/interfaces/observer.h"

#include <functional>
#include <string>

// Posted to any dialog: the program exits (a second instance asks the running one so).
inline constexpr UINT WM_TOLVANE_QUIT = WM_APP + 64;
// What the dialogs answer when the application's exit ended them.
inline constexpr int DialogEndedByExit = 8;

inline constexpr int EVENT_TRAY_SHOW = 1;
inline constexpr int EVENT_TRAY_HIDE = 2;

// The tray window's request to hide or show the program's windows.
class CTrayNotification : public INotification {
public:
    explicit CTrayNotification(int event) : INotification(event) {}
};

class CDialogFather : public CDialog, public Observer {
public:
    CDialogFather(UINT templateId, CWnd* parent = nullptr);
    ~CDialogFather() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;
    // Esc or Enter pressed in a combo box whose list is open: the list's (it closes or
    // chooses), not the dialog's Cancel or Next.
    static bool KeyForAnOpenList(const MSG& message);

    virtual void OnAppExit();
    virtual int OnNext() { return 0; }
    virtual void RefreshMe() {}

    // Lays the dialog out right to left (on) or left to right, its controls included.
    void SetRightToLeftLayout(bool on);
    // After a language change: the dialog and its controls take the language's direction.
    void ApplyLanguageDirection(int language);

    // The right-to-left styles a control takes: text controls read right to
    // left and align right, the others are also mirrored; 0 without a window.
    static DWORD GetStyleRToL(CWnd* control);
    static void CtrlModifyStyle(CWnd* control, bool on);
    // CtrlModifyStyle on every child of the window, and on theirs.
    static void rModifyStyleChildren(CWnd* window, bool on);
    // Mirrors a control inside the dialog (when the language reads right to
    // left, or with force), or every control and the controls inside them.
    void ModifyCtrlAlignement(int controlId, bool force);
    void ModifyChildrenAlignement(bool force);

    // The program font on the window (and, with store, for the skin kit's
    // drawing), then on every window below it.
    static void ApplyFontRecursive(CWnd* window, bool store);
    // Scales the window and its direct children to the screen's density and size.
    static void ResizeControls(CWnd* window, bool narrow);
    static void RescaleWindow(CWnd* window, bool narrow);
    void RedrawDlgItem(int controlId);
    void RemoveDlgItemSkin(int controlId);
    // Moves the child beside the branding's logo band; nothing without one.
    void PlaceInLogoBand(CWnd* child);

    void SetRestoreOnTrayShow(bool restore) { cShowOnTrayRestore = restore; }
    void SetRegisterWithTray(bool registerWithTray) { cRegisterWithTray = registerWithTray; }

    // The code's text with the code as "0x%08x"; codes whose low 17 bits are 13
    // or 21 then make the application exit.
    static int WarnUser(int code, int mode);
    // The message box; 8 without showing anything while the application exits.
    static int ShowMessage(const std::u16string& message, const std::u16string& title, int mode,
                           int acknowledgeMode, int requireAcknowledgement);

    static int EstimateTextWidth(const std::u16string& text) {
        return static_cast<int>(text.size()) * 6 + 50;
    }

    // Where the dialogs register for hide and show: the tray window, when there is one.
    static void SetTrayWindow(Observable* tray, CWnd* trayWindow);
    // How WarnUser asks the application to exit; without one, the application object's RequestExit.
    static void SetExitRequest(std::function<void()> request);

    static std::u16string ProductDisplayName();
    static std::u16string MessageText(int messageId);

protected:
    void OnClose();
    LRESULT TolvaneQuit(WPARAM, LPARAM);
    void UnregisterObservers();

    bool cSkinned = false;
    bool cRegisterWithTray = true;
    bool cVisibleBeforeTrayHide = true;
    bool cShowOnTrayRestore = true;

    DECLARE_MESSAGE_MAP()

private:
    bool cRegistered = false;
};

// True while the application is exiting (state 1, exit requested, or 2, urgent exit).
bool ApplicationIsExiting();
void RequestApplicationExit();
