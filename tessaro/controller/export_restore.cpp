// The controller's copies out of the own store: the export of chosen folders to the
// file system, the mail client or the favourites source, and the restore of single
// stored files.
//
// Names and folder ids read from the store never lead outside the target folder, and
// every file is written through a temporary file renamed over the target (the store's
// CopyToFileSystem and the folder-tree source both replace files that way).

#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/controller_common.h"
#include "tessaro/controller/copy_commands.h"
#include "tessaro/controller/event_user_sync.h"

#include "platform/places/places.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/thread_safe_progress.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/shown_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

using tvnItem::CSuperItem;

namespace copy_commands {

namespace {

// Used when no window can be shown. Texts and bars are dropped, but the progress object is a real
// one, so UserStopped and RefreshDisplay work the same with or without a window.
class HeadlessProgressWindow : public IProgressWindow {
public:
    IProgress& Progress() override { return progress_; }
    void SetText(int, const std::u16string&) override {}
    void SetBarMax(int, LONGLONG) override {}
    void IncrementBar(int) override {}
    void StopPicture() override {}

private:
    ThreadSafeProgress progress_;
};

} // namespace

// The caller owns the window. The picture kind and the bar count matter only to registered
// windows; the headless one ignores them.
std::unique_ptr<IProgressWindow> OpenProgressWindow(int pictureKind, int barCount) {
    if (ICopyWindows* windows = RegisteredCopyWindows())
        return windows->CreateProgressWindow(pictureKind, barCount);
    return std::make_unique<HeadlessProgressWindow>();
}

// The exports ask this between items, so a stop takes effect after the current item and not in the
// middle of a file.
bool UserStopped(IProgressWindow& window) {
    return !window.Progress().ShouldContinue();
}

// With nobody to ask, the answer is 0. That is not AnswerOk, so GetContinueOnBigFile turns it into
// BigFileStop: without a user, no consent is assumed.
int Ask(const std::u16string& text, const std::u16string& codeText, int buttonMode) {
    IUserWarnings* warnings = RegisteredUserWarnings();
    return warnings ? warnings->ShowMessage(text, codeText, buttonMode, 0, 0) : 0;
}

} // namespace copy_commands

using namespace copy_commands;

namespace {

// This value serves twice: as the item type of a folder and as the kind filter when its items are
// listed. The favourites value below is used the same way.
constexpr int ItemTypeFiles = 512;
constexpr int ItemTypeFavourites = 1024;
// Also the answer when a walk goes deeper than MaxExportDepth, since the folder is not created
// then either.
constexpr int CodeFolderNotCreated = 0x10010;
constexpr int CodeNoFavouritesSource = 0x1008D;
constexpr int OpenForReading = 0x41;
constexpr int AnswerOk = 1;

// Deeper folders than any file system holds end the walk there: a store whose parent ids
// chain on and on must not exhaust the stack.
constexpr int MaxExportDepth = 512;

// Counts one level of recursion for as long as the object lives, so every return path of the walk
// gives its level back. The counter is a member of the manager and is shared by all levels of the
// walk.
class ExportLevel {
public:
    explicit ExportLevel(int& depth) : depth_(depth) { ++depth_; }
    ~ExportLevel() { --depth_; }
    ExportLevel(const ExportLevel&) = delete;
    ExportLevel& operator=(const ExportLevel&) = delete;
    // The first level counts as 1, so 512 nested levels are walked and the 513th is refused.
    bool TooDeep() const { return depth_ > MaxExportDepth; }

private:
    int& depth_;
};

// The first failure met stays the result; later successes do not hide it.
void KeepFirstFailure(int& result, int next) {
    // Results 0, 5, 0, 7 passed in this order leave 5.
    if (result == 0)
        result = next;
}

// The local date as a file name may hold it.
std::u16string DateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    const LocalDateTime date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min,         local.tm_sec,      true};
    std::u16string text = GetLocalization().LocalizeDateFormat(date, true);
    // The text becomes part of a folder name, where a slash would start a new level and a colon is
    // not allowed on Windows file systems. A text like 05/03/2024 14:30 turns into 05-03-2024
    // 14-30.
    std::replace(text.begin(), text.end(), u'/', u'-');
    std::replace(text.begin(), text.end(), u':', u'-');
    return text;
}

// Without branding the name ends in a space. ExportData appends another space and the date.
std::u16string CopyName() {
    IBrandingDealer* branding = GetBrandingDealer();
    return u"_" + GetLocalizedString(521) + u" " + (branding ? branding->GetProductName() : std::u16string());
}

// Gives 0 for an item that is not a folder. No item type constant here is 0, so such an item is
// passed over by the type checks.
int ItemTypeOf(const CSuperItem& item) {
    const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
    return folder ? folder->GetcItemType() : 0;
}

std::u16string FolderNameOf(const CSuperItem& item) {
    const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
    return folder ? folder->GetcNom() : std::u16string();
}

// stat follows links, so a link that leads to a folder counts as a folder. CreateFolderBelow
// therefore needs its path check in addition to this one.
bool IsFolderOnDisk(const std::u16string& path) {
    struct stat status {};
    return ::stat(platform::ToLinuxPath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// lstat looks at the entry itself, so even a link whose target is gone counts as existing and
// RestoreOneFile asks before replacing it.
bool ExistsOnDisk(const std::u16string& path) {
    struct stat status {};
    return ::lstat(platform::ToLinuxPath(path).c_str(), &status) == 0;
}

// The part of a path after its last separator.
std::u16string LastName(const std::u16string& path) {
    // Both separators count: "a/b\c" gives "c". A path that ends in a separator gives an empty
    // name.
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

// The folder and its parents, when it lies below the root (or is the root).
bool CreateFolderBelow(const std::u16string& root, const std::u16string& folder) {
    // Tested before anything is created, so a folder outside the root is refused without leaving a
    // trace on the disk.
    if (!tvnDB::IsPathWithin(root, folder, true))
        return false;
    // CreatePathW gets a copy because it takes a path it may change, while the check afterwards
    // needs the path as it was asked for.
    std::u16string created = folder;
    CreatePathW(created);
    // Checked again: a link put in place meanwhile would lead elsewhere.
    return IsFolderOnDisk(folder) && tvnDB::IsPathWithin(root, folder, true);
}

} // namespace

// Called for files of at least BigFileSize. If the file system cannot be determined, or it is not
// one with the size limit, the export goes on. Otherwise the file is not written in either case:
// AnswerOk leaves out this file, any other answer ends the list.
int ActionManager::GetContinueOnBigFile(const std::u16string& volume, const std::u16string& path, bool singleFile) {
    std::u16string fileSystem;
    if (GetUsbFileSystem(volume, fileSystem) != 0 || !HoldsNoFileOfFourGibibytes(fileSystem))
        return BigFileGoOn;
    std::u16string text = singleFile ? u"File %s to big for destination file system"
                                     : u"File %s to big for destination file system. Skip this file?";
    text = ReplaceAll(text, u"%s", LastName(path));
    return Ask(text, u"", singleFile ? 0 : 1) == AnswerOk ? BigFileSkip : BigFileStop;
}

// Chooses one branch by kind and options. When both favourites switches are on, the folder branch
// wins; when neither is on, or there are no options, favourites export nothing and the result is
// 0. The walk's visited ids, failure and depth live in members, so they are put aside before the
// branch and put back after it.
int ActionManager::ExportData(const std::list<CSuperItem>& folders, int exportKind, int& stopped,
                              std::u16string& resultPath, const std::u16string& destination, int asUrlFiles) {
    std::unique_ptr<IProgressWindow> window = OpenProgressWindow(asUrlFiles ? 0x80 : 8, 1);
    const std::u16string date = DateText();
    const std::u16string copyName = CopyName();
    tvnSync::ISyncOption* options = CurrentOptions();
    const bool internetExplorer = options && options->GetSyncIEBookmark();
    const bool firefox = options && options->GetSyncFFBookmark();
    // An export started from the progress window's messages while this one runs keeps
    // its own walk; this one goes on with its own afterwards.
    std::set<std::u16string> outerVisited;
    std::swap(outerVisited, cExportVisited);
    const int outerFailure = std::exchange(cExportFailure, 0);
    const int outerDepth = std::exchange(cExportDepth, 0);

    int result = 0;
    if (exportKind == EXPORT_FILES || (exportKind == EXPORT_FAVORITES && internetExplorer))
        result = ExportFolderBranch(folders, exportKind, resultPath, destination, copyName + u" " + date, *window);
    else if (exportKind == EXPORT_MAIL)
        result = ExportMailBranch(folders, resultPath, copyName + u" " + date, *window);
    else if (exportKind == EXPORT_FAVORITES && firefox)
        result = ExportFirefoxBranch(resultPath, destination, asUrlFiles != 0, *window);

    // Set only on a stop and never cleared, so the caller has to start with 0.
    if (UserStopped(*window))
        stopped = 1;
    // The branch has to be finished here: from this point the members belong to the outer walk
    // again. A new early return above would leave the outer export with the wrong state.
    cExportVisited = std::move(outerVisited);
    cExportFailure = outerFailure;
    cExportDepth = outerDepth;
    return result;
}

// Files go into a new folder of their own: with destination "E:\out" the target is "E:\out\" plus
// the export name and a separator. Favourites go directly into the given destination. Without a
// destination, files use the documents folder and favourites a named folder below the system's
// favourites.
int ActionManager::ExportFolderBranch(const std::list<CSuperItem>& folders, int exportKind,
                                      std::u16string& resultPath, const std::u16string& destination,
                                      const std::u16string& exportFolderName, IProgressWindow& window) {
    std::u16string target;
    if (exportKind == EXPORT_FILES) {
        std::u16string base = destination;
        if (base.empty())
            GetMyDocumentsFolder(base);
        target = AddTrailingSeparator(base, u"\\") + exportFolderName + u"\\";
    } else if (destination.empty()) {
        GetFavoritesFolder(target);
        target = AddTrailingSeparator(target, u"\\") + NameFromText(GetLocalizedString(121)) + u"\\";
    } else {
        target = destination;
    }
    std::u16string created = target;
    // The result is not looked at here because rExportFiles checks each target folder on the disk
    // before it writes.
    CreatePathW(created);
    resultPath = target;

    const int wantedType = exportKind == EXPORT_FILES ? ItemTypeFiles : ItemTypeFavourites;
    window.SetBarMax(1, static_cast<LONGLONG>(folders.size()));
    int result = 0;
    for (const CSuperItem& folder : folders) {
        window.SetText(1, GetLocalizedString(1616) + u": " + FolderNameOf(folder));
        // The caller's list may mix item types; folders of another type are passed over but still
        // move the bar, whose maximum is the length of the whole list.
        if (ItemTypeOf(folder) == wantedType)
            KeepFirstFailure(result, rExportFiles(target, folder.GetId(), window, wantedType));
        window.IncrementBar(1);
        if (UserStopped(window))
            break;
    }
    return result;
}

// Writes one folder and then its sub-folders. The destination stays the same at every level,
// because a folder id holds the whole path: "C:\Docs\Work" is written to "C\Docs\Work" below the
// destination, and its sub-folder's id already contains that part.
int ActionManager::rExportFiles(const std::u16string& destination, const std::u16string& folderId,
                                IProgressWindow& progress, int itemType) {
    if (itemType != ItemTypeFiles && itemType != ItemTypeFavourites)
        return 0;
    if (!cCurrentDB)
        return tvnDB::kSearchNotFound;
    // A folder met twice (a loop of parent ids in the store) is written once.
    if (!cExportVisited.insert(folderId).second)
        return 0;

    std::u16string relative = folderId;
    std::u16string favouritesRoot;
    if (itemType == ItemTypeFavourites) {
        cCurrentDB->GetDefaultFolder(favouritesRoot, tvnDB::kDefaultFavourites);
        // Makes the id relative to the favourites root: with the root "Fav", the id "Fav\News"
        // becomes "\News", and then "News" once the leading separator is gone. The root itself
        // becomes an empty text.
        relative = ReplaceAll(relative, favouritesRoot, u"");
        if (!relative.empty() && relative.front() == u'\\')
            relative.erase(0, 1);
        relative = ReplaceAll(relative, u"/", u"");
    }
    std::u16string source = relative;
    // The store is searched by its own ids, so the root is put in front again. For files the id is
    // used unchanged.
    if (itemType == ItemTypeFavourites)
        source = relative.empty() ? favouritesRoot : AddTrailingSeparator(favouritesRoot, u"\\") + relative;

    tvnDB::SuperItemList items;
    cCurrentDB->GetItemList(items, source, 2, itemType);
    // The colon goes only after `source` has taken its copy: the store needs the id with the
    // drive's colon, the target path must be without it.
    relative = ReplaceAll(relative, u":", u"");
    const std::u16string target = AddTrailingSeparator(destination, u"\\") + relative;
    // A folder id holding ".." or a linked folder would lead outside the destination.
    const ExportLevel level(cExportDepth);
    // The depth is tested first, so a level that is too deep creates no folder.
    if (level.TooDeep() || !CreateFolderBelow(destination, target)) {
        Ask(GetLocalizedString(131) + ShownPath(target), u"", 0);
        return CodeFolderNotCreated;
    }
    // A folder whose files failed keeps its sub-folders back.
    int result = ExportFiles(items, target, progress, itemType);
    if (result != 0)
        return result;

    tvnDB::SuperItemList subfolders;
    cCurrentDB->GetItemList(subfolders, source, 2, tvnItem::kKindFolder);
    for (const CSuperItem& subfolder : subfolders) {
        // A stop is not a failure: the result gathered so far is returned and the folders already
        // written stay.
        if (UserStopped(progress))
            break;
        // One sub-folder's failure does not hold back its siblings; the first code is the one
        // returned.
        KeepFirstFailure(result, rExportFiles(destination, subfolder.GetId(), progress, itemType));
    }
    return result;
}

// Writes one folder's items, the target folder being in place already. The loop carries on after a
// failed item and returns the first failure. The list is not const because favourites get a new
// parent id while they are written.
int ActionManager::ExportFiles(std::list<CSuperItem>& items, const std::u16string& targetFolder,
                               IProgressWindow& progress, int itemType) {
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->CloseAllWindows(false);
    progress.SetBarMax(2, static_cast<LONGLONG>(items.size()));
    int result = 0;
    for (CSuperItem& item : items) {
        progress.SetText(1, tvnDB::EntryNameOf(item));
        if (UserStopped(progress))
            break;
        if (itemType == ItemTypeFiles) {
            bool stop = false;
            KeepFirstFailure(result, ExportStoredFile(item, targetFolder, items.size() == 1, stop));
            if (stop)
                break;
        } else if (itemType == ItemTypeFavourites) {
            // The source is pointed at the target folder and switched to favourites before the
            // insert, and the item's parent is set to the same folder, so the shortcut is written
            // there and not under its store path.
            tvnDB::CFileDB shortcuts(false);
            shortcuts.SetFavouritesSwitch(true);
            shortcuts.SetFilePath(AddTrailingSeparator(targetFolder, u"\\"));
            item.SetcIdParent(targetFolder);
            // The folder-tree source refuses a name that is not one plain entry of the folder.
            KeepFirstFailure(result, shortcuts.InsertItem(&item));
        }
        progress.IncrementBar(2);
    }
    return result;
}

// Returns 0 both for a file written and for one deliberately left out. That the user wants no more
// files is told through `stop`, not through the result.
int ActionManager::ExportStoredFile(CSuperItem& item, const std::u16string& targetFolder, bool singleItem,
                                    bool& stop) {
    auto* file = dynamic_cast<tvnItem::CFileItem*>(item.GetItem());
    if (!file)
        return 0;
    // The stored name becomes part of a path, so it passes through SafeCopyName before it is
    // joined to the folder.
    const std::u16string name = SafeCopyName(file->GetcName());
    const std::uint64_t size = file->GetcSize();
    if (size >= BigFileSize) {
        // The file system is asked for by drive: "E:\out\C\Docs" gives "E:". A folder without a
        // drive letter is handed over whole.
        const std::u16string volume =
            targetFolder.size() >= 2 && targetFolder[1] == u':' ? targetFolder.substr(0, 2) : targetFolder;
        const int answer = GetContinueOnBigFile(volume, item.GetId(), singleItem);
        if (answer == BigFileSkip)
            return 0;
        if (answer == BigFileStop) {
            stop = true;
            return 0;
        }
    }
    // CopyToFileSystem belongs to the SQLite store. With a data source of another class nothing is
    // written and the result is 0.
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cCurrentDB);
    if (!store)
        return 0;
    const std::u16string path = AddTrailingSeparator(targetFolder, u"\\") + name;
    return store->CopyToFileSystem(item.GetId(), path, size, file->GetcDateCreat(), file->GetcDateModif(),
                                   file->GetcDateAcces());
}

// Restores the files one after the other and returns the first failure. A search that fails is
// noted and the next id is tried, whereas an id the store does not hold ends the loop.
int ActionManager::OnRestoreTo(const std::list<std::u16string>& ids, const std::u16string& destination) {
    std::unique_ptr<IProgressWindow> window = OpenProgressWindow(8, 1);
    window->SetBarMax(1, static_cast<LONGLONG>(ids.size()));
    int result = 0;
    for (const std::u16string& id : ids) {
        // Tested anew for each id, so a store that is gone by the next round ends the loop instead
        // of being used.
        if (!cCurrentDB) {
            result = tvnDB::kSearchNotFound;
            break;
        }
        CSuperItem item(tvnItem::kKindFile);
        item.SetcId(id);
        int state = 0;
        const int searched = cCurrentDB->SearchItem(&item, &state, 2);
        if (searched != 0) {
            KeepFirstFailure(result, searched);
            continue;
        }
        if (state != tvnDB::kSearchFound) {
            KeepFirstFailure(result, tvnDB::kSearchNotFound);
            break;
        }
        KeepFirstFailure(result, RestoreOneFile(item, destination));
        window->IncrementBar(1);
        // The files restored so far stay; the rest are left in the store.
        if (UserStopped(*window))
            break;
    }
    // Each way out of the loop leads here, so the window's picture is stopped after a failure or a
    // stop as well.
    window->StopPicture();
    return result;
}

// A file the user chooses to keep counts as success: the result is 0, and OnRestoreTo goes on with
// the next one.
int ActionManager::RestoreOneFile(CSuperItem& item, const std::u16string& destination) {
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cCurrentDB);
    auto* file = dynamic_cast<tvnItem::CFileItem*>(item.GetItem());
    if (!store || !file)
        return 0;
    const std::u16string target = AddTrailingSeparator(destination, u"\\") + SafeCopyName(file->GetcName());
    if (ExistsOnDisk(target)) {
        // Everything but an explicit yes keeps the existing file.
        const int answer = Ask(ShownPath(target) + u" " + GetLocalizedString(4473), GetLocalizedString(4480), 3);
        if (answer != AnswerYes)
            return 0;
    }
    // The old file stays until the complete copy is renamed over it; a link standing
    // there is replaced, never written through.
    const int written = store->CopyToFileSystem(item.GetId(), target, file->GetcSize(), file->GetcDateCreat(),
                                                file->GetcDateModif(), file->GetcDateAcces());
    if (written != 0)
        Ask(u"Error during restore operation", u"", 0);
    return written;
}

// A stop is looked at first and silences everything, even a failure met before it. Otherwise the
// user sees either the warning or the place of the copy, never both.
void ActionManager::ShowExportOutcome(int result, int stopped, const std::u16string& resultPath) {
    if (stopped)
        return;
    if (result != 0) {
        Warn(result);
        return;
    }
    Ask(GetLocalizedString(578) + u"\r\n" + ShownPath(resultPath), u"", 0);
}

// --- the mail client

namespace {

using tvnSync::MailClientOutlook;
using tvnSync::MailClientOutlookExpress;
using tvnSync::MailClientWindowsMail;
constexpr int ItemTypeMail = 2;
constexpr int ItemTypeContacts = 4;
constexpr int ItemTypeNotes = 32;
constexpr int ItemTypeCalendar = 64;
constexpr int ItemTypeTasks = 128;

int MailClientKind() {
    tvnSync::ISyncOption* options = CurrentOptions();
    return options ? options->GetSyncOutlook() : 0;
}

// Whether the mail client of this kind gets a folder of this item type: Outlook Express
// keeps its contacts in one folder, Windows Mail its calendar entries.
bool MayCreateFolder(int mailClient, int itemType) {
    // Outlook gets a folder of each type. A client kind not named here gets none, so
    // CreateOnMailClient does nothing for it.
    if (mailClient == MailClientOutlook)
        return true;
    if (mailClient == MailClientOutlookExpress)
        return itemType != ItemTypeContacts;
    if (mailClient == MailClientWindowsMail)
        return itemType != ItemTypeCalendar;
    return false;
}

// The folder item of the default folder of that kind in the source; none when it has none.
bool FindDefaultFolder(tvnDB::CDB& source, int defaultKind, CSuperItem& found) {
    // `found` is replaced as soon as the default id is known, before the search. After a failed
    // search it therefore carries only that id, and the return value has to tell the difference.
    std::u16string id;
    if (source.GetDefaultFolder(id, defaultKind) != 0)
        return false;
    found = CSuperItem(tvnItem::kKindFolder);
    found.SetcId(id);
    int state = 0;
    return source.SearchItem(&found, &state, 2) == 0 && state == tvnDB::kSearchFound;
}

// A new folder of the mail client beside its default folder of that kind; none on a failure.
bool CreateBesideDefault(tvnDB::CDB& mailClient, int defaultKind, int itemType, const std::u16string& name,
                         CSuperItem& created) {
    // The new folder takes the parent of the default folder, which makes it a sibling and not a
    // child: next to the inbox, not inside it.
    CSuperItem beside(tvnItem::kKindFolder);
    if (!FindDefaultFolder(mailClient, defaultKind, beside))
        return false;
    CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(NewItemId());
    folder.SetcIdParent(beside.GetIdParent());
    auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    data->SetcNom(name);
    data->SetcItemType(itemType);
    if (mailClient.InsertItem(&folder) != 0)
        return false;
    // Copied after the insert, so the caller gets the item as the mail client left it. On a
    // failure `created` is not touched and keeps the empty id it came with.
    created = folder;
    return true;
}

// ExportOutlookFolders skips a folder of any other type before it looks for sub-folders, so the
// whole branch below it is left out.
bool IsExportedItemType(int itemType) {
    return itemType == ItemTypeMail || itemType == ItemTypeContacts || itemType == ItemTypeCalendar ||
           itemType == ItemTypeTasks || itemType == ItemTypeNotes;
}

} // namespace

// Prepares the target folders in the mail client, makes sure the store answers, then walks the
// store's folders from the roots. The walk reports failures through cExportFailure instead of its
// return value, so that member is cleared before the walk and returned after it.
int ActionManager::ExportMailBranch(const std::list<CSuperItem>& folders, std::u16string& resultPath,
                                    const std::u16string& exportFolderName, IProgressWindow& window) {
    if (!cMailDB || !cCurrentDB)
        return tvnDB::kSearchNotFound;
    const int mailClient = MailClientKind();
    CSuperItem mailParent(tvnItem::kKindFolder);
    CSuperItem calendarParent(tvnItem::kKindFolder);
    CSuperItem contactsParent(tvnItem::kKindFolder);
    // The new folders beside the client's own are a convenience: the export goes on without them.
    CreateBesideDefault(*cMailDB, tvnDB::kDefaultInbox, ItemTypeMail, exportFolderName, mailParent);
    if (mailClient == MailClientWindowsMail)
        CreateBesideDefault(*cMailDB, tvnDB::kDefaultCalendar, ItemTypeCalendar, exportFolderName, calendarParent);
    // The two clients differ in where contacts end up. Windows Mail uses the folder just created;
    // for Outlook Express the parent is the client's own default contacts folder, whether or not
    // the creation worked.
    if (mailClient == MailClientOutlookExpress || mailClient == MailClientWindowsMail) {
        CSuperItem contacts(tvnItem::kKindFolder);
        CreateBesideDefault(*cMailDB, tvnDB::kDefaultContacts, ItemTypeContacts, exportFolderName, contacts);
        if (mailClient == MailClientWindowsMail)
            contactsParent = contacts;
        else
            FindDefaultFolder(*cMailDB, tvnDB::kDefaultContacts, contactsParent);
    }
    // For the mail client this is the name of the new folders and not a path.
    resultPath = exportFolderName;

    std::u16string inbox;
    int result = cCurrentDB->GetDefaultFolder(inbox, tvnDB::kDefaultInbox);
    CSuperItem inboxFolder(tvnItem::kKindFolder);
    inboxFolder.SetcId(inbox);
    int state = 0;
    // The inbox item is not used any further. Looking it up shows that the store can be read
    // before folders are created for the copy.
    if (result == 0)
        result = cCurrentDB->SearchItem(&inboxFolder, &state, 2);
    tvnDB::SuperItemList roots;
    if (result == 0)
        result = cCurrentDB->GetAllRoot(roots);
    // A failure is the export's result: the export dialog tells it, and no success follows.
    if (result != 0)
        return result;
    window.SetBarMax(1, static_cast<LONGLONG>(folders.size()));
    std::list<CSuperItem*> pending;
    cExportFailure = 0;
    ExportOutlookFolders(roots, folders, mailParent, window, pending, calendarParent, contactsParent);
    return cExportFailure;
}

// Walks the store's folders depth first and copies those chosen. Folders on the way are kept in
// `pending` and created only when something below them is copied, so a branch without a chosen
// folder leaves no empty folders behind. The items in `walk` are changed: they take the parents
// and ids of the mail client.
int ActionManager::ExportOutlookFolders(std::list<CSuperItem>& walk, const std::list<CSuperItem>& chosen,
                                        CSuperItem& targetParent, IProgressWindow& progress,
                                        std::list<CSuperItem*>& pending, CSuperItem& calendarParent,
                                        CSuperItem& contactsParent) {
    if (!cCurrentDB || !cMailDB)
        return tvnDB::kSearchNotFound;
    const ExportLevel level(cExportDepth);
    if (level.TooDeep()) {
        KeepFirstFailure(cExportFailure, CodeFolderNotCreated);
        return 0;
    }
    int result = 0;
    for (CSuperItem& folder : walk) {
        if (folder.GetKind() != tvnItem::kKindFolder)
            continue;
        progress.SetText(1, GetLocalizedString(793) + FolderNameOf(folder));
        const int itemType = ItemTypeOf(folder);
        if (!IsExportedItemType(itemType))
            continue;
        // Kept because CreateOnMailClient replaces the folder's id with the new one, while the
        // store has to be searched by the old one.
        const std::u16string storeId = folder.GetId();
        // A folder met twice (a loop of parent ids in the store) is walked once.
        if (!cExportVisited.insert(storeId).second)
            continue;
        const int mailClient = MailClientKind();
        // Reads the parent's id at this moment, not at the start of the walk: a pending parent may
        // have been created for an earlier sibling and then has its new id.
        folder.SetcIdParent(targetParent.GetId());

        // A folder the mail client keeps only once (Outlook Express's contacts, Windows
        // Mail's calendar) takes what the chosen folder holds, and its sub-folders.
        CSuperItem* newParent = &folder;
        if (itemType == ItemTypeCalendar && mailClient == MailClientWindowsMail)
            newParent = &calendarParent;
        else if (itemType == ItemTypeContacts &&
                 (mailClient == MailClientOutlookExpress || mailClient == MailClientWindowsMail))
            newParent = &contactsParent;

        tvnDB::SuperItemList subfolders;
        cCurrentDB->GetItemList(subfolders, storeId, 1, tvnItem::kKindFolder);
        // A non-zero answer means the folder itself is not copied now, only remembered. The
        // pointer refers to an element of `walk`, which outlives the recursion below.
        if (findItem(chosen, storeId) != 0) {
            pending.push_back(&folder);
        } else {
            tvnDB::SuperItemList items;
            cCurrentDB->GetItemList(items, storeId, 3, static_cast<DWORD>(itemType));
            progress.SetText(2, GetLocalizedString(793) + FolderNameOf(folder));
            progress.SetBarMax(2, static_cast<LONGLONG>(items.size()));
            // Has to come before the folder itself is created, since it may replace the folder's
            // parent with the id of the ancestor created last.
            CreatePendingAncestors(pending, mailClient, folder);
            CreateOnMailClient(folder, mailClient, itemType);
            // Items go into the folder just created, or into the client's shared calendar or
            // contacts folder where no folder of that type may be made.
            const std::u16string itemsParent =
                MayCreateFolder(mailClient, itemType) ? folder.GetId() : newParent->GetId();
            for (CSuperItem& listed : items) {
                // The listed item serves only for its kind and id; the content to insert is
                // fetched again into a new item.
                CSuperItem full(listed.GetKind());
                full.SetcId(listed.GetId());
                int state = 0;
                cCurrentDB->SearchItem(&full, &state, 1);
                // Emptied only after the search, which needs the store's id. The mail client must
                // not take over that id.
                full.SetcId(u"");
                full.SetcIdParent(itemsParent);
                if (state == tvnDB::kSearchFound) {
                    if (const int inserted = cMailDB->InsertItem(&full); inserted != 0) {
                        // One item that fails is told and recorded, and the rest of the folder is
                        // still copied.
                        Warn(inserted);
                        KeepFirstFailure(cExportFailure, inserted);
                    }
                }
                progress.IncrementBar(2);
            }
        }
        result = ExportOutlookFolders(subfolders, chosen, *newParent, progress, pending, calendarParent,
                                      contactsParent);
        // Does nothing if the folder was created meanwhile, because the list was emptied then.
        // Otherwise it must be taken out, or the next sibling would be placed below a folder that
        // is not its ancestor.
        pending.remove(&folder);
        progress.IncrementBar(1);
        progress.Progress().RefreshDisplay();
        if (UserStopped(progress))
            break;
    }
    return result;
}

// Creates the remembered folders from the outermost inwards. With A and B pending above C, A keeps
// the parent the walk gave it, B is placed below A's new id and C below B's.
void ActionManager::CreatePendingAncestors(std::list<CSuperItem*>& pending, int mailClient, CSuperItem& folder) {
    std::u16string running;
    for (CSuperItem* ancestor : pending) {
        if (!running.empty())
            ancestor->SetcIdParent(running);
        CreateOnMailClient(*ancestor, mailClient, ItemTypeOf(*ancestor));
        running = ancestor->GetId();
    }
    // Emptied so that the next chosen folder in the same branch does not create these ancestors a
    // second time; it finds their new ids through its parent instead.
    pending.clear();
    if (!running.empty())
        folder.SetcIdParent(running);
}

void ActionManager::CreateOnMailClient(CSuperItem& folder, int mailClient, int itemType) {
    // The folder stays as it is when the client takes none of this type; the walk then uses the
    // shared folder as the parent.
    if (!MayCreateFolder(mailClient, itemType))
        return;
    // A new item is built, so only the name, the type and the parent reach the mail client, not
    // the stored folder's other values.
    CSuperItem created(tvnItem::kKindFolder);
    created.SetcId(NewItemId());
    created.SetcIdParent(folder.GetIdParent());
    auto* data = dynamic_cast<tvnItem::CFolder*>(created.GetItem());
    data->SetcNom(FolderNameOf(folder));
    data->SetcItemType(itemType);
    if (const int inserted = cMailDB->InsertItem(&created); inserted != 0) {
        Warn(inserted);
        KeepFirstFailure(cExportFailure, inserted);
        return;
    }
    // What follows goes below the folder the mail client made.
    folder.SetcId(created.GetId());
}

// --- favourites into a favourites source

int ActionManager::ExportFirefoxBranch(std::u16string& resultPath, const std::u16string& destination,
                                       bool asUrlFiles, IProgressWindow& window) {
    // Exports the whole favourites tree; the list of chosen folders is not passed to this branch.
    // The entries go either into the open favourites source or, as url files, into the destination
    // folder.
    if (!cCurrentDB)
        return tvnDB::kSearchNotFound;
    std::u16string favouritesRoot;
    cCurrentDB->GetDefaultFolder(favouritesRoot, tvnDB::kDefaultFavourites);
    tvnDB::SuperItemList roots;
    int result = cCurrentDB->GetItemList(roots, u"", 2, tvnItem::kKindFolder);
    // Only the root folders that hold favourites are counted, so other roots do not stretch the
    // bar.
    window.SetBarMax(1, std::count_if(roots.begin(), roots.end(), [](const CSuperItem& root) {
        return ItemTypeOf(root) == ItemTypeFavourites;
    }));
    window.SetText(1, GetLocalizedString(579));
    if (!asUrlFiles) {
        result = ExportFFFavorites(resultPath, cFavoritesDB.get(), window);
        window.IncrementBar(1);
        return result;
    }
    std::u16string created = destination;
    CreatePathW(created);
    resultPath = destination;
    tvnDB::CFileDB shortcuts(false);
    // The source is set up completely, with the url extension, the favourites switch and its path,
    // before the first entry is inserted.
    shortcuts.AddAuthorizedExtension(u"url");
    shortcuts.SetFavouritesSwitch(true);
    shortcuts.SetFilePath(destination);
    // The walk starts only when the roots could be listed; otherwise that failure is the result.
    if (result == 0)
        result = rExportFFFavorites(favouritesRoot, destination, &shortcuts, false, window);
    window.IncrementBar(1);
    return result;
}

// Copies the tree into a new dated folder below the source's favourites root. The source is opened
// if needed, all entries go into one transaction, and it is closed at the end even if it was open
// before.
int ActionManager::ExportFFFavorites(std::u16string& resultPath, tvnDB::CDB* favorites, IProgressWindow& progress) {
    if (!favorites)
        return CodeNoFavouritesSource;
    if (!favorites->isOpen())
        favorites->Open(OpenForReading, u"");
    favorites->beginTransaction();
    std::u16string browserRoot;
    favorites->GetDefaultFolder(browserRoot, tvnDB::kDefaultFavourites);
    CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(u"rdf:" + NewItemId());
    folder.SetcIdParent(browserRoot);
    // The same text names the new folder and is reported to the user, so the folder can be found
    // in the browser.
    resultPath = GetLocalizedString(121) + u" " + DateText();
    auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    data->SetcNom(resultPath);
    data->SetcItemType(ItemTypeFavourites);
    int result = favorites->InsertItem(&folder);
    if (result == 0) {
        std::u16string storeRoot;
        if (cCurrentDB)
            cCurrentDB->GetDefaultFolder(storeRoot, tvnDB::kDefaultFavourites);
        result = rExportFFFavorites(storeRoot, folder.GetId(), favorites, true, progress);
    }
    // Also reached after a failed entry: what was inserted before the failure is kept.
    favorites->CommitTransaction();
    favorites->Close(1);
    return result;
}

// Copies one folder's entries and goes down into its folders. The two forms differ in their ids:
// `firefoxForm` gives folders new "rdf:" ids, the file form uses paths such as the parent's id, a
// backslash and "News".
int ActionManager::rExportFFFavorites(const std::u16string& sourceFolderId, const std::u16string& targetParentId,
                                      tvnDB::CDB* target, bool firefoxForm, IProgressWindow& progress) {
    if (!cCurrentDB || !target)
        return tvnDB::kSearchNotFound;
    // A loop of parent ids ends here with 0, since the folder's entries are already being written.
    if (!cExportVisited.insert(sourceFolderId).second)
        return 0;
    const ExportLevel level(cExportDepth);
    if (level.TooDeep())
        return CodeFolderNotCreated;
    tvnDB::SuperItemList entries;
    // Folders and bookmarks come from one listing, the two kinds being combined as bits, and are
    // told apart again in the loop.
    cCurrentDB->GetItemList(entries, sourceFolderId, 1, tvnItem::kKindFolder | tvnItem::kKindBookmark);
    int result = 0;
    for (CSuperItem& entry : entries) {
        if (entry.GetKind() == tvnItem::kKindFolder) {
            // Taken before the entry gets its new id: the recursion needs the store's id to read
            // from and the new one as the parent to write to.
            const std::u16string storeId = entry.GetId();
            auto* data = dynamic_cast<tvnItem::CFolder*>(entry.GetItem());
            // As a folder of the file system the stored name must stay one plain entry.
            if (!firefoxForm)
                data->SetcNom(SafeCopyName(data->GetcNom()));
            entry.SetcId(firefoxForm ? u"rdf:" + NewItemId() : targetParentId + u"\\" + data->GetcNom());
            entry.SetcIdParent(targetParentId);
            const int inserted = target->InsertItem(&entry);
            KeepFirstFailure(result, inserted);
            // A folder that could not be inserted is not entered, as its entries would have no
            // parent in the target. Its siblings are still copied.
            if (inserted == 0) {
                progress.IncrementBar(1);
                if (UserStopped(progress))
                    break;
                KeepFirstFailure(result, rExportFFFavorites(storeId, entry.GetId(), target, firefoxForm, progress));
            }
        } else if (entry.GetKind() == tvnItem::kKindBookmark) {
            const std::u16string name = tvnDB::EntryNameOf(entry);
            // In the file form the id is the path of the shortcut. An entry without a name keeps
            // its store id, because the path would otherwise end at the folder.
            if (!firefoxForm && !name.empty())
                entry.SetcId(targetParentId + u"\\" + name);
            entry.SetcIdParent(targetParentId);
            KeepFirstFailure(result, target->InsertItem(&entry));
        }
        // Needed here as well as above: this check ends the loop after a bookmark and after a stop
        // inside a sub-folder.
        if (UserStopped(progress))
            break;
    }
    return result;
}
