#pragma once

// A named group of recipients kept with the contacts.

#include "tessaro/items/dest_item.h"

#include <vector>

namespace tvnItem {

class CDistributionList : public CPyxItem {
public:
    CDistributionList();
    CDistributionList(const CDistributionList& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers true without comparing when other is not a list or is null.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CDistributionList& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    // Read only, empty name; the members stay.
    void Reset() override;

    virtual CDistributionList& operator=(const CDistributionList& other);
    // Stops at the first step that finds a difference; members are matched
    // one to one by address.
    virtual bool isAllTheSame(const CDistributionList* other) const;
    virtual int SetcName(const std::u16string& value);
    virtual const std::u16string& GetcName() const;
    virtual int GetcName(std::u16string& out) const;
    // Gives every member this list's id as parent id, then keeps them.
    virtual int SetcDestList(std::vector<CDestItem> members);
    virtual const std::vector<CDestItem>& GetcDestList() const;
    virtual int GetcDestList(std::vector<CDestItem>& out) const;
    // Appends a copy; its parent id stays as it is.
    virtual int AddDest(const CDestItem& member);

    std::u16string cName;
    std::vector<CDestItem> cDestList;
};

} // namespace tvnItem
