/*
 * Fills, changes and compares the mail account record. Each setter stores its value and returns
 * the same object, so calls can be chained. Compare checks the other record's dynamic type first
 * and leaves the fields to isAllTheSame.
 */
#include "tessaro/items/account_item.h"

#include "platform/text/format.h"

#include <typeinfo>

void CAccountItem::SetDefaultValue(int seed) {
    // Seed 0x105 gives n = 5, so port 5 and SSL flag 1; 0x100 gives 0 for both.
    const int n = seed & 0xFF;
    cAccountName = platform::Format("cAccountName_%.02X", n);
    cServerName = platform::Format("cServerName_%.02X", n);
    cUserName = platform::Format("cUserName_%.02X", n);
    cPassword = platform::Format("cPassword_%.02X", n);
    port = n;
    sslFlag = n != 0 ? 1 : 0;
}

CAccountItem& CAccountItem::SetcUserName(const std::string& name) {
    cUserName = name;
    return *this;
}

CAccountItem& CAccountItem::SetcPassword(const std::string& password) {
    cPassword = password;
    return *this;
}

CAccountItem& CAccountItem::SetcPort(int value) {
    port = value;
    return *this;
}

// Reaches modes 0 and 1 only; the start-TLS modes go through SetcSSLFlag.
CAccountItem& CAccountItem::SetcSSL(bool ssl) {
    sslFlag = ssl ? 1 : 0;
    return *this;
}

CAccountItem& CAccountItem::SetcSSLFlag(int mode) {
    sslFlag = mode;
    return *this;
}

CAccountItem& CAccountItem::SetcServerName(const std::string& name) {
    cServerName = name;
    return *this;
}

CAccountItem& CAccountItem::SetcAccountName(const std::string& name) {
    cAccountName = name;
    return *this;
}

bool CAccountItem::isAllTheSame(const CAccountItem& other, bool different) const {
    const bool same = cAccountName == other.cAccountName && cServerName == other.cServerName &&
                      port == other.port && cUserName == other.cUserName &&
                      cPassword == other.cPassword && sslFlag == other.sslFlag;
    // Acts as exclusive or: equal records give true when different is false, and false when it is
    // true.
    return same != different;
}

// Returning the flag itself on a type mismatch makes operator== false and operator!= true.
bool CAccountItem::Compare(const CAccountItem& other, bool different) const {
    // Records of a more precise kind are never the same as a plain one.
    if (typeid(other) != typeid(CAccountItem))
        return different;
    return isAllTheSame(other, different);
}
