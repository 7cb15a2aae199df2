#pragma once

// A browser favourite: a name and a web link.

#include "tessaro/items/pyx_item.h"

namespace tvnItem {

class CBookMarkItem : public CPyxItem {
public:
    CBookMarkItem();
    CBookMarkItem(const CBookMarkItem& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false unless other is a favourite (or an extended one).
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CBookMarkItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;

    virtual CBookMarkItem& operator=(const CBookMarkItem& other);
    virtual bool isAllTheSame(const CBookMarkItem* other) const;
    virtual int SetcWebLink(const std::u16string& value);
    virtual const std::u16string& GetcWebLink() const;
    virtual int GetcWebLink(std::u16string& out) const;
    virtual int SetcName(const std::u16string& value);
    virtual const std::u16string& GetcName() const;
    virtual int GetcName(std::u16string& out) const;

    std::u16string cWebLink;
    std::u16string cName;
};

} // namespace tvnItem
