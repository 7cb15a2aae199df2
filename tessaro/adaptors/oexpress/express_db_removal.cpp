/*
 * Takes folders and mails out of an Outlook Express store and adds up how much its folders hold.
 * The store answers a delete outside Deleted Items by putting a copy there, so a lasting removal
 * needs a second delete aimed at that copy. DeleteMessagesTracked notes the copies in cLastTrashed
 * and cTrashedByRemoval; removing one mail then purges the former, a bulk removal purges the whole
 * set at its end. Both fields outlive a call, so each removal resets the one it relies on before
 * it deletes. Once a folder or an enumeration is open, the walks carry a result to their end,
 * where it is closed.
 */
#include "tessaro/adaptors/oexpress/express_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "tessaro/datasources/item_factory.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cwchar>
#include <limits>

namespace tvnDB {

using namespace platform::mime;
using namespace platform::oestore;
using namespace winmail_text;
using namespace store_messages;
using tvnItem::CAttachedItem;
using tvnItem::CMailItem;

namespace express_removal_parts {

// GetObjectSize lets waiting messages through at indexes 0, 5, 10 and so on.
constexpr int kSizePumpPeriod = 5;
// Counted down past zero before a pump: the checks see 100 down to 0 for 101 mails, and the 102nd
// finds -1, pumps and starts again.
constexpr int kEstimatePumpStart = 100;

// A mail whose attachments cannot be listed counts as having none, so the estimate then takes its
// full size.
bool HoldsAttachment(IMimeMessage* message) {
    ULONG count = 0;
    HBODY* bodies = nullptr;
    if (FAILED(message->GetAttachments(&count, &bodies)))
        return false;
    bool found = false;
    // IsBodyType answers S_OK for yes and S_FALSE for no. Both are success codes, so the
    // comparison has to be with S_OK and not go through SUCCEEDED.
    for (ULONG index = 0; index < count && !found; ++index)
        found = message->IsBodyType(bodies[index], IBT_ATTACHMENT) == S_OK;
    // The array was allocated for the caller, so it is freed here whether or not an attachment
    // turned up.
    CoTaskMemFree(bodies);
    return found;
}

} // namespace express_removal_parts
using namespace express_removal_parts;

int CExpressDBv2::RemoveItem(ISynchronizableItem* item, DWORD mode) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    // Mode 2 is refused for all kinds before the dispatch. Mode 1 makes a folder go only when it
    // is empty; mode 0 removes it with its content.
    if (mode == 2)
        return kExpressWrongKind;
    TraceWriteA(40, "CExpressDB::RemoveItem Type<0x%x>", item->GetcObjectType());
    switch (item->GetcObjectType()) {
    case tvnItem::kKindFolder:
        return RemoveItemFolder(item, mode);
    case tvnItem::kKindMail:
        return RemoveItemMail(item);
    case tvnItem::kKindAttachment:
        UpdateItemAttached(item, mode, 3);
        return 0;
    case tvnItem::kKindDest:
        UpdateItemDest(item, mode, 3);
        return 0;
    default:
        return 0;
    }
}

int CExpressDBv2::DeleteStoreFolder(STOREFOLDERID number) {
    // The first delete moves the folder into Deleted Items, the second removes it there.
    HRESULT result = cStoreNamespace->DeleteFolder(number, 0);
    // The same number is used for both deletes. If the first fails, the second is skipped and the
    // first error is returned.
    if (SUCCEEDED(result))
        result = cStoreNamespace->DeleteFolder(number, 0);
    return result;
}

// Folders that must stay are not an error here: a default folder or an empty id returns 0 with
// nothing removed, so a result of 0 does not prove that the folder is gone.
int CExpressDBv2::RemoveItemFolder(ISynchronizableItem* item, DWORD mode) {
    const std::u16string& id = item->GetcId();
    // IsDefaultFolder answers 1 for an ordinary folder and 0 for a default one or an empty id,
    // which is why deletion goes on only at 1.
    const int notDefault = IsDefaultFolder(id);
    int result = 0;
    if (mode == 1)
        result = IsFolderEmpty(item);
    if (notDefault != 1 || result != 0)
        return result;
    TraceWrite(40, u"CExpressDB::RemoveItemFolder FolderID = <%s>", id);
    const STOREFOLDERID number = FolderNumber(id);
    // An id that gives no usable folder number, such as "abc", ends here; passing 0 on would aim
    // the delete at the root.
    if (number == 0 || number == kExpressNoFolder)
        return kSearchNotFound;
    return DeleteStoreFolder(number);
}

// Deletes the mail from its folder and, unless it already lay in Deleted Items, deletes the copy
// that this leaves there. Each step runs only while result is 0, so the first failure is what the
// caller gets and the folder is still released at the end.
int CExpressDBv2::RemoveItemMail(ISynchronizableItem* item) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return 0;
    STOREFOLDERID folderNumber = 0;
    MESSAGEID messageNumber = 0;
    // A mail id joins folder and message number with a dash: "5-1043" is message 1043 in folder 5.
    // Both are needed, as the message is deleted through its folder.
    if (int parsed = ParseMessageID(mail->GetcId(), folderNumber, messageNumber); parsed != 0) {
        TraceWrite(40, u"CExpressDB::RemoveItemMail error Parsing ID <%s>", mail->GetcId());
        return parsed;
    }
    IStoreFolder* folder = nullptr;
    if (int opened = GetAnyFolder(Decimal(folderNumber), &folder); opened != 0)
        return opened;
    FOLDERPROPS props;
    int result = folder->GetFolderProps(0, &props);
    if (result != 0)
        TraceWriteA(40, "CExpressDB::RemoveItemMail error Open Trash Folder");
    TraceWrite(40, u"CExpressDB::RemoveItemMail MessageID = <%s>", mail->GetcId());
    std::u16string trashId;
    if (result == 0 && (result = GetDefaultFolder(trashId, kDefaultDeleted)) != 0)
        TraceWriteA(40, "CExpressDB::RemoveItemMail error GetDefaultFolder");
    bool inTrash = false;
    // This has to be known before the delete, because a mail already in Deleted Items is gone
    // after one delete and leaves no copy to purge.
    if (result == 0 && (result = InheritsFromFolder(mail, trashId, inTrash)) != 0)
        TraceWriteA(40, "CExpressDB::RemoveItemMail error HeritsFromFolder");
    if (result == 0) {
        // A number left from an earlier removal would otherwise be purged below if this delete
        // notes no copy.
        cLastTrashed = 0;
        result = DeleteMessagesTracked(folder, {messageNumber});
        if (result != 0)
            TraceWriteA(40, "CExpressDB::RemoveItemMail error DeleteMessage");
    }
    if (result == 0 && !inTrash) {
        result = DeleteLastTrashedMessage();
        if (result != 0)
            TraceWriteA(40, "CExpressDB::RemoveItemMail error DeleteLastTrashedMessage");
    }
    folder->Release();
    return result;
}

// Deletes the messages with one store call and notes the copies the store
// put into Deleted Items: the last one is what DeleteLastTrashedMessage
// purges, all of them what a bulk removal purges at its end.
int CExpressDBv2::DeleteMessagesTracked(IStoreFolder* folder, std::vector<MESSAGEID> numbers) {
    IStoreFolder* trash = nullptr;
    TrashWatch watch;
    FOLDERPROPS props;
    // Tracking is an extra: if the folder's properties or Deleted Items cannot be read, trash
    // stays null and the messages are still deleted, just without a note of their copies. Inside
    // Deleted Items a delete makes no copy, so nothing is watched.
    const bool outsideTrash = SUCCEEDED(folder->GetFolderProps(0, &props)) &&
                              props.sfType != FOLDER_DELETED &&
                              SUCCEEDED(cStoreNamespace->OpenSpecialFolder(FOLDER_DELETED, 0, &trash));
    if (outsideTrash)
        watch.Begin(trash, folder, numbers);
    platform::oestore::MESSAGEIDLIST list;
    list.cMsgs = static_cast<DWORD>(numbers.size());
    list.prgdwMsgId = numbers.data();
    const HRESULT result = folder->DeleteMessages(&list, 0, nullptr);
    if (SUCCEEDED(result) && trash != nullptr) {
        // With several copies the set receives them all, while cLastTrashed keeps just the last
        // one and so suits the removal of a single mail.
        for (MESSAGEID copy : watch.Find(trash)) {
            cTrashedByRemoval.insert(copy);
            cLastTrashed = copy;
        }
    }
    if (trash != nullptr)
        trash->Release();
    return result;
}

int CExpressDBv2::DeleteLastTrashedMessage() {
    if (!GetOpenFlag())
        return kNotOpen;
    IStoreFolder* folder = nullptr;
    HRESULT result = cStoreNamespace->OpenSpecialFolder(FOLDER_DELETED, 0, &folder);
    if (FAILED(result))
        return result;
    TraceWriteA(40, "CExpressDBv2::DeleteLastTrashedMessage 1");
    // The copy of the removed mail, found by identity: purging the message
    // that merely enumerates last could take one that arrived meanwhile.
    MESSAGEID number = cLastTrashed;
    // Cleared before the purge, so a second call finds 0 and deletes nothing.
    cLastTrashed = 0;
    TraceWriteA(40, "CExpressDBv2::DeleteLastTrashedMessage 2 <%x>", number);
    // With no copy noted, nothing is deleted and the success of opening the folder is returned.
    if (number != 0) {
        // The bulk purge must not be left with a number that is already gone.
        cTrashedByRemoval.erase(number);
        platform::oestore::MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &number;
        result = folder->DeleteMessages(&list, 0, nullptr);
    }
    folder->Release();
    return result;
}

// Walks the whole enumeration and leaves in number the message that came last. With a null folder
// nothing is written; in an empty folder number keeps the caller's value, and idText receives that
// value as decimal text.
int CExpressDBv2::GetLastMessageId(IStoreFolder* folder, MESSAGEID& number, std::u16string* idText) {
    if (folder == nullptr)
        return 0;
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    HRESULT step = folder->GetFirstMessage(1, 0, MESSAGEID_FIRST, &props, &handle);
    int result = 0;
    // E_FAIL from the first call is taken as an empty folder, not as an error, so the loop is
    // skipped and the result stays 0.
    if (step == E_FAIL) {
        step = S_FALSE;
    } else if (FAILED(step)) {
        TraceWriteA(40, "CExpressDBv2::GetLastMessageId Error Getting first Message. <0x%.08x>", step);
        result = step;
    }
    while (step == S_OK) {
        number = props.dwMessageId;
        // The number is copied out first, then the properties are freed before the next call fills
        // the same structure again.
        if (HRESULT freed = folder->FreeMessageProps(&props); FAILED(freed)) {
            TraceWriteA(40, "CExpressDBv2::GetLastMessageId Error Freeing Props. <0x%.08x>", freed);
            result = freed;
            break;
        }
        step = folder->GetNextMessage(handle, 0, &props);
    }
    if (idText != nullptr)
        *idText = Decimal(number);
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    return result;
}

// Entry point of a bulk removal. "ALL" or an empty id walks the store from folder "0"; another id
// limits the work to that folder or mail, kind by kind, stopping at the first error. Copies put
// into Deleted Items gather in cTrashedByRemoval and are purged together at the end.
int CExpressDBv2::RemoveAllItem(DWORD kinds, std::u16string id) {
    if (!GetOpenFlag())
        return kNotOpen;
    // Leftovers of an earlier removal must not be purged with this one.
    cTrashedByRemoval.clear();
    int result = 0;
    if (id == u"ALL" || id.empty()) {
        result = RemoveAllItem(u"0", kinds, 4);
    } else {
        // Walk mode 0 deletes the direct subfolders that may go and does not descend into the
        // others.
        if (result == 0 && (kinds & tvnItem::kKindFolder) != 0)
            result = RemoveAllItem(id, tvnItem::kKindFolder, 0);
        if (result == 0 && (kinds & tvnItem::kKindMail) != 0)
            result = RemoveAllMailFromSingleParent(id, tvnItem::kKindMail);
        if (result == 0 && (kinds & tvnItem::kKindDest) != 0)
            result = RemoveAllDestFromMail(id);
        if (result == 0 && (kinds & tvnItem::kKindAttachment) != 0)
            result = RemoveAllAttachmentFromMail(id);
    }
    // Nothing is purged after an error, so the copies made so far stay in Deleted Items. Id "1" is
    // Local Folders, for which RemoveAllMailFromSingleParent leaves before deleting any mail.
    if (result == 0 && id != u"1")
        result = EmptyDeletedItems(kinds);
    cTrashedByRemoval.clear();
    return result;
}

// Goes through the subfolders of one parent. A deletable folder goes whole when folders are asked
// for; otherwise mode 4 descends first and then clears the folder's own mails. For mails in the
// whole store the path is "0", then "1", then Inbox and its siblings, each emptied after its own
// subfolders.
int CExpressDBv2::RemoveAllItem(const std::u16string& parentId, DWORD kinds, DWORD walkMode) {
    std::u16string trashId;
    GetDefaultFolder(trashId, kDefaultDeleted);
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    const STOREFOLDERID parent = parentId.empty() ? FOLDERID_ROOT : FolderNumber(parentId);
    HRESULT step = cStoreNamespace->GetFirstSubFolder(parent, &props, &handle);
    int result = 0;
    while (step == S_OK && result == 0) {
        if (isInCancelState()) {
            result = kExpressCancelled;
            break;
        }
        const std::u16string subId = Decimal(props.dwFolderId);
        // "Local Folders" holds the special folders: like them it is only walked.
        const bool deletable = props.sfType == FOLDER_NOTSPECIAL && props.dwFolderId != FOLDERID_LOCAL_STORE;
        if (deletable && (kinds & tvnItem::kKindFolder) != 0) {
            result = DeleteStoreFolder(props.dwFolderId);
        } else if (walkMode == 4 && !subId.empty() && subId != parentId &&
                   !(parentId != trashId && subId == trashId)) {
            // Deleted Items is emptied only when asked for by name: what the
            // user deleted before stays there through a walk of the whole store.
            result = RemoveAllItem(subId, kinds, 4);
            if (result == 0 && (kinds & (tvnItem::kKindMail | tvnItem::kKindDest | tvnItem::kKindAttachment)) != 0)
                result = RemoveAllMailFromSingleParent(subId, kinds);
        }
        if (result == 0)
            step = cStoreNamespace->GetNextSubFolder(handle, &props);
    }
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    if (result != 0)
        return result;
    // S_FALSE is the normal end of the enumeration, and E_FAIL is treated the same way; other
    // codes reach the caller.
    return step == S_OK || step == S_FALSE || step == E_FAIL ? 0 : step;
}

// Accepts a folder number as text or, failing that, a name. The message numbers are collected
// during the walk and deleted in one call after the enumeration is closed, so the walk does not
// run over a list that is shrinking under it.
int CExpressDBv2::RemoveAllMailFromSingleParent(const std::u16string& folderId, DWORD kinds) {
    STOREFOLDERID number = FolderNumber(folderId);
    int result = 0;
    if (number == kExpressNoFolder) {
        // GetFolderIdByName may rewrite the name it is given, as it does with "ROOT", so it works
        // on a copy.
        std::u16string name = folderId;
        result = GetFolderIdByName(name, number);
    }
    // The root and Local Folders are not emptied of mails; result still carries a failed name
    // lookup.
    if (number <= FOLDERID_LOCAL_STORE || number == 0xFFFFFFFF)
        return result;
    IStoreFolder* folder = nullptr;
    if (int opened = GetAnyFolder(number, &folder); opened != 0)
        return opened;
    std::vector<MESSAGEID> numbers;
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    HRESULT step = folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
    while (step == S_OK) {
        numbers.push_back(props.dwMessageId);
        std::u16string mailId;
        MakeMessageID(props.dwMessageId, number, mailId);
        if ((kinds & tvnItem::kKindDest) != 0)
            RemoveAllDestFromMail(mailId);
        if ((kinds & tvnItem::kKindAttachment) != 0)
            RemoveAllAttachmentFromMail(mailId);
        if (HRESULT freed = folder->FreeMessageProps(&props); FAILED(freed)) {
            TraceWriteA(40, "CExpressDBv2::RemoveAllMailFromSingleParent Error Freeing Props. <0x%.08x>", freed);
            step = freed;
            break;
        }
        step = folder->GetNextMessage(handle, 0, &props);
    }
    // An enumeration that broke off sets result, and the delete below is then skipped: either the
    // full list is deleted or nothing is.
    if (step != S_OK && step != S_FALSE && step != E_FAIL) {
        TraceWriteA(40, "CExpressDBv2::RemoveAllMailFromSingleParent Error Getting first Message. <0x%.08x>",
                    step);
        result = step;
    }
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    if (result == 0 && (kinds & tvnItem::kKindMail) != 0 && !numbers.empty())
        result = DeleteMessagesTracked(folder, numbers);
    folder->Release();
    return result;
}

// Purges what this removal moved into Deleted Items and nothing else: mail
// the user deleted earlier stays there.
int CExpressDBv2::EmptyDeletedItems(DWORD kinds) {
    std::u16string trashId;
    if (int result = GetDefaultFolder(trashId, kDefaultDeleted); result != 0)
        return result;
    // Removing other kinds puts no mail into Deleted Items, so there is nothing to purge for them.
    if ((kinds & tvnItem::kKindMail) == 0 || cTrashedByRemoval.empty())
        return 0;
    return PurgeTrashed(cTrashedByRemoval);
}

int CExpressDBv2::PurgeTrashed(const std::set<MESSAGEID>& numbers) {
    IStoreFolder* trash = nullptr;
    HRESULT result = cStoreNamespace->OpenSpecialFolder(FOLDER_DELETED, 0, &trash);
    if (FAILED(result))
        return result;
    // Only numbers both noted and still present are deleted. With 7, 8 and 9 noted and 3, 8 and 9
    // in the folder, the list is 8 and 9: 7 has gone meanwhile, and 3 is not from this removal.
    std::vector<MESSAGEID> present;
    for (MESSAGEID id : MessagesIn(trash))
        if (numbers.count(id) != 0)
            present.push_back(id);
    if (!present.empty()) {
        platform::oestore::MESSAGEIDLIST list;
        list.cMsgs = static_cast<DWORD>(present.size());
        list.prgdwMsgId = present.data();
        result = trash->DeleteMessages(&list, 0, nullptr);
    }
    trash->Release();
    return result;
}

// Works in two ways. With a folder, number is a message in it and the length of that message is
// added; without one, number is a folder, and the method calls itself for each message there. It
// adds to size without clearing it, and it does not go into subfolders.
int CExpressDBv2::GetObjectSize(STOREFOLDERID number, std::uint64_t& size, IStoreFolder* folder) {
    if (folder != nullptr) {
        void* object = nullptr;
        HRESULT result = folder->OpenMessage(number, IID_IStream, &object);
        if (FAILED(result))
            return result;
        auto* stream = static_cast<IStream*>(object);
        ULONGLONG end = 0;
        // Seeking to the end gives the length without reading the message.
        result = stream->Seek(0, STREAM_SEEK_END, &end);
        stream->Release();
        if (FAILED(result))
            return result;
        size += end;
        return 0;
    }
    if (number == FOLDERID_LOCAL_STORE)
        return 0;
    IStoreFolder* opened = nullptr;
    if (int result = GetAnyFolder(number, &opened); result != 0)
        return result;
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    HRESULT step = opened->GetFirstMessage(1, 0, MESSAGEID_FIRST, &props, &handle);
    for (int index = 0; step == S_OK; ++index) {
        // A cancel ends the count with result 0, so size then holds a partial sum.
        if (isInCancelState()) {
            opened->FreeMessageProps(&props);
            break;
        }
        const int added = GetObjectSize(props.dwMessageId, size, opened);
        // Freeing stands first in the condition, so the properties are released even when the
        // message could not be measured.
        if (FAILED(opened->FreeMessageProps(&props)) || added != 0)
            break;
        if (index % kSizePumpPeriod == 0)
            PumpMessages();
        step = opened->GetNextMessage(handle, 0, &props);
    }
    if (handle != nullptr)
        opened->GetMessageClose(handle);
    opened->Release();
    return 0;
}

// Size is set to 0 first, so a closed source or an empty folder list leaves a defined value. After
// a cancel it holds what was counted until then.
int CExpressDBv2::GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t kinds) {
    size = 0;
    if (!GetOpenFlag())
        return kNotOpen;
    if (folders.empty())
        return 0;
    std::vector<std::u16string> ids;
    for (ISynchronizableItem* folder : folders)
        ids.push_back(folder->GetcId());
    // Counted in 64 bits; the interface carries 32, so a larger store stays at the largest.
    std::uint64_t total = 0;
    const int result = GetAllFoldersSize(total, kinds, ids, FOLDERID_ROOT);
    // A total of 5000000000 bytes is reported as 4294967295 instead of wrapping round to
    // 705032704.
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    return result;
}

// Visits the whole folder tree below start but counts mails only in folders listed in folderIds,
// so a chosen folder does not bring its subfolders along. The filters are loaded and freed at each
// level of the recursion.
int CExpressDBv2::GetAllFoldersSize(std::uint64_t& size, DWORD kinds, const std::vector<std::u16string>& folderIds,
                                    STOREFOLDERID start) {
    DBFilterList filters;
    GetFiltersList(filters);
    const bool filtering = !filters.empty() && FiltersEnabled();
    int counter = kEstimatePumpStart;
    int result = 0;
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = cStoreNamespace->GetFirstSubFolder(start, &props, &handle); step == S_OK;
         step = cStoreNamespace->GetNextSubFolder(handle, &props)) {
        if (isInCancelState()) {
            result = kExpressCancelled;
            break;
        }
        const bool chosen = std::any_of(folderIds.begin(), folderIds.end(), [&](const std::u16string& id) {
            const std::wstring wide(id.begin(), id.end());
            return std::wcstoul(wide.c_str(), nullptr, 10) == props.dwFolderId;
        });
        // A folder without mails is not opened at all.
        if (chosen && props.cMessage != 0) {
            IStoreFolder* folder = nullptr;
            result = GetAnyFolder(props.dwFolderId, &folder);
            if (result == 0) {
                MESSAGEPROPS message;
                HENUMSTORE messages = nullptr;
                HRESULT walk = folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &message, &messages);
                result = SUCCEEDED(walk) ? 0 : walk;
                while (walk == S_OK) {
                    if (isInCancelState()) {
                        folder->FreeMessageProps(&message);
                        result = kExpressCancelled;
                        break;
                    }
                    if (counter-- < 0) {
                        PumpMessages();
                        counter = kEstimatePumpStart;
                    }
                    void* object = nullptr;
                    result = folder->OpenMessage(message.dwMessageId, IID_IMimeMessage, &object);
                    if (result == 0) {
                        auto* opened = static_cast<IMimeMessage*>(object);
                        const bool withAttachment = HoldsAttachment(opened);
                        const std::uint64_t messageSize = message.cbMessage;
                        const bool attachmentsTravel = (kinds & tvnItem::kKindAttachment) != 0;
                        if (filtering) {
                            CMailItem test;
                            ExtractDateReceiptFromMail(opened, &test);
                            CAttachedItem testAttachment;
                            testAttachment.SetcSize(messageSize);
                            test.AddcAttachedFiles(testAttachment);
                            test.SetcHasAttached(1);
                            bool mailRefused = false;
                            bool attachmentRefused = false;
                            for (const FilterEntry& entry : filters) {
                                bool match = true;
                                // An entry whose mask has both bits is used as an attachment
                                // filter only.
                                if ((entry.kindMask & tvnItem::kKindAttachment) != 0) {
                                    // A filter that fails counts as a refusal, just like one that
                                    // does not match.
                                    if (entry.filter->DoesThisItemMatch(&testAttachment, match) != 0 || !match)
                                        attachmentRefused = true;
                                } else if ((entry.kindMask & tvnItem::kKindMail) != 0) {
                                    if (entry.filter->DoesThisItemMatch(&test, match) != 0 || !match)
                                        mailRefused = true;
                                }
                            }
                            // A refused mail adds nothing. A mail of 200000 bytes with an
                            // attachment adds 200000 if attachments are wanted and not refused,
                            // otherwise the flat kExpressMailWithoutAttachments; without an
                            // attachment it adds its full 200000.
                            if (!mailRefused)
                                size += (!attachmentRefused && attachmentsTravel) || !withAttachment
                                            ? messageSize
                                            : kExpressMailWithoutAttachments;
                        } else {
                            size += !withAttachment || attachmentsTravel ? messageSize
                                                                         : kExpressMailWithoutAttachments;
                        }
                        opened->Release();
                    }
                    folder->FreeMessageProps(&message);
                    walk = folder->GetNextMessage(messages, 0, &message);
                }
                if (messages != nullptr)
                    folder->GetMessageClose(messages);
                folder->Release();
            }
        }
        // The inner break leaves only the message loop; this one ends the folder walk once the
        // folder has been closed.
        if (result == kExpressCancelled)
            break;
        // Descends even when this folder was not chosen, since a chosen one may lie below it.
        if (props.cSubFolders > 0)
            GetAllFoldersSize(size, kinds, folderIds, props.dwFolderId);
    }
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    FreeFilterList(filters);
    return result;
}

} // namespace tvnDB
