#include "tessaro/internet/mx_lookup.h"

#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/test_support/dns_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tvn::mailtest::DnsServer;
using tvn::mailtest::DnsServerInstalled;
using tvn::mailtest::FreePort;

class MxLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DnsServerInstalled())
            GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
        server = std::make_unique<DnsServer>(std::vector<std::string>{
            // Preference against name order: the name that sorts first has
            // the higher value, and one exchanger is listed twice.
            "--mx-host=alpha.test,zulu.alpha.test,10",
            "--mx-host=alpha.test,Able.Alpha.test,20",
            "--mx-host=alpha.test,zulu.alpha.test,30",
            "--mx-host=alpha.test,mike.alpha.test,20",
            "--mx-host=single.test,mx.single.test,5",
            // A name with an address but no exchanger.
            "--host-record=plain.test,127.0.0.5",
            // A name with an address that takes no mail at all ("." exchanger).
            "--mx-host=nomail.test,.,0",
            "--host-record=nomail.test,127.0.0.6",
            "--host-record=zulu.alpha.test,127.0.0.2",
            // The unspecified address names no host: a connect to it reaches
            // this machine.
            "--host-record=zero.test,0.0.0.0",
        });
        SetMailNameServer("127.0.0.1", server->port);
    }
    void TearDown() override { SetMailNameServer({}, 53); }

    std::unique_ptr<DnsServer> server;
};

TEST_F(MxLookupTest, ExchangersComeInPreferenceOrderOnceEachInLowerCase) {
    struct Case {
        const char* domain;
        std::vector<std::string> exchangers;
    };
    const Case cases[] = {
        {"alpha.test", {"zulu.alpha.test", "able.alpha.test", "mike.alpha.test"}},
        {"ALPHA.test", {"zulu.alpha.test", "able.alpha.test", "mike.alpha.test"}},
        {"single.test", {"mx.single.test"}},
        // No exchanger but an address: the domain is its own exchanger.
        {"plain.test", {"plain.test"}},
        {"PLAIN.test", {"plain.test"}},
        // A "." exchanger, an unknown name (NXDOMAIN), no domain at all: no
        // error, nothing to deliver to.
        {"nomail.test", {}},
        {"zero.test", {}},
        {"nowhere.test", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        std::vector<std::string> exchangers{"left over"};
        EXPECT_EQ(DNSTolvane::MXResolve(c.domain, exchangers), 0);
        EXPECT_EQ(exchangers, c.exchangers);
    }
}

TEST_F(MxLookupTest, ServerThatDoesNotAnswerGivesNoExchangers) {
    // Nothing listens there: the query is refused at once.
    SetMailNameServer("127.0.0.1", FreePort());
    std::vector<std::string> exchangers{"left over"};
    EXPECT_EQ(DNSTolvane::MXResolve("alpha.test", exchangers), 0);
    EXPECT_TRUE(exchangers.empty());
}

TEST_F(MxLookupTest, MailConnectionsFindHostsAtTheConfiguredServer) {
    struct Case {
        const char* host;
        int result;
        const char* address;
    };
    const Case cases[] = {
        {"zulu.alpha.test", 0, "127.0.0.2"},
        {"plain.test", 0, "127.0.0.5"},
        {"127.0.0.9", 0, "127.0.0.9"},
        {"nowhere.test", CodeHostNotResolved, ""},
        {"zero.test", CodeHostNotResolved, ""},
        {"0.0.0.0", CodeHostNotResolved, ""},
        // Only the server's own records count, not the machine's hosts file.
        {"localhost", CodeHostNotResolved, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string address;
        EXPECT_EQ(ResolveHostAddress(c.host, address), c.result);
        EXPECT_EQ(address, c.address);
    }
}

} // namespace
