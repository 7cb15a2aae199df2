// One 5 MB message fetched with RETR from a loopback POP3 server, plain and
// over TLS, by our POP client, by the curl command and by Python's poplib; at
// the end how long ours takes against each peer's time.

#include "bench/find_peer.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/pop_client.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Times whole POP3 sessions against two instances of a Python server script, one plain and one
// TLS, that a single Servers object starts and keeps until the program exits. Our client runs
// inside this process, while curl and Python are started anew for each pass, so their times
// include process start. The benchmark names carry the results: main looks the times up by name
// and prints the ratios.
extern char** environ;

namespace {

// Handed to the server script as the message size, and used again to check our client's reply and
// to work out the throughput.
constexpr std::size_t MessageBytes = 5 * 1024 * 1024;

// Tells whether something listens on the loopback port by connecting and hanging up at once; the
// server sees a session that ends without a command.
bool Accepts(std::uint16_t port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(handle, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(handle);
    return connected;
}

// A port the system gave out and took back, for the server to listen on.
std::uint16_t FreePort() {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from the braces, which makes bind choose a free one; getsockname then
    // reads the choice back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(handle);
    return ntohs(address.sin_port);
}

// The server script, plain and TLS, for the whole run.
class Servers {
public:
    Servers() {
        StartWinsock();
        // Names the test authority to our client, as --cacert does for curl and cafile for poplib.
        SetMailTrustedCertificatesFile(certificates.AuthorityFile());
        Start(plainPort, {});
        Start(tlsPort, certificates.ServerFile().string());
    }
    // Each server is ended and waited for before the members go, so the folder with the
    // certificates outlives the processes that were given files from it.
    ~Servers() {
        for (const pid_t child : children) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    }

    // The order of these members matters: the certificates are made in the folder, and all four
    // must be ready before the constructor's body starts the servers.
    tvn::testfiles::TemporaryFolder folder;
    tvn::loopback::TestCertificates certificates{folder.path()};
    const std::uint16_t plainPort = FreePort();
    const std::uint16_t tlsPort = FreePort();

private:
    // An empty identity starts a plain server; otherwise its path goes to the script as one more
    // argument.
    void Start(std::uint16_t port, const std::string& identity) {
        std::vector<std::string> words = {
            "python3", tvn::testfiles::SourcePath("bench/pop_retr_server.py").string(),
            std::to_string(port), std::to_string(MessageBytes)};
        if (!identity.empty())
            words.push_back(identity);
        pid_t child = 0;
        if (!benchpeer::SpawnQuietly(words, child))
            return;
        children.push_back(child);
        // Waits until the server accepts connections, at most 500 times 20 ms, about 10 seconds.
        // poll without descriptors serves only as a sleep.
        for (int attempt = 0; attempt < 500 && !Accepts(port); ++attempt)
            ::poll(nullptr, 0, 20);
    }

    std::vector<pid_t> children;
};

// The servers start on the first call. Each benchmark calls this before its loop, so their start
// is not timed.
Servers& TheServers() {
    static Servers servers;
    return servers;
}

void OurClient(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    for (auto _ : state) {
        CPOP pop;
        pop.SetcServerName(tls ? "localhost" : "127.0.0.1");
        pop.SetcPort(tls ? servers.tlsPort : servers.plainPort);
        pop.SetcSSLFlag(tls ? 1 : 0);
        pop.SetcUserName("alice");
        pop.SetcPassword("secret");
        std::string text;
        // The conditions stop at the first failure. The text may be up to 100 bytes short, so
        // 5,242,780 bytes are enough.
        if (pop.Connect() != 0 || pop.Order_RETR(1, text, nullptr) != 0 ||
            text.size() < MessageBytes - 100)
            state.SkipWithError("our client failed");
        pop.Disconnect();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MessageBytes));
}

void Curl(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    // The "/1" at the end asks curl for message 1, the one the other two clients fetch.
    const std::string url = tls ? "pop3s://localhost:" + std::to_string(servers.tlsPort) + "/1"
                                : "pop3://127.0.0.1:" + std::to_string(servers.plainPort) + "/1";
    for (auto _ : state) {
        if (!benchpeer::RunQuietly({"curl", "--silent", "--fail", "--output", "/dev/null", "--user",
                  "alice:secret", "--cacert", servers.certificates.AuthorityFile().string(),
                  url}))
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MessageBytes));
}

void Poplib(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    const std::string script =
        tls ? "import poplib,ssl,sys\n"
              "c=ssl.create_default_context(cafile=sys.argv[2])\n"
              "p=poplib.POP3_SSL('localhost',int(sys.argv[1]),context=c)\n"
            : "import poplib,sys\n"
              "p=poplib.POP3('127.0.0.1',int(sys.argv[1]))\n";
    // With -c, sys.argv[1] is the port and sys.argv[2] the authority's file, which the plain
    // script leaves unread.
    const std::string program =
        script + "p.user('alice');p.pass_('secret');p.retr(1);p.quit()\n";
    for (auto _ : state) {
        if (!benchpeer::RunQuietly({"python3", "-c", program,
                  std::to_string(tls ? servers.tlsPort : servers.plainPort),
                  servers.certificates.AuthorityFile().string()}))
            state.SkipWithError("poplib failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MessageBytes));
}

// The capture name and UseRealTime make up the reported name, here "OurClient/plain/real_time".
// main builds the same string, so the two must change together. Real time is needed because the
// peers work in other processes, whose CPU time is not this one's.
BENCHMARK_CAPTURE(OurClient, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Curl, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Poplib, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OurClient, tls, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Curl, tls, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Poplib, tls, true)->Unit(benchmark::kMillisecond)->UseRealTime();


} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv);
    for (const char* kind : {"plain", "tls"}) {
        const auto time = [&](const std::string& peer) {
            const auto found = milliseconds.find(peer + "/" + kind + "/real_time");
            // Zero stands for a benchmark that gave no time, for instance one left out by a
            // filter; the loops below skip it.
            return found == milliseconds.end() ? 0.0 : found->second;
        };
        const double ours = time("OurClient");
        if (ours == 0)
            continue;
        for (const char* peer : {"Curl", "Poplib"}) {
            // Below one means ours is faster: 20 ms against 40 ms prints 0.50.
            if (time(peer) > 0)
                std::printf("RETR of %zu MiB, %s: ours %.1f ms, %s %.1f ms: %.2f times its time\n",
                            MessageBytes / (1024 * 1024), kind, ours, peer, time(peer),
                            ours / time(peer));
        }
    }
    return 0;
}
