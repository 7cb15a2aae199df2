/*
 * Holds the values that replace the placeholder tokens in catalogue texts, and hands them out by
 * token. The customer, product, data source and key names sit in one shared record, guarded by a
 * reader-writer lock: lookups share it, the two setters take it alone. The contact link and the
 * support host are fixed at build time and need no lock. Until a setter has run, the four names
 * are empty.
 */
#include "catalogue/placeholders/catalogue_placeholders.h"

#include <mutex>
#include <shared_mutex>

namespace {

struct PlaceholderValues {
    std::u16string customerName;
    std::u16string productName;
    std::u16string dataSourceName;
    std::u16string keyName;
};

// Written on the user-interface thread, read by catalogue lookups on any thread.
std::shared_mutex valuesLock;
PlaceholderValues values;

const std::u16string& ContactLink() {
    // The leading u"" makes the joined literal UTF-16, so TESSARO_SUPPORT_HOST must expand to a
    // string literal.
    static const std::u16string link = u"" TESSARO_SUPPORT_HOST u"/client/contact.jsp";
    return link;
}

} // namespace

std::u16string GetSupportHost() {
    return u"" TESSARO_SUPPORT_HOST;
}

std::u16string GetCataloguePlaceholderValue(const std::u16string& token) {
    if (token == u"%TOLVANE_CONTACT_LINK%")
        return ContactLink();
    // Held until the returned copy is made, so a setter cannot change the string halfway through.
    std::shared_lock lock(valuesLock);
    if (token == u"%CUSTOMERNAME%")
        return values.customerName;
    if (token == u"%PRODUCTNAME%")
        return values.productName;
    if (token == u"%DATASOURCE%")
        return values.dataSourceName;
    if (token == u"%KEYNAME%")
        return values.keyName;
    // An unknown token gives an empty string, the same answer as a name that is not set.
    return {};
}

void SetCataloguePlaceholderValues(const std::u16string& customerName,
                                   const std::u16string& productName,
                                   const std::u16string& dataSourceName,
                                   const std::u16string& keyName) {
    // The copies are made before locking, so readers wait only for the move. Replacing the record
    // under one lock also keeps a reader from seeing it half changed.
    PlaceholderValues changed{customerName, productName, dataSourceName, keyName};
    std::unique_lock lock(valuesLock);
    values = std::move(changed);
}

void SetDataSourceName(const std::u16string& name) {
    std::u16string changed = name;
    std::unique_lock lock(valuesLock);
    values.dataSourceName = std::move(changed);
}
