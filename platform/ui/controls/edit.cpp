/*
 * An edit field built on Win32 window messages: it keeps its own text, selection, scroll position
 * and one step of undo, and paints itself. Handle takes the messages; typing, pasting, deleting
 * and EM_REPLACESEL all meet in ReplaceSelection, while caret and selection moves go through
 * Select. Offsets count UTF-16 units of text_, and the selection is the span between anchor_ and
 * caret_, in either order. Layout is lazy: whatever changes the text, size, font or margins clears
 * linesValid_, and the next call of Lines() measures afresh. PositionOf and IndexAt translate
 * between offsets and client pixels through that layout and the scroll position, so painting and
 * mouse handling share one geometry.
 */
#include "platform/ui/controls/edit.h"

#include "platform/ui/controls/clipboard.h"
#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/text/unicode_units.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// The mask character of password fields.
constexpr char16_t PasswordMask = u'*';
// Lines scrolled for one wheel message, whatever the size of its delta.
constexpr int WheelLines = 3;

// GetKeyState sets the high bit of its SHORT while the key is down, which makes the value
// negative.
bool KeyHeld(int key) {
    return GetKeyState(key) < 0;
}

bool IsBreak(char16_t character) {
    return character == u'\r' || character == u'\n';
}

// Words are split at blanks, tabs and line breaks alone, so punctuation belongs to the word: "a,b"
// is a single one.
bool IsWordCharacter(char16_t character) {
    return character != u' ' && character != u'\t' && !IsBreak(character);
}

using unicode::IsHighSurrogate;
using unicode::IsLowSurrogate;

// Covers a to z and leaves other characters as they are: 'a' (0x61) less 0x20 is 'A' (0x41).
char16_t Upper(char16_t character) {
    return character >= u'a' && character <= u'z' ? static_cast<char16_t>(character - 0x20) : character;
}

char16_t Lower(char16_t character) {
    return character >= u'A' && character <= u'Z' ? static_cast<char16_t>(character + 0x20) : character;
}

// Line breaks as a multi-line field keeps them: "\r\n" (a lone "\n" or "\r" becomes one).
std::u16string WithLineBreaks(std::u16string_view text) {
    // Lines() splits at the pair "\r\n" and nowhere else, so a lone break has to be widened before
    // it can start a new line. "a\nb" becomes "a\r\nb", one unit longer, which is why the length
    // limit is applied after this step.
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            result += u"\r\n";
            ++i;
        } else if (IsBreak(text[i])) {
            result += u"\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

// The mask is set for single-line fields only; a multi-line field ignores ES_PASSWORD here and
// EM_SETPASSWORDCHAR later, so its passwordChar_ is not set by either.
Edit::Edit(HWND window) : Control(window), limit_(DefaultEditLimit) {
    if (HasStyle(ES_PASSWORD) && !Multiline())
        passwordChar_ = PasswordMask;
}

bool Edit::Multiline() const {
    return HasStyle(ES_MULTILINE);
}

// The style bit is the state itself, read at each call, so EM_SETREADONLY needs no field of its
// own.
bool Edit::ReadOnly() const {
    return HasStyle(ES_READONLY);
}

// anchor_ is the end that stays put while a selection grows and caret_ the end that moves.
// Selecting backwards leaves caret_ below anchor_, so code that needs an ordered range asks these
// two methods.
std::size_t Edit::SelectionStart() const {
    return std::min(anchor_, caret_);
}

std::size_t Edit::SelectionEnd() const {
    return std::max(anchor_, caret_);
}

std::u16string_view Edit::Selected() const {
    return std::u16string_view(text_).substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

LRESULT Edit::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // The initial text takes the same path as a later WM_SETTEXT, but without telling the
        // parent of a change.
        SetText(Text());
        return 0;
    case WM_GETDLGCODE:
        return DialogCode(lParam);
    case WM_SETTEXT: {
        // Text set whole goes past Filtered and limit_: it may be longer than the limit, and
        // ReplaceSelection has to cope with that.
        SetText(lParam != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string());
        NotifyParentCommand(Window(), EN_UPDATE);
        NotifyParentCommand(Window(), EN_CHANGE);
        return TRUE;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(text_.size());
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        // wParam counts the terminator too. With room for 5 and a text of 10 units, 4 are copied,
        // then the zero, and 4 is returned.
        const std::size_t count = std::min<std::size_t>(text_.size(), wParam - 1);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        std::copy_n(text_.data(), count, buffer);
        buffer[count] = u'\0';
        return static_cast<LRESULT>(count);
    }
    case WM_CHAR:
    case WM_IME_CHAR:
        return OnChar(static_cast<char16_t>(wParam));
    case WM_KEYDOWN:
        return OnKeyDown(static_cast<UINT>(wParam));
    case WM_SETFOCUS:
        // Both focus changes need a repaint: Paint draws the caret itself while focused, and
        // PaintLine hides the selection of an unfocused field unless it has ES_NOHIDESEL.
        Invalidate();
        NotifyParentCommand(Window(), EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Invalidate();
        NotifyParentCommand(Window(), EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(Window());
        const RECT bar = WindowScrollBarRect(Window(), SB_VERT);
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (Multiline() && HasStyle(WS_VSCROLL)) {
            // A hit on the bar ends the handling here, so the caret stays where it is and no drag
            // selection begins.
            if (auto request = ScrollRequestAt(bar, WindowScrollModel(Window(), SB_VERT), true, point)) {
                // The thumb is not dragged here; a click on it moves nothing.
                if (*request != SB_THUMBTRACK)
                    SendMessageW(Window(), WM_VSCROLL, *request, 0);
                return 0;
            }
        }
        // With Shift held the old anchor stays and the selection stretches to the click; otherwise
        // both ends land on it.
        MoveCaret(IndexAt(point), KeyHeld(VK_SHIFT));
        selecting_ = true;
        // Capture keeps mouse moves coming when the pointer leaves the window, so a drag can run
        // past the edge and scroll the text through Select.
        SetCapture(Window());
        return 0;
    }
    case WM_MOUSEMOVE:
        if (selecting_)
            MoveCaret(IndexAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), true);
        return 0;
    case WM_LBUTTONUP:
        if (selecting_) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into Handle at
            // once. The GetCapture test avoids ending a capture that another window has taken
            // meanwhile.
            selecting_ = false;
            if (GetCapture() == Window())
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture for whatever reason ends the drag; without this, later moves with no
        // button down would go on selecting.
        selecting_ = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        const std::size_t at = IndexAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // WordEnd takes the blanks after the word as well: a double click on the first word of
        // "one two" selects 0 to 4.
        Select(WordStart(at), WordEnd(at));
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (Multiline())
            ScrollLines(static_cast<short>(HIWORD(wParam)) > 0 ? -WheelLines : WheelLines);
        return 0;
    case WM_VSCROLL: {
        if (!Multiline())
            return 0;
        const WORD request = LOWORD(wParam);
        const int page = std::max(1, VisibleLines());
        // Turns each request into a relative move, since ScrollLines works in steps. A thumb
        // request carries the target line in the high word: 12 with firstLine_ at 5 gives 7.
        // SB_BOTTOM asks for more than can be moved and relies on the clamp in ScrollLines.
        const int lines = request == SB_LINEUP     ? -1
                          : request == SB_LINEDOWN ? 1
                          : request == SB_PAGEUP   ? -page
                          : request == SB_PAGEDOWN ? page
                          : request == SB_TOP      ? -firstLine_
                          : request == SB_BOTTOM   ? static_cast<int>(Lines().size())
                          : (request == SB_THUMBPOSITION || request == SB_THUMBTRACK)
                              ? static_cast<int>(HIWORD(wParam)) - firstLine_
                              : 0;
        ScrollLines(lines);
        return 0;
    }
    case WM_SIZE:
    case WM_SETFONT: {
        // The wrap depends on width and font, so the cached lines are dropped first.
        // UpdateScrollBar lays the text out again and therefore comes after the base class has
        // handled the message.
        linesValid_ = false;
        const LRESULT result = Control::Handle(message, wParam, lParam);
        UpdateScrollBar();
        return result;
    }
    case WM_COPY:
        Copy();
        return 0;
    case WM_CUT:
        Cut();
        return 0;
    case WM_PASTE:
        Paste();
        return 0;
    case WM_CLEAR:
        if (!ReadOnly())
            ReplaceSelection(u"", Source::User, true);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        Undo();
        return canUndo_ ? TRUE : TRUE;
    case EM_CANUNDO:
        return canUndo_ ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        canUndo_ = false;
        undoText_.clear();
        return 0;
    case EM_GETSEL:
        if (wParam != 0)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelectionStart());
        if (lParam != 0)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelectionEnd());
        // The packed result has 16 bits for each end, so larger offsets are held at 0xFFFF: 70000
        // is reported as 65535. The full values go out through the two pointers.
        return MAKELRESULT(static_cast<WORD>(std::min<std::size_t>(SelectionStart(), 0xFFFF)),
                           static_cast<WORD>(std::min<std::size_t>(SelectionEnd(), 0xFFFF)));
    case EM_SETSEL: {
        // Narrowing to int first makes -1 come out negative even when the caller passed it as
        // 0xFFFFFFFF in a 64-bit WPARAM.
        const auto start = static_cast<std::intptr_t>(static_cast<int>(wParam));
        const auto end = static_cast<std::intptr_t>(static_cast<int>(lParam));
        // A start of -1 drops the selection; an end of -1 means the end of the text.
        if (start < 0) {
            Select(caret_, caret_);
            return 0;
        }
        const std::size_t to = end < 0 ? text_.size() : static_cast<std::size_t>(end);
        // Start becomes the anchor and end the caret, with no sorting, so a start above the end
        // leaves the caret at the lower side.
        Select(std::min<std::size_t>(static_cast<std::size_t>(start), text_.size()),
               std::min(to, text_.size()));
        return 0;
    }
    case EM_REPLACESEL:
        // Source::Caller keeps the letter case as given, while the line break rules and the limit
        // still apply. ReadOnly() is not asked: it holds back the user, not the program.
        ReplaceSelection(lParam != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : u"",
                         Source::Caller, wParam != 0);
        return 0;
    case EM_LIMITTEXT:
        // Zero restores the default limit. Text already longer than the new limit stays whole; the
        // limit acts on later insertions.
        limit_ = wParam == 0 ? static_cast<std::size_t>(DefaultEditLimit) : wParam;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(limit_);
    case EM_GETMODIFY:
        return modified_ ? TRUE : FALSE;
    case EM_SETMODIFY:
        modified_ = wParam != 0;
        return 0;
    case EM_SETREADONLY: {
        const DWORD style = wParam != 0 ? Style() | ES_READONLY : Style() & ~ES_READONLY;
        SetWindowLongPtrW(Window(), GWL_STYLE, static_cast<LONG_PTR>(style));
        Invalidate();
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        if (Multiline())
            return 0;
        passwordChar_ = static_cast<char16_t>(wParam);
        // The style bit follows the mask, so HasStyle(ES_PASSWORD) and passwordChar_ agree after
        // the call. A zero mask shows the text again. The lines stay valid, as a single-line field
        // has one line whatever its characters look like.
        SetWindowLongPtrW(Window(), GWL_STYLE,
                          static_cast<LONG_PTR>(passwordChar_ != 0 ? Style() | ES_PASSWORD
                                                                   : Style() & ~ES_PASSWORD));
        Invalidate();
        return 0;
    case EM_GETPASSWORDCHAR:
        return passwordChar_;
    case EM_SETMARGINS:
        if ((wParam & EC_LEFTMARGIN) != 0)
            leftMargin_ = LOWORD(lParam);
        if ((wParam & EC_RIGHTMARGIN) != 0)
            rightMargin_ = HIWORD(lParam);
        // The margins narrow the format rectangle, and with it the width at which lines wrap.
        linesValid_ = false;
        Invalidate();
        return 0;
    case EM_GETMARGINS:
        return MAKELRESULT(static_cast<WORD>(leftMargin_), static_cast<WORD>(rightMargin_));
    case EM_GETRECT:
        if (lParam != 0)
            *reinterpret_cast<RECT*>(lParam) = FormatRect();
        return 0;
    case EM_GETLINECOUNT:
        return Multiline() ? static_cast<LRESULT>(Lines().size()) : 1;
    case EM_LINEINDEX: {
        // Lines are counted as laid out, wrapped ones included. A negative number asks for the
        // line with the caret, and a number past the last line gives -1.
        const auto line = static_cast<int>(wParam) < 0 ? LineOf(caret_) : wParam;
        if (line >= Lines().size())
            return -1;
        return static_cast<LRESULT>(Lines()[line].start);
    }
    case EM_LINEFROMCHAR: {
        const std::size_t index = static_cast<int>(wParam) < 0 ? caret_ : wParam;
        return static_cast<LRESULT>(LineOf(std::min(index, text_.size())));
    }
    case EM_LINELENGTH: {
        // The argument is a character offset, not a line number; the answer is the length of the
        // line holding it, without its break.
        const std::size_t index = static_cast<int>(wParam) < 0 ? caret_ : wParam;
        if (index > text_.size())
            return 0;
        return static_cast<LRESULT>(Lines()[LineOf(index)].length);
    }
    case EM_GETLINE: {
        if (lParam == 0 || wParam >= Lines().size())
            return 0;
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        // The caller puts the buffer's size in its first word, so it must be read before the copy
        // overwrites it. No terminating zero is written; the caller goes by the returned count.
        const std::size_t room = static_cast<WORD>(buffer[0]);
        const Line line = Lines()[wParam];
        const std::size_t count = std::min(room, line.length);
        std::copy_n(text_.data() + line.start, count, buffer);
        return static_cast<LRESULT>(count);
    }
    case EM_POSFROMCHAR: {
        if (wParam >= text_.size())
            return -1;
        const POINT point = PositionOf(wParam);
        return MAKELRESULT(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    }
    case EM_CHARFROMPOS: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const std::size_t index = IndexAt(point);
        return MAKELRESULT(static_cast<WORD>(index), static_cast<WORD>(LineOf(index)));
    }
    case EM_GETFIRSTVISIBLELINE:
        return Multiline() ? firstLine_ : 0;
    case EM_LINESCROLL:
        if (Multiline())
            ScrollLines(static_cast<int>(lParam));
        return TRUE;
    case EM_SCROLL: {
        if (!Multiline())
            return FALSE;
        // The answer is how far the view really moved, which may be less than asked near either
        // end, so it is taken as a difference around the scroll.
        const int before = firstLine_;
        Handle(WM_VSCROLL, wParam, 0);
        return MAKELRESULT(static_cast<WORD>(firstLine_ - before), TRUE);
    }
    case EM_SCROLLCARET:
        ScrollCaretIntoView();
        return TRUE;
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

LRESULT Edit::DialogCode(LPARAM message) const {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    const auto* pending = reinterpret_cast<const MSG*>(message);
    // Claims all keys just while the pending message is Enter in a field with ES_WANTRETURN. Tab
    // and Escape thus remain with the dialog, and Enter in other fields still presses the default
    // button. The pointer is null when the query concerns no particular message.
    if (Multiline() && pending != nullptr && pending->message == WM_KEYDOWN &&
        pending->wParam == VK_RETURN && HasStyle(ES_WANTRETURN))
        code |= DLGC_WANTALLKEYS;
    return code;
}

// Starts afresh: caret at the beginning, nothing to undo, not modified. The scroll position is
// reset before TextChanged because that hands firstLine_ to the scroll bar.
void Edit::SetText(std::u16string text) {
    text_ = std::move(text);
    anchor_ = caret_ = 0;
    modified_ = false;
    canUndo_ = false;
    undoText_.clear();
    firstLine_ = 0;
    scrolledPixels_ = 0;
    TextChanged();
}

void Edit::TextChanged() {
    // This has to come first: UpdateScrollBar asks Lines() for the count and would otherwise get
    // the old layout.
    linesValid_ = false;
    // The window keeps the text too, for whoever reads the window tree.
    DefWindowProcW(Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
    UpdateScrollBar();
    Invalidate();
}

// Shapes an insertion to the field's styles. A multi-line field gets uniform breaks; a single-line
// field keeps what stands before the first break, so "ab\r\ncd" gives "ab". The case styles apply
// to Source::User alone.
std::u16string Edit::Filtered(std::u16string insert, Source source) const {
    if (Multiline())
        insert = WithLineBreaks(insert);
    else if (const auto cut = insert.find_first_of(u"\r\n"); cut != std::u16string::npos)
        insert.resize(cut);
    if (source == Source::Caller)
        return insert;
    if (HasStyle(ES_UPPERCASE))
        std::transform(insert.begin(), insert.end(), insert.begin(), Upper);
    else if (HasStyle(ES_LOWERCASE))
        std::transform(insert.begin(), insert.end(), insert.begin(), Lower);
    return insert;
}

// Replaces the selection, or inserts at the caret when there is none, and leaves the caret behind
// the new text. Returns false when nothing was removed and nothing was left to insert; the undo
// step and the modified flag are then untouched.
bool Edit::ReplaceSelection(std::u16string insert, Source source, bool undoable) {
    insert = Filtered(std::move(insert), source);
    const std::size_t start = SelectionStart();
    const std::size_t removed = SelectionEnd() - start;
    const std::size_t kept = text_.size() - removed;
    // kept may already exceed the limit after SetText, and an unsigned subtraction would then wrap
    // round to a huge room.
    const std::size_t room = kept >= limit_ ? 0 : limit_ - kept;
    bool hitLimit = false;
    if (insert.size() > room) {
        // Cut between characters: never half a surrogate pair or of a "\r\n".
        std::size_t cut = room;
        // insert[cut] exists because insert is longer than room. With a limit of 5 and 4 units
        // kept, "\r\n" has room for 1; the break would be split, so cut drops to 0 and nothing is
        // inserted.
        if (cut > 0 && (IsHighSurrogate(insert[cut - 1]) || (insert[cut - 1] == u'\r' && insert[cut] == u'\n')))
            --cut;
        insert.resize(cut);
        hitLimit = true;
    }
    if (removed == 0 && insert.empty()) {
        if (hitLimit)
            NotifyParentCommand(Window(), EN_MAXTEXT);
        return false;
    }
    if (undoable) {
        // One step of undo holds the whole text and both selection ends as they stood before the
        // change.
        undoText_ = text_;
        undoAnchor_ = anchor_;
        undoCaret_ = caret_;
        canUndo_ = true;
    }
    text_.replace(start, removed, insert);
    anchor_ = caret_ = start + insert.size();
    modified_ = true;
    TextChanged();
    ScrollCaretIntoView();
    // The parent hears of the change after text, caret and layout are up to date, since it may
    // well ask for them from its handler.
    NotifyParentCommand(Window(), EN_UPDATE);
    NotifyParentCommand(Window(), EN_CHANGE);
    if (hitLimit)
        NotifyParentCommand(Window(), EN_MAXTEXT);
    return true;
}

// Sets both ends, clamped to the text, and brings the caret into view. Callers may pass offsets
// inside a pair, as IndexAt can return them.
void Edit::Select(std::size_t anchor, std::size_t caret) {
    anchor = std::min(anchor, text_.size());
    caret = std::min(caret, text_.size());
    // An end inside "\r\n" or a surrogate pair would split it.
    if (caret > 0 && caret < text_.size() && StepForward(caret - 1) > caret)
        ++caret;
    if (anchor > 0 && anchor < text_.size() && StepForward(anchor - 1) > anchor)
        ++anchor;
    if (anchor == anchor_ && caret == caret_)
        return;
    anchor_ = anchor;
    caret_ = caret;
    ScrollCaretIntoView();
    Invalidate();
}

// A plain move puts the anchor on the caret too, which drops the selection; an extending one
// leaves the anchor where it was.
void Edit::MoveCaret(std::size_t caret, bool extend) {
    Select(extend ? anchor_ : caret, caret);
}

LRESULT Edit::OnChar(char16_t character) {
    switch (character) {
    case 0x01: // Ctrl+A
        Select(0, text_.size());
        return 0;
    case 0x03: // Ctrl+C
        Copy();
        return 0;
    case 0x16: // Ctrl+V
        Paste();
        return 0;
    case 0x18: // Ctrl+X
        Cut();
        return 0;
    case 0x1A: // Ctrl+Z
        Undo();
        return 0;
    default:
        break;
    }
    // Placed after the control codes so that select all and copy still work in a read-only field.
    // Cut, Paste and Undo check for themselves.
    if (ReadOnly())
        return 0;
    if (character == u'\b') {
        // With nothing selected, the character before the caret is selected first, so
        // ReplaceSelection needs no case of its own for it and a "\r\n" or surrogate pair goes as
        // one. At offset 0 the selection stays empty and nothing happens.
        if (anchor_ == caret_)
            anchor_ = StepBack(caret_);
        ReplaceSelection(u"", Source::User, true);
        return 0;
    }
    if (character == u'\r' || character == u'\n') {
        if (Multiline())
            ReplaceSelection(u"\r\n", Source::User, true);
        return 0;
    }
    if (character < 0x20 && character != u'\t')
        return 0;
    if (character == u'\t' && !Multiline())
        return 0;
    // Comes after the control codes, Backspace and Enter, which must keep working in a number
    // field.
    if (HasStyle(ES_NUMBER) && (character < u'0' || character > u'9'))
        return 0;
    ReplaceSelection(std::u16string(1, character), Source::User, true);
    return 0;
}

LRESULT Edit::OnKeyDown(UINT key) {
    const bool shift = KeyHeld(VK_SHIFT);
    const bool control = KeyHeld(VK_CONTROL);
    switch (key) {
    case VK_LEFT: {
        if (caret_ == 0) {
            MoveCaret(0, shift);
            return 0;
        }
        MoveCaret(control ? WordStart(caret_ - 1) : StepBack(caret_), shift);
        return 0;
    }
    case VK_RIGHT: {
        if (caret_ >= text_.size()) {
            MoveCaret(text_.size(), shift);
            return 0;
        }
        MoveCaret(control ? WordEnd(caret_) : StepForward(caret_), shift);
        return 0;
    }
    case VK_HOME:
        // Home goes to the start of the line as laid out, which in wrapped text may lie inside a
        // paragraph.
        MoveCaret(control ? 0 : Lines()[LineOf(caret_)].start, shift);
        return 0;
    case VK_END: {
        const Line line = Lines()[LineOf(caret_)];
        MoveCaret(control ? text_.size() : line.start + line.length, shift);
        return 0;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!Multiline())
            return 0;
        const int step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -VisibleLines()
                                                                                     : VisibleLines();
        const POINT at = PositionOf(caret_);
        const int height = LineHeight();
        // The target is found by position, not by offset: the same x, at mid-height of the wanted
        // row. With a height of 16 and the caret at y 33, Down aims at 33 + 16 + 8 = 57, well
        // inside the row from 49 to 64.
        MoveCaret(IndexAt(POINT{at.x, at.y + step * height + height / 2}), shift);
        return 0;
    }
    case VK_DELETE:
        if (ReadOnly())
            return 0;
        if (shift) {
            Cut();
            return 0;
        }
        // As with Backspace, the next character is selected and then removed. At the end of the
        // text StepForward stays put, so nothing changes.
        if (anchor_ == caret_)
            caret_ = StepForward(caret_);
        ReplaceSelection(u"", Source::User, true);
        return 0;
    case VK_INSERT:
        if (control)
            Copy();
        else if (shift)
            Paste();
        return 0;
    default:
        return 0;
    }
}

void Edit::Copy() const {
    // A password never leaves its field.
    if (passwordChar_ != 0 || anchor_ == caret_)
        return;
    SetClipboardText(std::u16string(Selected()));
}

void Edit::Cut() {
    // The password test is needed here although Copy has it too: Copy would silently do nothing,
    // and the text would then be deleted without reaching the clipboard.
    if (passwordChar_ != 0 || ReadOnly() || anchor_ == caret_)
        return;
    Copy();
    ReplaceSelection(u"", Source::User, true);
}

void Edit::Paste() {
    if (ReadOnly())
        return;
    // No text on the clipboard leaves the selection alone. Pasted text counts as the user's, so
    // the case styles and the undo step apply to it.
    const auto text = ClipboardText();
    if (!text)
        return;
    ReplaceSelection(*text, Source::User, true);
}

void Edit::Undo() {
    if (!canUndo_ || ReadOnly())
        return;
    // Undoing twice redoes, as the system's edits do.
    std::swap(text_, undoText_);
    std::swap(anchor_, undoAnchor_);
    std::swap(caret_, undoCaret_);
    anchor_ = std::min(anchor_, text_.size());
    caret_ = std::min(caret_, text_.size());
    modified_ = true;
    TextChanged();
    ScrollCaretIntoView();
    NotifyParentCommand(Window(), EN_UPDATE);
    NotifyParentCommand(Window(), EN_CHANGE);
}

// Returns the offset one character back, where "\r\n" and a surrogate pair count as one. In
// "a\r\nb" the step from 3 leads to 1. StepForward mirrors it, and both stop at the ends of the
// text.
std::size_t Edit::StepBack(std::size_t index) const {
    if (index == 0)
        return 0;
    index = std::min(index, text_.size());
    if (index >= 2 && text_[index - 2] == u'\r' && text_[index - 1] == u'\n')
        return index - 2;
    if (index >= 2 && IsLowSurrogate(text_[index - 1]) && IsHighSurrogate(text_[index - 2]))
        return index - 2;
    return index - 1;
}

std::size_t Edit::StepForward(std::size_t index) const {
    if (index >= text_.size())
        return text_.size();
    if (index + 1 < text_.size() && text_[index] == u'\r' && text_[index + 1] == u'\n')
        return index + 2;
    if (index + 1 < text_.size() && IsHighSurrogate(text_[index]) && IsLowSurrogate(text_[index + 1]))
        return index + 2;
    return index + 1;
}

// Goes back over blanks first, then over the word before them: in "one two  " the offset 9 leads
// to 7 and then to 4. Neither loop crosses a line break.
std::size_t Edit::WordStart(std::size_t index) const {
    index = std::min(index, text_.size());
    while (index > 0 && !IsWordCharacter(text_[index - 1]) && !IsBreak(text_[index - 1]))
        --index;
    while (index > 0 && IsWordCharacter(text_[index - 1]))
        --index;
    return index;
}

// Goes the other way round, over the rest of the word and then the blanks after it, so it ends
// where the next word begins: in "one two" 0 leads to 4.
std::size_t Edit::WordEnd(std::size_t index) const {
    while (index < text_.size() && IsWordCharacter(text_[index]))
        ++index;
    while (index < text_.size() && !IsWordCharacter(text_[index]) && !IsBreak(text_[index]))
        ++index;
    return index;
}

int Edit::LineHeight() const {
    // At least 1, because IndexAt and VisibleLines divide by it.
    return std::max<int>(1, CurrentFontMetrics()->Metrics(LogFont()).tmHeight);
}

int Edit::Width(std::u16string_view text) const {
    return CurrentFontMetrics()->TextWidth(LogFont(), text);
}

std::u16string Edit::Shown(std::size_t start, std::size_t length) const {
    // One mask character stands for each UTF-16 unit, so offsets into the shown string match
    // offsets into text_, and measuring, hit testing and painting need no conversion.
    if (passwordChar_ != 0)
        return std::u16string(length, passwordChar_);
    return text_.substr(start, length);
}

// The area for text: the client area less border, scroll bars, margins and one pixel at the top. A
// bordered client area of 100 by 20 with margins of 3 and no bars gives left 4, top 2, right 96,
// bottom 19.
RECT Edit::FormatRect() const {
    RECT rect = Client();
    if (HasStyle(WS_BORDER) || (GetWindowLongPtrW(Window(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0) {
        rect.left += 1;
        rect.top += 1;
        rect.right -= 1;
        rect.bottom -= 1;
    }
    if (Multiline() && HasStyle(WS_VSCROLL))
        rect = WithoutVerticalBar(rect, ExStyle());
    if (Multiline() && HasStyle(WS_HSCROLL))
        rect.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    rect.left += leftMargin_;
    rect.right -= rightMargin_;
    rect.top += 1;
    // A window smaller than its borders and margins gives an empty rectangle instead of a negative
    // width or height.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    return rect;
}

// Builds the line table on demand. A Line is a start and a length without its "\r\n". There is at
// least one entry, even for empty text, which LineOf and IndexAt count on. The reference shows new
// contents after the next rebuild, so callers should not hold it across a change.
const std::vector<Edit::Line>& Edit::Lines() {
    if (linesValid_)
        return lines_;
    lines_.clear();
    // Either horizontal scrolling style turns wrapping off, and each paragraph is then a single
    // line.
    const bool wrap = Multiline() && !HasStyle(ES_AUTOHSCROLL) && !HasStyle(WS_HSCROLL);
    const RECT rect = FormatRect();
    const int width = rect.right - rect.left;
    const LOGFONTW font = LogFont();
    const auto metrics = CurrentFontMetrics();
    std::size_t start = 0;
    while (true) {
        std::size_t end = Multiline() ? text_.find(u"\r\n", start) : std::u16string::npos;
        const std::size_t paragraphEnd = end == std::u16string::npos ? text_.size() : end;
        std::size_t lineStart = start;
        while (wrap && lineStart < paragraphEnd) {
            int used = 0;
            std::size_t at = lineStart;
            std::size_t lastSpace = std::u16string::npos;
            while (at < paragraphEnd) {
                used += metrics->CharacterWidth(font, text_[at]);
                // The first character of a line is accepted even if it is too wide; otherwise a
                // very narrow field would make no progress and loop for ever.
                if (used > width && at > lineStart)
                    break;
                if (text_[at] == u' ')
                    lastSpace = at;
                ++at;
            }
            if (at >= paragraphEnd)
                break;
            // Break after the last blank that fits, else inside the word.
            const std::size_t next = lastSpace != std::u16string::npos ? lastSpace + 1 : at;
            lines_.push_back(Line{lineStart, next - lineStart});
            lineStart = next;
        }
        // Takes what is left of the paragraph. An empty paragraph comes here directly and still
        // gets its line of length 0.
        lines_.push_back(Line{lineStart, paragraphEnd - lineStart});
        if (end == std::u16string::npos)
            break;
        start = end + 2;
    }
    linesValid_ = true;
    return lines_;
}

std::size_t Edit::LineOf(std::size_t index) {
    const auto& lines = Lines();
    const auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                        [](std::size_t value, const Line& line) { return value < line.start; });
    return after == lines.begin() ? 0 : static_cast<std::size_t>(after - lines.begin() - 1);
}

int Edit::AlignmentOffset(const Line& line) const {
    const bool right = HasStyle(ES_RIGHT) || RightAligned();
    const bool centre = !right && HasStyle(ES_CENTER);
    if (!right && !centre)
        return 0;
    const RECT rect = FormatRect();
    const int free = static_cast<int>(rect.right - rect.left) - Width(Shown(line.start, line.length));
    // A line wider than the field starts at the left edge, whatever its alignment. With 100 pixels
    // free and 60 used, right alignment shifts by 40 and centring by 20.
    if (free <= 0)
        return 0;
    return centre ? free / 2 : free;
}

// Gives the top left corner of a character in client pixels, which may lie outside the visible
// area when the text is scrolled.
POINT Edit::PositionOf(std::size_t index) {
    index = std::min(index, text_.size());
    const RECT rect = FormatRect();
    const std::size_t lineIndex = LineOf(index);
    const Line line = Lines()[lineIndex];
    // An offset between '\r' and '\n' lies beyond the line's length and is placed at its end.
    const std::size_t column = std::min(index - line.start, line.length);
    const int x = rect.left + AlignmentOffset(line) + Width(Shown(line.start, column)) - scrolledPixels_;
    const int y = rect.top + (static_cast<int>(lineIndex) - firstLine_) * LineHeight();
    return POINT{x, y};
}

std::size_t Edit::IndexAt(POINT point) {
    const RECT rect = FormatRect();
    const auto& lines = Lines();
    // Integer division rounds towards zero, so a point slightly above the text would count as row
    // 0. The explicit -1 picks the line above, and dragging over the top edge scrolls up.
    const int row = point.y < rect.top ? -1 : (point.y - rect.top) / LineHeight();
    const int wanted = std::clamp(firstLine_ + row, 0, static_cast<int>(lines.size()) - 1);
    const Line line = lines[static_cast<std::size_t>(wanted)];
    const int x = point.x - rect.left - AlignmentOffset(line) + scrolledPixels_;
    const std::u16string shown = Shown(line.start, line.length);
    const LOGFONTW font = LogFont();
    const auto metrics = CurrentFontMetrics();
    int used = 0;
    for (std::size_t column = 0; column < shown.size(); ++column) {
        const int advance = metrics->CharacterWidth(font, shown[column]);
        // The nearer edge of the character wins.
        if (x < used + advance / 2)
            return line.start + column;
        used += advance;
    }
    return line.start + line.length;
}

int Edit::VisibleLines() const {
    const RECT rect = FormatRect();
    return std::max(1, static_cast<int>(rect.bottom - rect.top) / LineHeight());
}

void Edit::ScrollCaretIntoView() {
    const RECT rect = FormatRect();
    if (Multiline()) {
        const int line = static_cast<int>(LineOf(caret_));
        if (line < firstLine_)
            ScrollLines(line - firstLine_);
        else if (line >= firstLine_ + VisibleLines())
            ScrollLines(line - firstLine_ - VisibleLines() + 1);
        // Wrapped text fits the width, so there is nothing to scroll sideways.
        if (!HasStyle(ES_AUTOHSCROLL) && !HasStyle(WS_HSCROLL))
            return;
    }
    const Line line = Lines()[LineOf(caret_)];
    const int x = Width(Shown(line.start, caret_ - line.start));
    const int width = rect.right - rect.left;
    int scrolled = scrolledPixels_;
    // Shifts the text by the least amount that brings the caret inside: at x 250 in a width of
    // 200, scrolledPixels_ goes from 0 to 50.
    if (x < scrolled)
        scrolled = x;
    else if (x > scrolled + width)
        scrolled = x - width;
    if (scrolled != scrolledPixels_) {
        scrolledPixels_ = scrolled;
        Invalidate();
    }
}

void Edit::ScrollLines(int lines) {
    // The last page stays full: 10 lines with 4 visible allow a first line of 6 at most. Text
    // shorter than the view stays at 0.
    const int last = std::max(0, static_cast<int>(Lines().size()) - VisibleLines());
    const int first = std::clamp(firstLine_ + lines, 0, last);
    if (first == firstLine_)
        return;
    firstLine_ = first;
    UpdateScrollBar();
    Invalidate();
    NotifyParentCommand(Window(), EN_VSCROLL);
}

void Edit::UpdateScrollBar() {
    if (!Multiline() || !HasStyle(WS_VSCROLL))
        return;
    // The range is inclusive and counted from 0. For 10 lines and a page of 4 the maximum is 9,
    // and Windows lets the position reach 9 - 4 + 1 = 6, the same bound as in ScrollLines. No
    // redraw is asked for, as Paint draws the bar.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0,
                    std::max(0, static_cast<int>(Lines().size()) - 1),
                    static_cast<UINT>(VisibleLines()), firstLine_, 0};
    SetScrollInfo(Window(), SB_VERT, &info, FALSE);
}

void Edit::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    const bool plain = Enabled() && !ReadOnly();
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    const COLORREF background = plain ? painter.Colours().window : painter.Colours().face;
    // A disabled or read-only field asks the parent for colours as a static control does. Without
    // a brush from the parent, the default background is used.
    HBRUSH brush = ColoursFromParent(plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, dc, text, background);
    if (brush != nullptr)
        painter.Fill(client, brush);
    else
        painter.Fill(client, background);
    if (HasStyle(WS_BORDER) || (GetWindowLongPtrW(Window(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0)
        painter.Frame(client, painter.Colours().border);
    if (Multiline() && HasStyle(WS_VSCROLL))
        PaintScrollBar(dc, WindowScrollBarRect(Window(), SB_VERT), WindowScrollModel(Window(), SB_VERT),
                       true);
    const RECT rect = FormatRect();
    // Read back from the device context, so that a colour chosen by the parent is the one drawn.
    const COLORREF textColour = GetTextColor(dc);
    const int saved = SaveDC(dc);
    // Clipping lets partly visible lines and sideways scrolled text be drawn without touching
    // border, margins or bar, which are painted before this.
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    if (ReadingOrder() != 0)
        SetTextAlign(dc, GetTextAlign(dc) | TA_RTLREADING);
    const auto& lines = Lines();
    const int height = LineHeight();
    // One row more than fits whole, for the line cut off at the bottom edge.
    const int shown = VisibleLines() + 1;
    for (int row = 0; row < shown; ++row) {
        const auto index = static_cast<std::size_t>(firstLine_ + row);
        if (index >= lines.size())
            break;
        PaintLine(dc, lines[index], rect.top + row * height, textColour);
    }
    if (Focused()) {
        const POINT caret = PositionOf(caret_);
        painter.Fill(RECT{caret.x, caret.y, caret.x + 1, caret.y + height}, textColour);
    }
    RestoreDC(dc, saved);
}

// Returns the columns worth drawing and the x at which the first of them starts. For 5000
// characters of 10 pixels, x at -3000 and a view from 0 to 200, columns 300 to 320 are visible;
// with the margin it returns 268 to 352, starting at -320.
Edit::VisibleRun Edit::VisiblePart(std::u16string_view shown, int x, const RECT& rect) const {
    // A line of millions of characters drawn whole at each paint holds the window up
    // for seconds; a line that fits a screen many times over is drawn where it shows.
    constexpr std::size_t LongLine = 1024;
    constexpr std::size_t Margin = 32;
    if (shown.size() <= LongLine)
        return VisibleRun{0, shown.size(), x};
    const LOGFONTW font = LogFont();
    const auto metrics = CurrentFontMetrics();
    std::size_t first = 0;
    int left = x;
    for (int advance = 0; first < shown.size(); ++first, left += advance) {
        advance = metrics->CharacterWidth(font, shown[first]);
        // The first character whose right edge passes the left border is the first visible one,
        // and left is then its own left edge.
        if (left + advance > rect.left)
            break;
    }
    std::size_t last = first;
    for (int right = left; last < shown.size() && right < rect.right; ++last)
        right += metrics->CharacterWidth(font, shown[last]);
    const std::size_t begin = first - std::min(first, Margin);
    // The added margin columns lie further left, so the starting x moves back by their widths.
    for (std::size_t column = begin; column < first; ++column)
        left -= metrics->CharacterWidth(font, shown[column]);
    return VisibleRun{begin, std::min(shown.size(), last + Margin), left};
}

void Edit::PaintLine(HDC dc, const Line& line, int y, COLORREF textColour) {
    const RECT rect = FormatRect();
    const std::u16string shown = Shown(line.start, line.length);
    const VisibleRun run = VisiblePart(shown, rect.left + AlignmentOffset(line) - scrolledPixels_, rect);
    // Holds selection columns inside the run being drawn; without it, from - run.begin could go
    // below zero and wrap, as both are unsigned.
    const auto within = [&](std::size_t column) { return std::clamp(column, run.begin, run.end); };
    const auto draw = [&](int x, std::size_t first, std::size_t last) {
        if (first < last)
            TextOutW(dc, x, y, shown.c_str() + first, static_cast<int>(last - first));
    };
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColour);
    const bool showSelection = anchor_ != caret_ && (Focused() || HasStyle(ES_NOHIDESEL));
    // Clamped to the line, then made relative to it. For a line at 10 of length 8, a selection
    // from 12 to 30 gives columns 2 to 8, while one that ends before the line gives 0 and 0, and
    // the line is drawn plain.
    const std::size_t from = within(std::clamp(SelectionStart(), line.start, line.start + line.length) - line.start);
    const std::size_t to = within(std::clamp(SelectionEnd(), line.start, line.start + line.length) - line.start);
    if (!showSelection || from == to) {
        draw(run.x, run.begin, run.end);
        return;
    }
    FlatPainter painter(dc);
    const std::u16string_view text(shown);
    const int before = Width(text.substr(run.begin, from - run.begin));
    const int selected = Width(text.substr(from, to - from));
    // The highlight goes down before the text, whose transparent background mode lets it show
    // through. The line is then drawn in up to three pieces, each starting where the measured
    // width of the previous ones ends.
    painter.Fill(RECT{run.x + before, y, run.x + before + selected, y + LineHeight()}, painter.Colours().highlight);
    draw(run.x, run.begin, from);
    SetTextColor(dc, painter.Colours().highlightText);
    draw(run.x + before, from, to);
    SetTextColor(dc, textColour);
    draw(run.x + before + selected, to, run.end);
}

std::size_t EditCharacterAt(HWND edit, POINT point) {
    // An Edit is asked directly, because the message carries the offset in 16 bits: 70000 would
    // come back as 4464. A window that is not an Edit gets the message.
    if (auto* control = dynamic_cast<Edit*>(Control::Of(edit)))
        return control->CharacterAt(point);
    return LOWORD(SendMessageW(edit, EM_CHARFROMPOS, 0,
                               MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y))));
}

} // namespace platform
