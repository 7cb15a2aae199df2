/*
 * Edits the active profile's outgoing mail settings in a modal dialog, and builds help links that
 * other code can use too. The constructor loads the account into members, DoDataExchange moves
 * them to and from the controls, and OnOK checks them before storing them in the profile. The mode
 * is kept as text in cChoice, which the check box handlers update as the user clicks. The port
 * exists twice, as the box's text in cPortText and as a number in cPort, and GetPortNumber derives
 * the second from the first.
 */
#include "tessaro/ui/dialogs/smtp_configuration.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/app_services/build_settings.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/sync/mailer_profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

#include <algorithm>

namespace {

// The one EmailValidator result that stops OnOK; any other result lets the address through.
constexpr int InvalidSenderCode = 0x1004D;

} // namespace

std::u16string GetHelpLanguageCode(tvnSync::IProfile* profile) {
    // The language number is the index, so the two null slots only shift the table: 2 gives FR, 14
    // gives PT. A new entry also needs the upper bound below raised.
    static const char16_t* const codes[] = {nullptr, nullptr, u"FR", u"ES", u"IT", u"SC", u"JP", u"GE",
                                            u"TC",   u"AR",   u"HB", u"DA", u"KR", u"RU", u"PT"};
    const int language = profile != nullptr ? profile->GetLanguage() : 1;
    if (language >= 2 && language <= 14)
        return codes[language];
    return u"EN";
}

// For language 2 and no branding dealer, "help_smtp" gives the base address followed by
// ?origine=help_smtp&language=FR&product=0.
std::u16string HelpLink(const std::u16string& origin, tvnSync::IProfile* profile) {
    IBrandingDealer* branding = GetBrandingDealer();
    return RedirectBaseAddress() + u"?origine=" + origin + u"&language=" + GetHelpLanguageCode(profile) +
           u"&product=" + platform::Format(u"%d", branding != nullptr ? branding->GetProductNumber() : 0);
}

BEGIN_MESSAGE_MAP(CSmtpConfiguration, CDialogFather)
ON_BN_CLICKED(SmtpUseServer, &CSmtpConfiguration::OnUseServer)
ON_BN_CLICKED(SmtpGetDefault, &CSmtpConfiguration::OnGetDefaultOptions)
ON_BN_CLICKED(SmtpAuthentication, &CSmtpConfiguration::OnAuthentication)
ON_BN_CLICKED(SmtpSsl, &CSmtpConfiguration::OnSsl)
ON_BN_CLICKED(SmtpHelp, &CSmtpConfiguration::OnHelp)
ON_EN_CHANGE(SmtpPort, &CSmtpConfiguration::OnChangePort)
END_MESSAGE_MAP()

CSmtpConfiguration::CSmtpConfiguration() : CDialogFather(SmtpTemplate, nullptr), cProfile(ActiveProfile()) {
    // Without a profile the members keep their defaults: port 25, SSL off and an empty choice.
    if (cProfile != nullptr) {
        bool ssl = false;
        cProfile->GetSMTPAccount(cSenderAddress, cSenderName, cServer, cChoice, cPassword, cUserName, ssl, cPort);
        cSsl = ssl ? 1 : 0;
        // A profile that never stored a port keeps the default one of its connection.
        if (cPort <= 0)
            cPort = cSsl != 0 ? 465 : 25;
        cPortText = platform::Format(u"%d", cPort);
    }
    // Only the starting state of the check box; once the dialog is open, the handlers read the
    // control instead.
    cUseServer = cChoice == u"USE_SMTP" || cChoice == u"USE_AUTH_SMTP";
    cAuthentication = cChoice == u"USE_AUTH_SMTP" ? 1 : 0;
    cHelpLink = HelpLink(u"help_smtp", cProfile);
}

void CSmtpConfiguration::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Text(exchange, SmtpSenderAddress, cSenderAddress);
    DDX_Text(exchange, SmtpSenderName, cSenderName);
    DDX_Text(exchange, SmtpServer, cServer);
    DDX_Text(exchange, SmtpPassword, cPassword);
    DDX_Text(exchange, SmtpUserName, cUserName);
    DDX_Text(exchange, SmtpPort, cPortText);
    DDX_Check(exchange, SmtpAuthentication, cAuthentication);
    DDX_Check(exchange, SmtpSsl, cSsl);
}

BOOL CSmtpConfiguration::OnInitDialog() {
    CDialogFather::OnInitDialog();
    // The controls must be filled before OnUseServer runs below. It can lead to OnAuthentication,
    // which copies the authentication box back into cAuthentication and cChoice, so an unfilled
    // box would turn USE_AUTH_SMTP into USE_SMTP.
    UpdateData(FALSE);
    cHelpButton.SubclassDlgItem(SmtpHelp, this);
    cHelpButton.SetupIconButton(512, 0, 32, 32, TRUE, FALSE);
    // This box is not part of DoDataExchange, so it is set by hand.
    if (cUseServer)
        CheckDlgButton(SmtpUseServer, BST_CHECKED);
    // CheckDlgButton sends no click notification, so the handler is called directly to enable or
    // disable the controls. With the box clear it also turns an empty cChoice into NO_SMTP.
    OnUseServer();
    SetDlgItemText(1174, MessageText(374));
    SetDlgItemText(1161, MessageText(375) + u" :");
    SetDlgItemText(1162, MessageText(373) + u" :");
    SetDlgItemText(SmtpUseServer, MessageText(376));
    SetDlgItemText(1176, MessageText(386));
    SetDlgItemText(SmtpAuthentication, MessageText(377));
    SetDlgItemText(1164, MessageText(1365) + u" :");
    SetDlgItemText(1163, MessageText(1376) + u" :");
    SetDlgItemText(1302, MessageText(385));
    SetDlgItemText(SmtpSsl, MessageText(1385));
    SetDlgItemText(SmtpGetDefault, MessageText(1809));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    // Has to follow the caption's SetDlgItemText, since the width is measured from the current
    // text.
    FitCheckBoxToText(SmtpUseServer);
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    cDefault.SubclassButton(nullptr, SmtpGetDefault, this, cSkinned);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    return TRUE;
}

// Sizes the control to its height, which leaves room for the square mark, plus its text. With
// height 16 and text 100 wide, wanted is 16 + 102 = 118; widths from 118 to 123 are left alone,
// others become 118.
void CSmtpConfiguration::FitCheckBoxToText(int id) {
    CWnd* control = GetDlgItem(id);
    if (control == nullptr)
        return;
    RECT rect{};
    WindowRectInParent(control->GetSafeHwnd(), rect);
    const int height = rect.bottom - rect.top;
    const std::u16string text = control->GetWindowText();
    int textWidth = 0;
    if (!text.empty()) {
        HDC dc = GetDC(control->GetSafeHwnd());
        // A fresh device context does not carry the control's font, so it is selected for
        // measuring and the previous one put back before release.
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(control->SendMessage(WM_GETFONT)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, previous);
        ReleaseDC(control->GetSafeHwnd(), dc);
        textWidth = size.cx + 2;
    }
    const int wanted = height + textWidth;
    const int width = rect.right - rect.left;
    if (width < wanted || width > wanted + 5)
        control->MoveWindow(rect.left, rect.top, wanted, height);
}

void CSmtpConfiguration::OnUseServer() {
    const bool on = IsDlgButtonChecked(SmtpUseServer) == BST_CHECKED;
    for (int id : {1175, 1176, SmtpServer, SmtpAuthentication, 1302, SmtpPort, SmtpSsl, SmtpGetDefault})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on);
    if (CWnd* port = GetDlgItem(SmtpPort))
        port->SendMessage(EM_LIMITTEXT, 5);
    // Needed for the off case, where OnAuthentication is not called. The authentication box keeps
    // its mark, so switching the server on again restores the earlier mode.
    EnableAuthenticationFields(on && IsDlgButtonChecked(SmtpAuthentication) == BST_CHECKED);
    if (on)
        OnAuthentication();
    else
        cChoice = u"NO_SMTP";
}

void CSmtpConfiguration::OnAuthentication() {
    const bool on = IsDlgButtonChecked(SmtpAuthentication) == BST_CHECKED;
    cAuthentication = on ? 1 : 0;
    cChoice = on ? u"USE_AUTH_SMTP" : u"USE_SMTP";
    EnableAuthenticationFields(on);
}

void CSmtpConfiguration::EnableAuthenticationFields(bool enable) {
    for (int id : {1164, 1163, SmtpUserName, SmtpPassword})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(enable);
}

void CSmtpConfiguration::OnSsl() {
    // Reads all the boxes first, because the UpdateData(FALSE) below rewrites them all and would
    // otherwise discard text just typed. A custom port is replaced by the connection's default.
    UpdateData(TRUE);
    cPortText = cSsl != 0 ? u"465" : u"25";
    UpdateData(FALSE);
}

void CSmtpConfiguration::OnChangePort() {
    const std::u16string typed = GetDlgItemText(SmtpPort);
    // Typing "12a" puts back 465 or 25 according to the SSL box. That write raises another change
    // notification, which ends here because the new text is all digits.
    if (!IsDigitsOnly(typed))
        OnSsl();
}

void CSmtpConfiguration::OnGetDefaultOptions() {
    UpdateData(TRUE);
    // Values are taken over only while both sender name and address are empty, so an identity
    // already entered is not overwritten.
    if (!cSenderName.empty() || !cSenderAddress.empty() || cProfile == nullptr ||
        cProfile->GetSyncOption() == nullptr)
        return;
    std::unique_ptr<tvnSync::CMailerProfile> reader =
        tvnSync::MailClientReaderOf(cProfile->GetSyncOption()->GetSyncOutlook());
    if (reader == nullptr)
        return;
    cSenderName = reader->GetDisplayName();
    cSenderAddress = reader->GetEmail();
    cServer = reader->GetSMTP_Server();
    cUserName = reader->GetSMTP_User();
    cPortText = reader->GetSMTP_Port();
    cSsl = reader->GetSMTP_UseSSL() == u"1" ? 1 : 0;
    cAuthentication = reader->GetSMTP_UseAuth() == u"1" ? 1 : 0;
    // The box must be set before OnAuthentication, which reads the control and not
    // cAuthentication.
    CheckDlgButton(SmtpAuthentication, cAuthentication != 0 ? BST_CHECKED : BST_UNCHECKED);
    OnAuthentication();
    UpdateData(FALSE);
}

int CSmtpConfiguration::GetPortNumber() {
    // The limit is tested before std::stoi, which throws on numbers too large for an int. "587"
    // gives 587, "70000" gives MaximumPort, and an empty text leaves cPort as it was.
    if (!cPortText.empty() && IsDigitsOnly(cPortText))
        cPort = ExceedsPort(cPortText) ? MaximumPort : std::stoi(std::string(cPortText.begin(), cPortText.end()));
    // Port 0 reaches no server: the connection's own port, as a profile without a stored one shows.
    if (cPort <= 0)
        cPort = cSsl != 0 ? 465 : 25;
    return cPort;
}

void CSmtpConfiguration::OnOK() {
    UpdateData(TRUE);
    // Trimmed before the test for an empty server below, so a server of blanks counts as none.
    cServer = TrimmedText(cServer);
    if (cAuthentication != 0 && cChoice != u"NO_SMTP")
        cChoice = u"USE_AUTH_SMTP";
    // Without a server the stored choice is empty, even if it was NO_SMTP.
    if (cServer.empty() && !cChoice.empty())
        cChoice.clear();
    if (CSMTPPOPTranslator::EmailValidator(cSenderAddress) == InvalidSenderCode) {
        ShowMessage(MessageText(102), u"", 0, 0, 0);
        return;
    }
    // Like the other checks, this comes before SetSMTPAccount, so a refused entry leaves the
    // profile untouched and the dialog open.
    if (!IsAcceptedPort(cPortText)) {
        ShowMessage(MessageText(372), u"", 0, 0, 0);
        return;
    }
    if (cProfile == nullptr)
        return;
    // The option file would refuse the password and keep the old one behind an OK.
    if (!FitsOptionFile(cPassword)) {
        ShowMessage(MessageText(4242), u"", 0, 0, 0);
        return;
    }
    cProfile->SetSMTPAccount(cSenderAddress, cSenderName, cServer, cChoice, cPassword, cUserName, cSsl != 0,
                             GetPortNumber());
    cProfile->SaveModifications();
    // Done after the profile is written: the profile keeps the empty name, while Answer reports
    // the address as the sender's name.
    if (cSenderName.empty())
        cSenderName = cSenderAddress;
    UpdateData(FALSE);
    EndDialog(IDOK);
}

void CSmtpConfiguration::OnHelp() { CDefaultBrowser::LaunchBrowser(cHelpLink); }

// Works from the members alone, so it can be called after the window has closed.
SmtpConfigurationAnswer CSmtpConfiguration::Answer() {
    SmtpConfigurationAnswer answer;
    answer.fromName = cSenderName;
    answer.fromAddress = cSenderAddress;
    answer.choice = cChoice;
    answer.server = cServer;
    answer.authentication = cAuthentication != 0;
    answer.userName = cUserName;
    answer.password = cPassword;
    answer.ssl = cSsl != 0;
    answer.port = GetPortNumber();
    return answer;
}
