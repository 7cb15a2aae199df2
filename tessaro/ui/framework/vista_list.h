#pragma once

// The program's report-view list: selected, drop-highlighted and hot cells
// painted with a soft vertical gradient, the row under the mouse tracked,
// a tool tip with the full text of the cell under the mouse, and every row
// with its own font and, optionally, its own text colour. Without the
// system's GradientFill the list looks like the plain list control.
//
// Each row's item data is the list's own record of it, so rows are inserted
// only through the InsertItem of this class, and callers keep their own
// value with SetItemData.

#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/gradient_painting.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

inline constexpr int CodeVistaListBadIndex = 0x10004;
// The colour argument that means the control's own text colour.
inline constexpr COLORREF VistaListTextColour = static_cast<COLORREF>(-1);

class CVistaList : public CListCtrl {
public:
    enum GradientKind { GradientSelected, GradientDrop, GradientHot };

    CVistaList();
    ~CVistaList() override;

    int InsertItem(const LVITEMW* item, CFont* font, COLORREF colour);
    int InsertItem(int index, LPCWSTR text, CFont* font = nullptr, COLORREF colour = VistaListTextColour);
    int InsertItem(int index, LPCWSTR text, int image, CFont* font = nullptr,
                   COLORREF colour = VistaListTextColour);
    int InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM lParam,
                   CFont* font, COLORREF colour);
    int CreateItemFont(int index, CFont* font, COLORREF colour);
    // Many rows in one pass (CListCtrl::InsertItems) in `colour`, each on its font of
    // `fonts` (none: all on the default font); an item's lParam is the caller's value
    // of its row, as SetItemData keeps it.
    int InsertItems(std::vector<LVROWW> rows, const std::vector<CFont*>& fonts, COLORREF colour,
                    const std::vector<DWORD_PTR>& textSources = {});
    // A row's text source: the caller's key, given at InsertItems, of what its
    // texts given as LPSTR_TEXTCALLBACKW are read from; it stays with the row
    // whatever values SetItemData gives it. From the item data the control hands
    // out (LVN_GETDISPINFO); 0 for none.
    DWORD_PTR TextSourceOf(LPARAM lParam) const;
    // The text source of the row at `index`; 0 for none.
    DWORD_PTR TextSourceAt(int index) const;
    // Every row's text source, in the rows' order.
    std::vector<DWORD_PTR> GetAllTextSources() const;

    BOOL SetItemText(int index, int subItem, LPCWSTR text);
    BOOL SetItemData(int index, DWORD_PTR value);
    DWORD_PTR GetItemData(int index) const;
    // Every row's value, and each row given one, in the rows' order: one message for all.
    std::vector<DWORD_PTR> GetAllItemData() const;
    void SetAllItemData(const std::vector<DWORD_PTR>& values);
    // The caller's value of a row, from the item data the control hands out
    // (sort callbacks, notifications); 0 for null.
    DWORD_PTR FilterLParam(LPARAM lParam) const;

    CFont* GetItemFont(int index) const;
    void SetItemFont(int index, CFont* font, COLORREF colour);
    int StrikeItem(int index, BOOL on);
    int BoldItem(int index, BOOL on);
    int ItalikItem(int index, BOOL on);
    // The changes those three make to a row's font.
    static void StrikeFont(LOGFONTW& font, BOOL on);
    static void BoldFont(LOGFONTW& font, BOOL on);
    static void ItalicFont(LOGFONTW& font, BOOL on);
    // 1 bold (weight exactly 1500), 2 italic, 8 struck out.
    int GetItemFontStyle(int index) const;
    CFont* GetDefaultFont() { return &defaultFont_; }
    void SetDefaultFont(CFont* font);
    CFont* AddOrFindFont(const LOGFONTW& font);
    CFont* AddOrFindFont(CFont* font);

    CImageList* SetImageList(CImageList* images, int kind);
    void CreateImageList(int height, int width);
    BOOL DeleteItem(int index);
    // Many rows out in one pass; `indices` strictly ascending.
    BOOL DeleteItems(const std::vector<int>& indices);
    void DeleteAllItemData();

    // Asked first on every custom-draw notification: TRUE lets the list
    // paint, FALSE leaves the notification and its result to the override.
    virtual BOOL OnCustomDrawEvent(NMHDR* header, LRESULT* result);
    INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const override;

    void OnMouseMove(UINT flags, POINT point);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    void OnCustomDraw(NMHDR* header, LRESULT* result);
    BOOL OnTooltipText(UINT id, NMHDR* header, LRESULT* result);

    // How many cached fonts the rows share (the default font not counted).
    std::size_t CachedFonts() const { return fonts_.size(); }

protected:
    LRESULT DrawItemDistant(HDC dc, int item, int subItem);
    // The cell painted with `text` in place of its own.
    LRESULT DrawItemDistant(HDC dc, int item, int subItem, const std::u16string& text);
    void PaintGradientRect(HDC dc, const RECT& rect, const std::u16string& text, int item, int subItem,
                           GradientKind kind, bool focused);
    void PaintSimpleText(HDC dc, const RECT& rect, int item, int subItem, const std::u16string& text, bool erase);

    DECLARE_MESSAGE_MAP()

private:
    struct ItemRecord {
        CFont* font = nullptr;
        COLORREF colour = 0;
        bool hasColour = false;
        DWORD_PTR value = 0;
        DWORD_PTR textSource = 0;
    };

    // What each cell of a row is painted with, asked of the list once for the row: taken
    // at the row's custom-draw stage, and again for a row or device context its cells do
    // not match.
    struct RowLook {
        HDC dc = nullptr;
        int item = -1;
        UINT state = 0;
        bool hot = false;
        bool focused = false;
        bool fullRow = false;
        int columns = 0;
        CImageList* normal = nullptr;
        SIZE icon{};
        DWORD view = 0;
        UINT reading = 0;
        COLORREF textColour = 0;
    };
    RowLook TakeLook(HDC dc, int item) const;
    const RowLook& LookOf(HDC dc, int item);

    // The rows' records, made in blocks (rows put in together share one): a record is
    // known by its address while its row lives, and a block goes with its last record.
    class Records {
    public:
        ItemRecord* Make(std::size_t count);
        ItemRecord* Find(const void* address) const;
        void Erase(const ItemRecord* record);
        void Clear() { blocks_.clear(); }

    private:
        struct Block {
            std::unique_ptr<ItemRecord[]> records;
            std::vector<bool> live;
            std::size_t alive = 0;
        };
        // By the address of their first record.
        std::map<std::uintptr_t, Block> blocks_;
    };

    // `count` records on `font` in `colour`, in one block.
    ItemRecord* NewRecords(std::size_t count, CFont* font, COLORREF colour);
    ItemRecord* NewRecord(CFont* font, COLORREF colour) { return NewRecords(1, font, colour); }
    ItemRecord* RecordOf(int index) const;
    ItemRecord* Known(LPARAM data) const;
    bool InRange(int index) const { return index >= 0 && index < GetItemCount(); }
    // Makes the row use `font` changed by `change`.
    int RestyleItem(int index, void (*change)(LOGFONTW&, BOOL), BOOL on);
    int Columns() const;

    COLORREF background_;
    DrawingEntries entries_;
    CImageList rowHeight_;
    CFont defaultFont_;
    // Item data is taken for a record only when it is one: a row inserted
    // past this class, or a value from elsewhere, holds something else.
    Records records_;
    std::list<std::unique_ptr<CFont>> fonts_;
    bool tracking_ = false;
    mutable LVHITTESTINFO hit_{};
    RowLook look_;
};
