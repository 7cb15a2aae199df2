#pragma once

// The Exchange web access dialog (template 501): the mailbox address, the
// server's web access address, the login, the password and the port of the
// current profile. OK stores them and tests them at once; a failed test puts
// the previous settings back and keeps the dialog open. The password is kept
// only as the option file's encrypted value.

#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/mfc/standard_controls.h"

#include <functional>
#include <string>

inline constexpr int OwaTemplate = 501;
inline constexpr int OwaEmail = 1367;
inline constexpr int OwaLogin = 1370;
inline constexpr int OwaPort = 1016;
inline constexpr int OwaPassword = 1017;
inline constexpr int OwaAddress = 1365;
inline constexpr int OwaWebmailKind = 1141;
inline constexpr int OwaRestartWarning = 1383;
// What a failed connection test is told as.
inline constexpr int OwaConnectionFailed = 0x100BF;

class OwaConfiguration : public CDialogFather {
public:
    OwaConfiguration(bool showRestartWarning, bool keepCurrentValues, bool lockFilledFields, CWnd* parent);

    BOOL OnInitDialog() override;

    // The connection test the dialog runs (unset: the controller's); true when it connected.
    static void SetConnectionTestForTests(std::function<bool()> test);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnSelchangeWebmail();

    DECLARE_MESSAGE_MAP()

private:
    CComboBox cWebmailKind;
    std::u16string cEmail;
    std::u16string cLogin;
    std::u16string cPort;
    std::u16string cPassword;
    std::u16string cAddress;
    bool cShowRestartWarning;
    bool cKeepCurrentValues;
    bool cLockFilledFields;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    CFont cBoldFont;
};
