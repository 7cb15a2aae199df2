/*
 * Declares a mail source that lists, searches and changes an Outlook Express store behind the
 * generic IDB calls. Callers open it, pass text ids and item objects, and get results in lists
 * that they release with FreeList. Ids are split into folder and message numbers, and only an
 * exact spelling may reach the store. Reading copies store properties and MIME contents into
 * items, while writing puts an item's fields into a MIME message. The connection, the looked-up
 * default folders and the record of what was moved to Deleted Items are shared by the operations,
 * so their order matters: open first, purge after a removal.
 */
#pragma once

// The Outlook Express mail source: the folder tree of the user's Outlook
// Express store, the mails of every folder and each mail's recipients and
// attachments, reached through the store namespace and its MIME messages.
//
// Ids: a folder is its store number in decimal ("ROOT" is the parent of the
// store's top folder), a mail "<folder>-<message>", an attachment its file
// name and a recipient its address, both with the mail's id as parent.

#include "platform/oestore/oe_store_namespace.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tvnDB {

using platform::mime::HBODY;
using platform::mime::IMimeAllocator;
using platform::mime::IMimeMessage;
using platform::oestore::FOLDERPROPS;
using platform::oestore::IStoreFolder;
using platform::oestore::IStoreNamespace;
using platform::oestore::MESSAGEID;
using platform::oestore::MESSAGEPROPS;
using platform::oestore::STOREFOLDERID;

// Codes of this source, all non-zero. They do not cover every failure: an error of the store, such
// as E_ACCESSDENIED from opening a folder, comes back from a listing unchanged, so callers compare
// with 0 and not with this list.
inline constexpr int kExpressWrongClass = 1;
inline constexpr int kExpressWrongKind = 0x10006;
inline constexpr int kExpressNotEmpty = 0x1000F;
inline constexpr int kExpressNoAttachmentData = 0x10017;
inline constexpr int kExpressCancelled = 0x1006A;
inline constexpr int kExpressFolderNotFound = 0x1006C;
inline constexpr int kExpressBadMailId = 0x10076;
// What an id that names no folder reads as: the store knows no such folder.
inline constexpr STOREFOLDERID kExpressNoFolder = 0xFFFFFFFF;

// What a mail whose attachments stay behind counts for in the estimate.
inline constexpr std::uint64_t kExpressMailWithoutAttachments = 500;

// The item work is virtual, so a derived class can step into a running operation: the tests
// override FillMail and close the source from inside a listing.
class CExpressDBv2 : public IDB {
public:
    CExpressDBv2() = default;
    ~CExpressDBv2() override;

    // IDB.
    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    // The answer is in found, not in the return value. An id that names nothing returns 0 and sets
    // found to kSearchNotFound, whatever it held before.
    int SearchItem(ISynchronizableItem* item, int& found, int option) override;
    // Does no search: it returns 0 and leaves the int as the caller set it, so give it a value
    // before the call.
    int SearchFolderByName(tvnItem::CFolder*, int&) override { return 0; }
    // The stored item is named by storedId, apart from the item that carries the new values. A
    // loose folder id fails and leaves the folder it resembles as it was.
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD mode) override;
    // Can be called again on the same object after Close, and listings then work as before.
    int Open(DWORD flags, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    // parentId is a folder id, "ALL" or, for recipients and attachments, a mail id. kinds is a
    // mask, so mails and their dependents can arrive mixed in one flat list. Release the list with
    // FreeList after a failure too, as it may already hold items.
    int GetItemList(ItemList& out, std::u16string parentId, int option, DWORD kinds) override;
    int RemoveItem(ISynchronizableItem* item, DWORD mode) override;
    // An id alone does not say what it names: an attachment called "12" and folder 12 read the
    // same. The kind has to come with it.
    int RemoveItem(std::u16string id, DWORD kind, DWORD mode) override;
    // The mask comes first here, while the overload with three arguments takes the id first. A
    // loose folder id fails and removes nothing.
    int RemoveAllItem(DWORD kinds, std::u16string id) override;
    int RemoveAllFolders(DWORD kinds) override;
    int GetDefaultFolder(std::u16string& id, int kind) override;
    int SetDefaultFolder(std::u16string id, int kind) override;
    // Like the two calls after it, this returns 0 and touches no output: a list or set keeps its
    // contents and a count its old value. A 0 here therefore does not mean that the store was
    // looked at.
    int GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) override { return 0; }
    int GetInternetIdList(std::set<std::u16string>&) override { return 0; }
    int GetInternetIdCount(std::u16string, std::uint32_t&) override { return 0; }
    // Both ends must be exact. A loose id for the moved folder or for the target fails and leaves
    // both folders with their names and parents.
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int ResolvePath(std::u16string, std::u16string&) override { return 0; }
    // The size handed out has 32 bits, while GetObjectSize and GetAllFoldersSize count in 64. A
    // total of 4,294,967,296 bytes is the first that no longer fits.
    int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t kinds) override;
    int GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) override { return 0; }
    int fGetTypedList(ItemList&, std::u16string, int, DWORD) override { return 0; }
    // Depends on an earlier removal by the same object, which leaves the message number in
    // cLastTrashed.
    int DeleteLastTrashedMessage() override;

    // Its own operations.
    virtual int GetType();
    virtual int GetMailList(ItemList& out, const std::u16string& folderId, int option, DWORD kinds);
    virtual int GetFolderList(ItemList& out, const std::u16string& parentId, int option);
    virtual int GetAttachedList(ItemList& out, const std::u16string& mailId, int option);
    virtual int GetDestList(ItemList& out, const std::u16string& mailId, int option);
    virtual int rGetParentId(STOREFOLDERID folder, std::u16string& parent, STOREFOLDERID start);
    virtual int InheritsFromFolder(tvnItem::CMailItem* mail, int kind, bool& inside);
    virtual int InheritsFromFolder(tvnItem::CMailItem* mail, const std::u16string& folderId,
                                   bool& inside);
    virtual int GetAnyFolder(STOREFOLDERID folder, IStoreFolder** out);
    virtual int GetAnyFolder(const std::u16string& folderId, IStoreFolder** out);
    virtual int fGetMailList(ItemList& out, const std::u16string& folderId, int option, DWORD kinds);
    virtual int fGetFolderList(ItemList& out, const std::u16string& parentId, int option,
                               bool recursive);
    virtual int fGetAttachedList(ItemList& out, const std::u16string& mailId, int option);
    virtual int fGetDestList(ItemList& out, const std::u16string& mailId, int option);
    virtual int InsertItemFolder(ISynchronizableItem* item);
    virtual int InsertItemMail(ISynchronizableItem* item);
    virtual int InsertItemAttached(ISynchronizableItem* item);
    virtual int InsertItemDest(ISynchronizableItem* item);
    virtual int RemoveAllItem(const std::u16string& parentId, DWORD kinds, DWORD walkMode);
    virtual int RemoveAllMailFromSingleParent(const std::u16string& folderId, DWORD kinds);
    virtual int RemoveAllDestFromMail(const std::u16string& mailId);
    virtual int RemoveAllAttachmentFromMail(const std::u16string& mailId);
    virtual int EmptyDeletedItems(DWORD kinds);
    virtual int GetLastMessageId(IStoreFolder* folder, MESSAGEID& number, std::u16string* idText);
    virtual int SearchItemFolder(ISynchronizableItem* item, int& found, int option);
    virtual int SearchItemMail(ISynchronizableItem* item, int& found, int option);
    virtual int SearchItemAttached(ISynchronizableItem* item, int& found, int option);
    virtual int SearchItemDest(ISynchronizableItem* item, int& found, int option);
    virtual int FillFolder(const FOLDERPROPS& props, ISynchronizableItem* item,
                           const std::u16string& parentHint);
    // Runs in the middle of a listing, and the source may have been closed by the time it returns.
    // Code that follows a call must check the connection again before using it.
    virtual int FillMail(MESSAGEPROPS props, ISynchronizableItem* item, int option,
                         IStoreFolder* folder);
    virtual bool IsValidParent(const std::u16string& parentId, const std::u16string& childId, int kind);
    virtual bool IsValidParentFolder(const std::u16string& parentId, const std::u16string& childId);
    virtual bool IsValidMailId(const std::u16string& mailId);
    virtual int IsFolderEmpty(ISynchronizableItem* item);

    // Helpers.
    int GetFolderIdByName(std::u16string& name, STOREFOLDERID& number);
    int IsDefaultFolder(const std::u16string& id);
    int GetObjectSize(STOREFOLDERID number, std::uint64_t& size, IStoreFolder* folder);
    int GetAllFoldersSize(std::uint64_t& size, DWORD kinds, const std::vector<std::u16string>& folderIds,
                          STOREFOLDERID start);
    // The arguments come in the opposite order to the text: message 3 of folder 7 is passed as (3,
    // 7) and reads "7-3".
    static int MakeMessageID(MESSAGEID message, STOREFOLDERID folder, std::u16string& id);
    // Only the exact decimal names a folder: "7x", "07" or " 7" read as
    // kExpressNoFolder, never as folder 7.
    static STOREFOLDERID FolderNumber(const std::u16string& id);
    static int ParseMessageID(const std::u16string& id, std::u16string* folder, std::u16string* message);
    // Both halves must be exact decimals. For message 3 of folder 7, "7-03", "7-+3", "7-3x" and
    // "7-3-2" must not read as that mail, because the same ids are used for removal.
    static int ParseMessageID(const std::u16string& id, STOREFOLDERID& folder, MESSAGEID& message);

    // Writing.
    int UpdateItemFolder(ISynchronizableItem* item, ISynchronizableItem* stored);
    int UpdateItemDest(ISynchronizableItem* item, DWORD mode, int operation);
    int UpdateItemAttached(ISynchronizableItem* item, DWORD mode, int operation);
    int UpdatePropsInMail(tvnItem::CMailItem* mail, DWORD part);
    int AddBodyToMail(IMimeMessage* message, tvnItem::CMailItem* mail, HBODY* plain);
    int AddHTMLBodyToMail(IMimeMessage* message, tvnItem::CMailItem* mail, HBODY* html, HBODY* plain);
    int AddSubjectToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddDestToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddFromToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddImportanceToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddDateSentToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddDateReceiptToMail(IMimeMessage* message, tvnItem::CMailItem* mail, bool commit);
    int AddInternetIDToMail(IMimeMessage* message, tvnItem::CMailItem* mail, bool commit);
    int AddAttachmentToMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int AddFlagToMail(IMimeMessage* message, tvnItem::CMailItem* mail, MESSAGEID* number,
                      IStoreFolder* folder);

    // Reading.
    int ExtractDateReceiptFromMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    // Flags and importance are taken from the store's own record of the message, whereas subject,
    // bodies and addresses come out of the MIME message.
    int ExtractFlagFromMail(const MESSAGEPROPS& props, tvnItem::CMailItem* mail);
    int ExtractImportanceFromMail(const MESSAGEPROPS& props, tvnItem::CMailItem* mail);
    int ExtractSubjectFromMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int ExtractInternetIdFromMail(IMimeMessage* message, tvnItem::CMailItem* mail);
    int ExtractBodyFromMail(IMimeMessage* message, tvnItem::CMailItem* mail, DWORD kind);
    int ExtractFromAddressFromMail(IMimeMessage* message, IMimeAllocator* allocator,
                                   tvnItem::CMailItem* mail);
    int ExtractDestFromMail(IMimeMessage* message, IMimeAllocator* allocator, tvnItem::CMailItem* mail);
    int ExtractAttachmentsFromMail(IMimeMessage* message, tvnItem::CMailItem* mail);

private:
    int RemoveItemFolder(ISynchronizableItem* item, DWORD mode);
    int RemoveItemMail(ISynchronizableItem* item);
    int DeleteStoreFolder(STOREFOLDERID number);
    int DeleteMessagesTracked(IStoreFolder* folder, std::vector<MESSAGEID> numbers);
    int PurgeTrashed(const std::set<MESSAGEID>& numbers);
    int CreateTopFolder(const std::u16string& name, STOREFOLDERID& number);

    // Null until the first Open. A listing on a closed source answers kNotOpen.
    IStoreNamespace* cStoreNamespace = nullptr;
    // The connection of the Open before the last, kept for an operation that
    // a close from a pumped window message left running.
    IStoreNamespace* cRetiredNamespace = nullptr;
    // Each id has a mark of its own below, as cInboxId has cInboxCached. The marks start at 0, so
    // an id that is still empty can be told from one that was looked up.
    std::u16string cInboxId;
    std::u16string cDraftsId;
    std::u16string cTrashId;
    std::u16string cOutboxId;
    std::u16string cSentId;
    int cInboxCached = 0;
    int cDraftsCached = 0;
    int cTrashCached = 0;
    int cOutboxCached = 0;
    int cSentCached = 0;
    // The copy in Deleted Items of the mail the last removal moved there; the
    // purge takes exactly that message, found by identity.
    MESSAGEID cLastTrashed = 0;
    // The copies in Deleted Items that the running bulk removal moved there;
    // only those are purged at its end.
    std::set<MESSAGEID> cTrashedByRemoval;
};

} // namespace tvnDB
