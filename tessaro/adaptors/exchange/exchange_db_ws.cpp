/*
 * Presents an Exchange mailbox as a data source of folders, mails, contacts, calendar entries,
 * tasks, notes and attachments. Open builds a provider from the stored settings; after that an
 * operation fills a request object, hands it to ProcessRequest, which waits for the answer while
 * pumping messages, and reads the answer through a response mapper into newly created items. The
 * server needs the Exchange part of an id, so an id without one is first resolved by a search on
 * its entry id. Item listings run in two phases, ids first and content second, and read on when
 * the server cuts them. Inserting, updating and moving end by reading the stored entry back into
 * the caller's item.
 */
#include "tessaro/adaptors/exchange/exchange_db_ws.h"

#include "tessaro/adaptors/exchange/exchange2007.h"
#include "tessaro/adaptors/exchange/find_item_request.h"
#include "tessaro/adaptors/exchange/get_item_request.h"
#include "tessaro/adaptors/exchange/create_item_request.h"
#include "tessaro/adaptors/exchange/custom_item_response_mapper.h"
#include "tessaro/adaptors/exchange/custom_prop_request.h"
#include "tessaro/adaptors/exchange/delete_item_request.h"
#include "tessaro/adaptors/exchange/isi_request_mapper.h"
#include "tessaro/adaptors/exchange/move_item_request.h"
#include "tessaro/adaptors/exchange/occurrence_request.h"
#include "tessaro/adaptors/exchange/send_item_request.h"
#include "tessaro/adaptors/exchange/update_item_request.h"
#include "tessaro/adaptors/exchange/isi_response_mapper.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

using tvnItem::CPyxItem;

namespace tvnDB {

namespace {

// One bit per kind: 0x41FE is 2 + 4 + 8 + 16 + 32 + 64 + 128 + 0x100 + 0x4000. Bit 2048 is not
// among them, so GetItemList strips it from a request, although ConvertItemType and FillFilterPack
// have a row for it.
constexpr DWORD SupportedKinds = 0x41FE;

// Ties a default folder code to the server's named folder and to the slot that remembers its id.
// Two codes may share a slot when they mean the same folder.
struct DefaultFolderRow {
    int code;
    DistinguishedFolder folder;
    // Index into defaultFolders_, so that array needs a slot for the highest number in the table,
    // 12. SendItems reads slot 3 by its number, so renumbering the rows means changing that place
    // too.
    int cache;
};

// Kinds 13 and 15 share the caches of 1 and 9; 18 has a cache of its own.
constexpr DefaultFolderRow DefaultFolderRows[] = {
    {kDefaultInbox, DistinguishedFolderInbox, 0},        {kDefaultMain, DistinguishedFolderInbox, 0},
    {kDefaultDrafts, DistinguishedFolderDrafts, 1},      {kDefaultDeleted, DistinguishedFolderDeletedItems, 2},
    {kDefaultOutbox, DistinguishedFolderOutbox, 3},      {kDefaultSent, DistinguishedFolderSentItems, 4},
    {kDefaultNotes, DistinguishedFolderNotes, 5},        {kDefaultPosts, DistinguishedFolderDrafts, 6},
    {kDefaultTasks, DistinguishedFolderTasks, 7},        {kDefaultCalendar, DistinguishedFolderCalendar, 8},
    {kDefaultContacts, DistinguishedFolderContacts, 9},  {kDefaultDistributionLists, DistinguishedFolderContacts, 9},
    {kDefaultRoot, DistinguishedFolderMsgFolderRoot, 10}, {kDefaultJournal, DistinguishedFolderJournal, 11},
    {kDefaultJunk, DistinguishedFolderJunkEmail, 12},
};

// A plain scan of the table; a code without a row gives nullopt, which GetDefaultFolder turns into
// kSearchNotFound without asking the server.
std::optional<DefaultFolderRow> DefaultFolderOf(int code) {
    for (const DefaultFolderRow& row : DefaultFolderRows) {
        if (row.code == code)
            return row;
    }
    return std::nullopt;
}

// Ids and settings are held as UTF-16, while the request classes and the connection take narrow
// strings; this is the one crossing point between the two.
std::string Narrow(const std::u16string& text) {
    std::string out;
    WStringToString(text, out, 0);
    return out;
}

// Empty for a plain id and for a packed id without an Exchange part. AdjustItemID and SearchItem
// rely on this: for them an empty result means that the id must still be looked up.
std::u16string ExchangePart(const std::u16string& id) {
    // A plain id would come back whole: it has no Exchange part.
    std::u16string part;
    if (!CPyxItem::IsPackSpecialID(id) || CPyxItem::GetSpecialID(id, u"EX2007", part) != 0)
        return {};
    return part;
}

// Pairs of hexadecimal digits; nothing for an odd or foreign text.
std::optional<std::string> HexBytes(const std::string& text) {
    // Two digits make one byte, so an odd length cannot be a whole id. An empty text passes and
    // gives empty bytes, which FindByEntryId refuses on its own.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 2) {
        // The first digit ends up in the high half. For "1A" the value becomes 1, is shifted to
        // 16, and is joined with 10, giving 26 or 0x1A.
        int value = 0;
        for (char c : {text[at], text[at + 1]}) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else
                return std::nullopt;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// A reading that failed on an answer naming no error (no message, one the
// reader does not admit) is a failure all the same: 0 would report success.
int ReadingError(IWebRequest& request) {
    const int error = request.GetResponse()->GetExecutionError();
    return error != 0 ? error : NoResponseElementError;
}

// Only the server's word makes a search answer "not found": the caller then
// copies the item again or deletes its other copy.
bool ServerSaysGone(IWebRequest& request) {
    // Server error names travel through the code as hashes, so the names are hashed here for the
    // comparison. The cast makes the signed error code unsigned, as negative values would
    // otherwise stand for the upper half of the hash range.
    const auto error = static_cast<std::uint32_t>(request.GetResponse()->GetExecutionError());
    for (const char* gone : {"ErrorItemNotFound", "ErrorFolderNotFound", "ErrorInvalidIdMalformed"}) {
        if (error == StringHash(gone))
            return true;
    }
    return false;
}

// Items asked for per listing answer; servers may cut it shorter.
constexpr std::int32_t ListingPageSize = 1000;
// Pages of one listing at most: a server that says "more" for ever is cut off.
constexpr int MaxListingPages = 10000;

// An empty id stands for the top of the message folders. ListItems stores the same empty string in
// its folder list, so ListRestOfFolder can add that folder again later without a special case.
void AddListedFolder(CFindItemRequest& find, const std::string& folderId) {
    if (folderId.empty())
        find.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
    else
        find.AddFolderID(CFolderId(folderId));
}

// The entries a get of the mapper's items asks for, in the order of its messages.
std::vector<ISynchronizableItem*> AskedFor(CISIRequestMapper& mapper, std::int32_t itemType) {
    // The pointers are borrowed from the list behind the mapper. The caller pairs them by position
    // with the answer's outcomes, so the type test here has to let through the same entries, in
    // the same order, as the get request sends.
    std::vector<ISynchronizableItem*> asked;
    for (int index = 0; index < mapper.GetCount(); ++index) {
        mapper.Select(index);
        const std::int32_t type = mapper.GetItemType();
        if ((type & itemType) == type)
            asked.push_back(mapper.GetSelected());
    }
    return asked;
}

// After a get of listed items whose answer failed for some of them: those the
// server says are gone are left out; an identity listing keeps the listed form
// of the others, so that no failed read passes for a deletion; any other
// listing reports the failure. Each failure is written to the trace.
int KeepFailedListings(IWebRequest& get, const std::vector<CISIResponseMapper::MessageOutcome>& outcomes,
                       const std::vector<ISynchronizableItem*>& asked, int detail, ItemList& listed,
                       ItemList& result) {
    // Outcomes and entries are paired by index. With different counts no failure could be assigned
    // to the right item, so the whole answer counts as failed.
    if (outcomes.size() != asked.size())
        return ReadingError(get);
    int code = 0;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const std::string& error = outcomes[index].errorCode;
        if (error.empty())
            continue;
        TraceWrite(20, u"CExchangeDB_WS::GetItemList <%s> <%S>", asked[index]->GetcId().c_str(), error.c_str());
        // A gone item simply does not reach result. Its listed form stays in listed, which the
        // caller frees.
        if (error == "ErrorItemNotFound")
            continue;
        // The kept pointer must leave listed when it enters result, as the caller frees what
        // remains in listed and would otherwise delete an item that is still in use.
        const auto at = std::find(listed.begin(), listed.end(), asked[index]);
        if (detail == kDetailIdentity && at != listed.end()) {
            result.push_back(*at);
            listed.erase(at);
            continue;
        }
        // The loop goes on after a failure so that the remaining ones are traced and kept too;
        // with several failures the code of the last one is returned.
        code = static_cast<int>(StringHash(error));
    }
    return code;
}

// Owns the items in its list and deletes them when the scope ends, which covers the many early
// returns below. To keep an item, move it to another list or set its entry to null, as deleting
// null does nothing. Do not copy an OwnedList: both copies would delete the same items.
struct OwnedList {
    ItemList items;
    ~OwnedList() {
        for (ISynchronizableItem* item : items)
            delete item;
    }
};

} // namespace

CExchangeDB_WS::CExchangeDB_WS() = default;

// Close returns early when the source is not open, yet a failed Open leaves its provider in place.
// In that case the provider is dropped here.
CExchangeDB_WS::~CExchangeDB_WS() {
    if (Close() != 0)
        provider_.reset();
}

int CExchangeDB_WS::SetURL(std::u16string url) {
    TraceWrite(20, u"CExchangeDB_WS::SetURL IN");
    if (!url.empty() && url.back() != u'/')
        url += u'/';
    serviceUrl_ = Narrow(url);
    IDB::SetURL(url);
    return 0;
}

// Like the other connection setters this just stores the value. Open passes the settings to a
// provider when it creates one, so a change made while the source is open takes effect after Close
// and the next Open.
int CExchangeDB_WS::SetDomain(std::string domain) {
    domain_ = std::move(domain);
    return 0;
}

int CExchangeDB_WS::SetLogin(std::u16string login) {
    login_ = std::move(login);
    return 0;
}

int CExchangeDB_WS::SetPassword(std::u16string password) {
    password_ = std::move(password);
    return 0;
}

int CExchangeDB_WS::SetProxy(std::u16string proxy) {
    proxy_ = std::move(proxy);
    return 0;
}

int CExchangeDB_WS::SetPort(std::u16string port) {
    port_ = std::move(port);
    return 0;
}

int CExchangeDB_WS::SetUseProxy(bool useProxy) {
    useProxy_ = useProxy;
    return 0;
}

int CExchangeDB_WS::SetEmail(std::u16string email) {
    email_ = std::move(email);
    return 0;
}

int CExchangeDB_WS::GetSupportMask(DWORD& mask) {
    mask = SupportedKinds;
    return 0;
}

// Builds a provider if none is held, connects it, and keeps the open flag in step with the
// outcome. Returns 0 when connected, kAlreadyOpen when nothing had to be done, and otherwise a
// nonzero provider state.
int CExchangeDB_WS::Open(DWORD mode, std::u16string path) {
    TraceWrite(20, u"CExchangeDB_WS::Open IN");
    const int base = IDB::Open(mode, path);
    if (base == kAlreadyOpen)
        return base;
    // A user who corrected a wrong password must not meet the old one again.
    if (providerFailed_)
        provider_.reset();
    if (!provider_) {
        auto provider = std::make_unique<CExchange2007>(
            ExchangeConnection{serviceUrl_, login_, password_, domain_, port_});
        // A stored proxy is handed on just when its use is switched on; an empty string stands for
        // none, so the setting can be turned off without losing the address.
        provider->SetProxy(useProxy_ ? Narrow(proxy_) : std::string());
        provider_ = std::move(provider);
    }
    const bool connected = provider_->Connect();
    // The flag follows the real connection, so CheckOpened in the other methods fails after an
    // unsuccessful Open. The provider stays held in that case, and providerFailed_ makes the next
    // Open replace it by one with the settings of that time.
    SetOpenFlag(connected);
    providerFailed_ = !connected;
    // A provider whose earlier worker is still finishing refuses to connect
    // and keeps its state, which may be 0: never a success here.
    const int state = provider_->GetState();
    // A provider that did not connect but reports state 0 gives ProviderStateNotRunning, so that
    // callers testing for 0 do not take the source for open.
    const int result = connected ? 0 : (state != 0 ? state : ProviderStateNotRunning);
    TraceWrite(20, u"CExchangeDB_WS::Open OUT <%d>", result);
    return result;
}

// Does nothing but return kNotOpen when the base class says the source is not open; the destructor
// depends on that answer.
int CExchangeDB_WS::Close() {
    const int base = IDB::Close();
    if (base == kNotOpen)
        return base;
    provider_->Disconnect();
    // Close can run from within ProcessRequest, whose message pump may call back into this object.
    // The count tells the waiting call that its connection is gone, before it touches provider_
    // again.
    ++connectionsClosed_;
    SetOpenFlag(false);
    provider_.reset();
    return 0;
}

// Posts the request and waits on the calling thread until an answer, an error or a cancel arrives.
// A result of 0 means that an answer came, not that the server did what was asked: callers must
// still parse the response to learn that.
int CExchangeDB_WS::ProcessRequest(IWebRequest& request) {
    if (isInCancelState())
        return kCancelled;
    // Without a provider the result is kNotOpen; when the provider refuses the request, its own
    // state is the error.
    if (!provider_ || !provider_->PostRequest(&request))
        return provider_ ? provider_->GetState() : kNotOpen;
    // Taken before the wait, as the comparison in the loop needs the number of the connection this
    // request was posted on.
    const unsigned connection = connectionsClosed_;
    int looks = 0;
    while (!request.HasResponse() && request.GetExecutionError() == 0 && !isInCancelState()) {
        // Messages are pumped on looks 0, 5, 10 and so on, with a sleep of at least one
        // millisecond between looks. This keeps the user interface alive without pumping on every
        // turn.
        if (looks++ % 5 == 0)
            PumpMessages();
        // Has to come straight after the pump: a handler may have closed or reconnected the
        // source, and provider_ may then be null. The request is given up without touching the
        // provider.
        if (connection != connectionsClosed_)
            return isInCancelState() ? kCancelled : kNotOpen;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (isInCancelState()) {
        // The abandoned request goes with the old connection.
        if (!request.HasResponse()) {
            // The provider was given the address of a request that usually lives on the caller's
            // stack, so it must let go of it before this method returns. Raising the count also
            // ends an outer ProcessRequest that waits further up the same stack, as its connection
            // is replaced too.
            ++connectionsClosed_;
            provider_->Reconnect();
        }
        return kCancelled;
    }
    return request.GetExecutionError();
}

// Reads a folder answer into out and, when paged is given, follows a cut listing to its end. That
// needs an answer of exactly one message, since the next page is asked for a single listing; with
// null or several messages a cut answer gives kListingCutShort.
int CExchangeDB_WS::ReadFolders(IWebRequest& request, ItemList& out, CFindItemRequest* paged) {
    CISIResponseMapper mapper(&out);
    if (request.GetResponse()->ParseResponse(&mapper)) {
        const std::vector<CISIResponseMapper::MessageOutcome> outcomes = mapper.GetOutcomes();
        for (const CISIResponseMapper::MessageOutcome& outcome : outcomes) {
            if (outcome.complete)
                continue;
            // Any other cut listing is no listing: it would pass for the whole.
            if (paged == nullptr || outcomes.size() != 1)
                return kListingCutShort;
            // The number of elements already delivered is the offset where the next page starts:
            // after 1000 folders the listing goes on at offset 1000.
            return ListRestOfListing(*paged, outcome.elements, out);
        }
        return 0;
    }
    // Unlike ReadingError, an answer that names no error gives kSearchNotFound here.
    // GetItemExchangeId treats that value as "no folder list" and goes on, while it passes other
    // codes up.
    const int error = request.GetResponse()->GetExecutionError();
    return error != 0 ? error : kSearchNotFound;
}

// Turns kind bits into the item types of the requests. A mask of 66, that is 2 and 64, gives
// message and calendar item together; -1 asks for any type. Bits without a row add nothing, so
// 0x100 alone gives 0: recipients are no items of their own on the server.
std::int32_t CExchangeDB_WS::ConvertItemType(DWORD kindMask) {
    struct Row {
        DWORD kind;
        std::int32_t type;
    };
    static constexpr Row rows[] = {{2, EwsItemTypeMessage},       {4, EwsItemTypeContact},
                                   {8, EwsItemTypeFolder},        {16, EwsItemTypeFileAttachment},
                                   {32, EwsItemTypeNote},         {64, EwsItemTypeCalendarItem},
                                   {128, EwsItemTypeTask},        {2048, EwsItemTypeDistributionList},
                                   {0x4000, EwsItemTypePost}};
    if (kindMask == static_cast<DWORD>(-1))
        return AnyItemType;
    std::int32_t types = 0;
    for (const Row& row : rows) {
        if ((kindMask & row.kind) != 0)
            types |= row.type;
    }
    return types;
}

// Answers from the cache when the folder was looked up before, and otherwise asks the server once
// and remembers the id. The caller's id is empty after a failure on an open source.
int CExchangeDB_WS::GetDefaultFolder(std::u16string& id, int code) {
    TraceWrite(20, u"CExchangeDB_WS::GetDefaultFolder IN <%d>", code);
    if (CheckOpened() != 0)
        return kNotOpen;
    id.clear();
    const std::optional<DefaultFolderRow> row = DefaultFolderOf(code);
    if (!row)
        return kSearchNotFound;
    // A reference, so that the assignment at the end fills the slot itself. Codes with the same
    // slot profit from each other: once the contacts folder is known, the distribution list code
    // is answered without a request.
    std::u16string& cache = defaultFolders_[static_cast<std::size_t>(row->cache)];
    if (!cache.empty()) {
        id = cache;
        return 0;
    }
    CGetItemRequest request;
    request.SetItemType(EwsItemTypeFolder);
    request.SetDetailLevel(0);
    request.AddFolderID(CSpecialFolderId(row->folder));
    const int sent = ProcessRequest(request);
    if (sent != 0)
        return sent;
    OwnedList folders;
    // Nothing is cached on failure, so a later call asks the server again. The reason for an
    // unreadable answer is not passed on; callers see kSearchNotFound.
    if (ReadFolders(request, folders.items) != 0 || folders.items.empty())
        return kSearchNotFound;
    id = folders.items.front()->GetcId();
    cache = id;
    return 0;
}

// Compares with the ids looked up so far and sends nothing itself. A default folder that
// GetDefaultFolder has not yet resolved is therefore not recognised; empty slots are skipped so
// that an empty id does not match them.
bool CExchangeDB_WS::IsDefaultFolderId(const std::u16string& id) const {
    for (const std::u16string& cached : defaultFolders_) {
        if (!cached.empty() && cached == id)
            return true;
    }
    return false;
}

// Gives the top message folder as a list of one. Its parent is set to the marker "ROOT", the same
// word that InsertItem translates into the real folder id and ListItems reads as the whole
// mailbox.
int CExchangeDB_WS::GetAllRoot(ItemList& out) {
    if (CheckOpened() != 0)
        return kNotOpen;
    out.clear();
    std::u16string rootId;
    const int found = GetDefaultFolder(rootId, kDefaultRoot);
    if (found != 0)
        return found;
    CGetItemRequest request;
    request.SetItemType(EwsItemTypeFolder);
    request.SetDetailLevel(2);
    request.AddFolderID(CFolderId(Narrow(ExchangePart(rootId))));
    const int sent = ProcessRequest(request);
    if (sent != 0)
        return sent;
    CISIResponseMapper mapper(&out);
    if (!request.GetResponse()->ParseResponse(&mapper))
        return ReadingError(request);
    if (!out.empty())
        out.front()->SetcIdParent(u"ROOT");
    return 0;
}

// Adds a filter on the entry id to a request whose folders, traversal and item type the caller has
// set, and returns the Exchange id of the first match.
int CExchangeDB_WS::FindByEntryId(CItemRequest& request, const std::u16string& id,
                                  std::u16string& exchangeId) {
    // The parameter has the base type, but the object must be a CFindItemRequest, as it is at both
    // calls; the cast does not check this.
    auto& find = static_cast<CFindItemRequest&>(request);
    const std::optional<std::string> bytes = HexBytes(Narrow(id));
    // An id that is not hexadecimal cannot be an entry id, so the answer is "not found" without a
    // request.
    if (!bytes || bytes->empty())
        return kSearchNotFound;
    // Entry ids are written in hexadecimal here, while the web service takes binary values as
    // Base64. The text "00FF" becomes the two bytes 0 and 255, and these become "AP8=".
    std::string base64;
    Base64Encode(bytes->data(), bytes->size(), base64, 76);
    CExtendedFieldURI entryId;
    // 0x0FFF is the MAPI property tag of the entry id.
    entryId.SetPropertyTag("0x0FFF");
    entryId.SetPropertyType(PropertyTypeBinary);
    CFiledConstant constant(base64);
    CPairFilter pair;
    pair.SetFilterCondition(0);
    pair.SetFirstOperand(entryId);
    pair.SetSecondOperand(constant);
    find.AddFilter(pair);
    const int sent = ProcessRequest(find);
    if (sent != 0)
        return sent;
    OwnedList found;
    CISIResponseMapper mapper(&found.items);
    // An unreadable answer and an empty one both give kSearchNotFound; errors of the transport
    // were returned before this point.
    if (!find.GetResponse()->ParseResponse(&mapper) || found.items.empty())
        return kSearchNotFound;
    exchangeId = ExchangePart(found.items.front()->GetcId());
    return 0;
}

// Gives the bare Exchange id of a folder. A packed id that holds one is answered locally, so
// calling this again for a resolved folder costs no request; otherwise the folder tree is searched
// by entry id from the mailbox root.
int CExchangeDB_WS::GetFolderExchangeId(const std::u16string& id, std::u16string& exchangeId) {
    exchangeId.clear();
    const bool packed = CPyxItem::IsPackSpecialID(id);
    if (packed)
        exchangeId = ExchangePart(id);
    if (packed && !exchangeId.empty())
        return 0;
    std::u16string entryId;
    if (CPyxItem::GetSpecialID(id, u"", entryId) != 0)
        return kMissingArgument;
    CFindItemRequest find;
    find.AddFolderID(CSpecialFolderId(DistinguishedFolderRoot));
    find.SetTraversalLevel(1);
    find.SetItemType(EwsItemTypeFolder);
    return FindByEntryId(find, entryId, exchangeId);
}

// The item counterpart of GetFolderExchangeId. A packed Exchange part is used at once; otherwise
// the entry id is searched in the given folder, or in all listed folders when none is given, which
// takes at least two requests.
int CExchangeDB_WS::GetItemExchangeId(const std::u16string& id, const std::u16string& folderExchangeId,
                                      std::u16string& exchangeId) {
    exchangeId.clear();
    const bool packed = CPyxItem::IsPackSpecialID(id);
    if (packed)
        exchangeId = ExchangePart(id);
    if (packed && !exchangeId.empty())
        return 0;
    std::u16string entryId;
    if (CPyxItem::GetSpecialID(id, u"", entryId) != 0)
        return kMissingArgument;
    CFindItemRequest find;
    // Items are searched folder by folder with traversal level 0, so without a known folder the
    // tree below the top has to be listed first. The same request object serves both steps and is
    // cleared in between.
    if (folderExchangeId.empty()) {
        find.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
        find.SetTraversalLevel(1);
        find.SetItemType(EwsItemTypeFolder);
        find.SetIndexedPage(ListingPageSize, 0);
        const int sent = ProcessRequest(find);
        if (sent != 0)
            return sent;
        OwnedList folders;
        // A cut folder list would search part of the mailbox and call the
        // item missing: it is read to its end, or the search fails.
        const int read = ReadFolders(find, folders.items, &find);
        if (read == 0) {
            // Reset readies the object for a second sending, and the folder ids are cleared apart
            // from it. The top folder is added after the listed ones because the listing holds
            // what lies below it, not the folder itself.
            find.Reset();
            find.ClearFolderIDs();
            for (ISynchronizableItem* folder : folders.items)
                find.AddFolderID(CFolderId(Narrow(ExchangePart(folder->GetcId()))));
            find.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
        } else if (read != kSearchNotFound) {
            return read;
        } else {
            // No folder list came back. The top folder added before stays in the request, so the
            // search covers that folder.
            find.Reset();
        }
        // The window and filters belonged to the folder listing and must not narrow the search for
        // the item that follows.
        find.SetIndexedPage(0, 0);
        find.ClearFilters();
    } else {
        find.AddFolderID(CFolderId(Narrow(folderExchangeId)));
    }
    find.SetTraversalLevel(0);
    find.SetItemType(AnyItemType);
    return FindByEntryId(find, entryId, exchangeId);
}

// Makes sure that the item's id holds an Exchange part, asking the server if it has none. MoveTo
// calls this first because it later reads that part from the item; on failure the item keeps its
// id.
int CExchangeDB_WS::AdjustItemID(ISynchronizableItem* item) {
    if (item == nullptr)
        return kMissingArgument;
    std::u16string exchangeId;
    int result = 0;
    if (item->GetcObjectType() == tvnItem::kKindFolder) {
        result = GetFolderExchangeId(item->GetcId(), exchangeId);
    } else {
        // An item that is already resolved is left untouched. Folders need no such test, as
        // GetFolderExchangeId answers packed ids by itself.
        if (CPyxItem::IsPackSpecialID(item->GetcId()) && !ExchangePart(item->GetcId()).empty())
            return 0;
        result = GetItemExchangeId(item->GetcId(), u"", exchangeId);
    }
    if (result != 0)
        return result;
    // The new id is built on the item's present one rather than from an empty string, so that the
    // Exchange part is added to what the item carried.
    std::u16string id = item->GetcId();
    CPyxItem::PackSpecialID(exchangeId, u"EX2007", id);
    item->SetcId(id);
    return 0;
}

// Works on packed ids alone and sends nothing; a plain id is refused with kMissingArgument.
int CExchangeDB_WS::TranslateId(const std::u16string& id, std::u16string& out) {
    if (!CPyxItem::IsPackSpecialID(id))
        return kMissingArgument;
    return CPyxItem::GetSpecialID(id, u"", out);
}

// Accepted without effect: GetDefaultFolder goes on answering from its cache and the server's
// named folders.
int CExchangeDB_WS::SetDefaultFolder(std::u16string, int) { return 0; }

int CExchangeDB_WS::ResolvePath(std::u16string, std::u16string&) { return 0; }

// The state is set although the call is refused, so a caller that looks at the state alone sees
// "not found" and not a stale value.
int CExchangeDB_WS::SearchFolderByName(tvnItem::CFolder*, int& state) {
    state = kSearchNotFound;
    return kMissingArgument;
}

int CExchangeDB_WS::RemoveAllFolders(DWORD) {
    return CheckOpened() != 0 ? kNotOpen : kMissingArgument;
}

// Returns kNotDone and leaves the list alone, which tells the caller that no listing took place;
// an empty list with 0 would read as an empty folder.
int CExchangeDB_WS::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) { return kNotDone; }

int CExchangeDB_WS::fGetTypedList(ItemList&, std::u16string, int, DWORD) { return kNotDone; }

int CExchangeDB_WS::GetInternetIdList(std::set<std::u16string>&) { return 0; }

int CExchangeDB_WS::GetInternetIdCount(std::u16string, std::uint32_t&) { return 0; }

// The source keeps no default folder per item, as the other sources that do not map one.
int CExchangeDB_WS::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) { return 0; }

// Adds one condition per requested kind, built from a prefix and a suffix. A mask of 130 for items
// gives "IPM.Note" and "IPM.Task"; for folders the same mask gives "IPF.Note" and "IPF.Task".
// Recipients, attachments and folders have no row, so their bits add no condition.
void CExchangeDB_WS::FillFilterPack(CMultiFilter& filter, DWORD kindMask, bool forFolders) {
    struct Row {
        DWORD kind;
        const char* suffix;
    };
    static constexpr Row rows[] = {{2, ".Note"},         {4, ".Contact"}, {32, ".StickyNote"},
                                   {0x4000, ".Post"},    {64, ".Appointment"}, {128, ".Task"},
                                   {2048, ".DistributionList"}};
    filter.SetFilterType(1);
    for (const Row& row : rows) {
        if ((kindMask & row.kind) == 0)
            continue;
        CContainFilter contains;
        contains.SetContainmentMode(1);
        contains.SetURI(forFolders ? "folder:FolderClass" : "item:ItemClass", 0);
        contains.SetConstant(std::string(forFolders ? "IPF" : "IPM") + row.suffix);
        filter.AddFilter(contains);
    }
}

// Replaces the attachment entries a mail holds with the fetched attachments. The entries supply
// the ids to ask for, so the mail must have been read before; without entries nothing is sent.
// Null is accepted, which lets callers pass the result of a dynamic_cast for items that may not be
// mails.
int CExchangeDB_WS::GetMailAttachments(tvnItem::CMailItem* mail) {
    if (mail == nullptr)
        return 0;
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    if (attachments.empty())
        return 0;
    // These pointers lead into the local vector, so the vector must not grow or go out of scope
    // before the request has been answered. The mapper is told to own nothing, as it must not
    // delete vector elements.
    ItemList entries;
    for (tvnItem::CAttachedItem& attachment : attachments) {
        attachment.SetcIdParent(mail->GetcId());
        entries.push_back(&attachment);
    }
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    CGetItemRequest request;
    request.SetItemType(EwsItemTypeFileAttachment);
    request.SetItems(&mapper);
    const int sent = ProcessRequest(request);
    if (sent != 0)
        return sent;
    OwnedList fetched;
    CISIResponseMapper reader(&fetched.items);
    if (!request.GetResponse()->ParseResponse(&reader))
        return ReadingError(request);
    // The old entries are cleared after the answer has been read, so a failed fetch leaves the
    // mail with the entries it had.
    std::vector<tvnItem::CAttachedItem> none;
    mail->SetcAttachedFiles(none);
    for (ISynchronizableItem* item : fetched.items) {
        auto* attachment = dynamic_cast<tvnItem::CAttachedItem*>(item);
        if (attachment == nullptr)
            continue;
        attachment->SetcIdParent(mail->GetcId());
        mail->AddcAttachedFiles(*attachment);
    }
    return 0;
}

// Turns the recipients and attachments inside mails into separate items. The copies belong to out;
// each carries its mail's id as parent, and SearchItem later uses that id to find a recipient
// through its mail.
int CExchangeDB_WS::GetAllSiblingItems(ItemList& mails, ItemList& out, bool withRecipients,
                                       bool withAttachments) {
    constexpr int kNoObject = 0x1000D;
    int result = 0;
    for (ISynchronizableItem* entry : mails) {
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(entry);
        if (mail == nullptr) {
            // The first failure sticks: the tests for result == 0 below then skip the remaining
            // mails, while copies made so far stay in out. Callers must therefore look at the code
            // and not at the list.
            result = kNoObject;
            continue;
        }
        if (withRecipients && result == 0) {
            for (const tvnItem::CDestItem& recipient : mail->GetcTo()) {
                auto* copy = dynamic_cast<tvnItem::CDestItem*>(CreateItemByType(tvnItem::kKindDest));
                if (copy == nullptr) {
                    result = kNoObject;
                    break;
                }
                *copy = recipient;
                copy->SetcIdParent(mail->GetcId());
                out.push_back(copy);
            }
        }
        if (withAttachments && result == 0) {
            std::vector<tvnItem::CAttachedItem> attachments;
            mail->GetcAttachedFiles(attachments);
            for (const tvnItem::CAttachedItem& attachment : attachments) {
                auto* copy =
                    dynamic_cast<tvnItem::CAttachedItem*>(CreateItemByType(tvnItem::kKindAttachment));
                if (copy == nullptr) {
                    result = kNoObject;
                    break;
                }
                *copy = attachment;
                copy->SetcIdParent(mail->GetcId());
                out.push_back(copy);
            }
        }
    }
    return result;
}

// Checks the request, frees what out held, and lets ListItems collect into a private list that is
// filtered into out. A failed listing can still leave items in out, so the returned code decides
// whether the list is whole.
int CExchangeDB_WS::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    TraceWrite(20, u"CExchangeDB_WS::GetItemList IN");
    kindMask &= SupportedKinds;
    if (CheckOpened() != 0)
        return kNotOpen;
    // Nothing supported was asked for, for example with a mask of 2048. This returns before out is
    // freed, so its former content stays.
    if (kindMask == 0)
        return 0;
    FreeList(out);
    ItemList result;
    const int code = ListItems(result, parentId, detail, kindMask);
    // FilterList receives both lists and result is freed right after it, so an item handed over to
    // out must not remain in result.
    FilterList(result, out);
    FreeList(result);
    TraceWrite(20, u"CExchangeDB_WS::GetItemList OUT <%d> <%d>", code, static_cast<int>(out.size()));
    return code;
}

// Collects in up to three steps: the folders, the ids of the items in them, and the items'
// content. Masks that ask just for recipients or attachments take a shorter way through the mails
// that contain them. Items put into result belong to the caller, also when an error is returned.
int CExchangeDB_WS::ListItems(ItemList& result, const std::u16string& parentId, int detail,
                              DWORD kindMask) {
    // An empty parent and the words "ALL" and "ROOT" mean the whole mailbox; anything else is the
    // id of one folder, or of one mail in the branch below.
    const bool everywhere = parentId.empty() || parentId == u"ALL" || parentId == u"ROOT";
    // Bit 0x100 stands for recipients and 0x10 for attachments. Neither can be listed by itself,
    // so the mails are read in full and then taken apart by GetAllSiblingItems.
    if (kindMask == 0x100 || kindMask == 0x10 || kindMask == 0x110) {
        OwnedList mails;
        int code = 0;
        if (everywhere) {
            code = GetItemList(mails.items, u"", kDetailFull, tvnItem::kKindMail);
        } else {
            ISynchronizableItem* mail = CreateItemByType(tvnItem::kKindMail);
            if (mail == nullptr)
                return 0x1000D;
            mail->SetcId(parentId);
            // SearchItem returns 0 for a missing mail as well, so the state has to be tested too.
            // The mail goes into the owned list when found and is deleted otherwise; a missing
            // mail thus gives an empty result without an error.
            int state = kSearchNotFound;
            code = SearchItem(mail, state, kDetailFull);
            if (code == 0 && state == kSearchFound)
                mails.items.push_back(mail);
            else
                delete mail;
        }
        if (code != 0 || mails.items.empty())
            return code;
        return GetAllSiblingItems(mails.items, result, (kindMask & 0x100) != 0, (kindMask & 0x10) != 0);
    }

    OwnedList folders;
    CFindItemRequest find;
    find.SetDetailLevel(2);
    int code = 0;
    // For the whole mailbox the folders are read even when the caller did not ask for them,
    // because the item search below has to name each folder.
    if (everywhere || (kindMask & tvnItem::kKindFolder) != 0) {
        if (everywhere) {
            find.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
            find.SetTraversalLevel(1);
        } else {
            std::u16string exchangeId;
            code = GetFolderExchangeId(parentId, exchangeId);
            if (code != 0)
                return code;
            find.AddFolderID(CFolderId(Narrow(exchangeId)));
            find.SetTraversalLevel(0);
        }
        find.SetItemType(EwsItemTypeFolder);
        find.SetIndexedPage(ListingPageSize, 0);
        code = ProcessRequest(find);
        if (code == 0)
            code = ReadFolders(find, folders.items, &find);
    }
    if (code == 0 && (kindMask & ~static_cast<DWORD>(tvnItem::kKindFolder)) != 0) {
        // The request object is used again for the items, so the folder ids and the traversal of
        // the folder listing must be replaced before it is sent.
        find.Reset();
        find.ClearFolderIDs();
        find.SetTraversalLevel(0);
        // In the order of the answer's messages; "" for the top of the mailbox.
        std::vector<std::string> listedFolders;
        if (everywhere) {
            for (ISynchronizableItem* folder : folders.items)
                listedFolders.push_back(Narrow(ExchangePart(folder->GetcId())));
            listedFolders.emplace_back();
        } else {
            std::u16string exchangeId;
            code = GetFolderExchangeId(parentId, exchangeId);
            if (code != 0)
                return code;
            listedFolders.push_back(Narrow(exchangeId));
        }
        for (const std::string& folder : listedFolders)
            AddListedFolder(find, folder);
        find.SetItemType(AnyItemType);
        find.ClearFilters();
        CMultiFilter classes;
        FillFilterPack(classes, kindMask, false);
        find.AddFilter(classes);
        // This pass needs no more than the ids; the content comes from the get request further
        // down.
        find.SetDetailLevel(0);
        find.SetIndexedPage(ListingPageSize, 0);
        code = ProcessRequest(find);
        std::vector<CISIResponseMapper::MessageOutcome> outcomes;
        if (code == 0) {
            CISIResponseMapper mapper(&result);
            if (!find.GetResponse()->ParseResponse(&mapper))
                code = ReadingError(find);
            outcomes = mapper.GetOutcomes();
        }
        // An answer message is matched to its folder by position, so fewer or more messages than
        // folders make the listing useless.
        if (code == 0 && outcomes.size() != listedFolders.size())
            code = NoResponseElementError;
        // One folder may be cut while others are complete. With three folders and the top there
        // are four outcomes; if the second stops at 1000 entries, the listing goes on for
        // listedFolders[1] from offset 1000.
        for (std::size_t index = 0; code == 0 && index < outcomes.size(); ++index) {
            if (!outcomes[index].complete)
                code = ListRestOfFolder(find, listedFolders[index], outcomes[index].elements, result);
        }
        if (code == 0 && !result.empty()) {
            CISIRequestMapper listed(&result, CISIRequestMapper::OwnsNothing);
            CGetItemRequest get;
            get.SetItems(&listed);
            get.SetItemType(ConvertItemType(kindMask));
            get.SetDetailLevel(detail == kDetailFull ? 2 : 1);
            code = ProcessRequest(get);
            if (code == 0) {
                // The mapper was built over result, so the requested entries are noted before the
                // swap below empties that list. The listed forms stay alive in listedItems,
                // because asked points at them.
                const std::vector<ISynchronizableItem*> asked = AskedFor(listed, get.GetItemType());
                ItemList listedItems;
                listedItems.swap(result);
                CISIResponseMapper mapper(&result);
                // One id the server fails does not make the others unreadable.
                mapper.SetStopOnError(false);
                // The return value is not used, as one failed item would make the answer look
                // failed as a whole. KeepFailedListings judges each outcome instead.
                get.GetResponse()->ParseResponse(&mapper);
                code = KeepFailedListings(get, mapper.GetOutcomes(), asked, detail, listedItems, result);
                // Frees the listed forms that have been replaced by content. Those kept for an
                // identity listing were moved to result before, so they survive this.
                FreeList(listedItems);
            }
            for (ISynchronizableItem* item : result) {
                auto* mail = dynamic_cast<tvnItem::CMailItem*>(item);
                if (code != 0 || (kindMask & tvnItem::kKindMail) == 0 || mail == nullptr)
                    continue;
                if (detail == kDetailFull) {
                    // After the first failed fetch the test of code above skips the remaining
                    // mails, so no further requests are sent for them.
                    code = GetMailAttachments(mail);
                } else if (detail == kDetailIdentity) {
                    // An identity listing serves to recognise mails, so body, subject, sender,
                    // recipients and attachments are emptied and do not pass for content that was
                    // fully read.
                    mail->SetcBody(u"");
                    mail->SetcSubject(u"");
                    mail->SetcFrom(u"");
                    mail->SetcFromAdress(u"");
                    std::vector<tvnItem::CDestItem> noRecipients;
                    std::vector<tvnItem::CAttachedItem> noAttachments;
                    mail->SetcTo(noRecipients);
                    mail->SetcAttachedFiles(noAttachments);
                }
            }
            // Recipients or attachments were asked for together with other kinds. They are taken
            // from a second listing of the mails in full, since those in result were read with the
            // caller's detail and may have been emptied above.
            if ((kindMask & 0x110) != 0) {
                OwnedList mails;
                code = GetItemList(mails.items, parentId, kDetailFull, tvnItem::kKindMail);
                if (code == 0 && !mails.items.empty())
                    code = GetAllSiblingItems(mails.items, result, (kindMask & 0x100) != 0,
                                              (kindMask & 0x10) != 0);
            }
        }
    }
    if ((kindMask & tvnItem::kKindFolder) != 0) {
        // The comparison below knows just the cached ids, so the default folders are looked up
        // first. A folder that cannot be resolved leaves its slot empty, and an empty slot hides
        // nothing.
        if (hideDefaultFolders_) {
            std::u16string ignored;
            for (int kind : {1, 2, 3, 4, 5, 6, 18, 7, 8, 9, 10, 17, 16})
                GetDefaultFolder(ignored, kind);
        }
        for (ISynchronizableItem*& folder : folders.items) {
            bool isDefault = false;
            for (const std::u16string& cached : defaultFolders_)
                isDefault = isDefault || (hideDefaultFolders_ && !cached.empty() &&
                                          CPyxItem::CompareID(folder->GetcId(), cached));
            if (isDefault)
                continue;
            // Ownership passes to result, and the null left behind keeps the destructor of folders
            // from deleting the item. Hidden default folders stay in folders and are deleted with
            // it.
            result.push_back(folder);
            folder = nullptr;
        }
    }
    return code;
}

// The first request named several folders, but the rest of a listing can be read for one at a
// time. The folder ids are replaced by this single one, while the class filter and detail set by
// ListItems stay in place.
int CExchangeDB_WS::ListRestOfFolder(CFindItemRequest& find, const std::string& folderId,
                                     std::size_t listedSoFar, ItemList& result) {
    find.ClearFolderIDs();
    AddListedFolder(find, folderId);
    return ListRestOfListing(find, listedSoFar, result);
}

// Reads page after page and appends to result until the server reports the listing complete. The
// request must name one listing, as the offset belongs to a single folder. Items added before a
// failure stay in result, so a nonzero code means the list is incomplete.
int CExchangeDB_WS::ListRestOfListing(CFindItemRequest& find, std::size_t listedSoFar, ItemList& result) {
    // Starts with the ids already in result, so an entry repeated from an earlier page is noticed
    // as well as one repeated within the new pages.
    std::set<std::u16string> listed;
    for (ISynchronizableItem* item : result)
        listed.insert(item->GetcId());
    for (int page = 0; page < MaxListingPages; ++page) {
        find.Reset();
        find.SetIndexedPage(ListingPageSize, static_cast<std::int32_t>(listedSoFar));
        if (const int code = ProcessRequest(find); code != 0)
            return code;
        // Entries from this position on came with the current page; the check for repeats below
        // looks at these alone.
        const std::size_t before = result.size();
        CISIResponseMapper mapper(&result);
        if (!find.GetResponse()->ParseResponse(&mapper))
            return ReadingError(find);
        const std::vector<CISIResponseMapper::MessageOutcome>& outcomes = mapper.GetOutcomes();
        if (outcomes.size() != 1)
            return NoResponseElementError;
        // An item listed again (the server's page slid or repeated) is kept once.
        std::size_t fresh = 0;
        auto it = std::next(result.begin(), static_cast<std::ptrdiff_t>(before));
        while (it != result.end()) {
            // insert reports false for an id that is already in the set. Such an item is deleted
            // before its entry is erased, because the list holds bare pointers.
            if (listed.insert((*it)->GetcId()).second) {
                ++fresh;
                ++it;
            } else {
                delete *it;
                it = result.erase(it);
            }
        }
        const CISIResponseMapper::MessageOutcome& outcome = outcomes.front();
        if (outcome.complete)
            return 0;
        // A server that cuts a listing and gives nothing new, or whose next
        // page does not move on, never completes it.
        if (outcome.elements == 0 || fresh == 0)
            return kListingCutShort;
        // Where the server names a next offset it must lie beyond the page just read. With
        // listedSoFar at 2000, a next offset of 2000 or less would ask for the same page again; a
        // negative value is not tested.
        if (outcome.nextOffset >= 0 && outcome.nextOffset <= static_cast<long long>(listedSoFar))
            return kListingCutShort;
        // Advances by what the server delivered, not by what was kept. If a page from offset 1000
        // brings 1000 entries of which 3 were known, 997 are kept and the next offset is still
        // 2000.
        listedSoFar += outcome.elements;
    }
    return kListingCutShort;
}

// Fetches the stored form of an item into the item itself. A result of 0 with state
// kSearchNotFound means that the entry does not exist; a nonzero result without a found state
// leaves the question open, and callers must not take it for a deletion. On a closed source the
// state is not touched, so callers set it beforehand.
int CExchangeDB_WS::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    TraceWrite(20, u"CExchangeDB_WS::SearchItem IN <%d>", detail);
    if (CheckOpened() != 0)
        return kNotOpen;
    if (item == nullptr) {
        TraceWrite(10, u"CExchangeDB_WS::SearchItem <INVALID_PARAMETER>");
        return kMissingArgument;
    }
    state = kSearchNotFound;
    // A recipient has no entry of its own on the server. Its mail is fetched through the parent id
    // by a temporary item, and the recipient is then picked out of the mail.
    const bool recipient = item->GetcObjectType() == tvnItem::kKindDest;
    std::unique_ptr<ISynchronizableItem> temporaryMail;
    ISynchronizableItem* target = item;
    if (recipient) {
        temporaryMail.reset(CreateItemByType(tvnItem::kKindMail));
        temporaryMail->SetcId(item->GetcIdParent());
        target = temporaryMail.get();
    }
    CGetItemRequest get;
    get.SetItemType(ConvertItemType(static_cast<DWORD>(target->GetcObjectType())));
    get.SetDetailLevel(detail == kDetailFull ? 2 : 1);
    // The list and the mapper are borrowed by the request and must live until ProcessRequest has
    // returned, which is why they stand outside the branch that uses them.
    ItemList targets{target};
    CISIRequestMapper mapper(&targets, CISIRequestMapper::OwnsNothing);
    int lookup = 0;
    if (target->GetcObjectType() == tvnItem::kKindFolder) {
        std::u16string exchangeId;
        lookup = GetFolderExchangeId(target->GetcId(), exchangeId);
        get.AddFolderID(CFolderId(Narrow(exchangeId)));
    } else {
        if (ExchangePart(target->GetcId()).empty()) {
            std::u16string exchangeId;
            lookup = GetItemExchangeId(target->GetcId(), u"", exchangeId);
            if (lookup == 0) {
                std::u16string id = target->GetcId();
                CPyxItem::PackSpecialID(exchangeId, u"EX2007", id);
                // For anything but a recipient this changes the caller's item, which keeps the
                // resolved id even if the fetch below fails.
                target->SetcId(id);
            }
        }
        get.SetItems(&mapper);
    }
    // An id that matches nothing is an answer and not an error: the state stays kSearchNotFound
    // and the result is 0. Other lookup failures are passed up.
    if (lookup == kSearchNotFound)
        return 0;
    if (lookup != 0)
        return lookup;
    const int sent = ProcessRequest(get);
    if (sent != 0)
        return sent;
    OwnedList fetched;
    CISIResponseMapper reader(&fetched.items);
    // An error naming a missing item, a missing folder or a malformed id counts as "not found";
    // everything else is reported as a failure.
    if (!get.GetResponse()->ParseResponse(&reader))
        return ServerSaysGone(get) ? 0 : ReadingError(get);
    if (fetched.items.empty())
        return 0;
    ISynchronizableItem* found = fetched.items.front();
    if (recipient) {
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(found);
        if (mail == nullptr)
            return 0;
        for (const tvnItem::CDestItem& candidate : mail->GetcTo()) {
            if (!CPyxItem::CompareID(candidate.GetcId(), item->GetcId()))
                continue;
            *item = candidate;
            state = kSearchFound;
            break;
        }
        return 0;
    }
    // Saved because the assignment below overwrites the whole item; for an attachment the link to
    // its mail is put back afterwards.
    const std::u16string parent = item->GetcIdParent();
    *item = *found;
    if (item->GetcObjectType() == tvnItem::kKindAttachment)
        item->SetcIdParent(parent);
    state = kSearchFound;
    // The entry counts as found even if its attachments cannot be fetched; the result then carries
    // that error beside the found state.
    int result = 0;
    if (detail == kDetailFull)
        result = GetMailAttachments(dynamic_cast<tvnItem::CMailItem*>(item));
    // The top folder is shown with "ROOT" as its parent, as GetAllRoot does, so that both ways of
    // reading it agree.
    if (item->GetcObjectType() == tvnItem::kKindFolder) {
        std::u16string root;
        if (GetDefaultFolder(root, kDefaultRoot) == 0 && item->GetcId() == root)
            item->SetcIdParent(u"ROOT");
    }
    return result;
}

namespace {

// Used where a write was sent but its answer could not be read as a success; the server may or may
// not have carried it out.
constexpr int kNotConfirmed = 0x1000C;
// Used where an object that should have come back, or could be created locally, is missing. It has
// the same value as the code that GetAllSiblingItems and ListItems return for an item that cannot
// be created.
constexpr int kNoObjectBack = 0x1000D;

// The place for a new item whose parent is empty. Kinds without a case, attachments among them,
// give nullopt, and InsertItem refuses them, since an attachment cannot exist without its mail.
std::optional<DistinguishedFolder> NewItemFolder(int kind) {
    switch (kind) {
    case tvnItem::kKindMail:
    case tvnItem::kKindPost: return DistinguishedFolderDrafts;
    case tvnItem::kKindContact: return DistinguishedFolderContacts;
    case tvnItem::kKindNotes: return DistinguishedFolderNotes;
    case tvnItem::kKindCalendar: return DistinguishedFolderCalendar;
    case tvnItem::kKindTask: return DistinguishedFolderTasks;
    case tvnItem::kKindFolder: return DistinguishedFolderMsgFolderRoot;
    default: return std::nullopt;
    }
}

// An answer that only confirms; false when it holds a failure.
bool Confirmed(IWebRequest& request) { return request.GetResponse()->ParseResponse(nullptr); }

} // namespace

// Sends the deleted and changed occurrences of a recurring calendar entry after the series itself
// has been stored. Any other item returns 0 at once, so InsertItem and UpdateItem call this for
// every kind. seriesId must be the bare Exchange id, not the packed one.
int CExchangeDB_WS::WriteSeriesExceptions(ISynchronizableItem* item, const std::u16string& seriesId) {
    auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item);
    if (entry == nullptr || item->GetcObjectType() != tvnItem::kKindCalendar || entry->GetcIsRecurring() == 0)
        return 0;
    RecurrencePattern* pattern = entry->GetRecurrencePattern(false);
    // Only a series whose pattern was written has occurrences to name.
    if (pattern == nullptr || pattern->GetRecurrenceType() < RecurrencePattern::Daily ||
        pattern->GetRecurrenceType() > RecurrencePattern::YearlyOnNthWeekday)
        return 0;
    int unplaced = 0;
    // Translates the exceptions into positions within the series. Those that fall on no day of it
    // cannot be addressed; they are counted and traced, and the rest is still written.
    std::vector<OccurrenceChange> changes = SeriesExceptions(*pattern, &unplaced);
    if (unplaced != 0)
        TraceWrite(10, u"CExchangeDB_WS::WriteSeriesExceptions <%d> on no day of the series", unplaced);
    std::vector<int> deleted;
    std::vector<OccurrenceChange> changed;
    // Deletions and changes travel in different requests. A change is moved out of the list, so
    // changes must not be read after this loop.
    for (OccurrenceChange& change : changes) {
        if (change.deleted)
            deleted.push_back(change.index);
        else
            changed.push_back(std::move(change));
    }
    const auto send = [this](IWebRequest& request) {
        const int result = ProcessRequest(request);
        if (result != 0)
            return result;
        // An answer alone is not enough: the confirmation is read as well, and a failure in it
        // becomes a nonzero code.
        return Confirmed(request) ? 0 : ReadingError(request);
    };
    // Nothing is sent for an empty group. If the deletions fail the changes are not tried, and the
    // caller decides what becomes of the series.
    if (!deleted.empty()) {
        COccurrenceDeleteRequest remove(seriesId, std::move(deleted));
        if (const int result = send(remove); result != 0)
            return result;
    }
    if (!changed.empty()) {
        COccurrenceUpdateRequest update(seriesId, std::move(changed));
        if (const int result = send(update); result != 0)
            return result;
    }
    return 0;
}

// Creates the item in its parent folder, adds what cannot be sent along with it, and then replaces
// the caller's item by the stored form. The steps depend on the id from the first answer, so their
// order is fixed: create, series exceptions, attachments, read back.
int CExchangeDB_WS::InsertItem(ISynchronizableItem* item) {
    TraceWrite(20, u"CExchangeDB_WS::InsertItem IN");
    if (CheckOpened() != 0)
        return kNotOpen;
    if (item == nullptr) {
        TraceWrite(10, u"CExchangeDB_WS::InsertItem <INVALID_PARAMETER> pToBeInserted == NULL");
        return kMissingArgument;
    }
    // "ROOT" is a marker of this code and means nothing to the server, so the real id of the top
    // folder takes its place, also in the caller's item.
    if (item->GetcIdParent() == u"ROOT") {
        std::u16string root;
        const int found = GetDefaultFolder(root, kDefaultRoot);
        if (found != 0)
            return found;
        item->SetcIdParent(root);
    }
    const int kind = item->GetcObjectType();
    ItemList entries{item};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    CCreateItemRequest create;
    create.SetItemType(ConvertItemType(static_cast<DWORD>(kind)));
    create.SetItems(&mapper);
    if (item->GetcIdParent().empty()) {
        const std::optional<DistinguishedFolder> folder = NewItemFolder(kind);
        if (!folder)
            return kMissingArgument;
        create.AddFolderID(CSpecialFolderId(*folder));
    } else if (kind != tvnItem::kKindAttachment) {
        std::u16string parent;
        const int found = GetFolderExchangeId(item->GetcIdParent(), parent);
        if (found != 0)
            return found;
        create.AddFolderID(CFolderId(Narrow(parent)));
    }
    int result = ProcessRequest(create);
    if (result != 0)
        return result;
    OwnedList created;
    CISIResponseMapper reader(&created.items);
    // The entry may exist at this point although its answer cannot be read, hence kNotConfirmed
    // and not a plain failure.
    if (!create.GetResponse()->ParseResponse(&reader))
        return kNotConfirmed;
    if (created.items.empty())
        return 0;
    const std::u16string newId = created.items.front()->GetcId();
    result = WriteSeriesExceptions(item, ExchangePart(newId));
    // The caller receives the error that stopped the exceptions, whatever becomes of the clean-up.
    // If the deletion fails too, this is just written to the trace.
    if (result != 0) {
        // A series without its exceptions would read back as the whole
        // truth: it goes, so that the entry is created again whole.
        CISIRequestMapper createdMapper(&created.items, CISIRequestMapper::OwnsNothing);
        CDeleteItemRequest remove;
        remove.SetItemType(EwsItemTypeCalendarItem);
        remove.SetItems(&createdMapper);
        if (ProcessRequest(remove) != 0 || !Confirmed(remove))
            TraceWrite(10, u"CExchangeDB_WS::InsertItem a series without its exceptions stays");
        return result;
    }
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item);
    if (mail != nullptr && (kind == tvnItem::kKindMail || kind == tvnItem::kKindPost)) {
        std::vector<tvnItem::CAttachedItem> attachments;
        mail->GetcAttachedFiles(attachments);
        if (!attachments.empty()) {
            ItemList attachmentEntries;
            // Attachments are created after the mail because they name it as their parent, and
            // newId is known from the first answer on. The pointers lead into the local vector,
            // which must stay unchanged until the request is done.
            for (tvnItem::CAttachedItem& attachment : attachments) {
                attachment.SetcIdParent(newId);
                attachmentEntries.push_back(&attachment);
            }
            CISIRequestMapper attachmentMapper(&attachmentEntries, CISIRequestMapper::OwnsNothing);
            CCreateItemRequest attach;
            attach.SetItemType(EwsItemTypeFileAttachment);
            attach.SetItems(&attachmentMapper);
            result = ProcessRequest(attach);
            if (result == 0 && !Confirmed(attach))
                result = ReadingError(attach);
        }
    }
    // The stored form, with its change key, replaces what the caller gave.
    CGetItemRequest get;
    get.SetItemType(ConvertItemType(static_cast<DWORD>(kind)));
    get.SetDetailLevel(2);
    CISIRequestMapper createdMapper(&created.items, CISIRequestMapper::OwnsNothing);
    // Folders are asked for by folder id; other kinds go through the mapper over the created
    // items, which carry the new ids.
    if (kind == tvnItem::kKindFolder)
        get.AddFolderID(CFolderId(Narrow(ExchangePart(newId))));
    else
        get.SetItems(&createdMapper);
    result = ProcessRequest(get);
    if (result != 0)
        return result;
    OwnedList stored;
    CISIResponseMapper storedReader(&stored.items);
    storedReader.SetReadChangeKey(true);
    if (!get.GetResponse()->ParseResponse(&storedReader) || stored.items.empty())
        return kNoObjectBack;
    // The assignment replaces all that the caller gave, including the parent. For an attachment
    // the parent is restored, as in SearchItem and ReadBack.
    const std::u16string parent = item->GetcIdParent();
    *item = *stored.items.front();
    if (kind == tvnItem::kKindAttachment)
        item->SetcIdParent(parent);
    result = mail != nullptr ? GetMailAttachments(mail) : 0;
    TraceWrite(20, u"CExchangeDB_WS::InsertItem OUT <%d>", result);
    return result;
}

// Resolves the id, checks a folder for content unless told otherwise, and deletes. The caller's
// item does not keep its id: it is set to the bare Exchange id, or to an empty one when the lookup
// failed.
int CExchangeDB_WS::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    TraceWrite(20, u"CExchangeDB_WS::RemoveItem IN");
    if (CheckOpened() != 0)
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    const bool folder = item->GetcObjectType() == tvnItem::kKindFolder;
    std::u16string exchangeId;
    int result = folder ? GetFolderExchangeId(item->GetcId(), exchangeId)
                        : GetItemExchangeId(item->GetcId(), u"", exchangeId);
    // Both low bits must be set to skip the check. With flags 1 the test gives 1, not 3, and a
    // folder that holds anything is refused with kFolderNotEmpty; RemoveAllItem passes 3. Other
    // kinds are not checked.
    if (folder && (flags & 3) != 3 && result == 0) {
        CGetItemRequest get;
        get.SetItemType(EwsItemTypeFolder);
        get.SetDetailLevel(2);
        get.AddFolderID(CFolderId(Narrow(exchangeId)));
        result = ProcessRequest(get);
        if (result != 0)
            return result;
        OwnedList fetched;
        // The code is not needed here: an unreadable answer leaves the list empty, and that is
        // caught by the test for stored.
        ReadFolders(get, fetched.items);
        auto* stored = fetched.items.empty() ? nullptr : dynamic_cast<tvnItem::CFolder*>(fetched.items.front());
        if (stored == nullptr)
            return kNoObjectBack;
        // The count already holds the sub-folders.
        if (stored->GetcNbSubItems() != 0)
            return kFolderNotEmpty;
    }
    item->SetcId(result == 0 ? exchangeId : std::u16string());
    if (result != 0)
        return result;
    ItemList entries{item};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    CDeleteItemRequest remove;
    remove.SetItemType(ConvertItemType(static_cast<DWORD>(item->GetcObjectType())));
    remove.SetItems(&mapper);
    result = ProcessRequest(remove);
    if (result == 0 && !Confirmed(remove))
        result = kNotConfirmed;
    TraceWrite(20, u"CExchangeDB_WS::RemoveItem OUT <%d>", result);
    return result;
}

// Wraps the id in a temporary item of the given kind, since the other overload needs the kind to
// choose between folder and item lookup.
int CExchangeDB_WS::RemoveItem(std::u16string id, DWORD kind, DWORD flags) {
    if (id.empty())
        return kMissingArgument;
    std::unique_ptr<ISynchronizableItem> item(CreateItemByType(kind));
    if (!item)
        return kNoObjectBack;
    item->SetcId(id);
    return RemoveItem(item.get(), flags);
}

// Every listed entry is tried; the first failed deletion is reported, so that
// a caller never takes a half-emptied folder for an empty one.
int CExchangeDB_WS::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    // Keeps the default folders out of the listing, so that they are not deleted along with the
    // others. The flag is a member that ListItems reads, so it has to be reset directly after the
    // call, before anything else lists folders.
    hideDefaultFolders_ = true;
    ItemList listed;
    const int listing = GetItemList(listed, parentId, kDetailIdentity, kindMask);
    hideDefaultFolders_ = false;
    int result = listing;
    // After a failed listing nothing is deleted, even if some entries were listed.
    if (listing == 0) {
        for (ISynchronizableItem* entry : listed) {
            // Flags 3 delete a folder together with what it holds; without them a filled folder
            // would stop at kFolderNotEmpty.
            const int removed = RemoveItem(entry, 3);
            if (result == 0)
                result = removed;
        }
    }
    FreeList(listed);
    return result;
}

// Moves the entry and then reloads it in full under its new id. A folder learns that id from the
// answer to the move. Any other item is found again in the target folder by its search key, which
// has to be read before the move, while the old id still works.
int CExchangeDB_WS::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    TraceWrite(20, u"CExchangeDB_WS::MoveTo IN");
    if (CheckOpened() != 0)
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    int result = AdjustItemID(item);
    if (result != 0)
        return result;
    const bool folder = item->GetcObjectType() == tvnItem::kKindFolder;
    ItemList entries{item};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    CMoveItemRequest move;
    move.SetItemType(ConvertItemType(static_cast<DWORD>(item->GetcObjectType())));
    move.SetItems(&mapper);
    std::u16string target;
    result = GetFolderExchangeId(targetParentId, target);
    if (result != 0)
        return result;
    move.SetToFolderID(CFolderId(Narrow(target)));
    std::string searchKey;
    if (!folder) {
        // A moved item gets a new id; its search key is how it is found again.
        CGetCustomPropRequest keyRequest;
        keyRequest.SetItemType(AnyItemType);
        keyRequest.AddId(Narrow(ExchangePart(item->GetcId())));
        CExtendedFieldURI searchKeyPath;
        // 0x300B is the MAPI property tag of the search key.
        searchKeyPath.SetPropertyTag("0x300B");
        searchKeyPath.SetPropertyType(PropertyTypeBinary);
        keyRequest.AddProperty(&searchKeyPath);
        result = ProcessRequest(keyRequest);
        if (result != 0)
            return result;
        CAutoFreeList<CCustomItem*> trees;
        CCustomItemResponseMapper treeMapper(&trees);
        if (!keyRequest.GetResponse()->ParseResponse(&treeMapper) || trees.empty())
            return kNoObjectBack;
        // The answer is read as a tree. Its first child named "ExtendedProperty" with a value ends
        // the loop, as a single property was asked for.
        for (int index = 0; index < trees.front()->GetChildCount() && searchKey.empty(); ++index) {
            CCustomItem* child = trees.front()->GetChild(index);
            if (child->GetPropertyValue(CustomItemNameProperty) == "ExtendedProperty")
                searchKey = child->GetPropertyValue("Value");
        }
        // Checked before the move is sent: without a key the item could not be found again
        // afterwards, so it stays where it is.
        if (searchKey.empty())
            return kNoObjectBack;
    }
    result = ProcessRequest(move);
    if (result != 0)
        return result;
    OwnedList moved;
    if (folder) {
        CISIResponseMapper reader(&moved.items);
        if (!move.GetResponse()->ParseResponse(&reader) || moved.items.empty())
            return kSearchNotFound;
        item->SetcId(moved.items.front()->GetcId());
    } else {
        if (!Confirmed(move))
            return kNoObjectBack;
        // The same property is now used as a filter, and the search is limited to the target
        // folder. The key is passed on exactly as the server gave it, so no conversion is needed
        // as for entry ids.
        CFindItemRequest find;
        find.AddFolderID(CFolderId(Narrow(target)));
        find.SetItemType(AnyItemType);
        CExtendedFieldURI searchKeyPath;
        searchKeyPath.SetPropertyTag("0x300B");
        searchKeyPath.SetPropertyType(PropertyTypeBinary);
        CFiledConstant constant(searchKey);
        CPairFilter pair;
        pair.SetFilterCondition(0);
        pair.SetFirstOperand(searchKeyPath);
        pair.SetSecondOperand(constant);
        find.AddFilter(pair);
        result = ProcessRequest(find);
        if (result != 0)
            return result;
        CISIResponseMapper reader(&moved.items);
        if (!find.GetResponse()->ParseResponse(&reader))
            return ReadingError(find);
        if (moved.items.empty())
            return 0;
        item->SetcId(moved.items.front()->GetcId());
        item->SetcIdParent(moved.items.front()->GetcIdParent());
    }
    // SearchItem reports a missing entry as 0 with a state; here the entry was just moved, so "not
    // found" becomes an error.
    int state = kSearchNotFound;
    result = SearchItem(item, state, kDetailFull);
    if (result == 0 && state != kSearchFound)
        result = kSearchNotFound;
    TraceWrite(20, u"CExchangeDB_WS::MoveTo OUT <%d>", result);
    return result;
}

namespace {

// A size of 0 counts as "content not loaded". UpdateItem and ReplaceAttachments then leave the
// stored attachment alone, which also holds for a file that really is empty.
bool HoldsContent(const tvnItem::CAttachedItem& attachment) { return attachment.GetcDataSize() != 0; }

} // namespace

// Replaces the item by what the server now stores, including the change key and, for a mail, its
// attachments. The item's id must already hold an Exchange part; unlike SearchItem this makes no
// lookup.
int CExchangeDB_WS::ReadBack(ISynchronizableItem* item) {
    const int kind = item->GetcObjectType();
    CGetItemRequest get;
    get.SetItemType(ConvertItemType(static_cast<DWORD>(kind)));
    get.SetDetailLevel(2);
    ItemList entries{item};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    if (kind == tvnItem::kKindFolder)
        get.AddFolderID(CFolderId(Narrow(ExchangePart(item->GetcId()))));
    else
        get.SetItems(&mapper);
    const int sent = ProcessRequest(get);
    if (sent != 0)
        return sent;
    OwnedList stored;
    CISIResponseMapper reader(&stored.items);
    reader.SetReadChangeKey(true);
    if (!get.GetResponse()->ParseResponse(&reader) || stored.items.empty())
        return kNoObjectBack;
    const std::u16string parent = item->GetcIdParent();
    *item = *stored.items.front();
    if (kind == tvnItem::kKindAttachment)
        item->SetcIdParent(parent);
    return GetMailAttachments(dynamic_cast<tvnItem::CMailItem*>(item));
}

// Attachments are replaced one by one: the new one is created before the old
// one of the same name goes, and a stored attachment is deleted only when the
// item holds the content that replaces it.
int CExchangeDB_WS::ReplaceAttachments(tvnItem::CMailItem& mail) {
    std::vector<tvnItem::CAttachedItem> wanted;
    mail.GetcAttachedFiles(wanted);
    std::vector<tvnItem::CAttachedItem> withContent;
    for (const tvnItem::CAttachedItem& attachment : wanted) {
        if (HoldsContent(attachment))
            withContent.push_back(attachment);
    }
    // The mail names no attachment with content, so there is nothing to replace, and the stored
    // ones stay. An empty attachment list therefore does not delete attachments on the server.
    if (withContent.empty())
        return 0;
    // The stored mail is read before the new attachments are created; read later, it would list
    // them too, and the comparison by name would delete the new ones together with the old.
    tvnItem::CMailItem stored;
    stored.SetcId(mail.GetcId());
    int state = kSearchNotFound;
    int result = SearchItem(&stored, state, kDetailIdentity + 1);
    if (result != 0)
        return result;
    std::vector<tvnItem::CAttachedItem> old;
    stored.GetcAttachedFiles(old);
    ItemList created;
    for (tvnItem::CAttachedItem& attachment : withContent) {
        attachment.SetcIdParent(mail.GetcId());
        created.push_back(&attachment);
    }
    CISIRequestMapper createMapper(&created, CISIRequestMapper::OwnsNothing);
    CCreateItemRequest create;
    create.SetItemType(EwsItemTypeFileAttachment);
    create.SetItems(&createMapper);
    result = ProcessRequest(create);
    if (result != 0)
        return result;
    if (!Confirmed(create))
        return ReadingError(create);
    ItemList replaced;
    for (tvnItem::CAttachedItem& attachment : old) {
        // Names decide what is replaced. With a.txt and b.txt stored and a new a.txt given, the
        // old a.txt is deleted and b.txt stays. The break keeps a stored attachment from being
        // listed twice when two new ones share its name.
        for (const tvnItem::CAttachedItem& fresh : withContent) {
            if (fresh.GetcName() == attachment.GetcName()) {
                replaced.push_back(&attachment);
                break;
            }
        }
    }
    if (replaced.empty())
        return 0;
    CISIRequestMapper deleteMapper(&replaced, CISIRequestMapper::OwnsNothing);
    CDeleteItemRequest remove;
    remove.SetItems(&deleteMapper);
    result = ProcessRequest(remove);
    if (result == 0 && !Confirmed(remove))
        result = kNotConfirmed;
    return result;
}

// Writes the item over the stored entry named by storedId. The steps build on each other: resolve
// the id, fetch the current change key, update, write series exceptions, replace a mail's
// attachments, read the result back, and move the entry if its parent differs. An error ends the
// chain, and steps already done on the server stay done.
int CExchangeDB_WS::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    TraceWrite(20, u"CExchangeDB_WS::UpdateItem IN");
    if (updateWord == 2)
        return 0;
    if (CheckOpened() != 0)
        return kNotOpen;
    if (item == nullptr || storedId.empty())
        return kMissingArgument;
    const int kind = item->GetcObjectType();
    // Default folders are not changed. The test knows those that were looked up earlier, as
    // IsDefaultFolderId sends no request.
    if (kind == tvnItem::kKindFolder && IsDefaultFolderId(storedId))
        return kMissingArgument;
    if (kind == tvnItem::kKindAttachment) {
        auto* attachment = dynamic_cast<tvnItem::CAttachedItem*>(item);
        // Without its content the stored attachment is all there is.
        if (attachment == nullptr || !HoldsContent(*attachment))
            return 0;
        // Kept because InsertItem overwrites the item with the new attachment, id included. The
        // old one is removed after the new one exists, so a failed insert loses nothing.
        const std::u16string oldId = item->GetcId();
        const int inserted = InsertItem(item);
        if (inserted != 0)
            return inserted;
        return RemoveItem(oldId, tvnItem::kKindAttachment, 1);
    }
    int result = 0;
    if (kind != tvnItem::kKindFolder) {
        std::u16string exchangeId;
        result = GetItemExchangeId(storedId, u"", exchangeId);
        if (result != 0)
            return result;
        // A packed id is extended, while a plain one is dropped so that it does not run into the
        // packed form.
        std::u16string id = storedId;
        if (!CPyxItem::IsPackSpecialID(id))
            id.clear();
        CPyxItem::PackSpecialID(exchangeId, u"EX2007", id);
        item->SetcId(id);
    } else {
        item->SetcId(storedId);
    }
    // The current change key, for an update that must not overwrite a newer state.
    CGetItemRequest current;
    current.SetItemType(ConvertItemType(static_cast<DWORD>(kind)));
    current.SetDetailLevel(0);
    ItemList entries{item};
    // The mapper refers to the item itself and serves both the get and the update. The id with the
    // fresh change key, set on the item in between, is thereby the one the update uses.
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    if (kind == tvnItem::kKindFolder) {
        std::u16string exchangeId;
        result = GetFolderExchangeId(storedId, exchangeId);
        if (result != 0)
            return result;
        current.AddFolderID(CFolderId(Narrow(exchangeId)));
    } else {
        current.SetItems(&mapper);
    }
    result = ProcessRequest(current);
    if (result != 0)
        return result;
    {
        OwnedList fetched;
        CISIResponseMapper reader(&fetched.items);
        reader.SetReadChangeKey(true);
        if (!current.GetResponse()->ParseResponse(&reader))
            return ReadingError(current);
        if (fetched.items.empty())
            return kSearchNotFound;
        item->SetcId(fetched.items.front()->GetcId());
    }
    // Remembered because ReadBack overwrites the item's parent with the stored one; the comparison
    // at the end needs the folder the caller wanted.
    const std::u16string keptParent = item->GetcIdParent();
    CUpdateItemRequest update;
    update.SetItemType(ConvertItemType(static_cast<DWORD>(kind)));
    update.SetItems(&mapper);
    result = ProcessRequest(update);
    if (result != 0)
        return result;
    {
        OwnedList updated;
        CISIResponseMapper reader(&updated.items);
        reader.SetReadChangeKey(true);
        if (!update.GetResponse()->ParseResponse(&reader))
            return kNotConfirmed;
        if (updated.items.empty())
            return 0;
        // The update gives the entry a new change key, so the steps below must work with the id
        // from this answer and not with the one fetched before.
        item->SetcId(updated.items.front()->GetcId());
    }
    // Setting the pattern dropped the series' exceptions on the server.
    result = WriteSeriesExceptions(item, ExchangePart(item->GetcId()));
    if (result != 0)
        return result;
    if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item); mail != nullptr && kind == tvnItem::kKindMail)
        result = ReplaceAttachments(*mail);
    if (result == 0)
        result = ReadBack(item);
    // The update itself does not move anything. If the caller's folder differs from the one read
    // back, the entry is moved there; an empty parent expresses no wish and leaves it in place.
    if (result == 0 && !keptParent.empty() && !CPyxItem::CompareID(keptParent, item->GetcIdParent()))
        result = MoveTo(item, keptParent);
    TraceWrite(20, u"CExchangeDB_WS::UpdateItem OUT <%d>", result);
    return result;
}

// Sorts the items into those the server already stores and those that must first be created, then
// sends them all in one request. It works on copies, so the caller's items stay as they are,
// except for a single new one.
int CExchangeDB_WS::SendItems(ItemList& items) {
    TraceWrite(20, u"CExchangeDB_WS::SendItems IN");
    if (CheckOpened() != 0)
        return kNotOpen;
    OwnedList stored, fresh, created, toSend;
    int result = 0;
    for (ISynchronizableItem* entry : items) {
        std::unique_ptr<ISynchronizableItem> copy(entry == nullptr ? nullptr
                                                                    : CreateItemByType(entry->GetcObjectType()));
        if (!copy)
            return kNoObjectBack;
        *copy = *entry;
        std::u16string exchangeId;
        result = GetItemExchangeId(copy->GetcId(), u"", exchangeId);
        if (result == 0) {
            // The new id is built from the Exchange id just found, not from the copy's old id.
            std::u16string id = exchangeId;
            CPyxItem::PackSpecialID(exchangeId, u"EX2007", id);
            copy->SetcId(id);
            stored.items.push_back(copy.release());
            continue;
        }
        // Not stored yet: a failed lookup says no more than that.
        copy->SetcIdParent(defaultFolders_[3]);
        fresh.items.push_back(copy.release());
    }
    result = result == kCancelled ? kCancelled : 0;
    if (result != 0)
        return result;
    // Stored mails are fetched again for their current change keys. The fetched forms go into
    // toSend, while the copies in stored merely supply the ids.
    if (!stored.items.empty()) {
        CISIRequestMapper storedMapper(&stored.items, CISIRequestMapper::OwnsNothing);
        CGetItemRequest current;
        current.SetItemType(EwsItemTypeMessage);
        current.SetDetailLevel(0);
        current.SetItems(&storedMapper);
        result = ProcessRequest(current);
        if (result != 0)
            return result;
        CISIResponseMapper reader(&toSend.items);
        reader.SetReadChangeKey(true);
        // One mail that cannot be read does not keep the others from being read, but the error is
        // still remembered in result.
        reader.SetStopOnError(false);
        if (!current.GetResponse()->ParseResponse(&reader))
            result = current.GetResponse()->GetExecutionError();
    }
    // InsertItem turns each copy into its stored form. A copy that succeeded passes to created,
    // with null left behind so that it has one owner; one that failed stays in fresh and is
    // deleted there.
    for (ISynchronizableItem*& copy : fresh.items) {
        if (InsertItem(copy) != 0) {
            result = kNotConfirmed;
            continue;
        }
        created.items.push_back(copy);
        copy = nullptr;
    }
    // With a single new item the caller can be given the stored form and its id back. With several
    // the caller's items are not updated.
    if (items.size() == 1 && created.items.size() == 1 && items.front() != nullptr)
        *items.front() = *created.items.front();
    // splice moves the entries without copying, so created is empty afterwards and toSend alone
    // deletes the items.
    toSend.items.splice(toSend.items.end(), created.items);
    // If anything could not be prepared, nothing is sent. New items that were created before the
    // failure remain stored on the server.
    if (result != 0)
        return result;
    CISIRequestMapper sendMapper(&toSend.items, CISIRequestMapper::OwnsNothing);
    CSendItemRequest send;
    send.SetItems(&sendMapper);
    result = ProcessRequest(send);
    if (result == 0 && !Confirmed(send))
        result = kNotConfirmed;
    TraceWrite(20, u"CExchangeDB_WS::SendItems OUT <%d>", result);
    return result;
}

} // namespace tvnDB
