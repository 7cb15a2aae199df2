/*
 * Implements the SMTP account on top of the general account, which does most of the work, while
 * the functions here handle the authentication flag.
 */
#include "tessaro/items/smtp_account_item.h"

CSMTPAccountItem::CSMTPAccountItem() {
    port = 25;
}

void CSMTPAccountItem::SetDefaultValue(int seed) {
    CAccountItem::SetDefaultValue(seed);
    useAuth = seed != 0;
}

CSMTPAccountItem& CSMTPAccountItem::SetcUseAuth(bool use) {
    useAuth = use;
    return *this;
}

// The caller chooses through different which value stands for a mismatch, so the result has
// meaning only relative to it.
bool CSMTPAccountItem::isAllTheSame(const CSMTPAccountItem& other, bool different) const {
    if (useAuth != other.useAuth)
        return different;
    return CAccountItem::isAllTheSame(other, different);
}

bool CSMTPAccountItem::Compare(const CAccountItem& other, bool different) const {
    const auto* smtp = dynamic_cast<const CSMTPAccountItem*>(&other);
    if (!smtp)
        return different;
    return isAllTheSame(*smtp, different);
}
