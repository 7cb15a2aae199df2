/*
 * Exercises the fake upload service through a real HttpTransport: one valid transfer body is
 * built, copies of it are altered, and each is posted to compare the answer and the problem the
 * service records. The transport finds and accepts the service through its certificate authority
 * file and connect-to setting. The cases run in order over one shared connection, and the checks
 * after the loop depend on what they left behind.
 */
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/http_transport.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;

// The service's own checks, which every conversation test relies on: a body
// that disagrees with its declaration is refused and the reason recorded.
TEST(FakeUploadServiceTest, RefusesTransfersThatDisagreeWithTheirDeclaration) {
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates(folder.path() / "certificates");
    FakeUploadService service(certificates);
    TransportSettings settings;
    settings.caFile = certificates.AuthorityFile().string();
    settings.connectTo = service.ConnectTo();
    HttpTransport transport(std::make_shared<PersistentConnection>(), settings);

    Transfer transfer;
    transfer.path = u"C:\\a.txt";
    transfer.totalSize = 2;
    transfer.declaredSize = 2;
    transfer.declaredChecksum = ChecksumOfBytes("AB");
    const std::string good = *SendFileBody(transfer, "AB", {});
    std::string wrongSize = good;
    // The search includes the line break after the file bytes, so an AB inside a line is not hit.
    // Only the bytes change; the declared size of 2 and the checksum stay.
    wrongSize.replace(wrongSize.find("AB\r\n"), 2, "ABC");
    std::string wrongBytes = good;
    wrongBytes.replace(wrongBytes.find("AB\r\n"), 2, "AX");
    const struct {
        const char* what;
        std::string body;
        std::string type;
        std::u16string answer;
        std::string problem;
    } cases[] = {
        {"agrees", good, "application/octet-stream", u"resp=1\n", ""},
        {"more bytes than declared", wrongSize, "application/octet-stream", u"resp=0\n",
         "declared size 2 but 3 bytes"},
        {"other bytes than declared", wrongBytes, "application/octet-stream", u"resp=0\n",
         "declared checksum differs from the bytes"},
        {"question without its zero byte", "a=hi&p=x", "", u"resp=error\n",
         "body without its terminating zero byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transport.Post("https://ws.localhost", c.type, c.body), c.answer) << c.what;
        EXPECT_EQ(service.Requests().back().problem, c.problem) << c.what;
    }
    // The altered bodies declared this same path and checksum, so the first case's bytes must have
    // survived them.
    EXPECT_EQ(service.Stored("C:\\a.txt", ChecksumOfBytes("AB")), "AB");
    EXPECT_EQ(transport.Get("http://apps.localhost/checkconn.html"), "ok");
    // The four https posts reuse one connection, and the plain http request adds none.
    EXPECT_EQ(service.SecureConnections(), 1);
}

} // namespace
} // namespace tvn::crawler
