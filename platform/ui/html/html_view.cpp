/*
 * A window class that loads, shows and navigates simple HTML pages. Navigate asks the events
 * object, then StartLoad reads a local page at once or fetches a web page on a worker thread; both
 * post the load's number back to the view. FinishLoad takes only the newest load, stores the page,
 * records history, lays it out and raises the completion events. Per-window state lives from
 * WM_NCCREATE to WM_NCDESTROY and must be looked up again after an event handler ran, since it may
 * have destroyed the view. A page peer, if set for the view's thread, draws and hit-tests in place
 * of the flat layout.
 */
#include "platform/ui/html/html_view.h"

#include "platform/text/encoding.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/registered_messages.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/html/page_fetch.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform {

namespace {

// A load under way, shared with the worker that fetches it: the worker owns
// its share, so a view destroyed meanwhile leaves it nothing dangling.
struct Load {
    // Matched against the posted message, so that a load replaced by a newer one is ignored when
    // it arrives.
    int number = 0;
    std::u16string address;
    int historyTarget = -1; // the history entry a back or forward move lands on
    // Guards result, which the worker writes and the view's thread takes. The other members are
    // set before the worker starts and only read after that.
    std::mutex lock;
    PageFetchResult result;
};

struct ViewState {
    // Not owned: destroying the view leaves it alone, so it must outlive the view or be reset to
    // null first.
    HtmlViewEvents* events = nullptr;
    std::shared_ptr<const HtmlPage> page;
    std::u16string location;
    // Derived from page and the client width; LayOut must run again whenever either changes.
    std::vector<PlacedText> layout;
    std::vector<std::u16string> history;
    // The entry being shown, or -1 before the first page has finished loading.
    int historyIndex = -1;
    // The states last reported to the events object, kept so that only changes are reported.
    bool canGoBack = false;
    bool canGoForward = false;
    int focusedLink = -1;
    int loads = 0;
    // The newest load still awaited; null when none is under way.
    std::shared_ptr<Load> load;
};

std::mutex observerLock;
std::function<void(HWND)>& Observer() {
    static std::function<void(HWND)> observer;
    return observer;
}

std::atomic<HtmlPagePeer*> pagePeer{nullptr};

// The peer drawing this view, or null: only the peer's own thread's views.
HtmlPagePeer* PeerOf(HWND view) {
    HtmlPagePeer* peer = pagePeer.load();
    // A view on another thread than the peer's is drawn flat instead.
    if (peer == nullptr || GetWindowThreadProcessId(view, nullptr) != peer->ThreadId())
        return nullptr;
    return peer;
}

UINT LoadedMessage() {
    // Registered once and then kept. HtmlViewProcedure compares with it before its switch, as a
    // registered number is not a compile-time constant.
    static const UINT message = RegisterWindowMessageW(u"TessaroHtmlViewLoaded");
    return message;
}

// Null before WM_NCCREATE and after WM_NCDESTROY. The window must be of this class, since whatever
// its first extra slot holds is taken for a ViewState.
ViewState* StateOf(HWND view) {
    return reinterpret_cast<ViewState*>(GetWindowLongPtrW(view, 0));
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Only the text is lowered, and only its ASCII letters, so the prefix must be given in lower case.
bool StartsWithCaseless(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

PageFetchResult ReadLocalFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return {false, {}, "the page is not there"};
    // The size is checked before reading, so an oversized file is never brought into memory. The
    // limit is the one set for fetched pages.
    if (size > CurrentPageFetchLimits().maximumBytes)
        return {false, {}, "the page is too large"};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // A file that exists but cannot be opened leaves the stream failed without end of file, and is
    // reported here.
    if (!in && !in.eof())
        return {false, {}, "the page cannot be read"};
    return {true, body.str(), {}};
}

std::mutex resourceFilterLock;

std::function<std::string(std::string)>& ResourceFilter() {
    static std::function<std::string(std::string)> filter;
    return filter;
}

// "res://<module>/<name>": the page <name> of the program's resources. Names
// stay inside the resources folder.
PageFetchResult ReadResourcePage(const std::u16string& address) {
    const std::u16string path = address.substr(6);
    const std::size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos || slash + 1 >= path.size())
        return {false, {}, "no page is named"};
    const std::u16string name = path.substr(slash + 1);
    const bool plain = std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'-' || c == u'.';
    });
    // With only letters, digits, '_', '-' and '.' allowed, a name holds no separator; ".." is
    // refused separately because dots are allowed.
    if (!plain || name.find(u"..") != std::u16string::npos)
        return {false, {}, "no such page in the program"};
    std::filesystem::path file = ResourceFolder() / "html" / Utf16ToUtf8(name);
    // A name without an extension gets one, so "655" reads "655.html" while "655.htm" is used as
    // it stands.
    if (!file.has_extension())
        file += ".html";
    PageFetchResult page = ReadLocalFile(file);
    // The filter runs with the lock held, so it must not call SetResourcePageFilter itself:
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard guard(resourceFilterLock);
    if (page.ok && ResourceFilter())
        page.body = ResourceFilter()(std::move(page.body));
    return page;
}

bool IsWebAddress(const std::u16string& address) {
    return StartsWithCaseless(address, u"http://") || StartsWithCaseless(address, u"https://");
}

// Local pages are read at once; the view still learns of them through its
// queue, as of fetched ones, so that completion always comes after Navigate.
PageFetchResult ReadLocalPage(const std::u16string& address) {
    if (StartsWithCaseless(address, u"res://"))
        return ReadResourcePage(address);
    if (StartsWithCaseless(address, u"file://"))
        return ReadLocalFile(Utf16ToUtf8(address.substr(7)));
    if (!address.empty() && address[0] == u'/')
        return ReadLocalFile(Utf16ToUtf8(address));
    if (Lower(address) == u"about:blank")
        return {true, "<html><body></body></html>", {}};
    return {false, {}, "the address is not one the view can show"};
}

void StartLoad(HWND view, ViewState& state, const std::u16string& address, int historyTarget) {
    auto load = std::make_shared<Load>();
    // Numbers start at 1 and grow with each load. Replacing state.load is what abandons the
    // earlier load: its message may still arrive, but its number no longer matches.
    load->number = ++state.loads;
    load->address = address;
    load->historyTarget = historyTarget;
    state.load = load;
    if (!IsWebAddress(address)) {
        // No lock is needed, as no other thread knows this load yet.
        load->result = ReadLocalPage(address);
        PostMessageW(view, LoadedMessage(), static_cast<WPARAM>(load->number), 0);
        return;
    }
    // The thread captures the handle and its own share of the load, never the ViewState, which may
    // be deleted before the fetch ends. Being detached, it is not waited for.
    std::thread([view, load] {
        PageFetchResult result = FetchPage(Utf16ToUtf8(load->address));
        {
            std::lock_guard guard(load->lock);
            load->result = std::move(result);
        }
        // Posted after the result is stored, so the view finds it complete when the message is
        // handled.
        PostMessageW(view, LoadedMessage(), static_cast<WPARAM>(load->number), 0);
    }).detach();
}

bool IsAppAddress(const std::u16string& address) {
    return StartsWithCaseless(address, u"app:");
}

BOOL Navigate(HWND view, const std::u16string& address, int historyTarget) {
    ViewState* state = StateOf(view);
    if (state == nullptr)
        return FALSE;
    bool cancel = false;
    if (state->events != nullptr)
        state->events->BeforeNavigate(address, cancel);
    // The program's own commands are never loaded, whatever the events object said.
    if (cancel || IsAppAddress(address) || StateOf(view) == nullptr)
        return FALSE;
    StartLoad(view, *StateOf(view), address, historyTarget);
    return TRUE;
}

BOOL MoveInHistory(HWND view, int step) {
    ViewState* state = StateOf(view);
    if (state == nullptr)
        return FALSE;
    // Only the target is worked out here. historyIndex moves when the load finishes, so a
    // cancelled or overtaken move leaves the history as it was.
    const int target = state->historyIndex + step;
    if (target < 0 || target >= static_cast<int>(state->history.size()))
        return FALSE;
    return Navigate(view, state->history[static_cast<std::size_t>(target)], target);
}

void RecordInHistory(ViewState& state, const Load& load) {
    if (load.historyTarget >= 0) {
        state.historyIndex = load.historyTarget;
        return;
    }
    // Going on from an earlier entry drops those after it: with a, b, c and index 1, loading d
    // gives a, b, d and index 2. At index -1 the list is simply emptied first.
    state.history.resize(static_cast<std::size_t>(state.historyIndex + 1));
    state.history.push_back(load.address);
    state.historyIndex = static_cast<int>(state.history.size()) - 1;
}

void TellCommandStates(HWND view) {
    ViewState* state = StateOf(view);
    // Both states are worked out before the first event. With two entries and index 0, back is
    // false and forward is true.
    const bool back = state->historyIndex > 0;
    const bool forward = state->historyIndex + 1 < static_cast<int>(state->history.size());
    if (forward != state->canGoForward) {
        state->canGoForward = forward;
        if (state->events != nullptr)
            state->events->CommandStateChange(CSC_NAVIGATEFORWARD, forward);
    }
    // The forward event may have destroyed the view, so the old pointer must not be used for the
    // back state.
    state = StateOf(view);
    if (state == nullptr || back == state->canGoBack)
        return;
    state->canGoBack = back;
    if (state->events != nullptr)
        state->events->CommandStateChange(CSC_NAVIGATEBACK, back);
}

void LayOut(HWND view, ViewState& state) {
    // Cleared first, so that a view without a page has no stale pieces to paint or hit.
    state.layout.clear();
    if (!state.page)
        return;
    RECT client{};
    GetClientRect(view, &client);
    state.layout = LayOutHtmlPage(*state.page, client.right - client.left, DefaultGuiFont(),
                                  *CurrentFontMetrics());
}

// Each event may destroy the view (a handler closing its dialog): the state
// is looked up again after each.
void RaiseCompletion(HWND view, const std::u16string& address, const std::u16string& title) {
    // Answers null once the view is gone or its events object was removed, which skips the
    // remaining events.
    const auto events = [view] {
        ViewState* state = StateOf(view);
        return state != nullptr ? state->events : nullptr;
    };
    TellCommandStates(view);
    if (HtmlViewEvents* handler = events())
        handler->DownloadComplete();
    if (HtmlViewEvents* handler = events())
        handler->TitleChange(title);
    if (HtmlViewEvents* handler = events())
        handler->NavigateComplete(address);
    if (HtmlViewEvents* handler = events())
        handler->DocumentComplete(address);
}

void FinishLoad(HWND view, int number) {
    ViewState* state = StateOf(view);
    if (state == nullptr || !state->load || state->load->number != number)
        return; // a load overtaken by a later navigation
    // Moving the load out leaves state->load null, so a second message with the same number does
    // nothing. The local share keeps the address alive through the events below, even if a handler
    // destroys the view.
    const std::shared_ptr<Load> load = std::move(state->load);
    PageFetchResult result;
    {
        std::lock_guard guard(load->lock);
        result = std::move(load->result);
    }
    // A failed load still becomes a page with a location and a history entry, so the user can go
    // back from it.
    auto page =
        std::make_shared<HtmlPage>(result.ok ? ParseHtmlPage(result.body)
                                             : ErrorPage(load->address, Utf8ToUtf16(result.error)));
    state->page = page;
    state->location = load->address;
    // A link index from the old page means nothing in the new one.
    state->focusedLink = -1;
    RecordInHistory(*state, *load);
    LayOut(view, *state);
    InvalidateRect(view, nullptr, TRUE);
    std::function<void(HWND)> observer;
    {
        std::lock_guard guard(observerLock);
        // Copied under the lock and called outside it, so the observer may itself replace the
        // observer without blocking.
        observer = Observer();
    }
    if (observer)
        observer(view);
    RaiseCompletion(view, load->address, page->title);
}

BOOL ActivateLink(HWND view, int link) {
    ViewState* state = StateOf(view);
    if (state == nullptr || !state->page || link < 0 ||
        link >= static_cast<int>(state->page->links.size()))
        return FALSE;
    const std::u16string& href = state->page->links[static_cast<std::size_t>(link)].href;
    return Navigate(view, ResolveHtmlLink(state->location, href), -1);
}

int LinkAt(HWND view, const ViewState& state, POINT point) {
    if (HtmlPagePeer* peer = PeerOf(view); peer != nullptr && state.page)
        return peer->LinkAt(view, *state.page, point);
    // Left and top edges count as inside, right and bottom do not, so a point where two pieces
    // meet belongs to the right-hand one only.
    for (const PlacedText& piece : state.layout)
        if (piece.link >= 0 && point.x >= piece.rect.left && point.x < piece.rect.right &&
            point.y >= piece.rect.top && point.y < piece.rect.bottom)
            return piece.link;
    return -1;
}

void MoveKeyboardFocus(HWND view, bool backwards) {
    ViewState* state = StateOf(view);
    if (state == nullptr || !state->page || state->page->links.empty())
        return;
    // Stepping back adds count - 1 rather than subtracting 1, which keeps the remainder from going
    // negative: with 3 links, back from 0 is (0 + 2) % 3 = 2. With no link focused, Tab starts at
    // the first and Shift+Tab at the last.
    const int count = static_cast<int>(state->page->links.size());
    if (state->focusedLink < 0)
        state->focusedLink = backwards ? count - 1 : 0;
    else
        state->focusedLink = (state->focusedLink + (backwards ? count - 1 : 1)) % count;
    InvalidateRect(view, nullptr, FALSE);
}

constexpr COLORREF PageText = RGB(0x20, 0x20, 0x20);
constexpr COLORREF LinkText = RGB(0x00, 0x33, 0xCC);

void PaintPage(HWND view, HDC dc) {
    const ViewState* state = StateOf(view);
    if (dc != nullptr && state != nullptr) {
        RECT client{};
        GetClientRect(view, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        LOGFONTW plain = DefaultGuiFont();
        LOGFONTW bold = plain;
        bold.lfWeight = FW_BOLD;
        LOGFONTW underlined = plain;
        underlined.lfUnderline = TRUE;
        HFONT fonts[3] = {CreateFontIndirectW(&plain), CreateFontIndirectW(&bold),
                          CreateFontIndirectW(&underlined)};
        HGDIOBJ previous = SelectObject(dc, fonts[0]);
        SetBkMode(dc, TRANSPARENT);
        for (const PlacedText& piece : state->layout) {
            // Being a link wins over being in a heading, so such a piece is drawn underlined and
            // not bold.
            SelectObject(dc, fonts[piece.link >= 0 ? 2 : piece.heading ? 1 : 0]);
            SetTextColor(dc, piece.link >= 0 ? LinkText : PageText);
            TextOutW(dc, piece.rect.left, piece.rect.top, piece.text.c_str(),
                     static_cast<int>(piece.text.size()));
            if (piece.link >= 0 && piece.link == state->focusedLink)
                DrawFocusRect(dc, &piece.rect);
        }
        // The caller's font goes back first, because GDI objects should not be deleted while
        // selected into a DC.
        SelectObject(dc, previous);
        for (HFONT font : fonts)
            DeleteObject(font);
    }
}

void Paint(HWND view) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(view, &paint);
    const ViewState* state = StateOf(view);
    HtmlPagePeer* peer = PeerOf(view);
    RECT client{};
    GetClientRect(view, &client);
    // The peer is asked only when there is a page and a DC; if it answers false, the flat painting
    // covers the view. EndPaint follows in every case, to match BeginPaint.
    if (dc == nullptr || state == nullptr || peer == nullptr || !state->page ||
        !peer->PaintPage(view, *state->page, dc, client))
        PaintPage(view, dc);
    EndPaint(view, &paint);
}

LRESULT CALLBACK HtmlViewProcedure(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    // Registering a message answers 0 on failure, which is also WM_NULL, so 0 must not count as a
    // finished load.
    if (message == LoadedMessage() && message != 0) {
        FinishLoad(view, static_cast<int>(wParam));
        return 0;
    }
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(view, 0, reinterpret_cast<LONG_PTR>(new ViewState));
        break;
    case WM_NCDESTROY:
        delete StateOf(view);
        // Clearing the slot makes StateOf answer null for anything that still asks during
        // destruction, instead of a deleted state.
        SetWindowLongPtrW(view, 0, 0);
        break;
    case HVM_NAVIGATE:
        if (lParam == 0)
            return FALSE;
        return Navigate(view, reinterpret_cast<LPCWSTR>(lParam), -1);
    case HVM_GOBACK:
        return MoveInHistory(view, -1);
    case HVM_GOFORWARD:
        return MoveInHistory(view, +1);
    case HVM_ACTIVATELINK:
        return ActivateLink(view, static_cast<int>(wParam));
    case WM_SIZE:
        if (ViewState* state = StateOf(view))
            LayOut(view, *state);
        break;
    case WM_PAINT:
        Paint(view);
        return 0;
    case WM_PRINTCLIENT:
        // Draws the flat layout into the caller's DC without asking the peer.
        PaintPage(view, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETDLGCODE:
        // Without this a dialog would keep Tab and Enter for its own navigation, and the links
        // could not be reached by keyboard.
        return DLGC_WANTTAB | DLGC_WANTALLKEYS;
    case WM_LBUTTONDOWN:
        // The keys for moving between links arrive only while the view has the focus.
        SetFocus(view);
        return 0;
    case WM_LBUTTONUP: {
        ViewState* state = StateOf(view);
        const int link = state != nullptr
                             ? LinkAt(view, *state, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})
                             : -1;
        if (link >= 0)
            ActivateLink(view, link);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_TAB) {
            MoveKeyboardFocus(view, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
            return 0;
        }
        if (wParam == VK_RETURN) {
            if (ViewState* state = StateOf(view); state != nullptr && state->focusedLink >= 0)
                ActivateLink(view, state->focusedLink);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(view, message, wParam, lParam);
}

} // namespace

void RegisterHtmlViewClass() {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = HtmlViewProcedure;
    // Reserves the extra window bytes in which slot 0 keeps the ViewState pointer.
    description.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
    description.lpszClassName = HtmlViewClassName;
    RegisterClassExW(&description);
}

void SetHtmlViewEvents(HWND view, HtmlViewEvents* events) {
    if (ViewState* state = StateOf(view))
        state->events = events;
}

// True means that the load was started, not that the page is shown; completion arrives later
// through the message queue.
bool HtmlNavigate(HWND view, const std::u16string& address) {
    return IsWindow(view) &&
           SendMessageW(view, HVM_NAVIGATE, 0, reinterpret_cast<LPARAM>(address.c_str())) != FALSE;
}

bool HtmlGoBack(HWND view) {
    return IsWindow(view) && SendMessageW(view, HVM_GOBACK, 0, 0) != FALSE;
}

bool HtmlGoForward(HWND view) {
    return IsWindow(view) && SendMessageW(view, HVM_GOFORWARD, 0, 0) != FALSE;
}

bool HtmlActivateLink(HWND view, int link) {
    return IsWindow(view) &&
           SendMessageW(view, HVM_ACTIVATELINK, static_cast<WPARAM>(link), 0) != FALSE;
}

// Shares ownership, so the caller's page stays valid after the view moves on or is destroyed.
std::shared_ptr<const HtmlPage> HtmlPageOf(HWND view) {
    const ViewState* state = StateOf(view);
    return state != nullptr ? state->page : nullptr;
}

std::u16string HtmlLocation(HWND view) {
    const ViewState* state = StateOf(view);
    return state != nullptr ? state->location : std::u16string();
}

std::vector<PlacedText> HtmlLayoutOf(HWND view) {
    const ViewState* state = StateOf(view);
    return state != nullptr ? state->layout : std::vector<PlacedText>();
}

int HtmlFocusedLink(HWND view) {
    const ViewState* state = StateOf(view);
    return state != nullptr ? state->focusedLink : -1;
}

std::u16string ResolveHtmlLink(const std::u16string& base, const std::u16string& href) {
    // An address with a scheme of its own ("app:", "https:") stands as written.
    const std::size_t colon = href.find(u':');
    const std::size_t slash = href.find(u'/');
    // A colon counts as a scheme only before the first slash, so "a/b:c" is still taken as
    // relative.
    if (colon != std::u16string::npos && (slash == std::u16string::npos || colon < slash))
        return href;
    if (href.empty())
        return base;
    const std::size_t schemeEnd = base.find(u"://");
    const std::size_t rootEnd =
        schemeEnd == std::u16string::npos ? 0 : base.find(u'/', schemeEnd + 3);
    if (href[0] == u'/') {
        if (schemeEnd == std::u16string::npos)
            return href;
        return (rootEnd == std::u16string::npos ? base : base.substr(0, rootEnd)) + href;
    }
    const std::size_t lastSlash = base.find_last_of(u'/');
    if (lastSlash == std::u16string::npos ||
        (schemeEnd != std::u16string::npos && lastSlash < schemeEnd + 3))
        return base + u"/" + href;
    return base.substr(0, lastSlash + 1) + href;
}

void SetHtmlPagePeer(HtmlPagePeer* peer) {
    pagePeer = peer;
}

void SetHtmlPageObserver(std::function<void(HWND view)> observer) {
    std::lock_guard guard(observerLock);
    Observer() = std::move(observer);
}

void SetResourcePageFilter(std::function<std::string(std::string markup)> filter) {
    std::lock_guard guard(resourceFilterLock);
    ResourceFilter() = std::move(filter);
}

} // namespace platform
