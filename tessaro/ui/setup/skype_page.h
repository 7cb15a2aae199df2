#pragma once

// The wizard's offer to install portable Skype on the device: the choice goes into the
// profile's options ("USE_SKYPE"); the first synchronisation installs it. Next reads
// "Next" while the box is ticked and "Skip" while it is not.

#include "tessaro/ui/framework/sync_dialog.h"
#include "tessaro/ui/setup/option_page.h"

class CSkypeController : public Observable {
public:
    void Notify(int event);
    void OnEnter() { Notify(1); }
    void SetInstallChoice(bool install) { Notify(install ? 3 : 4); }
};

class ISkypeDialog : public ISetUpChildDialog {
public:
    void AttachContainer(Observer* observer) override { cController.AddObserver(observer); }
    int CloseOnBack() override { return 0; }

protected:
    CSkypeController cController;
    int cInstall = 0;
};

class CSkypeDialog : public COptionPage, public ISkypeDialog {
public:
    static constexpr UINT IDD = 181;
    explicit CSkypeDialog(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;
    int CloseOnNext() override;
    void OnActivate() override;
    void OnLanguageChanged() override;

protected:
    void OnInstallClicked();
    DECLARE_MESSAGE_MAP()
};
