#include "testing/files/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// How many allocations of this thread succeed before one fails; negative: none fails.
thread_local long allocationsBeforeFailure = -1;

void* allocateOrFailOnce(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

namespace tvn::testfiles {

FailingAllocation::FailingAllocation(long succeeding) { allocationsBeforeFailure = succeeding; }
FailingAllocation::~FailingAllocation() { allocationsBeforeFailure = -1; }

} // namespace tvn::testfiles

// The whole program allocates here once the class above is linked in; the aligned forms
// stay the run time's, both of each pair.
void* operator new(std::size_t size) { return allocateOrFailOnce(size); }
void* operator new[](std::size_t size) { return allocateOrFailOnce(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrFailOnce(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
