// Lists a tree of 100,000 files (10 x 10 folders of 1,000; $BENCH_FILES files when set)
// through the folder-tree source, and the same tree with the find command (plain, and
// printing each file's size and time as ours reads them), and prints how long ours takes
// against each. With $BENCH_FLAT set, the files all lie in one folder.

#include "tessaro/adaptors/files/file_db.h"
#include "platform/places/places.h"
#include "testing/files/temporary_folder.h"

#include "bench/find_peer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const int kFiles = benchpeer::TreeFileCount();

// All the files in one folder, for a walk through a single huge folder ($BENCH_FLAT set).
void MakeFlatFolder(const std::filesystem::path& folder, int files) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        const auto file = folder / ("file" + std::to_string(i));
        const int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

const std::filesystem::path& tree() {
    static tvn::testfiles::TemporaryFolder folder;
    static const std::filesystem::path root = [] {
        const std::filesystem::path top = folder.path() / "tree";
        if (std::getenv("BENCH_FLAT") != nullptr)
            MakeFlatFolder(top / "flat", kFiles);
        else
            benchpeer::MakeFileTree(top, kFiles, "");
        return top;
    }();
    return root;
}

void FileTreeSource(benchmark::State& state) {
    const std::u16string root = platform::ToWindowsPath(tree());
    tvnDB::CFileDB source(false);
    source.SetFilePath(root);
    if (source.Open(tvnDB::FORCE_READ, u"") != 0) {
        state.SkipWithError("the tree does not open");
        return;
    }
    std::size_t items = 0;
    for (auto _ : state) {
        tvnDB::SuperItemList list;
        source.rGetItemList(list, root, tvnDB::kDetailIdentity,
                            tvnItem::kKindFolder | tvnItem::kKindFile);
        items = list.size();
    }
    state.counters["items"] = static_cast<double>(items);
}

void FindCommand(benchmark::State& state) {
    const std::string root = tree().string();
    for (auto _ : state) {
        if (!benchpeer::RunFind(root))
            state.SkipWithError("find failed");
    }
    state.counters["peak_KiB"] = static_cast<double>(benchpeer::PeakKiBOf({"find", root}));
}

// find printing each file's size and modification time: like the folder-tree source, it
// reads every file's status, which plain find does not.
void FindWithStatusCommand(benchmark::State& state) {
    const std::string root = tree().string();
    for (auto _ : state) {
        if (!benchpeer::RunQuietly({"find", root, "-printf", "%s %T@\\n"}))
            state.SkipWithError("find failed");
    }
}

BENCHMARK(FileTreeSource)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindWithStatusCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv, 5);
    const auto ours = milliseconds.find("FileTreeSource/real_time");
    const auto find = milliseconds.find("FindCommand/real_time");
    const auto findWithStatus = milliseconds.find("FindWithStatusCommand/real_time");
    if (ours != milliseconds.end() && find != milliseconds.end())
        std::printf("tree of %d files: folder-tree source %.1f ms, find %.1f ms, ours takes %.2f "
                    "times find's time\n",
                    kFiles, ours->second, find->second, ours->second / find->second);
    if (ours != milliseconds.end() && findWithStatus != milliseconds.end())
        std::printf("tree of %d files: find printing sizes and times %.1f ms, ours takes %.2f "
                    "times its time\n",
                    kFiles, findWithStatus->second, ours->second / findWithStatus->second);
    return 0;
}
