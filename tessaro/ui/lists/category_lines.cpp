// The category lines of ClistCtrlTolvane: a title line before every run of rows of
// one category (and a spacer row above every line but the first), collapsed and
// expanded by a click.

#include "tessaro/ui/lists/list_ctrl_tolvane.h"

#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/lists/list_dates.h"
#include "tessaro/ui/lists/lists_shared.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace lists_shared;

constexpr COLORREF DefaultLineColour = RGB(202, 213, 235);
constexpr COLORREF TitleColour = RGB(0, 0, 128);

// The pen of a category line: the skin's HILITE when skinned, else the second colour of the set.
COLORREF LineColour() {
    // Stays as the answer when the colour set cannot be opened.
    COLORREF colour = DefaultLineColour;
    HSKINOBJECT set = SkinOpenObject(u"TolvaneColor");
    if (set) {
        if (GetTolvaneSkin().IsSkinned())
            SkinGetColour(set, u"HILITE", &colour);
        else
            SkinGetBackgroundColour(set, &colour);
        SkinCloseObject(set);
    }
    return colour;
}

// Stops painting for as long as it lives, so that an early return switches it on again too.
// HideCategorie and ShowCategorie hold none themselves; CategorieItemClick and
// RemoveCategoriesLines hold one around them. The window must outlive it.
class RedrawOff {
public:
    explicit RedrawOff(CWnd& window) : window_(window) { window_.SendMessage(WM_SETREDRAW, FALSE, 0); }
    ~RedrawOff() { window_.SendMessage(WM_SETREDRAW, TRUE, 0); }

private:
    CWnd& window_;
};

// The mask names the image alone, so the row's text and its item data, which tells what kind of
// row it is, stay as they are.
void SetRowImage(CListCtrl& list, int row, int image) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    list.SetItem(&item);
}

} // namespace

// The kind of a row is kept in its item data, so an ordinary row must never carry one of the
// category values. A row number out of range, such as -1 for no row, is no category line.
bool ClistCtrlTolvane::IsCategoryLine(int row) const {
    if (row < 0 || row >= GetItemCount())
        return false;
    const DWORD_PTR value = GetItemData(row);
    return value == CategoryCollapsed || value == CategoryExpanded;
}

bool ClistCtrlTolvane::IsExpandedCategoryLine(int row) const {
    return row >= 0 && row < GetItemCount() && GetItemData(row) == CategoryExpanded;
}

bool ClistCtrlTolvane::IsSpacerRow(int row) const {
    return row >= 0 && row < GetItemCount() && GetItemData(row) == CategorySpacer;
}

namespace {

// Keeps the pointer, not the text: the title must stay in place until the rows are inserted. A
// spacer passes null and gets no text.
LVROWW CategoryRow(int at, DWORD_PTR value, int image, const LPCWSTR* title) {
    LVROWW row;
    row.item.mask = LVIF_IMAGE | LVIF_PARAM;
    row.item.iItem = at;
    row.item.iImage = image;
    row.item.lParam = static_cast<LPARAM>(value);
    row.subItemTexts = title;
    row.subItemCount = title != nullptr ? 1 : 0;
    return row;
}

} // namespace

void ClistCtrlTolvane::InsertCategoriesLines(int column) {
    InsertCategoriesLines(column, GetColumnTexts(column));
}

// The texts must be one per row, in row order and already sorted by category: a row is compared
// with the one above it only, so a category in two separate runs gets two lines. When the number
// does not match, the texts are read from the column instead, which relies on GetColumnTexts
// giving one for each row.
void ClistCtrlTolvane::InsertCategoriesLines(int column, const std::vector<std::u16string>& texts) {
    if (static_cast<int>(texts.size()) != GetItemCount())
        return InsertCategoriesLines(column);
    RedrawOff quiet(*this);
    const HeldListToday today;
    // Laid out first, then put in at once: each row moves once, whatever the number of lines.
    std::vector<std::u16string> titles;
    // Row numbers as they are before anything is inserted.
    std::vector<int> lines;
    std::u16string previous;
    const int count = static_cast<int>(texts.size());
    for (int i = 0; i < count; ++i) {
        const std::u16string& current = texts[static_cast<std::size_t>(i)];
        std::u16string title;
        const bool same = IsSameCategory(current, previous, column, title);
        previous = current;
        // The first row opens a category even when its text is empty and so equals the initial
        // previous text.
        if (same && i != 0)
            continue;
        lines.push_back(i);
        titles.push_back(u"  " + title);
    }
    // Taken after the last title is in, because a growing vector moves its strings and would leave
    // these pointers dangling.
    std::vector<LPCWSTR> titleTexts;
    titleTexts.reserve(titles.size());
    for (const std::u16string& title : titles)
        titleTexts.push_back(title.c_str());
    std::vector<LVROWW> rows;
    // The rows already collected are the shift. With categories starting at rows 0 and 3, the
    // first line goes to 0, the spacer to 3 + 1 = 4 and the second line to 3 + 2 = 5, which are
    // their final places.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // The spacer parts one category from the one above; the first line sits under the header.
        if (lines[n] > 0)
            rows.push_back(CategoryRow(lines[n] + static_cast<int>(rows.size()), CategorySpacer, -1, nullptr));
        rows.push_back(CategoryRow(lines[n] + static_cast<int>(rows.size()), CategoryExpanded, ImageExpandedLine,
                                   &titleTexts[n]));
    }
    if (!rows.empty())
        CVistaList::InsertItems(std::move(rows), {}, VistaListTextColour);
}

// Moves the rows below the line, up to the next spacer or the end of the list, into a record and
// returns their number. The spacer marks the end of the category, so it stays visible. With the
// line at 0 and the next spacer at 4, three rows go and the spacer moves up to 1.
int ClistCtrlTolvane::HideCategorie(int row) {
    const int columns = static_cast<int>(::SendMessageW(cHeader.GetSafeHwnd(), HDM_GETITEMCOUNT, 0, 0));
    HiddenCategory record;
    int count = 0;
    // Stays the same throughout: each deletion brings the next row up to this place.
    const int i = row + 1;
    while (i < GetItemCount() && !IsSpacerRow(i)) {
        SavedRow saved;
        saved.item.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
        saved.item.iItem = i;
        // Asks for all state bits, so that ShowCategorie can put the state back as it was.
        saved.item.stateMask = static_cast<UINT>(-1);
        GetItem(&saved.item);
        saved.style = GetRowStyle(i);
        for (int column = 1; column < columns; ++column)
            saved.texts.push_back(GetItemText(i, column));
        record.rows.push_back(std::move(saved));
        DeleteItem(i);
        ++count;
    }
    record.title = GetItemText(row, 1);
    // Kept in the order of their lines: two lines may carry the same title.
    cHiddenCategories.insert(std::next(cHiddenCategories.begin(), CollapsedLinesAbove(row)), std::move(record));
    // Set together with the new record: CollapsedLinesAbove relies on one record for each
    // collapsed line.
    SetItemData(row, CategoryCollapsed);
    SetRowImage(*this, row, ImageCollapsedLine);
    return count;
}

// When several records carry the title, the position of the last one is returned. Without a match
// the position is left as it was.
bool ClistCtrlTolvane::FindHiddenCategorie(const std::u16string& title, int& position) const {
    bool found = false;
    int index = 0;
    for (const HiddenCategory& record : cHiddenCategories) {
        if (record.title == title) {
            found = true;
            position = index;
        }
        ++index;
    }
    return found;
}

// Gives the place of a line's record: with two collapsed lines above, it is the third record, at
// index 2. The limit keeps the result from pointing past the end of the records.
int ClistCtrlTolvane::CollapsedLinesAbove(int row) const {
    int count = 0;
    for (int above = 0; above < row; ++above)
        count += GetItemData(above) == CategoryCollapsed ? 1 : 0;
    return std::min(count, static_cast<int>(cHiddenCategories.size()));
}

// Looks for the record by the order of the lines first, since titles can repeat, and by title only
// when the one in that place has another title. Without a record the line stays collapsed and 0 is
// returned.
int ClistCtrlTolvane::ShowCategorie(int row) {
    int position = CollapsedLinesAbove(row);
    const std::u16string title = GetItemText(row, 1);
    const bool inOrder = position < static_cast<int>(cHiddenCategories.size()) &&
                         std::next(cHiddenCategories.begin(), position)->title == title;
    if (!inOrder && !FindHiddenCategorie(title, position))
        return 0;
    auto record = std::next(cHiddenCategories.begin(), position);
    int count = 0;
    // Goes backwards because each row is inserted right below the line and pushes the earlier ones
    // down: C, B, A put in one after another stand as A, B, C.
    for (auto saved = record->rows.rbegin(); saved != record->rows.rend(); ++saved) {
        LVITEMW item = saved->item;
        item.iItem = row + 1;
        item.iSubItem = 0;
        item.mask = LVIF_IMAGE | LVIF_STATE;
        const int inserted = CVistaList::InsertItem(&item, nullptr, VistaListTextColour);
        if (inserted < 0)
            continue;
        // Starts at 1, as HideCategorie did when it saved the texts.
        int column = 1;
        for (const std::u16string& text : saved->texts)
            SetItemText(inserted, column++, text.c_str());
        SetRowStyle(inserted, saved->style, FALSE);
        ++count;
    }
    // Erased after the loop, which still reads from it, and together with the change of the line
    // to expanded, so that records and collapsed lines keep matching.
    cHiddenCategories.erase(record);
    SetItemData(row, CategoryExpanded);
    SetRowImage(*this, row, ImageExpandedLine);
    return count;
}

void ClistCtrlTolvane::ShowAllCategories() {
    if (cHiddenCategories.empty())
        return;
    // The count is read anew each time, as every expanded category makes the list longer. Going
    // from the top, no collapsed line is left above the current one, so its record is the first.
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemData(i) == CategoryCollapsed)
            ShowCategorie(i);
}

void ClistCtrlTolvane::RemoveCategoriesLines() {
    RedrawOff quiet(*this);
    // Must come first: the rows of a collapsed category exist only in its record and would not
    // return once its line is gone.
    ShowAllCategories();
    // A category whose rows all went (deleted by an action) leaves its line and spacer
    // side by side with the next pair: every pair goes, whatever follows it.
    std::vector<int> gone;
    DWORD_PTR above = 0;
    // The values are read once and nothing is deleted during the walk, so the collected numbers
    // all refer to the same list.
    const std::vector<DWORD_PTR> values = GetAllItemData();
    const int count = static_cast<int>(values.size());
    for (int i = 0; i < count; ++i) {
        const DWORD_PTR value = values[static_cast<std::size_t>(i)];
        if (value == CategoryCollapsed || value == CategoryExpanded) {
            // A spacer belongs to the line right below it. With a line at 0, a spacer at 4 and a
            // line at 5, the rows 0, 4 and 5 are collected.
            if (above == CategorySpacer)
                gone.push_back(i - 1);
            gone.push_back(i);
        }
        above = value;
    }
    if (!gone.empty())
        DeleteItems(gone);
}

void ClistCtrlTolvane::CategorieItemClick(int row) {
    // Clicks on ordinary rows and spacers end here, so the caller need not sort them out.
    if (!IsCategoryLine(row))
        return;
    RedrawOff quiet(*this);
    if (IsExpandedCategoryLine(row))
        HideCategorie(row);
    else
        ShowCategorie(row);
}

// A square of 9 pixels, set in by a fifth of the row height from the top and twice that from the
// side. At a height of 22 the fifth is 4, so it starts 8 pixels from the left and 4 from the top;
// right to left it starts at right - 17.
RECT ClistCtrlTolvane::GetCategoryButtonRect(int row) const {
    RECT bounds{};
    GetItemRect(row, &bounds, LVIR_BOUNDS);
    const int b = static_cast<int>(0.2 * (bounds.bottom - bounds.top));
    const bool rightToLeft = (GetExStyle() & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL)) != 0;
    const int left = rightToLeft ? bounds.right - 2 * b - 9 : bounds.left + 2 * b;
    const int top = bounds.top + b;
    return RECT{left, top, left + 9, top + 9};
}

void ClistCtrlTolvane::DrawCategoryLine(CDC* dc, int row) {
    if (dc == nullptr)
        return;
    RECT line{};
    GetItemRect(row, &line, LVIR_BOUNDS);
    RECT header{};
    if (cHeader.GetSafeHwnd() != nullptr && cHeader.IsWindowVisible()) {
        // The header's rectangle comes in screen coordinates and the row's in client coordinates.
        // The two corners are converted one by one, each as a point.
        cHeader.GetWindowRect(&header);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&header.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&header.right));
        // A line scrolled under the header is not drawn; the row right below the header is.
        RECT overlap{};
        if (IntersectRect(&overlap, &line, &header))
            return;
    }
    line.top -= 1;
    line.bottom -= 1;
    HDC hdc = dc->GetSafeHdc();
    const int saved = SaveDC(hdc);
    HPEN pen = CreatePen(PS_SOLID, 2, LineColour());
    SelectObject(hdc, pen);
    MoveToEx(hdc, line.left, line.bottom, nullptr);
    LineTo(hdc, line.right, line.bottom);
    SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, TitleColour);
    if (CFont* font = GetDefaultFont(); font && font->GetSafeHandle())
        SelectObject(hdc, font->GetSafeHandle());
    // Right to left, the title stands as far from the right edge.
    const bool rightToLeft = (GetExStyle() & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL)) != 0;
    // The 30 pixels leave room for the button, which in a row 22 high reaches from 8 to 17.
    RECT text = rightToLeft ? RECT{line.left, line.top, line.right - 30, line.bottom}
                            : RECT{30, line.top, line.right, line.bottom};
    const UINT reading = rightToLeft ? DT_RIGHT | DT_RTLREADING : 0;
    const std::u16string title = GetItemText(row, 1);
    ::DrawTextW(hdc, title.c_str(), static_cast<int>(title.size()), &text, DT_SINGLELINE | DT_BOTTOM | reading);
    // Brings back the former pen, font and colours. It must come before the pen is deleted, since
    // GDI does not delete a pen that is still selected.
    RestoreDC(hdc, saved);
    DeleteObject(pen);
}

// Keeps spacer rows from being selected: a result of 1 refuses the change, and the selection goes
// to the neighbouring row instead. Other changes leave with 0 and are allowed.
void ClistCtrlTolvane::OnItemchanging(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    if ((change->uChanged & LVIF_STATE) == 0 || (change->uNewState & LVIS_SELECTED) == 0 ||
        !IsSpacerRow(change->iItem))
        return;
    *result = 1;
    // The direction comes from the keys held down. With a spacer at 4, Up or Page Up selects row
    // 3; anything else, a mouse click included, selects the category line at 5.
    const bool up = (GetKeyState(VK_UP) < 0 || GetKeyState(VK_PRIOR) < 0) && change->iItem != 0;
    const int neighbour = up ? change->iItem - 1 : change->iItem + 1;
    // A spacer in the last row has nothing below it, so nothing is selected then.
    if (neighbour >= 0 && neighbour < GetItemCount())
        SetItemState(neighbour, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

std::u16string ClistCtrlTolvane::GetDateCategoryText(const std::u16string& text) {
    return DateCategoryText(text);
}

bool ClistCtrlTolvane::IsSameDateCategory(const std::u16string& a, const std::u16string& b) {
    // An empty text is the same only as another empty one and is not turned into a category. Two
    // different dates are the same when they fall under the same category text.
    if (a.empty() || b.empty())
        return a == b;
    return DateCategoryText(a) == DateCategoryText(b);
}
