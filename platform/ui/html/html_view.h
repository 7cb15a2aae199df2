#pragma once

// The HTML view window: shows one page at a time, keeps the history of the
// pages shown with back and forward, and tells its events object (the MFC
// view) what a browser tells: a navigation about to start (which it may
// cancel), a navigation and a document complete, command states of back and
// forward. Pages come from the program's resources ("res://<module>/<name>",
// resources/html/<name>.html), files, or HTTP and HTTPS fetched on a worker
// thread (platform/ui/html/page_fetch.h); a page that cannot be had becomes
// an error page, and the document still completes, so a caller waiting for
// it never waits forever. Addresses of the "app:" scheme are never loaded:
// the events object hears of them before navigation and cancels them.
//
// The view answers its messages on its own thread; HtmlNavigate and the
// history moves send a message to it, so any thread may call them. Events
// are raised on the view's thread.

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window_types.h"
#include "platform/ui/html/html_page.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr char16_t HtmlViewClassName[] = u"TessaroHtmlView";

// Command numbers of command-state changes.
inline constexpr long CSC_NAVIGATEFORWARD = 1;
inline constexpr long CSC_NAVIGATEBACK = 2;

// The view's own messages.
// lParam: the address (LPCWSTR); TRUE when the navigation started.
inline constexpr UINT HVM_NAVIGATE = WM_USER + 1;
inline constexpr UINT HVM_GOBACK = WM_USER + 2;
inline constexpr UINT HVM_GOFORWARD = WM_USER + 3;
// wParam: the link's index in the page; what the user's click on it does.
inline constexpr UINT HVM_ACTIVATELINK = WM_USER + 4;

namespace platform {

class HtmlViewEvents {
public:
    virtual void BeforeNavigate(const std::u16string& address, bool& cancel) = 0;
    virtual void NavigateComplete(const std::u16string& address) = 0;
    virtual void DocumentComplete(const std::u16string& address) = 0;
    virtual void DownloadComplete() = 0;
    virtual void CommandStateChange(long command, bool enabled) = 0;
    virtual void TitleChange(const std::u16string& title) = 0;

protected:
    ~HtmlViewEvents() = default;
};

// Done by RegisterStandardControls' callers that show pages (the MFC view registers it).
void RegisterHtmlViewClass();

// The events object of a view (borrowed; null to stop). On the view's thread.
void SetHtmlViewEvents(HWND view, HtmlViewEvents* events);

// Any thread. False for no view, a cancelled navigation or an "app:" address.
bool HtmlNavigate(HWND view, const std::u16string& address);
bool HtmlGoBack(HWND view);
bool HtmlGoForward(HWND view);
bool HtmlActivateLink(HWND view, int link);

// On the view's thread: what it shows now (null before its first page), the
// address of that page, its placed text and the link the keyboard is on (-1).
std::shared_ptr<const HtmlPage> HtmlPageOf(HWND view);
std::u16string HtmlLocation(HWND view);
std::vector<PlacedText> HtmlLayoutOf(HWND view);
int HtmlFocusedLink(HWND view);

// The address a link of the page shown leads to (relative ones resolved against it).
std::u16string ResolveHtmlLink(const std::u16string& base, const std::u16string& href);

// Told on the view's thread each time a view shows another page; null stops
// it. One observer (the presenter).
void SetHtmlPageObserver(std::function<void(HWND view)> observer);

// The program's own pages ("res://") pass through this as they are read, so that
// the program can put its texts of the current language in them; null: as stored.
void SetResourcePageFilter(std::function<std::string(std::string markup)> filter);

// A presenter that draws pages richly. While one is set, the views of its
// thread paint through it and find the link under the mouse with it, so
// that what the user clicks is what they see; views of other threads and
// WM_PRINTCLIENT keep the flat painting.
class HtmlPagePeer {
public:
    // The thread whose views it draws.
    virtual DWORD ThreadId() const = 0;
    // Paints `page` over the view's client area into `dc`; false leaves the
    // flat painting to do it.
    virtual bool PaintPage(HWND view, const HtmlPage& page, HDC dc, const RECT& client) = 0;
    // The index of the page's link at a client point, or -1.
    virtual int LinkAt(HWND view, const HtmlPage& page, POINT point) = 0;

protected:
    ~HtmlPagePeer() = default;
};

// Borrowed until set to null again.
void SetHtmlPagePeer(HtmlPagePeer* peer);

} // namespace platform
