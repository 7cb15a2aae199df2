#pragma once

// The program's list of items of a data source: the gradient list with the
// column header CHeaderTolvane, item icons, row and unread counts, the text
// style of a row taken from its item's state, the category lines that group
// sorted rows under collapsible titles, the comparators used to sort, and the
// dragging of selected mails onto the folder tree. CDBList derives from it.

#include "tessaro/datasources/cdb.h"
#include "tessaro/ui/framework/vista_list.h"
#include "tessaro/ui/lists/header_tolvane.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace tvnItem {
class CSuperItem;
}
class CListsWindowsManager;
struct LocalDateTime;

// Row style flags.
inline constexpr int RowBold = 1;
inline constexpr int RowItalic = 2;
inline constexpr int RowUnchanged = 4;
inline constexpr int RowStruck = 8;

// User values of the category rows.
inline constexpr DWORD_PTR CategoryCollapsed = 32001;
inline constexpr DWORD_PTR CategoryExpanded = 32002;
inline constexpr DWORD_PTR CategorySpacer = 32003;

// A data row's user value: its row number, stepping over the category rows'
// values, so that a list of more than 32,000 rows keeps every row a data row.
constexpr DWORD_PTR DataRowValue(int row) {
    const auto value = static_cast<DWORD_PTR>(row);
    return value < CategoryCollapsed ? value : value + (CategorySpacer - CategoryCollapsed + 1);
}
constexpr int RowOfDataRowValue(DWORD_PTR value) {
    return static_cast<int>(value <= CategorySpacer ? value
                                                    : value - (CategorySpacer - CategoryCollapsed + 1));
}

class ClistCtrlTolvane : public CVistaList {
public:
    ClistCtrlTolvane();
    ~ClistCtrlTolvane() override;

    void Initialize(tvnDB::CDB* source);
    void ClearItemData();
    void SetSortIndicator(int column, BOOL ascending);
    int SetItemImageList(CImageList* images, int type);
    void BuildColumn_File();
    void InsertDistributionListRow(tvnItem::CSuperItem* item);
    void InsertFavoriteRow(tvnItem::CSuperItem* item);
    void InsertFileRow(tvnItem::CSuperItem* item);
    void SetRowStyle(int row, int flags, BYTE redraw);
    // A row to append: its image, its user value, its texts by column, the style
    // flags SetRowStyle would give it, and whether it counts among the unread.
    struct NewRow {
        int image = 0;
        DWORD_PTR value = 0;
        std::vector<std::u16string> texts;
        int style = 0;
        bool unread = false;
        // The columns (a bit each) whose texts are asked for when first shown
        // (LVN_GETDISPINFO), and the key of what they are read from.
        std::uint64_t textsLater = 0;
        DWORD_PTR textSource = 0;
    };
    // Appends the rows in one pass, each looking as SetRowStyle makes a fresh row
    // look, and counts them; how many went in.
    int AppendRows(const std::vector<NewRow>& rows);
    int GetRowStyle(int row) const;
    // The style flags of an item's state: 8 for state 4 or 8, 2 for state 32.
    static int StyleOfState(DWORD state);

    virtual void AddItem(tvnItem::CSuperItem* item, std::u16string filter);
    virtual bool IsSameCategory(const std::u16string& current, const std::u16string& previous, int column,
                                std::u16string& title) = 0;

    // Where the user stands in the list: the chosen rows (by item id), the focused one
    // and the first row shown, kept across a refill of the same folder.
    struct Place {
        std::vector<std::u16string> selectedIds;
        std::u16string focusedId;
        int firstSelectedRow = -1;
        int topRow = 0;
        // The rows after the first chosen one, nearest first, a page of them.
        std::vector<std::u16string> followingIds;
    };
    Place GetPlace() const;
    // Chooses the kept rows again, or, when all of them went (a delete), the nearest row
    // that stood after the first of them, else the row that now stands where it stood;
    // scrolls back to the kept first row.
    void RestorePlace(const Place& place);

    int GetRowCount() const { return cRowCount; }
    int GetUnreadCount() const { return cUnreadCount; }
    int GetItemType() const { return cItemType; }
    tvnDB::CDB* GetDataSource() const { return cDB; }
    CHeaderTolvane& Header() { return cHeader; }

    // Category lines.
    void InsertCategoriesLines(int column);
    // The same with the column's text of every row, in the rows' order, known already.
    void InsertCategoriesLines(int column, const std::vector<std::u16string>& texts);
    void RemoveCategoriesLines();
    int HideCategorie(int row);
    int ShowCategorie(int row);
    void ShowAllCategories();
    void CategorieItemClick(int row);
    bool FindHiddenCategorie(const std::u16string& title, int& position) const;
    bool IsCategoryLine(int row) const;
    bool IsExpandedCategoryLine(int row) const;
    bool IsSpacerRow(int row) const;
    RECT GetCategoryButtonRect(int row) const;
    void DrawCategoryLine(CDC* dc, int row);
    std::size_t HiddenCategories() const { return cHiddenCategories.size(); }

    // Date categories of a list date text ("Today", "Yesterday", weekday names ...).
    static std::u16string GetDateCategoryText(const std::u16string& text);
    static bool IsSameDateCategory(const std::u16string& a, const std::u16string& b);

    // Sorting support: each row's key is taken once from its text, the keys are
    // sorted, stably, and the rows then take that order in one move.
    enum class SortKey { Text, SizeText, DateTime, DueDate };
    struct SortParameters {
        ClistCtrlTolvane* list;
        int column;
        int multiplier; // -1 ascending, +1 descending
        // The column's texts, one a row, by the rows' present places.
        std::vector<std::u16string> texts;
        // The sorted order: for each place, the present place of the row that takes it.
        std::vector<int> order;
    };
    static LocalDateTime ParseListDateTime(const std::u16string& text);
    // Fills `parameters.order` from its texts and then puts the rows in that order.
    void SortRowsBy(SortKey key, SortParameters& parameters);

    // Mouse, keyboard and painting.
    void OnMouseMove(UINT flags, POINT point);
    void OnBegindrag(NMHDR* header, LRESULT* result);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnPaint();
    BOOL OnMouseWheel(UINT flags, short delta, POINT point);
    void OnItemchanging(NMHDR* header, LRESULT* result);
    bool IsDragging() const { return cDragging; }

    // The window manager the list works with (null: the one in use).
    void SetWindowsManager(CListsWindowsManager* manager) { cManager = manager; }
    CListsWindowsManager* Manager() const;

    // The colour of the paper clip that stands for the attachments of a mail.
    static constexpr COLORREF PaperClipColour = RGB(88, 96, 112);

protected:
    void PreSubclassWindow() override;
    // A mail's attachment mark ("*" in its column) is painted as a paper clip.
    BOOL OnCustomDrawEvent(NMHDR* header, LRESULT* result) override;
    // The kind-word column and the id column of this list's rows.
    virtual int IdColumn() const { return 1; }
    virtual int KindColumn() const { return 2; }
    void SetHiddenColumnsFixed(std::initializer_list<int> columns);

    tvnDB::CDB* cDB = nullptr;
    int cRowCount = 0;
    int cUnreadCount = 0;
    int cItemType = 0;
    CImageList cHeaderImages;
    CImageList cItemImages;

    DECLARE_MESSAGE_MAP()

private:
    struct SavedRow {
        LVITEMW item{};
        int style = 0;
        std::vector<std::u16string> texts;
    };
    struct HiddenCategory {
        std::u16string title;
        std::list<SavedRow> rows;
    };

    // The font SetRowStyle gives a fresh row of `style`; null: the default font.
    CFont* FontOfNewRow(int style);
    HCURSOR DragCursor(int id);
    void DropAtRelease(POINT point);
    // How many collapsed lines stand above a row: the place of its record.
    int CollapsedLinesAbove(int row) const;

    CHeaderTolvane cHeader;
    std::list<HiddenCategory> cHiddenCategories;
    bool cDragging = false;
    int cDragSourceRow = -1;
    int cDropTargetRow = -1;
    HCURSOR cDragCursor = nullptr;
    CListsWindowsManager* cManager = nullptr;
};
