#pragma once

// Test helpers for the file system and the environment: a fresh folder per
// test, removed with everything in it, and environment variables set for the
// length of a scope.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder's path as wide text, for the functions that take one.
    std::u16string Wide(const std::filesystem::path& below = {}) const;

    // Creates the file (and its folders) with the given content.
    std::filesystem::path Write(const std::filesystem::path& below,
                                const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string ReadWholeFile(const std::filesystem::path& file);

// Sets (or with std::nullopt unsets) variables; the destructor restores them.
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
