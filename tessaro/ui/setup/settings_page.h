#pragma once

// The wizard's options step: the mail program, the kinds of document files, the
// favourites' browser, secure browsing, the wallpaper and the automatic synchronisation,
// with the device space; Advanced opens the full mail or file options page.

#include "tessaro/ui/framework/sync_dialog.h"
#include "tessaro/ui/setup/option_page.h"
#include "tessaro/ui/setup/step_controllers.h"

class IOptionsDialog : public ISetUpChildDialog {
public:
    void AttachContainer(Observer* observer) override { cController.AddObserver(observer); }
    COptionsController& GetController() { return cController; }

protected:
    COptionsController cController;
};

class CAllOptions : public COptionPage, public IOptionsDialog {
public:
    static constexpr UINT IDD = 518;
    explicit CAllOptions(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    // Enter belongs to the wizard, which moves on one step; the step itself is never ended
    // as a dialog.
    BOOL PreTranslateMessage(MSG* message) override;
    void OnOK() override {}
    void DoDataExchange(CDataExchange* exchange) override;
    void Update(Observable* source, INotification* notification) override;
    int CloseOnNext() override;
    int CloseOnBack() override;
    void EnableConfirm(bool enable) override { cController.SetNextEnabled(enable); }

    // The mail program code the step's radios stand for now.
    int GetMailProgram() const;

protected:
    void SetText();
    void ReadFileKinds();
    // The user's documents folder (and in the first-run set-up the folders below it).
    void SelectDocumentsFolder();
    void WriteFileKinds();
    void AfterFileChange();
    int SwitchMailSource(int code);
    void OnOutlook();
    void OnSystemMail();
    void OnExchange();
    void OnNoMail();
    void OnMailAdvanced();
    void OnFileAdvanced();
    void OnAllFiles();
    void OnMedia();
    void OnOffice();
    void OnInternetExplorer();
    void OnFirefox();
    void OnNoBrowser();
    void OnSecureBrowsing();
    void OnAutoSync();
    void OnWallpaper();
    DECLARE_MESSAGE_MAP()

private:
    int SystemMailCode() const;

    int cMedia = 0;
    int cNoFiles = 0;
    int cOffice = 0;
    int cAllFiles = 0;
    int cSecureBrowsing = 0;
    int cAutoSync = 0;
    int cWallpaper = 0;
};
