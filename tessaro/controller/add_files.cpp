// The controller's changes of the own store's folders and files: files of the PC
// added to the store's file tree (with the space and big-file checks of the data
// drive), new, deleted and moved folders, the default folders of an item, and the
// favourites folders a synchronisation starts from.

#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/copy_commands.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"

#include "platform/places/places.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/data_store.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/sync_option.h"

#include <filesystem>
#include <vector>

using tvnItem::CSuperItem;
using namespace copy_commands;

namespace {

constexpr int CodeUserStopped = 0x1004C;
// Keeps the low 17 bits, so a stop is recognised whatever is set above them: 0x3004C masked gives
// 0x1004C, which is CodeUserStopped.
constexpr int LowBits = 0x1FFFF;
constexpr std::size_t PathLengthLimit = 255;
constexpr DWORD StateAddedHere = 32;
constexpr int MailFolderType = 2;
using tvnSync::MailClientExchange;
using tvnSync::MailClientOutlook;

// Returns a reference to one static slot, so the value set by SetFreeBytesForTests is the one
// FreeBytes reads. While it is empty, the data drive is measured.
std::optional<std::uint64_t>& FreeBytesForTests() {
    static std::optional<std::uint64_t> freeBytes;
    return freeBytes;
}

std::uint64_t FreeBytes() {
    return FreeBytesForTests() ? *FreeBytesForTests() : FreeBytesOfDataDrive();
}

std::u16string WithoutTrailingSeparator(std::u16string path) {
    // Stops at one character, so a lone separator stays as it is, while "C:\data\\" becomes
    // "C:\data".
    while (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/'))
        path.pop_back();
    return path;
}

// Whether the file lies in the program's own data, wherever links lead: by the real
// places of both, compared as the file system compares names.
bool IsInsideDataFolder(const std::u16string& path, const std::u16string& dataFolder) {
    if (dataFolder.empty())
        return false;
    // With an error code the calls do not throw. weakly_canonical follows links in the part of the
    // path that exists and only normalises the rest.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(platform::ToLinuxPath(path), error);
    const std::filesystem::path data = std::filesystem::weakly_canonical(platform::ToLinuxPath(dataFolder), error);
    const std::filesystem::path relative = file.lexically_relative(data);
    // Works on whole path parts, not on text. With the data in /u/data, /u/data/x.db gives "x.db"
    // and is inside, while /u/data2/x.db gives "../data2/x.db" and is not. The data folder itself
    // gives "." and counts as inside.
    return !relative.empty() && *relative.begin() != "..";
}

// The user's Stop, from this pass's own code or from the store's copy.
bool IsUserStop(int result) {
    return (result & LowBits) == CodeUserStopped || (result & LowBits) == tvnDB::StoreCopyStopped;
}

} // namespace

void ActionManager::SetFreeBytesForTests(std::optional<std::uint64_t> freeBytes) {
    FreeBytesForTests() = freeBytes;
}

// Returns 0 without adding anything when no window is registered or the user chose nothing, so a
// caller cannot tell a cancelled choice from a finished one.
int ActionManager::AddFile(const std::u16string& folderId) {
    ICopyWindows* windows = RegisteredCopyWindows();
    if (!windows)
        return 0;
    std::list<std::u16string> selection;
    if (windows->ChooseFilesToOpen(GetLocalizedString(582), true, selection) != 0 || selection.empty())
        return 0;
    return rAddFile(folderId, selection);
}

// A selection of one entry is a full path. With more, the first is the folder and the others are
// names in it: "C:\a", "x.txt", "y.txt" stand for C:\a\x.txt and C:\a\y.txt. A first pass checks
// all files before a second one copies, so a refusal there leaves the store unchanged.
int ActionManager::rAddFile(const std::u16string& folderId, std::list<std::u16string> selection) {
    IApplication* application = GetApplication();
    const std::u16string dataDrive = application ? application->GetDataDrive() : std::u16string();
    const std::u16string dataFolder =
        application ? WithoutTrailingSeparator(application->GetDataPath()) : std::u16string();
    const std::uint64_t freeBytes = FreeBytes();

    // The check pass: what stays, and its size.
    const bool single = selection.size() == 1;
    std::u16string baseFolder;
    std::list<std::u16string> kept;
    std::uint64_t total = 0;
    int index = 0;
    for (const std::u16string& entry : selection) {
        ++index;
        if (!single && index == 1) {
            baseFolder = entry;
            continue;
        }
        const std::u16string fullPath = single ? entry : baseFolder + u"\\" + entry;
        std::uint64_t size = 0;
        tvnDB::CFileDB::GetFileSize(fullPath, size);
        // A file from the program's own data is never added: alone it ends the call, among others
        // only it is left out.
        if (IsInsideDataFolder(fullPath, dataFolder)) {
            if (single)
                return 0;
            continue;
        }
        if (size >= BigFileSize) {
            // Stop gives up the whole selection, including files already kept, as nothing has been
            // copied yet. Skip drops this file only, and its size does not count towards the
            // total.
            const int answer = GetContinueOnBigFile(dataDrive, fullPath, single);
            if (answer == BigFileStop)
                return 0;
            if (answer == BigFileSkip)
                continue;
        }
        kept.push_back(entry);
        total += size;
    }
    if (kept.empty())
        return 0;
    // Equal is refused too: 1000 bytes to add with 1000 free ends here with a message and the
    // result 0.
    if (total >= freeBytes) {
        Ask(GetLocalizedString(2), GetApplicationTitle(), 0);
        return 0;
    }

    // The copy pass.
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cCurrentDB);
    std::unique_ptr<IProgressWindow> window = OpenProgressWindow(16, 1);
    // The deposit reports to this window only during the copy. The earlier receiver is remembered
    // because the window is destroyed when the function returns, and the deposit must not keep
    // pointing at its progress.
    IProgress* previousReceiver = store && store->GetDeposit() ? store->GetDeposit()->GetProgress() : nullptr;
    if (store && store->GetDeposit())
        store->GetDeposit()->SetProgress(&window->Progress());
    std::u16string fileSourceRoot;
    if (cFileDB)
        cFileDB->GetFilePath(fileSourceRoot);
    int result = 0;
    for (const std::u16string& entry : kept) {
        if (result != 0)
            break;
        if (entry.empty())
            continue;
        const std::size_t separator = entry.find_last_of(u"\\/");
        // The store wants the bare name: a single "C:\a\x.txt" becomes "x.txt", while entries of a
        // longer selection are names already.
        const std::u16string name =
            single && separator != std::u16string::npos ? entry.substr(separator + 1) : entry;
        const std::u16string fullPath = single ? entry : baseFolder + u"\\" + entry;
        window->Progress().RefreshDisplay();
        // The lengths of the chosen folder and the file source's root are added: 200 and 60 make
        // 260, over 255, so the file is passed over with a message. For a single file the folder
        // part is empty.
        if (baseFolder.size() + fileSourceRoot.size() > PathLengthLimit) {
            Ask(GetLocalizedString(87), u"", 0);
            continue;
        }
        if (!store)
            continue;
        // One transaction per file, finished with that insert's result. An error at the third file
        // ends the loop, while the first two have already had theirs finished.
        StoreTransaction transaction(store);
        result = transaction.Finish(store->InsertFromFileSystem(NewItemId(), folderId, name, StateAddedHere,
                                                                Time64Value(0), fullPath, &window->Progress()));
    }
    // A stop by the user is not an error for the caller, so it becomes 0; other failures are
    // returned as they are.
    if (IsUserStop(result))
        result = 0;
    if (store && store->GetDeposit())
        store->GetDeposit()->SetProgress(previousReceiver);
    window->StopPicture();
    return result;
}

// Saves the folder unless a folder under the same parent has the same name; then it shows a
// message and returns 1. Names are compared exactly, so "Work" and "work" can stand side by side.
// An error from listing the siblings is returned before anything is saved.
int ActionManager::QueryParentFolderItems(CSuperItem* folder) {
    if (!folder || !cCurrentDB)
        return CodeMissingArgument;
    const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder->GetItem());
    const std::u16string name = data ? data->GetcNom() : std::u16string();
    tvnDB::SuperItemList siblings;
    if (const int listed = cCurrentDB->GetItemList(siblings, folder->GetIdParent(), 1, tvnItem::kKindFolder))
        return listed;
    for (const CSuperItem& sibling : siblings) {
        const auto* other = dynamic_cast<const tvnItem::CFolder*>(sibling.GetItem());
        if (other && other->GetcNom() == name) {
            Ask(GetLocalizedString(67), u"", 0);
            return 1;
        }
    }
    return CEventUserSync::SaveItem(cCurrentDB, folder, 0, 4096);
}

// Starts from the id the windows manager remembers for this kind. When the PC is the source and
// the mail client is Outlook or Exchange, the mail source is asked and may replace it. Kinds other
// than deleted, outbox and sent give an empty id.
std::u16string ActionManager::GetDefaultFolderItem(const std::u16string& itemId, int kind) {
    if (kind != tvnDB::kDefaultDeleted && kind != tvnDB::kDefaultOutbox && kind != tvnDB::kDefaultSent)
        return {};
    IWindowsManager* windows = RegisteredWindowsManager();
    std::u16string id = windows ? windows->DefaultFolderId(kind) : std::u16string();
    tvnSync::ISyncOption* options = CurrentOptions();
    const int mailClient = options ? options->GetSyncOutlook() : 0;
    tvnDB::CDB* mail = nullptr;
    // The order matters: the mail source is requested only after the options have shown that such
    // a client is in use.
    if (options && options->isSourcePC() && (mailClient == MailClientOutlook || mailClient == MailClientExchange) &&
        GetcMAPIDB(&mail, true) == 0 && mail) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(itemId);
        int asked = kind;
        mail->GetDefaultFolderByItem(folder.GetItem(), asked, id);
    }
    // DefaultFolderId returns a reference, so this assignment stores the id for the next call.
    if (windows)
        windows->DefaultFolderId(kind) = id;
    return id;
}

int ActionManager::DeleteFolder(CSuperItem* folder) {
    if (!folder)
        return CodeMissingArgument;
    const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder->GetItem());
    if (data && data->GetcItemType() == MailFolderType) {
        const std::u16string trash = GetDefaultFolderItem(folder->GetId(), tvnDB::kDefaultDeleted);
        // No deleted-items folder known: a move would leave the folder under no parent, out of every tree.
        if (trash.empty())
            return CodeMissingArgument;
        return MoveItem(folder, trash);
    }
    // Folders of other types do not go to the deleted items: they are given the deleted state
    // directly.
    return CEventUserSync::Supress(cCurrentDB, folder->GetId(), StateDeleted, tvnItem::kKindFolder, u"");
}

int ActionManager::MoveItem(CSuperItem* item, const std::u16string& folderId) {
    return CEventUserSync::MoveTo(cCurrentDB, item, folderId);
}

int ActionManager::PrepareFavoritesFolders() {
    // The favourites source is built with the controller's sources; without one there is
    // nothing to prepare.
    if (!cFavoritesDB)
        return 1;
    if (!cCurrentDB)
        return CodeMissingArgument;
    int result = 0;
    // An already open source is used as it is. If opening fails, its code is returned and neither
    // the fill nor the close runs.
    if (!cFavoritesDB->isOpen())
        result = cFavoritesDB->Open(0x41, u"");
    if (result != 0)
        return result;
    // The favourites pass takes only folders of the bookmark item type.
    if (auto* folders = dynamic_cast<tvnDB::CFileDB*>(cFavoritesDB.get())) {
        // Both settings have to be made before the fill, which reads the source through them.
        folders->SetFavouritesSwitch(true);
        folders->SetFolderItemType(tvnItem::kKindBookmark);
    }
    // The fill opens and commits the store's transactions itself (one per root): an outer
    // transaction makes it fail.
    result = CEventUserSync(cCurrentDB).FillWithAllRoot(cFavoritesDB.get());
    // Closed whatever the fill returned, and also when the source was open before this call, so a
    // later user has to open it again.
    cFavoritesDB->Close(2);
    return result;
}
