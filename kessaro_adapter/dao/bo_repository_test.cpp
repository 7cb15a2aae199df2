#include "kessaro_adapter/dao/bo_repository.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// How many allocations of this thread succeed before one fails; negative: none fails.
thread_local long allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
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

// The whole test program allocates here, so that a test can make one allocation fail.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tvn::filedao {
namespace {

// While it lives, the allocation after `succeeding` more of this thread fails, once.
class FailingAllocation {
public:
    explicit FailingAllocation(long succeeding) { allocationsBeforeFailure = succeeding; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    ~FailingAllocation() { allocationsBeforeFailure = -1; }
};

struct IdOnly : dao::AbstractBusinessObject {
    explicit IdOnly(std::string id) : AbstractBusinessObject(u"", std::move(id)) {}
    std::string getUri() override { return {}; }
};

// Memory running out at any allocation of an addition (the table growing, a block of
// entries, a key of its own, the parent's list of children) leaves the table as it was: the
// id is neither found nor among its parent's children, every other id keeps its object and
// parent, and the table is cleared, reused and destroyed soundly.
TEST(BORepository, AnAdditionThatRunsOutOfMemoryAnywhereLeavesTheTableWhole) {
    BORepository repository;
    repository.add("R/", std::make_shared<IdOnly>("R/"), BORepository::kNoParent);
    std::vector<std::pair<std::string, dao::BusinessObject>> added;
    const auto idOf = [](int at) { return "R/" + std::to_string(100000 + at) + "/"; };
    for (int at = 0; at < 1100; ++at) {
        const std::string id = idOf(at);
        // Every third one is keyed apart from its object's id, by a key of its own.
        const dao::BusinessObject object = std::make_shared<IdOnly>(at % 3 == 0 ? "~" + id : id);
        for (long succeeding = 0;; ++succeeding) {
            bool failed = false;
            {
                const FailingAllocation failure(succeeding);
                try {
                    repository.add(id, BORepository::hashOf(id), object, "R/");
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (!failed)
                break;
            ASSERT_FALSE(repository.find(id)) << id << " after " << succeeding;
            ASSERT_EQ(repository.getChildren("R/").size(), added.size())
                << id << " after " << succeeding;
        }
        added.emplace_back(id, object);
        ASSERT_EQ(repository.find(id), object);
    }
    const dao::BusinessObjectList children = repository.getChildren("R/");
    ASSERT_EQ(children.size(), added.size());
    for (const auto& [id, object] : added) {
        EXPECT_EQ(repository.find(id), object) << id;
        EXPECT_EQ(repository.getParentId(id), "R/") << id;
    }
    repository.remove(idOf(7));
    EXPECT_EQ(repository.getChildren("R/").size(), added.size() - 1);
    repository.clear();
    EXPECT_FALSE(repository.find(idOf(8)));
    repository.add("R/", std::make_shared<IdOnly>("R/"), BORepository::kNoParent);
    repository.add(idOf(8), std::make_shared<IdOnly>(idOf(8)), "R/");
    EXPECT_EQ(repository.getChildren("R/").size(), 1u);
}

} // namespace
} // namespace tvn::filedao
