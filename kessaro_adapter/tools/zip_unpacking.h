#pragma once

#include <cstdint>

// The bound on what one call of FileSystemTools::unzipZipFileWithNameInFolder may write: an
// archive that unpacks to more fails as a damaged one does, and nothing of it reaches the
// folder. Safe to change from any thread; a running unpacking keeps the bound it began with.
namespace tvn::tools {

// Far above any real update package; a crafted archive of a few kilobytes that inflates to
// fill the disk stops here.
constexpr std::uint64_t defaultMaximumUnzippedBytes = std::uint64_t{4} << 30;

void setMaximumUnzippedBytes(std::uint64_t bytes);
std::uint64_t maximumUnzippedBytes();

} // namespace tvn::tools
