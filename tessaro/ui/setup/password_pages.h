#pragma once

// The profile and password page (a wizard step, or the change of the current profile's
// password inside the container dialog), its windowless form of the automatic set-up,
// and the prompt for a missing outgoing-mail password. Passwords go nowhere but into
// the profile manager's creation or change; none is ever traced.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/mfc_container.h"
#include "tessaro/ui/framework/pin_code_dialog.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CCreatePwdController : public Observable {
public:
    static constexpr int CodeDiskNearlyFull = 0x10081;
    // Creates the profile and makes it the controller's; the profile manager's result.
    // An existing profile of the name is replaced only once the new one exists: its
    // folder is moved aside first and put back when the creation fails.
    int CreateProfile(const std::u16string& password, const std::u16string& hint, const std::u16string& name,
                      bool replaceExisting = false);
    // What the profile manager's creation answers, for tests (none: the manager's own).
    static void SetCreationResultForTests(std::optional<int> result);
};

class IPasswordDialog : public ISetUpChildDialog, public Observable {
public:
    CCreatePwdController& GetController() { return cController; }

protected:
    // The wizard moves on.
    void SendNext();
    CCreatePwdController cController;
};

class CCreatePassWord : public CDialogFather, public IPasswordDialog {
public:
    static constexpr UINT IDD = 131;
    static constexpr int WizardMode = 355;
    static constexpr int ChangeMode = 0;
    static constexpr int CodeWrongOldPassword = 0x1000E;
    static constexpr int CodeNameOfNoProfile = 0x100B7;

    explicit CCreatePassWord(int mode, CWnd* parent = nullptr);
    ~CCreatePassWord() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;
    int CloseOnNext() override { return OnNext(); }
    int CloseOnBack() override { return 0; }
    void OnActivate() override;
    void OnLanguageChanged() override;
    int OnNext() override;
    void OnOK() override;
    void OnCancel() override;

    // The free bytes of the program's drive as the creation's check sees them, for tests
    // (nothing: ask the file system).
    static void SetFreeBytesForTests(std::optional<std::uint64_t> bytes);

    const CPinCodeDialog* Keypad() const { return cKeypad.get(); }

protected:
    void OnLostAndFound();
    void OnEditFocus(int id);
    CEdit* EditOf(int id);
    void OnMove(int x, int y);
    DECLARE_MESSAGE_MAP()

private:
    void ClearPasswords();

    std::u16string cPassword;
    std::u16string cConfirm;
    std::u16string cHint;
    std::u16string cOldPassword;
    std::u16string cProfileName;
    // Kept bound for the keypad's life: it types into one of them.
    CEdit cPasswordEdit;
    CEdit cConfirmEdit;
    CEdit cHintEdit;
    CEdit cOldPasswordEdit;
    CButton cKeypadToggle;
    std::unique_ptr<CPinCodeDialog> cKeypad;
    int cMode;
    MFCContainer cKeypadArea;
};

class AutomaticCreatePassword : public IPasswordDialog {
public:
    AutomaticCreatePassword(std::u16string password, std::u16string hint, std::u16string name);
    int CloseOnNext() override { return 0; }
    int CloseOnBack() override { return 0; }
    void OnActivate() override;

private:
    std::u16string cPassword;
    std::u16string cHint;
    std::u16string cName;
};

// A small modal prompt for one password; the caller reads it after IDOK.
class CEnterPassword : public CDialogFather {
public:
    static constexpr UINT IDD = 558;
    explicit CEnterPassword(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    const std::u16string& GetPassword() const { return cPassword; }

private:
    std::u16string cPassword;
};
