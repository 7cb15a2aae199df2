#pragma once

// The user interface as tests see it: a user-warning sink and a window
// manager that record what the layers below asked for and answer scripted
// buttons. While it lives it is the registered sink and window manager.

#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class ScriptedPresenter : public IUserWarnings, public IWindowsManager {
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

private:
    std::map<int, std::u16string> defaultFolders_;
    // For the calls that other threads make (messages, the main-window post).
    std::mutex lock_;
};
