// CDBList: sorting with category lines, the actions on the selected rows and
// files dropped from the shell.

#include "tessaro/ui/lists/db_list.h"

#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/shell/drop_files.h"
#include "platform/places/places.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/lists/lists_shared.h"
#include "tessaro/ui/lists/lists_windows_manager.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using lists_shared::WaitCursor;
using tvnItem::CSuperItem;

constexpr int MessageRecurringDelete = 1396;
constexpr int AnswerYes = 6;

// Asked for the read state a mail already has, the store answers that state with the
// user bit: the mail is as the user wants it, nothing failed.
bool AlreadyInReadState(int result, int wanted) {
    return result == WithUserBit(wanted);
}

using SortKey = ClistCtrlTolvane::SortKey;

// Chooses how a column's texts are compared, or nothing when the column has no order. Without a
// key SortItems leaves the rows where they stand. The hidden id and kind columns of mails, 1 and
// 2, get no key.
std::optional<SortKey> SortKeyFor(int kind, int column) {
    switch (kind) {
    case tvnItem::kKindMail:
        if (column >= 3 && column <= 5)
            return SortKey::Text;
        return column == 6 ? std::optional(SortKey::DateTime) : std::nullopt;
    case tvnItem::kKindContact:
    case tvnItem::kKindBookmark:
    case ListKindPicker:
        return SortKey::Text;
    case tvnItem::kKindNotes:
        if (column == 3)
            return SortKey::Text;
        return column == 4 ? std::optional(SortKey::DateTime) : std::nullopt;
    case tvnItem::kKindCalendar:
        if (column == 3)
            return SortKey::Text;
        return column == 4 || column == 5 ? std::optional(SortKey::DateTime) : std::nullopt;
    case tvnItem::kKindTask:
        if (column == 3)
            return SortKey::Text;
        // Both date columns of a task use DueDate, because an undated task shows a word there
        // instead of a date. Ascending, undated tasks come first, and among themselves they keep
        // the order they stood in.
        return column == 4 || column == 5 ? std::optional(SortKey::DueDate) : std::nullopt;
    case tvnItem::kKindFile:
        if (column == 3)
            return SortKey::Text;
        // Compared as plain text, "10 KB" would stand before "2 KB", so sizes have a key of their
        // own.
        if (column == 4)
            return SortKey::SizeText;
        return column == 5 ? std::optional(SortKey::DateTime) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// SortItems asks this twice, to take the lines out before the sort and to lay them out after it.
// Both must get the same answer, or old lines would be sorted as if they were items.
bool UsesCategoryLines(int kind) {
    return kind == tvnItem::kKindMail || kind == tvnItem::kKindCalendar || kind == tvnItem::kKindTask;
}

// The separator of a path as the program writes it.
std::u16string_view SeparatorOf(const std::u16string& path) {
    // One backslash anywhere makes the path a backslash path: E:\docs\a.txt gives "\",
    // /home/u/a.txt gives "/". The views point at literals, so they stay valid after the return.
    return path.find(u'\\') != std::u16string::npos ? std::u16string_view(u"\\") : std::u16string_view(u"/");
}

} // namespace

// Sorts the rows on one column and, for the kinds that have them, rebuilds the category lines from
// the sorted texts. Pass 0 or 1 as ascending: the header arrow takes any nonzero value as
// ascending, the sort direction only 1.
void CDBList::SortItems(int column, int ascending) {
    if (cItemType == tvnItem::kKindCalendar && (column == 6 || column == 7))
        return;
    // Column 0 is sortable only for contacts and the picker; for contacts it holds the name. This
    // return and the one above come before SetSortIndicator, so a refused column leaves the header
    // arrow as it was.
    if (column == 0 && cItemType != tvnItem::kKindContact && cItemType != ListKindPicker)
        return;
    // The lines must go before the rows are counted and their texts read, since from here on every
    // row is taken for an item.
    if (UsesCategoryLines(cItemType))
        RemoveCategoriesLines();
    SetSortIndicator(column, ascending ? TRUE : FALSE);
    // The texts sorted on are read in one pass, not row by row.
    if (TextsLaterIn(column))
        ReadAllTexts();
    SortParameters parameters{this, column, ascending == 1 ? -1 : 1, {}, {}};
    const int rows = GetItemCount();
    std::vector<DWORD_PTR> numbers;
    numbers.reserve(static_cast<std::size_t>(rows));
    // Each row gets a value made from its present position, the same position its text has in
    // parameters.texts. This is what ties a row to its text once the rows start to move.
    for (int row = 0; row < rows; ++row)
        numbers.push_back(DataRowValue(row));
    parameters.texts = GetColumnTexts(column);
    SetAllItemData(numbers);
    if (const std::optional<SortKey> key = SortKeyFor(cItemType, column))
        SortRowsBy(*key, parameters);
    if (!UsesCategoryLines(cItemType))
        return;
    // The texts read for the sort, in the rows' new order.
    std::vector<std::u16string> sorted;
    sorted.reserve(parameters.texts.size());
    // order[place] is the old position of the row now at place. Old texts {b, a} with order {1, 0}
    // give {a, b}. An empty order means nothing was rearranged, so the texts are taken as they
    // stand. Each text is moved out, so parameters.texts must not be read afterwards.
    for (std::size_t place = 0; place < parameters.texts.size(); ++place)
        sorted.push_back(std::move(parameters.texts[parameters.order.empty() ? place
                                                    : static_cast<std::size_t>(parameters.order[place])]));
    InsertCategoriesLines(column, sorted);
}

// Deletes one item in the store but never takes its row out: the row's index goes into
// rowsToRemove and the caller removes it after the commit. Until then the indexes of the other
// selected rows stay valid. The answer 0 also covers cases where nothing was deleted: a mail
// already in the trash, or a question not answered with yes.
int CDBList::DeleteRow(int row, const std::u16string& id, int kind, std::list<int>& rowsToRemove) {
    CListsWindowsManager* manager = Manager();
    // The manager's store comes before the list's own. fActionOnSelectedItems chooses in the same
    // way, so the transaction it opens is on the store changed here.
    tvnDB::CDB* source = manager && manager->cDB ? manager->cDB : cDB;
    if (!source)
        return tvnDB::kSearchNotFound;
    if (kind == tvnItem::kKindMail || kind == tvnItem::kKindPost) {
        const std::u16string trash = manager ? manager->GetTrashFolder(id) : std::u16string();
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(trash);
        int folderState = 0;
        source->SearchItem(&folder, &folderState, 1);
        CSuperItem item(kind);
        item.SetcId(id);
        int itemState = 0;
        source->SearchItem(&item, &itemState, tvnDB::kDetailIdentity);
        // The test for an empty trash id matters: without it, a mail with no parent would equal a
        // missing trash folder and be left undeleted.
        if (item.GetIdParent() == trash && !trash.empty())
            return 0;
        // With a trash folder in the store, deleting a mail is a move into it and the row is due
        // to go. Otherwise the mail is given the deleted state below, and its row stays, struck
        // through.
        if (folderState == tvnDB::kSearchFound && manager) {
            const int result = manager->MoveItem(id, folder, kind);
            if (result == 0)
                rowsToRemove.push_back(row);
            return result;
        }
        const int result = CEventUserSync::Supress(source, id, StateDeleted, kind, u"");
        if (result == 0)
            SetRowStyle(row, RowStruck, TRUE);
        return result;
    }
    // Starts as yes, so only a calendar entry found in the store and marked recurring raises the
    // question.
    int answer = AnswerYes;
    if (kind == tvnItem::kKindCalendar) {
        CSuperItem entry(kind);
        entry.SetcId(id);
        int state = 0;
        source->SearchItem(&entry, &state, 1);
        const auto* calendar = dynamic_cast<const tvnItem::CCalendarItem*>(entry.GetItem());
        if (state == tvnDB::kSearchFound && calendar && calendar->GetcIsRecurring() == 1)
            answer = CDialogFather::ShowMessage(GetLocalizedString(MessageRecurringDelete),
                                                CDialogFather::ProductDisplayName(), 4, 1, 0);
    }
    if (answer != AnswerYes)
        return 0;
    int removed = 0;
    // On success, removed tells two outcomes apart: nonzero takes the row out after the commit, 0
    // keeps it in the list struck through.
    const int result = CEventUserSync::Supress(source, id, StateDeleted, kind, u"", &removed);
    if (result != 0)
        return result;
    if (removed)
        rowsToRemove.push_back(row);
    else
        SetRowStyle(row, RowStruck, TRUE);
    return 0;
}

// Runs one action on each selected row inside a single transaction. What parameter points to
// depends on the action: an int for ActionReply and ActionStatus, a std::u16string for ActionMove;
// the others ignore it. A wrong type is not detected, so go through the wrappers below. A failing
// row neither stops the loop nor prevents the commit.
int CDBList::fActionOnSelectedItems(int action, void* parameter) {
    WaitCursor wait;
    const int count = static_cast<int>(GetSelectedCount());
    // Leaves before beginTransaction, so an empty selection opens no transaction.
    if (count == 0)
        return CodeNothingSelected;
    CListsWindowsManager* manager = Manager();
    tvnDB::CDB* source = manager && manager->cDB ? manager->cDB : cDB;
    if (source)
        source->beginTransaction();
    // The first failure of a row is what the caller learns, unless the commit fails.
    int firstFailure = 0;
    // With row results 0, 5 and 7, the caller gets 5 if the commit succeeds.
    const auto keep = [&firstFailure](int result) {
        if (firstFailure == 0 && result != 0 && result != CodeNothingSelected)
            firstFailure = result;
    };
    std::list<int> rowsToRemove;
    int row = -1;
    for (int n = 0; n < count; ++n) {
        wait.Restore();
        row = GetNextItem(row, LVNI_SELECTED);
        if (row < 0)
            break;
        const std::u16string id = GetItemText(row, IdColumn());
        const int kind = KindFromText(GetItemText(row, KindColumn()));
        // A row without a known kind word is skipped and is no failure. If only such rows are
        // selected, the answer is 0 once the commit succeeds.
        if (kind == 0)
            continue;
        const bool mailLike = kind == tvnItem::kKindMail || kind == tvnItem::kKindPost;
        if ((action == ActionRestore || action == ActionReply || action == ActionDisplay) && mailLike && cUserSync) {
            const int result = cUserSync->SetRead(id, kind);
            if (!AlreadyInReadState(result, MailRead))
                keep(result);
            if (result == 0) {
                // Counted down only when SetRead answers 0, a real change. A mail that was already
                // read answers with the user bit instead, so opening it twice lowers the count
                // once.
                --cUnreadCount;
                SetRowStyle(row, 0, TRUE);
            }
        }
        switch (action) {
        case ActionDelete:
            keep(DeleteRow(row, id, kind, rowsToRemove));
            break;
        case ActionRestore: {
            const int result = cUserSync ? cUserSync->Restore(id, kind) : CodeMissingArgument;
            keep(result);
            if (result == 0)
                SetRowStyle(row, 0, TRUE);
            break;
        }
        case ActionReply: {
            if (!cUserSync || !cUserNetwork) {
                keep(CodeMissingArgument);
                break;
            }
            cUserSync->SetRead(id, tvnItem::kKindMail);
            CSuperItem reply(tvnItem::kKindMail);
            const int mode = parameter ? *static_cast<int*>(parameter) : ReplyToSender;
            const int result = cUserNetwork->Reply(id, &reply, mode);
            keep(result);
            // The new item is opened only when Reply succeeded.
            if (result == 0 && manager)
                manager->OpenItem(&reply);
            break;
        }
        case ActionStatus: {
            const int status = parameter ? *static_cast<int*>(parameter) : 1;
            int flags = 0;
            // Stays the result when there is no cUserSync or status is neither 1 (read) nor 2
            // (unread), and is then kept as the row's failure.
            int result = CodeMissingArgument;
            if (cUserSync && status == 1) {
                result = cUserSync->SetRead(id, cItemType);
                if (result == 0)
                    --cUnreadCount;
            } else if (cUserSync && status == 2) {
                result = cUserSync->SetUnread(id, cItemType);
                if (result == 0)
                    ++cUnreadCount;
                flags = RowBold;
            }
            // Marking an unread mail read takes the count from 1 to 0. Asking again gets the user
            // bit: the count stays 0 and no failure is kept.
            if (!AlreadyInReadState(result, status))
                keep(result);
            SetRowStyle(row, flags, TRUE);
            break;
        }
        case ActionDisplay:
            if (manager)
                keep(manager->OpenItemById(id, kind));
            break;
        case ActionMove: {
            const std::u16string folderId = parameter ? *static_cast<std::u16string*>(parameter) : u"";
            CSuperItem folder(tvnItem::kKindFolder);
            folder.SetcId(folderId);
            int state = 0;
            if (source)
                source->SearchItem(&folder, &state, 1);
            // An unknown folder, or no source to look in, leaves state short of found and answers
            // kSearchNotFound. Unlike a delete, a move adds nothing to rowsToRemove.
            keep(state == tvnDB::kSearchFound && manager ? manager->MoveItem(id, folder, kind)
                                                         : tvnDB::kSearchNotFound);
            break;
        }
        default:
            // An unknown action becomes its own error code: action 7 answers 7.
            keep(action);
            break;
        }
    }
    // The commit comes while every row is still in the list; rows leave only after it.
    const int committed = source ? source->CommitTransaction() : 0;
    // Bottom up, so that the indexes of the rows still to go stay valid.
    rowsToRemove.sort();
    // With rows 0, 1 and 3 to remove, 3 goes first. Starting with 0 would turn row 3 into row 2
    // and the wrong row would be deleted.
    for (auto index = rowsToRemove.rbegin(); index != rowsToRemove.rend(); ++index)
        DeleteItem(*index);
    return committed != 0 ? committed : firstFailure;
}

int CDBList::DeleteAllSelectedItems() {
    return fActionOnSelectedItems(ActionDelete, nullptr);
}

int CDBList::MoveAllSelectedItems(std::u16string folderId) {
    // The address of the by-value parameter is enough, because the action is finished with it when
    // the call returns.
    return fActionOnSelectedItems(ActionMove, &folderId);
}

int CDBList::RestoreAllSelectedItems() {
    return fActionOnSelectedItems(ActionRestore, nullptr);
}

// The mode goes unchanged to CEventUserNetwork::Reply; the sender, all and forward variants below
// differ only in that value.
int CDBList::ReplyToAllSelectedItems(int mode) {
    return fActionOnSelectedItems(ActionReply, &mode);
}

int CDBList::ReplySenderToAllSelectedItems() {
    return ReplyToAllSelectedItems(16);
}

int CDBList::ReplyAllToAllSelectedItems() {
    return ReplyToAllSelectedItems(32);
}

int CDBList::ForwardAllSelectedItems() {
    return ReplyToAllSelectedItems(64);
}

int CDBList::DisplayAllSelectedItems() {
    return fActionOnSelectedItems(ActionDisplay, nullptr);
}

int CDBList::SetStatusToAllSelectedItems(int status) {
    return fActionOnSelectedItems(ActionStatus, &status);
}

// True as soon as one selected row is struck through, the look DeleteRow gives an item it marked
// deleted but left in the list. False when nothing is selected.
bool CDBList::GetSelectedRowStyle() {
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
        if (GetRowStyle(row) & RowStruck)
            return true;
    return false;
}

// Uses the same kind word test as fActionOnSelectedItems, so true means an action would find at
// least one row to work on.
bool CDBList::IsValidItemSelected() {
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
        if (KindFromText(GetItemText(row, KindColumn())) != 0)
            return true;
    return false;
}

void CDBList::OnLButtonDown(UINT flags, POINT point) {
    ClistCtrlTolvane::OnLButtonDown(flags, point);
}

LRESULT CDBList::OnDropFilesMessage(WPARAM wParam, LPARAM) {
    OnDropFiles(reinterpret_cast<HDROP>(wParam));
    return 0;
}

// Takes the handle over and releases it, so the caller must not use it afterwards. Each drop
// replaces the files of the one before, even when nothing in the new drop is taken.
void CDBList::OnDropFiles(HDROP drop) {
    cDroppedFiles.clear();
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        // The name's own length: a long path is never cut.
        const UINT length = DragQueryFileW(drop, index, nullptr, 0);
        // The length leaves out the terminating null that DragQueryFileW writes: a path of 20
        // characters needs a buffer of 21, cut back to 20 afterwards.
        std::u16string path(length + 1, u'\0');
        DragQueryFileW(drop, index, path.data(), length + 1);
        path.resize(length);
        // Folders, and paths that do not exist, are not taken.
        std::error_code error;
        // Only the check uses the converted path; the list keeps the path as it was dropped. With
        // an error code given, a path that cannot be examined is skipped rather than ending the
        // drop with an exception.
        const auto status = std::filesystem::status(platform::ToLinuxPath(path), error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
            continue;
        cDroppedFiles.push_back(path);
    }
    // Must follow the last DragQueryFileW, and precede the return for an empty result so that the
    // handle is released then too.
    DragFinish(drop);
    if (cDroppedFiles.empty())
        return;
    // A single file keeps its full path. Two files of one folder become three entries, the folder
    // first.
    if (cDroppedFiles.size() > 1)
        ToFolderAndFileNames(cDroppedFiles);
    // Sent last, when cDroppedFiles already has its final form for whoever reads GetDroppedFiles.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd)
        app->m_pMainWnd->SendMessage(0x0404, 20, static_cast<LPARAM>(-1));
}

// Either rewrites the whole list or leaves it untouched, since every path is checked before the
// first change. The separator found in the first path is used for all of them. A list of one path
// would be split as well, into its folder and its name; OnDropFiles avoids that by calling only
// for two or more.
void CDBList::ToFolderAndFileNames(std::list<std::u16string>& paths) {
    if (paths.empty())
        return;
    const std::u16string_view separator = SeparatorOf(paths.front());
    const std::u16string folder = ExtractFolderPath(paths.front(), separator);
    // Files from several folders keep their full paths: the folder of the first
    // would name the others wrongly.
    for (const std::u16string& path : paths)
        if (ExtractFolderPath(path, separator) != folder)
            return;
    std::list<std::u16string> copy;
    // The swap empties paths for the new entries and keeps the full paths in copy, from which the
    // names are then cut in their original order.
    copy.swap(paths);
    paths.push_back(folder);
    for (const std::u16string& path : copy)
        paths.push_back(ExtractFileName(path, separator));
}
