#pragma once

// The profile password dialog (template 130): the user picks one of the profiles
// on the drive and types its password; OK opens the profile's store and hands it
// to the controller. New runs the set-up wizard, Delete removes the profile after
// two questions, "Forgot your password?" resets it, and the lost-and-found card
// opens from here. The on-screen keypad stays docked at its right edge.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/pin_code_dialog.h"

#include <memory>
#include <string>

inline constexpr int PasswordTemplate = 130;
inline constexpr int PasswordNewButton = 3;
inline constexpr int PasswordDeleteButton = 4;
inline constexpr int PasswordLostAndFoundButton = 5;
inline constexpr int PasswordForgotCheck = 1013;
inline constexpr int PasswordEdit = 1014;
inline constexpr int PasswordHintEdit = 1016;
inline constexpr int PasswordProfileList = 1141;
inline constexpr int PasswordProfileLabel = 1270;
inline constexpr int PasswordLabel = 1144;
inline constexpr int PasswordBanner = 1259;
inline constexpr int PasswordProfileGroup = 1272;
inline constexpr int PasswordGroup = 1273;
inline constexpr int PasswordKeypadToggle = 1337;
// How long after a refused password its message shows.
inline constexpr UINT PasswordRefusalDelay = 500;

class CPassword : public CDialogFather {
public:
    CPassword();
    ~CPassword() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;

    const CPinCodeDialog* Keypad() const { return cKeypad.get(); }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnForgotPassword();
    void OnNewProfile();
    void OnSelchangeProfile();
    void OnRemoveProfile();
    void OnLostAndFound();
    void OnToggleKeypad();
    void OnMove(int x, int y);
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    void RefreshTexts();
    void RefreshSkin();
    void ShowBanner();
    // OK only while a profile is current.
    void EnableOk();
    void RefusePassword();

    CEdit cPasswordEdit;
    CStatic cBanner;
    CComboBox cProfileList;
    std::u16string cPassword;
    std::u16string cHint;
    CButtonTolvaneStandart cNewButton;
    CButtonTolvaneStandart cKeypadToggle;
    CButtonTolvaneStandart cLostAndFoundButton;
    CButtonTolvaneStandart cOkButton;
    CButtonTolvaneStandart cCancelButton;
    CButtonTolvaneStandart cDeleteButton;
    std::unique_ptr<CPinCodeDialog> cKeypad;
    // The code of a refused password while its message waits for the delay.
    int cPendingRefusal = 0;
};

// The password dialog behind IApplicationWindows::RunProfilePasswordDialog: its end code (1 OK).
int RunProfilePasswordDialog();
