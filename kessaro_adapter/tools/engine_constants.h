#pragma once

#include <string>

// Names the engine's parts agree on.
namespace tvn::tools {

// Data-access ids of an online backup: host disk, storage service, empty side.
inline const std::u16string kHostDiskDaoId = u"OHRFS";
inline const std::u16string kStorageServiceDaoId = u"OSRFS";
inline const std::u16string kNullDaoId = u"ODRFS";

// Fields and line separator of a signed storage request token.
inline const std::string kTokenAccountIdField = "accountid";
inline const std::string kTokenMethodField = "method";
inline const std::string kTokenLineSeparator = "\n";

// The system message another program sends to ask for a backup.
inline const std::u16string kForceBackupMessage = u"--force-backup";

// Hidden folder that keeps the revisions of backed-up files.
inline const std::u16string kBackupRevisionsFolderName = u".~tvnBackupRevisions";

} // namespace tvn::tools
