#pragma once

// The partner services of the device: install or uninstall Skype, the office suite
// (offered only for removal) and the creation of an online-backup account through the
// plug-in, whose login and password go only into the encrypted online settings.

#include "platform/ui/kits/link_label.h"
#include "platform/ui/mfc/cstatic.h"
#include "tessaro/ui/framework/dialog_father.h"

class CServiceController;

class CServicesOptionsDialog : public CDialogFather {
public:
    static constexpr UINT IDD = 615;
    CServicesOptionsDialog(CServiceController* controller, bool officeInstalled, bool skypeInstalled,
                           CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnCancel() override;
    void OnCreateAccount();

protected:
    void OnSkypeUninstall();
    void OnCorelUninstall() {}
    DECLARE_MESSAGE_MAP()

private:
    CServiceController* cController;
    bool cOfficeInstalled;
    bool cSkypeInstalled;
    int cInstallSkype = 0;
    int cInstallOffice = 0;
    CLinkLabel cSkypeLink;
    CLinkLabel cOfficeLink;
    CLinkLabel cOnlineLink;
    // The two pictures, held as the static controls they are.
    CStatic cSkypePicture;
    CStatic cOfficePicture;
};

// Makes the dialog the one the services controller opens.
void RegisterServicesOptionsDialog();
