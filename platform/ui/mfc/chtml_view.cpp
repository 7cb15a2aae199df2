#include "platform/ui/mfc/chtml_view.h"

#include "platform/ui/core/window.h"

CHtmlView::CHtmlView() = default;

CHtmlView::~CHtmlView() {
    // The window may outlive this part of the object until CWnd's destructor ends it.
    if (m_hWnd != nullptr)
        platform::SetHtmlViewEvents(m_hWnd, nullptr);
}

BOOL CHtmlView::Create(LPCWSTR, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       UINT id, CCreateContext*) {
    platform::RegisterHtmlViewClass();
    if (!CWnd::CreateEx(0, HtmlViewClassName, windowName, style | WS_CHILD, rect, parent, id))
        return FALSE;
    platform::SetHtmlViewEvents(m_hWnd, this);
    return TRUE;
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD, LPCWSTR, LPCWSTR, LPVOID, DWORD) {
    if (url != nullptr)
        platform::HtmlNavigate(m_hWnd, url);
}

void CHtmlView::GoBack() { platform::HtmlGoBack(m_hWnd); }

void CHtmlView::GoForward() { platform::HtmlGoForward(m_hWnd); }

std::u16string CHtmlView::GetLocationURL() const { return platform::HtmlLocation(m_hWnd); }

std::u16string CHtmlView::GetLocationName() const {
    const auto page = platform::HtmlPageOf(m_hWnd);
    return page ? page->title : std::u16string();
}

void CHtmlView::OnBeforeNavigate2(LPCWSTR, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR, BOOL*) {}
void CHtmlView::OnNavigateComplete2(LPCWSTR) {}
void CHtmlView::OnDocumentComplete(LPCWSTR) {}
void CHtmlView::OnDownloadComplete() {}
void CHtmlView::OnCommandStateChange(long, BOOL) {}
void CHtmlView::OnTitleChange(LPCWSTR) {}
void CHtmlView::OnStatusTextChange(LPCWSTR) {}

void CHtmlView::BeforeNavigate(const std::u16string& address, bool& cancel) {
    std::vector<BYTE> postedData;
    BOOL cancelled = FALSE;
    OnBeforeNavigate2(address.c_str(), 0, u"", postedData, u"", &cancelled);
    cancel = cancelled != FALSE;
}

void CHtmlView::NavigateComplete(const std::u16string& address) {
    OnNavigateComplete2(address.c_str());
}

void CHtmlView::DocumentComplete(const std::u16string& address) {
    OnDocumentComplete(address.c_str());
}

void CHtmlView::DownloadComplete() { OnDownloadComplete(); }

void CHtmlView::CommandStateChange(long command, bool enabled) {
    OnCommandStateChange(command, enabled ? TRUE : FALSE);
}

void CHtmlView::TitleChange(const std::u16string& title) { OnTitleChange(title.c_str()); }
