/*
 * Implements the folder item: its name, its counts, its own size and one word that holds two
 * groups of bits. The overloads for general items check the kind and pass folders on to the typed
 * versions, which let the base do its part before the folder's own fields. Sync and flag values
 * share cSyncProps, so their methods mask the word, while GetcSyncProps and SetcSyncProps handle
 * it whole. The counts are plain stored numbers that nothing here recalculates.
 */
#include "tessaro/items/folder.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

CFolder::CFolder() {
    CFolder::Reset();
    // Set here and not in Reset, so a folder that is reset later keeps its editable value and its
    // kind.
    SetcEditable(0x1000);
    cObjectType = kKindFolder;
}

CFolder::CFolder(const CFolder& other) : CPyxItem(other) {
    // The members start with their defaults from the class and get their values from this
    // assignment, which also copies the base a second time.
    CFolder::operator=(other);
}

bool CFolder::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* folder = dynamic_cast<const CFolder*>(other);
    if (folder == nullptr)
        return false;
    return CFolder::isAllTheSame(folder);
}

CFolder& CFolder::operator=(const ISynchronizableItem& other) {
    // For an item that is not a folder nothing is copied, not even the base fields both have.
    if (const auto* folder = dynamic_cast<const CFolder*>(&other))
        CFolder::operator=(*folder);
    return *this;
}

const std::uint64_t& CFolder::GetcSize() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcSize");
    // This is the folder's own cSize, which hides the base member of the same name.
    return cSize;
}
int CFolder::GetcSize(std::uint64_t& out) const {
    return CopyField(u"CFolder::GetcSize", cSize, out);
}
// As an override it is also reached through a base reference, so size changes made that way land
// in the folder's field and leave CPyxItem::cSize alone.
int CFolder::SetcSize(const std::uint64_t& size) {
    return StoreField(u"CFolder::SetcSize", cSize, size);
}

// Covers only the folder's own fields; id, parent id and the other base fields stay. The item type
// goes back to mail, the value a new folder has.
void CFolder::Reset() {
    cNom.clear();
    cSyncProps = 0;
    cItemType = kKindMail;
    cSubFolders = 0;
    cSize = 0;
    cNbSubItems = 0;
}

int CFolder::AcceptVisitor(IItemVisitor& visitor) {
    TraceCall trace(kItemInfoLevel, u"CFolder::AcceptVisitor");
    // The visitor gets a pointer through which it may change the folder, and its result is
    // returned as it is.
    return visitor.VisitFolder(this);
}

int CFolder::GetIdentityText(std::u16string& out) const {
    // Replaces the former content of out. Name Inbox, id 7 and parent 1 give: Folder's name =
    // "Inbox" - Id="7" - IdParent="1".
    out = u"Folder's name = \"" + cNom + u"\" - Id=\"" + cId + u"\" - IdParent=\"" + cIdParent +
          u"\"";
    return 0;
}

bool CFolder::isAllTheSame(const CFolder* other) const {
    TraceCall trace(kItemInfoLevel, u"CFolder::isAllTheSame");
    if (other == nullptr)
        return false;
    // Kept apart from the running result because the name check below needs to know whether the
    // base part alone differed.
    const bool baseSame = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    bool same = baseSame;
    if (cNom != other->cNom) {
        TraceWrite(kItemInfoLevel, u"CFolder::isAllTheSame this->cNom!=p->cNom ");
        TraceWrite(kItemInfoLevel, u"CFolder::isAllTheSame <%s>!=<%s>", cNom, other->cNom);
        same = false;
    } else if (!baseSame) {
        // The names match but the base does not. Writing the name tells the reader of the trace
        // which folder the base differences belong to.
        TraceWrite(kItemInfoLevel, u"CFolder::isAllTheSame <%s>==<%s>", cNom, other->cNom);
    }
    // Compares the whole word, so a difference outside the sync and flag groups counts too.
    if (cSyncProps != other->cSyncProps) {
        TraceWrite(kItemInfoLevel, u"CFolder::isAllTheSame p->cSyncProps != this->cSyncProps");
        TraceWrite(kItemInfoLevel, u"CFolder::isAllTheSame %.08x != %.08x", cSyncProps,
                   other->cSyncProps);
        same = false;
    }
    // From here on &= makes each comparison run even after an earlier difference.
    same &= SameField(u"CFolder::isAllTheSame p->cItemType != this->cItemType", cItemType,
                      other->cItemType);
    same &= SameField(u"CFolder::isAllTheSame p->cSubFolders != this->cSubFolders", cSubFolders,
                      other->cSubFolders);
    same &= SameField(u"CFolder::isAllTheSame this->cSize != p->cSize", cSize, other->cSize);
    same &= SameField(u"CFolder::isAllTheSame this->cNbSubItems != p->cNbSubItems ", cNbSubItems,
                      other->cNbSubItems);
    return same;
}

CFolder& CFolder::operator=(const CFolder& other) {
    TraceCall trace(kItemDetailLevel, u"CFolder::operator=");
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cNom = other.cNom;
    // Copied as a whole word, without going through the masks of SetcSync and SetcFlag.
    cSyncProps = other.cSyncProps;
    cItemType = other.cItemType;
    cSubFolders = other.cSubFolders;
    cSize = other.cSize;
    cNbSubItems = other.cNbSubItems;
    return *this;
}

int CFolder::SetDefaultValue(unsigned int n, bool unicode) {
    int result = CPyxItem::SetDefaultValue(n, unicode);
    // Comes after the base call so that the folder's id is the one that remains: for n = 3 it is
    // id_Folder3, with the name FolderName_3.
    result += SetcId(platform::Format(u"id_Folder%d", n));
    result += SetcNom(platform::Format(u"FolderName_%d", n));
    // Written directly because SetcSync would mask a small number away. With n = 3 the word is 3,
    // yet GetcSync and GetcFlag both answer 0, since neither mask covers the low four bits.
    cSyncProps = n;
    cSubFolders = static_cast<int>(n);
    cSize = n;
    cNbSubItems = static_cast<int>(n);
    return result;
}

int CFolder::SetcNom(const std::u16string& value) {
    return StoreField(u"CFolder::SetcNom", cNom, value);
}
const std::u16string& CFolder::GetcNom() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcNom");
    return cNom;
}
int CFolder::GetcNom(std::u16string& out) const {
    return CopyField(u"CFolder::GetcNom", cNom, out);
}

// The reference stays tied to the field, so a later SetcNbSubItems shows through it.
const int& CFolder::GetcNbSubItems() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcNbSubItems");
    return cNbSubItems;
}
int CFolder::GetcNbSubItems(int& out) const {
    return CopyField(u"CFolder::GetcNbSubItems", cNbSubItems, out);
}
int CFolder::SetcNbSubItems(int value) {
    return StoreField(u"CFolder::SetcNbSubItems", cNbSubItems, value);
}

int CFolder::SetcItemType(int value) {
    return StoreField(u"CFolder::SetcItemType", cItemType, value);
}
int CFolder::GetcItemType() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcItemType");
    return cItemType;
}
int CFolder::GetcItemType(int& out) const {
    return CopyField(u"CFolder::GetcItemType", cItemType, out);
}

int CFolder::SetcSync(DWORD value) {
    TraceCall trace(kItemDetailLevel, u"CFolder::SetcSync");
    // Takes the sync bits from value and the flag bits from the old word. With 0x1000030 stored, a
    // value of 0x2000010 gives 0x2000030: the 0x10 in value is ignored and the flags 0x30 remain.
    cSyncProps = (value & SYNC_MASK) | (cSyncProps & FOLDER_FLAG_MASK);
    return 0;
}
DWORD CFolder::GetcSync() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcSync");
    // The bits are not shifted down: 0x2000030 gives 0x2000000, the form SetcSync expects.
    return cSyncProps & SYNC_MASK;
}
int CFolder::GetcSync(DWORD& out) const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcSync");
    out = cSyncProps & SYNC_MASK;
    return 0;
}

int CFolder::SetcFlag(const DWORD& value) {
    // The counterpart of SetcSync: with 0x2000030 stored, a value of 0x40 gives 0x2000040, so the
    // old flags are replaced, not added to.
    cSyncProps = (value & FOLDER_FLAG_MASK) | (cSyncProps & SYNC_MASK);
    return 0;
}
DWORD CFolder::GetcFlag() const {
    // Also unshifted, so the result lies between 0 and 0xF0 and can go straight back into
    // SetcFlag.
    return cSyncProps & FOLDER_FLAG_MASK;
}

int CFolder::SetcSubFolders(int value) {
    return StoreField(u"CFolder::SetcSubFolders", cSubFolders, value);
}
// Answers with the stored number; adding or removing a child elsewhere changes it only if
// SetcSubFolders is called.
const int& CFolder::GetcSubFolders() const {
    TraceCall trace(kItemDetailLevel, u"CFolder::GetcSubFolders");
    return cSubFolders;
}
int CFolder::GetcSubFolders(int& out) const {
    return CopyField(u"CFolder::GetcSubFolders", cSubFolders, out);
}

const DWORD& CFolder::GetcSyncProps() const {
    return cSyncProps;
}
void CFolder::SetcSyncProps(const DWORD& value) {
    // No mask is applied, so a word read with GetcSyncProps comes back exactly, including bits
    // that neither group covers.
    cSyncProps = value;
}

} // namespace tvnItem
