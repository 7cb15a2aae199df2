/*
 * Turns the file and folder records read from the service into the engine's FileInfo. Both
 * converters refuse a record with a missing field before they read any of it, then copy the
 * values, so the result does not point into the reply.
 */
#include "kessaro_adapter/storage/storage_records.h"

#include <stdexcept>

namespace tvn::ombrel {

namespace {

std::runtime_error malformed(const std::string& methodName) {
    return std::runtime_error("<" + methodName + "> malformed reply");
}

} // namespace

FileInfoPtr fileInfoFromRecord(const soapOmbrel::ns1__FileInfo* record,
                               const std::string& methodName) {
    if (record == nullptr || record->Id == nullptr || record->Name == nullptr ||
        record->Md5 == nullptr || record->Date == nullptr || record->Size == nullptr)
        throw malformed(methodName);
    auto info = std::make_shared<FileInfo>();
    info->id = *record->Id;
    info->name = *record->Name;
    info->date = static_cast<std::int64_t>(*record->Date);
    info->size = *record->Size;
    info->md5 = *record->Md5;
    // Shared is a plain bool in the record, so its absence cannot be told from false and is not
    // checked.
    info->shared = record->Shared;
    info->folder = false;
    return info;
}

FileInfoPtr folderInfoFromRecord(const soapOmbrel::ns1__FolderInfo* record,
                                 const std::string& methodName) {
    if (record == nullptr || record->Id == nullptr || record->Name == nullptr ||
        record->Date == nullptr || record->Size == nullptr)
        throw malformed(methodName);
    auto info = std::make_shared<FileInfo>();
    // Folder ids arrive as numbers and file ids as text; the engine keeps both as text.
    info->id = std::to_string(*record->Id);
    info->name = *record->Name;
    info->date = static_cast<std::int64_t>(*record->Date);
    info->size = *record->Size;
    info->folder = true;
    return info;
}

} // namespace tvn::ombrel
