#pragma once

// The modal progress dialog of one online backup (resource 104): a bar, a percentage,
// a status line, the list of operations (newest on top), and the notification-area
// icon it can hide in. It starts its worker when it opens and hears from it, and from
// the event notifier, by window messages.

#include "nubilo/core/base_dlg.h"
#include "nubilo/core/kessaro_processor.h"
#include "nubilo/core/progress_messages.h"
#include "platform/ui/shell/notify_icon.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CGeneralProgress : public CBaseDlg {
public:
    CGeneralProgress(HWND parent, std::shared_ptr<CThreadedProcessor> worker);
    ~CGeneralProgress() override;

    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // On the caller's thread of the cancel export: cancels the worker as a remote
    // cancel and, once the worker has ended, closes like the close button.
    void RemoteCancel();

    bool Finished() const { return finished_; }

private:
    void SetRange(std::uint64_t range);
    void SetPosition(std::uint64_t position);
    void AddRow(const ProgressRow& row);
    void End(WPARAM endFlag, LPARAM endCode);
    INT_PTR OnTray(WPARAM iconId, LPARAM mouseMessage);
    void OnTaskbarCreated();
    void OnCancelButton();
    void ToTray();
    void FromTray();
    void RemoveTrayIcon();

    HWND list_ = nullptr;
    int buildNumber_ = 0;
    Kessaro::CEventNotifier& notifier_;
    std::shared_ptr<CThreadedProcessor> worker_;
    std::uint64_t range_ = 0;
    std::uint64_t position_ = 0;
    std::atomic<bool> finished_{false};
    NOTIFYICONDATAW trayIcon_{};
    bool trayIconAdded_ = false;
    HMENU menu_ = nullptr;
    UINT taskbarCreated_ = 0;
};
