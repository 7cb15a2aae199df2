#pragma once

// The wizard's install step: the PC's drives; the program file is copied into the root
// of a removable drive, or into a folder the user chooses on any other drive.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <map>
#include <string>

class CInstallController : public Observable {
public:
    void Next();
};

class IInstallDialog : public ISetUpChildDialog {
public:
    void AttachContainer(Observer* observer) override { cController.AddObserver(observer); }
    int CloseOnBack() override { return 0; }

protected:
    CInstallController cController;
};

class CDialogInstall : public CDialogFather, public IInstallDialog {
public:
    static constexpr UINT IDD = 309;
    static constexpr int CodeOverwriteRefused = 0x10010;
    // A drive of the computer chosen: the page stays.
    static constexpr int CodeNotRemovable = 1;

    explicit CDialogInstall(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;
    int CloseOnNext() override;
    void OnActivate() override;
    void OnLanguageChanged() override;

    const std::u16string& GetSelectedPath() const { return cSelectedPath; }
    CListCtrl& GetDriveList() { return cDrives; }

protected:
    void OnRefresh();
    void OnDoubleClick(NMHDR* header, LRESULT* result);
    void OnClose() {}
    DECLARE_MESSAGE_MAP()

private:
    void InsertColumns();

    CListCtrl cDrives;
    std::u16string cSelectedPath;
    std::map<int, std::u16string> cPaths;
};
