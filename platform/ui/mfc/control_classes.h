#pragma once

// The MFC shapes of the standard controls (CStatic in cstatic.h): CWnd objects whose members send the
// control's messages (platform/ui/controls). Attach them to a dialog's item
// with DDX_Control or SubclassDlgItem, or make the window with Create.

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/mfc/cstatic.h"
#include "platform/ui/mfc/cwnd.h"

#include <string>
#include <vector>

class CImageList;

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

class CHeaderCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const;
    int InsertItem(int index, HDITEMW* item);
    BOOL DeleteItem(int index);
    BOOL GetItem(int index, HDITEMW* item) const;
    BOOL SetItem(int index, HDITEMW* item);
    BOOL GetItemRect(int index, LPRECT rect) const;
    int OrderToIndex(int order) const;
};

class CListCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertColumn(int index, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int index);
    int GetColumnWidth(int index) const;
    BOOL SetColumnWidth(int index, int width);
    int InsertItem(const LVITEMW* item);
    int InsertItem(int index, LPCWSTR text);
    BOOL SetItem(const LVITEMW* item);
    BOOL GetItem(LVITEMW* item) const;
    BOOL SetItemText(int index, int column, LPCWSTR text);
    std::u16string GetItemText(int index, int column) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const;
    // The check box of LVS_EX_CHECKBOXES.
    BOOL SetCheck(int index, BOOL check = TRUE);
    BOOL GetCheck(int index) const;
    BOOL DeleteItem(int index);
    // Many rows in or out in one pass: each item's iItem is the row it becomes, the
    // rows deleted are given by their present indices; both strictly ascending.
    int InsertItems(const std::vector<LVROWW>& rows);
    BOOL DeleteItems(const std::vector<int>& indices);
    // The rows in a new order: `order` holds, for each place, the present index of its row.
    BOOL SetItemOrder(const std::vector<int>& order);
    // Every row's item data, in the rows' order, in one message.
    std::vector<DWORD_PTR> GetAllItemData() const;
    // One column's text of every row, in the rows' order, in one message.
    std::vector<std::u16string> GetColumnTexts(int column) const;
    // One column's texts of the rows from the first on (null: the row's stays), in one message.
    BOOL SetColumnTexts(int column, const std::vector<LPCWSTR>& texts);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetNextItem(int start, int flags) const;
    UINT GetSelectedCount() const;
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR parameter);
    BOOL EnsureVisible(int index, BOOL partialOk);
    // The in-place editor, or null when the parent refused the edit.
    HWND EditLabel(int index);
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    HWND GetHeaderCtrl() const;
    int SetHotItem(int index);
    int GetHotItem() const;
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
    // LVIR_BOUNDS, LVIR_ICON or LVIR_LABEL of one cell.
    BOOL GetSubItemRect(int index, int column, int code, RECT& rect) const;
    int HitTest(POINT point, UINT* flags = nullptr) const;
    COLORREF GetTextColor() const;
    BOOL SetTextColor(COLORREF colour);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    // LVSIL_NORMAL, LVSIL_SMALL or LVSIL_STATE; the list does not own the
    // images. Answers the list it replaces (a temporary wrapper), or null.
    CImageList* SetImageList(CImageList* images, int kind);
    CImageList* GetImageList(int kind) const;
};

class CTreeCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert);
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();
    BOOL GetItem(TVITEMW* item) const;
    BOOL SetItem(TVITEMW* item);
    std::u16string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCWSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    // The check box of TVS_CHECKBOXES.
    BOOL GetCheck(HTREEITEM item) const;
    BOOL SetCheck(HTREEITEM item, BOOL check = TRUE);
    BOOL ItemHasChildren(HTREEITEM item) const;
    HTREEITEM GetNextItem(HTREEITEM item, UINT relation) const;
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    // False when the parent refused the change.
    BOOL SelectItem(HTREEITEM item);
    BOOL SelectDropTarget(HTREEITEM item);
    BOOL Expand(HTREEITEM item, UINT code);
    UINT GetCount() const;
    BOOL EnsureVisible(HTREEITEM item);
    BOOL SortChildren(HTREEITEM item);
    // A picture of the item to drag (TVM_CREATEDRAGIMAGE); the caller deletes
    // it, which destroys its list. Null for an item the tree does not hold.
    CImageList* CreateDragImage(HTREEITEM item);
    // The in-place editor, or null when the parent refused the edit.
    HWND EditLabel(HTREEITEM item);
    HTREEITEM HitTest(POINT point, UINT* flags = nullptr) const;
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;
    HIMAGELIST SetImageList(HIMAGELIST images, int kind);
    // TVSIL_NORMAL or TVSIL_STATE; as CListCtrl::SetImageList.
    CImageList* SetImageList(CImageList* images, int kind);
    CImageList* GetImageList(int kind) const;
    COLORREF GetTextColor() const;
    COLORREF SetTextColor(COLORREF colour);
};
