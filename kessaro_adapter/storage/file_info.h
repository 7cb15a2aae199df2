#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tvn::ombrel {

// One folder or file as the storage service describes it; shared read-only between the
// tree cache and its readers.
struct FileInfo {
    std::string id;
    std::string name;
    // Seconds since 1970-01-01 00:00:00 UTC; empty for "no date".
    std::optional<std::int64_t> date;
    std::int64_t size = 0;
    std::string md5;
    bool shared = false;
    bool folder = false;
};

using FileInfoPtr = std::shared_ptr<const FileInfo>;

} // namespace tvn::ombrel
