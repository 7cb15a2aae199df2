#pragma once

// A fake storage service with its own test authority, and the connection settings that
// trust it: what every test of the storage drivers starts from.

#include "kessaro_adapter/storage/lunder_raw_driver.h"
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <string>

namespace tvn::ombrel::testing {

inline const std::string kTestPartnerKey = "test partner key";

class StorageTestService {
public:
    explicit StorageTestService(const std::string& accountId = "acc-1");

    StorageConnection connection(int timeoutSeconds = 2) const;
    std::string webServiceBaseUrl() const { return service.baseUrl() + "ws"; }
    std::string endpointUrl() const { return service.baseUrl() + "ws-storage/EndPointImpl"; }

    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates;
    FakeStorageService service;
    std::string accountId;
};

} // namespace tvn::ombrel::testing
