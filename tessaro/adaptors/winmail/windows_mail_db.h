#pragma once

// The Windows Mail data source: folders and messages of the Windows Mail store,
// reached through its store namespace, with every message one ".eml" file
// below the store path. Folder ids are the store's folder numbers, message
// ids the folder number, a backslash and the message number.

#include "platform/winmail/store_namespace.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <set>
#include <string>
#include <vector>

namespace tvnDB {

using platform::mime::IMimeAllocator;
using platform::mime::IMimeMessage;
using platform::winmail::FOLDERPROPS;
using platform::winmail::IStoreFolder;
using platform::winmail::IStoreNamespace;
using platform::winmail::MESSAGEID;
using platform::winmail::MESSAGEPROPS;
using platform::winmail::STOREFOLDERID;

inline constexpr int kWinMailWrongKind = 0x10006;
inline constexpr int kWinMailNotEmpty = 0x1000F;
inline constexpr int kWinMailNoDirectory = 0x10010;
inline constexpr int kWinMailCancelled = 0x1006A;
inline constexpr int kWinMailCreateFolderFailed = 0x1006C;
inline constexpr int kWinMailDiskFailure = 0x2000000;

class CWindowsMailDB : public IDB {
public:
    CWindowsMailDB() = default;
    ~CWindowsMailDB() override;

    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    bool isUnicode() override { return false; }
    int GetSupportMask(DWORD& mask) override;
    virtual int GetType();

    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder*, int&) override { return 0; }
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD mode) override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    int GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) override { return 0; }
    int GetInternetIdList(std::set<std::u16string>&) override { return 0; }
    int GetInternetIdCount(std::u16string, std::uint32_t&) override { return 0; }
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int ResolvePath(std::u16string, std::u16string&) override { return 0; }
    int GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) override { return 0; }
    int fGetTypedList(ItemList&, std::u16string, int, DWORD) override { return 0; }
    int DeleteLastTrashedMessage() override;
    // The replaced message's copy in Deleted Items goes as well.
    int UpdateItemMail(tvnItem::CMailItem* newMail, tvnItem::CMailItem* storedMail,
                       bool deleteFromTrash) override;
    int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) override;

    // Store and folders.
    int SetStorePath();
    int SetPromptCompact(int& saved);
    int SetRootFolders();
    int IsDefaultFolder(const std::u16string& id, bool& flag);
    int FillFolder(const FOLDERPROPS& props, ISynchronizableItem* item, int detail,
                   const std::u16string& parentId);
    int GetFolderList(ItemList& out, const std::u16string& parentId, int detail);
    int GetSubFolderList(ItemList& out, STOREFOLDERID folder, const std::u16string& parentText,
                         int detail, bool recursive);
    int GetParentByChild(std::u16string& parentId, const std::u16string& childId, int kind,
                         int& status);
    int GetParentFolder(std::u16string& id, STOREFOLDERID child, STOREFOLDERID start, int& status);
    int SearchItemFolder(ISynchronizableItem* item, int& state, int detail);
    int InsertFolder(ISynchronizableItem* item);
    int GetFolderIdByName(std::u16string& reference, STOREFOLDERID& folder);
    int UpdateItemFolder(ISynchronizableItem* item, ISynchronizableItem* stored);
    // The folder object of a folder number (special folders through their type).
    int OpenFolderById(STOREFOLDERID folder, IStoreFolder** out);
    // The folder the last mail search opened, when it is the one asked for.
    int OpenSearchedFolder(STOREFOLDERID folder, IStoreFolder** out);
    void ForgetSearchedFolder();

    // Messages.
    int SearchItemMail(ISynchronizableItem* item, int& state, int detail);
    int SearchItemDependent(ISynchronizableItem* item, int& state);
    int GetMailPath(const std::u16string& messageId, std::u16string& path);
    int UpdateDependents(ISynchronizableItem* item, int mode);
    int RemoveMail(ISynchronizableItem* item);
    int HeritsFromFolder(const tvnItem::CMailItem& mail, const std::u16string& folderId,
                         bool& flag);
    int GetMailList(ItemList& out, const std::u16string& id, int detail, DWORD kinds);
    static int MakeMessageID(MESSAGEID message, STOREFOLDERID folder, std::u16string& id);
    // withRecipients false leaves the recipients out, withAttachments false
    // the attachments but whether there are any (a listing that drops them).
    int FillMail(const MESSAGEPROPS& props, ISynchronizableItem* item, int detail,
                 IStoreFolder* folder, bool withRecipients = true, bool withAttachments = true);
    int GetAttachedList(IMimeMessage* message, std::vector<tvnItem::CAttachedItem>& list);
    int GetDestList(IMimeAllocator* allocator, IMimeMessage* message,
                    std::vector<tvnItem::CDestItem>& list);
    int ExtractSizeFromMail(IStoreFolder* folder, MESSAGEID message, std::uint64_t& size);
    // A listed message's size, from its props where they hold it.
    int SizeOfListed(IStoreFolder* folder, const MESSAGEPROPS& props, std::uint64_t& size);
    int ExtractSizeFromFolder(STOREFOLDERID folder, std::uint64_t& total);
    int InsertItemMail(ISynchronizableItem* item);
    int SetLastDateDependents(tvnItem::CMailItem& mail, IMimeMessage* message);
    int VistaWriteDest(std::u16string path, const std::vector<tvnItem::CDestItem>& recipients);

    // Removal and clean-up.
    int RemoveFolder(ISynchronizableItem* item, DWORD flags);
    int RemoveAllItemMail(const std::u16string& folderId, bool recursive);
    int RemoveAllItemFolder(const std::u16string& folderId, bool recursive, bool strict);
    int DeleteStoreFolder(STOREFOLDERID folder);
    int DeleteIntoRoot(bool strict);
    int DeleteFolder(const std::u16string& directory, int mode);
    int RemoveAllDependent(const std::u16string& messageId, int kind);
    // The folder's directory below the store path, "/" between names.
    std::u16string RelativeFolderPath(STOREFOLDERID folder);
    int GetEstimatedSizeFromFolder(const std::u16string& directory, std::uint64_t& size,
                                   const std::set<std::u16string>& relativePaths, DWORD kindMask);

    const std::u16string& StorePath() const { return storePath_; }

private:
    IStoreNamespace* store_ = nullptr;
    // The connection of the Open before the last, kept for an operation that
    // a close from a pumped window message left running.
    IStoreNamespace* retiredStore_ = nullptr;
    std::u16string storePath_;
    STOREFOLDERID rootFolder_ = 0;
    STOREFOLDERID junkFolder_ = 0;
    STOREFOLDERID spareDefault_ = 0;
    STOREFOLDERID inbox_ = 0;
    STOREFOLDERID outbox_ = 0;
    STOREFOLDERID drafts_ = 0;
    STOREFOLDERID deletedItems_ = 0;
    STOREFOLDERID sentItems_ = 0;
    int savedCompaction_ = 0;
    // The message a removal moved into Deleted Items, the one that
    // DeleteLastTrashedMessage purges; 0 when the last removal moved none.
    MESSAGEID movedToTrash_ = 0;
    // A pass searches a folder's mails one after another: the folder stays
    // open between them, on the connection that opened it.
    IStoreFolder* searchedFolder_ = nullptr;
    STOREFOLDERID searchedFolderNumber_ = 0;
};

// "Name" <address> as a header entry: the name quoted, or in encoded words
// when it is not plain ASCII; CR and LF taken out of both.
std::string FormatMailbox(const std::u16string& name, const std::u16string& address);

} // namespace tvnDB
