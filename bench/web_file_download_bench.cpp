// Downloads one 200 MiB body from a loopback server into a file with the
// toolbox's file download (QuerryWebFileMFC), over plain HTTP and over TLS,
// and with the curl command writing the same body to a file of the same
// folder; prints how long ours takes against curl's time for each scheme.

#include "find_peer.h"
#include "platform/places/places.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The served body, the size check and the byte counters all take their size from here. The product
// is computed in int: 209,715,200 fits, but 2048 MiB would not.
constexpr std::size_t bodySize = 200 * 1024 * 1024;

// Member order matters: the certificates are made inside the folder and the TLS server is built
// from them. Destruction runs in reverse, so both servers are gone before the folder.
struct Servers {
    tvn::testfiles::TemporaryFolder folder;
    tvn::loopback::TestCertificates certificates{folder.path() / "certificates"};
    tvn::loopback::HttpServer plain;
    tvn::loopback::HttpServer tls{certificates.ServerFile()};

    Servers() {
        const auto body = tvn::loopback::Answer("200 OK", std::string(bodySize, 'x'));
        plain.On("/large", body);
        tls.On("/large", body);
        SetTrustedCertificatesFile(certificates.AuthorityFile());
    }

    int Port(bool overTls) const { return overTls ? tls.port() : plain.port(); }
    fs::path Target() const { return folder.path() / "download.bin"; }
};

// Built on the first call and shared by every benchmark. Ours and Curl call it ahead of their
// timed loops, so the setup is not part of the figures.
Servers& TheServers() {
    static Servers servers;
    return servers;
}

// Runs after the timed loop and so sees only the file the last iteration left. On a missing file
// file_size returns the largest uintmax_t, which fails the comparison too.
void CheckSize(benchmark::State& state) {
    std::error_code error;
    if (fs::file_size(TheServers().Target(), error) != bodySize)
        state.SkipWithError("short file");
}

void Ours(benchmark::State& state, bool overTls) {
    Servers& servers = TheServers();
    // Only the TLS case carries a scheme; plain HTTP passes the bare host. The port travels
    // separately in both.
    const std::u16string server = overTls ? u"https://127.0.0.1" : u"127.0.0.1";
    const std::u16string target = platform::ToWindowsPath(servers.Target());
    for (auto _ : state) {
        if (QuerryWebFileMFC(u"/large", server, servers.Port(overTls), target, nullptr) != 0)
            state.SkipWithError("download failed");
    }
    CheckSize(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bodySize));
}

void Curl(benchmark::State& state, bool overTls) {
    Servers& servers = TheServers();
    const std::string url = std::string(overTls ? "https" : "http") +
                            "://127.0.0.1:" + std::to_string(servers.Port(overTls)) + "/large";
    for (auto _ : state) {
        // Each iteration starts a new curl process, so its start-up counts in curl's time. With
        // --fail an HTTP error status makes curl exit with an error instead of saving the error
        // page.
        if (!benchpeer::RunQuietly({"curl", "--silent", "--fail", "--cacert",
                                    servers.certificates.AuthorityFile().string(), "--output",
                                    servers.Target().string(), url}))
            state.SkipWithError("curl failed");
    }
    CheckSize(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bodySize));
}

void OursHttp(benchmark::State& state) {
    Ours(state, false);
}
void CurlHttp(benchmark::State& state) {
    Curl(state, false);
}
void OursHttps(benchmark::State& state) {
    Ours(state, true);
}
void CurlHttps(benchmark::State& state) {
    Curl(state, true);
}

// MinTime and UseRealTime become part of the benchmark's name, which main looks up; change them
// together with the suffix there.
BENCHMARK(OursHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CurlHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OursHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CurlHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv);
    for (const char* scheme : {"Http", "Https"}) {
        const std::string suffix = std::string(scheme) + "/min_time:2.000/real_time";
        const auto ours = milliseconds.find("Ours" + suffix);
        const auto curl = milliseconds.find("Curl" + suffix);
        // A scheme is reported only if both of its benchmarks have a result.
        if (ours == milliseconds.end() || curl == milliseconds.end())
            continue;
        // The last figure is a ratio: 300 ms against curl's 200 ms prints 1.50.
        std::printf("%zu MiB to a file over %s from 127.0.0.1: ours %.1f ms, curl %.1f ms, ours "
                    "takes %.2f times curl's time\n",
                    bodySize / (1024 * 1024), scheme, ours->second, curl->second,
                    ours->second / curl->second);
    }
    return 0;
}
