#pragma once

// The outgoing server dialog (template 681): the sender's name and address,
// whether an SMTP server is used, its address, port and SSL, and the login of
// servers that ask for one. The settings are the current profile's options; the
// password is kept only as the option file's encrypted value.

#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

namespace tvnSync {
class IProfile;
}

inline constexpr int SmtpTemplate = 681;
inline constexpr int SmtpSenderName = 1044;
inline constexpr int SmtpSenderAddress = 1053;
inline constexpr int SmtpServer = 1153;
inline constexpr int SmtpPassword = 1054;
inline constexpr int SmtpUserName = 1055;
inline constexpr int SmtpAuthentication = 1297;
inline constexpr int SmtpSsl = 1298;
inline constexpr int SmtpPort = 1299;
inline constexpr int SmtpUseServer = 1409;
inline constexpr int SmtpHelp = 1393;
inline constexpr int SmtpGetDefault = 3;

// The profile's language as the maker's help pages name it ("EN" for any other).
std::u16string GetHelpLanguageCode(tvnSync::IProfile* profile);
// The maker's help page of an origin ("help_pop", "help_smtp") for the profile's language.
std::u16string HelpLink(const std::u16string& origin, tvnSync::IProfile* profile);

class CSmtpConfiguration : public CDialogFather {
public:
    CSmtpConfiguration();

    BOOL OnInitDialog() override;
    // The port text as a number (an empty text keeps the last one).
    int GetPortNumber();
    // What the controller reads after OK.
    SmtpConfigurationAnswer Answer();

    const std::u16string& HelpAddress() const { return cHelpLink; }
    const std::u16string& Choice() const { return cChoice; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnUseServer();
    void OnAuthentication();
    void OnSsl();
    void OnChangePort();
    void OnGetDefaultOptions();
    void OnHelp();

    DECLARE_MESSAGE_MAP()

private:
    void EnableAuthenticationFields(bool enable);
    void FitCheckBoxToText(int id);

    std::u16string cSenderAddress;
    std::u16string cSenderName;
    std::u16string cServer;
    std::u16string cChoice;
    std::u16string cPassword;
    std::u16string cUserName;
    bool cUseServer = false;
    int cAuthentication = 0;
    int cSsl = 0;
    tvnSync::IProfile* cProfile = nullptr;
    std::u16string cHelpLink;
    std::u16string cPortText = u"25";
    int cPort = 25;
    CButtonTolvane cHelpButton;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    CButtonTolvaneStandart cDefault;
};
