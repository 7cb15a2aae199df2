/*
 * Deletes folders, messages, recipients and attachments in bulk, and estimates how many bytes the
 * message files take. Deletion goes through the store's interface, and only a folder removal for
 * the id ALL goes on to the directories on disk, through DeleteIntoRoot and DeleteFolder.
 * RemoveAllItemFolder drives the tree walk: it has RemoveAllItemMail empty each child, calls
 * itself for deeper levels and then deletes the child. The public folder removals finish with a
 * pass over the folders below Deleted Items. The long loops poll isInCancelState, and whatever
 * went before a cancel stays deleted.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/conversions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace tvnDB {

namespace fs = std::filesystem;
using namespace platform::winmail;

using namespace winmail_text;

// Makes the same call twice, the second time only if the first succeeded. The result is a success
// only when both calls succeed.
int CWindowsMailDB::DeleteStoreFolder(STOREFOLDERID folder) {
    HRESULT result = store_->DeleteFolder(folder, 0);
    if (SUCCEEDED(result))
        result = store_->DeleteFolder(folder, 0);
    return result;
}

// Bit 0 of flags is strict mode, which refuses a folder that still has content. The counts are
// read from the item, so the caller must have loaded it.
int CWindowsMailDB::RemoveFolder(ISynchronizableItem* item, DWORD flags) {
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    if (folder == nullptr)
        return kMissingArgument;
    bool isDefault = false;
    IsDefaultFolder(folder->GetcId(), isDefault);
    const bool strict = (flags & 1) != 0;
    const bool hasContent = folder->GetcNbSubItems() != 0 || folder->GetcSubFolders() != 0;
    int result = 0;
    // A default folder is never deleted here. Strict mode reports it as not empty; otherwise its
    // content is left alone and only the trash step below runs.
    if (isDefault) {
        if (strict)
            return kWinMailNotEmpty;
    } else if (strict && hasContent) {
        return kWinMailNotEmpty;
    } else {
        if (hasContent) {
            ItemList content;
            result = GetItemList(content, folder->GetcId(), LIGHT_ITEM,
                                 tvnItem::kKindFolder | tvnItem::kKindMail);
            for (ISynchronizableItem* child : content) {
                // The first child that fails stops the loop, and the parent is then kept. The
                // break still leads to FreeList, so the listed items are released.
                if (result != 0)
                    break;
                result = RemoveItem(child, flags);
            }
            FreeList(content);
        }
        if (result == 0)
            result = DeleteStoreFolder(static_cast<STOREFOLDERID>(Number(folder->GetcId())));
    }
    if (result != 0)
        return result;
    std::u16string trash;
    GetDefaultFolder(trash, kDefaultDeleted);
    // This works on the folders below Deleted Items; messages lying directly in it are not
    // touched.
    return RemoveAllItemFolder(trash, true, strict);
}

// Mails take their recipients and attachments with them, so the dependent kinds are handled only
// when the mail bit is absent. For those kinds parentId is a message id, for the others a folder
// id.
int CWindowsMailDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!GetOpenFlag())
        return kNotOpen;
    int result = 0;
    if ((kindMask & tvnItem::kKindMail) != 0)
        result = RemoveAllItemMail(parentId, false);
    if ((kindMask & tvnItem::kKindMail) == 0 && (kindMask & tvnItem::kKindDest) != 0)
        result = RemoveAllDependent(parentId, tvnItem::kKindDest);
    if ((kindMask & tvnItem::kKindMail) == 0 && (kindMask & tvnItem::kKindAttachment) != 0)
        result = RemoveAllDependent(parentId, tvnItem::kKindAttachment);
    if (result != 0 || (kindMask & tvnItem::kKindFolder) == 0)
        return result;
    result = RemoveAllItemFolder(parentId, false, true);
    if (result != 0)
        return result;
    std::u16string trash;
    GetDefaultFolder(trash, kDefaultDeleted);
    return RemoveAllItemFolder(trash, true, true);
}

int CWindowsMailDB::RemoveAllFolders(DWORD) {
    if (!GetOpenFlag())
        return kNotOpen;
    int result = RemoveAllItemFolder(u"ALL", false, false);
    if (result != 0)
        return result;
    std::u16string trash;
    GetDefaultFolder(trash, kDefaultDeleted);
    return RemoveAllItemFolder(trash, true, false);
}

// Deletes the messages of one folder, and of the folders below it when recursive is set or the
// folder is the root. An empty id, ALL and 0 stand for the root.
int CWindowsMailDB::RemoveAllItemMail(const std::u16string& folderId, bool recursive) {
    const auto number = static_cast<STOREFOLDERID>(Number(folderId));
    // Text that is no number also converts to 0. Without this test such an id would be taken for
    // the root and messages across the store would go.
    if (number == 0 && !folderId.empty() && folderId != u"ALL" && folderId != u"0")
        return 0;
    FOLDERPROPS props;
    HRESULT result = store_->GetFolderProps(number, 0, &props);
    if (FAILED(result))
        return result;
    if (props.cMessage != 0) {
        IStoreFolder* folder = nullptr;
        if (int opened = OpenFolderById(number, &folder); opened != 0)
            return opened;
        MESSAGEPROPS message;
        HENUMSTORE handle = nullptr;
        for (HRESULT step = folder->GetFirstMessage(1, 0, MESSAGEID_FIRST, &message, &handle);
             step == S_OK && SUCCEEDED(result); step = folder->GetNextMessage(handle, 1, &message)) {
            if (isInCancelState()) {
                result = kWinMailCancelled;
                // The record is freed here because the break skips the normal release; the handle
                // and the folder are still closed after the loop.
                folder->FreeMessageProps(&message);
                break;
            }
            MESSAGEIDLIST list;
            list.cMsgs = 1;
            list.prgdwMsgId = &message.dwMessageId;
            result = folder->DeleteMessages(&list, 0, nullptr);
            folder->FreeMessageProps(&message);
            // The same record goes back to GetNextMessage, which expects its size member to be
            // set.
            message.cbSize = sizeof message;
        }
        if (handle != nullptr)
            folder->GetMessageClose(handle);
        folder->Release();
    }
    // The cancel code is tested with != 0 as well, since FAILED only catches negative values. A
    // numbered folder without recursive ends here, while the root always goes on to its children.
    if (FAILED(result) || result != 0 || (number != 0 && !recursive))
        return result;
    FOLDERPROPS child;
    HENUMSTORE handle = nullptr;
    // The numbers are collected and the enumeration closed before anything is deleted, so that no
    // handle is open on a tree that is changing.
    std::vector<STOREFOLDERID> children;
    for (HRESULT step = store_->GetFirstSubFolder(number, &child, &handle); step == S_OK;
         step = store_->GetNextSubFolder(handle, &child))
        if (child.cMessage != 0)
            children.push_back(child.dwFolderId);
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    for (STOREFOLDERID id : children) {
        if (isInCancelState())
            return kWinMailCancelled;
        if (int removed = RemoveAllItemMail(Decimal(id), true); removed != 0)
            return removed;
    }
    return 0;
}

// Empties and deletes the folders below folderId, not folderId itself. The strict flag has an
// effect only for ALL, where it reaches DeleteIntoRoot; nested calls pass a number and so never
// get there.
int CWindowsMailDB::RemoveAllItemFolder(const std::u16string& folderId, bool recursive, bool strict) {
    const auto number = static_cast<STOREFOLDERID>(Number(folderId));
    FOLDERPROPS child;
    HENUMSTORE handle = nullptr;
    // Whole records are copied, because the loop below deletes folders that the enumeration would
    // otherwise still be walking.
    std::vector<FOLDERPROPS> children;
    for (HRESULT step = store_->GetFirstSubFolder(number, &child, &handle); step == S_OK;
         step = store_->GetNextSubFolder(handle, &child))
        children.push_back(child);
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    int result = 0;
    for (const FOLDERPROPS& props : children) {
        if (isInCancelState()) {
            result = kWinMailCancelled;
            break;
        }
        const std::u16string id = Decimal(props.dwFolderId);
        if (props.cMessage != 0)
            result = RemoveAllItemMail(id, false);
        // The order is messages, then sub-folders, then the folder itself. Under the root the
        // descent happens even when recursive is false.
        if (result == 0 && (number == 0 || recursive))
            result = RemoveAllItemFolder(id, true, strict);
        bool isDefault = false;
        IsDefaultFolder(id, isDefault);
        // A default folder has been emptied by now but stays in place.
        if (result == 0 && !isDefault)
            result = DeleteStoreFolder(props.dwFolderId);
        if (result != 0)
            break;
    }
    if (folderId == u"ALL")
        result = DeleteIntoRoot(strict);
    return result;
}

// Everything below the store path goes, so the path must be the store's own:
// absolute, an existing directory, and named "Local Folders".
int CWindowsMailDB::DeleteIntoRoot(bool strict) {
    const fs::path root = OnDisk(storePath_);
    std::error_code error;
    if (storePath_.empty() || !root.is_absolute() || root.filename() != "Local Folders" ||
        !fs::is_directory(root, error) || fs::is_symlink(root, error))
        return kWinMailNoDirectory | kWinMailDiskFailure;
    bool looseFile = false;
    int result = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        if (isInCancelState()) {
            result = kWinMailCancelled;
            break;
        }
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            result = DeleteFolder(platform::Utf8ToUtf16(entry.path().string()), 8);
            if (result != 0)
                break;
            continue;
        }
        looseFile = true;
    }
    result = DeleteFolder(platform::Utf8ToUtf16((root / "Deleted Items").string()), 2);
    if (result != 0)
        return result | kWinMailDiskFailure;
    return strict && looseFile ? kWinMailNotEmpty : 0;
}

int CWindowsMailDB::DeleteFolder(const std::u16string& directory, int mode) {
    if (directory.empty())
        return kWinMailNoDirectory | kWinMailDiskFailure;
    const fs::path folder = OnDisk(directory);
    std::error_code error;
    // A folder that is a link leads out of the store: nothing in it is ours.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return kWinMailNoDirectory | kWinMailDiskFailure;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (isInCancelState())
            return kWinMailCancelled | kWinMailDiskFailure;
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            if ((mode & 8) == 0)
                continue;
            if (int result = DeleteFolder(platform::Utf8ToUtf16(entry.path().string()), 10); result != 0)
                return result;
            // A directory is removed only when empty, so a file whose deletion failed unnoticed
            // inside it shows up here as not empty.
            if (!fs::remove(entry.path(), error))
                return kWinMailNotEmpty | kWinMailDiskFailure;
            continue;
        }
        if ((mode & 2) == 0 || (mode == 2 && entry.path().extension() != ".eml"))
            continue;
        // For a symbolic link this removes the link and not what it points to.
        fs::remove(entry.path(), error);
    }
    return 0;
}

} // namespace tvnDB

namespace tvnDB {

// Strips all recipients or all attachments from one mail, or from every listed mail when the id is
// empty or ROOT. Mails that have none are skipped, so their files are not rewritten.
int CWindowsMailDB::RemoveAllDependent(const std::u16string& messageId, int kind) {
    ItemList messages;
    int result = 0;
    if (messageId.empty() || messageId == u"ROOT") {
        result = GetItemList(messages, u"", FULL_ITEM, tvnItem::kKindMail);
    } else {
        auto* mail = new tvnItem::CMailItem();
        mail->SetcId(messageId);
        int state = 0;
        result = SearchItem(mail, state, FULL_ITEM);
        if (result != 0 || state == 0) {
            delete mail;
            return result != 0 ? result : state;
        }
        // From here the list owns the mail and FreeList releases it; before this point the failure
        // path has to delete it by hand.
        messages.push_back(mail);
    }
    for (ISynchronizableItem* item : messages) {
        if (result != 0)
            break;
        auto* mail = static_cast<tvnItem::CMailItem*>(item);
        if (kind == tvnItem::kKindDest && !mail->cTo.empty()) {
            std::u16string path = storePath_;
            if (GetMailPath(mail->GetcId(), path) != kSearchFound) {
                result = kSearchNotFound;
                break;
            }
            // An empty list is written straight into the message file, whereas attachments need
            // the whole mail updated.
            result = VistaWriteDest(path, {});
        }
        if (kind == tvnItem::kKindAttachment && !mail->cAttachedFiles.empty()) {
            std::vector<tvnItem::CAttachedItem> none;
            mail->SetcAttachedFiles(none);
            mail->SetcHasAttached(0);
            result = UpdateItem(mail, mail->GetcId(), 1);
        }
    }
    FreeList(messages);
    return result;
}

// Climbs from the folder to the store root and puts each parent's name in front: Sub, then
// Inbox/Sub. If a lookup fails, the part built so far is returned. The result has to match the
// directory names on disk, as the size estimate compares the two.
std::u16string CWindowsMailDB::RelativeFolderPath(STOREFOLDERID folder) {
    std::u16string path;
    // The depth limit ends the climb should the parent links ever form a loop.
    for (int depth = 0; folder > FOLDERID_LOCAL_STORE && depth < 256; ++depth) {
        FOLDERPROPS props;
        if (FAILED(store_->GetFolderProps(folder, 0, &props)))
            break;
        std::u16string name = FromAnsi(props.szName);
        std::replace(name.begin(), name.end(), u'/', u'_');
        path = path.empty() ? name : name + u"/" + path;
        std::u16string parent;
        int status = 0;
        GetParentByChild(parent, Decimal(folder), tvnItem::kKindFolder, status);
        if (status != kSearchFound)
            break;
        folder = static_cast<STOREFOLDERID>(Number(parent));
    }
    return path;
}

int CWindowsMailDB::GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) {
    size = 0;
    if (!GetOpenFlag())
        return kNotOpen;
    // Being a set, it counts a folder listed twice only once.
    std::set<std::u16string> paths;
    for (ISynchronizableItem* folder : folders) {
        if (isInCancelState())
            return kWinMailCancelled;
        const int number = Number(folder->GetcId());
        if (number != 0)
            paths.insert(RelativeFolderPath(static_cast<STOREFOLDERID>(number)));
    }
    std::uint64_t total = 0;
    const int result = GetEstimatedSizeFromFolder(storePath_, total, paths, word);
    // The interface carries 32 bits: a larger estimate stays at the largest.
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    // Only a cancel is reported. A missing store directory, for one, gives 0 with a size of 0.
    return result == kWinMailCancelled ? result : 0;
}

// Adds to size without resetting it, so the caller sets the starting value. The files are measured
// but never parsed.
int CWindowsMailDB::GetEstimatedSizeFromFolder(const std::u16string& directory, std::uint64_t& size,
                                               const std::set<std::u16string>& relativePaths,
                                               DWORD kindMask) {
    const fs::path root = OnDisk(storePath_);
    std::error_code error;
    if (!fs::is_directory(OnDisk(directory), error))
        return kWinMailNoDirectory;
    DBFilterList filters;
    GetFiltersList(filters);
    const bool filtering = !filters.empty() && FiltersEnabled();
    FreeFilterList(filters);
    for (auto walk = fs::recursive_directory_iterator(OnDisk(directory), error);
         !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (isInCancelState())
            return kWinMailCancelled;
        if (!walk->is_regular_file(error) || walk->path().extension() != ".eml")
            continue;
        const std::u16string relative =
            platform::Utf8ToUtf16(fs::relative(walk->path().parent_path(), root, error).generic_string());
        // Files directly in the store root have the relative path ".", which RelativeFolderPath
        // expresses as an empty string.
        if (relativePaths.count(relative == u"." ? u"" : relative) == 0)
            continue;
        const std::uint64_t fileSize = walk->file_size(error);
        bool everyAttachmentPasses = true;
        // The filters get a makeshift mail: the file's modification time as its date and a single
        // attachment as large as the whole file. A mail that fails is left out, while a failing
        // attachment only lowers the size counted.
        if (filtering) {
            tvnItem::CMailItem mail;
            struct stat status {};
            if (::stat(walk->path().c_str(), &status) == 0)
                mail.SetcDateReciep(Time64Value(static_cast<std::int64_t>(status.st_mtime)));
            tvnItem::CAttachedItem attachment;
            attachment.SetcSize(fileSize);
            bool mailPasses = true;
            fDoesItemMatchFilters(&attachment, everyAttachmentPasses);
            std::vector<tvnItem::CAttachedItem> attachments{attachment};
            mail.SetcAttachedFiles(attachments);
            mail.SetcHasAttached(1);
            fDoesItemMatchFilters(&mail, mailPasses);
            if (!mailPasses)
                continue;
        }
        const bool whole = everyAttachmentPasses && (kindMask & tvnItem::kKindAttachment) != 0;
        // A 40000-byte file counts in full when attachments are wanted and pass the filters, and
        // otherwise as 500. A 300-byte file counts as 300 either way.
        size += whole ? fileSize : std::min<std::uint64_t>(fileSize, 500);
    }
    return 0;
}

} // namespace tvnDB
