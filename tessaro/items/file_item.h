#pragma once

// A file of the file-system sources: an attachment with the file's dates,
// attribute word and bookmark flag.

#include "tessaro/items/attached_item.h"

namespace tvnItem {

class CFileItem : public CAttachedItem {
public:
    CFileItem();
    CFileItem(const CFileItem& other);

    using CAttachedItem::isAllTheSame;
    using CAttachedItem::operator=;
    // Answers false unless other is a file.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CFileItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;

    virtual CFileItem& operator=(const CFileItem& other);
    virtual bool isAllTheSame(const CFileItem* other) const;
    virtual int GetcDateCreat(Time64Value& out) const;
    virtual const Time64Value& GetcDateCreat() const;
    virtual int SetcDateCreat(const Time64Value& value);
    virtual int GetcDateAcces(Time64Value& out) const;
    virtual const Time64Value& GetcDateAcces() const;
    virtual int SetcDateAcces(const Time64Value& value);
    virtual int SetcFlagSecu(int value);
    virtual const int& GetcFlagSecu() const;
    virtual int GetcFlagSecu(int& out) const;
    virtual int SetcIsBookMark(int value);
    virtual const int& GetcIsBookMark() const;
    virtual int GetcIsBookMark(int& out) const;

    // What a folder listing knows of a file, set as SetcIdParent, SetcName, SetcSize and
    // SetcDateModif set it, in that order and with their trace lines while the item trace is
    // on. A walk fills one for every file it lists: with the trace off the fields are written
    // directly and the name is taken, not copied.
    void SetListedFields(const std::u16string& parentId, std::u16string name,
                         std::uint64_t size, const Time64Value& modified);

    Time64Value cDateCreat;
    Time64Value cDateAcces;
    int cFlagSecu = 0;
    int cIsBookMark = 0;
};

} // namespace tvnItem
