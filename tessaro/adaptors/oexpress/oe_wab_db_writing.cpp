// The Outlook Express address book: creating, changing and removing
// contacts, groups with their members, and folders.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "platform/wab/wab.h"
#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/dest_item.h"
#include "platform/text/format.h"
#include "tessaro/toolbox/trace_log.h"

#include <atomic>
#include <memory>

namespace tvnDB {

using tvnItem::CContactItem;
using tvnItem::CDestItem;
using tvnItem::CDistributionList;

namespace {

// As a parent id this text counts as no parent: GetNewEntryFromFolder clears it, which sends the
// new entry to the default contacts folder.
constexpr char16_t kShareFolderId[] = u"SHAREFOLDER";
// RemoveAllItem treats this id like an empty one or the default folder's id: the whole book is
// meant, not a single container.
constexpr char16_t kEveryFolderId[] = u"ALL";
constexpr DWORD kEntryKinds = tvnItem::kKindContact | tvnItem::kKindDistributionList;
// Removal modes: 1 keeps a folder that still holds entries.
constexpr DWORD kRemoveOnlyEmpty = 1;
// RemoveFolder tests for kRemoveOnlyEmpty alone, so this value, like others that differ from 1,
// deletes the folder without looking at its count of entries.
constexpr DWORD kRemoveWithContents = 3;
// UpdateItem returns 0 for this mode before it looks at the item's kind, but after the checks for
// an open book and a null item.
constexpr DWORD kUpdateNothing = 2;

// Counts the unnamed groups of the whole run, as their names show.
std::atomic<int> unnamedGroups{0};

// Deletes its item when the scope ends, on early returns too. Copying is disabled because two
// copies would delete the same item twice. A null item is allowed, since deleting null does
// nothing.
struct OwnedItem {
    explicit OwnedItem(ISynchronizableItem* item) : item(item) {}
    ~OwnedItem() { delete item; }
    OwnedItem(const OwnedItem&) = delete;
    OwnedItem& operator=(const OwnedItem&) = delete;
    ISynchronizableItem* item;
};

// Compares position by position, so the order counts: stored A, B against wanted B, A is a
// difference and makes ReplaceMembers write the list again. Ids are left out of the comparison.
bool SameMembers(const std::vector<CDestItem>& stored, const std::vector<CDestItem>& wanted) {
    if (stored.size() != wanted.size())
        return false;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].GetcDisplayName() != wanted[i].GetcDisplayName() ||
            stored[i].GetcSMTPAdress() != wanted[i].GetcSMTPAdress() ||
            stored[i].GetcAdressType() != wanted[i].GetcAdressType())
            return false;
    }
    return true;
}

// New entries come from the container's creation template, as the library
// makes them; a container without one is given no template.
HRESULT CreateFromTemplate(IABContainer* container, ULONG templateTag, ULONG createFlags,
                           IMAPIProp** entry) {
    auto tags = MakeTags(templateTag);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    // The return code is not looked at here; whether FindValue finds the template id decides which
    // CreateEntry call is made.
    container->GetProps(tags.get(), MAPI_UNICODE, &count, values.put());
    const SPropValue* found = FindValue(values.get(), count, templateTag);
    if (found == nullptr)
        return container->CreateEntry(0, nullptr, createFlags, entry);
    // The template id points into the buffer held by values, so that buffer has to stay alive
    // until CreateEntry returns.
    return container->CreateEntry(found->Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(found->Value.bin.lpb), createFlags,
                                  entry);
}

} // namespace

// Picks the insert method by the item's own kind. Each of those methods checks the kind again with
// a dynamic_cast and returns 0, writing nothing, if the class does not match.
int COutlookExpressWabDB::InsertItem(ISynchronizableItem* item) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindContact:
        return InsertContact(item);
    case tvnItem::kKindDistributionList:
        return InsertDistributionList(item);
    case tvnItem::kKindFolder:
        return InsertFolder(item);
    default:
        return 0;
    }
}

// A return of 0 means the question was answered, not that the container can be changed; callers
// have to read the flag as well. A container that reports no flags counts as not modifiable.
int COutlookExpressWabDB::IsFolderModifiable(IABContainer* container, bool& modifiable) {
    modifiable = false;
    auto tags = MakeTags(PR_CONTAINER_FLAGS);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    const HRESULT result = container->GetProps(tags.get(), MAPI_UNICODE, &count, values.put());
    if (FAILED(result))
        return result;
    const SPropValue* flags = FindValue(values.get(), count, PR_CONTAINER_FLAGS);
    if (flags == nullptr)
        return 0;
    // The order of the two tests matters when both bits are set: the second one runs last and the
    // answer is true.
    if (flags->Value.l & AB_UNMODIFIABLE)
        modifiable = false;
    if (flags->Value.l & AB_MODIFIABLE)
        modifiable = true;
    return 0;
}

// parentId goes in as the wanted folder and comes out as the one really used, so callers copy it
// back to their item. A return of 0 with a null entry means the folder takes no new entries, which
// callers must test for separately.
int COutlookExpressWabDB::GetNewEntryFromFolder(IMAPIProp** entry, DWORD kind,
                                                std::u16string& parentId) {
    *entry = nullptr;
    if (!isOpen())
        return kNotOpen;
    if (parentId == kShareFolderId)
        parentId.clear();
    MapiObject<IUnknown> container;
    int result = OpenEntry(parentId, tvnItem::kKindFolder, 0, container.put());
    // The default contacts folder steps in both when no parent was given and when the given one
    // cannot be opened, for example because it has since been deleted. Only a failure to open the
    // default folder itself is returned.
    if (parentId.empty() || result != 0) {
        GetDefaultFolder(parentId, kDefaultContacts);
        result = OpenEntry(parentId, tvnItem::kKindFolder, 0, container.put());
        if (result != 0)
            return result;
    }
    auto* folder = AsInterface<IABContainer>(container.get());
    bool modifiable = false;
    if (int checked = IsFolderModifiable(folder, modifiable))
        return checked;
    if (!modifiable)
        return 0;
    return kind == tvnItem::kKindDistributionList ? CreateGroup(folder, entry)
                                                  : CreateContact(folder, entry);
}

// The new entry is not saved here: InsertContact first fills in its properties and then saves it.
// This differs from CreateGroup, which saves before it returns.
int COutlookExpressWabDB::CreateContact(IABContainer* container, IMAPIProp** entry) {
    // The strict check refuses a second entry of a name the container holds
    // rather than replacing the one there.
    const HRESULT result =
        CreateFromTemplate(container, PR_DEF_CREATE_MAILUSER, CREATE_CHECK_DUP_STRICT, entry);
    if (result != S_OK)
        *entry = nullptr;
    return result;
}

// Hands back a group that is already typed and saved once. If typing or saving fails, the entry is
// released here and the pointer cleared, so the caller has nothing to release after an error.
int COutlookExpressWabDB::CreateGroup(IABContainer* container, IMAPIProp** entry) {
    HRESULT result = CreateFromTemplate(container, PR_DEF_CREATE_DL, CREATE_CHECK_DUP_STRICT, entry);
    if (result != S_OK) {
        *entry = nullptr;
        return result;
    }
    SPropValue type{};
    type.ulPropTag = PR_OBJECT_TYPE;
    type.Value.l = MAPI_DISTLIST;
    result = (*entry)->SetProps(1, &type, nullptr);
    if (result != S_OK) {
        TraceWrite(10, u"COutlookExpressWabDB::SetProps FAILED! <0x%.08x>", result);
    } else {
        // KEEP_OPEN_READWRITE leaves the object usable after the save; InsertDistributionList goes
        // on to write the name and address type through the same pointer.
        result = (*entry)->SaveChanges(KEEP_OPEN_READWRITE);
        if (result != S_OK)
            TraceWrite(10, u"COutlookExpressWabDB::SaveChanges FAILED! <0x%.08x>", result);
    }
    if (result != S_OK) {
        (*entry)->Release();
        *entry = nullptr;
    }
    return result;
}

// Runs in a fixed order: create the entry, write its properties, save, then read the id and
// modification date back into the item. Each step runs only if the one before it succeeded.
int COutlookExpressWabDB::InsertContact(ISynchronizableItem* item) {
    auto* contact = dynamic_cast<CContactItem*>(item);
    if (contact == nullptr)
        return 0;
    std::u16string parentId = item->GetcIdParent();
    MapiObject<IMAPIProp> entry;
    int result = GetNewEntryFromFolder(entry.put(), tvnItem::kKindContact, parentId);
    if (result != 0)
        return result;
    // A container that takes no new entry: nothing is written, and that is a failure.
    if (!entry)
        return MAPI_E_NO_ACCESS;
    // The folder may have been replaced by the default one, so the item is told where it really
    // went.
    item->SetcIdParent(parentId);
    // A contact without a subject gets one from its names: "Ann" and "Lee" give "Ann Lee". This
    // changes the caller's item, and it has to come before the properties are written for the
    // entry to carry it.
    if (contact->GetcSubject().empty() &&
        !(contact->GetcFirstName().empty() && contact->GetcLastName().empty()))
        contact->SetcSubject(contact->GetcFirstName() + u" " + contact->GetcLastName());
    result = SetAllMailUserProps(item, entry.get());
    if (result == 0)
        result = entry->SaveChanges(KEEP_OPEN_READWRITE);
    if (result == 0)
        result = SetIdAndLastModDate(item, entry.get());
    TraceWrite(30, u"COutlookExpressWabDB::InsertContact OUT <0x%.08x>", result);
    return result;
}

// Creates the group, names it, saves it, and only then adds the members, because CreateMember
// opens the group by the id that the save and SetIdAndLastModDate provide. If a member fails, the
// group stays in the book and the item keeps its id, while the error is returned.
int COutlookExpressWabDB::InsertDistributionList(ISynchronizableItem* item) {
    auto* group = dynamic_cast<CDistributionList*>(item);
    if (group == nullptr)
        return 0;
    // fetch_add returns the value before the increment, so the first unnamed group of a run is
    // Name_listcontact0 and the next Name_listcontact1. Being atomic, the counter gives concurrent
    // calls different numbers.
    if (group->GetcName().empty())
        group->SetcName(platform::Format(u"Name_listcontact%d", unnamedGroups.fetch_add(1)));
    std::u16string parentId = item->GetcIdParent();
    MapiObject<IMAPIProp> entry;
    // Whatever went wrong, including a name refused by the strict duplicate check, reaches the
    // caller as this one code.
    if (GetNewEntryFromFolder(entry.put(), tvnItem::kKindDistributionList, parentId) != 0)
        return kOeWabNoContainer;
    if (!entry)
        return MAPI_E_NO_ACCESS;
    item->SetcIdParent(parentId);
    // The property values hold bare pointers to these two strings, which therefore have to outlive
    // the WriteProps call.
    std::u16string type = u"MAPIPDL";
    std::u16string name = group->GetcName();
    SPropValue values[2]{};
    values[0].ulPropTag = PR_ADDRTYPE_W;
    values[0].Value.lpszW = type.data();
    values[1].ulPropTag = PR_DISPLAY_NAME_W;
    values[1].Value.lpszW = name.data();
    HRESULT result = WriteProps(entry.get(), 2, values);
    if (FAILED(result))
        return result;
    result = entry->SaveChanges(FORCE_SAVE);
    if (result == S_OK)
        result = SetIdAndLastModDate(item, entry.get());
    // Released here so that this object is no longer held when CreateMember opens the same group
    // for modification.
    entry.reset();
    if (result != S_OK)
        return result;
    result = CreateMember(item->GetcId(), group->GetcDestList(), CREATE_CHECK_DUP_LOOSE);
    // Adding members changes the group: the stamp it carries is the one after them.
    MapiObject<IUnknown> saved;
    if (OpenEntry(item->GetcId(), tvnItem::kKindDistributionList, 0, saved.put()) == 0)
        SetIdAndLastModDate(item, AsInterface<IMAPIProp>(saved.get()));
    return result;
}

// Turns each member into a one-off entry id, made from name, address type and address, and creates
// an entry from it inside the group. The group must already be saved, since it is opened by its
// id.
int COutlookExpressWabDB::CreateMember(const std::u16string& groupId,
                                       const std::vector<CDestItem>& members, ULONG createFlags) {
    if (!isOpen())
        return kNotOpen;
    MapiObject<IUnknown> opened;
    int result = OpenEntry(groupId, tvnItem::kKindDistributionList, MAPI_MODIFY, opened.put());
    if (result != 0 || !opened)
        return result;
    auto* group = AsInterface<IDistList>(opened.get());
    // A member that failed stays reported, whatever the members after it do:
    // a group missing a member must not pass for written.
    int failed = 0;
    for (const CDestItem& member : members) {
        std::u16string name = member.GetcDisplayName();
        // Gaps are filled before the call: a missing type becomes SMTP, and a missing SMTP address
        // is replaced by the member's general address.
        std::u16string type = member.GetcAdressType().empty() ? u"SMTP" : member.GetcAdressType();
        std::u16string address =
            member.GetcSMTPAdress().empty() ? member.GetcAdress() : member.GetcSMTPAdress();
        // Wide texts: a name the ANSI code page cannot hold stays whole.
        ULONG size = 0;
        LPENTRYID oneOff = nullptr;
        result = cAddressBook->CreateOneOff(name.data(), type.data(), address.data(), MAPI_UNICODE,
                                            &size, &oneOff);
        if (result == S_OK) {
            MapiObject<IMAPIProp> added;
            result = group->CreateEntry(size, oneOff, createFlags, added.put());
            if (result == S_OK && added)
                result = added->SaveChanges(FORCE_SAVE);
            // CreateOneOff allocates this buffer and the caller has to free it. That is done
            // whether or not the group accepted the entry.
            FreeBuffer(oneOff);
        }
        // Only the first error is kept. With three members of which the second fails, the third is
        // still tried and the second's code is returned.
        if (FAILED(result) && failed == 0)
            failed = result;
    }
    return failed != 0 ? failed : result;
}

// Replaces the list as a whole rather than member by member: when it differs from the stored one,
// the old members are deleted and the wanted ones added. An identical list leaves the group
// untouched.
int COutlookExpressWabDB::ReplaceMembers(const std::u16string& groupId,
                                         const std::vector<CDestItem>& members) {
    CDistributionList stored;
    if (int result = ReadGroupMembers(stored, groupId))
        return result;
    if (SameMembers(stored.GetcDestList(), members))
        return 0;
    MapiObject<IUnknown> opened;
    int result = OpenEntry(groupId, tvnItem::kKindDistributionList, MAPI_MODIFY, opened.put());
    if (result != 0)
        return result;
    std::vector<CSBinary> ids;
    for (const CDestItem& member : stored.GetcDestList())
        ids.emplace_back(member.GetcId());
    // Calling front() on an empty vector is undefined, so a group that had no members skips the
    // deletion.
    if (!ids.empty()) {
        // DeleteEntries walks a plain array from the first element. This relies on the vector's
        // storage being contiguous and on CSBinary having exactly the layout of SBinary, so a
        // field added to that class would break it. The pointer is taken after the last
        // emplace_back, because growth moves the elements.
        ENTRYLIST list{static_cast<ULONG>(ids.size()), ids.front().AsSBinary()};
        result = AsInterface<IDistList>(opened.get())->DeleteEntries(&list, 0);
        if (FAILED(result))
            return result;
    }
    opened.reset();
    return CreateMember(groupId, members, CREATE_CHECK_DUP_LOOSE);
}

// A folder is made from the root container's group template and then given the container object
// type and the marker properties. The item's parent is recorded as the default contacts folder,
// although the entry is created in the root.
int COutlookExpressWabDB::InsertFolder(ISynchronizableItem* item) {
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    if (folder == nullptr)
        return 0;
    // A folder without a name takes the item's id text as its display name.
    std::u16string name = folder->GetcNom().empty() ? item->GetcId() : folder->GetcNom();
    folder->SetcItemType(tvnItem::kKindContact);
    std::u16string parentId;
    GetDefaultFolder(parentId, kDefaultContacts);
    item->SetcIdParent(parentId);
    MapiObject<IUnknown> opened;
    int result = OpenEntry(u"", tvnItem::kKindFolder, MAPI_MODIFY, opened.put());
    if (result != 0)
        return result;
    auto* root = AsInterface<IABContainer>(opened.get());
    auto templateTag = MakeTags(PR_DEF_CREATE_DL);
    ULONG count = 0;
    MapiAllocation<SPropValue> templateValue;
    result = root->GetProps(templateTag.get(), MAPI_UNICODE, &count, templateValue.put());
    const SPropValue* templateId = FindValue(templateValue.get(), count, PR_DEF_CREATE_DL);
    // Unlike CreateFromTemplate, this does not go on without a template. GetProps can succeed and
    // still lack the value, so a success code is replaced with an error here.
    if (templateId == nullptr)
        return FAILED(result) ? result : MAPI_E_NOT_FOUND;
    MapiObject<IMAPIProp> entry;
    result = root->CreateEntry(templateId->Value.bin.cb,
                               reinterpret_cast<LPENTRYID>(templateId->Value.bin.lpb),
                               CREATE_CHECK_DUP_STRICT, entry.put());
    if (result != S_OK)
        return result;
    std::u16string marker = kOeWabFolderMarkerValue;
    SBinary emptyMember{0, nullptr};
    // The array points at name, emptyMember and marker, which all have to live until SetProps
    // returns.
    SPropValue values[5]{};
    values[0].ulPropTag = PR_DISPLAY_NAME_W;
    values[0].Value.lpszW = name.data();
    values[1].ulPropTag = PR_OBJECT_TYPE;
    values[1].Value.l = MAPI_ABCONT;
    values[2].ulPropTag = kOeWabMemberListTag;
    values[2].Value.MVbin = {1, &emptyMember};
    values[3].ulPropTag = kOeWabFolderMarkerNumber;
    values[3].Value.l = 0;
    values[4].ulPropTag = kOeWabFolderMarkerText;
    values[4].Value.lpszW = marker.data();
    result = entry->SetProps(5, values, nullptr);
    // A folder of that name already there is another folder: the new one is
    // refused, not merged into it.
    if (result == S_OK)
        result = entry->SaveChanges(FORCE_SAVE);
    // The new folder's id is its own entry id, never a folder found by name.
    if (result == S_OK)
        result = SetIdAndLastModDate(item, entry.get());
    // Both objects came from the address book as it is now open, so they are let go before
    // ReopenWab runs.
    entry.reset();
    opened.reset();
    if (result != S_OK)
        return result;
    return ReopenWab();
}

// storedId names the entry to change and may differ from the id the item carries; the update
// methods set it on the item.
int COutlookExpressWabDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId,
                                     DWORD mode) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    if (mode == kUpdateNothing)
        return 0;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindContact:
    case tvnItem::kKindDistributionList:
        return UpdateEntry(item, storedId);
    case tvnItem::kKindFolder:
        return RenameFolder(item, storedId);
    default:
        return 0;
    }
}

// Writes the item over the stored entry, saves, and for a group brings the members in line. The
// entry is then opened again so that the item gets the modification date that follows these
// writes.
int COutlookExpressWabDB::UpdateEntry(ISynchronizableItem* item, const std::u16string& id) {
    const auto kind = static_cast<DWORD>(item->GetcObjectType());
    MapiObject<IUnknown> opened;
    int result = OpenEntry(id, kind, MAPI_MODIFY, opened.put());
    if (result != 0)
        return result;
    auto* entry = AsInterface<IMAPIProp>(opened.get());
    auto* group = dynamic_cast<CDistributionList*>(item);
    if (group != nullptr) {
        std::u16string name = group->GetcName();
        SPropValue value{};
        value.ulPropTag = PR_DISPLAY_NAME_W;
        value.Value.lpszW = name.data();
        // An empty group name leaves the stored name as it is and counts as success, so the
        // members are still updated.
        result = name.empty() ? S_OK : WriteProps(entry, 1, &value);
    } else {
        result = SetAllMailUserProps(item, entry);
    }
    if (result == 0)
        result = entry->SaveChanges(FORCE_SAVE);
    // ReplaceMembers opens the group itself, so this object is released first.
    opened.reset();
    // A group's members are its content: they are written like its name.
    if (result == 0 && group != nullptr)
        result = ReplaceMembers(id, group->GetcDestList());
    // Set before the error check, so the item refers to the stored entry even when the update
    // failed.
    item->SetcId(id);
    if (result != 0)
        return result;
    // If this second opening fails, the update still returns 0, as the data has been written; the
    // item just keeps its earlier date.
    if (OpenEntry(id, kind, 0, opened.put()) == 0)
        result = SetIdAndLastModDate(item, AsInterface<IMAPIProp>(opened.get()));
    return result;
}

// A folder keeps its entry id and its entries when it is renamed.
int COutlookExpressWabDB::RenameFolder(ISynchronizableItem* item, const std::u16string& id) {
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    if (folder == nullptr)
        return 0;
    // When IsDefaultFolder returns 0, nothing is written: the item takes the given id and is
    // looked up in the book through SearchItem instead.
    if (IsDefaultFolder(id) == 0) {
        item->SetcId(id);
        int found = 0;
        return SearchItem(item, found, kDetailFull);
    }
    MapiObject<IUnknown> opened;
    int result = OpenEntry(id, tvnItem::kKindFolder, MAPI_MODIFY, opened.put());
    if (result != 0)
        return result;
    auto* entry = AsInterface<IMAPIProp>(opened.get());
    std::u16string name = folder->GetcNom();
    // Without a new name the write is skipped, yet the date is still read and the book reopened.
    if (!name.empty()) {
        SPropValue value{};
        value.ulPropTag = PR_DISPLAY_NAME_W;
        value.Value.lpszW = name.data();
        result = WriteProps(entry, 1, &value);
        if (result == S_OK)
            result = entry->SaveChanges(FORCE_SAVE);
    }
    if (result == S_OK)
        result = SetIdAndLastModDate(item, entry);
    // Comes after SetIdAndLastModDate, so the id passed in is the one the item ends up with.
    item->SetcId(id);
    opened.reset();
    if (result != S_OK)
        return result;
    return ReopenWab();
}

// Deletes one id per call and stops at the first result other than S_OK, warnings included. With
// three ids of which the second fails, the first is gone and the third untouched. RemoveItem
// depends on the warning being passed through.
int COutlookExpressWabDB::RemoveEntries(const std::u16string& containerId,
                                        const std::vector<std::u16string>& ids) {
    if (ids.empty())
        return 0;
    MapiObject<IUnknown> opened;
    int result = OpenEntry(containerId, tvnItem::kKindFolder, MAPI_MODIFY, opened.put());
    if (result != 0)
        return result;
    for (const std::u16string& id : ids) {
        CSBinary entryId(id);
        // The list points into entryId, which has to live until DeleteEntries returns.
        ENTRYLIST list{1, entryId.AsSBinary()};
        result = AsInterface<IABContainer>(opened.get())->DeleteEntries(&list, 0);
        if (result != S_OK)
            return result;
    }
    return 0;
}

// Looks the folder up in the book first and works from that copy, so the count of entries comes
// from the store and the caller's item is not altered.
int COutlookExpressWabDB::RemoveFolder(ISynchronizableItem* item, DWORD mode) {
    const std::u16string id = item->GetcId();
    if (!IsEntryIdText(id))
        return kSearchNotFound;
    OwnedItem stored(CreateItemByType(tvnItem::kKindFolder));
    stored.item->SetcId(id);
    // Starts as not found, so a search that returns 0 without setting it is not taken for a hit.
    int found = kSearchNotFound;
    if (int result = SearchItem(stored.item, found, kDetailFull))
        return result;
    if (found != kSearchFound)
        return kSearchNotFound;
    if (mode == kRemoveOnlyEmpty &&
        static_cast<tvnItem::CFolder*>(stored.item)->GetcNbSubItems() != 0)
        return kOeWabNotEmpty;
    // The whole entry id: the last bytes alone may name another entry.
    int result = RemoveEntries(u"", {id});
    if (result != 0)
        return result;
    return ReopenWab();
}

int COutlookExpressWabDB::RemoveItem(ISynchronizableItem* item, DWORD mode) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    // The default folder is refused whatever the mode, before the kind is even looked at.
    if (item->GetcId() == cDefaultFolderId)
        return kOeWabNotEmpty;
    const auto kind = static_cast<DWORD>(item->GetcObjectType());
    if (kind == tvnItem::kKindFolder)
        return RemoveFolder(item, mode);
    if ((kind & kEntryKinds) == 0)
        return 0;
    if (!IsEntryIdText(item->GetcId()))
        return kSearchNotFound;
    // The default container deletes a folder given its id with everything
    // in it: an id must name an entry of the item's own kind.
    MapiObject<IUnknown> entry;
    // Only a kind mismatch stops the removal here. Other errors from opening are left for
    // RemoveEntries to report.
    if (OpenEntry(item->GetcId(), kind, 0, entry.put()) == kOeWabWrongKind)
        return kOeWabWrongKind;
    entry.reset();
    // Through the default container an entry goes wherever it is kept and
    // from every folder that shows it; the caller's parent id may be stale.
    const int result = RemoveEntries(cDefaultFolderId, {item->GetcId()});
    // A single id was passed, so partial completion means that this one entry was not deleted, and
    // it is reported as not found.
    return result == MAPI_W_PARTIAL_COMPLETION ? kSearchNotFound : result;
}

// Wraps the id in a temporary item and leaves the other checks to the overload above. A kind for
// which no item can be created is reported as a missing argument, even if the book is closed.
int COutlookExpressWabDB::RemoveItem(std::u16string id, DWORD kind, DWORD mode) {
    OwnedItem item(CreateItemByType(kind));
    if (item.item == nullptr)
        return kMissingArgument;
    item.item->SetcId(id);
    return RemoveItem(item.item, mode);
}

// Removes the entries of the asked kinds from one container.
int COutlookExpressWabDB::EmptyFolder(DWORD kindMask, const std::u16string& folderId) {
    // Drops the folder bit: a mask that asks for folders alone leaves nothing to do here.
    const DWORD entries = kindMask & kEntryKinds;
    if (entries == 0)
        return 0;
    ItemList listed;
    int result = GetContactList(listed, folderId, kDetailIdentity, entries);
    // The ids are copied out because FreeList ends the use of the listed items. Deletion starts
    // after the listing is complete, so it cannot disturb it.
    std::vector<std::u16string> ids;
    for (ISynchronizableItem* item : listed)
        ids.push_back(item->GetcId());
    FreeList(listed);
    if (result == 0)
        result = RemoveEntries(folderId, ids);
    return result;
}

// For the whole book, goes folder by folder and finishes with the default container. For a single
// container, its entries are removed and the container itself stays, even if the mask includes
// folders.
int COutlookExpressWabDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!isOpen())
        return kNotOpen;
    const bool everyFolder =
        parentId.empty() || parentId == kEveryFolderId || parentId == cDefaultFolderId;
    if (!everyFolder) {
        // Containers hold no containers here: only the entries go.
        return EmptyFolder(kindMask, parentId);
    }
    ItemList folders;
    int result = GetFolderList(folders, cDefaultFolderId, 0);
    // Plain id texts are kept rather than open objects, because RemoveFolder reopens the address
    // book in the middle of the loop below.
    std::vector<std::u16string> folderIds;
    for (ISynchronizableItem* folder : folders)
        folderIds.push_back(folder->GetcId());
    FreeList(folders);
    for (const std::u16string& folderId : folderIds) {
        if (result != 0)
            break;
        // Checked between folders, so a cancel takes effect before the next one starts; what was
        // already removed stays removed.
        if (isInCancelState())
            return kOeWabCancelled;
        result = EmptyFolder(kindMask, folderId);
        // After an error, continue leads to the test at the top of the loop, which ends it and
        // keeps the code.
        if (result != 0 || (kindMask & tvnItem::kKindFolder) == 0)
            continue;
        // A folder goes when nothing the caller keeps is left in it.
        int left = 0;
        // With a mask of contacts and folders, a folder that still holds one group has a count of
        // 1 and stays.
        GetFolderSubItemsCount(folderId, left);
        if (left != 0)
            continue;
        OwnedItem folder(CreateItemByType(tvnItem::kKindFolder));
        folder.item->SetcId(folderId);
        // The count was just tested, so the mode that skips RemoveFolder's own emptiness check is
        // used.
        result = RemoveFolder(folder.item, kRemoveWithContents);
    }
    // Reached only when the folders went through without an error; it removes the asked entries
    // that the default container still lists.
    if (result == 0)
        result = EmptyFolder(kindMask, cDefaultFolderId);
    return result;
}

} // namespace tvnDB
