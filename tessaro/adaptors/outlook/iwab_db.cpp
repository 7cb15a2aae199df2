/*
 * Supplies default answers for an address-book source: most operations report success and do
 * nothing, so a derived source overrides just those it can carry out. Closing is left to IDB, and
 * CastItemType translates between item kinds and MAPI object types without touching any object
 * state.
 */
#include "tessaro/adaptors/outlook/iwab_db.h"

#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

namespace {

constexpr int kBadParameter = 0x10004;
// The sum of the three kinds in CastItemType's table: 2048 + 8 + 4.
constexpr DWORD kAddressBookKinds = 0x80C;

} // namespace

// By now a derived source is already destroyed, so this call reaches IWabDB::Close and no
// override; a source with resources of its own must release them in its own destructor.
IWabDB::~IWabDB() {
    if (isOpen())
        Close();
}

int IWabDB::GetSupportMask(DWORD& mask) {
    mask |= kAddressBookKinds;
    return 0;
}

// Success here does not mean that anything happened: out parameters and lists keep what the caller
// put in.
int IWabDB::InsertItem(ISynchronizableItem*) { return 0; }
int IWabDB::SearchItem(ISynchronizableItem*, int&, int) { return 0; }
int IWabDB::SearchFolderByName(tvnItem::CFolder*, int&) { return 0; }
int IWabDB::UpdateItem(ISynchronizableItem*, std::u16string, DWORD) { return 0; }
int IWabDB::Close() { return IDB::Close(); }
int IWabDB::GetAllRoot(ItemList&) { return 0; }
int IWabDB::GetItemList(ItemList&, std::u16string, int, DWORD) { return 0; }
int IWabDB::RemoveItem(ISynchronizableItem*, DWORD) { return 0; }
int IWabDB::RemoveItem(std::u16string, DWORD, DWORD) { return 0; }
int IWabDB::RemoveAllItem(DWORD, std::u16string) { return 0; }
int IWabDB::RemoveAllFolders(DWORD) { return 0; }
int IWabDB::GetDefaultFolder(std::u16string&, int) { return 0; }
int IWabDB::SetDefaultFolder(std::u16string, int) { return 0; }
int IWabDB::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) { return 0; }
int IWabDB::GetInternetIdList(std::set<std::u16string>&) { return 0; }
int IWabDB::GetInternetIdCount(std::u16string, std::uint32_t&) { return 0; }
int IWabDB::MoveTo(ISynchronizableItem*, std::u16string) { return 0; }
int IWabDB::ResolvePath(std::u16string, std::u16string&) { return 0; }
int IWabDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) { return 0; }
int IWabDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) { return 0; }

int IWabDB::GetType() {
    return kAddressBookSourceType;
}

int IWabDB::CastItemType(DWORD* kind, ULONG* objectType) {
    static constexpr struct {
        DWORD kind;
        ULONG type;
    } kTable[] = {{8, MAPI_ABCONT}, {4, MAPI_MAILUSER}, {2048, MAPI_DISTLIST}};
    if (*kind == 0 && *objectType != 0) {
        for (const auto& row : kTable)
            if (row.type == *objectType) {
                *kind = row.kind;
                return 0;
            }
        return kBadParameter;
    }
    if (*kind != 0 && *objectType == 0) {
        for (const auto& row : kTable)
            if (row.kind == *kind) {
                *objectType = row.type;
                return 0;
            }
        return kBadParameter;
    }
    // Both sides zero or both set: nothing is converted, and a pair that disagrees, such as 8 with
    // MAPI_MAILUSER, also returns 0 unchanged.
    return 0;
}

} // namespace tvnDB
