#pragma once

// The POP account dialog (template 321) in three modes: the account list with
// the selected account's fields (0), one account's fields (1, from Add), and the
// password prompt for an account without a stored password (2). The accounts are
// the profile's account storage; the texts go to it as UTF-8.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/items/pop_account_item.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

namespace tvnDB {
class IAccountStorage;
}

inline constexpr int PopTemplate = 321;
inline constexpr int PopModeList = 0;
inline constexpr int PopModeSingle = 1;
inline constexpr int PopModePassword = 2;
inline constexpr int PopAccountList = 1246;
inline constexpr int PopLogin = 1234;
inline constexpr int PopPassword = 1235;
inline constexpr int PopServer = 1016;
inline constexpr int PopLeaveCopy = 1238;
inline constexpr int PopRemoveWhenTrashed = 1241;
inline constexpr int PopRemoveAfter = 1242;
inline constexpr int PopDays = 1244;
inline constexpr int PopAccountName = 1017;
inline constexpr int PopConnectionType = 1141;
inline constexpr int PopPort = 1018;
inline constexpr int PopReceiveIn = 1240;
inline constexpr int PopBrowse = 1117;
inline constexpr int PopAdd = 1243;
inline constexpr int PopRemove = 2;
inline constexpr int PopMoreSettings = 4;
inline constexpr int PopHelp = 1386;
inline constexpr int PopGetDefault = 1407;
inline constexpr int PopPrompt = 1326;
inline constexpr int SecondsPerDay = 86400;

class CPopConfiguration : public CDialogFather {
public:
    explicit CPopConfiguration(CWnd* parent);
    // Mode 1 on the caller's account (the main window sets mode 2 for the password prompt).
    explicit CPopConfiguration(CPOPAccountItem* account);

    BOOL OnInitDialog() override;

    void SetMode(int mode) { cMode = mode; }
    int GetMode() const { return cMode; }
    bool IsCollapsed() const { return cCollapsed; }

    int ValidateAccount(bool showMessages);
    void SaveAccount();
    int StoreAccount(const std::u16string& name, const CPOPAccountItem& account, int& isNew);
    void LoadAccount(CPOPAccountItem& account);
    void FillAccountList();
    void SetConnectionType(int type);
    int GetConnectionType();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnClose();
    void OnRemove();
    void OnAdd();
    void OnBrowse();
    void OnClickAccountList(NMHDR* header, LRESULT* result);
    void OnRemoveWhenTrashed();
    void OnRemoveAfter();
    void OnLeaveCopy();
    void OnUpdateDays();
    void OnMoreSettings();
    void OnSelchangeConnectionType();
    void OnHelp();
    void OnGetDefaultSettings();
    void OnChangePort();

    DECLARE_MESSAGE_MAP()

private:
    void SetTexts();
    void ArrangeForMode();
    void ApplyDefaultPort();
    void UpdateRemoveButton();
    void ShowReceiveIn(const std::u16string& separator);
    tvnDB::IAccountStorage* Storage() const;

    int cMode = PopModeList;
    CPOPAccountItem* cAccount = nullptr;
    CListCtrl cAccountList;
    std::u16string cLogin;
    std::u16string cPassword;
    std::u16string cServer;
    int cLeaveCopy = 0;
    int cRemoveWhenTrashed = 0;
    int cRemoveAfter = 0;
    int cDays = 0;
    std::u16string cAccountName;
    CComboBox cConnectionType;
    int cPort = 110;
    // The port as typed, checked before the account is kept.
    std::u16string cPortText;
    std::u16string cInboxName;
    std::u16string cInboxId;
    CButtonTolvane cHelpButton;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cAddButton;
    CButtonTolvaneStandart cRemoveButton;
    bool cCollapsed = false;
    int cStoredConnectionType = 0;
    bool cWriting = false;
};
