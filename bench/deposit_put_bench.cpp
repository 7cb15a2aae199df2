// Putting attachment-sized blobs into the store's file deposit, beside a
// plain baseline that writes the same enciphered bytes to numbered files with
// open and write, and flushes them and their folder once per round as the
// grouped deposit does. The difference is what the deposit pays for never
// leaving a half-written blob: a file written aside, flushed to disk and
// linked into place. DepositGrouped puts as the store does: blobs placed
// unflushed, and one flush of the round's blobs and folders, as before a commit.

#include "tessaro/store/file_deposit.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "testing/files/temporary_folder.h"

#include "own_process_runs.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int blobsPerRound = 100;

std::string Blob(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index * 13);
    return bytes;
}

void PutRounds(benchmark::State& state, bool grouped) {
    tvnFeature::CAESCryptoEngine engine;
    engine.SetcKey(std::string("0123456789ABCDEF"));
    const std::string blob = Blob(static_cast<std::size_t>(state.range(0)));
    tvn::testfiles::TemporaryFolder folder;
    tvnDB::CFileDeposit deposit(folder.Wide("Sync.4.0.deposit\\"), engine, nullptr);
    if (grouped)
        deposit.DeferNewBlobFlushes();
    for (auto _ : state) {
        for (int index = 0; index < blobsPerRound; ++index) {
            std::string ticket;
            deposit.PutString(blob, ticket);
        }
        deposit.FlushNewData();
    }
    state.SetItemsProcessed(state.iterations() * blobsPerRound);
}

void Deposit(benchmark::State& state) {
    PutRounds(state, false);
}

void DepositGrouped(benchmark::State& state) {
    PutRounds(state, true);
}

void PlainFiles(benchmark::State& state) {
    tvnFeature::CAESCryptoEngine engine;
    engine.SetcKey(std::string("0123456789ABCDEF"));
    const std::string blob = Blob(static_cast<std::size_t>(state.range(0)));
    tvn::testfiles::TemporaryFolder folder;
    const int folderHandle = ::open(folder.Narrow("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int number = 0;
    std::vector<int> files;
    for (auto _ : state) {
        for (int index = 0; index < blobsPerRound; ++index) {
            DWORD length = 0;
            engine.EncodeAES(blob, nullptr, length);
            std::vector<unsigned char> cipher(length);
            engine.EncodeAES(blob, cipher.data(), length);
            const std::string path = folder.Narrow(std::to_string(number++) + ".tvl");
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            benchmark::DoNotOptimize(::write(file, cipher.data(), cipher.size()));
            files.push_back(file);
        }
        // Once per round, as the deposit before a commit: every file, then the folder.
        for (const int file : files) {
            ::fsync(file);
            ::close(file);
        }
        files.clear();
        ::fsync(folderHandle);
    }
    ::close(folderHandle);
    state.SetItemsProcessed(state.iterations() * blobsPerRound);
}

BENCHMARK(Deposit)->Arg(20 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(DepositGrouped)->Arg(20 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFiles)->Arg(20 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunInOwnProcesses(argc, argv, {"^Deposit/", "^DepositGrouped/", "^PlainFiles/"},
                                    {{"DepositGrouped/20480", "PlainFiles/20480"},
                                     {"Deposit/20480", "PlainFiles/20480"}});
}
