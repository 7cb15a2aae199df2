/*
 * Hosts an HTML view window as a CWnd and turns its events into the virtual On methods that a
 * derived view overrides. Commands go down through the platform's Html functions by window handle;
 * events come back through an Events object owned by the view. That object is connected once the
 * window exists and disconnected in the destructor.
 */
#include "platform/ui/mfc/chtml_view.h"

#include "platform/ui/core/window.h"

// Holds only a reference to its view, so it must not be called after the view is gone.
class CHtmlView::Events final : public platform::HtmlViewEvents {
public:
    explicit Events(CHtmlView& view) : view_(view) {}

    void BeforeNavigate(const std::u16string& address, bool& cancel) override {
        // Flags, frame name, posted data and headers are passed on empty, so an override can rely
        // only on the address and the cancel flag.
        std::vector<BYTE> postedData;
        BOOL cancelled = FALSE;
        view_.OnBeforeNavigate2(address.c_str(), 0, u"", postedData, u"", &cancelled);
        cancel = cancelled != FALSE;
    }
    void NavigateComplete(const std::u16string& address) override {
        view_.OnNavigateComplete2(address.c_str());
    }
    void DocumentComplete(const std::u16string& address) override {
        view_.OnDocumentComplete(address.c_str());
    }
    void DownloadComplete() override { view_.OnDownloadComplete(); }
    void CommandStateChange(long command, bool enabled) override {
        view_.OnCommandStateChange(command, enabled ? TRUE : FALSE);
    }
    void TitleChange(const std::u16string& title) override { view_.OnTitleChange(title.c_str()); }

private:
    CHtmlView& view_;
};

// The sink only stores the reference here and calls nothing on the view, which is still being
// built.
CHtmlView::CHtmlView() : events_(std::make_unique<Events>(*this)) {}

CHtmlView::~CHtmlView() {
    // The window may outlive this part of the object until CWnd's destructor ends it.
    if (m_hWnd != nullptr)
        platform::SetHtmlViewEvents(m_hWnd, nullptr);
}

BOOL CHtmlView::Create(LPCWSTR, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       UINT id, CCreateContext*) {
    // The class has to be registered before CreateEx can name it. The caller's class name and
    // context are ignored, and WS_CHILD is added whatever the style says.
    platform::RegisterHtmlViewClass();
    if (!CWnd::CreateEx(0, HtmlViewClassName, windowName, style | WS_CHILD, rect, parent, id))
        return FALSE;
    platform::SetHtmlViewEvents(m_hWnd, events_.get());
    return TRUE;
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD, LPCWSTR, LPCWSTR, LPVOID, DWORD) {
    // Only the address is used; a null one leaves the current page alone.
    if (url != nullptr)
        platform::HtmlNavigate(m_hWnd, url);
}

void CHtmlView::GoBack() {
    platform::HtmlGoBack(m_hWnd);
}

void CHtmlView::GoForward() {
    platform::HtmlGoForward(m_hWnd);
}

std::u16string CHtmlView::GetLocationURL() const {
    return platform::HtmlLocation(m_hWnd);
}

std::u16string CHtmlView::GetLocationName() const {
    const auto page = platform::HtmlPageOf(m_hWnd);
    // With no page the title is an empty string.
    return page ? page->title : std::u16string();
}

// Leaves the cancel flag at the FALSE it came in with, so navigation goes ahead unless an override
// sets it.
void CHtmlView::OnBeforeNavigate2(LPCWSTR, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR, BOOL*) {}
void CHtmlView::OnNavigateComplete2(LPCWSTR) {}
void CHtmlView::OnDocumentComplete(LPCWSTR) {}
void CHtmlView::OnDownloadComplete() {}
void CHtmlView::OnCommandStateChange(long, BOOL) {}
void CHtmlView::OnTitleChange(LPCWSTR) {}
void CHtmlView::OnStatusTextChange(LPCWSTR) {}
