#pragma once

// The MFC shape of the HTML view (platform/ui/html/html_view.h): a window
// that shows pages, with the browser's events as virtual functions a derived
// view overrides. The view is a child window; it is not deleted when its
// window ends, so it may be a member of the dialog that shows it.

#include "platform/ui/html/html_view.h"
#include "platform/ui/mfc/cwnd.h"

#include <memory>
#include <string>
#include <vector>

class CCreateContext;

class CHtmlView : public CWnd {
public:
    CHtmlView();
    ~CHtmlView() override;

    using CWnd::Create;
    // A child window of `parent` (WS_CHILD is added); the class name is the view's own.
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, CCreateContext* context);

    // Only the address is used: the view posts nothing and sends no headers.
    void Navigate2(LPCWSTR url, DWORD flags = 0, LPCWSTR targetFrameName = nullptr,
                   LPCWSTR headers = nullptr, LPVOID postedData = nullptr,
                   DWORD postedDataLength = 0);
    void GoBack();
    void GoForward();
    std::u16string GetLocationURL() const;
    // The title of the page shown.
    std::u16string GetLocationName() const;

    // The browser's events, raised on the view's thread.
    virtual void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrameName,
                                   std::vector<BYTE>& postedData, LPCWSTR headers, BOOL* cancel);
    virtual void OnNavigateComplete2(LPCWSTR url);
    virtual void OnDocumentComplete(LPCWSTR url);
    virtual void OnDownloadComplete();
    // CSC_NAVIGATEFORWARD or CSC_NAVIGATEBACK, and whether that move is possible now.
    virtual void OnCommandStateChange(long command, BOOL enable);
    virtual void OnTitleChange(LPCWSTR title);
    // Never raised: the view has no status bar text to tell.
    virtual void OnStatusTextChange(LPCWSTR text);

private:
    // Turns the layer's events into the virtual functions above.
    class Events;
    std::unique_ptr<Events> events_;
};
