#pragma once

// The fake account and storage services with one test authority, and the edition's
// settings (partner id, both keys, both addresses, the authority) pointing at them for as
// long as the object lives: what every test of the own online services starts from.

#include "kessaro_adapter/online/services/test_support/fake_account_service.h"
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <string>
#include <utility>
#include <vector>

namespace tvn::ombrel::testing {

inline const std::string kTestStorageKey = "test storage key";

class OnlineTestServices {
public:
    // An account "anna" / "se&cr+t" whose storage holds the resource "Backup", named as
    // the service's "BACKUP_RESOURCE" parameter.
    OnlineTestServices();
    ~OnlineTestServices();
    OnlineTestServices(const OnlineTestServices&) = delete;
    OnlineTestServices& operator=(const OnlineTestServices&) = delete;

    std::string authorityFile() const { return certificates.AuthorityFile().string(); }

    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates;
    FakeAccountService accounts;
    FakeStorageService storage;

private:
    std::vector<std::u16string> variables;
};

} // namespace tvn::ombrel::testing
