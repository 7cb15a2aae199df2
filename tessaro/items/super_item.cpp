/*
 * Wraps one item whose class is chosen at run time from a kind number. MakeItem turns the kind
 * into an object, held in item_ through its base class; item_ is null for an unknown kind and
 * after a move. Field calls pass through Forward, which traces them and copes with a missing item.
 * Copying makes a new item and relies on its virtual assignment, while moving hands over the
 * pointer. TransfertId uses ReadName and WriteName to carry a name across classes.
 */
#include "tessaro/items/super_item.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/item_trace.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/task_item.h"

namespace tvnItem {

namespace {

// A new kind needs a case here; without one its wrappers stay empty and their forwarders answer 1.
std::unique_ptr<CPyxItem> MakeItem(int kind) {
    switch (kind) {
    case kKindBase:
        return std::make_unique<CPyxItem>();
    case kKindMail:
        return std::make_unique<CMailItem>();
    case kKindContact:
        return std::make_unique<CContactItem>();
    case kKindFolder:
        return std::make_unique<CFolder>();
    case kKindAttachment:
        return std::make_unique<CAttachedItem>();
    case kKindNotes:
        return std::make_unique<CNotesItem>();
    case kKindPost:
        return std::make_unique<CPostItem>();
    case kKindCalendar:
        return std::make_unique<CCalendarItem>();
    case kKindDest:
        return std::make_unique<CDestItem>();
    case kKindTask:
        return std::make_unique<CTaskItem>();
    case kKindBookmark:
        return std::make_unique<CBookMarkItem>();
    case kKindSms:
        return std::make_unique<CSMSItem>();
    case kKindDistributionList:
        return std::make_unique<CDistributionList>();
    case kKindFile:
        return std::make_unique<CFileItem>();
    default:
        return nullptr;
    }
}

// The name that travels with an identity, for the kinds that have one.
bool ReadName(const CPyxItem& item, std::u16string& name) {
    // A getter result of 0 counts as success; with any other result the target keeps its own name.
    if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(&item))
        return favourite->GetcName(name) == 0;
    if (const auto* file = dynamic_cast<const CFileItem*>(&item))
        return file->GetcName(name) == 0;
    if (const auto* folder = dynamic_cast<const CFolder*>(&item))
        return folder->GetcNom(name) == 0;
    // Distribution lists end up here although WriteName accepts them: a list can take a folder's
    // name but does not give its own.
    return false;
}

void WriteName(CPyxItem& item, const std::u16string& name) {
    if (auto* favourite = dynamic_cast<CBookMarkItem*>(&item)) {
        favourite->SetcName(name);
    } else if (auto* file = dynamic_cast<CFileItem*>(&item)) {
        file->SetcName(name);
    } else if (auto* folder = dynamic_cast<CFolder*>(&item)) {
        folder->SetcNom(name);
    } else if (auto* list = dynamic_cast<CDistributionList*>(&item)) {
        list->SetcName(name);
    }
}

// Calls the item's operation between the wrapper's IN and OUT lines; 1 without an item.
template <class Item, class Call>
int Forward(const std::unique_ptr<Item>& item, std::u16string_view name, Call call) {
    // Created before the null check, so a call on an empty wrapper is traced too, and destroyed on
    // return, after the item's call has finished.
    TraceCall trace(kItemDetailLevel, name);
    if (!item)
        return 1;
    // Dereferencing a const unique_ptr still yields a non-const item, which lets the const getters
    // and the setters share this template.
    return call(*item);
}

} // namespace

// An unknown kind is still remembered in kind_, with item_ null.
CSuperItem::CSuperItem(int kind) : kind_(kind), item_(MakeItem(kind)) {}

// The new wrapper gets an item of its own, so the two never share one. A moved-from source still
// has its kind, so its copy holds a newly made item of that kind.
CSuperItem::CSuperItem(const CSuperItem& other) : kind_(other.kind_), item_(MakeItem(other.kind_)) {
    // The cast selects the virtual overload for the general type, so the class of the target item
    // decides what it accepts.
    if (item_ && other.item_)
        *item_ = static_cast<const ISynchronizableItem&>(*other.item_);
}

CSuperItem& CSuperItem::operator=(const CSuperItem& other) {
    TraceCall trace(kItemDetailLevel, u"CSuperItem::operator=");
    // An empty wrapper on either side changes nothing; in particular an empty target is not given
    // an item.
    if (this != &other && item_ && other.item_)
        *item_ = static_cast<const ISynchronizableItem&>(*other.item_);
    return *this;
}

// kind_ is copied and not cleared, so the source still reports its old kind while GetItem answers
// null. Without noexcept, std::vector would copy the wrappers when it grows, because a copy
// constructor exists.
CSuperItem::CSuperItem(CSuperItem&& other) noexcept
    : kind_(other.kind_), item_(std::move(other.item_)) {}

// Unlike the copying form, this replaces the kind as well. The previous item is destroyed, so
// pointers obtained earlier from GetItem on this wrapper become invalid.
CSuperItem& CSuperItem::operator=(CSuperItem&& other) noexcept {
    if (this != &other) {
        kind_ = other.kind_;
        item_ = std::move(other.item_);
    }
    return *this;
}

CSuperItem::~CSuperItem() = default;

// CompareID is looser than string equality: the tests have 1 and !KRV!DEFAULT@1 match.
bool CSuperItem::operator==(const CSuperItem& other) const {
    return kind_ == other.kind_ && CPyxItem::CompareID(GetId(), other.GetId());
}

// Not the negation of ==. A mail and a note that both have id 1 are neither == nor !=.
bool CSuperItem::operator!=(const CSuperItem& other) const {
    return !CPyxItem::CompareID(GetId(), other.GetId());
}

// Orders by the code units of the id alone, so 10 sorts before 2 and the kind plays no part.
bool CSuperItem::operator<(const CSuperItem& other) const {
    return GetId() < other.GetId();
}

CPyxItem* CSuperItem::GetItem() const {
    return item_.get();
}

// The empty string for a missing item spares the comparisons above a null check.
std::u16string CSuperItem::GetId() const {
    return item_ ? item_->GetcId() : std::u16string();
}

std::u16string CSuperItem::GetIdParent() const {
    return item_ ? item_->GetcIdParent() : std::u16string();
}

int CSuperItem::SetcId(std::u16string id) {
    // Capturing the parameter by reference works because Forward runs the lambda before it
    // returns.
    return Forward(item_, u"CSuperItem::SetcId", [&](auto& item) { return item.SetcId(id); });
}
int CSuperItem::SetcIdParent(std::u16string id) {
    return Forward(item_, u"CSuperItem::SetcIdParent",
                   [&](auto& item) { return item.SetcIdParent(id); });
}
int CSuperItem::SetcDateModif(Time64Value date) {
    return Forward(item_, u"CSuperItem::SetcDateModif",
                   [&](auto& item) { return item.SetcDateModif(date); });
}
int CSuperItem::SetcState(DWORD value) {
    return Forward(item_, u"CSuperItem::SetcState",
                   [&](auto& item) { return item.SetcState(value); });
}
int CSuperItem::SetcEditable(DWORD value) {
    return Forward(item_, u"CSuperItem::SetcEditable",
                   [&](auto& item) { return item.SetcEditable(value); });
}
int CSuperItem::SetcSubmit(DWORD value) {
    return Forward(item_, u"CSuperItem::SetcSubmit",
                   [&](auto& item) { return item.SetcSubmit(value); });
}
int CSuperItem::SetcMoved(DWORD value) {
    return Forward(item_, u"CSuperItem::SetcMoved",
                   [&](auto& item) { return item.SetcMoved(value); });
}
int CSuperItem::GetcId(std::u16string& out) const {
    return Forward(item_, u"CSuperItem::GetcId", [&](auto& item) { return item.GetcId(out); });
}
int CSuperItem::GetcIdParent(std::u16string& out) const {
    return Forward(item_, u"CSuperItem::GetcIdParent",
                   [&](auto& item) { return item.GetcIdParent(out); });
}
int CSuperItem::GetcDateModif(Time64Value& out) const {
    return Forward(item_, u"CSuperItem::GetcDateModif",
                   [&](auto& item) { return item.GetcDateModif(out); });
}
int CSuperItem::GetcState(DWORD& out) const {
    return Forward(item_, u"CSuperItem::GetcState",
                   [&](auto& item) { return item.GetcState(out); });
}
int CSuperItem::GetcEditable(DWORD& out) const {
    return Forward(item_, u"CSuperItem::GetcEditable",
                   [&](auto& item) { return item.GetcEditable(out); });
}
int CSuperItem::GetcSubmit(DWORD& out) const {
    return Forward(item_, u"CSuperItem::GetcSubmit",
                   [&](auto& item) { return item.GetcSubmit(out); });
}
int CSuperItem::GetcMoved(DWORD& out) const {
    return Forward(item_, u"CSuperItem::GetcMoved",
                   [&](auto& item) { return item.GetcMoved(out); });
}
int CSuperItem::SetNotFull(int full) {
    return Forward(item_, u"CSuperItem::SetNotFull",
                   [&](auto& item) { return item.SetNotFull(full); });
}
// The answer is the item's value and not a status, so the 1 of an empty wrapper looks the same as
// an item whose value is 1.
int CSuperItem::GetNotFull() const {
    return Forward(item_, u"CSuperItem::GetNotFull", [&](auto& item) { return item.GetNotFull(); });
}

bool CSuperItem::isAllTheSame(const CSuperItem& other) const {
    TraceCall trace(kItemDetailLevel, u"CSuperItem::isAllTheSame");
    if (!item_)
        return true;
    // When other is empty the item receives a null pointer and has to answer for it.
    return item_->isAllTheSame(static_cast<const ISynchronizableItem*>(other.item_.get()));
}

int CSuperItem::TransfertId(CSuperItem& other) const {
    TraceCall trace(kItemDetailLevel, u"CSuperItem::TransfertId");
    // No check is needed before these two calls, since both sides cope with a missing item. An
    // empty source gives other empty ids.
    other.SetcId(GetId());
    other.SetcIdParent(GetIdParent());
    if (!item_ || !other.item_)
        return 0;
    if (kind_ == kKindFile && other.kind_ == kKindFile)
        other.item_->SetcSize(item_->GetcSize());
    std::u16string name;
    if (ReadName(*item_, name))
        WriteName(*other.item_, name);
    return 0;
}

} // namespace tvnItem
