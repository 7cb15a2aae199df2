/*
 * Fills, sorts, paints and drags the rows of a report list. Rows come one at a time from the
 * Insert methods or in one batch from AppendRows, and both ways follow the same order of styles.
 * GetPlace is taken before a refill and RestorePlace applied after it, matching rows by id rather
 * than by number. A drag begins in OnBegindrag, follows the pointer in OnMouseMove and ends in
 * DropAtRelease, with the dragged ids kept in the windows manager. Painting lets the list draw
 * itself and then adds the category lines.
 */
#include "tessaro/ui/lists/list_ctrl_tolvane.h"

#include "platform/text/format.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/gdi/resource_images.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/super_item.h"
#include "tessaro/toolbox/using_get_file_info_methods.h"
#include "tessaro/ui/lists/list_dates.h"
#include "tessaro/ui/lists/lists_shared.h"
#include "tessaro/ui/lists/lists_windows_manager.h"
#include "tessaro/ui/lists/tree_ctrl_tolvane.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cwctype>
#include <iterator>
#include <numeric>

namespace {

constexpr int HeaderBitmap = 225;
constexpr int ItemIcons[] = {232, 229, 237, 253, 235, 258, 272, 396, 397, 639};
using namespace lists_shared;

// A position in cItemImages, which is filled in the order of ItemIcons: changing that order
// changes the picture.
constexpr int ImageFavourite = 5;

// Letters of every script lose their case, whatever locale the process runs in
// ("Émile" and "émile" are one name); without that locale, the ASCII letters.
locale_t CaseLocale() {
    // Made on the first call and kept for the life of the process; null when the system has no
    // such locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Works on one char16_t at a time, so the length stays the same.
std::u16string Lower(std::u16string text) {
    const locale_t locale = CaseLocale();
    for (char16_t& c : text) {
        // ASCII needs no locale, so these letters are lowered even when none could be made.
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + (u'a' - u'A'));
            continue;
        }
        // A surrogate half is no letter of its own.
        if (locale != static_cast<locale_t>(nullptr) && (c < 0xD800 || c > 0xDFFF)) {
            const wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
            // A result that does not fit into one char16_t is dropped and the character stays as
            // it was.
            if (lower < 0x10000)
                c = static_cast<char16_t>(lower);
        }
    }
    return text;
}

using DateKey = std::array<int, 6>;

// Arrays compare from the first element on, so the order from year down to second makes the
// earlier date the smaller key: {2024, 1, 31, ...} comes before {2024, 2, 1, ...}.
DateKey DateKeyOf(const LocalDateTime& d) {
    return {d.year, d.month, d.day, d.hour, d.minute, d.second};
}

// A size text's number ("12 KB" is 12); 64-bit: sizes above 2 TB stay in order.
long long SizeOf(const std::u16string& text) {
    long long value = 0;
    // Leaves out the last three characters, the blank and the unit: "12 KB" has five, so two are
    // read. A text shorter than three characters gives 0.
    const std::size_t end = text.size() >= 3 ? text.size() - 3 : 0;
    for (std::size_t i = 0; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i] - u'0');
    return value;
}

// The rows whose keys are `keys` in their stable order; descending reverses the
// keys' order but keeps equal keys as they stood.
template <typename Key, typename KeyOf>
std::vector<int> OrderByKey(const std::vector<std::u16string>& texts, bool descending, KeyOf keyOf) {
    // Keys are worked out once per row, as parsing a date or lowering a name in every comparison
    // would repeat the work many times over.
    std::vector<Key> keys;
    keys.reserve(texts.size());
    for (const std::u16string& text : texts)
        keys.push_back(keyOf(text));
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto& x = keys[static_cast<std::size_t>(a)];
        const auto& y = keys[static_cast<std::size_t>(b)];
        // Swapping the operands, instead of reversing the sorted result, is what keeps equal keys
        // in place: keys 5, 7, 5 descending give the rows 1, 0, 2.
        return descending ? y < x : x < y;
    });
    return order;
}

// The list may show a missing value as a localized word, so that word counts as empty too.
bool IsEmptyOrNone(const std::u16string& text) {
    return text.empty() || text == GetLocalizedString(MessageNone);
}

} // namespace

BEGIN_MESSAGE_MAP(ClistCtrlTolvane, CVistaList)
    ON_WM_MOUSEMOVE()
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &ClistCtrlTolvane::OnBegindrag)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_PAINT()
    ON_WM_MOUSEWHEEL()
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGING, &ClistCtrlTolvane::OnItemchanging)
END_MESSAGE_MAP()

ClistCtrlTolvane::ClistCtrlTolvane() {
    CBitmap bitmap;
    BITMAP size{};
    bitmap.Attach(LoadImageW(nullptr, MAKEINTRESOURCEW(HeaderBitmap), IMAGE_BITMAP, 0, 0, 0));
    // Without the bitmap the image list is simply not created. White is the colour masked out of
    // the pictures.
    if (bitmap.GetSafeHandle() != nullptr && bitmap.GetBitmap(&size)) {
        cHeaderImages.Create(9, size.bmHeight, ILC_COLOR16 | ILC_MASK, 0, 1);
        cHeaderImages.Add(&bitmap, RGB(255, 255, 255));
    }
}

ClistCtrlTolvane::~ClistCtrlTolvane() = default;

// The list's own manager goes before the shared one; the result can be null, and the drag code
// checks for that.
CListsWindowsManager* ClistCtrlTolvane::Manager() const {
    return cManager ? cManager : ListsWindowsManager();
}

void ClistCtrlTolvane::PreSubclassWindow() {
    CVistaList::PreSubclassWindow();
    HWND header = GetHeaderCtrl();
    // Only once per list: Initialize makes the same attempt for a header that did not exist yet at
    // this point.
    if (header != nullptr && cHeader.GetSafeHwnd() == nullptr)
        cHeader.SubclassWindow(header);
}

void ClistCtrlTolvane::Initialize(tvnDB::CDB* source) {
    if (cHeader.GetSafeHwnd() == nullptr && GetHeaderCtrl() != nullptr)
        cHeader.SubclassWindow(GetHeaderCtrl());
    // The images are loaded on the first call only, so a repeated Initialize does not add them
    // twice.
    if (cItemImages.GetSafeHandle() == nullptr) {
        cItemImages.Create(16, 16, ILC_COLOR16 | ILC_MASK, 0, 5);
        for (int icon : ItemIcons)
            cItemImages.Add(LoadIconW(nullptr, MAKEINTRESOURCEW(icon)));
    }
    CVistaList::SetImageList(&cItemImages, LVSIL_NORMAL);
    CreateImageList(18, 1);
    cDB = source;
}

// Counters and collapsed categories belong to one fill and go together with the rows' data.
void ClistCtrlTolvane::ClearItemData() {
    cRowCount = 0;
    cUnreadCount = 0;
    // Records of collapsed lines of the former fill would only pile up.
    cHiddenCategories.clear();
    DeleteAllItemData();
}

// Notes the scroll position, the selected ids, the focused id and the ids that follow the
// selection, for RestorePlace to find again once the list has been refilled.
ClistCtrlTolvane::Place ClistCtrlTolvane::GetPlace() const {
    Place place;
    place.topRow = GetTopIndex();
    for (int row = GetNextItem(-1, LVNI_SELECTED); row != -1; row = GetNextItem(row, LVNI_SELECTED)) {
        // The rows are visited from the top, so the first one met is the topmost selected row.
        if (place.firstSelectedRow < 0)
            place.firstSelectedRow = row;
        place.selectedIds.push_back(GetItemText(row, IdColumn()));
    }
    if (const int focused = GetNextItem(-1, LVNI_FOCUSED); focused >= 0)
        place.focusedId = GetItemText(focused, IdColumn());
    // Rows above it may go at the same refresh (a synchronisation's deletes), so the row
    // that follows the choice is known by its id rather than by where it stood.
    const int following = std::max(GetCountPerPage(), 1);
    // Collects at most one page of ids below the first selected row. Other selected rows are
    // passed over, since they may vanish together with it: with rows 4 and 5 selected, the first
    // id taken is that of row 6. Without a selection the loop does not run.
    for (int row = place.firstSelectedRow + 1;
         place.firstSelectedRow >= 0 && row < GetItemCount() && static_cast<int>(place.followingIds.size()) < following;
         ++row) {
        std::u16string id = GetItemText(row, IdColumn());
        // An empty id marks a category line, which cannot be found again by id.
        if (!id.empty() && GetItemState(row, LVIS_SELECTED) == 0)
            place.followingIds.push_back(std::move(id));
    }
    return place;
}

// Selects the former rows wherever they stand now. If none is left, the nearest following row
// takes the selection, and if that fails too, the row at the old number. Scrolling and focus come
// last.
void ClistCtrlTolvane::RestorePlace(const Place& place) {
    const int count = GetItemCount();
    if (count == 0)
        return;
    int focusRow = -1;
    bool chosen = false;
    // The nearest following row still listed, by its rank among the following ones.
    int followingRow = -1;
    // The size stands for nothing found yet: an id that is not among the following ones gets the
    // same number, which is not smaller, and so is passed over.
    std::size_t followingRank = place.followingIds.size();
    for (int row = 0; row < count; ++row) {
        const std::u16string id = GetItemText(row, IdColumn());
        // Category lines carry no id.
        if (id.empty())
            continue;
        if (std::find(place.selectedIds.begin(), place.selectedIds.end(), id) != place.selectedIds.end()) {
            SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            chosen = true;
        }
        if (id == place.focusedId)
            focusRow = row;
        const auto following = std::find(place.followingIds.begin(), place.followingIds.end(), id);
        // The rank decides, not the order in the list: with following ids C and D, C wins even
        // when a new sorting has put D above it.
        if (static_cast<std::size_t>(following - place.followingIds.begin()) < followingRank) {
            followingRank = static_cast<std::size_t>(following - place.followingIds.begin());
            followingRow = row;
        }
    }
    if (!chosen && followingRow >= 0) {
        SetItemState(followingRow, LVIS_SELECTED, LVIS_SELECTED);
        // The old focus would point at another row than the new selection, so it moves along.
        focusRow = followingRow;
    } else if (!chosen && place.firstSelectedRow >= 0) {
        // The list may have become shorter: old row 9 in a list of six rows becomes row 5.
        int row = std::min(place.firstSelectedRow, count - 1);
        // Steps off category lines, downwards first; the second loop goes up again when the list
        // ends with such a line.
        while (row < count - 1 && GetItemText(row, IdColumn()).empty())
            ++row;
        while (row > 0 && GetItemText(row, IdColumn()).empty())
            --row;
        SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        focusRow = row;
    }
    if (focusRow >= 0)
        SetItemState(focusRow, LVIS_FOCUSED, LVIS_FOCUSED);
    RECT first{};
    if (GetItemRect(0, &first, LVIR_BOUNDS) && first.bottom > first.top) {
        // LVM_SCROLL takes pixels in a report list, so the distance in rows is multiplied by the
        // height of row 0: from top row 0 to 20 with rows of 18 it is 360.
        const int top = std::min(place.topRow, count - 1);
        ::SendMessageW(m_hWnd, LVM_SCROLL, 0, static_cast<LPARAM>((top - GetTopIndex()) * (first.bottom - first.top)));
    }
    // After the scrolling, which may have left the focused row out of sight.
    if (focusRow >= 0)
        EnsureVisible(focusRow, FALSE);
}

void ClistCtrlTolvane::SetSortIndicator(int column, BOOL ascending) {
    cHeader.SetSortColumn(column, ascending);
}

int ClistCtrlTolvane::SetItemImageList(CImageList* images, int type) {
    // Null goes back to the list's own icons.
    CVistaList::SetImageList(images ? images : &cItemImages, type);
    return 0;
}

void ClistCtrlTolvane::SetHiddenColumnsFixed(std::initializer_list<int> columns) {
    cHeader.SetHeaderProperty(FLATHEADER_STATICBORDER, 1);
    for (int column : columns)
        cHeader.SetItemProperty(column, FlatHeaderColumn{0, 0, 0});
}

// Columns 1 and 2 have no width: InsertFileRow keeps the id and the kind there, for other code to
// read back, while 3 to 5 show name, size and date.
void ClistCtrlTolvane::BuildColumn_File() {
    InsertColumn(0, u"", LVCFMT_RIGHT, 25);
    InsertColumn(1, u"Data", LVCFMT_RIGHT, 0);
    InsertColumn(2, u"Data", LVCFMT_RIGHT, 0);
    InsertColumn(3, GetLocalizedString(311).c_str(), LVCFMT_LEFT, 328);
    InsertColumn(4, GetLocalizedString(144).c_str(), LVCFMT_LEFT, 120);
    InsertColumn(5, GetLocalizedString(136).c_str(), LVCFMT_LEFT, 160);
    SetHiddenColumnsFixed({2, 1});
}

int ClistCtrlTolvane::StyleOfState(DWORD state) {
    int flags = 0;
    // Compared as whole values, not as bits: 32 gives italic, while 36 gives a plain row although
    // it contains both 32 and 4.
    if (state == 4 || state == 8)
        flags |= RowStruck;
    if (state == 32)
        flags |= RowItalic;
    return flags;
}

void ClistCtrlTolvane::AddItem(tvnItem::CSuperItem*, std::u16string) {}

void ClistCtrlTolvane::InsertDistributionListRow(tvnItem::CSuperItem* item) {
    // The cast gives null for an item of another type, so such an item adds no row.
    const auto* list = item ? dynamic_cast<const tvnItem::CDistributionList*>(item->GetItem()) : nullptr;
    if (!list)
        return;
    std::u16string id;
    std::u16string name;
    list->GetcId(id);
    list->GetcName(name);
    // Added at the end, unlike favourites and files, which go in at row 0 and so stand in the
    // reverse of the order they came in.
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), u"", 0, 0, 2, 0,
                                           nullptr, VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindDistributionList);
    SetItemText(row, 0, name.c_str());
    // Id and kind stand in columns 3 and 4 here, but in 1 and 2 for favourites and files.
    SetItemText(row, 3, id.c_str());
    SetItemText(row, 4, u"DLIST");
    DWORD state = 0;
    list->GetcState(state);
    SetRowStyle(row, StyleOfState(state), TRUE);
    ++cRowCount;
}

void ClistCtrlTolvane::InsertFavoriteRow(tvnItem::CSuperItem* item) {
    const auto* favourite = item ? dynamic_cast<const tvnItem::CBookMarkItem*>(item->GetItem()) : nullptr;
    std::u16string id;
    // A favourite whose id cannot be read gets no row, since the id is what the row is found by
    // later.
    if (!favourite || item->GetKind() != tvnItem::kKindBookmark || favourite->GetcId(id) != 0)
        return;
    std::u16string name;
    favourite->GetcName(name);
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, 0, name.c_str(), 0, 0,
                                           ImageFavourite, 0, nullptr, VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindBookmark);
    SetItemText(row, 1, id.c_str());
    SetItemText(row, 2, u"FAVORITE");
    SetItemText(row, 3, name.c_str());
    DWORD state = 0;
    favourite->GetcState(state);
    SetRowStyle(row, StyleOfState(state), TRUE);
    ++cRowCount;
}

void ClistCtrlTolvane::InsertFileRow(tvnItem::CSuperItem* item) {
    const auto* file = item ? dynamic_cast<const tvnItem::CAttachedItem*>(item->GetItem()) : nullptr;
    std::u16string id;
    if (!file || item->GetKind() != tvnItem::kKindFile || file->GetcId(id) != 0)
        return;
    std::u16string name;
    file->GetcName(name);
    std::uint64_t size = 0;
    file->GetcSize(size);
    Time64Value modified;
    file->GetcDateModif(modified);
    DWORD state = 0;
    file->GetcState(state);

    CUsingGetFileInfoMethods icons;
    // In state 32 the icon is looked up by the file's name, otherwise by its id.
    const int image = icons.GetIconIndex(state == 32 ? name : id, true);
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, 0, u"", 0, 0, image, 0, nullptr,
                                           VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindFile);
    // Any size above zero shows at least 1 KB, because one is added after the division: 500 bytes
    // give "1 KB" and 3000 bytes give "3 KB". SizeOf reads this text again when sorting.
    const std::u16string sizeText =
        size == 0 ? std::u16string(u"0 KB") : platform::Format(u"%I64u KB", size / 1024 + 1);
    SetItemText(row, 1, id.c_str());
    SetItemText(row, 2, u"FILE");
    SetItemText(row, 3, name.c_str());
    SetItemText(row, 4, sizeText.c_str());
    SetItemText(row, 5, ListDateText(modified, true).c_str());
    SetRowStyle(row, StyleOfState(state), TRUE);
    ++cRowCount;
}

// Takes one branch only: struck goes before bold, bold before italic, so a row flagged both struck
// and bold is just struck. Styles are taken off only when no flag is set; setting one does not
// clear another given earlier. FontOfNewRow has to keep the same order.
void ClistCtrlTolvane::SetRowStyle(int row, int flags, BYTE redraw) {
    if (row < 0 || row >= GetItemCount())
        return;
    const auto repaint = [this, row] { ::SendMessageW(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row); };
    if (flags & RowStruck) {
        StrikeItem(row, TRUE);
    } else if (flags & RowBold) {
        BoldItem(row, TRUE);
        // A bold row is repainted whatever the redraw argument says.
        repaint();
        return;
    } else if (flags & RowItalic) {
        ItalikItem(row, TRUE);
    } else if (flags & RowUnchanged) {
        return;
    } else {
        BoldItem(row, FALSE);
        ItalikItem(row, FALSE);
        StrikeItem(row, FALSE);
    }
    if (redraw)
        repaint();
}

// Font for a row that does not exist yet, built from the default font in place of changing the row
// after its insertion. Null means that the row gets no font of its own.
CFont* ClistCtrlTolvane::FontOfNewRow(int style) {
    LOGFONTW font{};
    GetDefaultFont()->GetLogFont(&font);
    // The branches of SetRowStyle, in its order.
    if (style & RowStruck) {
        StrikeFont(font, TRUE);
    } else if (style & RowBold) {
        BoldFont(font, TRUE);
    } else if (style & RowItalic) {
        ItalicFont(font, TRUE);
    } else if (style & RowUnchanged) {
        return nullptr;
    } else {
        BoldFont(font, FALSE);
        ItalicFont(font, FALSE);
        StrikeFont(font, FALSE);
    }
    return AddOrFindFont(font);
}

// Appends all rows with a single insertion and returns how many were added, 0 if that failed. The
// texts are passed as pointers into the caller's rows, so those must stay unchanged until the
// insertion is done.
int ClistCtrlTolvane::AppendRows(const std::vector<NewRow>& rows) {
    if (rows.empty())
        return 0;
    // Every row's column texts in one array, each row pointing at its part.
    std::size_t columnTexts = 0;
    // Column 0 travels in the item itself, so a row with six texts needs five places here.
    for (const NewRow& row : rows)
        columnTexts += row.texts.empty() ? 0 : row.texts.size() - 1;
    std::vector<LPCWSTR> texts;
    // Reserved in full because each item points into this array: if it grew in the loop, the
    // pointers of earlier rows would be left dangling.
    texts.reserve(columnTexts);
    std::vector<LVROWW> items(rows.size());
    std::vector<CFont*> fonts(rows.size());
    // Fresh rows take one of a few fonts: each style's is found once.
    std::vector<std::pair<int, CFont*>> styles;
    std::vector<DWORD_PTR> sources;
    const int first = GetItemCount();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const NewRow& row = rows[k];
        LVROWW& item = items[k];
        item.item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.item.iItem = first + static_cast<int>(k);
        item.item.pszText = const_cast<LPWSTR>(row.texts.empty() ? u"" : row.texts[0].c_str());
        item.item.iImage = row.image;
        item.item.lParam = static_cast<LPARAM>(row.value);
        // One bit per column, bit 0 for column 0: the value 10, binary 1010, marks columns 1 and
        // 3, whose texts the list asks for when it needs them. The limit of 64 keeps the shift
        // within the range the language defines.
        const auto later = [&row](std::size_t column) {
            return column < 64 && (row.textsLater >> column & 1) != 0;
        };
        if (later(0))
            item.item.pszText = LPSTR_TEXTCALLBACKW;
        const std::size_t start = texts.size();
        for (std::size_t column = 1; column < row.texts.size(); ++column)
            texts.push_back(later(column) ? LPSTR_TEXTCALLBACKW : row.texts[column].c_str());
        if (row.textSource != 0) {
            // The array stays empty unless some row has a source; the first such row sizes it for
            // all, with 0 for the rest.
            sources.resize(rows.size());
            sources[k] = row.textSource;
        }
        item.subItemTexts = texts.data() + start;
        item.subItemCount = static_cast<int>(texts.size() - start);
        // A plain search will do, as the batch has few distinct styles.
        auto known = std::find_if(styles.begin(), styles.end(), [&](const auto& s) { return s.first == row.style; });
        if (known == styles.end())
            known = styles.insert(styles.end(), {row.style, FontOfNewRow(row.style)});
        fonts[k] = known->second;
    }
    if (CVistaList::InsertItems(std::move(items), fonts, VistaListTextColour, sources) < 0)
        return 0;
    // Counted only after the insertion has succeeded, so a failed batch leaves both counters
    // right.
    cRowCount += static_cast<int>(rows.size());
    cUnreadCount += static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const NewRow& row) { return row.unread; }));
    return static_cast<int>(rows.size());
}

int ClistCtrlTolvane::GetRowStyle(int row) const {
    return GetItemFontStyle(row);
}

// Sorting support.

LocalDateTime ClistCtrlTolvane::ParseListDateTime(const std::u16string& text) {
    return ParseListDateText(text);
}

// Works on the texts in parameters.texts, one per row in the present order, and leaves the new
// order in parameters.order as well as in the list. A multiplier of 1 means descending.
void ClistCtrlTolvane::SortRowsBy(SortKey key, SortParameters& parameters) {
    const bool descending = parameters.multiplier == 1;
    const std::vector<std::u16string>& texts = parameters.texts;
    switch (key) {
    case SortKey::Text:
        parameters.order =
            OrderByKey<std::u16string>(texts, descending, [](const std::u16string& text) { return Lower(text); });
        break;
    case SortKey::SizeText:
        // Compared as numbers, so "9 KB" comes before "12 KB"; as texts they would stand the other
        // way round.
        parameters.order = OrderByKey<long long>(texts, descending, SizeOf);
        break;
    case SortKey::DateTime:
        // A row without a date ranks before every date, in a consistent order.
        parameters.order = OrderByKey<DateKey>(texts, descending, [](const std::u16string& text) {
            return DateKeyOf(ParseListDateTime(text));
        });
        break;
    case SortKey::DueDate:
        // Tasks without a due date come first ascending, last descending, and keep the order they stood in.
        parameters.order = OrderByKey<std::pair<bool, DateKey>>(texts, descending, [](const std::u16string& text) {
            // false is less than true, so the pair's first part separates rows without a date from
            // the others before any date is compared. All of them share one key, which leaves them
            // in their order.
            if (IsEmptyOrNone(text))
                return std::pair{false, DateKey{}};
            // Only the first ten characters count, so a time after the date does not affect the
            // order.
            return std::pair{true, DateKeyOf(ParseListDateTime(text.substr(0, 10)))};
        });
        break;
    }
    CListCtrl::SetItemOrder(parameters.order);
}

// Mouse and keyboard.

void ClistCtrlTolvane::OnLButtonDown(UINT flags, POINT point) {
    const int hit = HitTest(point);
    if (hit >= 0 && IsCategoryLine(hit)) {
        // A press counts for the category only on its button; elsewhere on the line it is an
        // ordinary press.
        const RECT button = GetCategoryButtonRect(hit);
        if (PtInRect(&button, point))
            CategorieItemClick(hit);
    }
    // Asked before Default, because the default handling may change the selection.
    const bool onSelection = GetSelectedCount() > 1 && hit >= 0 && (GetItemState(hit, LVIS_SELECTED) != 0);
    Default();
    if (onSelection)
        RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    (void)flags;
}

void ClistCtrlTolvane::OnLButtonUp(UINT flags, POINT point) {
    DropAtRelease(point);
    if (!cDragging) {
        const int hit = HitTest(point);
        if (hit >= 0 && hit < GetItemCount())
            CategorieItemClick(hit);
    }
    Default();
    (void)flags;
}

BOOL ClistCtrlTolvane::OnMouseWheel(UINT, short delta, POINT) {
    // One line per wheel message, however large the turn: 120 and 240 both scroll up by one.
    SendMessage(WM_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    return TRUE;
}

// Dragging selected mails onto the folder tree.

HCURSOR ClistCtrlTolvane::DragCursor(int id) {
    // The layer hands out one handle per cursor resource.
    return LoadCursorW(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEW(id));
}

void ClistCtrlTolvane::OnBegindrag(NMHDR* header, LRESULT* result) {
    *result = 0;
    CListsWindowsManager* manager = Manager();
    // Only a list that is showing mails starts a drag.
    if (!manager || manager->cDisplay != tvnItem::kKindMail)
        return;
    // A drag starts from nothing: ids or flags of an earlier drag never travel on.
    manager->ClearDragState();
    cDragging = true;
    cDropTargetRow = -1;
    // The row under the pointer when the drag began, which need not be the first of the selected
    // ones.
    cDragSourceRow = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
    if (GetSelectedCount() > 0) {
        manager->cDragFromList = true;
        // Ids are kept instead of row numbers, so they stay right if the rows move before the
        // drop.
        for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
            manager->cDraggedIds.push_back(GetItemText(row, IdColumn()));
    }
    // With the mouse captured, the moves and the release still arrive here while the pointer is
    // over the tree or another list.
    SetCapture();
}

void ClistCtrlTolvane::OnMouseMove(UINT flags, POINT point) {
    if (cDragging) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        HWND under = ::WindowFromPoint(screen);
        // Gives null for a window without a lasting object, and both casts below then give null
        // too.
        CWnd* window = CWnd::FromHandlePermanent(under);
        auto* otherList = dynamic_cast<ClistCtrlTolvane*>(window);
        auto* tree = dynamic_cast<CTreeCtrlTolvane*>(window);
        if (otherList && otherList != this) {
            POINT at = screen;
            ::ScreenToClient(under, &at);
            // The x of 0 makes only the height count, so the row is found wherever the pointer is
            // across the list.
            const int row = otherList->HitTest(POINT{0, at.y});
            // Marks are changed only when the pointer reaches another row, which spares a redraw
            // on every move. cDropTargetRow counts in the other list, and -1 means no marked row.
            if (row != cDropTargetRow) {
                if (row >= 0)
                    otherList->SetItemState(row, LVIS_DROPHILITED, LVIS_DROPHILITED);
                if (cDropTargetRow >= 0)
                    otherList->SetItemState(cDropTargetRow, 0, LVIS_DROPHILITED);
                ::SendMessageW(under, LVM_REDRAWITEMS, 0, otherList->GetItemCount());
                cDropTargetRow = row;
            }
            otherList->UpdateWindow();
        } else {
            if (tree) {
                HTREEITEM selected = tree->GetSelectedItem();
                // Without a selected folder the root stands in for the one the drag comes from.
                if (selected == nullptr)
                    selected = tree->GetRootItem();
                if (selected)
                    tree->SetItemState(selected, 0, TVIS_DROPHILITED);
                POINT at = screen;
                ::ScreenToClient(under, &at);
                TVHITTESTINFO info{};
                info.pt = POINT{0, at.y};
                HTREEITEM hit = reinterpret_cast<HTREEITEM>(::SendMessageW(under, TVM_HITTEST, 0,
                                                                           reinterpret_cast<LPARAM>(&info)));
                if (hit) {
                    // Within one store the cursor announces a move, between two stores a copy.
                    cDragCursor = DragCursor(tree->IsSameStore(hit, selected) ? CursorMove : CursorCopy);
                    tree->HiliteDropTarget(hit);
                }
            } else {
                // Reached for anything that is neither a tree nor another list, so also while the
                // pointer is still over this list.
                cDragCursor = DragCursor(CursorNoDrop);
            }
            if (cDragCursor)
                ::SetCursor(cDragCursor);
        }
    }
    CVistaList::OnMouseMove(flags, point);
}

void ClistCtrlTolvane::DropAtRelease(POINT point) {
    if (!cDragging)
        return;
    // Cleared at the start, so that a message handled during the drop does not begin a second one.
    cDragging = false;
    if (cItemType != tvnItem::kKindMail && cItemType != tvnItem::kKindBookmark && cItemType != tvnItem::kKindFile)
        return;
    ::ReleaseCapture();
    CListsWindowsManager* manager = Manager();
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    HWND under = ::WindowFromPoint(screen);
    CWnd* window = CWnd::FromHandlePermanent(under);
    auto* tree = dynamic_cast<CTreeCtrlTolvane*>(window);
    if (!tree || !manager) {
        // Released elsewhere (another list included): nothing is pending afterwards.
        if (manager)
            manager->ClearDragState();
        return;
    }
    POINT at = screen;
    ::ScreenToClient(under, &at);
    TVHITTESTINFO info{};
    info.pt = at;
    HTREEITEM hit =
        reinterpret_cast<HTREEITEM>(::SendMessageW(under, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // The kind must be set before DropListItems, which acts on the drag state at once.
    manager->cDragKind = cItemType;
    // The drop acts now, on the folder under the release point, and once.
    tree->DropListItems(hit);
}

// Painting.

namespace {

constexpr int AttachmentColumn = 3;

// A paper clip of 7 x 13 pixels, its strands joined by bends, from the inner end out.
void DrawPaperClip(HDC dc, const RECT& cell) {
    static constexpr POINT Shape[] = {{4, 5}, {4, 11}, {5, 12}, {6, 11}, {6, 3}, {5, 2}, {3, 2},
                                      {2, 3}, {2, 13}, {3, 14}, {7, 14}, {8, 13}, {8, 6}};
    // The shape runs from 2 to 8 across and from 2 to 14 down, with its middle at 5 and 8; taking
    // these off the cell's centre puts the clip in the middle. In a cell from 0 to 20, left is 5
    // and the strands lie between 7 and 13.
    const int left = (cell.left + cell.right) / 2 - 5;
    const int top = (cell.top + cell.bottom) / 2 - 8;
    POINT points[std::size(Shape)];
    for (std::size_t i = 0; i < std::size(Shape); ++i)
        points[i] = POINT{left + Shape[i].x, top + Shape[i].y};
    HPEN pen = CreatePen(PS_SOLID, 1, ClistCtrlTolvane::PaperClipColour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points, static_cast<int>(std::size(points)));
    // The former pen goes back first, since a pen still selected into a device context must not be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

} // namespace

BOOL ClistCtrlTolvane::OnCustomDrawEvent(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    // Only the moment before a cell of the attachment column is painted matters here.
    if (draw->nmcd.dwDrawStage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM) || draw->iSubItem != AttachmentColumn)
        return TRUE;
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    const std::u16string kind = GetItemText(row, KindColumn());
    // The asterisk in the column is the sign of an attachment, and only rows of these two kinds
    // get the clip for it.
    if ((kind != u"MAIL" && kind != u"POST") || GetItemText(row, AttachmentColumn) != u"*")
        return TRUE;
    *result = DrawItemDistant(draw->nmcd.hdc, row, AttachmentColumn, std::u16string());
    // Without the list's own painting the mark stays the text the column holds.
    if (*result != CDRF_SKIPDEFAULT)
        return TRUE;
    // The cell has been drawn with an empty text in place of the asterisk, so the clip stands
    // alone in it.
    RECT cell{};
    if (GetSubItemRect(row, AttachmentColumn, LVIR_BOUNDS, cell))
        DrawPaperClip(draw->nmcd.hdc, cell);
    return FALSE;
}

// The list prints itself into the paint's device context first; the category lines come
// afterwards, or the rows would cover them.
void ClistCtrlTolvane::OnPaint() {
    PAINTSTRUCT paint{};
    HDC hdc = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageW(m_hWnd, WM_PRINT, reinterpret_cast<WPARAM>(hdc), PRF_CLIENT);
    CDC* dc = CDC::FromHandle(hdc);
    // Only the rows on screen can show a line: a paint costs the same in a list of any length.
    const int first = std::max(0, GetTopIndex() - 1);
    const int last = std::min(GetItemCount(), GetTopIndex() + GetCountPerPage() + 2);
    for (int row = first; row < last;) {
        if (IsCategoryLine(row)) {
            DrawCategoryLine(dc, row);
            // The row after a category line belongs to it and is not tested.
            row += 2;
        } else {
            ++row;
        }
    }
    ::EndPaint(m_hWnd, &paint);
}
