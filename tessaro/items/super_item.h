#pragma once

// A value-like wrapper that owns exactly one item of a given kind, so that
// item lists can mix kinds and copy items without knowing their classes.

#include "tessaro/items/pyx_item.h"

#include <memory>

namespace tvnItem {

class CSuperItem {
public:
    // Makes the item of that kind; a kind outside the table makes none.
    explicit CSuperItem(int kind);
    CSuperItem(const CSuperItem& other);
    // The wrapper keeps its kind and item; the item's own class check decides
    // what is copied.
    CSuperItem& operator=(const CSuperItem& other);
    // Moves take the other's kind and item, so that lists grow, sort and erase by
    // moving wrappers instead of copying items; the other is left holding none.
    CSuperItem(CSuperItem&& other) noexcept;
    CSuperItem& operator=(CSuperItem&& other) noexcept;
    virtual ~CSuperItem();

    // Same kind and same id (parent ids, dates and states do not count).
    virtual bool operator==(const CSuperItem& other) const;
    // Different ids, whatever the kinds.
    virtual bool operator!=(const CSuperItem& other) const;
    virtual bool operator<(const CSuperItem& other) const;

    // Owned by the wrapper; null when it holds none.
    CPyxItem* GetItem() const;
    int GetKind() const { return kind_; }
    std::u16string GetId() const;
    std::u16string GetIdParent() const;

    // Each answers the item's result, or 1 when the wrapper holds no item
    // (out-parameters then stay as they were).
    int SetcId(std::u16string id);
    int SetcIdParent(std::u16string id);
    int SetcDateModif(Time64Value date);
    int SetcState(DWORD value);
    int SetcEditable(DWORD value);
    int SetcSubmit(DWORD value);
    int SetcMoved(DWORD value);
    int GetcId(std::u16string& out) const;
    int GetcIdParent(std::u16string& out) const;
    int GetcDateModif(Time64Value& out) const;
    int GetcState(DWORD& out) const;
    int GetcEditable(DWORD& out) const;
    int GetcSubmit(DWORD& out) const;
    int GetcMoved(DWORD& out) const;
    int SetNotFull(int full);
    int GetNotFull() const;
    bool isAllTheSame(const CSuperItem& other) const;

    // Gives this wrapper's ids (and, between some kinds, its name and a
    // file's size) to other.
    int TransfertId(CSuperItem& other) const;

private:
    int kind_;
    std::unique_ptr<CPyxItem> item_;
};

} // namespace tvnItem
