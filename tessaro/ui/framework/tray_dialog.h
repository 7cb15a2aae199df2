#pragma once

// The program's icon in the notification area, owned by a hidden dialog
// (template 180) that takes the icon's mouse messages, shows its one-entry
// menu ("Hide %PRODUCTNAME%" / "Show %PRODUCTNAME%") and tells every dialog,
// through the notifications, to hide or to show itself again. While a
// progress window runs, one worker thread at most cycles the icon through four
// pictures; it only posts the pictures, and the icon changes on the UI thread.
// One tray window per process.

#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/progress_tray.h"

#include "platform/ui/mfc/cmenu.h"
#include "platform/ui/shell/notify_icon.h"

#include <string>

inline constexpr int TrayTemplate = 180;
inline constexpr int TrayMenuResource = 344;
inline constexpr UINT TrayIconId = 1;
// The icon's callback message.
inline constexpr UINT WM_TRAY_ICON_NOTIFY = WM_USER + 1;
// Posted by the icon-cycling thread: wParam is the picture's icon resource.
inline constexpr UINT WM_TRAY_PICTURE = WM_APP + 72;
inline constexpr UINT TrayShowCommand = 1;
inline constexpr UINT TrayHideCommand = 2;
inline constexpr int TrayIconResource = 183;
// How long each picture of the cycle stays.
inline constexpr int TrayPicturePeriodMilliseconds = 600;

class CTrayDialog : public CDialogFather, public Observable, public IProgressTray {
public:
    CTrayDialog();
    ~CTrayDialog() override;

    // Builds the tray window and its icon once; a second call does nothing.
    static void CreateTrayDialog();
    static void DestroyTrayDialog();
    static CTrayDialog* GetTrayDialog();

    // Each answers what Shell_NotifyIconW answered, 0 when nothing was done.
    BOOL AddIcon();
    BOOL RemoveIcon();
    BOOL ModifyIcon();
    // Loads the icon resource; a missing one leaves the picture as it was.
    BOOL SetIcon(int iconResource);
    int GetIconResource() const { return cIconResource; }
    bool IsIconAdded() const { return cIconAdded; }

    void AppendMenuItem(UINT command, const std::u16string& text);
    void ModifyMenuItem(UINT oldCommand, UINT newCommand, const std::u16string& text);
    HMENU GetTrayMenu() const;

    // Starts the icon-cycling thread unless it runs; the stop waits for it to end.
    // Both on the UI thread, which owns the tray window.
    static void StartPictureMover();
    static void StopPictureMover();
    static bool IsPictureMoverRunning();

    // What the progress windows ask of the tray; it registers for them while it exists.
    void StartIconCycling() override { StartPictureMover(); }
    void StopIconCycling() override { StopPictureMover(); }
    void HideWindowsToTray() override { HideToTray(); }

    void HideToTray();
    void ShowFromTray();
    void RestoreFromTray();
    void ShowTrayMenu(POINT point);

    virtual void OnTrayLButtonDown(POINT) {}
    virtual void OnTrayLButtonDblClk(POINT) { RestoreFromTray(); }
    virtual void OnTrayRButtonDown(POINT point) { ShowTrayMenu(point); }
    virtual void OnTrayRButtonDblClk(POINT) {}
    virtual void OnTrayMouseMove(POINT) {}

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayPicture(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void NotifyTray(int event);
    void RetextMenu();

    CMenu cMenu;
    NOTIFYICONDATAW cIconData{};
    bool cIconAdded = false;
    int cIconResource = 0;
};

// Calls the plug-in's KessaroShowDialogs when the plug-in is already loaded.
void KessaroShowDialogs(bool show);
