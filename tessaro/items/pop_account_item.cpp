/*
 * Implements the POP part of an account record: sample values, chainable setters and the
 * comparison behind == and !=. The operators enter at Compare, which checks the class and passes
 * on to isAllTheSame, where the POP fields are compared before the base record.
 */
#include "tessaro/items/pop_account_item.h"

#include "platform/text/format.h"

void CPOPAccountItem::SetDefaultValue(int seed) {
    CAccountItem::SetDefaultValue(seed);
    // Only the low byte counts here, while the base gets the whole seed: 0x1A3 gives 163 for the
    // three numbers and the suffix A3, and 5 gives the suffix 05.
    const int n = seed & 0xFF;
    cInboxName = platform::Format("cInboxName_%.02X", n);
    cInboxId = platform::Format("cInboxId_%.02X", n);
    leaveOnServer = n;
    removeAfterTrash = n;
    removeAfterXDay = n;
}

CPOPAccountItem& CPOPAccountItem::SetInboxName(const std::string& name) {
    cInboxName = name;
    return *this;
}

CPOPAccountItem& CPOPAccountItem::SetInboxId(const std::string& id) {
    cInboxId = id;
    return *this;
}

CPOPAccountItem& CPOPAccountItem::SetLeaveOnServer(int leave) {
    leaveOnServer = leave;
    return *this;
}

CPOPAccountItem& CPOPAccountItem::SetRemoveAfterTrash(int remove) {
    removeAfterTrash = remove;
    return *this;
}

CPOPAccountItem& CPOPAccountItem::SetRemoveAfterXDay(int seconds) {
    removeAfterXDay = seconds;
    return *this;
}

// different is the answer to return on a mismatch, not a flag: == passes false and != passes true.
bool CPOPAccountItem::isAllTheSame(const CPOPAccountItem& other, bool different) const {
    const bool samePopSettings = cInboxName == other.cInboxName && cInboxId == other.cInboxId &&
                                 leaveOnServer == other.leaveOnServer &&
                                 removeAfterTrash == other.removeAfterTrash &&
                                 removeAfterXDay == other.removeAfterXDay;
    if (!samePopSettings)
        return different;
    return CAccountItem::isAllTheSame(other, different);
}

bool CPOPAccountItem::Compare(const CAccountItem& other, bool different) const {
    const auto* pop = dynamic_cast<const CPOPAccountItem*>(&other);
    if (!pop)
        return different;
    return isAllTheSame(*pop, different);
}
