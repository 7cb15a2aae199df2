#pragma once

// Owners for what MAPI calls hand out (objects are released, buffers and row
// sets freed when the owner goes) and readers of single values of a row or
// a property array.

#include "platform/mapi/mapi.h"

#include <string>
#include <utility>

namespace tvnDB {

template <class T> class MapiObject {
public:
    MapiObject() = default;
    explicit MapiObject(T* object) : cObject(object) {}
    MapiObject(MapiObject&& other) noexcept : cObject(other.release()) {}
    MapiObject& operator=(MapiObject&& other) noexcept {
        reset(other.release());
        return *this;
    }
    MapiObject(const MapiObject&) = delete;
    MapiObject& operator=(const MapiObject&) = delete;
    ~MapiObject() { reset(); }

    T* get() const { return cObject; }
    T* operator->() const { return cObject; }
    explicit operator bool() const { return cObject != nullptr; }
    // For a call that hands out an object: the one held goes first.
    T** put() {
        reset();
        return &cObject;
    }
    T* release() { return std::exchange(cObject, nullptr); }
    // Answers the references left on the object dropped (0 when none).
    ULONG reset(T* object = nullptr) {
        T* old = std::exchange(cObject, object);
        return old != nullptr ? old->Release() : 0;
    }

private:
    T* cObject = nullptr;
};

template <class T> class MapiAllocation {
public:
    MapiAllocation() = default;
    explicit MapiAllocation(T* buffer) : cBuffer(buffer) {}
    MapiAllocation(const MapiAllocation&) = delete;
    MapiAllocation& operator=(const MapiAllocation&) = delete;
    ~MapiAllocation() { reset(); }

    T* get() const { return cBuffer; }
    T* operator->() const { return cBuffer; }
    explicit operator bool() const { return cBuffer != nullptr; }
    T** put() {
        reset();
        return &cBuffer;
    }
    void reset() {
        if (cBuffer != nullptr)
            MAPIFreeBuffer(cBuffer);
        cBuffer = nullptr;
    }

private:
    T* cBuffer = nullptr;
};

class MapiRows {
public:
    MapiRows() = default;
    MapiRows(const MapiRows&) = delete;
    MapiRows& operator=(const MapiRows&) = delete;
    ~MapiRows() { reset(); }

    LPSRowSet get() const { return cRows; }
    LPSRowSet* put() {
        reset();
        return &cRows;
    }
    ULONG size() const { return cRows != nullptr ? cRows->cRows : 0; }
    const SRow& operator[](ULONG index) const { return cRows->aRow[index]; }
    void reset() {
        if (cRows != nullptr)
            FreeProws(cRows);
        cRows = nullptr;
    }

private:
    LPSRowSet cRows = nullptr;
};

// A tag list of the given tags, for SetColumns, GetProps and HrQueryAllRows.
template <ULONG N> struct TagList {
    ULONG cValues = N;
    ULONG aulPropTag[N];
    LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(this); }
};
template <class... Tags> TagList<sizeof...(Tags)> MakeTags(Tags... tags) {
    return TagList<sizeof...(Tags)>{sizeof...(Tags), {static_cast<ULONG>(tags)...}};
}

// The value of exactly that tag among the values; null when it is missing
// or came back as an error.
const SPropValue* FindValue(const SPropValue* values, ULONG count, ULONG tag);
const SPropValue* FindValue(const SRow& row, ULONG tag);

// The entry id of a binary value as id text; empty when missing.
std::u16string IdTextOf(const SPropValue* value);
// Wide text, else 8-bit text in the ANSI code page; empty when both are missing.
std::u16string TextOf(const SRow& row, ULONG wideTag, ULONG narrowTag);
std::u16string TextOf(const SPropValue* value);
LONG LongOf(const SPropValue* value, LONG fallback = 0);
bool BoolOf(const SPropValue* value);

// The kind of a MAPI object opened as LPUNKNOWN, as the interface it is.
template <class T> T* AsInterface(LPUNKNOWN object) {
    return static_cast<T*>(object);
}

} // namespace tvnDB
