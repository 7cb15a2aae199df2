#pragma once

// Makes one allocation of this thread fail, so that a test can run out of memory at any
// point of an operation. Included by one source file of a test program only: it replaces
// the program's operator new and delete (the aligned forms stay the run time's, both of
// each pair), which a library member would do for every program linking the library.

#include <cstdlib>
#include <new>

namespace tvn::testfiles {

// How many allocations of this thread succeed before one fails; negative: none fails.
inline thread_local long allocationsBeforeFailure = -1;

// While it lives, the allocation after `succeeding` more of this thread fails, once.
class FailingAllocation {
public:
    explicit FailingAllocation(long succeeding) { allocationsBeforeFailure = succeeding; }
    ~FailingAllocation() { allocationsBeforeFailure = -1; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

inline void* AllocateOrFailOnce(std::size_t size) {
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

} // namespace tvn::testfiles

void* operator new(std::size_t size) { return tvn::testfiles::AllocateOrFailOnce(size); }
void* operator new[](std::size_t size) { return tvn::testfiles::AllocateOrFailOnce(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return tvn::testfiles::AllocateOrFailOnce(size);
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
