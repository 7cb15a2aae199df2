/*
 * Gives every row inserted through this class a record with its font, colour, caller's value and
 * text source, and stores the record's address as the control's item data. An address read back is
 * looked up in records_ before it is used, so item data from elsewhere is never dereferenced.
 * Custom draw takes one RowLook per row and paints the row's cells from it, while the mouse
 * handlers keep the hot row that the look reads. Rows share fonts through a cache, which holds its
 * fonts until DeleteAllItemData empties it.
 */
#include "tessaro/ui/framework/vista_list.h"

#include "platform/text/encoding.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <cstring>

namespace {

// These are bits of GetItemFontStyle's result: a row both bold and struck out gives 1 + 8 = 9.
constexpr int StyleBold = 1;
constexpr int StyleItalic = 2;
constexpr int StyleStruck = 8;
// BoldFont writes this weight and GetItemFontStyle tests for exactly it, so a font brought in with
// FW_BOLD (700) is not reported as bold.
constexpr LONG BoldWeight = 1500;
constexpr LONG NormalWeight = 400;
constexpr BYTE AnsiCharset = 0;

// The description starts zeroed, so bytes that GetLogFont leaves unset still compare equal in
// AddOrFindFont's memcmp.
LOGFONTW LogFontOf(CFont* font) {
    LOGFONTW description{};
    font->GetLogFont(&description);
    return description;
}

// The two RECT corners of a gradient over `rect`.
void FillVertical(platform::GradientFillFunction fill, HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
    FillGradientBetween(fill, dc, POINT{rect.left, rect.top}, top, POINT{rect.right, rect.bottom}, bottom);
}

} // namespace

BEGIN_MESSAGE_MAP(CVistaList, CListCtrl)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, &CVistaList::OnMouseLeave)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CVistaList::OnCustomDraw)
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CVistaList::OnTooltipText)
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFF, &CVistaList::OnTooltipText)
END_MESSAGE_MAP()

CVistaList::CVistaList() : background_(GetSysColor(COLOR_WINDOW)) {
    rowHeight_.Create(1, 17, ILC_COLOR8 | ILC_MASK, 0, 1);
    defaultFont_.Attach(CreateFontW(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, AnsiCharset, 0, 0, 0, 0, u"Tahoma"));
}

CVistaList::~CVistaList() = default;

// The record goes to the index the control returns, which can differ from the one asked for, as in
// a sorted list. The row's item data then belongs to the record, so callers set their own value
// with SetItemData afterwards.
int CVistaList::InsertItem(const LVITEMW* item, CFont* font, COLORREF colour) {
    const int index = CListCtrl::InsertItem(item);
    if (index >= 0)
        CreateItemFont(index, font, colour);
    return index;
}

int CVistaList::InsertItem(int index, LPCWSTR text, CFont* font, COLORREF colour) {
    const int inserted = CListCtrl::InsertItem(index, text);
    if (inserted >= 0)
        CreateItemFont(inserted, font, colour);
    return inserted;
}

int CVistaList::InsertItem(int index, LPCWSTR text, int image, CFont* font, COLORREF colour) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0, font, colour);
}

int CVistaList::InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image,
                           LPARAM lParam, CFont* font, COLORREF colour) {
    LVITEMW item{};
    item.mask = mask;
    item.iItem = index;
    // LVITEMW has no const text pointer because the same structure also receives text; inserting
    // only reads it.
    item.pszText = const_cast<LPWSTR>(text);
    item.state = state;
    item.stateMask = stateMask;
    item.iImage = image;
    item.lParam = lParam;
    return InsertItem(&item, font, colour);
}

// The records lie side by side in one allocation, so Find can work out a record's index from its
// address. Moving the block into the map moves only the owning pointer, and the address returned
// stays valid.
CVistaList::ItemRecord* CVistaList::Records::Make(std::size_t count) {
    Block block;
    block.records = std::make_unique<ItemRecord[]>(count);
    block.live.assign(count, true);
    block.alive = count;
    ItemRecord* first = block.records.get();
    blocks_.emplace(reinterpret_cast<std::uintptr_t>(first), std::move(block));
    return first;
}

// Compares addresses as numbers and never reads through the one given, so any item data may be
// passed in. For example, with blocks at 1000 and 5000 and records of 32 bytes, address 1064 makes
// upper_bound give the block at 5000; one step back is the block at 1000, the offset is 64 and the
// index is 2.
CVistaList::ItemRecord* CVistaList::Records::Find(const void* address) const {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    auto block = blocks_.upper_bound(at);
    // Address 0, which stands for a row without item data, ends here because no block starts at or
    // below it.
    if (block == blocks_.begin())
        return nullptr;
    --block;
    const std::uintptr_t offset = at - block->first;
    const std::size_t index = offset / sizeof(ItemRecord);
    // Refuses an address in the middle of a record, one beyond the end of the block, and one whose
    // record has been erased while others in its block live on.
    if (offset % sizeof(ItemRecord) != 0 || index >= block->second.live.size() || !block->second.live[index])
        return nullptr;
    return &block->second.records[index];
}

// Null and already erased records are ignored, so callers may pass on whatever Known gave them.
// The slot is only marked as dead, because the other records in the block must keep their
// addresses.
void CVistaList::Records::Erase(const ItemRecord* record) {
    if (Find(record) == nullptr)
        return;
    // Find has just shown that a block starts at or below this address, so std::prev cannot step
    // in front of the first one.
    auto block = std::prev(blocks_.upper_bound(reinterpret_cast<std::uintptr_t>(record)));
    block->second.live[static_cast<std::size_t>(record - block->second.records.get())] = false;
    if (--block->second.alive == 0)
        blocks_.erase(block);
}

CVistaList::ItemRecord* CVistaList::NewRecords(std::size_t count, CFont* font, COLORREF colour) {
    ItemRecord* made = records_.Make(count);
    for (std::size_t k = 0; k < count; ++k) {
        made[k].font = font;
        made[k].colour = colour;
        // A row without a colour of its own is painted in the control's text colour as read at
        // paint time, so it follows later changes of that colour.
        made[k].hasColour = colour != VistaListTextColour;
    }
    return made;
}

int CVistaList::CreateItemFont(int index, CFont* font, COLORREF colour) {
    if (index < 0)
        return CodeVistaListBadIndex;
    ItemRecord* made = NewRecord(font != nullptr ? AddOrFindFont(font) : &defaultFont_, colour);
    // The base class call is needed here: this class's SetItemData writes into an existing record,
    // and a new row has none yet.
    CListCtrl::SetItemData(index, reinterpret_cast<DWORD_PTR>(made));
    return 0;
}

int CVistaList::InsertItems(std::vector<LVROWW> rows, const std::vector<CFont*>& fonts,
                            COLORREF colour, const std::vector<DWORD_PTR>& textSources) {
    // Returns before Make, because a block of no records would never be freed by Erase.
    if (rows.empty())
        return CListCtrl::InsertItems(rows);
    // Rows share a few fonts: each is looked up in the cache once.
    std::unordered_map<CFont*, CFont*> cached{{nullptr, &defaultFont_}};
    // The records are made before the rows go in, so each row arrives with its record as item data
    // and needs no second message to set it.
    ItemRecord* made = NewRecords(rows.size(), &defaultFont_, colour);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // A list of fonts shorter than the rows is allowed: the rows beyond its end get the
        // default font, just as missing text sources become 0.
        CFont* font = k < fonts.size() ? fonts[k] : nullptr;
        auto found = cached.find(font);
        if (found == cached.end())
            found = cached.emplace(font, AddOrFindFont(font)).first;
        ItemRecord* record = &made[k];
        record->font = found->second;
        LVITEMW& item = rows[k].item;
        // The caller's value is saved before lParam is reused for the record's address. Without
        // LVIF_PARAM in the mask lParam means nothing, so the value is 0.
        record->value = (item.mask & LVIF_PARAM) != 0 ? static_cast<DWORD_PTR>(item.lParam) : 0;
        record->textSource = k < textSources.size() ? textSources[k] : 0;
        item.mask |= LVIF_PARAM;
        item.lParam = reinterpret_cast<LPARAM>(record);
    }
    const int inserted = CListCtrl::InsertItems(rows);
    // A failed insert gives its records back. Erasing the last one frees the whole block, so made
    // must not be used after this loop.
    if (inserted < 0)
        for (std::size_t k = 0; k < rows.size(); ++k)
            records_.Erase(&made[k]);
    return inserted;
}

CVistaList::ItemRecord* CVistaList::Known(LPARAM data) const {
    return records_.Find(reinterpret_cast<const void*>(data));
}

CVistaList::ItemRecord* CVistaList::RecordOf(int index) const {
    // A row that is not there has no item data (0), and 0 is no record.
    return Known(static_cast<LPARAM>(CListCtrl::GetItemData(index)));
}

BOOL CVistaList::SetItemText(int index, int subItem, LPCWSTR text) {
    return CListCtrl::SetItemText(index, subItem, text);
}

// Changes only the record; the control's item data stays the record's address. FALSE means that
// the row does not exist or holds no record.
BOOL CVistaList::SetItemData(int index, DWORD_PTR value) {
    ItemRecord* record = RecordOf(index);
    if (record == nullptr)
        return FALSE;
    record->value = value;
    return TRUE;
}

DWORD_PTR CVistaList::GetItemData(int index) const {
    const ItemRecord* record = RecordOf(index);
    return record != nullptr ? record->value : 0;
}

// The base class returns the raw record addresses, which are replaced in place by the callers'
// values; a row without a record gives 0.
std::vector<DWORD_PTR> CVistaList::GetAllItemData() const {
    std::vector<DWORD_PTR> values = CListCtrl::GetAllItemData();
    for (DWORD_PTR& value : values)
        value = FilterLParam(static_cast<LPARAM>(value));
    return values;
}

// Rows beyond the end of values keep what they had, and values beyond the last row are ignored.
// The new values go straight into the records, so the control is not told of them.
void CVistaList::SetAllItemData(const std::vector<DWORD_PTR>& values) {
    const std::vector<DWORD_PTR> data = CListCtrl::GetAllItemData();
    for (std::size_t row = 0; row < data.size() && row < values.size(); ++row)
        if (ItemRecord* record = Known(static_cast<LPARAM>(data[row])))
            record->value = values[row];
}

DWORD_PTR CVistaList::TextSourceOf(LPARAM lParam) const {
    const ItemRecord* record = Known(lParam);
    return record != nullptr ? record->textSource : 0;
}

DWORD_PTR CVistaList::TextSourceAt(int index) const {
    return TextSourceOf(static_cast<LPARAM>(CListCtrl::GetItemData(index)));
}

std::vector<DWORD_PTR> CVistaList::GetAllTextSources() const {
    std::vector<DWORD_PTR> sources = CListCtrl::GetAllItemData();
    for (DWORD_PTR& source : sources)
        source = TextSourceOf(static_cast<LPARAM>(source));
    return sources;
}

DWORD_PTR CVistaList::FilterLParam(LPARAM lParam) const {
    const ItemRecord* record = Known(lParam);
    return record != nullptr ? record->value : 0;
}

CFont* CVistaList::GetItemFont(int index) const {
    const ItemRecord* record = RecordOf(index);
    return record != nullptr ? record->font : nullptr;
}

// The record is changed in place, so the row's value and text source are kept. Nothing is
// invalidated here; the new look shows at the next repaint.
void CVistaList::SetItemFont(int index, CFont* font, COLORREF colour) {
    ItemRecord* record = RecordOf(index);
    if (record == nullptr)
        return;
    record->font = font != nullptr ? AddOrFindFont(font) : &defaultFont_;
    record->colour = colour;
    record->hasColour = colour != VistaListTextColour;
}

// Works on a copy of the font's description, because the font itself may be shared with other
// rows, and then takes the matching font from the cache. A row that was on the default font moves
// to a cached one and no longer follows SetDefaultFont.
int CVistaList::RestyleItem(int index, void (*change)(LOGFONTW&, BOOL), BOOL on) {
    if (!InRange(index))
        return CodeVistaListBadIndex;
    ItemRecord* record = RecordOf(index);
    if (record == nullptr)
        return 0;
    LOGFONTW description = LogFontOf(record->font);
    change(description, on);
    record->font = AddOrFindFont(description);
    return 0;
}

void CVistaList::StrikeFont(LOGFONTW& font, BOOL on) {
    font.lfStrikeOut = on ? 1 : 0;
}

// Switching bold off gives weight 400 whatever the weight was before, so a row of weight 700 does
// not return to 700.
void CVistaList::BoldFont(LOGFONTW& font, BOOL on) {
    font.lfWeight = on ? BoldWeight : NormalWeight;
}

void CVistaList::ItalicFont(LOGFONTW& font, BOOL on) {
    font.lfItalic = on ? 1 : 0;
}

int CVistaList::StrikeItem(int index, BOOL on) {
    return RestyleItem(index, StrikeFont, on);
}

int CVistaList::BoldItem(int index, BOOL on) {
    return RestyleItem(index, BoldFont, on);
}

int CVistaList::ItalikItem(int index, BOOL on) {
    return RestyleItem(index, ItalicFont, on);
}

int CVistaList::GetItemFontStyle(int index) const {
    const ItemRecord* record = RecordOf(index);
    if (record == nullptr)
        return 0;
    const LOGFONTW font = LogFontOf(record->font);
    return (font.lfWeight == BoldWeight ? StyleBold : 0) | (font.lfItalic != 0 ? StyleItalic : 0) |
           (font.lfStrikeOut != 0 ? StyleStruck : 0);
}

void CVistaList::SetDefaultFont(CFont* font) {
    if (font == nullptr)
        return;
    // Read before the old font is deleted, since the caller may pass the very object that
    // GetDefaultFont returns.
    const LOGFONTW description = LogFontOf(font);
    // The object stays the same, so every row on the default font follows.
    defaultFont_.DeleteObject();
    defaultFont_.CreateFontIndirect(&description);
}

// Fonts match only when every byte of their descriptions does. Records keep bare pointers to the
// cached fonts, so each CFont is held by its own unique_ptr and does not move when the cache
// grows.
CFont* CVistaList::AddOrFindFont(const LOGFONTW& font) {
    for (const auto& cached : fonts_) {
        const LOGFONTW description = LogFontOf(cached.get());
        if (std::memcmp(&description, &font, sizeof(LOGFONTW)) == 0)
            return cached.get();
    }
    auto made = std::make_unique<CFont>();
    made->CreateFontIndirect(&font);
    return fonts_.emplace_back(std::move(made)).get();
}

// Only the description is taken from font, so the rows never depend on how long the caller keeps
// its own object.
CFont* CVistaList::AddOrFindFont(CFont* font) {
    return AddOrFindFont(LogFontOf(font));
}

CImageList* CVistaList::SetImageList(CImageList* images, int kind) {
    return CListCtrl::SetImageList(images, kind);
}

// In report view the height of the small images sets the height of the rows, so an image list
// without any images is enough to set it. Note the order: this method takes the height first,
// Create the width.
void CVistaList::CreateImageList(int height, int width) {
    rowHeight_.DeleteImageList();
    rowHeight_.Create(width, height, ILC_COLOR8 | ILC_MASK, 0, 1);
    CListCtrl::SetImageList(&rowHeight_, LVSIL_SMALL);
}

// The record is looked up first, because after the deletion the index belongs to the next row. It
// is erased last, so handlers called during the deletion can still read the row's value through
// FilterLParam.
BOOL CVistaList::DeleteItem(int index) {
    ItemRecord* record = RecordOf(index);
    const BOOL deleted = CListCtrl::DeleteItem(index);
    if (deleted && record != nullptr)
        records_.Erase(record);
    return deleted;
}

// The records are collected while the indices still match the rows. Indices out of range are left
// out here, and rows without a record add a null that Erase ignores.
BOOL CVistaList::DeleteItems(const std::vector<int>& indices) {
    const std::vector<DWORD_PTR> data = CListCtrl::GetAllItemData();
    std::vector<const ItemRecord*> gone;
    gone.reserve(indices.size());
    for (const int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < data.size())
            gone.push_back(Known(static_cast<LPARAM>(data[static_cast<std::size_t>(index)])));
    const BOOL deleted = CListCtrl::DeleteItems(indices);
    if (deleted)
        for (const ItemRecord* record : gone)
            records_.Erase(record);
    return deleted;
}

// The records go before the rows, so a handler that runs during DeleteAllItems finds no record for
// the old addresses and gets 0 or null. The fonts can go only because no record is left to point
// at them.
void CVistaList::DeleteAllItemData() {
    records_.Clear();
    fonts_.clear();
    DeleteAllItems();
}

BOOL CVistaList::OnCustomDrawEvent(NMHDR*, LRESULT*) {
    return TRUE;
}

void CVistaList::OnCustomDraw(NMHDR* header, LRESULT* result) {
    if (!OnCustomDrawEvent(header, result))
        return;
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Drops the look of the previous paint pass, which could otherwise be reused when the same
        // device context and row come up again after the row's state has changed.
        look_ = RowLook{};
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        // The row's state is read once here for all its cells. The answer below has the same value
        // as CDRF_NOTIFYSUBITEMDRAW, so at this stage it makes the control ask for each cell.
        look_ = TakeLook(draw->nmcd.hdc, static_cast<int>(draw->nmcd.dwItemSpec));
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        *result = DrawItemDistant(draw->nmcd.hdc, static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem);
        return;
    default:
        *result = CDRF_DODEFAULT;
        return;
    }
}

LRESULT CVistaList::DrawItemDistant(HDC dc, int item, int subItem) {
    return DrawItemDistant(dc, item, subItem, GetItemText(item, subItem));
}

// Selection wins over the drop highlight, and that over the hot row, so a selected row under the
// mouse keeps its selected look. Without a label rectangle or the system's GradientFill the cell
// is left to the control; otherwise CDRF_SKIPDEFAULT keeps the control from drawing over it.
LRESULT CVistaList::DrawItemDistant(HDC dc, int item, int subItem, const std::u16string& text) {
    RECT rect{};
    if (!GetSubItemRect(item, subItem, LVIR_LABEL, rect) || entries_.GradientFill() == nullptr)
        return CDRF_DODEFAULT;
    const RowLook& look = LookOf(dc, item);
    if ((look.state & LVIS_SELECTED) != 0)
        PaintGradientRect(dc, rect, text, item, subItem, GradientSelected, look.focused);
    else if ((look.state & LVIS_DROPHILITED) != 0)
        PaintGradientRect(dc, rect, text, item, subItem, GradientDrop, look.focused);
    else if (look.hot)
        PaintGradientRect(dc, rect, text, item, subItem, GradientHot, look.focused);
    else
        PaintSimpleText(dc, rect, item, subItem, text, true);
    return CDRF_SKIPDEFAULT;
}

CVistaList::RowLook CVistaList::TakeLook(HDC dc, int item) const {
    RowLook look;
    look.dc = dc;
    look.item = item;
    look.state = GetItemState(item, LVIS_SELECTED | LVIS_DROPHILITED);
    look.hot = GetHotItem() == item;
    look.focused = ::GetFocus() == m_hWnd;
    look.fullRow = (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0;
    look.columns = Columns();
    look.normal = GetImageList(LVSIL_NORMAL);
    // An image list whose icon size cannot be read counts as none, so the painting code has only
    // to test normal for null.
    if (look.normal != nullptr && !ImageList_GetIconSize(*look.normal, reinterpret_cast<int*>(&look.icon.cx),
                                                         reinterpret_cast<int*>(&look.icon.cy)))
        look.normal = nullptr;
    look.view = GetStyle() & LVS_TYPEMASK;
    // Right-to-left languages read the cell from its right edge.
    look.reading = (GetExStyle() & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL)) != 0 ? DT_RTLREADING | DT_RIGHT : 0;
    look.textColour = GetTextColor();
    return look;
}

// Cells drawn after their row's stage find the look already taken. The reference is to look_
// itself, so a call for another row or device context changes what an earlier caller still holds.
const CVistaList::RowLook& CVistaList::LookOf(HDC dc, int item) {
    if (look_.dc != dc || look_.item != item)
        look_ = TakeLook(dc, item);
    return look_;
}

// A control without a header, as in the views that have no columns, counts as having 0.
int CVistaList::Columns() const {
    HWND header = GetHeaderCtrl();
    return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void CVistaList::PaintGradientRect(HDC dc, const RECT& rect, const std::u16string& text, int item, int subItem,
                                   GradientKind kind, bool focused) {
    const int saved = SaveDC(dc);
    SetBkColor(dc, background_);
    const RowLook& look = LookOf(dc, item);
    const bool fullRow = look.fullRow;
    const int columns = look.columns;
    COLORREF top = focused ? FocusedTopColour : UnfocusedTopColour;
    COLORREF bottom = focused ? FocusedBottomColour : UnfocusedBottomColour;
    // The drop highlight looks the same with or without the focus, unlike the selection, whose two
    // colours both depend on it.
    if (kind == GradientDrop) {
        top = DropTopColour;
        bottom = FocusedBottomColour;
    } else if (kind == GradientHot) {
        top = HotTopColour;
        bottom = entries_.HotBottomColour();
    }
    RECT gradient = rect;
    if (subItem == 0) {
        FillWithBackground(dc, RECT{rect.left - 1, rect.top, rect.right, rect.bottom});
        gradient.right += 1;
    } else if (subItem <= columns - 2) {
        // Inner cells are widened by one pixel on both sides so that the gradients of neighbouring
        // cells meet. With 4 columns these are cells 1 and 2, while cell 3, the last, keeps its
        // own rectangle.
        gradient.left -= 1;
        gradient.right += 1;
    } else {
        FillWithBackground(dc, rect);
    }
    // Without full-row selection only the first cell shows the gradient.
    if (subItem == 0 || fullRow)
        FillVertical(entries_.GradientFill(), dc, gradient, top, bottom);
    // Passes false for erase, because filling the background now would wipe out the gradient just
    // drawn.
    PaintSimpleText(dc, rect, item, subItem, text, false);
    RestoreDC(dc, saved);
}

void CVistaList::PaintSimpleText(HDC dc, const RECT& rect, int item, int subItem, const std::u16string& text,
                                 bool erase) {
    // Restoring this state at the end also takes the row's font out of the device context, so that
    // the font is not still selected there when it is deleted later.
    const int saved = SaveDC(dc);
    SetBkColor(dc, background_);
    const RowLook& look = LookOf(dc, item);
    CImageList* normal = look.normal;
    const SIZE icon = look.icon;
    if (erase)
        FillWithBackground(dc, RECT{rect.left, rect.top, rect.right + 2, rect.bottom});
    const DWORD view = look.view;
    if (subItem == 0 && normal != nullptr) {
        LVITEMW image{};
        image.mask = LVIF_IMAGE;
        image.iItem = item;
        GetItem(&image);
        const int x = view == LVS_ICON ? (rect.left + rect.right) / 2 - icon.cx : rect.left + 1;
        ImageList_Draw(*normal, image.iImage, dc, x, rect.top + 1, ILD_TRANSPARENT);
    }
    // Asked per cell: a parent asked for a cell's text may have deleted the row.
    const ItemRecord* record = RecordOf(item);
    if (!text.empty() && record != nullptr) {
        RECT area = rect;
        if (view == LVS_REPORT) {
            if (subItem == 0 && normal != nullptr)
                area.left += icon.cx + 6;
        } else if (view == LVS_ICON) {
            // In icon view the text stands below the image, so the area moves down instead of to
            // the right.
            area.top += icon.cy;
        } else if (normal != nullptr) {
            area.left += icon.cx + 6;
        }
        // With a 16-pixel icon in a cell that starts at 100, the image covers 101 to 117 and the
        // text starts at 100 + 16 + 6 + 4 = 126.
        area.left += 4;
        area.right -= 2;
        SetBkMode(dc, TRANSPARENT);
        SelectObject(dc, *record->font);
        ::SetTextColor(dc, record->hasColour ? record->colour : look.textColour);
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter, and
        // DT_VCENTER works only together with DT_SINGLELINE.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | look.reading);
    }
    RestoreDC(dc, saved);
}

void CVistaList::OnMouseMove(UINT flags, POINT point) {
    const int hit = HitTest(point);
    const int hot = GetHotItem();
    // Repaints only when the mouse reaches another row, not at every move within one.
    if (hit != hot) {
        RECT changed{};
        // Either row may be -1, for no row, and is then skipped. The union also covers the rows
        // between the two: going from row 2 to row 5 repaints rows 2 to 5.
        for (const int row : {hot, hit}) {
            RECT bounds{};
            if (row >= 0 && GetItemRect(row, &bounds, LVIR_BOUNDS))
                UnionRect(&changed, &changed, &bounds);
        }
        // Must come before UpdateWindow, which paints at once and reads the hot row through
        // TakeLook.
        SetHotItem(hit);
        if (!IsRectEmpty(&changed))
            InvalidateRect(&changed, FALSE);
        UpdateWindow();
    }
    // A leave request is used up when WM_MOUSELEAVE arrives, so it is made once per visit of the
    // mouse and OnMouseLeave clears the flag for the next.
    if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        tracking_ = true;
    }
    CListCtrl::OnMouseMove(flags, point);
}

LRESULT CVistaList::OnMouseLeave(WPARAM, LPARAM) {
    tracking_ = false;
    RECT bounds{};
    const int hot = GetHotItem();
    // The row's bounds are invalidated while it is still known as the hot one; the repaint itself
    // waits until the hot row has been cleared.
    if (hot >= 0 && GetItemRect(hot, &bounds, LVIR_BOUNDS))
        InvalidateRect(&bounds, FALSE);
    SetHotItem(-1);
    UpdateWindow();
    return 1;
}

INT_PTR CVistaList::OnToolHitTest(POINT point, TOOLINFOW* info) const {
    // The cell found here is kept in hit_, because OnTooltipText, called later for the text, reads
    // the row and column from it.
    hit_ = LVHITTESTINFO{};
    hit_.pt = point;
    const auto self = const_cast<CVistaList*>(this);
    self->SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit_));
    if (hit_.iItem < 0)
        return -1;
    self->SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit_));
    RECT cell{};
    GetSubItemRect(hit_.iItem, hit_.iSubItem, LVIR_LABEL, cell);
    info->hwnd = m_hWnd;
    // Every cell needs its own id, so that the tip changes as the mouse goes from cell to cell.
    // Row 3, column 2 gives (3 * 1024 + 2) + 1 = 3075, and the added 1 keeps row 0, column 0 away
    // from 0, which OnTooltipText turns down.
    info->uId = static_cast<UINT_PTR>(((hit_.iItem << 10) | (hit_.iSubItem & 0x3FF)) + 1);
    // Makes the tool tip ask for its text when it is about to show, which leads to OnTooltipText.
    info->lpszText = LPSTR_TEXTCALLBACKW;
    info->rect = cell;
    return hit_.iItem;
}

BOOL CVistaList::OnTooltipText(UINT, NMHDR* header, LRESULT* result) {
    if (header->idFrom == 0)
        return FALSE;
    const std::u16string text = GetItemText(hit_.iItem, hit_.iSubItem);
    // The tip may ask in either character set, and the two structures differ in the type of their
    // text buffer, so each needs its own cast and copy.
    if (header->code == TTN_NEEDTEXTA) {
        auto* tip = reinterpret_cast<NMTTDISPINFOA*>(header);
        const std::string narrow = platform::Utf16ToWindows1252(text);
        // One place is kept for the terminating zero: a buffer of 80 takes at most 79 characters,
        // and longer text is cut there.
        const std::size_t count = std::min<std::size_t>(narrow.size(), std::size(tip->szText) - 1);
        std::copy_n(narrow.begin(), count, tip->szText);
        tip->szText[count] = '\0';
    } else {
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(header);
        const std::size_t count = std::min<std::size_t>(text.size(), std::size(tip->szText) - 1);
        std::copy_n(text.begin(), count, tip->szText);
        tip->szText[count] = u'\0';
    }
    *result = 0;
    return TRUE;
}
