/*
 * Starts the fake service with a certificate kept in a temporary folder and builds settings naming
 * its authority.
 */
#include "kessaro_adapter/storage/test_support/storage_test_service.h"

namespace tvn::ombrel::testing {

// Relies on the members' declaration order: folder, then certificates, then the service given
// their file.
StorageTestService::StorageTestService(const std::string& accountId)
    : certificates(folder.path() / "certificates"),
      service(certificates.ServerFile(), kTestPartnerKey, accountId), accountId(accountId) {}

StorageConnection StorageTestService::connection(int timeoutSeconds) const {
    StorageConnection settings;
    settings.authorityFile = certificates.AuthorityFile().string();
    // Connecting and transferring each get the whole limit.
    settings.connectSeconds = timeoutSeconds;
    settings.transferSeconds = timeoutSeconds;
    return settings;
}

} // namespace tvn::ombrel::testing
