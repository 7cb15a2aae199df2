#pragma once

// An owner-drawn push button in the flat look: per-state colours (the six
// entries below, each following the flat look's colours until set), an icon
// at one size while the mouse is over it and another otherwise, or a bitmap
// with a transparent colour, placed against the text by the alignment; a
// rounded face while hot or pressed; transparent drawing over the parent
// while idle; a cursor of its own; and optionally a menu that drops down
// when it is clicked instead of the click reaching the parent.
// States: normal, hot (the mouse over it), pressed, disabled and focused.

#include "platform/ui/core/window_types.h"
#include "platform/ui/mfc/control_classes.h"

class CKitThemeHelper;
class IButtonMenuAction;

class CKitButton : public CButton {
public:
    enum ColourIndex {
        BTNST_COLOR_BK_IN = 0,
        BTNST_COLOR_FG_IN = 1,
        BTNST_COLOR_BK_OUT = 2,
        BTNST_COLOR_FG_OUT = 3,
        BTNST_COLOR_BK_FOCUS = 4,
        BTNST_COLOR_FG_FOCUS = 5,
        BTNST_MAX_COLORS = 6,
    };
    enum Alignment {
        ST_ALIGN_HORIZ = 0,       // picture left of the text
        ST_ALIGN_VERT = 1,        // picture above the text
        ST_ALIGN_HORIZ_RIGHT = 2, // picture right of the text
        ST_ALIGN_OVERLAP = 3,     // picture behind the text, both centred
        ST_ALIGN_VERT_BELOW = 4,  // picture below the text
        ST_ALIGN_PICTURE_ONLY = 5,
    };
    static constexpr int BTNST_OK = 0;
    static constexpr int BTNST_INVALIDINDEX = 1;
    static constexpr int BTNST_FAILEDMASK = 2;

    CKitButton();
    ~CKitButton() override;

    using CButton::Create;
    // An owner-drawn button (BS_OWNERDRAW is added to the style).
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int SetColor(int index, COLORREF colour, BOOL repaint = TRUE);
    int GetColor(int index, COLORREF* colour) const;
    // Back to following the flat look's colours.
    int SetDefaultColors(BOOL repaint = TRUE);

    // The program's icon resources at the given sizes (hot: while the mouse
    // is over the button); 0 for none.
    int SetIcon(UINT hotIcon, int hotWidth, int hotHeight, UINT normalIcon, int normalWidth, int normalHeight);
    // Icons the caller keeps.
    int SetIcon(HICON hot, HICON normal);
    // The sizes the icons were asked for, 0 x 0 without icons.
    SIZE GetHotIconSize() const { return hotSize_; }
    SIZE GetNormalIconSize() const { return normalSize_; }
    // Used for every state; pixels of `transparent` show the face below.
    int SetBitmap(HBITMAP bitmap, COLORREF transparent);
    int SetAlign(int alignment, BOOL repaint = TRUE);
    int GetAlign() const { return alignment_; }
    void SetRounded(bool rounded, BOOL repaint = TRUE);
    void DrawTransparent(BOOL repaint = TRUE);
    void SetTransparent(bool transparent, BOOL repaint = TRUE);
    bool IsTransparent() const { return transparent_; }
    // Forgets what was captured of the parent under the button; the next
    // transparent drawing shows the parent as it is then.
    void DropParentBackground();
    int SetBtnCursor(UINT cursorResource, BOOL repaint = TRUE);
    HCURSOR GetBtnCursor() const { return cursor_; }
    // Null: the button draws flat; otherwise as the helper says.
    void SetThemeHelper(CKitThemeHelper* theme);
    CKitThemeHelper* GetThemeHelper() const { return theme_; }
    int SetMenu(HMENU menu, CWnd* owner, int position, IButtonMenuAction* action, BOOL repaint = TRUE);

    bool IsHot() const { return hot_; }

    // Draws the button (the owner-draw operation); derived buttons may draw
    // more around it.
    virtual void DrawItem(LPDRAWITEMSTRUCT item);

    // Makes the button owner-drawn as it is attached.
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    // The colour of an entry as it draws now.
    COLORREF ColourOf(int index) const;

private:
    void Repaint(BOOL repaint);
    void FreeOwnIcons();
    void ShowMenu();
    void PaintFace(HDC dc, const RECT& rect, bool pressed, bool focused);
    void PaintContent(HDC dc, RECT rect, bool pressed, COLORREF ink);

    COLORREF colours_[BTNST_MAX_COLORS] = {};
    bool colourSet_[BTNST_MAX_COLORS] = {};
    HICON hotIcon_ = nullptr;
    HICON normalIcon_ = nullptr;
    SIZE hotSize_{};
    SIZE normalSize_{};
    bool ownIcons_ = false;
    HBITMAP bitmap_ = nullptr;
    COLORREF bitmapTransparent_ = CLR_NONE;
    int alignment_ = ST_ALIGN_HORIZ;
    bool rounded_ = false;
    bool transparent_ = false;
    bool hot_ = false;
    HCURSOR cursor_ = nullptr;
    CKitThemeHelper* theme_ = nullptr;
    HMENU menu_ = nullptr;
    CWnd* menuOwner_ = nullptr;
    int menuPosition_ = 0;
    IButtonMenuAction* menuAction_ = nullptr;
};
