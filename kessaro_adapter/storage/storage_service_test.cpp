// The generated client and records against the fake service, below the raw driver.
#include "kessaro_adapter/storage/lunder_oat.h"
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"
#include "soapOmbrelStorageBindingProxy.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tvn::ombrel {
namespace {

using namespace soapOmbrel;

// The fixture's service and its tokens use the same key and account, so a refusal in a test comes
// from what that test changed.
const std::string kServiceKey = "test partner key";
const std::string kServiceAccount = "acc-7";

// Gives each test its own certificates, running service and client.
class StorageServiceTest : public ::testing::Test {
protected:
    StorageServiceTest()
        : certificates(folder.path() / "certificates"),
          service(certificates.ServerFile(), kServiceKey, kServiceAccount),
          endpoint(service.baseUrl() + "ws-storage/EndPointImpl") {
        // The proxy keeps the bare pointer, so the string has to outlive every call. That is why
        // endpoint is a member declared before proxy.
        proxy.soap_endpoint = endpoint.c_str();
        // The client accepts only a server certificate signed by the test authority. The check is
        // an EXPECT because googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(soap_ssl_client_context(&proxy, SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION, nullptr,
                                          nullptr, certificates.AuthorityFile().c_str(), nullptr,
                                          nullptr),
                  SOAP_OK);
    }

    // Computes the request token with the client's own class. The method name and the values must
    // be those of the call, account left out, since the service recomputes the token from what it
    // receives.
    std::string token(const std::string& method, const std::vector<std::string>& values) {
        LunderOat oat(kServiceKey, kServiceAccount);
        oat.setMethod(method);
        for (const auto& value : values)
            oat.addParameter(value);
        return oat.compute();
    }

    // The order matters: the certificates are written into the folder, the service loads one of
    // them, and the endpoint needs the service's port.
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates;
    testing::FakeStorageService service;
    std::string endpoint;
    StorageBindingProxy proxy{SOAP_C_UTFSTRING};
};

TEST_F(StorageServiceTest, ContainerRoundTripsOverVerifiedTls) {
    service.addResource("Backup");
    service.setSpace(12, 5000);
    ns1__GetContainerResponse response;
    ASSERT_EQ(proxy.GetContainer(kServiceAccount, token("getContainer", {}), response), SOAP_OK);
    ASSERT_NE(response.Container, nullptr);
    ASSERT_EQ(response.Container->Resources.size(), 1u);
    EXPECT_EQ(*response.Container->Resources[0]->Name, "Backup");
    EXPECT_EQ(*response.Container->UsedSpace, 12);
    EXPECT_EQ(*response.Container->MaxSpace, 5000);
}

TEST_F(StorageServiceTest, AFolderRecordSentAsItsDerivedTypeReadsAsTheDerivedClass) {
    const std::string resource = service.addResource("Backup");
    const int from = service.addFolder(resource, 0, "a");
    const int to = service.addFolder(resource, 0, "b");
    ns1__MoveFolderResponse response;
    // The folder ids go into the token as text, exactly as they are sent.
    ASSERT_EQ(proxy.MoveFolder(kServiceAccount,
                               token("moveFolder", {std::to_string(from), std::to_string(to)}),
                               std::to_string(from), std::to_string(to), response),
              SOAP_OK);
    ASSERT_NE(response.Folder, nullptr);
    // The reply's xsi:type makes the runtime build the derived class behind the base pointer.
    EXPECT_NE(dynamic_cast<ns1__Folder*>(response.Folder), nullptr);
    EXPECT_EQ(*response.Folder->Id, from);
}

TEST_F(StorageServiceTest, AWrongTokenIsAServiceFault) {
    ns1__GetContainerResponse response;
    // The token is well formed but made for another method. The method name is part of the hashed
    // text, so it does not verify for getContainer.
    EXPECT_EQ(proxy.GetContainer(kServiceAccount, token("getContainerInfo", {}), response), SOAP_FAULT);
    EXPECT_STREQ(proxy.soap_fault_string(), "the request token does not verify");
    EXPECT_NE(std::string(proxy.soap_fault_detail()).find("AccessDenied"), std::string::npos);
    EXPECT_EQ(service.refusals(), std::vector<std::string>{"getContainer: token"});
}

TEST_F(StorageServiceTest, AnotherAuthoritysCertificateIsRefused) {
    // A second service with the same key and account, so its certificate is the only thing that
    // differs.
    testing::FakeStorageService stranger(certificates.UntrustedServerFile(), kServiceKey, kServiceAccount);
    const std::string otherEndpoint = stranger.baseUrl() + "ws-storage/EndPointImpl";
    proxy.soap_endpoint = otherEndpoint.c_str();
    ns1__GetContainerResponse response;
    EXPECT_NE(proxy.GetContainer(kServiceAccount, token("getContainer", {}), response), SOAP_OK);
    // No call is counted, which shows that the client gave up before the service processed any
    // request.
    EXPECT_EQ(stranger.soapCalls(), 0);
}

TEST(StorageRecordsTest, DatesReadEveryZoneForm) {
    // The first three forms name one instant: 10:00 at +01:00 and 04:00 at -0500 are both 09:00
    // UTC. The last lies beyond the 32-bit limit of 2147483647, and its fraction of a second is
    // dropped.
    const struct {
        const char* date;
        time_t expected;
    } cases[] = {
        {"2010-03-01T09:00:00Z", 1267434000},
        {"2010-03-01T10:00:00+01:00", 1267434000},
        {"2010-03-01T04:00:00-0500", 1267434000},
        {"2040-03-01T09:00:00.250Z", 2214205200},
    };
    for (const auto& each : cases) {
        std::istringstream in(
            std::string(
                "<ns1:FileInfo xmlns:ns1=\"http://storage.ombrel.invalid/ws/ws-storage\" Date=\"") +
            each.date + "\" Id=\"12\"/>");
        StorageBindingProxy context(SOAP_C_UTFSTRING);
        // Reads from the string in place of a connection, so no service takes part.
        context.is = &in;
        ns1__FileInfo record;
        ASSERT_EQ(soap_read_ns1__FileInfo(&context, &record), SOAP_OK) << each.date;
        ASSERT_NE(record.Date, nullptr);
        EXPECT_EQ(*record.Date, each.expected) << each.date;
        EXPECT_EQ(*record.Id, "12");
        // The element has no Shared attribute, and it must still read as false.
        EXPECT_FALSE(record.Shared);
    }
}

} // namespace
} // namespace tvn::ombrel
