#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvn::testfiles {

// Sets (or with std::nullopt unsets) environment variables; the destructor
// restores them in reverse order, so setting one name twice is fine.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::optional<std::string>& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace tvn::testfiles
