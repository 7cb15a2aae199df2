#pragma once

// The Exchange mailbox as a data source: each operation becomes requests of
// the web service, posted to the source's transport and waited for while the
// thread's window messages keep flowing; the answers come back as items whose
// ids carry the Exchange id ("EX2007"), the change key ("CHKEY") and the
// entry id ("DEFAULT").
//
// Listings read ids with an IdOnly find, then everything at once with one
// get; changes read the stored form back with its change key.

#include "tessaro/adaptors/exchange/request_provider.h"
#include "tessaro/datasources/data_source.h"

#include <array>
#include <memory>
#include <string>

class IWebRequest;
class CItemRequest;
class CFindItemRequest;
class CMultiFilter;

namespace tvnDB {

inline constexpr int kCancelled = 0x1006A;
// A listing the server cut short and would not continue.
inline constexpr int kListingCutShort = 0x1006D;

class CExchangeDB_WS : public IDB {
public:
    CExchangeDB_WS();
    ~CExchangeDB_WS() override;

    // Adds the trailing "/" the service path is appended to.
    int SetURL(std::u16string url) override;
    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    // Mode and path are not used. A source whose last Open failed connects
    // with the settings as they are now.
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int SetPassword(std::u16string password) override;
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    // Mails already stored are sent as they are; new ones are created first
    // (in the outbox when its id is known, else in drafts). A single mail
    // learns its stored form.
    int SendItems(ItemList& items) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;

    virtual int SetDomain(std::string domain);
    virtual int SetLogin(std::u16string login);
    virtual int SetProxy(std::u16string proxy);
    virtual int SetPort(std::u16string port);
    virtual int SetUseProxy(bool useProxy);
    virtual int SetEmail(std::u16string email);
    // The default part of a packed id; 0x10004 for a plain id, out untouched.
    virtual int TranslateId(const std::u16string& id, std::u16string& out);

    // Posts one request and waits for it: 0 when the server answered 200,
    // else the transport's code, 0x1006A when cancelled.
    int ProcessRequest(IWebRequest& request);
    int GetFolderExchangeId(const std::u16string& id, std::u16string& exchangeId);
    int GetItemExchangeId(const std::u16string& id, const std::u16string& folderExchangeId,
                          std::u16string& exchangeId);
    // Makes sure the item's id carries its "EX2007" part.
    int AdjustItemID(ISynchronizableItem* item);
    static std::int32_t ConvertItemType(DWORD kindMask);
    // An Or of item-class (or folder-class) prefixes, one per kind of the mask.
    static void FillFilterPack(CMultiFilter& filter, DWORD kindMask, bool forFolders);
    // Replaces the mail's attachments by the stored ones, with their contents.
    int GetMailAttachments(tvnItem::CMailItem* mail);
    // Copies of the recipients and attachments of the mails, parented by their mail.
    int GetAllSiblingItems(ItemList& mails, ItemList& out, bool withRecipients, bool withAttachments);
    bool IsDefaultFolderId(const std::u16string& id) const;

private:
    int FindByEntryId(CItemRequest& request, const std::u16string& id, std::u16string& exchangeId);
    // With `paged`, the request that gave a paged listing of one parent: a
    // cut answer is then read on, page by page, to its last folder.
    int ReadFolders(IWebRequest& request, ItemList& out, CFindItemRequest* paged = nullptr);
    // The stored form with its change key and attachment contents, into the item.
    int ReadBack(ISynchronizableItem* item);
    int ReplaceAttachments(tvnItem::CMailItem& mail);
    // The series' deleted and changed occurrences, by their positions, on the
    // stored series `seriesId`; 0 for an entry without them.
    int WriteSeriesExceptions(ISynchronizableItem* item, const std::u16string& seriesId);
    int ListItems(ItemList& result, const std::u16string& parentId, int detail, DWORD kindMask);
    // Pages through the rest of one folder's item listing ("" for the top of
    // the mailbox) after the first `listedSoFar` items, with find's options.
    int ListRestOfFolder(CFindItemRequest& find, const std::string& folderId, std::size_t listedSoFar,
                         ItemList& result);
    // The same for the one parent find already names, items or folders.
    int ListRestOfListing(CFindItemRequest& find, std::size_t listedSoFar, ItemList& result);

    std::unique_ptr<IRequestProvider> provider_;
    // Counts the connections let go of: a request waited for on one that went
    // (a Close from a pumped message) is never answered.
    unsigned connectionsClosed_ = 0;
    bool providerFailed_ = false;
    std::u16string email_;
    std::u16string proxy_;
    std::string domain_;
    std::u16string login_;
    std::u16string password_;
    std::string serviceUrl_;
    std::u16string port_;
    std::array<std::u16string, 13> defaultFolders_;
    bool useProxy_ = false;
    bool hideDefaultFolders_ = false;
};

} // namespace tvnDB
