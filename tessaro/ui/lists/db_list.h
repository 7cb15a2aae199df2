#pragma once

// The list of items of one data source: the main window's item list and the
// lists of the contact picker, the reminder dialog and the distribution-list
// window. One column set per kind shown, one row per item with its id and kind
// word in two hidden columns (the only way the actions find their items), the
// fills by folder, by date range and for the picker, sorting with category
// lines, the actions on the selected rows, and files dropped from the shell.

#include "platform/ui/shell/drop_files.h"
#include "tessaro/ui/lists/list_ctrl_tolvane.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

class CEventUserSync;
class CEventUserNetwork;
class CListsWindowsManager;

// Nothing selected, or a selected row without a known kind word.
inline constexpr int CodeNothingSelected = 0x10059;

// List kinds beyond the item kinds.
inline constexpr int ListKindNotesAndPosts = 0x4020;
inline constexpr int ListKindDistributionMembers = 2048;
inline constexpr int ListKindPicker = 8192;

// Actions of fActionOnSelectedItems.
inline constexpr int ActionDelete = 1;
inline constexpr int ActionRestore = 2;
inline constexpr int ActionReply = 3;
inline constexpr int ActionStatus = 4;
inline constexpr int ActionDisplay = 5;
inline constexpr int ActionMove = 32;

class CDBList : public ClistCtrlTolvane {
public:
    CDBList();
    ~CDBList() override;

    void Initialize(tvnDB::CDB* source, CEventUserSync* sync, CEventUserNetwork* network,
                    CListsWindowsManager* manager);
    void SetItemType(int kind);
    void UpdateColumnDisplay_Mail(int mode);
    void DeleteAllColumns();

    void BuildColumn_Mail(int mode);
    void BuildColumn_Bookmark();
    void BuildColumn_Notes();
    void BuildColumn_Calendar();
    void BuildColumn_Task();
    void BuildColumn_Contact();
    void BuildColumn_DistributionList();
    void BuildColumn_WAB();

    void AddItem(tvnItem::CSuperItem* item, std::u16string filter) override;
    void InsertMailRow(tvnItem::CSuperItem* item);
    void InsertPostRow(tvnItem::CSuperItem* item);
    void InsertContactRows(tvnItem::CSuperItem* item, std::u16string filter);
    void InsertCalendarRow(tvnItem::CSuperItem* item);
    void InsertTaskRow(tvnItem::CSuperItem* item);
    void InsertNoteRow(tvnItem::CSuperItem* item);
    void InsertDistributionMembers(tvnItem::CSuperItem* item);
    void InsertPickerRows(const std::u16string& folderId);

    // The items of one folder; the query's result.
    int ShowItems(int kind, const std::u16string& folderId, std::list<std::u16string>* categories,
                  std::u16string filter, bool clear, int mailMode);
    // The items of a date range (local dates); the query's result.
    int ShowItems(int kind, const std::u16string& folderId, const LocalDateTime& start, const LocalDateTime& end);
    // The contact picker's fill.
    int ShowItem(const std::u16string& folderId);

    bool IsSameCategory(const std::u16string& current, const std::u16string& previous, int column,
                        std::u16string& title) override;
    static int KindFromText(const std::u16string& word);

    // Reads in the texts of every row that were left to be read when first shown.
    void ReadAllTexts();

    // Sorting and actions.
    void SortItems(int column, int ascending);
    int fActionOnSelectedItems(int action, void* parameter);
    int DeleteAllSelectedItems();
    int MoveAllSelectedItems(std::u16string folderId);
    int RestoreAllSelectedItems();
    int ReplyToAllSelectedItems(int mode);
    int ReplySenderToAllSelectedItems();
    int ReplyAllToAllSelectedItems();
    int ForwardAllSelectedItems();
    int DisplayAllSelectedItems();
    int SetStatusToAllSelectedItems(int status);
    bool GetSelectedRowStyle();
    bool IsValidItemSelected();

    void OnLButtonDown(UINT flags, POINT point);
    void OnDropFiles(HDROP drop);
    LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);
    // The files of the last drop: full paths, or the folder then the names when
    // every file came from one folder.
    const std::list<std::u16string>& GetDroppedFiles() const { return cDroppedFiles; }
    // Rewrites full paths as the folder followed by the names, when they share
    // one folder; paths from several folders stay full.
    static void ToFolderAndFileNames(std::list<std::u16string>& paths);

    int GetMailColumnMode() const { return cMailColumnMode; }
    void SetContactFlags(bool onlyWithAddress, bool oneRowPerAddress) {
        cOnlyWithAddress = onlyWithAddress;
        cOneRowPerAddress = oneRowPerAddress;
    }

protected:
    int IdColumn() const override;
    int KindColumn() const override;

    DECLARE_MESSAGE_MAP()

private:
    int DeleteRow(int row, const std::u16string& id, int kind, std::list<int>& rowsToRemove);
    // Whether rows of item kind `kind` belong in this list.
    bool Takes(int kind) const;
    // A mail's row, its user value left to the caller.
    std::optional<NewRow> MailRow(tvnItem::CSuperItem* item) const;
    // A folder's mails from the item store, their texts read as each row is first
    // shown; false when the list cannot be filled so (another source, the "To" column).
    bool ShowMailsTextsLater(const std::u16string& folderId);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    // Reads, in one pass, the texts of the rows in view from `row` on that no row holds yet.
    void ReadTextsInViewFrom(int row);
    bool TextsLaterIn(int column) const;
    struct LaterTexts;
    std::unique_ptr<LaterTexts> cLaterTexts;
    // The text last given to the list, alive until the list has copied it.
    std::u16string cGivenText;

    int cMailColumnMode = 0;
    bool cOnlyWithAddress = false;
    bool cOneRowPerAddress = false;
    CEventUserSync* cUserSync = nullptr;
    CEventUserNetwork* cUserNetwork = nullptr;
    std::list<std::u16string> cDroppedFiles;
    // The last date text given a category and its title: the lines' pass asks for
    // each row's category as the current row, then again as the previous one.
    std::u16string cLastDateText;
    std::u16string cLastDateTitle;
};
