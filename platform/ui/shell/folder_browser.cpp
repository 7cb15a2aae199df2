/*
 * Runs the modal dialog in which the user picks a folder and returns the choice as an item id
 * list. One Browse record on the stack of SHBrowseForFolderW serves the whole run: the dialog
 * keeps its address, and the handlers reach it from there. Tree items carry an index into its
 * nodes, and a folder's children are read from disk only when it is expanded or a path leads
 * through it. Selection moves go to the caller's callback, which may send BFFM messages back to
 * the dialog; ConfirmFolder settles the path that is returned.
 */
#include "platform/ui/shell/folder_browser.h"

#include "platform/places/drive_table.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps both forms of one folder side by side: onDisk is for asking the disk, path for what
// callers and callbacks get.
struct FolderNode {
    fs::path onDisk;
    std::u16string path; // the program's form
    bool filled = false;
};

// The state of one dialog run. It borrows the caller's info, which must stay valid until the
// dialog ends.
struct Browse {
    LPBROWSEINFOW info = nullptr;
    HWND tree = nullptr;
    // Grows only, so an index stored in a tree item stays right for the whole run; a pointer to an
    // element may dangle after the next AddFolder.
    std::vector<FolderNode> nodes;
    // The callback hears of selection moves only once it heard BFFM_INITIALIZED.
    bool initialising = true;
    // Stays empty until ConfirmFolder accepts a folder.
    std::u16string chosen;
};

// Valid only once WM_INITDIALOG has stored the pointer; BrowseProcedure checks for zero before it
// calls this.
Browse& BrowseOf(HWND dialog) {
    return *reinterpret_cast<Browse*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// True when nothing follows the last backslash: in "C:\" it is at 2 and the size is 3. "C:\Data"
// has size 7 and is no root. A path without a backslash counts as one.
bool IsDriveRoot(const FolderNode& node) {
    const std::u16string::size_type last = node.path.find_last_of(u'\\');
    return last == std::u16string::npos || last + 1 == node.path.size();
}

// The name in the program's form, which ChildNamed compares with path components. The text on
// screen comes from ShownNameOf and differs for drives.
std::u16string NameOf(const FolderNode& node) {
    if (IsDriveRoot(node))
        return node.path.substr(0, 2); // a drive: "C:"
    return node.path.substr(node.path.find_last_of(u'\\') + 1);
}

// What the user reads: a drive is the folder it is mounted on ("/", "/media/stick").
std::u16string ShownNameOf(const FolderNode& node) {
    if (IsDriveRoot(node) && !node.onDisk.empty())
        return platform::Utf8ToUtf16(node.onDisk.string());
    return NameOf(node);
}

HTREEITEM AddFolder(Browse& browse, HTREEITEM parent, FolderNode node) {
    // The text has to be taken before the node is moved away in the next statement.
    std::u16string text = ShownNameOf(node);
    browse.nodes.push_back(std::move(node));
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = text.data();
    // The index of the node just added; NodeOf reads it back.
    insert.item.lParam = static_cast<LPARAM>(browse.nodes.size() - 1);
    // Claims children without looking, so that the item can be expanded at all. Fill withdraws the
    // claim when the folder turns out to have none to list.
    insert.item.cChildren = 1;
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(browse.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Null for no item, a failed query or an index out of range. Use the pointer before the next
// AddFolder, which may reallocate the nodes.
FolderNode* NodeOf(Browse& browse, HTREEITEM item) {
    if (item == nullptr)
        return nullptr;
    TVITEMW wanted{};
    wanted.mask = TVIF_PARAM | TVIF_HANDLE;
    wanted.hItem = item;
    if (!SendMessageW(browse.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&wanted)))
        return nullptr;
    const auto index = static_cast<std::size_t>(wanted.lParam);
    return index < browse.nodes.size() ? &browse.nodes[index] : nullptr;
}

FolderNode ChildNode(const FolderNode& parent, const std::u16string& name) {
    std::u16string path = parent.path;
    // A drive root already ends in a backslash: "C:\" and "Data" give "C:\Data", and that with "x"
    // gives "C:\Data\x". The parent's path must not be empty.
    if (path.back() != u'\\')
        path += u'\\';
    return FolderNode{parent.onDisk / platform::Utf16ToUtf8(name), path + name};
}

// The folders in a folder, by name; hidden ones (a leading dot) stay out of
// the list, but a selection may still open them.
std::vector<std::u16string> SubfoldersOf(const fs::path& folder) {
    std::vector<std::u16string> names;
    std::error_code error;
    // With the error code a folder that cannot be read gives an empty list instead of an
    // exception, and a failure midway keeps the names found so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // A code of its own, so that one entry that cannot be examined is skipped without ending
        // the loop.
        std::error_code kindError;
        if (name.empty() || name[0] == '.' || !fs::is_directory(entry->path(), kindError))
            continue;
        // A name that is no UTF-8 text has no path the program could give back.
        if (!platform::IsValidUtf8(name))
            continue;
        names.push_back(platform::Utf8ToUtf16(name));
    }
    // Plain code unit order: "Zebra" comes before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a folder's children into the tree, once per item; later calls return at the filled mark,
// so expanding again neither adds duplicates nor shows folders made since.
void Fill(Browse& browse, HTREEITEM item) {
    FolderNode* node = NodeOf(browse, item);
    if (node == nullptr || node->filled)
        return;
    node->filled = true;
    const FolderNode parent = *node; // AddFolder moves the nodes
    const std::vector<std::u16string> names = SubfoldersOf(parent.onDisk);
    for (const std::u16string& name : names)
        AddFolder(browse, item, ChildNode(parent, name));
    if (!names.empty())
        return;
    // cChildren is zero here, which takes back the claim AddFolder made.
    TVITEMW none{};
    none.mask = TVIF_HANDLE | TVIF_CHILDREN;
    none.hItem = item;
    SendMessageW(browse.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&none));
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// A null parent searches the roots. The comparison is exact, case included.
HTREEITEM ChildNamed(Browse& browse, HTREEITEM parent, const std::u16string& name) {
    for (HTREEITEM child = NextItem(browse.tree, parent, parent ? TVGN_CHILD : TVGN_ROOT);
         child != nullptr; child = NextItem(browse.tree, child, TVGN_NEXT)) {
        const FolderNode* node = NodeOf(browse, child);
        if (node != nullptr && NameOf(*node) == name)
            return child;
    }
    return nullptr;
}

// The item of a folder, opening the tree down to it (and adding folders the
// list leaves out); null when the path is no folder under the tree's roots.
HTREEITEM ItemOfPath(Browse& browse, const std::u16string& path) {
    char16_t letter = 0;
    std::vector<std::u16string> components;
    if (!platform::SplitWindowsPath(path, letter, components))
        return nullptr;
    // Roots are matched by "C:", not by the mount folder they show. For "C:\Users\x" the walk
    // starts at this item, then steps to "Users" and to "x"; a bare drive has no components and is
    // itself the answer.
    HTREEITEM item = ChildNamed(browse, nullptr, std::u16string{letter, u':'});
    for (const std::u16string& name : components) {
        if (item == nullptr)
            return nullptr;
        // Must come before the search: otherwise a listed folder would be added by hand below and
        // a second time when the item is filled later.
        Fill(browse, item);
        HTREEITEM child = ChildNamed(browse, item, name);
        if (child == nullptr) {
            // Reached for hidden folders and for those created after the fill. The disk decides
            // whether the name becomes an item.
            const FolderNode node = ChildNode(*NodeOf(browse, item), name);
            std::error_code error;
            if (!fs::is_directory(node.onDisk, error))
                return nullptr;
            child = AddFolder(browse, item, node);
        }
        item = child;
    }
    return item;
}

BOOL SelectPath(Browse& browse, const std::u16string& path) {
    HTREEITEM item = ItemOfPath(browse, path);
    if (item == nullptr)
        return FALSE;
    SendMessageW(browse.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    SendMessageW(browse.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    return TRUE;
}

HTREEITEM Selection(const Browse& browse) {
    return NextItem(browse.tree, nullptr, TVGN_CARET);
}

// Without a callback the answer is 0, which ConfirmFolder takes as leave to close the dialog.
int Call(Browse& browse, HWND dialog, UINT message, LPARAM lParam) {
    if (browse.info->lpfn == nullptr)
        return 0;
    return browse.info->lpfn(dialog, message, lParam, browse.info->lParam);
}

void SelectionMoved(Browse& browse, HWND dialog) {
    const FolderNode* node = NodeOf(browse, Selection(browse));
    if (node == nullptr)
        return;
    // Comes before the callback, so that a BFFM_ENABLEOK sent from there can disable the button
    // again and have the last word.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    SetDlgItemTextW(dialog, FolderBrowserEditId, ShownNameOf(*node).c_str());
    if (browse.initialising)
        return;
    // The list lives only for the call; a callback that wants to keep it has to copy it. The node
    // is not used afterwards, as the callback may select another path and so add nodes.
    PIDLIST_ABSOLUTE item = platform::MakeItemIdList(node->path);
    Call(browse, dialog, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item));
    ILFree(item);
}

void AddRoots(Browse& browse) {
    // A root given by the caller replaces the drives; the tree then has that single root.
    if (browse.info->pidlRoot != nullptr) {
        const std::u16string root = platform::PathOfItemIdList(browse.info->pidlRoot);
        AddFolder(browse, TVI_ROOT, FolderNode{platform::ToLinuxPath(root), root});
        return;
    }
    for (const platform::Drive& drive : platform::CurrentDriveTable()->Drives())
        AddFolder(browse, TVI_ROOT, FolderNode{drive.mountPoint, std::u16string{drive.letter, u':', u'\\'}});
}

void ShowItem(HWND dialog, int id, bool show) {
    ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

void InitialiseBrowse(HWND dialog, Browse& browse) {
    // Set before anything else, because adding roots sends messages to the tree and Notified
    // compares senders with it.
    browse.tree = GetDlgItem(dialog, FolderBrowserTreeId);
    const UINT flags = browse.info->ulFlags;
    if (browse.info->lpszTitle != nullptr)
        SetDlgItemTextW(dialog, FolderBrowserTitleId, browse.info->lpszTitle);
    ShowItem(dialog, FolderBrowserStatusId, (flags & BIF_STATUSTEXT) != 0);
    ShowItem(dialog, FolderBrowserEditId, (flags & BIF_EDITBOX) != 0);
    // The control two ids below the field appears and disappears along with it.
    ShowItem(dialog, FolderBrowserEditId - 2, (flags & BIF_EDITBOX) != 0);
    AddRoots(browse);
    HTREEITEM first = NextItem(browse.tree, nullptr, TVGN_ROOT);
    // The callback finds a selection in place when it hears BFFM_INITIALIZED and may change it
    // there. Moves up to then are not reported; the closing SelectionMoved reports the one that
    // stands.
    SendMessageW(browse.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    Call(browse, dialog, BFFM_INITIALIZED, 0);
    browse.initialising = false;
    SelectionMoved(browse, dialog);
}

// What the folder field names: a full path, or a folder below the selection.
std::u16string TypedFolder(const Browse& browse, HWND dialog, const FolderNode& selected) {
    HWND edit = GetDlgItem(dialog, FolderBrowserEditId);
    // An empty answer tells ConfirmFolder to take the tree's selection.
    if ((browse.info->ulFlags & BIF_EDITBOX) == 0 || edit == nullptr)
        return {};
    // One more than the length for the terminator: five characters need a buffer of six, and the
    // resize then cuts it to what was really copied.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    // SelectionMoved writes this very name into the field, so finding it there means that the user
    // typed nothing new.
    if (text.empty() || text == ShownNameOf(selected))
        return {};
    // The user types a path in the form the disk has.
    if (text.front() == u'/') {
        // "/media/stick/" keeps its final slash when normalised and so has an empty filename; its
        // parent path is "/media/stick". The root "/" has no such parent and stays as it is.
        fs::path typed = fs::path(platform::Utf16ToUtf8(text)).lexically_normal();
        if (typed.filename().empty() && typed != typed.root_path())
            typed = typed.parent_path();
        return platform::ToWindowsPath(typed);
    }
    char16_t letter = 0;
    std::vector<std::u16string> components;
    if (platform::SplitWindowsPath(text, letter, components))
        return text;
    // Anything else is relative: "New" typed with "C:\Data" selected means "C:\Data\New".
    return ChildNode(selected, text).path;
}

// IDOK: ends with the chosen folder; a typed name that is no folder is
// offered to the callback first when the caller asked to validate.
void ConfirmFolder(HWND dialog, Browse& browse) {
    // Enter reaches here too: a folder the callback refused stays refused.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDOK)))
        return;
    const FolderNode* node = NodeOf(browse, Selection(browse));
    if (node == nullptr)
        return;
    const std::u16string typed = TypedFolder(browse, dialog, *node);
    if (typed.empty()) {
        browse.chosen = node->path;
        EndDialog(dialog, IDOK);
        return;
    }
    std::error_code error;
    // A typed folder that exists wins over the selection, even if the tree does not show it.
    if (fs::is_directory(platform::ToLinuxPath(typed), error)) {
        browse.chosen = typed;
        EndDialog(dialog, IDOK);
        return;
    }
    // Without BIF_VALIDATE a wrong name is dropped silently and the selection is returned.
    if ((browse.info->ulFlags & BIF_VALIDATE) == 0) {
        browse.chosen = node->path;
        EndDialog(dialog, IDOK);
        return;
    }
    // A non-zero answer keeps the dialog open; zero ends it without a folder.
    if (Call(browse, dialog, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed.c_str())) == 0)
        EndDialog(dialog, IDCANCEL);
}

BOOL Notified(HWND dialog, Browse& browse, const NMHDR& header) {
    if (header.hwndFrom != browse.tree)
        return FALSE;
    // The header is the first member of NMTREEVIEWW, so the cast holds for the two codes below,
    // the only ones for which its other fields are read.
    const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
    if (header.code == TVN_ITEMEXPANDINGW)
        Fill(browse, change.itemNew.hItem);
    else if (header.code == TVN_SELCHANGEDW)
        SelectionMoved(browse, dialog);
    // Zero lets the tree go on with the expansion; a non-zero result would forbid it.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    return TRUE;
}

INT_PTR BrowseProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before the initialisation, since the callback may send BFFM messages during it
        // and they are handled only once this pointer is set.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitialiseBrowse(dialog, *reinterpret_cast<Browse*>(lParam));
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG find no record yet and get the default handling.
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0)
        return FALSE;
    Browse& browse = BrowseOf(dialog);
    switch (message) {
    case WM_NOTIFY:
        return Notified(dialog, browse, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            ConfirmFolder(dialog, browse);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case BFFM_ENABLEOK:
        EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0);
        return TRUE;
    case BFFM_SETSTATUSTEXTW:
        SetDlgItemTextW(dialog, FolderBrowserStatusId, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case BFFM_SETOKTEXT:
        SetDlgItemTextW(dialog, IDOK, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case BFFM_SETSELECTIONW:
    case BFFM_SETEXPANDED: {
        // A non-zero wParam says that lParam is text, zero that it is an item id list.
        const std::u16string path = wParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam))
                                           : platform::PathOfItemIdList(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam));
        const BOOL found = SelectPath(browse, path);
        // SelectPath has just made the folder the selection, so that is the item to expand.
        if (found && message == BFFM_SETEXPANDED)
            SendMessageW(browse.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Selection(browse)));
        // Returning TRUE only says the message was handled; the sender gets its answer, found or
        // not, through this slot.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, found);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

// Null when the user cancels, the dialog fails or info is null, and the display name buffer is
// then left untouched. A list that is returned belongs to the caller, who releases it with ILFree.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (info == nullptr)
        return nullptr;
    // May live on the stack because DialogBoxParamW returns only after the dialog has ended.
    Browse browse;
    browse.info = info;
    const INT_PTR answer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(FolderBrowserTemplate), info->hwndOwner,
                                           BrowseProcedure, reinterpret_cast<LPARAM>(&browse));
    if (answer != IDOK || browse.chosen.empty())
        return nullptr;
    if (info->pszDisplayName != nullptr) {
        // A temporary node lets ShownNameOf apply the tree's rule here too: a drive is reported as
        // its mount folder, not as "C:".
        const std::u16string name = ShownNameOf(FolderNode{platform::ToLinuxPath(browse.chosen), browse.chosen});
        // The caller's buffer must hold MAX_PATH characters; a longer name is cut to leave room
        // for the terminator.
        const std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.begin(), length, info->pszDisplayName);
        info->pszDisplayName[length] = u'\0';
    }
    return platform::MakeItemIdList(browse.chosen);
}
