/*
 * Holds the fields common to the items: kind, own and parent id, modification date, size and a
 * state word shared by four groups of bits. Derived classes extend its assignment and comparison
 * with their own fields. An id is either plain text or packed, one string holding several named
 * values: PackSpecialID builds such a string, and the two GetSpecialID overloads look up one entry
 * or walk from entry to entry. CompareID uses both to decide whether two ids mean the same item,
 * so ids with different text can still match when items are compared.
 */
#include "tessaro/items/pyx_item.h"

#include "platform/text/format.h"
#include "platform/win32/time.h"
#include "tessaro/items/item_trace.h"

#include <algorithm>
#include <utility>

namespace tvnItem {

namespace {

// A packed id reads !KRV!DEFAULT@abc!A@x. The marker's closing "!" also opens the first entry, and
// a value ends at the next "!", so names and values must not contain that character.
constexpr std::u16string_view kPackMarker = u"!KRV!";
constexpr std::u16string_view kDefaultName = u"DEFAULT";
constexpr std::u16string_view kChangeKeyName = u"CHKEY";

std::u16string EntryKey(const std::u16string& name) {
    std::u16string key = u"!";
    // An empty name stands for DEFAULT and gives the key !DEFAULT@.
    key += name.empty() ? std::u16string(kDefaultName) : name;
    key += u"@";
    return key;
}

// The text after position up to the next "!" or the end.
std::u16string ValueFrom(const std::u16string& id, std::size_t position) {
    const std::size_t end = id.find(u'!', position);
    return id.substr(position, end == std::u16string::npos ? std::u16string::npos : end - position);
}

// The DEFAULT value of a packed id, empty when it has none.
std::u16string DefaultValueOf(const std::u16string& packed) {
    std::u16string value;
    // The temporary can bind only to the const overload, so this is a lookup by name. The result
    // code can be dropped because value simply stays empty when the entry is missing.
    CPyxItem::GetSpecialID(packed, std::u16string(), value);
    return value;
}

// How the entries of one packed id meet those of another.
struct EntryAgreement {
    bool shared = false;
    // Set at the first common name whose values disagree; shared may then hold either value.
    bool differs = false;
};

// name starts empty and is rewritten on each step with the entry just read, which tells the next
// call where to go on. For !KRV!DEFAULT@abc!A@x the count allows three steps: two read entries and
// the third ends the walk.
EntryAgreement WalkEntries(const std::u16string& id1, const std::u16string& id2) {
    EntryAgreement agreement;
    std::u16string name;
    std::u16string value;
    // Each entry opens with a "!": more steps than that means a malformed id
    // (an empty name restarts the walk), so the count bounds the loop.
    std::size_t stepsLeft = static_cast<std::size_t>(std::count(id1.begin(), id1.end(), u'!'));
    while (stepsLeft-- > 0 && CPyxItem::GetSpecialID(id1, name, value) == 0) {
        // The change key takes no part in identity: ids that differ just in CHKEY match, and
        // differing ids that have no other name in common do not.
        if (name == kChangeKeyName)
            continue;
        std::u16string otherValue;
        // as_const selects the lookup overload. Without it the call would walk id2 and overwrite
        // name, which drives the loop.
        if (CPyxItem::GetSpecialID(id2, std::as_const(name), otherValue) != 0)
            continue;
        if (otherValue != value) {
            TraceWrite(kItemInfoLevel, u"CPyxItem::CompareID %s: %s != %s", name, value,
                       otherValue);
            agreement.differs = true;
            return agreement;
        }
        agreement.shared = true;
    }
    return agreement;
}

// Walked from both sides, so that the answer does not depend on the order
// of the ids even where one of them is malformed.
bool ComparePackedIds(const std::u16string& id1, const std::u16string& id2) {
    // For example, !KRV!A@1 and !KRV!A@1!B@2 match through A alone, while !KRV!A@1 and !KRV!B@1 do
    // not match.
    const EntryAgreement forward = WalkEntries(id1, id2);
    if (forward.differs)
        return false;
    const EntryAgreement backward = WalkEntries(id2, id1);
    // Ids that share no entry name belong to unrelated items.
    return !backward.differs && (forward.shared || backward.shared);
}

} // namespace

Time64Value CurrentTime64() {
    // Whole seconds with the fraction cut off: 1600000000999 ms gives 1600000000.
    return Time64Value(platform::CurrentUtcMilliseconds() / 1000);
}

// ---------------------------------------------------------------------------
// ISynchronizableItem

bool ISynchronizableItem::isAllTheSame(const ISynchronizableItem* other) const {
    if (other == nullptr)
        return false;
    if (cObjectType == other->cObjectType)
        return true;
    TraceWrite(kItemInfoLevel, u"ISynchronizableItem::isAllTheSame cObjectType %d != %d",
               cObjectType, other->cObjectType);
    return false;
}

ISynchronizableItem& ISynchronizableItem::operator=(const ISynchronizableItem& other) {
    cObjectType = other.cObjectType;
    return *this;
}

bool ISynchronizableItem::operator==(const ISynchronizableItem& other) const {
    return cObjectType == other.cObjectType;
}

bool ISynchronizableItem::operator<(const ISynchronizableItem& other) const {
    return cObjectType < other.cObjectType;
}

const int& ISynchronizableItem::GetcObjectType() const {
    return cObjectType;
}

// ---------------------------------------------------------------------------
// CPyxItem

CPyxItem::CPyxItem() {
    // Inside a constructor this call reaches CPyxItem::Reset and no override, so a derived class
    // has to initialise its own fields and kind itself.
    Reset();
}

CPyxItem::CPyxItem(const CPyxItem& other) : ISynchronizableItem() {
    Reset();
    // Reset and operator= cover the same fields; one added to the class belongs in both, and in
    // isAllTheSame if it is to be compared.
    CPyxItem::operator=(other);
}

bool CPyxItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* item = dynamic_cast<const CPyxItem*>(other);
    if (item == nullptr)
        return true;
    return CPyxItem::isAllTheSame(item);
}

CPyxItem& CPyxItem::operator=(const ISynchronizableItem& other) {
    if (const auto* item = dynamic_cast<const CPyxItem*>(&other))
        CPyxItem::operator=(*item);
    return *this;
}

// Tests identity and not content: date, size and state play no part.
bool CPyxItem::operator==(const ISynchronizableItem& other) const {
    return cObjectType == other.cObjectType && CompareID(GetcId(), other.GetcId()) &&
           CompareID(GetcIdParent(), other.GetcIdParent());
}

bool CPyxItem::operator<(const ISynchronizableItem& other) const {
    return GetcId() < other.GetcId();
}

int CPyxItem::SetcId(const std::u16string& id) {
    return StoreField(u"CPyxItem::SetcId", cId, id);
}

int CPyxItem::SetcIdParent(const std::u16string& id) {
    return StoreField(u"CPyxItem::SetcIdParent", cIdParent, id);
}

int CPyxItem::SetcDateModif(const Time64Value& date) {
    return StoreField(u"CPyxItem::SetcDateModif", cDateModif, date);
}

// Rebuilds the word from four masked values. A setter passes its new value in one place and cState
// in the other three, so the other groups survive and bits of the value outside its own group are
// dropped. This relies on the masks not overlapping; bits outside all four are cleared.
void CPyxItem::StoreState(DWORD status, DWORD submit, DWORD editable, DWORD moved) {
    cState = (status & STATUS_MASK) | (submit & SUBMIT_MASK) | (editable & EDITABLE_MASK) |
             (moved & MOVED_MASK);
}

int CPyxItem::SetcState(DWORD value) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::SetcState");
    StoreState(value, cState, cState, cState);
    return 0;
}

int CPyxItem::SetcEditable(DWORD value) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::SetcEditable");
    StoreState(cState, cState, value, cState);
    return 0;
}

int CPyxItem::SetcSubmit(DWORD value) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::SetcSubmit");
    StoreState(cState, value, cState, cState);
    return 0;
}

int CPyxItem::SetcMoved(DWORD value) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::SetcMoved");
    StoreState(cState, cState, cState, value);
    return 0;
}

int CPyxItem::SetcSize(const std::uint64_t& size) {
    return StoreField(u"CPyxItem::SetcSize", cSize, size);
}

const std::u16string& CPyxItem::GetcId() const {
    return cId;
}

int CPyxItem::GetcId(std::u16string& out) const {
    return CopyField(u"CPyxItem::GetcId", cId, out);
}

const std::u16string& CPyxItem::GetcIdParent() const {
    return cIdParent;
}

int CPyxItem::GetcIdParent(std::u16string& out) const {
    return CopyField(u"CPyxItem::GetcIdParent", cIdParent, out);
}

const Time64Value& CPyxItem::GetcDateModif() const {
    return cDateModif;
}

int CPyxItem::GetcDateModif(Time64Value& out) const {
    return CopyField(u"CPyxItem::GetcDateModif", cDateModif, out);
}

DWORD CPyxItem::GetcState() const {
    return cState & STATUS_MASK;
}

int CPyxItem::GetcState(DWORD& out) const {
    out = GetcState();
    return 0;
}

DWORD CPyxItem::GetcEditable() const {
    // The bits are not shifted down: after SetcEditable(0x1000) this answers 0x1000.
    return cState & EDITABLE_MASK;
}

int CPyxItem::GetcEditable(DWORD& out) const {
    out = GetcEditable();
    return 0;
}

DWORD CPyxItem::GetcSubmit() const {
    return cState & SUBMIT_MASK;
}

int CPyxItem::GetcSubmit(DWORD& out) const {
    out = GetcSubmit();
    return 0;
}

DWORD CPyxItem::GetcMoved() const {
    return cState & MOVED_MASK;
}

int CPyxItem::GetcMoved(DWORD& out) const {
    out = GetcMoved();
    return 0;
}

const std::uint64_t& CPyxItem::GetcSize() const {
    return cSize;
}

int CPyxItem::GetcSize(std::uint64_t& out) const {
    out = cSize;
    return 0;
}

int CPyxItem::SetDefaultValue(unsigned int n, bool) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::SetDefaultValue");
    cId = platform::Format(u"id%d", n);
    cIdParent = platform::Format(u"idParent%d", n);
    // Higher numbers are older: n = 4 gives a date four seconds before now, next to id4 and
    // idParent4.
    cDateModif = Time64Value(CurrentTime64().Get() - static_cast<std::int64_t>(n));
    return 0;
}

// The number is stored as it comes and GetNotFull returns it without negation; Reset sets it to 1.
int CPyxItem::SetNotFull(int full) {
    isfull = full;
    return 0;
}

int CPyxItem::GetNotFull() const {
    return isfull;
}

void CPyxItem::Reset() {
    // On an object of a derived class this turns the kind back into the base kind, so a derived
    // constructor sets its own after the base constructor has run.
    cObjectType = kKindBase;
    isfull = 1;
    cId.clear();
    cIdParent.clear();
    cDateModif = Time64Value();
    cState = 1;
    cSize = 0;
}

int CPyxItem::AcceptVisitor(IItemVisitor& visitor) {
    return visitor.VisitItem(this);
}

int CPyxItem::TransfertId(ISynchronizableItem* other) const {
    if (other == nullptr)
        return 1;
    other->SetcId(cId);
    other->SetcIdParent(cIdParent);
    return 0;
}

int CPyxItem::GetIdentityText(std::u16string& out) const {
    out = cId + u" - " + cIdParent;
    return 0;
}

// Goes on after a mismatch so that the trace names each difference and not just the first. Dates
// must be exactly equal, with no tolerance.
bool CPyxItem::isAllTheSame(const CPyxItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CPyxItem::isAllTheSame");
    if (other == nullptr)
        return false;
    bool same = ISynchronizableItem::isAllTheSame(other);
    if (!CompareID(cId, other->cId)) {
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame cId <%s> != <%s>", cId, other->cId);
        same = false;
    }
    if (!CompareID(cIdParent, other->cIdParent)) {
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame cIdParent <%s> != <%s>", cIdParent,
                   other->cIdParent);
        same = false;
    }
    if (cDateModif.Get() != other->cDateModif.Get()) {
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame cDateModif %I64d != %I64d",
                   cDateModif.Get(), other->cDateModif.Get());
        same = false;
    }
    if (cSize != other->cSize) {
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame cSize %I64u != %I64u", cSize,
                   other->cSize);
        same = false;
    }
    struct Group {
        const char16_t* name;
        DWORD mask;
    };
    static constexpr Group groups[] = {{u"cState", STATUS_MASK},
                                       {u"cEditable", EDITABLE_MASK},
                                       {u"cSubmit", SUBMIT_MASK},
                                       {u"cMoved", MOVED_MASK}};
    // Compared group by group so the trace can say which one differs; bits outside the four masks
    // are ignored.
    for (const Group& group : groups) {
        if ((cState & group.mask) == (other->cState & group.mask))
            continue;
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame %s 0x%X != 0x%X", group.name,
                   cState & group.mask, other->cState & group.mask);
        same = false;
    }
    if (isfull != other->isfull) {
        TraceWrite(kItemInfoLevel, u"CPyxItem::isAllTheSame isfull %d != %d", isfull,
                   other->isfull);
        same = false;
    }
    return same;
}

CPyxItem& CPyxItem::operator=(const CPyxItem& other) {
    TraceCall trace(kItemDetailLevel, u"CPyxItem::operator=");
    if (this == &other)
        return *this;
    cObjectType = other.cObjectType;
    cId = other.cId;
    cIdParent = other.cIdParent;
    cDateModif = other.cDateModif;
    cState = other.cState;
    isfull = other.isfull;
    cSize = other.cSize;
    return *this;
}

void CPyxItem::WriteIdentityTrace(int level) const {
    TraceWrite(level, u"CPyxItem::WriteIdentityTrace %s", cId);
    TraceWrite(level, u"CPyxItem::WriteIdentityTrace %s", cIdParent);
}

// ---------------------------------------------------------------------------
// Packed special ids

bool CPyxItem::IsPackSpecialID(const std::u16string& id) {
    return id.find(kPackMarker) != std::u16string::npos;
}

int CPyxItem::GetSpecialID(const std::u16string& id, const std::u16string& name,
                           std::u16string& value) {
    // A plain id counts as the value for whatever name is asked, even CHKEY.
    if (!IsPackSpecialID(id)) {
        value = id;
        return 0;
    }
    const std::u16string key = EntryKey(name);
    const std::size_t found = id.find(key);
    // value keeps its old content when the entry is missing.
    if (found == std::u16string::npos)
        return kEntryMissing;
    value = ValueFrom(id, found + key.size());
    return 0;
}

// Walks the entries: an empty name asks for the first, otherwise the call moves on to the one
// after name and replaces both outputs. At the end they stay untouched. A plain id answers 0 on
// every call, so a loop over one needs its own stop.
int CPyxItem::GetSpecialID(const std::u16string& id, std::u16string& name, std::u16string& value) {
    if (!IsPackSpecialID(id)) {
        value = id;
        name = kDefaultName;
        return 0;
    }
    // Skips the marker's opening "!", so the search meets its closing one at index 4, which opens
    // the first entry.
    std::size_t start = 1;
    if (!name.empty()) {
        const std::u16string key = u"!" + name + u"@";
        const std::size_t found = id.find(key);
        // start lands on the beginning of the current value, from where the next "!" opens the
        // following entry. An unknown name leaves just the last character to search, which ends
        // the walk.
        start = found == std::u16string::npos ? id.size() - 1 : found + key.size();
    }
    const std::size_t bang = id.find(u'!', start);
    if (bang == std::u16string::npos)
        return kNoFurtherEntry;
    const std::size_t at = id.find(u'@', bang + 1);
    const std::size_t nextBang = id.find(u'!', bang + 1);
    // The program never writes an entry without "@"; one ends the walk.
    if (at == std::u16string::npos || (nextBang != std::u16string::npos && nextBang < at))
        return kNoFurtherEntry;
    name = id.substr(bang + 1, at - bang - 1);
    value = ValueFrom(id, at + 1);
    return 0;
}

int CPyxItem::PackSpecialID(const std::u16string& value, const std::u16string& name,
                            std::u16string& id) {
    // The id is rewritten below: a value that is the id itself is taken as it was.
    if (&value == &id) {
        const std::u16string copy = value;
        return PackSpecialID(copy, name, id);
    }
    const std::u16string key = EntryKey(name);
    if (!IsPackSpecialID(id)) {
        if (id.empty()) {
            // The key's own "!" is left out because the marker already supplies it:
            // !KRV!DEFAULT@abc takes 5 + 8 + 3 = 16 characters.
            id.reserve(kPackMarker.size() + key.size() - 1 + value.size());
            id.assign(kPackMarker).append(key, 1).append(value);
            return 0;
        }
        // A plain id becomes the DEFAULT entry before the new one goes in: abc with A = x gives
        // !KRV!DEFAULT@abc!A@x. If the new entry is DEFAULT itself, its value replaces the old id
        // below.
        id = std::u16string(kPackMarker) + u"DEFAULT@" + id;
    }
    const std::size_t found = id.find(key);
    if (found == std::u16string::npos) {
        id += key + value;
        return 0;
    }
    // Only the value is replaced and later entries stay. Packing z as DEFAULT into
    // !KRV!DEFAULT@abc!A@x finds the key at 4, replaces the characters from 13 up to 16 and leaves
    // !KRV!DEFAULT@z!A@x.
    const std::size_t start = found + key.size();
    const std::size_t end = id.find(u'!', start);
    id.replace(start, end == std::u16string::npos ? std::u16string::npos : end - start, value);
    return 0;
}

bool CPyxItem::CompareID(const std::u16string& id1, const std::u16string& id2) {
    TraceCall trace(kItemInfoLevel, u"CPyxItem::CompareID");
    // An id is always itself, whatever entries it holds or lacks.
    if (id1 == id2)
        return true;
    const bool packed1 = IsPackSpecialID(id1);
    const bool packed2 = IsPackSpecialID(id2);
    if (packed1 && packed2)
        return ComparePackedIds(id1, id2);
    // With one side plain, the packed id stands for its DEFAULT value alone: !KRV!DEFAULT@abc!A@x
    // matches abc.
    if (packed1)
        return DefaultValueOf(id1) == id2;
    if (packed2)
        return DefaultValueOf(id2) == id1;
    return id1 == id2;
}

} // namespace tvnItem
