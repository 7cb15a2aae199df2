// The address-book source: entries to items and back, folders, listings and search.

#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tvnDB {

using tvnItem::CContactItem;
using tvnItem::CDestItem;
using tvnItem::CDistributionList;
using tvnItem::CSuperItem;

namespace {

// The order matters: the first four columns also form the short set, which is enough to tell an
// entry's kind, date, id and name. Add new columns after them. Text tags are given in the 8-bit
// form, and GetContentsMapiTable changes them for containers that take wide text.
constexpr ULONG kFullColumns[] = {
    PR_OBJECT_TYPE, PR_LAST_MODIFICATION_TIME, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_GIVEN_NAME_A,
    PR_SURNAME_A, PR_COMMENT_A, PR_EMAIL_ADDRESS_A, PR_ADDRTYPE_A, PR_SMTP_ADDRESS_A,
    PR_CONTACT_EMAIL_ADDRESSES_A, PR_CONTACT_ADDRTYPES_A, PR_MOBILE_TELEPHONE_NUMBER_A,
    PR_BUSINESS_TELEPHONE_NUMBER_A, PR_HOME_TELEPHONE_NUMBER_A, PR_COUNTRY_A, PR_LOCALITY_A,
    PR_STATE_OR_PROVINCE_A, PR_POSTAL_CODE_A, PR_STREET_ADDRESS_A, PR_HOME_ADDRESS_COUNTRY_A,
    PR_HOME_ADDRESS_CITY_A, PR_HOME_ADDRESS_STATE_OR_PROVINCE_A, PR_HOME_ADDRESS_POSTAL_CODE_A,
    PR_HOME_ADDRESS_STREET_A, PR_PRIMARY_FAX_NUMBER_A, PR_TITLE_A, PR_PERSONAL_HOME_PAGE_A,
    PR_COMPANY_NAME_A};
constexpr ULONG kFullColumnCount = sizeof(kFullColumns) / sizeof(kFullColumns[0]);
// Counts from the start of kFullColumns, so it must change together with the order there.
constexpr ULONG kShortColumnCount = 4;
// The column-set value that asks GetContentsMapiTable for the short row. Any other value gets the
// full one.
constexpr int kShortColumnSet = 3;
constexpr int kSharedContactsMessage = 1600;
// The kind handed to GetDefaultFolder to get the personal address book.
constexpr int kDefaultContactKind = 9;

using ContactSetter = int (CContactItem::*)(const std::u16string&);
using ContactGetter = const std::u16string& (CContactItem::*)() const;

// Ties one property to its setter and getter, so that one table row serves both FillContact and
// SetAllMailUserProps. The width in the tag does not matter: reading compares property ids only,
// and writing picks the width itself.
struct ContactField {
    ULONG tag;
    ContactSetter set;
    ContactGetter get;
};

// The fields both directions share, in reading order.
const ContactField kContactFields[] = {
    {PR_MOBILE_TELEPHONE_NUMBER_A, &CContactItem::SetcCellularPhone, &CContactItem::GetcCellularPhone},
    {PR_HOME_TELEPHONE_NUMBER_A, &CContactItem::SetcHomeTelephone, &CContactItem::GetcHomeTelephone},
    {PR_COMPANY_NAME_A, &CContactItem::SetcCompany, &CContactItem::GetcCompany},
    {PR_LOCALITY_A, &CContactItem::SetcOfficeCity, &CContactItem::GetcOfficeCity},
    {PR_COUNTRY_A, &CContactItem::SetcOfficeCountry, &CContactItem::GetcOfficeCountry},
    {PR_STATE_OR_PROVINCE_A, &CContactItem::SetcOfficeState, &CContactItem::GetcOfficeState},
    {PR_BUSINESS_TELEPHONE_NUMBER_A, &CContactItem::SetcOfficeTelephone, &CContactItem::GetcOfficeTelephone},
    {PR_POSTAL_CODE_A, &CContactItem::SetcOfficeZipcode, &CContactItem::GetcOfficeZipcode},
    {PR_STREET_ADDRESS_A, &CContactItem::SetcOfficeStreet, &CContactItem::GetcOfficeStreet},
    {PR_TITLE_A, &CContactItem::SetcTitle, &CContactItem::GetcTitle},
};

// Read back where present; an Outlook address book does not take them.
const ContactField kReadOnlyFields[] = {
    {PR_HOME_ADDRESS_CITY_A, &CContactItem::SetcHomeCity, &CContactItem::GetcHomeCity},
    {PR_HOME_ADDRESS_COUNTRY_A, &CContactItem::SetcHomeCountry, &CContactItem::GetcHomeCountry},
    {PR_HOME_ADDRESS_STATE_OR_PROVINCE_A, &CContactItem::SetcHomeState, &CContactItem::GetcHomeState},
    {PR_HOME_ADDRESS_POSTAL_CODE_A, &CContactItem::SetcHomeZipcode, &CContactItem::GetcHomeZipcode},
    {PR_HOME_ADDRESS_STREET_A, &CContactItem::SetcHomeStreet, &CContactItem::GetcHomeStreet},
    {PR_PRIMARY_FAX_NUMBER_A, &CContactItem::SetcFax, &CContactItem::GetcFax},
    {PR_PERSONAL_HOME_PAGE_A, &CContactItem::SetcWebpage, &CContactItem::GetcWebpage},
};

// Text of the first property with that property id, either width.
std::u16string TextById(const SPropValue* values, ULONG count, ULONG tag) {
    // Tags are compared without their type, so a caller asking with the 8-bit tag also finds the
    // wide value.
    for (ULONG i = 0; i < count; ++i) {
        if (PROP_ID(values[i].ulPropTag) != PROP_ID(tag))
            continue;
        const ULONG type = PROP_TYPE(values[i].ulPropTag);
        if (type == PT_UNICODE || type == PT_STRING8)
            return TextOf(&values[i]);
        // The property is there but is no text, as when a table puts an error value in place of a
        // missing column. That counts as empty, and the search does not go on.
        return {};
    }
    return {};
}

// The note without the line end the address book appends; only a real
// trailing CRLF goes, so that a note of any other ending keeps its text.
std::u16string NoteText(const SPropValue* values, ULONG count) {
    // For example "Note" followed by CRLF comes back as "Note", while "Note" followed by a lone
    // line feed stays as it is.
    std::u16string note = TextById(values, count, PR_BODY_A);
    if (note.size() >= 2 && note.ends_with(u"\r\n"))
        note.resize(note.size() - 2);
    return note;
}

// The first three values of a multi-valued text, either width: a wide
// column must not lose the second and third addresses.
std::vector<std::u16string> FirstThreeTexts(const SPropValue* values, ULONG count, ULONG tag) {
    // The result has exactly three elements whatever the entry holds, so callers may index 0 to 2
    // unchecked. Two stored values a and b give a, b and an empty text; a missing property gives
    // three empty ones.
    std::vector<std::u16string> texts(3);
    for (ULONG i = 0; i < count; ++i) {
        if (PROP_ID(values[i].ulPropTag) != PROP_ID(tag))
            continue;
        // The type is tested inside the loop together with the value count, since the count sits
        // in a different union member for each width. Any other type, an error value included,
        // leaves the texts empty.
        const ULONG type = PROP_TYPE(values[i].ulPropTag);
        for (ULONG n = 0; n < 3; ++n) {
            if (type == PT_MV_STRING8 && n < values[i].Value.MVszA.cValues)
                texts[n] = FromAnsi(values[i].Value.MVszA.lppszA[n]);
            if (type == PT_MV_UNICODE && n < values[i].Value.MVszW.cValues)
                texts[n] = reinterpret_cast<const char16_t*>(values[i].Value.MVszW.lppszW[n]);
        }
        break;
    }
    return texts;
}

// Returns 0 when the entry has no modification time. FillContact takes 0 as unknown and then
// leaves a contact's date alone.
std::int64_t TimeOf(const SPropValue* values, ULONG count) {
    const SPropValue* value = FindValue(values, count, PR_LAST_MODIFICATION_TIME);
    if (value == nullptr)
        return 0;
    std::int64_t seconds = 0;
    FileTimePartsToTime64(value->Value.ft.dwLowDateTime, value->Value.ft.dwHighDateTime, seconds);
    return seconds;
}

// Writes one text in the wide form and falls back to the 8-bit form where
// the entry refuses wide text; an empty text removes the property instead of
// storing a blank.
HRESULT WriteText(IMAPIProp* entry, ULONG tag, const std::u16string& text) {
    if (text.empty()) {
        // Names both widths, because the property may have been stored in either.
        auto tags = MakeTags(CHANGE_PROP_TYPE(tag, PT_UNICODE), CHANGE_PROP_TYPE(tag, PT_STRING8));
        return entry->DeleteProps(tags.get(), nullptr);
    }
    SPropValue value{};
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_UNICODE);
    // SPropValue wants a pointer to writable text, so a copy is made. It has to live until
    // SetProps has returned.
    std::u16string wide = text;
    value.Value.lpszW = reinterpret_cast<LPWSTR>(wide.data());
    MapiAllocation<SPropProblemArray> problems;
    HRESULT result = entry->SetProps(1, &value, problems.put());
    if (result != S_OK)
        return result;
    // SetProps can return S_OK and still refuse the property. The refusal then stands only in the
    // problem array, which is why that is asked for.
    if (!problems || problems->cProblem == 0)
        return S_OK;
    // Only a refusal of the width is worth a second try. Any other problem becomes the result.
    if (problems->aProblem[0].scode != MAPI_E_BAD_CHARWIDTH)
        return problems->aProblem[0].scode;
    std::string narrow = ToAnsi(text);
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_STRING8);
    value.Value.lpszA = narrow.data();
    return entry->SetProps(1, &value, nullptr);
}

// Writes a multi-valued text, wide where the entry takes it; no values
// removes the property.
HRESULT WriteTexts(IMAPIProp* entry, ULONG tag, std::vector<std::u16string> texts) {
    if (texts.empty()) {
        // As with a single text, either width may be stored, so both are named.
        auto tags = MakeTags(CHANGE_PROP_TYPE(tag, PT_MV_UNICODE), CHANGE_PROP_TYPE(tag, PT_MV_STRING8));
        return entry->DeleteProps(tags.get(), nullptr);
    }
    // These pointers lead into the strings of texts, a by-value parameter that stays unchanged
    // until SetProps has copied from it.
    std::vector<LPWSTR> wide;
    for (auto& text : texts)
        wide.push_back(reinterpret_cast<LPWSTR>(text.data()));
    SPropValue value{};
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_MV_UNICODE);
    value.Value.MVszW = {static_cast<ULONG>(wide.size()), wide.data()};
    MapiAllocation<SPropProblemArray> problems;
    HRESULT result = entry->SetProps(1, &value, problems.put());
    if (result != S_OK || !problems || problems->cProblem == 0)
        return result;
    // The same rule as in WriteText: only a refused width leads to the 8-bit form.
    if (problems->aProblem[0].scode != MAPI_E_BAD_CHARWIDTH)
        return problems->aProblem[0].scode;
    std::vector<std::string> narrow;
    for (const auto& text : texts)
        narrow.push_back(ToAnsi(text));
    // Pointers are collected only after the last string is in place. Growing the vector moves its
    // strings, and a short string keeps its characters inside itself, so a pointer taken earlier
    // would dangle.
    std::vector<LPSTR> pointers;
    for (auto& text : narrow)
        pointers.push_back(text.data());
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_MV_STRING8);
    value.Value.MVszA = {static_cast<ULONG>(pointers.size()), pointers.data()};
    return entry->SetProps(1, &value, nullptr);
}

// The slots up to the last one in use; an empty slot before it keeps its
// place, so that each address reads back into its own slot.
std::vector<std::u16string> SlotsInUse(std::vector<std::u16string> slots) {
    // The slots "", "b", "" become "", "b". Three empty slots become an empty vector, which makes
    // WriteTexts remove the property.
    while (!slots.empty() && slots.back().empty())
        slots.pop_back();
    return slots;
}

// A text property read through its stream, wide where the entry allows.
std::optional<std::u16string> LargeText(IMAPIProp* entry, ULONG id) {
    // Takes a property id, not a tag, and tries the wide form first. If neither width can be
    // opened as a stream the result is nullopt, which the caller can tell from an empty text.
    for (ULONG type : {PT_UNICODE, PT_STRING8}) {
        MapiObject<IStream> stream;
        if (FAILED(entry->OpenProperty(PROP_TAG(type, id), &IID_IStream, 0, 0,
                                       reinterpret_cast<LPUNKNOWN*>(stream.put()))) ||
            !stream)
            continue;
        std::string bytes;
        std::vector<char> buffer(65536);
        // The length is not asked for beforehand. Chunks are appended until a read brings nothing
        // more.
        for (;;) {
            ULONG read = 0;
            if (FAILED(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read)) || read == 0)
                break;
            bytes.append(buffer.data(), read);
        }
        // Going through c_str ends the text at its first null, as the wide branch does below.
        if (type == PT_STRING8)
            return FromAnsi(bytes.c_str());
        // Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2 characters.
        // The bytes are copied because a char buffer need not be aligned for char16_t.
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        // Cuts at the first null if the stream has one. Without one, find gives npos and substr
        // keeps the whole text.
        return text.substr(0, text.find(u'\0'));
    }
    return std::nullopt;
}

} // namespace

// Needs no open check of its own, since GetObjectList makes it. Entries are appended to the list,
// not put in place of its contents.
int CWABDB::GetContactList(SuperItemList& list, const std::u16string& folderId, int detail) {
    return GetObjectList(list, folderId, detail, tvnItem::kKindContact);
}

int CWABDB::GetDistributionListList(SuperItemList& list, const std::u16string& folderId,
                                    int detail) {
    return GetObjectList(list, folderId, detail, tvnItem::kKindDistributionList);
}

int CWABDB::GetAllRoot(SuperItemList& list) {
    return Guarded(u"GetAllRoot", [&]() -> int {
        // Checked before the mode, because the Outlook branch goes straight to the address-book
        // pointer.
        if (!open_)
            return kWabNotOpen;
        if (cMode == kWabModeLibrary)
            return GetAllRoot_OutlookExpress(list);
        if (cMode == kWabModeOutlook)
            return GetAllRoot_Outlook(list);
        return kWabBadParameter;
    });
}

int CWABDB::GetAllRoot_OutlookExpress(SuperItemList& list) {
    // The empty id passes GetFolderList's filter for the top level, so in library mode the roots
    // and the top folders are the same list.
    return GetFolderList(list, u"", 1);
}

// Builds the top level from the profile setting. The value 0 lists the library's own folders and
// adds the shared one, 1 gives the personal address book alone, and any other value adds nothing.
int CWABDB::GetFolderList_OutlookExpress(SuperItemList& list) {
    if (cUseOutlook == 0) {
        // An empty container id stands for the root. Asking for folders only makes
        // GetContentsMapiTable read the hierarchy and skip the contents.
        const int result =
            GetContentsMapiTable(list, u"", WAB_LOCAL_CONTAINERS, tvnItem::kKindFolder, kWabRootId, 1);
        // The shared folder is made up here and has no container in the library. Code that walks
        // the folder list must therefore skip its id before opening anything, as GetObjectList
        // does. It comes last, and is added even when the listing above failed.
        CSuperItem shared(tvnItem::kKindFolder);
        shared.SetcId(kWabShareFolderId);
        shared.SetcIdParent(kWabRootId);
        auto* folder = static_cast<tvnItem::CFolder*>(shared.GetItem());
        folder->SetcNom(LoadCatalogueString(kSharedContactsMessage));
        folder->SetcItemType(tvnItem::kKindContact);
        list.push_back(std::move(shared));
        return result;
    }
    if (cUseOutlook == 1) {
        std::u16string id;
        int result = GetDefaultFolder(id, kDefaultContactKind);
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        folder.SetcIdParent(kWabRootId);
        // No container is at hand, so FillFolder opens the one named by the id just set. That is
        // why the id must be set first and must not be empty.
        if (result == 0 && !id.empty())
            result = FillFolder(folder, static_cast<IABContainer*>(nullptr), u"");
        list.push_back(std::move(folder));
        return result;
    }
    return 0;
}

// Lists the containers of the address book's search path. They get the search folder as parent,
// not the root that library folders get.
int CWABDB::GetAllRoot_Outlook(SuperItemList& list) {
    MapiRows rows;
    HRESULT result = cAddressBook->GetSearchPath(MAPI_UNICODE, rows.put());
    // The wide form is asked for first, and whatever is not S_OK leads to a second request in the
    // 8-bit form. The names below are therefore looked up in both widths.
    if (result != S_OK)
        result = cAddressBook->GetSearchPath(0, rows.put());
    for (ULONG i = 0; result == S_OK && i < rows.size(); ++i) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(IdTextOf(FindValue(rows[i], PR_ENTRYID)));
        folder.SetcIdParent(kWabSearchFolderId);
        auto* item = static_cast<tvnItem::CFolder*>(folder.GetItem());
        item->SetcNom(TextOf(rows[i], PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A));
        item->SetcItemType(0x2000);
        TraceWrite(40, u"CWABDB::GetAllRoot Inserting one more folder");
        list.push_back(std::move(folder));
    }
    return result;
}

// Appends to the list without clearing it, which GetItemList does beforehand. The last parameter
// is not used.
int CWABDB::GetFolderList(SuperItemList& list, const std::u16string& folderId, int) {
    if (!open_)
        return kWabNotOpen;
    // Folders are one level deep. For the id of a single folder the answer is success with nothing
    // added, so a mixed listing of that folder goes on to its contacts.
    if (!folderId.empty() && folderId != kWabAllId && folderId != kWabSearchFolderId &&
        folderId != kWabRootId)
        return 0;
    return Guarded(u"GetFolderList", [&]() -> int {
        if (cMode == kWabModeLibrary)
            return GetFolderList_OutlookExpress(list);
        if (cMode == kWabModeOutlook)
            return GetAllRoot_Outlook(list);
        return 0;
    });
}

// Fills the list with folders first and objects after them. With profiles, a mask of folders and
// contacts over the library tests' book gives four folders, then two contacts.
int CWABDB::GetItemList(SuperItemList& list, const std::u16string& folderId, int detail,
                        DWORD kindMask) {
    return Guarded(u"GetItemList", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        // Cleared only once the source is known to be open, so a call on a closed source leaves
        // the caller's list alone. The two listings below only append.
        list.clear();
        int result = 0;
        if (kindMask & tvnItem::kKindFolder)
            result = GetFolderList(list, folderId, detail);
        const DWORD objects = kindMask & (tvnItem::kKindContact | tvnItem::kKindDistributionList |
                                          tvnItem::kKindDest);
        // Objects are not asked for after a failed folder listing, so the first error is the one
        // returned. With no object bits in the mask the folders stand alone.
        if (result == 0 && objects != 0)
            result = GetObjectList(list, folderId, detail, objects);
        return result;
    });
}

// Appends the contacts, lists or members of one folder, of the shared folder, or of the whole book
// for an empty id or the all id. Other bits of the mask are dropped.
int CWABDB::GetObjectList(SuperItemList& list, const std::u16string& folderId, int detail,
                          DWORD kindMask) {
    return Guarded(u"GetObjectList", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        kindMask &= tvnItem::kKindContact | tvnItem::kKindDistributionList | tvnItem::kKindDest;
        // The search folder only groups the containers of the search path and holds no entries
        // itself.
        if (folderId == kWabSearchFolderId)
            return 0;
        // The shared folder cannot be opened, so the whole book is listed and the entries still
        // carrying the shared parent are kept. The inner call uses the all id and so cannot come
        // back into this branch. Its price is a listing of the whole book each time.
        if (folderId == kWabShareFolderId) {
            SuperItemList whole;
            const int result = GetObjectList(whole, kWabAllId, detail, kindMask);
            for (auto& item : whole)
                if (item.GetIdParent() == kWabShareFolderId)
                    list.push_back(std::move(item));
            return result;
        }
        // A listing that failed is reported: a caller told it succeeded would
        // take the entries it missed for removed ones.
        if (!folderId.empty() && folderId != kWabAllId)
            return GetContentsMapiTable(list, folderId, 0, kindMask, folderId, 1);
        SuperItemList folders;
        int result = GetFolderList(folders, kWabAllId, 3);
        // With profiles a contact may sit in several folders, and listing each folder in turn
        // would repeat it. The whole-book listing gives it once.
        if (ProfileMode())
            return result == 0 ? GetWholeBookList_OutlookExpress(list, folders, kindMask) : result;
        for (const auto& folder : folders) {
            if (folder.GetId() == kWabShareFolderId)
                continue;
            const int listed = GetContentsMapiTable(list, folder.GetId(), 0, kindMask, folder.GetId(), 1);
            // Keeps the first error but still lists the remaining folders, so the caller gets both
            // the code and whatever could be read.
            if (result == 0)
                result = listed;
        }
        (void)detail;
        return result;
    });
}

// With profiles: every contact and list of the profile, first in the shared
// folder, then each in the last user folder that holds it.
int CWABDB::GetWholeBookList_OutlookExpress(SuperItemList& list, const SuperItemList& folders,
                                            DWORD kindMask) {
    std::u16string personal;
    // With no folders there is no personal address book to ask for, and the listing below then
    // starts from the root.
    int result = folders.empty() ? 0 : GetDefaultFolder(personal, kDefaultContactKind);
    if (result != 0)
        return result;
    // The first pass takes each entry of the profile once and gives it the shared folder as
    // parent. The loop below changes the parent where a user folder holds the entry.
    GetContentsMapiTable(list, folders.empty() ? std::u16string() : personal, WAB_PROFILE_CONTENTS,
                         kindMask, kWabShareFolderId, 1);
    for (const auto& folder : folders) {
        if (folder.GetId() == kWabShareFolderId)
            continue;
        SuperItemList held;
        // Only ids are compared, so the short columns are enough and the full rows are not read a
        // second time.
        result = GetContentsMapiTable(held, folder.GetId(), WAB_PROFILE_CONTENTS, kindMask,
                                      folder.GetId(), kShortColumnSet);
        // Each later folder overwrites the parent set by an earlier one. A contact in Friends and
        // Narrow goes from shared to Friends to Narrow. SetValidParent searches from the end to
        // reach the same answer, so the two must change together. The comparison takes time in
        // proportion to entries times held entries.
        for (auto& item : list)
            for (const auto& heldItem : held)
                if (heldItem.GetId() == item.GetId())
                    item.SetcIdParent(folder.GetId());
    }
    return result;
}

// Opens a container, reads its contents or hierarchy table in one go and appends an item for each
// fitting row. The mask decides which tables are read; a mask of 0 takes the content rows
// themselves as folders. The parent given to the items can differ from the container, as in the
// whole-book listing, where the personal address book is read but the shared folder is named.
int CWABDB::GetContentsMapiTable(SuperItemList& list, const std::u16string& containerId,
                                 ULONG tableFlags, DWORD kindMask,
                                 const std::u16string& parentToGive, int columnSet) {
    const std::string idText = kindMask != 0 && !containerId.empty() ? ContainerIdText(containerId)
                                                                     : std::string();
    const DWORD containerKinds = tvnItem::kKindFolder | tvnItem::kKindContact |
                                 tvnItem::kKindDistributionList;
    MapiObject<IUnknown> opened;
    int result = 0;
    // A mask with folders, contacts or lists opens the id as a container. Members alone are the
    // contents of a distribution list, so for exactly that mask the id is opened as a list.
    if (kindMask == 0 || (kindMask & containerKinds) != 0)
        result = GET_OBJECT_BY_ID(opened.put(), idText, 8, MAPI_BEST_ACCESS);
    else if (kindMask == tvnItem::kKindDest)
        result = GET_OBJECT_BY_ID(opened.put(), idText, tvnItem::kKindDistributionList,
                                  MAPI_BEST_ACCESS);
    if (result != 0 || !opened)
        return 0;
    auto* container = AsInterface<IABContainer>(opened.get());
    MapiObject<IMAPITable> contents;
    MapiRows contentRows;
    if (kindMask == 0 || (kindMask & (tvnItem::kKindContact | tvnItem::kKindDistributionList |
                                      tvnItem::kKindDest))) {
        result = container->GetContentsTable(tableFlags, contents.put());
        // These three codes say that the container has no such table or is gone. That counts as an
        // empty listing, while other codes are returned.
        if (result == MAPI_E_NO_SUPPORT || result == MAPI_E_NOT_FOUND ||
            result == MAPI_E_OBJECT_DELETED)
            return 0;
        if (result != 0)
            return result;
        // The container says in its flags whether it takes wide text, and the columns are chosen
        // to match.
        auto flagTags = MakeTags(PR_CONTAINER_FLAGS);
        ULONG flagCount = 0;
        MapiAllocation<SPropValue> flagValues;
        container->GetProps(flagTags.get(), 0, &flagCount, flagValues.put());
        const bool wide =
            (LongOf(FindValue(flagValues.get(), flagCount, PR_CONTAINER_FLAGS)) & AB_UNICODE_OK) != 0;
        const ULONG columnCount = columnSet == kShortColumnSet ? kShortColumnCount : kFullColumnCount;
        // A tag array is a count followed by the tags, all of them ULONG, so a vector with the
        // count in front has that layout. It therefore needs one element more than there are
        // columns.
        std::vector<ULONG> columns(1 + columnCount);
        columns[0] = columnCount;
        for (ULONG i = 0; i < columnCount; ++i) {
            const ULONG tag = kFullColumns[i];
            const ULONG type = PROP_TYPE(tag);
            // Only text columns change width; ids, dates and numbers keep their tag. The readers
            // compare property ids, so they need not know which form was chosen.
            columns[1 + i] = !wide                 ? tag
                             : type == PT_STRING8  ? CHANGE_PROP_TYPE(tag, PT_UNICODE)
                             : type == PT_MV_STRING8 ? CHANGE_PROP_TYPE(tag, PT_MV_UNICODE)
                                                     : tag;
        }
        // The columns must be set before the rows are queried, since a row carries its values in
        // the column order of that moment.
        result = contents->SetColumns(reinterpret_cast<LPSPropTagArray>(columns.data()), 0);
        ULONG rowCount = 0;
        if (result == 0)
            result = contents->GetRowCount(0, &rowCount);
        // An empty table is not queried, and the rows stay empty. Otherwise the row count just
        // read is asked for, to have the whole table in one call.
        if (result == 0 && rowCount > 0)
            result = contents->QueryRows(static_cast<LONG>(rowCount), 0, contentRows.put());
        if (result != 0)
            return result;
    }
    MapiObject<IMAPITable> hierarchy;
    MapiRows hierarchyRows;
    // No columns are set here, so the rows come with the table's own set, from which FillFolder
    // picks the id, name and date.
    if (kindMask & tvnItem::kKindFolder) {
        result = container->GetHierarchyTable(tableFlags, hierarchy.put());
        if (result == MAPI_E_NO_SUPPORT || result == MAPI_E_NOT_FOUND ||
            result == MAPI_E_OBJECT_DELETED)
            return 0;
        if (result != 0)
            return result;
        ULONG rowCount = 0;
        result = hierarchy->GetRowCount(0, &rowCount);
        if (result == 0 && rowCount > 0)
            result = hierarchy->QueryRows(static_cast<LONG>(rowCount), 0, hierarchyRows.put());
        if (result != 0)
            return result;
    }
    // A profile listing takes the given parent even when it is empty. In other listings an empty
    // one falls back to the container.
    const std::u16string parent = (tableFlags & WAB_PROFILE_CONTENTS) || !parentToGive.empty()
                                      ? parentToGive
                                      : containerId;
    auto fillFolders = [&](MapiRows& rows) {
        for (ULONG i = 0; result == 0 && i < rows.size(); ++i) {
            CSuperItem folder(tvnItem::kKindFolder);
            result = FillFolder(folder, rows[i].lpProps, rows[i].cValues,
                                parentToGive.empty() ? containerId : parentToGive);
            list.push_back(std::move(folder));
        }
    };
    // Without a mask no hierarchy was read, and the rows of the contents are turned into folders.
    if (kindMask == 0)
        fillFolders(contentRows);
    if (kindMask & tvnItem::kKindFolder)
        fillFolders(hierarchyRows);
    if (kindMask & (tvnItem::kKindContact | tvnItem::kKindDistributionList)) {
        for (ULONG i = 0; result == 0 && i < contentRows.size(); ++i) {
            // Starts from null so that FillContact chooses the kind from the row's object type. It
            // stays null for rows that are neither a contact nor a list, and those are skipped.
            CSuperItem* built = nullptr;
            result = FillContact(&built, contentRows[i].lpProps, contentRows[i].cValues, containerId);
            std::unique_ptr<CSuperItem> owned(built);
            if (!owned)
                continue;
            // Passing the container id above spares a parent search for each row. The parent meant
            // for the listing replaces it here.
            owned->SetcIdParent(parent);
            // The table holds contacts and lists side by side, so the kind is checked once the
            // item is built. A list dropped here has already had its members read.
            if (static_cast<DWORD>(owned->GetKind()) & kindMask)
                list.push_back(std::move(*owned));
        }
    }
    if (kindMask & tvnItem::kKindDest) {
        for (ULONG i = 0; result == 0 && i < contentRows.size(); ++i) {
            // The item is made beforehand, because its kind tells FillContact to read the row as a
            // member and not as a contact or list of its own.
            auto member = std::make_unique<CSuperItem>(tvnItem::kKindDest);
            CSuperItem* place = member.get();
            result = FillContact(&place, contentRows[i].lpProps, contentRows[i].cValues, containerId);
            member->SetcIdParent(parent);
            // FillContact returns early for containers and nested lists without setting an id. The
            // empty id is the sign to leave the row out.
            if (!member->GetId().empty())
                list.push_back(std::move(*member));
        }
    }
    TraceWrite(40, u"CWABDB::GetContentsMapiTable OUT; pList has %d elements", int(list.size()));
    return result;
}

// Fills a folder from values already read. Items of another kind are left alone and still give 0.
int CWABDB::FillFolder(CSuperItem& folder, const SPropValue* values, ULONG count,
                       const std::u16string& parentId) {
    if (folder.GetKind() != tvnItem::kKindFolder)
        return 0;
    folder.SetcId(IdTextOf(FindValue(values, count, PR_ENTRYID)));
    // A folder with no parent named is placed under the root, so the parent is never left empty.
    folder.SetcIdParent(parentId.empty() ? std::u16string(kWabRootId) : parentId);
    folder.SetcDateModif(Time64Value(TimeOf(values, count)));
    auto* item = static_cast<tvnItem::CFolder*>(folder.GetItem());
    item->SetcNom(TextById(values, count, PR_DISPLAY_NAME_A));
    item->SetcItemType(tvnItem::kKindContact);
    PumpMessages();
    return 0;
}

// Reads the values from a container and passes them to the overload above. Given null, it opens
// the container by the folder's own id, which must then be set.
int CWABDB::FillFolder(CSuperItem& folder, IABContainer* container, const std::u16string& parentId) {
    if (folder.GetKind() != tvnItem::kKindFolder)
        return 0;
    MapiObject<IUnknown> opened;
    if (container == nullptr) {
        // Ids made up by the source, or an empty one, may stand here. Text that is no entry id is
        // answered as not found before anything is opened.
        if (!IsEntryIdText(folder.GetId()))
            return kWabNotFound;
        GET_OBJECT_BY_ID(opened.put(), ToAnsi(folder.GetId()), tvnItem::kKindFolder, MAPI_BEST_ACCESS);
        // The opened object decides, not the code of the call: without one there is nothing to
        // read.
        if (!opened)
            return kWabNotFound;
        container = AsInterface<IABContainer>(opened.get());
    }
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    // With no tag list, GetProps returns what the container has. FAILED is the right test, because
    // a warning that some values could not be read still comes with usable ones.
    if (HRESULT result = container->GetProps(nullptr, 0, &count, values.put()); FAILED(result))
        return result;
    return FillFolder(folder, values.get(), count, parentId);
}

// Reads the properties of one entry and hands them to the overload below. With a null entry the
// item's own id and kind are used to open it, so in that case the item pointer must not be null.
int CWABDB::FillContact(CSuperItem** item, IMAPIProp* entry, const std::u16string& parentId) {
    MapiObject<IUnknown> opened;
    if (entry == nullptr) {
        if (!IsEntryIdText((*item)->GetId()))
            return kWabNotFound;
        GET_OBJECT_BY_ID(opened.put(), ToAnsi((*item)->GetId()),
                         static_cast<DWORD>((*item)->GetKind()), MAPI_BEST_ACCESS);
        if (!opened)
            return kWabNotFound;
        entry = AsInterface<IMAPIProp>(opened.get());
    }
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    // Wide first in either mode: an 8-bit read loses what the code page
    // cannot hold.
    HRESULT result = entry->GetProps(nullptr, MAPI_UNICODE, &count, values.put());
    // An entry that cannot answer in wide text is asked again in 8-bit. Warnings count as success
    // here, since the values that could not be read are marked one by one.
    if (FAILED(result))
        result = entry->GetProps(nullptr, 0, &count, values.put());
    if (FAILED(result))
        return result;
    // Texts too large for GetProps come only through their streams; read as
    // missing they would be written back as removed.
    std::vector<SPropValue> whole(values.get(), values.get() + count);
    // A list and not a vector, because the values point into these strings. Adding to a list never
    // moves the strings already in it.
    std::list<std::u16string> streamed;
    for (SPropValue& value : whole) {
        // Only this error means that the text exists but is too large. Any other, such as not
        // found, marks a property that really is missing and stays as it is.
        if (PROP_TYPE(value.ulPropTag) != PT_ERROR || value.Value.err != MAPI_E_NOT_ENOUGH_MEMORY)
            continue;
        if (auto text = LargeText(entry, PROP_ID(value.ulPropTag))) {
            streamed.push_back(std::move(*text));
            // LargeText returns wide text whichever stream it came from, so the tag becomes the
            // wide one to match the pointer.
            value.ulPropTag = PROP_TAG(PT_UNICODE, PROP_ID(value.ulPropTag));
            value.Value.lpszW = reinterpret_cast<LPWSTR>(streamed.back().data());
        }
    }
    // The vector copied the values but not what they point to. The values read above and the
    // streamed strings must both live until this call returns.
    return FillContact(item, whole.data(), count, parentId);
}

// Turns one set of values into an item. A null item is created with the kind the object type calls
// for; an existing one is filled in place and keeps its kind, so a member of a group stays a
// member. Containers and unknown types return 0 and leave the pointer as it was.
int CWABDB::FillContact(CSuperItem** item, const SPropValue* values, ULONG count,
                        const std::u16string& parentId) {
    const LONG objectType = LongOf(FindValue(values, count, PR_OBJECT_TYPE));
    if (objectType == MAPI_ABCONT || objectType == 3)
        return 0;
    // An item made here becomes the caller's once filled: a call that raises
    // meanwhile must not leave it behind.
    std::unique_ptr<CSuperItem> made;
    if (*item == nullptr) {
        if (objectType == static_cast<LONG>(MAPI_MAILUSER))
            made = std::make_unique<CSuperItem>(tvnItem::kKindContact);
        else if (objectType == static_cast<LONG>(MAPI_DISTLIST))
            made = std::make_unique<CSuperItem>(tvnItem::kKindDistributionList);
        else
            return 0;
    }
    CSuperItem& target = made ? *made : **item;
    int result = 0;
    // A known parent is taken as given. Without one the folder has to be searched for.
    if (!parentId.empty()) {
        target.SetcIdParent(parentId);
    } else {
        int found = 0;
        // SetValidParent compares ids, so the id must be in place before the search.
        target.SetcId(IdTextOf(FindValue(values, count, PR_ENTRYID)));
        SetValidParent(target, found, true);
        // The item is still filled and handed over. The code only tells that no folder holds it,
        // which SearchItem turns into not found.
        if (!found)
            result = kWabNotInFolder;
    }
    const std::u16string id = IdTextOf(FindValue(values, count, PR_ENTRYID));
    const std::u16string name = TextById(values, count, PR_DISPLAY_NAME_A);
    const std::u16string address = TextById(values, count, PR_EMAIL_ADDRESS_A);
    const std::u16string addressType = TextById(values, count, PR_ADDRTYPE_A);
    const std::u16string smtp = TextById(values, count, PR_SMTP_ADDRESS_A);
    const std::int64_t modified = TimeOf(values, count);
    if (target.GetKind() == tvnItem::kKindContact) {
        auto* contact = static_cast<CContactItem*>(target.GetItem());
        // An absent value leaves the contact's field as it was and does not blank it. Reading into
        // an item that already has a company keeps that company if the entry has none.
        auto setIf = [](auto&& set, const std::u16string& value) {
            if (!value.empty())
                set(value);
        };
        if (!id.empty())
            target.SetcId(id);
        if (modified != 0)
            target.SetcDateModif(Time64Value(modified));
        setIf([&](auto& v) { contact->SetcFirstName(v); }, TextById(values, count, PR_GIVEN_NAME_A));
        setIf([&](auto& v) { contact->SetcLastName(v); }, TextById(values, count, PR_SURNAME_A));
        setIf([&](auto& v) { contact->SetcSubject(v); }, name);
        // The note is kept in a different property in each mode, and SetAllMailUserProps makes the
        // same choice when writing. Only the Outlook body gets its appended line end removed.
        if (cMode == kWabModeLibrary)
            setIf([&](auto& v) { contact->SetcBody(v); }, TextById(values, count, PR_COMMENT_A));
        else
            setIf([&](auto& v) { contact->SetcBody(v); }, NoteText(values, count));
        for (const auto& field : kContactFields)
            setIf([&](auto& v) { (contact->*field.set)(v); }, TextById(values, count, field.tag));
        // Read in both modes, although SetAllMailUserProps writes these fields in library mode
        // only.
        for (const auto& field : kReadOnlyFields)
            setIf([&](auto& v) { (contact->*field.set)(v); }, TextById(values, count, field.tag));
        if (cMode == kWabModeLibrary) {
            auto addresses = FirstThreeTexts(values, count, PR_CONTACT_EMAIL_ADDRESSES_A);
            auto types = FirstThreeTexts(values, count, PR_CONTACT_ADDRTYPES_A);
            // The entry's own address is slot 1. With a, b, c in the list and d as own address,
            // the contact gets d, b, c. An entry without one keeps the list's first value.
            if (!address.empty())
                addresses[0] = address;
            if (!addressType.empty())
                types[0] = addressType;
            setIf([&](auto& v) { contact->SetcEmail1(v); }, addresses[0]);
            setIf([&](auto& v) { contact->SetcEmail2(v); }, addresses[1]);
            setIf([&](auto& v) { contact->SetcEmail3(v); }, addresses[2]);
            setIf([&](auto& v) { contact->SetcEmail1Type(v); }, types[0]);
            setIf([&](auto& v) { contact->SetcEmail2Type(v); }, types[1]);
            setIf([&](auto& v) { contact->SetcEmail3Type(v); }, types[2]);
        } else if (addressType == u"EX") {
            // An Exchange entry has two addresses. The SMTP one goes into slot 1 and the Exchange
            // one into slot 2, each with its type, so that slot 1 holds an address usable outside
            // Exchange.
            setIf([&](auto& v) { contact->SetcEmail1(v), contact->SetcEmail1Type(u"SMTP"); }, smtp);
            setIf([&](auto& v) { contact->SetcEmail2(v), contact->SetcEmail2Type(u"EX"); }, address);
        } else {
            setIf([&](auto& v) { contact->SetcEmail1(v), contact->SetcEmail1Type(addressType); },
                  address);
        }
        contact->ClearMailFields();
    } else if (target.GetKind() == tvnItem::kKindDest) {
        // A nested list is no address. Returning before the id is set leaves it empty, and
        // GetContentsMapiTable drops the row for that reason.
        if (addressType == u"MAPIPDL")
            return result;
        auto* member = static_cast<CDestItem*>(target.GetItem());
        target.SetcId(id);
        member->SetcDisplayName(name);
        if (cMode == kWabModeLibrary) {
            // The entry's address stands in as the SMTP address at first. A real SMTP property,
            // where there is one, replaces it below.
            if (!address.empty()) {
                member->SetcAdress(address);
                member->SetcSMTPAdress(address);
            }
            if (!smtp.empty())
                member->SetcSMTPAdress(smtp);
            member->SetcAdressType(addressType);
        } else if (!address.empty()) {
            member->SetcAdress(address);
            // The address of an Exchange member is not an SMTP address, so the separate property
            // is used for it. For other types the address serves as both.
            member->SetcSMTPAdress(addressType == u"EX" ? smtp : address);
            member->SetcAdressType(addressType);
        }
    } else if (target.GetKind() == tvnItem::kKindDistributionList) {
        // The id has to be set before the members are read, since they are listed from the
        // container that this id names.
        target.SetcId(id);
        target.SetcDateModif(Time64Value(modified));
        static_cast<CDistributionList*>(target.GetItem())->SetcName(name);
        // Reads the members through GetContentsMapiTable, which comes back to this method for each
        // of them with the member kind. That branch reads no members of its own, so the recursion
        // ends there.
        GetDataDistributionList(target);
    }
    PumpMessages();
    // Ownership passes to the caller only here, after the last call that could raise. An item
    // supplied by the caller was filled in place and is not touched.
    if (made)
        *item = made.release();
    return result;
}

// Fills the members of a list by listing the list itself as a container. The item's id must be set
// already.
int CWABDB::GetDataDistributionList(CSuperItem& list) {
    if (list.GetKind() != tvnItem::kKindDistributionList)
        return 0;
    SuperItemList members;
    const int result =
        GetContentsMapiTable(members, list.GetId(), 0, tvnItem::kKindDest, list.GetId(), 1);
    auto* distList = static_cast<CDistributionList*>(list.GetItem());
    // A search reads into the caller's item: its members are replaced, not added to.
    distList->SetcDestList({});
    // The members are copied out of their items, so the temporary list may go when the method
    // returns.
    for (const auto& member : members)
        distList->AddDest(*static_cast<const CDestItem*>(member.GetItem()));
    return result;
}

// Writes the contact into an open entry, in the properties from which FillContact reads it back.
// Empty fields remove their property. Nothing is saved here, so the caller still has to do that.
int CWABDB::SetAllMailUserProps(const CContactItem& contact, IMAPIProp* entry) {
    int result = 0;
    // After the first failure the remaining writes are skipped and its code is kept. Properties
    // written before it stay set on the entry.
    auto write = [&](ULONG tag, const std::u16string& text) {
        if (result == 0)
            result = WriteText(entry, tag, text);
    };
    write(PR_GIVEN_NAME_A, contact.GetcFirstName());
    write(PR_SURNAME_A, contact.GetcLastName());
    write(PR_DISPLAY_NAME_A, contact.GetcSubject());
    const bool library = cMode == kWabModeLibrary;
    write(library ? PR_COMMENT_A : PR_BODY_A, contact.GetcBody());
    for (const auto& field : kContactFields)
        write(field.tag, (contact.*field.get)());
    if (library)
        for (const auto& field : kReadOnlyFields)
            write(field.tag, (contact.*field.get)());
    // Slot 1 is the entry's own address, read back into slot 1.
    write(PR_EMAIL_ADDRESS_A, contact.GetcEmail1());
    // The type goes together with the address. Without an address it is removed too, so that no
    // type is left standing alone.
    write(PR_ADDRTYPE_A, contact.GetcEmail1().empty() ? std::u16string() : contact.GetcEmail1Type());
    // With profiles the library keeps all three slots.
    if (ProfileMode() && result == 0) {
        const auto addresses =
            SlotsInUse({contact.GetcEmail1(), contact.GetcEmail2(), contact.GetcEmail3()});
        std::vector<std::u16string> types;
        for (size_t i = 0; i < addresses.size(); ++i) {
            const std::u16string& type = i == 0 ? contact.GetcEmail1Type()
                                         : i == 1 ? contact.GetcEmail2Type()
                                                  : contact.GetcEmail3Type();
            // An empty slot gets an empty type, which keeps the two lists in step, position by
            // position.
            types.push_back(addresses[i].empty() ? std::u16string() : type);
        }
        result = WriteTexts(entry, PR_CONTACT_EMAIL_ADDRESSES_A, addresses);
        if (result == 0)
            result = WriteTexts(entry, PR_CONTACT_ADDRTYPES_A, SlotsInUse(types));
    }
    return result;
}

int CWABDB::SetAllDistListProps(const CDistributionList& list, IMAPIProp* entry) {
    // This address type is what FillContact looks for when it leaves a nested list out of a
    // group's members.
    WriteText(entry, PR_ADDRTYPE_A, u"MAPIPDL");
    return WriteText(entry, PR_DISPLAY_NAME_A, list.GetcName());
}

// Copies the entry's id and modification time back into the item, so that later calls with the
// same item can find the entry.
int CWABDB::SetIdAndLastModDate(CSuperItem& item, IMAPIProp* entry) {
    auto idTag = MakeTags(PR_ENTRYID);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    HRESULT result = entry->GetProps(idTag.get(), MAPI_UNICODE, &count, values.put());
    // Taken whatever the result was, because a warning can still come with the id.
    if (const SPropValue* id = FindValue(values.get(), count, PR_ENTRYID))
        item.SetcId(IdTextOf(id));
    if (result == S_OK) {
        auto timeTag = MakeTags(PR_LAST_MODIFICATION_TIME);
        result = entry->GetProps(timeTag.get(), 0, &count, values.put());
        // The time is set only if it was really returned. Otherwise the item keeps the date it
        // had.
        if (result == S_OK && FindValue(values.get(), count, PR_LAST_MODIFICATION_TIME))
            item.SetcDateModif(Time64Value(TimeOf(values.get(), count)));
    }
    // This warning says that a property asked for is not there. The item simply keeps its old
    // value for it, so the caller is told of success.
    if (result == MAPI_W_ERRORS_RETURNED)
        return 0;
    return result;
}

// Checks that the item's parent really holds it and, with searchAll, looks for a folder that does.
// The item must have its id and kind set. The answer is in found, and the returned code tells only
// whether the listings worked.
int CWABDB::SetValidParent(CSuperItem& item, int& found, bool searchAll) {
    found = 0;
    int result = 0;
    // Without profiles the library's one folder is the personal address book.
    if (cMode == kWabModeLibrary && cUseOutlook == 1 && searchAll) {
        std::u16string personal;
        if ((result = GetDefaultFolder(personal, kDefaultContactKind)) != 0)
            return result;
        item.SetcIdParent(personal);
        // Called again without searchAll, so this branch is not entered a second time and only the
        // one folder is looked at.
        return SetValidParent(item, found, false);
    }
    const std::u16string parent = item.GetIdParent();
    // A contact without a parent, or with the all id, has no single folder to check and goes
    // straight to the search below. Folders are looked up in any case, since an empty parent means
    // the top level for them.
    if (item.GetKind() == tvnItem::kKindFolder || (!parent.empty() && parent != kWabAllId)) {
        SuperItemList list;
        result = GetItemList(list, parent, 3, static_cast<DWORD>(item.GetKind()));
        for (const auto& listed : list)
            if (IsEqualEntryId(listed.GetId(), item.GetId())) {
                found = 1;
                break;
            }
    }
    // The wider search is made only when it was asked for, the first look worked and it did not
    // find the item.
    if (found || result != 0 || !searchAll)
        return result;
    SuperItemList folders;
    result = GetFolderList(folders, u"", 3);
    // Listings give a contact of several folders the last of them: the
    // search looks from the end to agree.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (result != 0 || found)
            break;
        // The folder being tried is written into the item, because the inner call checks the
        // item's own parent. On a hit it is already the right one. If no folder holds the item, it
        // keeps the last one tried.
        item.SetcIdParent(folder->GetId());
        // Without searchAll the inner call looks at this folder alone and does not start over. For
        // Friends, Locked, Narrow and the shared folder the order is shared, Narrow, Locked,
        // Friends, so a contact in Friends and Narrow is found in Narrow.
        result = SetValidParent(item, found, false);
    }
    return result;
}

int CWABDB::SearchItem(CSuperItem* item, int* found, int detail) {
    return Guarded(u"SearchItem", [&]() -> int {
        // The base class goes first, and a code other than 0 from it ends the search before found
        // is changed here.
        if (int result = CDB::SearchItem(item, found, detail))
            return result;
        *found = kWabNotFound;
        if (item->GetKind() == tvnItem::kKindContact ||
            item->GetKind() == tvnItem::kKindDistributionList) {
            // The item is not null, so FillContact fills the caller's object in place and the
            // local pointer never changes. No parent is passed, which makes it look for the folder
            // as well.
            if (FillContact(&item, nullptr, u"") == 0)
                *found = kWabFound;
            // Whether the entry exists is told through found alone. An entry that cannot be
            // opened, or that no folder holds, gives 0 here with found left at not found.
            return 0;
        }
        SuperItemList list;
        // Other kinds are not opened by id. They are listed from the whole book and compared, and
        // a match is copied over the caller's item with all its fields.
        const int result = GetItemList(list, kWabAllId, 3, static_cast<DWORD>(item->GetKind()));
        for (const auto& listed : list)
            if (listed.GetId() == item->GetId()) {
                *item = listed;
                *found = kWabFound;
            }
        return result;
    });
}

int CWABDB::SearchItem(const std::u16string& id, CSuperItem* item, int* found, int detail) {
    // Declaring one SearchItem in this class hides the base's overloads of that name, so the
    // search by id is passed on explicitly.
    return CDB::SearchItem(id, item, found, detail);
}

} // namespace tvnDB
