#pragma once

// Makes one allocation of this thread fail, so that a test can run out of memory at any
// point of an operation. A program that uses it takes every operator new and delete from
// failing_allocation.cpp.

namespace tvn::testfiles {

// While it lives, the allocation after `succeeding` more of this thread fails, once.
class FailingAllocation {
public:
    explicit FailingAllocation(long succeeding);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

} // namespace tvn::testfiles
