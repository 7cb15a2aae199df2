// Putting attachment-sized blobs into the store's file deposit, beside a
// plain baseline that writes the same enciphered bytes to numbered files with
// open, write and close. The difference is what the deposit pays for never
// leaving a half-written blob: a file written aside, flushed to disk and
// linked into place.

#include "tessaro/store/file_deposit.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "testing/files/temporary_folder.h"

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

void Deposit(benchmark::State& state) {
    tvnFeature::CAESCryptoEngine engine;
    engine.SetcKey(std::string("0123456789ABCDEF"));
    const std::string blob = Blob(static_cast<std::size_t>(state.range(0)));
    tvn::testfiles::TemporaryFolder folder;
    tvnDB::CFileDeposit deposit(folder.Wide("Sync.4.0.deposit\\"), engine, nullptr);
    for (auto _ : state) {
        for (int index = 0; index < blobsPerRound; ++index) {
            std::string ticket;
            deposit.PutString(blob, ticket);
        }
    }
    state.SetItemsProcessed(state.iterations() * blobsPerRound);
}

void PlainFiles(benchmark::State& state) {
    tvnFeature::CAESCryptoEngine engine;
    engine.SetcKey(std::string("0123456789ABCDEF"));
    const std::string blob = Blob(static_cast<std::size_t>(state.range(0)));
    tvn::testfiles::TemporaryFolder folder;
    int number = 0;
    for (auto _ : state) {
        for (int index = 0; index < blobsPerRound; ++index) {
            DWORD length = 0;
            engine.EncodeAES(blob, nullptr, length);
            std::vector<unsigned char> cipher(length);
            engine.EncodeAES(blob, cipher.data(), length);
            const std::string path = folder.Narrow(std::to_string(number++) + ".tvl");
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            benchmark::DoNotOptimize(::write(file, cipher.data(), cipher.size()));
            ::close(file);
        }
    }
    state.SetItemsProcessed(state.iterations() * blobsPerRound);
}

BENCHMARK(Deposit)->Arg(20 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFiles)->Arg(20 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
