/*
 * Finds, adds, changes, lists and removes folders, mails, attachments and recipients in a Windows
 * Mail store. The public calls first check that the store is open, then branch on the item's kind.
 * Attachments and recipients are reached through their parent mail, which is loaded whole and
 * written back with a changed list. A mail's id carries both its folder's number and its own, and
 * the two are split apart again to address the store. Removing a mail can leave a copy in Deleted
 * Items; movedToTrash_ carries that copy's number from RemoveMail to DeleteLastTrashedMessage.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/text/encoding.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace tvnDB {

namespace fs = std::filesystem;
using namespace platform::mime;
using namespace platform::winmail;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

using namespace store_messages;
using namespace winmail_text;

// Folders and mails are stored directly, while an attachment or recipient is added to its parent
// mail by UpdateDependents in mode 2. Any other kind returns 0 with nothing stored.
int CWindowsMailDB::InsertItem(ISynchronizableItem* item) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindFolder: return InsertFolder(item);
    case tvnItem::kKindMail: return InsertItemMail(item);
    case tvnItem::kKindAttachment:
    case tvnItem::kKindDest: return UpdateDependents(item, 2);
    default: return 0;
    }
}

// The return value carries errors and state tells whether the item was found. A caller has to test
// both, since an absent item can still return 0. The detail level has no effect on attachments and
// recipients, whose parent is always loaded in full.
int CWindowsMailDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindFolder: return SearchItemFolder(item, state, detail);
    case tvnItem::kKindMail: return SearchItemMail(item, state, detail);
    case tvnItem::kKindAttachment:
    case tvnItem::kKindDest: return SearchItemDependent(item, state);
    default: state = kSearchNotFound; return 0;
    }
}

int CWindowsMailDB::SearchItemMail(ISynchronizableItem* item, int& state, int detail) {
    state = kSearchNotFound;
    const auto folderNumber = static_cast<STOREFOLDERID>(Number(ExtractFolderPath(item->GetcId())));
    const auto messageNumber = static_cast<MESSAGEID>(Number(ExtractFileName(item->GetcId())));
    IStoreFolder* folder = nullptr;
    // A folder that cannot be opened means the mail is not found, not that the search failed:
    // state already says so and 0 is returned.
    if (OpenSearchedFolder(folderNumber, &folder) != 0)
        return 0;
    MESSAGEPROPS props;
    int result = 0;
    // FillMail reads the message whole: the fast record is all it takes from the store.
    if (SUCCEEDED(folder->GetMessageProps(messageNumber, MSGPROPS_FAST, &props))) {
        result = FillMail(props, item, detail, folder);
        // The record goes back through the folder that filled it, so this has to come before the
        // folder is released.
        folder->FreeMessageProps(&props);
        // The message exists even if FillMail failed, so state says found and result carries the
        // failure.
        state = kSearchFound;
    }
    folder->Release();
    return result;
}

// Loads the parent mail in full through SearchItem, then copies the child with the same id over
// item. If the parent is missing, its search result is returned and state stays not found.
int CWindowsMailDB::SearchItemDependent(ISynchronizableItem* item, int& state) {
    state = kSearchNotFound;
    CMailItem mail;
    mail.SetcId(item->GetcIdParent());
    int found = 0;
    const int result = SearchItem(&mail, found, FULL_ITEM);
    if (found != kSearchFound)
        return result;
    if (item->GetcObjectType() == tvnItem::kKindAttachment) {
        if (mail.GetcHasAttached() != 1)
            return result;
        for (const CAttachedItem& attachment : mail.cAttachedFiles) {
            if (attachment.GetcId() != item->GetcId())
                continue;
            *item = attachment;
            state = kSearchFound;
            break;
        }
        return result;
    }
    for (const CDestItem& recipient : mail.cTo) {
        if (recipient.GetcId() != item->GetcId())
            continue;
        *item = recipient;
        state = kSearchFound;
        break;
    }
    return result;
}

// Reads the version stored under storedId into work, then passes it with the new version to the
// update for that kind. Mode 2 is accepted and changes nothing. Once work exists, every path has
// to reach FreeItem.
int CWindowsMailDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD mode) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (mode == 2)
        return 0;
    if (item == nullptr || storedId.empty())
        return kMissingArgument;
    ISynchronizableItem* work = CreateItemByType(item->GetcObjectType());
    if (work == nullptr)
        return kWinMailWrongKind;
    int state = 0;
    int result = 0;
    // A recipient is not looked up here, because UpdateDependents searches for its parent mail
    // itself. Setting state to found only lets it through the test below.
    if (item->GetcObjectType() == tvnItem::kKindDest) {
        item->TransfertId(work);
        state = kSearchFound;
    }
    // Filters are off during the lookup so that they have no say in reading the stored version.
    // Put no return between this and EnableFilters, or later listings would run unfiltered.
    DisableFilters();
    work->SetcId(storedId);
    if (item->GetcObjectType() == tvnItem::kKindMail || item->GetcObjectType() == tvnItem::kKindFolder)
        result = SearchItem(work, state, FULL_ITEM);
    EnableFilters();
    if (result == 0 && state == kSearchFound) {
        switch (item->GetcObjectType()) {
        case tvnItem::kKindMail:
            result = UpdateItemMail(static_cast<CMailItem*>(item), static_cast<CMailItem*>(work), true);
            break;
        case tvnItem::kKindFolder: result = UpdateItemFolder(item, work); break;
        case tvnItem::kKindDest: result = UpdateDependents(item, 1); break;
        default: result = kWinMailWrongKind; break;
        }
    }
    FreeItem(work);
    return result;
}

// A move is an update whose new version has another parent id. The caller's item keeps the new
// parent even when the update fails.
int CWindowsMailDB::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    item->SetcIdParent(targetParentId);
    return UpdateItem(item, item->GetcId(), 1);
}

// Frees what out held, gathers folders and messages into work, and lets FilterList fill out from
// it. The caller owns the resulting list and releases it with FreeList.
int CWindowsMailDB::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    if (!GetOpenFlag())
        return kNotOpen;
    FreeList(out);
    ItemList work;
    int result = 0;
    if ((kindMask & tvnItem::kKindFolder) != 0)
        result = GetFolderList(work, parentId, detail);
    const DWORD messageKinds = kindMask & (tvnItem::kKindMail | tvnItem::kKindAttachment | tvnItem::kKindDest);
    if (messageKinds != 0)
        result = GetMailList(work, parentId, detail, messageKinds);
    // Finding nothing is an empty list for the caller, not an error.
    if (result == kSearchNotFound)
        result = 0;
    // A request for attachments alone bypasses FilterList: the nodes are spliced over, which
    // leaves work empty with nothing to free.
    if (messageKinds == tvnItem::kKindAttachment) {
        out.splice(out.end(), work);
        return result;
    }
    result += FilterList(work, out);
    FreeList(work);
    return result;
}

int CWindowsMailDB::RemoveItem(std::u16string id, DWORD kind, DWORD flags) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (kind != tvnItem::kKindFolder && kind != tvnItem::kKindMail)
        return kMissingArgument;
    ISynchronizableItem* item = CreateItemByType(kind);
    item->SetcId(id);
    // RemoveFolder decides from the item's sub-item and sub-folder counts, so a folder is loaded
    // before it is removed. A mail needs no more than its id.
    if (kind == tvnItem::kKindFolder) {
        int state = 0;
        SearchItemFolder(item, state, LIGHT_ITEM);
    }
    const int result = RemoveItem(item, flags);
    FreeItem(item);
    return result;
}

int CWindowsMailDB::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindFolder: return RemoveFolder(item, flags);
    case tvnItem::kKindMail: return RemoveMail(item);
    case tvnItem::kKindAttachment:
    case tvnItem::kKindDest: return UpdateDependents(item, 3);
    default: return kMissingArgument;
    }
}

// Sets flag when the mail's folder is folderId itself or one of the folders GetSubFolderList
// returns for it. The direct comparison comes first and saves listing the sub-folders.
int CWindowsMailDB::HeritsFromFolder(const CMailItem& mail, const std::u16string& folderId, bool& flag) {
    flag = false;
    const std::u16string folderPart = ExtractFolderPath(mail.GetcId());
    if (!folderPart.empty() && folderPart == folderId) {
        flag = true;
        return 0;
    }
    ItemList below;
    const int result = GetSubFolderList(below, static_cast<STOREFOLDERID>(Number(folderId)), folderId,
                                        LIGHT_ITEM, true);
    for (ISynchronizableItem* folder : below)
        flag = flag || folder->GetcId() == folderPart;
    FreeList(below);
    return result;
}

// A message outside Deleted Items is moved there; the copy is remembered by
// its content and its new number, so that DeleteLastTrashedMessage purges
// that very message and no other that arrived in Deleted Items.
int CWindowsMailDB::RemoveMail(ISynchronizableItem* item) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return kMissingArgument;
    // Cleared before anything can fail, so that a removal that stops early leaves no number from a
    // previous one behind.
    movedToTrash_ = 0;
    const auto folderNumber = static_cast<STOREFOLDERID>(Number(ExtractFolderPath(mail->GetcId())));
    MESSAGEID messageNumber = static_cast<MESSAGEID>(Number(ExtractFileName(mail->GetcId())));
    IStoreFolder* folder = nullptr;
    if (int opened = OpenFolderById(folderNumber, &folder); opened != 0)
        return opened;
    FOLDERPROPS props;
    HRESULT result = folder->GetFolderProps(0, &props);
    std::u16string trash;
    if (SUCCEEDED(result))
        result = GetDefaultFolder(trash, kDefaultDeleted);
    bool inTrash = false;
    if (SUCCEEDED(result) && result == 0)
        result = HeritsFromFolder(*mail, trash, inTrash);
    IStoreFolder* trashFolder = nullptr;
    TrashWatch watch;
    // The watch has to begin before DeleteMessages, because Find tells the new copy from what
    // Deleted Items held until then. For a mail already in the trash no watch starts and
    // movedToTrash_ stays 0.
    if (result == 0 && !inTrash && OpenFolderById(deletedItems_, &trashFolder) == 0)
        watch.Begin(trashFolder, folder, {messageNumber});
    if (result == 0) {
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &messageNumber;
        result = folder->DeleteMessages(&list, 0, nullptr);
    }
    if (result == 0 && trashFolder != nullptr) {
        const std::vector<MESSAGEID> copies = watch.Find(trashFolder);
        // With several matches the last one is taken; with none, 0 means there is nothing to purge
        // later.
        movedToTrash_ = copies.empty() ? 0 : copies.back();
    }
    if (trashFolder != nullptr)
        trashFolder->Release();
    folder->Release();
    return result;
}

// The base class does the replacement. The number is cleared first, so a non-zero value afterwards
// was set during that call, and only that copy is purged.
int CWindowsMailDB::UpdateItemMail(CMailItem* newMail, CMailItem* storedMail, bool deleteFromTrash) {
    movedToTrash_ = 0;
    int result = IDB::UpdateItemMail(newMail, storedMail, deleteFromTrash);
    if (result == 0 && deleteFromTrash && movedToTrash_ != 0)
        result = DeleteLastTrashedMessage();
    return result;
}

int CWindowsMailDB::DeleteLastTrashedMessage() {
    if (!GetOpenFlag())
        return kNotOpen;
    if (movedToTrash_ == 0)
        return 0;
    IStoreFolder* folder = nullptr;
    HRESULT result = store_->OpenSpecialFolder(FOLDER_DELETED, 0, &folder);
    if (FAILED(result))
        return result;
    // The number is taken and cleared before the deletion, so a second call finds 0 and does
    // nothing, even if this deletion fails.
    MESSAGEID target = movedToTrash_;
    movedToTrash_ = 0;
    MESSAGEPROPS props;
    // A message that has already left Deleted Items is no error: result still holds the success of
    // opening the folder, and 0 is returned.
    if (SUCCEEDED(folder->GetMessageProps(target, 0, &props))) {
        folder->FreeMessageProps(&props);
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &target;
        result = folder->DeleteMessages(&list, 0, nullptr);
    }
    folder->Release();
    return SUCCEEDED(result) ? 0 : result;
}

// On entry path is the directory to search, and on success it becomes the full path of the
// message's file. When nothing matches it keeps the value it came with.
int CWindowsMailDB::GetMailPath(const std::u16string& messageId, std::u16string& path) {
    char digits[16];
    // The file name ends in the message number as eight hexadecimal digits: message 26 gives
    // -0000001a.eml, 13 characters and a terminator, which fit the buffer.
    std::snprintf(digits, sizeof digits, "-%08x.eml",
                  static_cast<unsigned>(Number(ExtractFileName(messageId))));
    FOLDERPROPS props;
    if (FAILED(store_->GetFolderProps(static_cast<STOREFOLDERID>(Number(ExtractFolderPath(messageId))), 0,
                                      &props)))
        return kSearchNotFound;
    std::string folderName = props.szName;
    // A directory name cannot contain a slash, so the store's folder name is compared with an
    // underscore in its place, and in UTF-8.
    std::replace(folderName.begin(), folderName.end(), '/', '_');
    const std::string utf8Folder = platform::Utf16ToUtf8(platform::Windows1252ToUtf16(folderName));
    const fs::path root = OnDisk(path);
    std::error_code error;
    for (auto walk = fs::recursive_directory_iterator(root, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error)) {
        const fs::path& entry = walk->path();
        const std::string name = entry.filename().string();
        if (!walk->is_regular_file(error) || entry.parent_path().filename() != utf8Folder)
            continue;
        // The length test keeps the subtraction from wrapping round on names shorter than the
        // suffix.
        if (name.size() >= std::strlen(digits) && name.compare(name.size() - std::strlen(digits), std::string::npos, digits) == 0) {
            path = platform::Utf8ToUtf16(entry.string());
            return kSearchFound;
        }
    }
    if (props.dwFolderId == 1)
        return kSearchNotFound;
    return kSearchNotFound;
}

// Mode 1 replaces, 2 adds and 3 removes. An attachment change goes back through UpdateItem with
// the whole mail, while a recipient change is written straight into the message file by
// VistaWriteDest. The item needs a valid parent id, as the mail is found by it.
int CWindowsMailDB::UpdateDependents(ISynchronizableItem* item, int mode) {
    CMailItem mail;
    mail.SetcId(item->GetcIdParent());
    int state = 0;
    const int searched = SearchItem(&mail, state, FULL_ITEM);
    if (state != kSearchFound)
        return searched != 0 ? searched : kSearchNotFound;
    if (item->GetcObjectType() == tvnItem::kKindAttachment) {
        auto* attachment = static_cast<CAttachedItem*>(item);
        std::vector<CAttachedItem> list = mail.cAttachedFiles;
        if (mode == 2) {
            attachment->SetcId(attachment->GetcName());
            list.push_back(*attachment);
        } else {
            // An existing attachment is matched by display name, not by id. In modes 1 and 3 a
            // name that is not in the list ends the call with 0 and the mail untouched.
            auto found = std::find_if(list.begin(), list.end(), [&](const CAttachedItem& entry) {
                return entry.GetcDisplayName() == attachment->GetcDisplayName();
            });
            if (found == list.end())
                return 0;
            list.erase(found);
            if (mode == 1)
                list.push_back(*attachment);
        }
        mail.SetcAttachedFiles(list);
        mail.SetcHasAttached(list.empty() ? 0 : 1);
        const int result = UpdateItem(&mail, mail.GetcId(), 1);
        attachment->SetcDisplayName(attachment->GetcName());
        attachment->SetcDateModif(Time64Value(std::int64_t{0}));
        // The parent id is read after UpdateItem, so that an id changed by the update reaches the
        // attachment.
        attachment->SetcIdParent(mail.GetcId());
        return result;
    }
    auto* recipient = static_cast<CDestItem*>(item);
    // GetMailPath takes its search root from this variable, so it has to start as the store path.
    std::u16string path = storePath_;
    if (GetMailPath(mail.GetcId(), path) != kSearchFound)
        return kSearchNotFound;
    recipient->SetcIdParent(mail.GetcId());
    recipient->SetcDateModif(Time64Value(std::int64_t{0}));
    std::vector<CDestItem> list = mail.cTo;
    // A non-empty address becomes the id too, and the search below compares ids. A recipient left
    // with neither address nor id is refused.
    if (!recipient->GetcAdress().empty()) {
        recipient->SetcId(recipient->GetcAdress());
        recipient->SetcSMTPAdress(recipient->GetcAdress());
    }
    if (recipient->GetcId().empty())
        return kMissingArgument;
    recipient->SetcAdressType(u"SMTP");
    if (mode == 2) {
        list.push_back(*recipient);
    } else {
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const CDestItem& entry) { return entry.GetcId() == recipient->GetcId(); });
        // A recipient not in the list is no error: mode 1 then simply appends it, and mode 3
        // writes the list back as it was.
        if (found != list.end())
            list.erase(found);
        if (mode == 1)
            list.push_back(*recipient);
    }
    return VistaWriteDest(path, list);
}

} // namespace tvnDB
