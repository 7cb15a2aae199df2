/*
 * Builds folders, contacts and distribution lists for tests to put in a store. Each builder
 * creates a wrapper of one kind, casts the item inside to the matching class, fills it in and
 * returns the wrapper by value. The kind and the class in the cast must change together, since
 * dynamic_cast gives null for any other class.
 */
#include "tessaro/ui/dialogs/test_support/store_items.h"

#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"

namespace tessaro::testing {

using namespace tvnItem;

CSuperItem StoreFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name, int kind,
                       bool synchronised) {
    CSuperItem wrapper(kKindFolder);
    auto* folder = dynamic_cast<CFolder*>(wrapper.GetItem());
    folder->SetcId(id);
    folder->SetcIdParent(parent);
    folder->SetcState(1);
    folder->SetcNom(name);
    folder->SetcItemType(kind);
    folder->SetcSync(synchronised ? 0x1000000 : 0);
    return wrapper;
}

CSuperItem StoreContact(const std::u16string& id, const std::u16string& parent, const std::u16string& first,
                        const std::u16string& last, const std::vector<std::u16string>& emails) {
    CSuperItem wrapper(kKindContact);
    auto* contact = dynamic_cast<CContactItem*>(wrapper.GetItem());
    contact->SetcId(id);
    contact->SetcIdParent(parent);
    contact->SetcState(1);
    contact->SetcFirstName(first);
    contact->SetcLastName(last);
    // Only the first two addresses are used and further ones are ignored. An address and its type
    // are set together, so an empty list leaves both pairs untouched.
    if (emails.size() > 0) {
        contact->SetcEmail1(emails[0]);
        contact->SetcEmail1Type(u"SMTP");
    }
    if (emails.size() > 1) {
        contact->SetcEmail2(emails[1]);
        contact->SetcEmail2Type(u"SMTP");
    }
    return wrapper;
}

CSuperItem StoreDistributionList(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                                 const std::vector<std::pair<std::u16string, std::u16string>>& members) {
    CSuperItem wrapper(kKindDistributionList);
    auto* list = dynamic_cast<CDistributionList*>(wrapper.GetItem());
    list->SetcId(id);
    list->SetcIdParent(parent);
    list->SetcState(1);
    list->SetcName(name);
    std::vector<CDestItem> dests;
    int index = 0;
    for (const auto& [smtp, stored] : members) {
        CDestItem dest;
        // Members of a list with id "L" become "L-m0", "L-m1" and so on; the index takes one
        // character, a digit for the first ten.
        dest.SetcId(id + u"-m" + std::u16string(1, static_cast<char16_t>(u'0' + index)));
        dest.SetcIdParent(id);
        dest.SetcState(1);
        dest.SetcSMTPAdress(smtp);
        dest.SetcAdress(stored);
        dest.SetcDisplayName(stored.empty() ? smtp : stored);
        dest.SetcAdressType(smtp.empty() ? u"EX" : u"SMTP");
        dest.SetcFlag(1);
        dests.push_back(dest);
        ++index;
    }
    list->SetcDestList(dests);
    return wrapper;
}

} // namespace tessaro::testing
