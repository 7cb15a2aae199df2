#pragma once

// The service's records turned into the engine's: for the raw driver and its tests only,
// since it brings in the generated serialisers.

#include "kessaro_adapter/storage/file_info.h"
#include "soapOmbrelH.h"

#include <string>

namespace tvn::ombrel {

// Each throws std::runtime_error "<methodName> malformed reply" when the record, or a
// field the engine relies on, is missing.
FileInfoPtr fileInfoFromRecord(const soapOmbrel::ns1__FileInfo* record,
                               const std::string& methodName);
FileInfoPtr folderInfoFromRecord(const soapOmbrel::ns1__FolderInfo* record,
                                 const std::string& methodName);

} // namespace tvn::ombrel
