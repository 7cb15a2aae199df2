#pragma once

// A note of a mail client's note folder: free text whose first line is kept
// as its subject.

#include "tessaro/items/pyx_item.h"

namespace tvnItem {

class CNotesItem : public CPyxItem {
public:
    CNotesItem();
    CNotesItem(const CNotesItem& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false when other is not a note.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CNotesItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    // Empties the text and zeroes the creation time; the subject stays.
    void Reset() override;

    // The subject does not take part.
    virtual bool isAllTheSame(const CNotesItem* other) const;
    // Copies the text without deriving the subject.
    virtual CNotesItem& operator=(const CNotesItem& other);
    // Also sets the subject from the text's first line.
    virtual int SetcData(const std::u16string& value);
    virtual const std::u16string& GetcData() const;
    virtual int GetcData(std::u16string& out) const;
    // Keeps the text up to its first "\r\n".
    virtual int SetcSubject(const std::u16string& value);
    virtual const std::u16string& GetcSubject() const;
    virtual int GetcSubject(std::u16string& out) const;
    virtual int SetcDateCreation(const Time64Value& value);
    virtual const Time64Value& GetcDateCreation() const;
    virtual int GetcDateCreation(Time64Value& out) const;

    std::u16string cData;
    std::u16string cSubject;
    Time64Value cDateCreation;
};

} // namespace tvnItem
