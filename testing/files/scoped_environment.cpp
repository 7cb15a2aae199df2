/*
 * Changes environment variables after saving each old value, and puts the values back on
 * destruction.
 */
#include "testing/files/scoped_environment.h"

#include <stdlib.h>

namespace tvn::testfiles {

namespace {

void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a name set twice ends at its oldest saved value.
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved)
        Apply(saved->first, saved->second);
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name.c_str());
    // Copied, since setenv may invalidate getenv's pointer.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
}

} // namespace tvn::testfiles
