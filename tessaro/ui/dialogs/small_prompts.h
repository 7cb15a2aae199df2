#pragma once

// Two small prompts: the name of a new folder of the store or a folder's new
// name (template 340), and the offer to install a partner program now or later
// (template 662).

#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

namespace tvnItem {
class CSuperItem;
}

inline constexpr int NewFolderTemplate = 340;
inline constexpr int NewFolderPrompt = 1257;
inline constexpr int NewFolderName = 1014;
inline constexpr int ServiceInstallTemplate = 662;
inline constexpr int ServiceInstallText = 1494;
inline constexpr int ServiceInstallNow = 1495;
inline constexpr int ServiceInstallLater = 1496;

class CNewFolder : public CDialogFather {
public:
    // The folder item (a CSuperItem holding a CFolder) is named and saved by OK.
    CNewFolder(int rename, tvnItem::CSuperItem* folder, CWnd* parent);

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;

private:
    tvnItem::CSuperItem* cFolder;
    std::u16string cName;
    int cRename;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
};

class CServiceInstallDialog : public CDialogFather {
public:
    // Kind 1 Skype, 2 Corel Home Office. DoModal answers 6 (now) or 7 (later).
    CServiceInstallDialog(int serviceKind, CWnd* parent);

    BOOL OnInitDialog() override;

protected:
    void OnInstallNow();
    void OnInstallLater();

    DECLARE_MESSAGE_MAP()

private:
    int cServiceKind;
};
