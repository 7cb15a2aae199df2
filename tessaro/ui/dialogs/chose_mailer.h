#pragma once

// The mail-client choice (template 680): into which of the PC's mail clients the
// export copies the data, Outlook or the system's own (Outlook Express before
// Windows 6, Windows Mail from 6 on). It proposes the PC's default mail client
// and offers Outlook only when Outlook can really be used.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <functional>
#include <optional>

inline constexpr int ChoseMailerTemplate = 680;
inline constexpr int ChoseMailerSystemRadio = 1401;
inline constexpr int ChoseMailerOutlookRadio = 1402;

class CDialogChoseMailer : public CDialogFather {
public:
    explicit CDialogChoseMailer(CWnd* parent);

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;
    // 1 Outlook, 2 Outlook Express, 3 Windows Mail, 0 none.
    int GetChosenMailer() const { return cMailer; }

    // The system's major version and the Outlook probe (0 when Outlook can be used)
    // the dialog sees; unset: the system's and the Outlook adaptor's.
    static void SetSystemVersionForTests(std::optional<int> major);
    static void SetOutlookProbeForTests(std::function<int()> probe);

protected:
    void OnOK() override;

private:
    int SystemClient() const { return cSystemVersion < 6 ? 2 : 3; }

    int cMailer = 0;
    int cSystemVersion = 0;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
};
