#pragma once

// The web view a dialog embeds in place of a static placeholder. Links that
// begin with "app:" (in any case) never navigate: the control runs the command
// behind the prefix instead ("Minimise", "Beep"; anything else is shown as an
// unexpected command). Command-state changes go to the parent as WM_USER+1204,
// and two completion flags, atomic, tell a polling thread that a download or a
// document finished.

#include "platform/ui/mfc/chtml_view.h"

#include <atomic>
#include <functional>
#include <string>

inline constexpr UINT WM_HTML_COMMAND_STATE = WM_USER + 1204;

class CHtmlCtrl : public CHtmlView {
public:
    CHtmlCtrl();

    // Replaces the parent's static `id` by the view, at its place and under its id;
    // 0 when the parent has no such item.
    BOOL CreateFromStatic(UINT id, CWnd* parent);

    virtual void SetDownloadComplete(const bool& complete) { cDownloadComplete.store(complete); }
    virtual void SetDocumentComplete(const bool& complete) { cDocumentComplete.store(complete); }
    virtual bool IsDownloadComplete() const { return cDownloadComplete.load(); }
    virtual bool IsDocumentComplete() const { return cDocumentComplete.load(); }
    virtual void OnAppCmd(const std::u16string& command);

    void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrameName, std::vector<BYTE>& postedData,
                           LPCWSTR headers, BOOL* cancel) override;
    void OnCommandStateChange(long command, BOOL enable) override;
    void OnDownloadComplete() override;
    void OnDocumentComplete(LPCWSTR url) override;
    void OnStatusTextChange(LPCWSTR text) override;

    // What plays the system's information sound (the presenter's; none: silence).
    static void SetInformationSound(std::function<void()> sound);

protected:
    LRESULT OnMouseActivate(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    std::atomic<bool> cDownloadComplete{false};
    std::atomic<bool> cDocumentComplete{false};
};
