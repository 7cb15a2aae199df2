#pragma once

// The program's windows until its main window exists: a window manager and the start's
// modal windows that show nothing. The main dialog runs one pass of the program's
// main job (a synchronisation of the opened profile and a report of what the store
// holds) and ends; a pass that opened no profile (the set-up just made one) ends with
// the start-over code, so that the next pass opens it. The set-up wizard makes the
// profile from the command line's name and password; the password dialog, which needs
// a person, ends with Cancel.

#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/windows_manager.h"

#include <atomic>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

class HeadlessWindows : public IWindowsManager, public IApplicationWindows {
public:
    // The stream must outlive the object.
    explicit HeadlessWindows(std::ostream& log);

    int Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) override;
    int Uninitialize() override;
    // Ends the main dialog's pass from any thread.
    void ExitMainWindow() override;
    void CloseAllWindows(bool) override {}
    void RefreshMainWindows(int) override {}
    int OpenItem(tvnItem::CSuperItem*) override { return 0; }
    void ExportFavorites(const std::u16string&, bool, bool, bool* cancelled) override;
    int DisplayUpdateMyOptionModule() override { return 0; }
    std::u16string& DefaultFolderId(int kind) override { return cDefaultFolders[kind]; }

    int RunMainDialog() override;
    int RunProfilePasswordDialog() override;
    int RunSetUpWizard(const SetUpRequest& request) override;

    bool ExitRequested() const { return cExitRequested.load(); }

protected:
    bool HasStore();

private:
    void Report(const char* title);

    std::ostream& cLog;
    std::mutex cLock;
    tvnDB::CDB* cStore = nullptr;
    std::atomic<bool> cExitRequested{false};
    std::map<int, std::u16string> cDefaultFolders;
};

// What the store holds, by kind, and a fingerprint of every item's id and date.
struct StoreSummary {
    std::map<int, std::size_t> itemsByKind;
    std::size_t fingerprint = 0;
};
StoreSummary SummariseStore(tvnDB::CDB* store);
// One "[report]" line of what the store holds.
void ReportStore(std::ostream& log, const char* title, tvnDB::CDB* store);
