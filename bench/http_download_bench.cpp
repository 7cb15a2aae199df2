// Downloads one large body from a loopback server with the engine's HTTP client and with the
// curl command, and prints how long ours takes against curl's time.

#include "kessaro_adapter/engine_tools/http_client.h"
#include "testing/loopback/http_server.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

// The caller's environment, handed on to curl by posix_spawnp.
extern char** environ;

namespace {

// 209,715,200 bytes, which still fits the int in which the product is computed.
constexpr std::size_t bodySize = 200 * 1024 * 1024;

tvn::loopback::HttpServer& server() {
    static tvn::loopback::HttpServer instance;
    // Runs once, after the server is constructed and before any caller gets it, so "/large" is
    // routed by the time a client asks for it.
    static const bool routed = [] {
        instance.On("/large", tvn::loopback::Answer("200 OK", std::string(bodySize, 'x')));
        return true;
    }();
    (void)routed;
    return instance;
}

// Asks the server for its port, so the first call also starts it; both benchmarks call this before
// their timed loop.
std::string url() {
    return "http://127.0.0.1:" + std::to_string(server().port()) + "/large";
}

// Counts the bytes and keeps none, as curl's -o /dev/null does.
class CountingBuffer : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    // Reports the whole block as taken; a smaller result would make the stream set its bad bit and
    // stop the download's writes.
    std::streamsize xsputn(const char*, std::streamsize size) override {
        count += static_cast<std::size_t>(size);
        return size;
    }
    // The buffer has no put area, so characters written one at a time arrive here. Returning the
    // character, not end-of-file, signals success.
    int_type overflow(int_type character) override {
        ++count;
        return character;
    }
};

void OurClient(benchmark::State& state) {
    const std::string address = url();
    for (auto _ : state) {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        // A new client for each download, so connecting is timed too, as it is in curl's run.
        tvn::update::HttpClient client(address);
        client.connect();
        client.download(out);
        // The size is the only check on the body: a download that ends early would otherwise count
        // as a fast one.
        if (buffer.count != bodySize)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bodySize));
}

void CurlCommand(benchmark::State& state) {
    const std::string address = url();
    for (auto _ : state) {
        std::vector<std::string> arguments = {"curl", "--silent", "--fail", "--output",
                                              "/dev/null", address};
        // These pointers refer to the strings in `arguments`, which must stay alive and unchanged
        // until the spawn; the closing null marks the end of the list.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = 0;
        // The order matters: the wait needs a child that started, and `status` means something
        // only after the wait returned that child. With --fail, an HTTP error also ends in a
        // non-zero exit status.
        if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bodySize));
}

// Wall time, since curl's CPU time is spent in another process.
BENCHMARK(OurClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's time per download for the comparison at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Keyed by the bare function name, without suffixes such as "/real_time", so main() can
        // look up "OurClient" as it stands. A run with an error leaves no entry.
        for (const Run& run : runs) {
            if (!run.error_occurred)
                milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> milliseconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.milliseconds.find("OurClient");
    const auto curl = reporter.milliseconds.find("CurlCommand");
    if (ours == reporter.milliseconds.end() || curl == reporter.milliseconds.end())
        return 0;
    // The size prints as 209,715,200 / 1,048,576 = 200. A ratio above 1 means that ours is slower.
    std::printf("\n%zu MiB from 127.0.0.1: our client %.1f ms, curl %.1f ms, ours takes %.2f "
                "times curl's time\n",
                bodySize / (1024 * 1024), ours->second, curl->second, ours->second / curl->second);
    return 0;
}
