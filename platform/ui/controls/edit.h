#pragma once

// "Edit": single-line and multi-line text fields. The control keeps the text,
// the selection (an anchor and a caret), the limit on what the user may enter,
// the modified flag, one level of undo and its scroll position, and lays
// lines out (hard breaks at "\r\n", word wrap for multi-line fields without
// horizontal scrolling) with the font metrics, so character positions agree
// with what is drawn. Every change of the text sends EN_UPDATE then
// EN_CHANGE; text that hits the limit sends EN_MAXTEXT. Cut, copy and paste
// go through the layer's clipboard (platform/ui/controls/clipboard.h);
// password fields never give their text to it.

#include "platform/ui/controls/control.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Edit : public Control {
public:
    explicit Edit(HWND window);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The character nearest a client point, as EM_CHARFROMPOS finds it but
    // with the whole index, which the message cuts to 16 bits.
    std::size_t CharacterAt(POINT point) { return IndexAt(point); }

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Line {
        std::size_t start = 0;
        // Without the line break.
        std::size_t length = 0;
    };
    // How a replacement came: typed or pasted text is held to the limit and
    // the style's rules; the caller's is not.
    enum class Source { User, Caller };

    bool Multiline() const;
    bool ReadOnly() const;
    std::size_t SelectionStart() const;
    std::size_t SelectionEnd() const;
    std::u16string_view Selected() const;

    // Replaces the selection; false when nothing changed.
    bool ReplaceSelection(std::u16string insert, Source source, bool undoable);
    std::u16string Filtered(std::u16string insert, Source source) const;
    void TextChanged();
    void SetText(std::u16string text);
    void Select(std::size_t anchor, std::size_t caret);
    void MoveCaret(std::size_t caret, bool extend);

    LRESULT OnChar(char16_t character);
    LRESULT OnKeyDown(UINT key);
    void Copy() const;
    void Cut();
    void Paste();
    void Undo();
    LRESULT DialogCode(LPARAM message) const;

    // Layout.
    int LineHeight() const;
    int Width(std::u16string_view text) const;
    std::u16string Shown(std::size_t start, std::size_t length) const;
    RECT FormatRect() const;
    const std::vector<Line>& Lines();
    std::size_t LineOf(std::size_t index);
    // How far a line starts right of the formatting rectangle's left edge
    // (ES_CENTER, ES_RIGHT or WS_EX_RIGHT; 0 for left-aligned text).
    int AlignmentOffset(const Line& line) const;
    POINT PositionOf(std::size_t index);
    std::size_t IndexAt(POINT point);
    int VisibleLines() const;
    void ScrollCaretIntoView();
    void ScrollLines(int lines);
    void UpdateScrollBar();
    // One character back or on from `index`, a line break or a surrogate pair
    // counting as one.
    std::size_t StepBack(std::size_t index) const;
    std::size_t StepForward(std::size_t index) const;
    std::size_t WordStart(std::size_t index) const;
    std::size_t WordEnd(std::size_t index) const;

    void PaintLine(HDC dc, const Line& line, int y, COLORREF textColour);
    // The characters of `shown`, drawn from `x`, that reach into `rect` (with a few
    // on either side, for the shapes of joining letters), and where the first is drawn.
    struct VisibleRun {
        std::size_t begin;
        std::size_t end;
        int x;
    };
    VisibleRun VisiblePart(std::u16string_view shown, int x, const RECT& rect) const;

    std::u16string text_;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    std::size_t limit_;
    char16_t passwordChar_ = 0;
    bool modified_ = false;
    bool canUndo_ = false;
    std::u16string undoText_;
    std::size_t undoAnchor_ = 0;
    std::size_t undoCaret_ = 0;
    int leftMargin_ = 2;
    int rightMargin_ = 2;
    // Multi-line: the first line shown; single-line: the pixels scrolled left.
    int firstLine_ = 0;
    int scrolledPixels_ = 0;
    bool selecting_ = false;
    std::vector<Line> lines_;
    bool linesValid_ = false;
};

// EM_CHARFROMPOS's character without its 16-bit limit, for an edit control;
// for a window of another class, the low word of what EM_CHARFROMPOS answers.
std::size_t EditCharacterAt(HWND edit, POINT point);

} // namespace platform
