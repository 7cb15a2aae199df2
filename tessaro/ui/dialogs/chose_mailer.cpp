/*
 * Runs a two-way choice between Outlook and the system's mail client. The constructor takes the
 * Windows major version and the detected default mailer, OnInitDialog narrows that to a kind the
 * radios can show, and OnOK replaces it with the checked radio. The result stays in cMailer after
 * a cancel too, so a caller has to look at DoModal's result before using it. An application exit
 * ends the dialog as a cancel.
 */
#include "tessaro/ui/dialogs/chose_mailer.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/win32/system_info.h"
#include "tessaro/adaptors/outlook/mapi_db_v2.h"
#include "tessaro/app_services/application.h"
#include "tessaro/controller/mailer_detection.h"

namespace {

// The static lives until the process ends, so a value set by one test stays in force until it is
// set back to nullopt.
std::optional<int>& VersionForTests() {
    static std::optional<int> version;
    return version;
}

std::function<int()>& ProbeForTests() {
    static std::function<int()> probe;
    return probe;
}

int OutlookProbe() {
    // An empty std::function converts to false, so setting nullptr brings the real Outlook adaptor
    // back.
    if (ProbeForTests())
        return ProbeForTests()();
    tvnDB::CMAPIDBv2 outlook;
    return outlook.IsOutlookInstalled();
}

} // namespace

void CDialogChoseMailer::SetSystemVersionForTests(std::optional<int> major) { VersionForTests() = major; }
void CDialogChoseMailer::SetOutlookProbeForTests(std::function<int()> probe) { ProbeForTests() = std::move(probe); }

CDialogChoseMailer::CDialogChoseMailer(CWnd* parent) : CDialogFather(ChoseMailerTemplate, parent) {
    // The version is read once here and kept, so the radio's label, the icon and SystemClient()
    // agree for the dialog's lifetime.
    cSystemVersion = VersionForTests() ? *VersionForTests()
                                       : static_cast<int>(platform::CurrentWindowsVersion().major & 0xFF);
    CMailerDetection().GetMailerKind(cMailer);
}

BOOL CDialogChoseMailer::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    SetDlgItemText(1406, MessageText(1796));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    const bool vista = cSystemVersion >= 6;
    SetDlgItemText(ChoseMailerSystemRadio, vista ? u"Windows Mail" : u"Outlook Express");
    SetDlgItemText(ChoseMailerOutlookRadio, u"Outlook");
    if (CWnd* icon = GetDlgItem(1403))
        icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(vista ? 524 : 450))));
    if (CWnd* icon = GetDlgItem(1404))
        icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(449))));
    // Zero means Outlook is usable. Any other value greys its radio and drops a detected Outlook:
    // on version 6 a kind of 1 becomes 3, on version 5 it becomes 2.
    if (OutlookProbe() != 0) {
        if (CWnd* outlook = GetDlgItem(ChoseMailerOutlookRadio))
            outlook->EnableWindow(FALSE);
        cMailer = SystemClient();
    }
    // Outlook counts as usable only when it is the default client, so the kind is 1, 2 or 3 here.
    if (cMailer != 1)
        cMailer = SystemClient();
    CheckDlgButton(ChoseMailerSystemRadio, cMailer == 1 ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(ChoseMailerOutlookRadio, cMailer == 1 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDialogChoseMailer::OnOK() {
    // If neither radio is checked, the kind settled in OnInitDialog stands.
    if (IsDlgButtonChecked(ChoseMailerSystemRadio) == BST_CHECKED)
        cMailer = SystemClient();
    else if (IsDlgButtonChecked(ChoseMailerOutlookRadio) == BST_CHECKED)
        cMailer = 1;
    EndDialog(IDOK);
}

void CDialogChoseMailer::Update(Observable* source, INotification* notification) {
    auto* application = dynamic_cast<CApplicationNotification*>(notification);
    // Evaluated before the base handles the notification; the window handle is tested again
    // afterwards because the base may have closed the window.
    const bool exiting = application != nullptr && GetSafeHwnd() != nullptr &&
                         (application->GetEvent() == EVENT_APP_EXIT || application->GetEvent() == EVENT_APP_EXIT_URGENT);
    CDialogFather::Update(source, notification);
    // After the base's own ending, so that the caller reads a cancel.
    if (exiting && GetSafeHwnd() != nullptr)
        EndDialog(IDCANCEL);
}
