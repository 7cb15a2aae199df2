#pragma once

// Holds a MyCriticalSection, waited on without limit, for one scope.

#include "tessaro/toolbox/my_critical_section.h"

class SectionLock {
public:
    explicit SectionLock(MyCriticalSection& section) : section_(section) {
        section_.Lock(INFINITE);
    }
    ~SectionLock() { section_.Unlock(); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    MyCriticalSection& section_;
};
