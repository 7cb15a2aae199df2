/*
 * Extends the calendar item with a status number and a progress value. The comparison and
 * assignment that take the general interface check the class first and then call the typed forms,
 * which let CCalendarItem deal with its own part before the two task fields.
 */
#include "tessaro/items/task_item.h"

#include "tessaro/items/item_trace.h"

namespace tvnItem {

CTaskItem::CTaskItem() {
    // The qualified name calls this class's Reset directly, without virtual dispatch.
    CTaskItem::Reset();
    // Set after the base constructor has run, so the task kind replaces the one left by the
    // calendar part.
    cObjectType = kKindTask;
    SetcEditable(0x1000);
}

CTaskItem::CTaskItem(const CTaskItem& other) : CCalendarItem(other) {
    cStatus = other.cStatus;
    cAdvance = other.cAdvance;
}

bool CTaskItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* task = dynamic_cast<const CTaskItem*>(other);
    if (task == nullptr)
        return false;
    return CTaskItem::isAllTheSame(task);
}

CTaskItem& CTaskItem::operator=(const ISynchronizableItem& other) {
    // A source that is not a task changes nothing, and the caller gets no sign of it.
    if (const auto* task = dynamic_cast<const CTaskItem*>(&other))
        CTaskItem::operator=(*task);
    return *this;
}

void CTaskItem::Reset() {
    cStatus = 0;
    cAdvance = 0.0;
}

bool CTaskItem::isAllTheSame(const CTaskItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CTaskItem::isAllTheSame");
    if (other == nullptr)
        return false;
    bool same = CCalendarItem::isAllTheSame(static_cast<const CCalendarItem*>(other));
    // The &= does not short-circuit, so SameField runs for both fields even after a mismatch.
    same &=
        SameField(u"CTaskItem::isAllTheSame this->cStatus !=  p->cStatus", cStatus, other->cStatus);
    // Progress is compared in hundredths cut toward zero: 0.501 and 0.509 both give 50 and count
    // as the same, while 0.25 gives 25.
    const auto hundredths = [](double advance) { return static_cast<std::int64_t>(advance * 100); };
    same &= SameField(u"CTaskItem::isAllTheSame this->cAdvance != p->cAdvance",
                      hundredths(cAdvance), hundredths(other->cAdvance));
    return same;
}

CTaskItem& CTaskItem::operator=(const CTaskItem& other) {
    TraceCall trace(kItemDetailLevel, u"CTaskItem::operator=");
    if (this == &other)
        return *this;
    CCalendarItem::operator=(static_cast<const CCalendarItem&>(other));
    cStatus = other.cStatus;
    cAdvance = other.cAdvance;
    return *this;
}

int CTaskItem::SetcStatus(int value) {
    return StoreField(u"CTaskItem::SetcStatus", cStatus, value);
}
int CTaskItem::SetcAdvance(double value) {
    return StoreField(u"CTaskItem::SetcAdvance", cAdvance, value);
}
const int& CTaskItem::GetcStatus() const {
    return cStatus;
}
int CTaskItem::GetcStatus(int& out) const {
    return CopyField(u"CTaskItem::GetcStatus", cStatus, out);
}
const double& CTaskItem::GetcAdvance() const {
    return cAdvance;
}
int CTaskItem::GetcAdvance(double& out) const {
    return CopyField(u"CTaskItem::GetcAdvance", cAdvance, out);
}

} // namespace tvnItem
