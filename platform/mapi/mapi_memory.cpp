#include "platform/mapi/mapi_functions.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Each top-level buffer owns the buffers chained to it; a chained buffer
// points back to nothing of its own.
struct BufferRegistry {
    std::mutex lock;
    std::unordered_map<void*, std::vector<void*>> chains; // top-level buffer → chained ones
    std::unordered_map<void*, void*> parents;             // chained buffer → its top-level buffer
};

BufferRegistry& Buffers() {
    static auto* registry = new BufferRegistry; // outlives static destructors that free buffers
    return *registry;
}

void* ZeroedBlock(ULONG size) {
    // Aligned for any property value; a zero size still gives a distinct block.
    void* block = std::calloc(1, size == 0 ? 1 : size);
    return block;
}

} // namespace

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    if (!buffer)
        return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    void* block = ZeroedBlock(size);
    if (!block)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto& registry = Buffers();
    std::lock_guard guard(registry.lock);
    registry.chains.emplace(block, std::vector<void*>{});
    *buffer = block;
    return S_OK;
}

SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) {
    if (!buffer || !parent)
        return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    auto& registry = Buffers();
    std::lock_guard guard(registry.lock);
    void* top = parent;
    if (auto chained = registry.parents.find(parent); chained != registry.parents.end())
        top = chained->second;
    auto chain = registry.chains.find(top);
    if (chain == registry.chains.end())
        return MAPI_E_INVALID_PARAMETER;
    void* block = ZeroedBlock(size);
    if (!block)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    chain->second.push_back(block);
    registry.parents.emplace(block, top);
    *buffer = block;
    return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID buffer) {
    if (!buffer)
        return S_OK;
    auto& registry = Buffers();
    std::vector<void*> chained;
    {
        std::lock_guard guard(registry.lock);
        auto chain = registry.chains.find(buffer);
        if (chain == registry.chains.end())
            return S_OK; // a chained buffer goes with its parent
        chained = std::move(chain->second);
        registry.chains.erase(chain);
        for (void* block : chained)
            registry.parents.erase(block);
    }
    for (void* block : chained)
        std::free(block);
    std::free(buffer);
    return S_OK;
}

void FreeProws(LPSRowSet rows) {
    if (!rows)
        return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

void FreePadrlist(LPADRLIST list) {
    if (!list)
        return;
    for (ULONG i = 0; i < list->cEntries; ++i)
        MAPIFreeBuffer(list->aEntries[i].rgPropVals);
    MAPIFreeBuffer(list);
}
