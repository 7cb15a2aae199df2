#pragma once

// A list of pointers that owns its elements: whoever appends hands over
// ownership; clearing and destruction delete every element.

#include <list>

template <typename Pointer>
class CAutoFreeList : public std::list<Pointer> {
public:
    CAutoFreeList() = default;
    CAutoFreeList(const CAutoFreeList&) = delete;
    CAutoFreeList& operator=(const CAutoFreeList&) = delete;
    ~CAutoFreeList() { Clear(); }

    void Clear() {
        for (Pointer element : *this)
            delete element;
        std::list<Pointer>::clear();
    }
};
