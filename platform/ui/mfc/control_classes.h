#pragma once

// The MFC shapes of the standard controls (CStatic in cstatic.h): CWnd objects whose members send the
// control's messages (platform/ui/controls). Attach them to a dialog's item
// with DDX_Control or SubclassDlgItem, or make the window with Create.

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/mfc/cstatic.h"
#include "platform/ui/mfc/cwnd.h"

#include <string>

class CButton : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL highlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    HBITMAP SetBitmap(HBITMAP bitmap);
    HICON SetIcon(HICON icon);
};

class CEdit : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void GetSel(int& start, int& end) const;
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE);
    void LimitText(int limit = 0);
    void SetLimitText(UINT limit) { LimitText(static_cast<int>(limit)); }
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    void SetPasswordChar(WCHAR character);
    WCHAR GetPasswordChar() const;
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    BOOL CanUndo() const;
    BOOL Undo();
    void EmptyUndoBuffer();
    void Copy();
    void Cut();
    void Paste();
    void Clear();
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int index = -1) const;
    int LineFromChar(int index = -1) const;
    std::u16string GetLine(int line) const;
    int CharFromPos(POINT point) const;
    POINT PosFromChar(UINT index) const;
    void GetRect(LPRECT rect) const;
    void LineScroll(int lines, int chars = 0);
    int GetFirstVisibleLine() const;
    void SetMargins(UINT left, UINT right);
};

// What a list box and a combo box share: items with texts and values, a
// selection and searches, each reached by the class's own message.
struct ItemListMessages {
    UINT add, insert, remove, reset, count, getSelection, setSelection, textLength, getData,
        setData, find, findExact, select, getItemHeight, setItemHeight;
};

inline constexpr ItemListMessages ListBoxMessages{
    LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT, LB_GETCURSEL,
    LB_SETCURSEL, LB_GETTEXTLEN, LB_GETITEMDATA, LB_SETITEMDATA, LB_FINDSTRING, LB_FINDSTRINGEXACT,
    LB_SELECTSTRING, LB_GETITEMHEIGHT, LB_SETITEMHEIGHT};

inline constexpr ItemListMessages ComboBoxMessages{
    CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT, CB_GETCURSEL,
    CB_SETCURSEL, CB_GETLBTEXTLEN, CB_GETITEMDATA, CB_SETITEMDATA, CB_FINDSTRING, CB_FINDSTRINGEXACT,
    CB_SELECTSTRING, CB_GETITEMHEIGHT, CB_SETITEMHEIGHT};

class CItemListWnd : public CWnd {
public:
    int AddString(LPCWSTR text);
    int InsertString(int index, LPCWSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int FindString(int after, LPCWSTR text) const;
    int FindStringExact(int after, LPCWSTR text) const;
    int SelectString(int after, LPCWSTR text);
    int GetItemHeight(int index) const;
    int SetItemHeight(int index, UINT height);

protected:
    explicit CItemListWnd(const ItemListMessages& messages) : messages_(messages) {}

    int Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    static WPARAM Index(int index) { return static_cast<WPARAM>(index); }
    static LPARAM Text(LPCWSTR text) { return reinterpret_cast<LPARAM>(text); }
    // The item's text; empty for an index out of range.
    std::u16string ItemText(UINT textMessage, int index) const;

private:
    const ItemListMessages& messages_;
};

class CListBox : public CItemListWnd {
public:
    CListBox() : CItemListWnd(ListBoxMessages) {}
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    std::u16string GetText(int index) const { return ItemText(LB_GETTEXT, index); }
    int GetTextLen(int index) const { return Send(LB_GETTEXTLEN, Index(index)); }
    int GetSel(int index) const;
    int SetSel(int index, BOOL select = TRUE);
    int GetSelCount() const;
    int GetSelItems(int count, int* items) const;
    int GetTopIndex() const;
    int SetTopIndex(int index);
    int GetItemRect(int index, LPRECT rect) const;
};

class CComboBox : public CItemListWnd {
public:
    CComboBox() : CItemListWnd(ComboBoxMessages) {}
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void GetLBText(int index, std::u16string& text) const { text = ItemText(CB_GETLBTEXT, index); }
    int GetLBTextLen(int index) const { return Send(CB_GETLBTEXTLEN, Index(index)); }
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
    void GetDroppedControlRect(LPRECT rect) const;
    int SetDroppedWidth(UINT width);
    int GetDroppedWidth() const;
    BOOL SetMinVisibleItems(int count);
    int GetMinVisible() const;
    DWORD GetEditSel() const;
    BOOL SetEditSel(int start, int end);
    BOOL LimitText(int limit);
};

class CProgressCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
    COLORREF SetBarColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    BOOL SetMarquee(BOOL on, int interval);
};

class CScrollBar : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetScrollPos() const;
    int SetScrollPos(int position, BOOL redraw = TRUE);
    void GetScrollRange(int* minimum, int* maximum) const;
    void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE);
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL);
    BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH);
    void ShowScrollBar(BOOL show = TRUE);
};
