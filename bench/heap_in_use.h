#pragma once
// Bytes of heap in use, as the executables' allocator counts them, for the benchmarks
// that report what a structure holds (the difference of two readings around building it).

#include <cstddef>

#ifdef TESSARO_ALLOCATOR_MIMALLOC
#include <mimalloc.h>
#else
#include <malloc.h>
#endif

namespace bench {

#ifdef TESSARO_ALLOCATOR_MIMALLOC
// The blocks held in this thread's heap: the structure must be built on the calling
// thread. glibc's mallinfo2 would count only glibc's own arena, which then holds nothing.
inline std::size_t HeapBytesInUse() {
    std::size_t bytes = 0;
    mi_heap_visit_blocks(
        mi_heap_get_default(), false,
        [](const mi_heap_t*, const mi_heap_area_t* area, void* block, std::size_t, void* sum) {
            if (block == nullptr)
                *static_cast<std::size_t*>(sum) += area->used * area->block_size;
            return true;
        },
        &bytes);
    return bytes;
}
#else
inline std::size_t HeapBytesInUse() { return mallinfo2().uordblks; }
#endif

} // namespace bench
