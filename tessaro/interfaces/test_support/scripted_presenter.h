#pragma once

// The user interface as tests see it: a user-warning sink and a window
// manager that record what the layers below asked for and answer scripted
// buttons. While it lives it is the registered sink and window manager.

#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ScriptedPresenter : public IUserWarnings, public IWindowsManager, public IApplicationWindows {
public:
    ScriptedPresenter();
    ~ScriptedPresenter() override;
    ScriptedPresenter(const ScriptedPresenter&) = delete;
    ScriptedPresenter& operator=(const ScriptedPresenter&) = delete;

    int WarnUser(int code, int mode) override;
    int ShowMessage(const std::u16string& message, const std::u16string& codeText, int mode,
                    int acknowledgeMode, int requireAcknowledgement) override;

    int Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) override;
    int Uninitialize() override;
    void ExitMainWindow() override;
    void CloseAllWindows(bool alsoOtherWindows) override;
    void RefreshMainWindows(int kindMask) override;
    int OpenItem(tvnItem::CSuperItem* item) override;
    void ExportFavorites(const std::u16string& path, bool ask, bool secureBrowsing, bool* cancelled) override;
    int DisplayUpdateMyOptionModule() override;
    std::u16string& DefaultFolderId(int kind) override;
    bool PostToMainWindow(unsigned message) override;
    void ShowPleaseWait(int textId) override;
    void HidePleaseWait() override;

    // "RunMainDialog", "RunProfilePasswordDialog", "RunSetUpWizard" are recorded too.
    int RunMainDialog() override;
    int RunProfilePasswordDialog() override;
    int RunSetUpWizard(const SetUpRequest& request) override;

    // What was asked, in order: "WarnUser 0x00010014", "ShowMessage <text>",
    // "ExitMainWindow", "CloseAllWindows 1", "PostToMainWindow 1229", "ShowPleaseWait 788",
    // "HidePleaseWait", ... Calls may come from other threads: read them once those ended.
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;
    // The button every box answers (1 OK); the user's Stop in an export.
    int answer = 1;
    bool cancelExport = false;
    // Whether a main window exists for PostToMainWindow.
    bool hasMainWindow = true;
    tvnDB::CDB* store = nullptr;
    std::vector<tvnItem::CSuperItem*> openedItems;
    // The main dialog's end codes, one per run (1 once they are used up); a main
    // dialog set here runs instead (the user's work while it is open).
    std::deque<int> mainDialogResults;
    std::function<int()> mainDialog;
    // What the user does in the password dialog and the wizard; without them each
    // ends with Cancel (2).
    std::function<int()> passwordDialog;
    std::function<int(const SetUpRequest&)> setUpWizard;
    std::vector<SetUpRequest> setUpRequests;

private:
    std::map<int, std::u16string> defaultFolders_;
    // For the calls that other threads make (messages, the main-window post).
    std::mutex lock_;
};
