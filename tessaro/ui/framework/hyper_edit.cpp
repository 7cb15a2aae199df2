/*
 * Overlays links on the text a standard edit control has already drawn, and opens them on a click.
 * Each DrawHyperlinks call works out the visible character range, rebuilds links_ from it and
 * writes the links over the edit's own letters. Hit testing reads links_, so it knows only the
 * links of the latest build. The handlers for painting, text changes, mouse moves and scrolling
 * let the edit act first and then draw again. A click opens a link when press and release find the
 * same whole word and no text is selected; AddressToOpen then decides independently what may leave
 * the program.
 */
#include "tessaro/ui/framework/hyper_edit.h"

#include "platform/ui/controls/edit.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"

#include <algorithm>

namespace {

// The selection the timer saw last, kept once for every link edit.
DWORD lastSelectionStart = 0;
DWORD lastSelectionEnd = 0;

// `prefix` in capitals; the text's case does not matter.
bool StartsWithCaseless(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && platform::FoldCase(std::u16string_view(text).substr(0, prefix.size())) == prefix;
}

// Letters of the right-to-left scripts: a line holding one is shown in
// visual order, which the edit's character places do not follow.
bool ReadsRightToLeft(char16_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The end is excluded, as EM_GETSEL reports it; equal ends are a bare caret and select nothing.
bool IsSelected(std::size_t index, DWORD start, DWORD end) {
    return start != end && index >= start && index < end;
}

} // namespace

BEGIN_MESSAGE_MAP(CHyperEdit, CEdit)
    ON_CONTROL_REFLECT(EN_CHANGE, &CHyperEdit::OnChange)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    AFX_ON_WM(WM_HSCROLL, self->OnScroll(LOWORD(wParam), HIWORD(wParam), nullptr))
    AFX_ON_WM(WM_VSCROLL, self->OnScroll(LOWORD(wParam), HIWORD(wParam), nullptr))
END_MESSAGE_MAP()

CHyperEdit::CHyperEdit() = default;

CHyperEdit::~CHyperEdit() = default;

BOOL CHyperEdit::IsHyperlinkWord(const std::u16string& word) {
    // An empty word is also caught by IsSeparator, which treats any index past the end as a
    // separator.
    if (word.empty() || IsSeparator(word, 0))
        return FALSE;
    for (std::u16string_view scheme : {u"HTTP://", u"HTTPS://", u"MAILTO:", u"WWW."})
        if (StartsWithCaseless(word, scheme))
            return TRUE;
    return FALSE;
}

// The end of the text counts as a separator. The scans in BuildHyperlinks and WholeLinkAtPoint
// rely on this to stop there without a bounds check of their own.
bool CHyperEdit::IsSeparator(const std::u16string& text, std::size_t index) const {
    if (index >= text.size())
        return true;
    const char16_t c = text[index];
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// Runs as the window is attached, and measures a line in the font the edit has at that moment;
// BelowText needs the height.
void CHyperEdit::PreSubclassWindow() {
    CEdit::PreSubclassWindow();
    LoadHandCursor();
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
        old = SelectObject(dc, font);
    RECT measured{0, 0, 0, 0};
    DrawTextW(dc, u"Test Line", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    lineHeight_ = measured.bottom - measured.top;
    if (old != nullptr)
        SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
}

void CHyperEdit::LoadHandCursor() {
    // The system's hand gives the same look as the help program's cursor.
    if (handCursor_ == nullptr)
        handCursor_ = LoadCursorW(nullptr, IDC_HAND);
}

void CHyperEdit::BuildHyperlinks(std::size_t first, std::size_t last) {
    const std::u16string text = GetWindowText();
    links_.clear();
    std::u16string word;
    std::size_t wordStart = first;
    for (std::size_t i = first; i <= last; ++i) {
        if (IsSeparator(text, i)) {
            if (IsHyperlinkWord(word))
                links_.push_back(Link{wordStart, i - wordStart});
            word.clear();
            wordStart = i + 1;
            // `last` may lie past the text. The word was just cleared, so the check after the loop
            // adds nothing twice.
            if (i >= text.size())
                break;
            continue;
        }
        word += text[i];
    }
    // A link cut by the end of the range counts with its part in the range.
    if (IsHyperlinkWord(word))
        links_.push_back(Link{wordStart, word.size()});
}

// Searches links_ as last built, so a link cut by the visible range comes back cut;
// WholeLinkAtPoint gives the full word.
std::u16string CHyperEdit::GetHyperlinkAtPoint(POINT point) {
    const std::size_t index = platform::EditCharacterAt(m_hWnd, point);
    for (const Link& link : links_) {
        if (index >= link.start && index < link.start + link.length)
            return GetWindowText().substr(link.start, link.length);
    }
    return {};
}

std::u16string CHyperEdit::WholeLinkAtPoint(POINT point) {
    if (GetHyperlinkAtPoint(point).empty())
        return {};
    const std::u16string text = GetWindowText();
    const std::size_t index = platform::EditCharacterAt(m_hWnd, point);
    if (IsSeparator(text, index))
        return {};
    std::size_t start = index;
    while (start > 0 && !IsSeparator(text, start - 1))
        --start;
    std::size_t end = index;
    while (!IsSeparator(text, end))
        ++end;
    std::u16string word = text.substr(start, end - start);
    return IsHyperlinkWord(word) ? word : std::u16string{};
}

// The two halves are signed 16-bit values; going through short keeps the negative places of
// characters scrolled off above or to the left.
POINT CHyperEdit::PositionOf(std::size_t index) {
    const LRESULT packed = SendMessage(EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    return POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
}

// Judged from the last character, as the position after it has no character to ask for. With that
// character at y = 40 and a line height of 16, y = 56 still belongs to the text and 57 is below.
// Empty text has no line, so every point is below it.
bool CHyperEdit::BelowText(POINT point) {
    const int length = GetWindowTextLengthW(m_hWnd);
    if (length == 0)
        return true;
    return point.y > PositionOf(static_cast<std::size_t>(length - 1)).y + lineHeight_;
}

bool CHyperEdit::LineReadsRightToLeft(const std::u16string& text, int line) {
    // An edit that reads right to left lays every line out so, its letters
    // included where none of them reads right to left.
    if ((GetExStyle() & WS_EX_RTLREADING) != 0)
        return true;
    const auto start = static_cast<std::size_t>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line)));
    // EM_LINELENGTH takes a character index, not a line number, so the line's first character is
    // passed.
    const auto length = static_cast<std::size_t>(SendMessage(EM_LINELENGTH, start));
    for (std::size_t i = start; i < start + length && i < text.size(); ++i)
        if (ReadsRightToLeft(text[i]))
            return true;
    return false;
}

// Draws through a DC of its own, so it can be called at any time and not just while painting.
void CHyperEdit::DrawHyperlinks() {
    RECT format{};
    SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = ::GetDC(m_hWnd);
    HFONT underlined = nullptr;
    HGDIOBJ oldFont = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))) {
        // A copy of the edit's own font with only the underline added, so that the letters cover
        // those already there.
        LOGFONTW description{};
        GetObjectW(font, sizeof(description), &description);
        description.lfUnderline = TRUE;
        underlined = CreateFontIndirectW(&description);
        oldFont = SelectObject(dc, underlined);
    } else {
        // Without a font of its own the edit writes in the default GUI font,
        // so the links go over its letters in that font, not underlined.
        oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    }
    // Only the letters are drawn; an opaque background would wipe what the edit painted behind
    // them.
    SetBkMode(dc, TRANSPARENT);
    // Keeps links on partly visible lines from running outside the edit's text area.
    IntersectClipRect(dc, format.left, format.top, format.right, format.bottom);
    const std::size_t first = platform::EditCharacterAt(m_hWnd, POINT{format.left, format.top});
    const std::size_t last = platform::EditCharacterAt(m_hWnd, POINT{format.right, format.bottom});
    // Must come before the hover lookup below, which searches links_.
    BuildHyperlinks(first, last);
    // The mouse place of the last message, in signed screen coordinates, which can be negative on
    // a monitor left of or above the main one.
    const DWORD packed = GetMessagePos();
    POINT mouse{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
    ScreenToClient(&mouse);
    const std::u16string hover = GetHyperlinkAtPoint(mouse);
    const bool mouseBelow = BelowText(mouse);
    const std::u16string text = GetWindowText();
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
    for (const Link& link : links_) {
        // Compared by text, so visible links with the same text take the hover colour together.
        const bool hot = !mouseBelow && !hover.empty() && hover == text.substr(link.start, link.length);
        const COLORREF before = ::SetTextColor(dc, hot ? HoverColour : LinkColour);
        const std::size_t end = std::min(link.start + link.length, text.size());
        // Selected characters keep the edit's selection highlight. The others
        // go in runs on one line from the place of their first character, so
        // that their letters fall on the edit's own, laid out a line at a time.
        for (std::size_t i = link.start; i < end;) {
            const LRESULT line = SendMessage(EM_LINEFROMCHAR, i);
            // Over a line shown reordered the link would not fall on its own letters.
            const bool reordered = LineReadsRightToLeft(text, static_cast<int>(line));
            const bool selected = IsSelected(i, selectionStart, selectionEnd);
            std::size_t runEnd = i + 1;
            // On a reordered line the selection is ignored, so the link's whole part on that line
            // is skipped in one run. Elsewhere a link at 4 to 20 with 8 to 12 selected splits into
            // 4-8, 8-12 and 12-20, and the middle run is not drawn.
            while (runEnd < end && SendMessage(EM_LINEFROMCHAR, runEnd) == line &&
                   (reordered || IsSelected(runEnd, selectionStart, selectionEnd) == selected))
                ++runEnd;
            if (!reordered && !selected) {
                const POINT at = PositionOf(i);
                TextOutW(dc, at.x, at.y, &text[i], static_cast<int>(runEnd - i));
            }
            i = runEnd;
        }
        ::SetTextColor(dc, before);
    }
    // The underlined font has to leave the DC before it is deleted. The stock font is not ours to
    // delete, and `underlined` is null in that case.
    if (oldFont != nullptr)
        SelectObject(dc, oldFont);
    if (underlined != nullptr)
        DeleteObject(underlined);
    ::ReleaseDC(m_hWnd, dc);
}

// Tests the schemes itself instead of asking the virtual IsHyperlinkWord, so a derived class that
// accepts more words as links does not widen what is opened.
std::u16string CHyperEdit::AddressToOpen(const std::u16string& text) {
    if (StartsWithCaseless(text, u"HTTP://") || StartsWithCaseless(text, u"HTTPS://") ||
        StartsWithCaseless(text, u"MAILTO:"))
        return text;
    if (StartsWithCaseless(text, u"WWW."))
        return u"http://" + text;
    return {};
}

void CHyperEdit::OpenHyperlink(const std::u16string& text) {
    const std::u16string address = AddressToOpen(text);
    if (!address.empty())
        CDefaultBrowser::LaunchBrowser(address);
}

LRESULT CHyperEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return CEdit::WindowProc(message, wParam, lParam);
    // The edit paints first, since its own text would otherwise cover the links.
    CEdit::WindowProc(message, wParam, lParam);
    DrawHyperlinks();
    return 1;
}

void CHyperEdit::OnChange() {
    modified_ = true;
    DrawHyperlinks();
}

void CHyperEdit::OnMouseMove(UINT, POINT point) {
    // The edit goes first, so the hand is the last cursor set and the drawing sees the selection a
    // drag has just changed.
    Default();
    if (!GetHyperlinkAtPoint(point).empty() && !BelowText(point) && handCursor_ != nullptr)
        ::SetCursor(handCursor_);
    DrawHyperlinks();
}

void CHyperEdit::OnLButtonDown(UINT, POINT point) {
    // Taken before the edit handles the press. Beside a link this is empty, which no release can
    // match.
    pressedLink_ = WholeLinkAtPoint(point);
    Default();
}

void CHyperEdit::OnLButtonUp(UINT, POINT point) {
    // Lets the edit finish the selection before it is read below.
    Default();
    DWORD start = 0;
    DWORD end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // A drag that selected text is no click.
    if (start != end || BelowText(point))
        return;
    const std::u16string link = WholeLinkAtPoint(point);
    if (!link.empty() && link == pressedLink_)
        OpenHyperlink(link);
}

void CHyperEdit::OnRButtonDown(UINT, POINT) {
    // Swallowed: a right press neither takes the focus nor moves the caret.
}

void CHyperEdit::OnTimer(UINT_PTR) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start != lastSelectionStart || end != lastSelectionEnd)
        DrawHyperlinks();
    lastSelectionStart = start;
    lastSelectionEnd = end;
    Default();
}

void CHyperEdit::OnDestroy() {
    Default();
    if (timer_ != 0)
        KillTimer(timer_);
}

void CHyperEdit::OnScroll(UINT, UINT, CWnd*) {
    // The visible range is only right once the edit has scrolled.
    Default();
    DrawHyperlinks();
}
