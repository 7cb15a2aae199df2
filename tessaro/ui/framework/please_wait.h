#pragma once

// The program's one "please wait" window (template 176): a small topmost
// popup in the middle of the screen with a message and, on request, a Stop
// button. While shown it disables the window it belongs to; it hides only
// 200 ms after Hide, so that one busy step after another does not make it
// flicker. Stop tells its observers (event 0).

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <optional>

inline constexpr int PleaseWaitTemplate = 176;
inline constexpr int PleaseWaitLink = 177;
inline constexpr int PleaseWaitStopButton = 178;
inline constexpr int PleaseWaitText = 179;
inline constexpr UINT_PTR PleaseWaitHideTimer = 0x9876;
inline constexpr UINT PleaseWaitHideDelay = 200;

inline constexpr int EVENT_PLEASE_WAIT_STOP = 0;

class CPleaseWaitNotification : public INotification {
public:
    explicit CPleaseWaitNotification(int event) : INotification(event) {}
};

class CPleaseWait : public CDialogFather, public Observable {
public:
    enum State { Hidden = 0, Shown = 1, HidePending = 2 };

    // Creates the (hidden) window at once.
    explicit CPleaseWait(CWnd* parent);
    ~CPleaseWait() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;
    void OnAppExit() override;

    void Show(int messageId = 788, int unused = 0);
    void Hide(int unused = 0);
    void ShowWithStop(int showCommand, int flag = 0);
    void SetMessage(int messageId);

    State GetState() const { return cState; }
    // The window it disabled, null while hidden.
    static HWND DisabledOwner();

protected:
    void OnStop();
    void OnTimer(UINT_PTR id);
    void OnClose() {}
    LRESULT OnMove(WPARAM, LPARAM);
    // A press on the body drags the window, which the centring then undoes.
    void OnLButtonDown(UINT flags, POINT point);

    DECLARE_MESSAGE_MAP()

private:
    void GiveOwnerBack();
    // Gives the owner back its state and no longer records it.
    void ForgetOwner();

    int cMessageId = 788;
    bool cSkinPending = true;
    BOOL cOwnerWasEnabled = TRUE;
    State cState = Hidden;
    // While it shows, the work it waits for lets the display in as it pumps.
    std::optional<DisplayTurnsWhilePumping> cLive;
    bool cCentring = false;
};
