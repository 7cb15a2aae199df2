#pragma once

// A recipient: one address of a mail's recipient list or one member of a
// distribution list.

#include "tessaro/items/pyx_item.h"

#include <vector>

namespace tvnItem {

class CDestItem : public CPyxItem {
public:
    CDestItem();
    CDestItem(const CDestItem& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers true without comparing when other is not a recipient or is null.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CDestItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void WriteIdentityTrace(int level) const override;

    virtual bool isAllTheSame(const CDestItem* other) const;
    virtual CDestItem& operator=(const CDestItem& other);
    virtual int SetcAdress(const std::u16string& value);
    virtual const std::u16string& GetcAdress() const;
    virtual int GetcAdress(std::u16string& out) const;
    virtual int SetcPhoneNumber(const std::u16string& value);
    virtual const std::u16string& GetcPhoneNumber() const;
    virtual int GetcPhoneNumber(std::u16string& out) const;
    virtual int SetcSMTPAdress(const std::u16string& value);
    virtual const std::u16string& GetcSMTPAdress() const;
    virtual int GetcSMTPAdress(std::u16string& out) const;
    virtual int SetcDisplayName(const std::u16string& value);
    virtual const std::u16string& GetcDisplayName() const;
    virtual int GetcDisplayName(std::u16string& out) const;
    virtual int SetcAdressType(const std::u16string& value);
    virtual const std::u16string& GetcAdressType() const;
    virtual int GetcAdressType(std::u16string& out) const;
    virtual int SetcFlag(int value);
    virtual const int& GetcFlag() const;
    virtual int GetcFlag(int& out) const;

    std::u16string cAdress;
    std::u16string cPhoneNumber;
    std::u16string cSMTPAdress;
    std::u16string cDisplayName;
    std::u16string cAdressType;
    int cFlag = 0;
};

// Takes the first entry of theirs that no earlier match took and for which
// matches answers true; answers its index, or theirs.size() when none does.
template <class Item, class Matches>
std::size_t TakeFirstMatch(const std::vector<Item>& theirs, std::vector<bool>& taken,
                           Matches matches) {
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (taken[i] || !matches(theirs[i]))
            continue;
        taken[i] = true;
        return i;
    }
    return theirs.size();
}

// Matches each recipient of mine with a recipient of theirs that has the same
// key and that no earlier recipient took; the first free match is compared.
// Calls notFound for a recipient without a match; answers whether every
// recipient found an equal match. Every recipient is visited.
template <class KeyOf, class NotFound>
bool MatchRecipientsOneToOne(const std::vector<CDestItem>& mine,
                             const std::vector<CDestItem>& theirs, KeyOf keyOf, NotFound notFound) {
    std::vector<bool> taken(theirs.size(), false);
    bool same = true;
    for (const CDestItem& recipient : mine) {
        const std::size_t match = TakeFirstMatch(theirs, taken, [&](const CDestItem& candidate) {
            return keyOf(candidate) == keyOf(recipient);
        });
        if (match == theirs.size()) {
            notFound(recipient);
            same = false;
            continue;
        }
        if (!recipient.isAllTheSame(&theirs[match]))
            same = false;
    }
    return same;
}

} // namespace tvnItem
