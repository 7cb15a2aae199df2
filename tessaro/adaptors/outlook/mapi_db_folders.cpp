// The folders of every store of the profile: listing, reading, writing,
// creating and moving them, and the single-property helpers.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <optional>
#include <vector>

namespace tvnDB {

namespace {

constexpr DWORD kFolderSyncWord = 0x1000000;
constexpr DWORD kExchangeFolderFlag = 0x10;
// A folder id of this length is an entry id, whatever else it looks like.
constexpr std::size_t kFolderIdLength = 92;

// Folders get this stamp wherever they are listed, read or written here, as no modification time
// is read for them.
const Time64Value kUnknownStamp(static_cast<std::int64_t>(-1));

// Three spellings mean all stores: an empty text, "ALL" and the parent id that top folders carry.
bool IsEveryStore(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL" || parentId == kMapiRootParent;
}

// The kind is checked before the cast because static_cast itself checks nothing. Callers get null
// for a missing item or another kind.
tvnItem::CFolder* AsFolder(ISynchronizableItem* item) {
    if (item == nullptr || item->GetcObjectType() != tvnItem::kKindFolder)
        return nullptr;
    return static_cast<tvnItem::CFolder*>(item);
}

// The long-term id comes first because an entry id taken from a table row may be short-term, valid
// just for the current session. PR_ENTRYID is the fallback when the provider gives no long-term
// id.
std::u16string IdOfRow(const SRow& row) {
    std::u16string id = IdTextOf(FindValue(row, PR_LONGTERM_ENTRYID_FROM_TABLE));
    if (id.empty())
        id = IdTextOf(FindValue(row, PR_ENTRYID));
    return id;
}

// Reverse of GetFolderTypeByClassName, except that mail and unknown kinds give null, which tells
// WriteFolderProperties to leave the folder's class alone.
const char* ContainerClassOfKind(int kind) {
    switch (kind) {
    case tvnItem::kKindContact:
        return "IPF.Contact";
    case tvnItem::kKindNotes:
        return "IPF.StickyNote";
    case tvnItem::kKindCalendar:
        return "IPF.Appointment";
    case tvnItem::kKindTask:
        return "IPF.Task";
    default:
        return nullptr;
    }
}

bool IsBinaryIdTag(ULONG tag) {
    switch (tag) {
    case PR_PARENT_ENTRYID:
    case PR_STORE_ENTRYID:
    case PR_ENTRYID:
    case 0x34140102:
    case 0x35E70102:
    case 0x36D80102:
    case 0x36D90102:
        return true;
    default:
        // The low 16 bits of a tag are its type, so the numeric range alone is not enough:
        // 0x36D10003 lies between the two bounds but is a PT_LONG, and the type test keeps it out.
        return tag >= 0x36D00102 && tag <= 0x36D70102 && PROP_TYPE(tag) == PT_BINARY;
    }
}

} // namespace

// Decides whether text for this object is written wide or narrow. The object's own support mask
// wins, then the width recorded for its store in cStoreIsUnicode, then cUnicode, which GetAllRoot
// sets. A null object gets cUnicode directly.
bool CMAPIDBv2::IsUnicodeStore(LPMAPIPROP object) {
    if (object == nullptr)
        return cUnicode != 0;
    MapiAllocation<SPropValue> mask;
    if (HrGetOneProp(object, PR_STORE_SUPPORT_MASK, mask.put()) == 0 &&
        PROP_TYPE(mask->ulPropTag) == PT_LONG)
        return (mask->Value.ul & STORE_UNICODE_OK) != 0;
    MapiAllocation<SPropValue> store;
    if (HrGetOneProp(object, PR_STORE_ENTRYID, store.put()) == 0) {
        const auto found = cStoreIsUnicode.find(IdTextOf(store.get()));
        if (found != cStoreIsUnicode.end())
            return found->second;
    }
    return cUnicode != 0;
}

// Gives a property as text: entry ids through IdTextOf, names and classes through TextOf. Empty is
// returned for a failed open, a missing property and an unsupported tag alike, so callers cannot
// tell these apart. The index matters for PR_ADDITIONAL_REN_ENTRYIDS alone.
std::u16string CMAPIDBv2::GET_FOLDER_PROPERTY(const std::u16string& id, ULONG tag, ULONG index) {
    MapiObject<IUnknown> object(GET_OBJECT_BY_ID(id, MAPI_BEST_ACCESS));
    if (!object) {
        TraceWrite(40, u"GET_FOLDER_PROPERTY Object has returned an error!");
        return {};
    }
    MapiAllocation<SPropValue> value;
    try {
        if (HrGetOneProp(AsInterface<IMAPIProp>(object.get()), tag, value.put()) != 0)
            return {};
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GET_FOLDER_PROPERTY CATCH ERROR");
        return {};
    }
    if (IsBinaryIdTag(tag))
        return IdTextOf(value.get());
    if (tag == PR_ADDITIONAL_REN_ENTRYIDS) {
        std::u16string text;
        // The type is tested before MVbin is touched, since the union holds something else for
        // other types. With cValues 5, indexes 0 to 4 are read and 5 gives an empty text.
        if (PROP_TYPE(value->ulPropTag) == PT_MV_BINARY && value->Value.MVbin.cValues > index)
            CSBinary::GetStaticEntryID(text, &value->Value.MVbin.lpbin[index]);
        return text;
    }
    // Text is returned for these four tags only. To read another string property through this
    // method, add its tag here, or the value read is dropped.
    switch (tag) {
    case PR_DISPLAY_NAME_W:
    case PR_CONTAINER_CLASS_W:
    case PR_DISPLAY_NAME_A:
    case PR_CONTAINER_CLASS_A:
        return TextOf(value.get());
    default:
        return {};
    }
}

// Number counterpart of GET_FOLDER_PROPERTY, for boolean and long properties. A 0 may mean false,
// zero, a missing property or an object that did not open.
ULONG CMAPIDBv2::GET_FOLDER_PROPERTY_TAG(const std::u16string& id, ULONG tag) {
    MapiObject<IUnknown> object(GET_OBJECT_BY_ID(id, MAPI_BEST_ACCESS));
    if (!object) {
        TraceWrite(40, u"GET_FOLDER_PROPERTY_TAG error!");
        return 0;
    }
    MapiAllocation<SPropValue> value;
    try {
        if (HrGetOneProp(AsInterface<IMAPIProp>(object.get()), tag, value.put()) != 0)
            return 0;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GET_FOLDER_PROPERTY_TAG CATCH ERROR");
        return 0;
    }
    if (PROP_TYPE(value->ulPropTag) == PT_BOOLEAN)
        return value->Value.b;
    if (PROP_TYPE(value->ulPropTag) == PT_LONG)
        return value->Value.ul;
    return 0;
}

// The form tells how the untyped value pointer is read: 1 as LONG, 2 as char text, 3 and 4 as
// SBinary, 5 as char16_t text. It must agree with the type in the tag, because nothing here
// compares the two.
int CMAPIDBv2::SET_FOLDER_PROPERTY(const std::u16string& id, ULONG tag, const void* value,
                                   int form) {
    MapiObject<IUnknown> object(GET_OBJECT_BY_ID(id, MAPI_MODIFY));
    if (!object) {
        TraceWrite(10, u"CMAPIDBv2::SET_FOLDER_PROPERTY ERROR!");
        return 0;
    }
    SPropValue property{};
    property.ulPropTag = tag;
    // Declared outside the switch because the property keeps bare pointers into these buffers
    // until HrSetOneProp has run.
    std::string narrow;
    std::u16string wide;
    switch (form) {
    case 1:
        property.Value.l = *static_cast<const LONG*>(value);
        break;
    case 2:
        narrow = static_cast<const char*>(value);
        property.Value.lpszA = narrow.data();
        break;
    case 3:
    case 4:
        // Copies the length and the pointer, not the bytes, so the caller's buffer must stay valid
        // until this method returns.
        property.Value.bin = *static_cast<const SBinary*>(value);
        break;
    case 5:
        wide = static_cast<const char16_t*>(value);
        property.Value.lpszW = wide.data();
        break;
    default:
        TraceWrite(10, u"CMAPIDBv2::SET_FOLDER_PROPERTY switch (param) default");
        return 0;
    }
    try {
        return HrSetOneProp(AsInterface<IMAPIProp>(object.get()), &property);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::SET_FOLDER_PROPERTY CATCH ERROR");
        return kMapiCaught;
    }
}

// Compares the whole text and its case. Everything else is mail, including "IPF.Note" and an empty
// class, so a folder whose class could not be read is treated as a mail folder.
int CMAPIDBv2::GetFolderTypeByClassName(const std::u16string& className) {
    if (className == u"IPF.Contact")
        return tvnItem::kKindContact;
    if (className == u"IPF.StickyNote")
        return tvnItem::kKindNotes;
    if (className == u"IPF.Appointment")
        return tvnItem::kKindCalendar;
    if (className == u"IPF.Task")
        return tvnItem::kKindTask;
    return tvnItem::kKindMail;
}

// The two codes let a caller tell a table that did not open from rows that could not be read.
// Callers that pass 1 for both do not need the difference.
int CMAPIDBv2::ReadStoresTable(MapiRows& rows, LPSPropTagArray columns, int tableFailed,
                               int rowsFailed) {
    MapiObject<IMAPITable> table;
    if (cMAPISession->GetMsgStoresTable(0, table.put()) != 0)
        return tableFailed;
    if (HrQueryAllRows(table.get(), columns, nullptr, nullptr, 0, rows.put()) != 0)
        return rowsFailed;
    return 0;
}

// The row must come from a query that asked for PR_ENTRYID. The returned store carries a reference
// the caller has to release, and null stands for a missing id as well as a failed open.
LPMDB CMAPIDBv2::OpenStoreOfRow(const SRow& row, ULONG flags) {
    const SPropValue* entryId = FindValue(row, PR_ENTRYID);
    if (entryId == nullptr)
        return nullptr;
    LPMDB store = nullptr;
    if (cMAPISession->OpenMsgStore(0, entryId->Value.bin.cb,
                                   reinterpret_cast<LPENTRYID>(entryId->Value.bin.lpb), nullptr,
                                   flags, &store) != 0)
        return nullptr;
    return store;
}

// Collects the top folder, default mark and support mask of the stores that open. A store that
// fails is passed over, and 1 is returned only when the stores table itself cannot be read.
int CMAPIDBv2::ReadStoreTops(std::vector<StoreTop>& tops) {
    MapiRows rows;
    auto columns = MakeTags(PR_DEFAULT_STORE, PR_ENTRYID);
    if (ReadStoresTable(rows, columns.get(), 1, 1) != 0)
        return 1;
    for (ULONG i = 0; i < rows.size(); ++i) {
        MapiObject<IMsgStore> store(OpenStoreOfRow(rows[i], MDB_WRITE));
        if (!store)
            continue;
        MapiAllocation<SPropValue> subtree;
        const HRESULT read = HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, subtree.put());
        if (read != 0) {
            // A store without a folder tree hides no other store.
            TraceWrite(10, u"CMAPIDBv2::GetAllRoot store without IPM subtree <0x%.08x>", read);
            continue;
        }
        StoreTop top;
        top.subtreeId = IdTextOf(subtree.get());
        top.isDefault = BoolOf(FindValue(rows[i], PR_DEFAULT_STORE));
        MapiAllocation<SPropValue> mask;
        if (HrGetOneProp(store.get(), PR_STORE_SUPPORT_MASK, mask.put()) == 0)
            top.support = mask->Value.ul;
        tops.push_back(std::move(top));
        // The store is let go by hand, not by the destructor, so that references still held
        // elsewhere can be traced.
        if (store.reset() > 0)
            TraceWrite(40, u"CMAPIDBv2::GetAllRoot [UlRelease(lpMDB) > 0]");
    }
    return 0;
}

// Rebuilds cRootIds and appends or prepends one new CFolder per store to out, which the caller
// then owns. Public folder stores are left out.
int CMAPIDBv2::GetAllRoot(ItemList& out) {
    TraceWrite(30, u"CMAPIDBv2::GetAllRoot IN");
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    cRootIds.clear();
    std::vector<StoreTop> tops;
    try {
        if (ReadStoreTops(tops) != 0)
            return WithPcSourceBit(1);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetAllRoot [CATCH ERROR]");
        return WithPcSourceBit(kMapiCaught);
    }
    // Puts the default store first whatever its place in the table. With stores A, B and C where B
    // is the default, both lists end as B, A, C. A sets cUnicode because cRootIds is still empty,
    // B then replaces it, and C leaves it alone.
    for (const StoreTop& top : tops) {
        if ((top.support & STORE_PUBLIC_FOLDERS) != 0)
            continue;
        // The default store's width is the source's; another store's width
        // is looked up where its objects are written.
        if (top.isDefault || cRootIds.empty())
            cUnicode = (top.support & STORE_UNICODE_OK) != 0 ? 1 : 0;
        auto* folder = new tvnItem::CFolder();
        folder->SetcId(top.subtreeId);
        folder->SetcIdParent(kMapiRootParent);
        // Needs the id set above, as everything it reads is looked up by that id.
        GetFolderData(folder);
        if (top.isDefault) {
            cRootIds.push_front(top.subtreeId);
            out.push_front(folder);
        } else {
            cRootIds.push_back(top.subtreeId);
            out.push_back(folder);
        }
    }
    return 0;
}

// Returns the ids of the stores' top folders, not of the stores. Unlike GetAllRoot it keeps table
// order, includes public folder stores and leaves cRootIds and cUnicode untouched.
int CMAPIDBv2::GetAllRootStoresID(std::list<std::u16string>& ids) {
    ids.clear();
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    std::vector<StoreTop> tops;
    try {
        if (ReadStoreTops(tops) != 0)
            return WithPcSourceBit(1);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetAllRootStoresID CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
    for (const StoreTop& top : tops)
        ids.push_back(top.subtreeId);
    return 0;
}

// Accepts an entry id or a folder name. When a name matches, id is replaced by the entry id found,
// so the caller goes on with a real id. The caller owns the returned folder.
LPMAPIFOLDER CMAPIDBv2::OpenFolderOrNamed(std::u16string& id) {
    LPMAPIFOLDER folder = OpenFolder(id, MAPI_BEST_ACCESS);
    // Only a text that is no entry id may name a folder: an id that does not
    // open (a folder deleted meanwhile) is not looked up as a name, whose
    // folder could be any other.
    if (folder != nullptr || id.empty() || id.size() == kFolderIdLength || IsEntryIdText(id))
        return folder;
    tvnItem::CFolder named;
    named.SetcNom(id);
    // Lists the folders of all stores, which comes back into OpenFolderOrNamed for nested folders.
    // The test above ends those calls for entry ids that do not open, so they start no further
    // name search.
    GetFolderByName(&named);
    // An unchanged id has already failed to open above, so trying it again would gain nothing.
    if (named.GetcId().empty() || named.GetcId() == id)
        return nullptr;
    id = named.GetcId();
    return OpenFolder(id, MAPI_BEST_ACCESS);
}

// A depth of -1 walks the whole tree, any other value lists direct children only. Each child goes
// into list before its own descendants, and parentName serves the trace alone.
int CMAPIDBv2::ListChildFolders(ItemList& list, LPMAPIFOLDER folder, const std::u16string& parentId,
                                const std::u16string& parentName, int depth) {
    MapiObject<IMAPITable> table;
    if (folder->GetHierarchyTable(0, table.put()) != 0)
        return 1;
    SizedSSortOrderSet(1, byName) = {1, 0, 0, {{PR_DISPLAY_NAME_A, TABLE_SORT_DESCEND}}};
    // Sorting is a request, not a condition: the result is not checked, and a table that cannot
    // sort is listed in its own order.
    table->SortTable(reinterpret_cast<LPSSortOrderSet>(&byName), 0);
    auto columns = MakeTags(PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A,
                            PR_LONGTERM_ENTRYID_FROM_TABLE, PR_CONTAINER_CLASS_W,
                            PR_CONTAINER_CLASS_A, PR_CONTENT_COUNT, PR_SUBFOLDERS, PR_HAS_RULES);
    MapiRows rows;
    const HRESULT read = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put());
    if (read != 0)
        return read;
    // The rows are already in memory, so the table is closed before the recursion below. Otherwise
    // one open table would be held for each level of the tree.
    table.reset();
    int result = 0;
    for (ULONG i = 0; i < rows.size(); ++i) {
        const SRow& row = rows[i];
        const std::u16string id = IdOfRow(row);
        const std::u16string name = TextOf(row, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A);
        const std::u16string className = TextOf(row, PR_CONTAINER_CLASS_W, PR_CONTAINER_CLASS_A);
        const LONG items = LongOf(FindValue(row, PR_CONTENT_COUNT));
        const bool subfolders = BoolOf(FindValue(row, PR_SUBFOLDERS));
        // The name says exchange, but the value is PR_HAS_RULES, and it decides whether the child
        // gets kExchangeFolderFlag.
        const bool exchange = BoolOf(FindValue(row, PR_HAS_RULES));
        auto* child = new tvnItem::CFolder();
        child->SetcId(id);
        child->SetcIdParent(parentId);
        child->SetcNom(name);
        child->SetcItemType(GetFolderTypeByClassName(className));
        child->SetcNbSubItems(items);
        child->SetcSubFolders(subfolders ? 1 : 0);
        child->SetcFlag(exchange ? kExchangeFolderFlag : 0);
        child->SetcSync(kFolderSyncWord);
        child->SetcDateModif(kUnknownStamp);
        list.push_back(child);
        TraceWrite(40, u"CMAPIDBv2::GetFolderList IsExchangeItem [%s] [%s/%s]",
                   exchange ? u"true" : u"false", parentName, name);
        // Goes deeper unless the child has neither items nor subfolders. A folder with 5 items and
        // PR_SUBFOLDERS false is still opened, so a wrong flag from the provider hides no
        // children; one with 0 items and no subfolders is skipped.
        if (depth != -1 || (items == 0 && !subfolders))
            continue;
        const int nested = GetFolderList(list, id, -1);
        // A failed branch ends the loop over its siblings, but the folders listed so far stay in
        // list.
        if (nested != 0) {
            result = nested;
            break;
        }
    }
    return result;
}

// Appends to list without clearing it, which lets ListChildFolders call back here with the same
// list for each nested folder. The items added belong to the caller.
int CMAPIDBv2::GetFolderList(ItemList& list, std::u16string parentId, int depth) {
    TraceWrite(30, u"CMAPIDBv2::GetFolderList IN [%s]", parentId);
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    ItemList starts;
    const bool fromRoots = IsEveryStore(parentId);
    int result = 0;
    if (fromRoots) {
        result = GetAllRoot(starts);
    } else {
        auto* start = new tvnItem::CFolder();
        start->SetcId(parentId);
        start->SetcDateModif(kUnknownStamp);
        starts.push_back(start);
    }
    try {
        for (ISynchronizableItem* start : starts) {
            // A copy, because OpenFolderOrNamed may turn a name into an entry id. The children
            // then record the resolved id as their parent, not the name that was asked for.
            std::u16string id = start->GetcId();
            MapiObject<IMAPIFolder> folder(fromRoots ? OpenFolder(id, MAPI_BEST_ACCESS)
                                                     : OpenFolderOrNamed(id));
            if (!folder) {
                TraceWrite(10, u"CMAPIDBv2::GetFolderList Can't get folder [%s]", id);
                continue;
            }
            const std::u16string parentName =
                fromRoots ? static_cast<tvnItem::CFolder*>(start)->GetcNom() : id;
            result = ListChildFolders(list, folder.get(), id, parentName, depth);
        }
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetFolderList CATCH ERROR");
        result = kMapiCaught;
    }
    if (fromRoots) {
        // The top folders come after all their descendants.
        list.splice(list.end(), starts);
    } else {
        // The single start folder only carried the id, so it is freed and not listed.
        FreeList(starts);
    }
    return result;
}

// No value means that id is no store's top folder, or that the stores table could not be read. An
// empty text means that it is one but its store has no readable name. GetFolderName relies on the
// difference.
std::optional<std::u16string> CMAPIDBv2::StoreNameOfTopFolder(const std::u16string& id) {
    MapiRows rows;
    auto columns = MakeTags(PR_DEFAULT_STORE, PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A);
    if (ReadStoresTable(rows, columns.get(), 1, 1) != 0)
        return std::nullopt;
    for (ULONG i = 0; i < rows.size(); ++i) {
        MapiObject<IMsgStore> store(OpenStoreOfRow(rows[i], MDB_WRITE));
        if (!store)
            continue;
        MapiAllocation<SPropValue> subtree;
        if (HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, subtree.put()) != 0 ||
            IdTextOf(subtree.get()) != id)
            continue;
        std::u16string name = TextOf(rows[i], PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A);
        if (name.empty()) {
            // Some rows lack a name, so the opened store is asked for its own.
            MapiAllocation<SPropValue> own;
            if (HrGetOneProp(store.get(), PR_DISPLAY_NAME_W, own.put()) == 0)
                name = TextOf(own.get());
        }
        return name;
    }
    return std::nullopt;
}

// For a store's top folder the store's name is returned and *isTop is set; other folders give
// their display name. The checks run from cheap to costly, so that the stores are opened only for
// folders that may be at the top. isTop may be null.
std::u16string CMAPIDBv2::GetFolderName(const std::u16string& id, bool* isTop) {
    if (isTop != nullptr)
        *isTop = false;
    std::u16string name;
    try {
        name = GET_FOLDER_PROPERTY(id, cUnicode != 0 ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A);
        if (name.empty() && cUnicode != 0)
            name = GET_FOLDER_PROPERTY(id, PR_DISPLAY_NAME_A);
        // A folder with this name is taken for a top folder at once. If its store id cannot be
        // read, the raw name is returned and *isTop stays false.
        if (name == u"IPM_SUBTREE") {
            const std::u16string storeId = GET_FOLDER_PROPERTY(id, PR_STORE_ENTRYID);
            if (!storeId.empty()) {
                name = GET_FOLDER_PROPERTY(storeId, PR_DISPLAY_NAME_W);
                if (isTop != nullptr)
                    *isTop = true;
            }
            return name;
        }
        const std::u16string parent = GET_FOLDER_PROPERTY(id, PR_PARENT_ENTRYID);
        const std::u16string grandParent =
            parent.empty() ? std::u16string() : GET_FOLDER_PROPERTY(parent, PR_PARENT_ENTRYID);
        // In MAPI a store's root folder is its own parent. For a folder directly below the root,
        // parent and grandparent are therefore equal; for one a level deeper they differ, and its
        // plain name is final.
        if (parent != grandParent && !grandParent.empty())
            return name;
        // Lying directly below the root is not enough, since other folders can sit beside the top
        // folder. Comparing with the stores' subtree ids settles it.
        const auto storeName = StoreNameOfTopFolder(id);
        if (!storeName)
            return name;
        if (!storeName->empty())
            name = *storeName;
        if (isTop != nullptr)
            *isTop = true;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetFolderName CATCH ERROR");
    }
    return name;
}

// Walks all stores and copies the first folder whose name matches without regard to case,
// replacing all of the caller's item. As GetFolderList puts top folders last, a subfolder wins
// over a top folder of the same name. Without a match the item is unchanged, so callers look at
// its id, not at the result.
int CMAPIDBv2::GetFolderByName(ISynchronizableItem* item) {
    tvnItem::CFolder* wanted = AsFolder(item);
    if (wanted == nullptr || wanted->GetcNom().empty())
        return 0;
    ItemList list;
    const int result = GetFolderList(list, u"", -1);
    const std::u16string name = ToLower(wanted->GetcNom());
    for (ISynchronizableItem* candidate : list) {
        auto* folder = AsFolder(candidate);
        if (folder != nullptr && ToLower(folder->GetcNom()) == name) {
            *wanted = *folder;
            break;
        }
    }
    FreeList(list);
    return result;
}

// Fills a folder from its id alone. A missing parent id is reported as kMapiNoParentId but does
// not stop the rest, so the item is filled even when the result is not 0.
int CMAPIDBv2::GetFolderData(ISynchronizableItem* item) {
    tvnItem::CFolder* folder = AsFolder(item);
    if (folder == nullptr)
        return 0;
    int result = 0;
    const std::u16string id = folder->GetcId();
    std::u16string parent = GET_FOLDER_PROPERTY(id, PR_PARENT_ENTRYID);
    if (parent.empty())
        result = kMapiNoParentId;
    bool isTop = false;
    const std::u16string name = GetFolderName(id, &isTop);
    int subfolders = 0;
    std::uint64_t size = 0;
    // Top folders get a true count and others just a yes or no. With three children, a top folder
    // ends with 3 subfolders and size 3, an ordinary one with 1 and size 0.
    if (isTop) {
        parent = kMapiRootParent;
        MapiObject<IMAPIFolder> object(OpenFolder(id, MAPI_BEST_ACCESS));
        MapiObject<IMAPITable> table;
        ULONG count = 0;
        try {
            auto columns = MakeTags(PR_ENTRYID);
            if (object && object->GetHierarchyTable(0, table.put()) == 0 &&
                table->SetColumns(columns.get(), 0) == 0 && table->GetRowCount(0, &count) == 0) {
                subfolders = static_cast<int>(count);
                size = count;
            }
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::GetFolderData CATCH ERROR");
        }
    } else {
        subfolders = static_cast<int>(GET_FOLDER_PROPERTY_TAG(id, PR_SUBFOLDERS));
    }
    folder->SetcIdParent(parent);
    folder->SetcSize(size);
    folder->SetcSubFolders(subfolders);
    folder->SetcNbSubItems(static_cast<int>(GET_FOLDER_PROPERTY_TAG(id, PR_CONTENT_COUNT)));
    folder->SetcItemType(GetFolderTypeByClassName(GET_FOLDER_PROPERTY(id, PR_CONTAINER_CLASS_A)));
    folder->SetcNom(name);
    folder->SetcDateModif(kUnknownStamp);
    folder->SetcSync(kFolderSyncWord);
    return result;
}

// Writes the item's name and class to the store folder. An object passed in is used as it is;
// otherwise the folder is opened by its id.
int CMAPIDBv2::SetFolderData(ISynchronizableItem* item, LPMAPIFOLDER* folderObject) {
    tvnItem::CFolder* folder = AsFolder(item);
    if (folder == nullptr)
        return 0;
    MapiObject<IMAPIFolder> object;
    if (folderObject != nullptr && *folderObject != nullptr)
        object.reset(*folderObject);
    else
        object.reset(OpenFolder(folder->GetcId(), MAPI_BEST_ACCESS));
    int result = 0;
    if (object) {
        try {
            result = WriteFolderProperties(*folder, object.get());
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::SetFolderData CATCH ERROR");
            result = kMapiCaught;
        }
    }
    // Ownership goes back to the caller even after a failed write. If the caller passed an empty
    // pointer, it now holds the folder opened here and must release it.
    if (folderObject != nullptr)
        *folderObject = object.release();
    folder->SetcDateModif(kUnknownStamp);
    folder->SetcSync(kFolderSyncWord);
    return result;
}

// Refreshes the item's counts from the store, then writes name and class in one SetProps call. The
// text buffers are locals of the whole method because the properties point into them until that
// call returns.
int CMAPIDBv2::WriteFolderProperties(tvnItem::CFolder& folder, LPMAPIFOLDER object) {
    auto counts = MakeTags(PR_CONTENT_COUNT, PR_SUBFOLDERS);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    // GetProps gives a warning, not 0, when a value is missing, so 0 with two values means both
    // are real. They come in the order of the tags: count first, subfolders second.
    if (object->GetProps(counts.get(), 0, &count, values.put()) == 0 && count == 2) {
        folder.SetcNbSubItems(values.get()[0].Value.l);
        folder.SetcSubFolders(values.get()[1].Value.b != 0 ? 1 : 0);
    }
    SPropValue properties[2]{};
    // Counts the filled entries. It becomes 2 only when the kind has a class, so that no blank
    // second property is sent for a mail folder.
    ULONG written = 1;
    std::u16string wideName = folder.GetcNom();
    std::string narrowName;
    if (IsUnicodeStore(object)) {
        properties[0].ulPropTag = PR_DISPLAY_NAME_W;
        properties[0].Value.lpszW = wideName.data();
    } else {
        WStringToString(wideName, narrowName, 0);
        properties[0].ulPropTag = PR_DISPLAY_NAME_A;
        properties[0].Value.lpszA = narrowName.data();
    }
    std::string className;
    if (const char* text = ContainerClassOfKind(folder.GetcItemType())) {
        className = text;
        properties[1].ulPropTag = PR_CONTAINER_CLASS_A;
        properties[1].Value.lpszA = className.data();
        written = 2;
    }
    MapiAllocation<SPropProblemArray> problems;
    // SetProps can succeed while refusing single properties. Those are only traced, and the result
    // returned comes from SaveChanges.
    object->SetProps(written, properties, problems.put());
    if (problems)
        TraceWrite(10, u"CMAPIDBv2::SetFolderData SetProps problems [%d]",
                   static_cast<int>(problems->cProblem));
    // The object has to stay usable after saving, since SetFolderData hands it back to its caller.
    return object->SaveChanges(KEEP_OPEN_READWRITE);
}

// Creates a folder, or opens the one that already has this name, because of OPEN_IF_EXISTS; the
// caller cannot tell which happened. Both newId and folderOut may be null.
int CMAPIDBv2::MAPI_CreateFolder(const std::u16string& parentId, const std::u16string& name,
                                 std::u16string* newId, LPMAPIFOLDER* folderOut) {
    MapiObject<IMAPIFolder> parent(OpenFolder(parentId, MAPI_BEST_ACCESS));
    if (!parent)
        return kMapiNoTargetFolder;
    int result = 0;
    try {
        const bool unicode = IsUnicodeStore(parent.get());
        TraceWrite(30, unicode ? u"CMAPIDBv2::MAPI_CreateFolder store does support UNICODE"
                               : u"CMAPIDBv2::MAPI_CreateFolder store does NOT support UNICODE");
        std::u16string wideName = name;
        std::string narrowName;
        std::u16string wideComment;
        std::string narrowComment;
        LPTSTR nameText = wideName.data();
        LPTSTR commentText = wideComment.data();
        if (!unicode) {
            WStringToString(name, narrowName, 0);
            nameText = reinterpret_cast<LPTSTR>(narrowName.data());
            commentText = reinterpret_cast<LPTSTR>(narrowComment.data());
        }
        MapiObject<IMAPIFolder> folder;
        // MAPI_UNICODE tells the store how to read the two text pointers, so it must follow the
        // same unicode value that chose them above. A mismatch would make it read wide text as
        // narrow or the reverse.
        result = parent->CreateFolder(FOLDER_GENERIC, nameText, commentText, nullptr,
                                      OPEN_IF_EXISTS | (unicode ? MAPI_UNICODE : 0), folder.put());
        parent.reset();
        if (!folder)
            return result;
        folder->SaveChanges(KEEP_OPEN_READWRITE);
        MapiAllocation<SPropValue> entryId;
        result = HrGetOneProp(folder.get(), PR_ENTRYID, entryId.put());
        if (result == 0 && newId != nullptr)
            *newId = IdTextOf(entryId.get());
        // Handed over even when reading the entry id failed, so the caller must release the folder
        // whatever the result is.
        if (folderOut != nullptr)
            *folderOut = folder.release();
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_CreateFolder ERROR CATCH ()");
        result = kMapiCaught;
    }
    return result;
}

// Looks at direct children only and compares names exactly, unlike GetFolderByName. An empty text
// means no match or an unreadable table.
std::u16string CMAPIDBv2::FindChildByName(LPMAPIFOLDER parent, const std::u16string& name) {
    MapiObject<IMAPITable> table;
    if (parent->GetHierarchyTable(0, table.put()) != 0)
        return {};
    auto columns = MakeTags(PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A);
    MapiRows rows;
    if (HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put()) != 0)
        return {};
    for (ULONG i = 0; i < rows.size(); ++i) {
        if (TextOf(rows[i], PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A) == name)
            return IdTextOf(FindValue(rows[i], PR_ENTRYID));
    }
    return {};
}

// Moves a folder and keeps id usable: it stays the same if it still opens, otherwise it is
// replaced by the id found under the destination. It is emptied when the move is refused, and can
// be empty after a move if no child has the old name.
int CMAPIDBv2::MAPI_MoveFolder(std::u16string& id, const std::u16string& destId) {
    MapiObject<IMAPIFolder> folder(OpenFolder(id, MAPI_BEST_ACCESS));
    MapiObject<IMAPIFolder> destination(OpenFolder(destId, MAPI_BEST_ACCESS));
    // Nothing moved is no success: the caller would record the new parent.
    if (!folder || !destination)
        return 1;
    int result = 0;
    try {
        MapiAllocation<SPropValue> parentValue;
        result = HrGetOneProp(folder.get(), PR_PARENT_ENTRYID, parentValue.put());
        if (result != 0)
            return result;
        const std::u16string parentId = IdTextOf(parentValue.get());
        // Already in place, so nothing is moved and id remains valid.
        if (parentId == destId) {
            TraceWrite(30, u"CMAPIDBv2::MAPI_MoveFolder Parent folders are the same");
            return 0;
        }
        // Read before the move, because afterwards the old id may not open any more and the name
        // is the only way left to find the folder.
        const std::u16string name = GET_FOLDER_PROPERTY(id, PR_DISPLAY_NAME_W);
        MapiObject<IMAPIFolder> oldParent(OpenFolder(parentId, MAPI_BEST_ACCESS));
        if (!oldParent)
            return 1;
        const CSBinary entryId(id);
        // Closes the folder before the move, so that it does not run while this method still holds
        // the folder open.
        folder.reset();
        // The call goes to the old parent, as MAPI moves a folder through its container.
        // FOLDER_MOVE turns the copy into a move, and the null name keeps the present one.
        result = oldParent->CopyFolder(entryId.Count(), entryId.EntryId(), nullptr,
                                       destination.get(), nullptr, 0, nullptr, FOLDER_MOVE);
        if (result != 0) {
            id.clear();
            return result;
        }
        // A move into another store gives the folder a new entry id.
        MapiObject<IMAPIFolder> moved(OpenFolder(id, MAPI_BEST_ACCESS));
        if (!moved)
            id = FindChildByName(destination.get(), name);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_MoveFolder ERROR CATCH ()");
        result = kMapiCaught;
    }
    return result;
}

// Turns a named property into the tag valid for this object's store. Ids of named properties
// differ between stores, so a tag must not be carried over to another one. outTag is set on
// success only.
int CMAPIDBv2::TranslateNamed(const std::u16string& objectId, ULONG propertySet, MAPINAMEID& name,
                              ULONG& outTag, ULONG type, LPMAPIPROP* cache) {
    MapiObject<IMAPIProp> owned;
    LPMAPIPROP object = cache != nullptr ? *cache : nullptr;
    if (object == nullptr) {
        owned.reset(AsInterface<IMAPIProp>(GET_OBJECT_BY_ID(objectId, MAPI_BEST_ACCESS)));
        object = owned.get();
        if (cache != nullptr && object != nullptr) {
            // Two references are needed: owned drops one on return, and this one stays with the
            // cache. Later calls with the same cache then skip the opening, and the caller
            // releases the object at the end.
            object->AddRef();
            *cache = object;
        }
    }
    if (object == nullptr)
        return WithPcSourceBit(kMapiNamedPropertyFailed);
    // Only the first field of the set varies. 0x00062008 gives
    // {00062008-0000-0000-C000-000000000046}.
    GUID set = {propertySet, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // Points to a local, so name.lpguid must not be used once this method has returned.
    name.lpguid = &set;
    LPMAPINAMEID names[1] = {&name};
    MapiAllocation<SPropTagArray> tags;
    try {
        // MAPI_CREATE registers a name the store does not know yet, so a first use also gets an
        // id. A tag of type PT_ERROR marks a name that could not be mapped.
        if (object->GetIDsFromNames(1, names, MAPI_CREATE, tags.put()) != 0 || !tags ||
            tags->cValues != 1 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR)
            return WithPcSourceBit(kMapiNamedPropertyFailed);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::TranslateID CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
    // Keeps the id from the store and puts the wanted type in the low half: 0x80050000 with type
    // 0x0003 becomes 0x80050003.
    outTag = (tags->aulPropTag[0] & 0xFFFF0000u) | (type & 0xFFFFu);
    return 0;
}

int CMAPIDBv2::TranslateID(const std::u16string& objectId, ULONG propertySet, LONG number,
                           ULONG& outTag, ULONG type, LPMAPIPROP* cache) {
    MAPINAMEID name{};
    name.ulKind = MNID_ID;
    name.Kind.lID = number;
    return TranslateNamed(objectId, propertySet, name, outTag, type, cache);
}

// For properties named by a text. It passes no cache, so the object is opened again on each call.
int CMAPIDBv2::TranslateName(const std::u16string& objectId, ULONG propertySet,
                             const std::u16string& text, ULONG& outTag, ULONG type) {
    // lpwstrName takes a pointer to writable text, and the copy lives until TranslateNamed has
    // returned.
    std::u16string copy = text;
    MAPINAMEID name{};
    name.ulKind = MNID_STRING;
    name.Kind.lpwstrName = copy.data();
    return TranslateNamed(objectId, propertySet, name, outTag, type, nullptr);
}

} // namespace tvnDB
