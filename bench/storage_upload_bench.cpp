// The storage drivers against the curl command on the same fake storage service
// (127.0.0.1, TLS with the test authority): one 1 GiB upload and 10,000 uploads of
// 1 KiB, each a PUT with the same URL, "Content-MD5" header and CA as curl -T gets; and
// the load of a resource of 100,000 files into the tree cache, against curl fetching the
// same SOAP reply (the transport floor), with the heap the loaded cache keeps.
// The 1 GiB file goes up twice: as a backup uploads it, through the file driver with the
// digest the host's record gives (curl is given the digest too), and by the raw driver
// from its path alone, which digests it first.
// Each benchmark runs five times among the others; the ratios are of the medians, with
// the machine's load beside them. The 1 GiB file is written to $TMPDIR when its
// benchmarks run.

#include "find_peer.h"
#include "heap_in_use.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/storage/lunder_file_driver.h"
#include "kessaro_adapter/storage/lunder_oat.h"
#include "kessaro_adapter/storage/lunder_raw_driver.h"
#include "kessaro_adapter/storage/remote_repository.h"
#include "kessaro_adapter/storage/test_support/storage_test_service.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "own_process_runs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvn::ombrel::LunderOat;
using tvn::ombrel::LunderRawDriver;

// Each benchmark prepares its files, URLs and tokens before the timed loop, mostly through
// function statics built on first use. The big file and the resource load share one World, which
// holds the fake service, while each small-file run makes its own. Uploads are judged by what the
// service recorded, not only by what the client reported. main runs the whole set five times and
// pairs the results by name to print driver against curl.
constexpr std::int64_t kBigFileBytes = std::int64_t{1} << 30;
constexpr int kSmallFiles = 10000;
// The length before the file's number is appended; the files really hold 1,025 to 1,028 bytes.
constexpr int kSmallFileBytes = 1024;
// 100 folders of 1,000 files make the 100,000 files of the load.
constexpr int kLoadFolders = 100;
constexpr int kLoadFilesPerFolder = 1000;

// A fake service with one resource named "Backup", and the means to reach it by driver or by URL.
// The resource is added through the service, so test must stay declared before it. Drivers made
// here belong to the caller and talk to this World's service, so the World has to outlive their
// use.
struct World {
    tvn::ombrel::testing::StorageTestService test;
    std::string resource = test.service.addResource("Backup");

    std::unique_ptr<LunderRawDriver> driver() {
        return std::make_unique<LunderRawDriver>(
            test.accountId, tvn::ombrel::testing::kTestPartnerKey, test.webServiceBaseUrl(),
            test.endpointUrl(), test.connection(60));
    }

    // This driver is given the resource by its name, "Backup", where the raw driver takes the id
    // with each upload; both reach the same resource.
    std::unique_ptr<tvn::ombrel::LunderFileDriver> fileDriver() {
        return std::make_unique<tvn::ombrel::LunderFileDriver>(
            test.accountId, tvn::ombrel::testing::kTestPartnerKey, test.webServiceBaseUrl(),
            test.endpointUrl(), "Backup", test.connection(60));
    }

    // The URL the driver builds for a top-level upload of that name, size and digest.
    std::string uploadUrl(const std::string& name, std::int64_t size, const std::string& md5) {
        LunderOat token(tvn::ombrel::testing::kTestPartnerKey, test.accountId);
        // The token covers the same values as the query below, in the same order, except the
        // account, which goes to its constructor. A value changed in one place must be changed in
        // the other.
        token.setMethod("putTopFile")
            .addParameter(std::string("putTopFile"))
            .addParameter(name)
            .addParameter(resource)
            .addParameter(std::string("true"))
            .addParameter(std::string("xml"))
            .addParameter(std::to_string(size))
            .addParameter(md5);
        // The values enter the URL without escaping, so the name must contain only characters a
        // query can hold as they are, as "big.bin" and "f12.txt" do.
        return test.webServiceBaseUrl() +
               "/storageServlet?method=putTopFile&accountid=" + test.accountId +
               "&filename=" + name + "&resourceid=" + resource +
               "&force=true&format=xml&filesize=" + std::to_string(size) + "&filemd5=" + md5 +
               "&oat=" + token.compute();
    }
};

// The fixtures below call this while they are being built, so the World is complete before them
// and destroyed after them, and its folder stays in place as long as they do.
World& TheWorld() {
    static World world;
    return world;
}

struct BigFile {
    std::string path;
    std::string md5;
    // What the host's disk driver tells of it, digest included.
    tvn::drivers::FileAttributes record;
};

const BigFile& TheBigFile() {
    static const BigFile file = [] {
        BigFile made{TheWorld().test.folder.Narrow("big.bin"), {}, {}};
        std::ofstream out(made.path, std::ios::binary);
        std::vector<char> block(1 << 20);
        // 1,024 blocks of 1 MiB. The total must stay a multiple of the block size, or the last
        // block would carry the file past the size that the upload URL states.
        for (std::int64_t written = 0; written < kBigFileBytes; written += block.size()) {
            // Changes one byte in 64, which is cheap yet makes neighbouring blocks differ: at
            // offset 64, block 0 has 64 and block 1 has 65.
            for (std::size_t i = 0; i < block.size(); i += 64)
                block[i] = static_cast<char>((written / block.size() + i) % 251);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // Closed before the disk driver reads the file, since bytes still in the stream's buffer
        // would be missing from the size and the digest.
        out.close();
        made.record =
            tvn::diskfiledao::DiskFileDriver(true).getFileInfo(tvn::tools::fromUtf8(made.path));
        // curl's digest comes from the same record the file driver is handed, so both send the
        // same one.
        made.md5 = made.record.md5;
        return made;
    }();
    return file;
}

// The two lists run in parallel: md5s[i] is the digest of the file at paths[i].
struct SmallFiles {
    std::vector<std::string> paths;
    std::vector<std::string> md5s;
};

const SmallFiles& TheSmallFiles() {
    static const SmallFiles files = [] {
        SmallFiles made;
        for (int i = 0; i < kSmallFiles; ++i) {
            std::string content(kSmallFileBytes, static_cast<char>('a' + i % 26));
            // The number makes each content, and so each digest, different: file 0 is 1,024 times
            // "a" and then "0", file 26 has the same letters but ends in "26".
            content += std::to_string(i);
            made.paths.push_back(
                TheWorld()
                    .test.folder.Write("small/f" + std::to_string(i) + ".txt", content)
                    .string());
            // Only the curl run uses these digests; the raw driver is given nothing but the path.
            made.md5s.push_back(tvn::tools::computeMd5(content));
        }
        return made;
    }();
    return files;
}

// The service's list of uploads grows from run to run, so the count is taken relative to `before`
// and must match exactly: one upload too many fails as well. Refusals are not relative: a single
// one makes each later check on the same World fail. Callers with a World of their own must pass
// it, or the shared one is examined.
bool UploadsAccepted(std::size_t before, std::size_t expected, World& world = TheWorld()) {
    const auto& service = world.test.service;
    return service.refusals().empty() && service.uploadTargets().size() == before + expected;
}

void OursBigFileDigestGiven(benchmark::State& state) {
    const BigFile& file = TheBigFile();
    auto files = TheWorld().fileDriver();
    const std::u16string path = tvn::tools::fromUtf8(file.path);
    for (auto _ : state) {
        const std::size_t before = TheWorld().test.service.uploadTargets().size();
        // The record with its digest has to be handed over first, because directCopy receives only
        // the path and the name.
        files->touchItem(file.record, path, u"big.bin");
        files->directCopy(path, u"big.bin");
        if (!UploadsAccepted(before, 1))
            state.SkipWithError("the service refused the upload");
    }
    state.SetBytesProcessed(state.iterations() * kBigFileBytes);
}

void OursBigFileDigested(benchmark::State& state) {
    const BigFile& file = TheBigFile();
    auto raw = TheWorld().driver();
    for (auto _ : state) {
        const std::size_t before = TheWorld().test.service.uploadTargets().size();
        // Given only the path, the driver has to read the file for its digest as well, and that
        // falls inside the measured time.
        raw->putFile(tvn::tools::fromUtf8(file.path), TheWorld().resource, true);
        if (!UploadsAccepted(before, 1))
            state.SkipWithError("the service refused the upload");
    }
    state.SetBytesProcessed(state.iterations() * kBigFileBytes);
}

void CurlBigFile(benchmark::State& state) {
    const BigFile& file = TheBigFile();
    // Built once before the loop, so computing the token is not part of curl's time.
    const std::string url = TheWorld().uploadUrl("big.bin", kBigFileBytes, file.md5);
    for (auto _ : state) {
        const std::size_t before = TheWorld().test.service.uploadTargets().size();
        // -T sends the file as a PUT, and -f turns an HTTP error into a failing exit code. The
        // empty "Expect:" removes that header, so curl does not wait for the server's go-ahead
        // before it sends the body.
        const auto run =
            benchpeer::RunMeasured({"curl", "-sS", "-f", "-T", file.path, "--cacert",
                                    TheWorld().test.certificates.AuthorityFile().string(), "-H",
                                    "Content-MD5: " + file.md5, "-H", "Expect:", url});
        if (!run.ran || !UploadsAccepted(before, 1))
            state.SkipWithError("curl failed");
        // Assigned, not added up: the counter shows the peak of the last pass.
        state.counters["curl_peak_KiB"] = static_cast<double>(run.peakKiB);
    }
    state.SetBytesProcessed(state.iterations() * kBigFileBytes);
}

// The small files go to a service of each run's own: the service keeps a thread for each
// connection it served until it ends, and five runs of 10,000 uploads each would exhaust
// the process's threads.
void OursSmallFiles(benchmark::State& state) {
    const SmallFiles& files = TheSmallFiles();
    // Made before the loop, so starting the service is not timed. The files themselves still come
    // from the shared World's folder; only the service and its resource are new.
    World world;
    auto raw = world.driver();
    for (auto _ : state) {
        const std::size_t before = world.test.service.uploadTargets().size();
        // One driver sends the files one after the other from this thread, as the single curl
        // process does with its list.
        for (const std::string& path : files.paths)
            raw->putFile(tvn::tools::fromUtf8(path), world.resource, true);
        if (!UploadsAccepted(before, files.paths.size(), world))
            state.SkipWithError("the service refused an upload");
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void CurlSmallFiles(benchmark::State& state) {
    const SmallFiles& files = TheSmallFiles();
    World world;
    // One curl process for all of them, each upload with its own URL and header.
    const std::string config = world.test.folder.Narrow("curl-small.conf");
    {
        // The inner block ends the stream's life, which writes the configuration out in full
        // before curl reads it.
        std::ofstream out(config);
        for (std::size_t i = 0; i < files.paths.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            // The same length TheSmallFiles gave the content: file 12 has 1,024 + 2 = 1,026 bytes.
            // The URL states this size, so both places must keep the same rule.
            const std::int64_t size =
                kSmallFileBytes + static_cast<std::int64_t>(std::to_string(i).size());
            // "next" makes curl start again with fresh options, so the authority, the failure
            // setting and the headers are repeated for each upload. The last entry has no "next",
            // since no further transfer follows it.
            out << "cacert = \"" << world.test.certificates.AuthorityFile().string() << "\"\n"
                << "silent\nshow-error\nfail\n"
                << "upload-file = \"" << files.paths[i] << "\"\n"
                << "header = \"Content-MD5: " << files.md5s[i] << "\"\n"
                << "header = \"Expect:\"\n"
                << "url = \"" << world.uploadUrl(name, size, files.md5s[i]) << "\"\n"
                << "output = \"/dev/null\"\n"
                << (i + 1 < files.paths.size() ? "next\n" : "");
        }
    }
    for (auto _ : state) {
        const std::size_t before = world.test.service.uploadTargets().size();
        const auto run = benchpeer::RunMeasured({"curl", "-K", config});
        if (!run.ran || !UploadsAccepted(before, files.paths.size(), world))
            state.SkipWithError("curl failed");
        state.counters["curl_peak_KiB"] = static_cast<double>(run.peakKiB);
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

// The service is told only names, sizes and a digest, with no file contents, as the load reads
// just the listing. The sizes run from 1,000 to 1,999 in each folder, and the folders hang under
// parent 0, the top level that OursLoadResource counts.
const std::string& LoadResource() {
    static const std::string id = [] {
        auto& service = TheWorld().test.service;
        const std::string resource = service.addResource("Large");
        for (int folder = 0; folder < kLoadFolders; ++folder) {
            const int folderId = service.addFolder(resource, 0, "folder" + std::to_string(folder));
            for (int file = 0; file < kLoadFilesPerFolder; ++file)
                service.addFile(resource, folderId, "file" + std::to_string(file) + ".jpg",
                                1000 + file, "0123456789abcdef0123456789abcdef");
        }
        return resource;
    }();
    return id;
}

void OursLoadResource(benchmark::State& state) {
    const std::string& resource = LoadResource();
    auto raw = TheWorld().driver();
    for (auto _ : state) {
        // Both readings are taken around the load while the cache is alive, so the difference is
        // what it keeps, without memory that was freed again on the way.
        const std::size_t heapBefore = bench::HeapBytesInUse();
        auto cache = raw->getResource(resource);
        const std::size_t heapAfter = bench::HeapBytesInUse();
        state.counters["cache_heap_MiB"] =
            static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0);
        // Checks the top level only: 100 folders are expected there, and the files within them are
        // not counted.
        if (cache->getChildNames(u"").size() != kLoadFolders)
            state.SkipWithError("the cache is incomplete");
    }
    state.SetItemsProcessed(state.iterations() * kLoadFolders * kLoadFilesPerFolder);
}

void CurlLoadResource(benchmark::State& state) {
    const std::string& resource = LoadResource();
    LunderOat token(tvn::ombrel::testing::kTestPartnerKey, TheWorld().test.accountId);
    // The token is computed from the resource and "true", the same two values the body below
    // carries as resource and recursive.
    token.setMethod("getResource").addParameter(resource).addParameter(std::string("true"));
    const std::string body = TheWorld().test.folder.Narrow("get-resource.xml");
    // The unnamed stream is destroyed at the end of this statement, so the request is fully on
    // disk before curl reads it.
    std::ofstream(body)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"http://storage.ombrel.invalid/ws/ws-storage\"><SOAP-ENV:Body>"
           "<ns1:GetResource><account>"
        << TheWorld().test.accountId << "</account><oat>" << token.compute() << "</oat><resource>"
        << resource
        << "</resource><recursive>true</recursive></ns1:GetResource>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    for (auto _ : state) {
        // --data-binary with "@" posts the file's bytes unchanged. The reply is thrown away
        // unparsed, which leaves only the service's work and the transfer in curl's time.
        const auto run = benchpeer::RunMeasured(
            {"curl", "-sS", "-f", "--cacert", TheWorld().test.certificates.AuthorityFile().string(),
             "-H", "Content-Type: text/xml; charset=utf-8", "-H", "SOAPAction: \"\"",
             "--data-binary", "@" + body, "-o", "/dev/null", TheWorld().test.endpointUrl()});
        if (!run.ran)
            state.SkipWithError("curl failed");
        state.counters["curl_peak_KiB"] = static_cast<double>(run.peakKiB);
    }
    state.SetItemsProcessed(state.iterations() * kLoadFolders * kLoadFilesPerFolder);
}

// The fixed count becomes part of the reported name, as in "OursBigFileDigestGiven/iterations:1".
// main looks results up by these names, so changing a count here without changing it there makes
// the ratio line vanish.
BENCHMARK(OursBigFileDigestGiven)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursBigFileDigested)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CurlBigFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CurlSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursLoadResource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CurlLoadResource)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatio(const std::map<std::string, double>& times, const char* what, const char* ours,
                const char* peer) {
    const auto mine = times.find(ours);
    const auto theirs = times.find(peer);
    // A benchmark left out by a filter has no entry, and its pair is then passed over silently.
    if (mine == times.end() || theirs == times.end())
        return;
    // Above one means the driver is slower: 1,500 ms against 1,000 ms prints 1.50.
    std::printf("%s: driver %.0f ms, curl %.0f ms, the driver takes %.2f times curl's time\n", what,
                mine->second, theirs->second, mine->second / theirs->second);
}

} // namespace

int main(int argc, char** argv) {
    const std::string loadBefore = bench::LoadAverages();
    // The 5 asks for five runs of each benchmark. The times come back in milliseconds, the unit
    // each registration sets and PrintRatio prints.
    const auto times = benchpeer::RunBenchmarks(argc, argv, 5);
    std::printf("\nload averages (1, 5, 15 min) %s before, %s after\n", loadBefore.c_str(),
                bench::LoadAverages().c_str());
    PrintRatio(times, "one 1 GiB file, its digest given", "OursBigFileDigestGiven/iterations:1",
               "CurlBigFile/iterations:1");
    PrintRatio(times, "one 1 GiB file, digested by the driver", "OursBigFileDigested/iterations:1",
               "CurlBigFile/iterations:1");
    PrintRatio(times, "10,000 files of 1 KiB", "OursSmallFiles/iterations:1",
               "CurlSmallFiles/iterations:1");
    PrintRatio(times, "a resource of 100,000 files (load into the cache / fetch the reply)",
               "OursLoadResource/iterations:3", "CurlLoadResource/iterations:3");
    return 0;
}
