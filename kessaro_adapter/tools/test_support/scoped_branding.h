#pragma once

#include "kessaro_adapter/properties/properties.h"

#include <string>

namespace tvn::tools::testing {

// The branding is process-wide and a test binary may run many tests in one process:
// a test that changes it gives back the one it found.
class ScopedBranding {
public:
    explicit ScopedBranding(const std::u16string& edition) : before_(options::getBranding()) {
        options::setBranding(edition);
    }
    ScopedBranding(const ScopedBranding&) = delete;
    ScopedBranding& operator=(const ScopedBranding&) = delete;
    ~ScopedBranding() { options::setBranding(before_); }

private:
    std::u16string before_;
};

} // namespace tvn::tools::testing
