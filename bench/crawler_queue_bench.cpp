// Crawls a tree of 100,000 files (10 x 10 folders of 1,000) the way the crawler does:
// the queue container hands out the next folder, its files are probed, given a priority
// and queued, its subfolders added; folders are listed off the crawl's thread and the next
// folder's statuses read while this one's files are queued. Once with the container alone,
// once with the crawl thread and the queue manager (link and file-type checks, the file
// filter, change detection). Against the find command over the same tree; also prints the heap bytes
// one queued file costs.

#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/crawl_thread.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawling_state.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"
#include "platform/files/folder_listing.h"
#include "platform/files/folder_read_ahead.h"
#include "platform/files/status_readers.h"
#include "platform/places/places.h"
#include "platform/text/file_names.h"
#include "testing/files/temporary_folder.h"

#include "bench/find_peer.h"
#include "bench/heap_in_use.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const int kFiles = benchpeer::TreeFileCount();
constexpr std::uint64_t kUnixToFileTime = 11'644'473'600ULL;

const std::filesystem::path& tree() {
    static tvn::testfiles::TemporaryFolder folder;
    static const std::filesystem::path root = [] {
        const std::filesystem::path top = folder.path() / "tree";
        benchpeer::MakeFileTree(top, kFiles, ".txt");
        return top;
    }();
    return root;
}

// A folder listed and its files' statuses given to the status threads, before its turn.
struct ListedFolder {
    explicit ListedFolder(std::u16string where) : path(std::move(where)), listing(platform::ToLinuxPath(path)) {}

    std::u16string path;
    platform::FolderListing listing;
    std::vector<std::u16string> folders;
    std::vector<std::string> files;
    std::vector<const char*> names;
    // Last: no read outlives the names or the descriptor.
    std::optional<platform::FolderStatuses> statuses;
};

// The crawl's listings as the crawl thread has them: each folder's subfolders are listed
// off this thread (the platform's read-ahead) once their parent is listed, and the next
// folder's statuses are read on the status threads while this one's files are queued.
class Lister {
public:
    std::unique_ptr<ListedFolder> List(const std::u16string& path) {
        auto listed = std::make_unique<ListedFolder>(path);
        std::u16string child = path + u"\\";
        const std::size_t folderLength = child.size();
        std::vector<platform::FolderReadAhead::Subfolder> subfolders;
        const auto add = [&](platform::EntryType type, std::string_view name) {
            if (type == platform::EntryType::File) {
                listed->files.emplace_back(name);
            } else if (type == platform::EntryType::Folder) {
                child.resize(folderLength);
                platform::AppendFileNameAsUtf16(child, name);
                listed->folders.push_back(child);
                subfolders.push_back({platform::ToLinuxPathText(child), std::string(name)});
            }
        };
        if (auto entries = ahead_.Take(platform::ToLinuxPathText(path), listed->listing)) {
            for (const platform::NamedEntry& entry : *entries)
                add(entry.type, entry.name);
        } else {
            platform::ListedEntry entry;
            while (listed->listing.Next(entry))
                add(entry.type, entry.name);
        }
        ahead_.Queue(listed->listing, std::move(subfolders));
        for (const std::string& name : listed->files)
            listed->names.push_back(name.c_str());
        listed->statuses.emplace(&readers_, listed->listing.Descriptor(), listed->names,
                                 STATX_SIZE | STATX_MTIME);
        return listed;
    }

    // The folder to crawl now, listed ahead when it is the one foreseen.
    std::unique_ptr<ListedFolder> Take(const std::u16string& path) {
        if (next_ && next_->path == path)
            return std::move(next_);
        next_.reset();
        return List(path);
    }

    // Foresees the crawl's next folder after `listed`: its first subfolder, else the next
    // sibling of the folders last listed (the queue container has the last word).
    void ListNext(ListedFolder& listed) {
        if (!listed.folders.empty()) {
            siblings_ = listed.folders;
            nextSibling_ = 0;
        } else if (nextSibling_ < siblings_.size() && siblings_[nextSibling_] == listed.path) {
            ++nextSibling_;
        } else {
            nextSibling_ = siblings_.size();
        }
        if (nextSibling_ < siblings_.size())
            next_ = List(siblings_[nextSibling_]);
    }

private:
    platform::StatusReaders readers_;
    platform::FolderReadAhead ahead_;
    std::vector<std::u16string> siblings_;
    std::size_t nextSibling_ = 0;
    // Last: its reads end before the readers go.
    std::unique_ptr<ListedFolder> next_;
};

// One folder: its files queued with their priority, its subfolders added to the crawl.
// Links are neither queued nor followed.
void CrawlFolder(tvn::crawler::NativeBackupQueueContainerTree& queue, Lister& lister,
                 ListedFolder& listed) {
    queue.AddDirectories(listed.folders, false, false);
    lister.ListNext(listed);
    std::u16string child = listed.path + u"\\";
    const std::size_t folderLength = child.size();
    for (std::size_t at = 0; at < listed.names.size(); ++at) {
        struct statx status {};
        if (!listed.statuses->Read(at, status))
            continue;
        child.resize(folderLength);
        platform::AppendFileNameAsUtf16(child, listed.files[at]);
        tvn::crawler::FileQueueEntry queued;
        queued.SetPath(child);
        queued.fileSize = status.stx_size;
        queued.lastWriteTime =
            (static_cast<std::uint64_t>(status.stx_mtime.tv_sec) + kUnixToFileTime) * 10'000'000ULL;
        queued.priority = static_cast<float>(tvn::crawler::ComputePriority(
            tvn::crawler::PriorityInputs::Build(child, queued.lastWriteTime, 0, 0, 0, queued.fileSize),
            nullptr));
        queue.AddOrReplaceEntry(queued);
    }
}

std::size_t Crawl(tvn::crawler::NativeBackupQueueContainerTree& queue, const std::u16string& root) {
    Lister lister;
    queue.AddDirectory(root, false, true);
    for (;;) {
        std::u16string path;
        bool forced = false;
        queue.GetNextDirectoryToCrawl(path, forced);
        if (path.empty())
            break;
        const std::unique_ptr<ListedFolder> listed = lister.Take(path);
        CrawlFolder(queue, lister, *listed);
        queue.MarkDirectoryCrawled(path);
    }
    return queue.EntryCount();
}

void CrawlAndQueue(benchmark::State& state) {
    const std::u16string root = platform::ToWindowsPath(tree());
    std::size_t queued = 0;
    for (auto _ : state) {
        tvn::crawler::NativeBackupQueueContainerTree queue;
        queued = Crawl(queue, root);
    }
    if (queued != static_cast<std::size_t>(kFiles))
        state.SkipWithError("not every file was queued");
    state.SetItemsProcessed(static_cast<std::int64_t>(queued) * state.iterations());
}

// The queue manager and its crawl thread over the tree, the crawl driven on this thread
// step by step as the thread's loop drives it.
std::unique_ptr<tvn::crawler::Model::BackupQueueManager> CrawlWithManager(const std::u16string& root,
                                                                          std::size_t& queued) {
    auto manager = std::make_unique<tvn::crawler::Model::BackupQueueManager>();
    manager->stateFolder = platform::ToWindowsPath(tree().parent_path());
    manager->Prepare(false);
    tvn::crawler::Crawler::CrawlThread& crawl = *manager->GetCrawlThread();
    crawl.RequestCrawl(root, false, true);
    try {
        for (;;) {
            crawl.CheckStopAndThrottle();
            crawl.CrawlNextDirectory();
        }
    } catch (const tvn::crawler::Crawler::AbortCrawlException&) {
    }
    queued = manager->FirstQueue().tree.EntryCount();
    return manager;
}

void ConfigureCrawlOf(const std::u16string& root) {
    // No throttle: the benchmark has no uploads that lag.
    tvn::crawler::RunOptions::Instance().veryFast = 1;
    tvn::crawler::Configuration::Instance().FoldersToBackup = {root};
    tvn::crawler::FileFilterSettings settings;
    settings.FoldersToBackup = {root};
    tvn::crawler::PathCompositeManager::Instance().ApplySettings(settings);
}

void CrawlThreadAndManager(benchmark::State& state) {
    const std::u16string root = platform::ToWindowsPath(tree());
    ConfigureCrawlOf(root);
    std::size_t queued = 0;
    for (auto _ : state)
        CrawlWithManager(root, queued);
    if (queued != static_cast<std::size_t>(kFiles))
        state.SkipWithError("not every file was queued");
    state.SetItemsProcessed(static_cast<std::int64_t>(queued) * state.iterations());
}

void FindCommand(benchmark::State& state) {
    const std::string root = tree().string();
    for (auto _ : state) {
        if (!benchpeer::RunFind(root))
            state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kFiles) * state.iterations());
}

// The floor of any crawl that queues a file with its size and time: find reading both
// for every file (plain find reads no file's status, the kind coming with the listing).
void FindWithSizeAndTime(benchmark::State& state) {
    const std::string root = tree().string();
    for (auto _ : state) {
        if (!benchpeer::RunQuietly({"find", root, "-printf", "%s %T@\\n"}))
            state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kFiles) * state.iterations());
}

// Heap bytes the queue holds per file once the whole tree is queued.
double BytesPerQueuedFile() {
    const std::u16string root = platform::ToWindowsPath(tree());
    const auto before = bench::HeapBytesInUse();
    auto queue = std::make_unique<tvn::crawler::NativeBackupQueueContainerTree>();
    const std::size_t queued = Crawl(*queue, root);
    const auto after = bench::HeapBytesInUse();
    return queued ? static_cast<double>(after - before) / static_cast<double>(queued) : 0;
}

// Heap bytes per file once the manager's crawl has queued the whole tree.
double BytesPerManagedFile() {
    const std::u16string root = platform::ToWindowsPath(tree());
    ConfigureCrawlOf(root);
    const auto before = bench::HeapBytesInUse();
    std::size_t queued = 0;
    auto manager = CrawlWithManager(root, queued);
    const auto after = bench::HeapBytesInUse();
    return queued ? static_cast<double>(after - before) / static_cast<double>(queued) : 0;
}

BENCHMARK(CrawlAndQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CrawlThreadAndManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindWithSizeAndTime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The crawler never backs up the system's temporary folders: the tree lies
    // beside the benchmark, or in the home folder when that is one of them.
    setenv("TMPDIR", tvn::testfiles::FolderOutsideSystemFolders(std::filesystem::current_path()).c_str(), 1);
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv, 5);
    const auto ours = milliseconds.find("CrawlAndQueue/real_time");
    const auto find = milliseconds.find("FindCommand/real_time");
    if (ours != milliseconds.end() && find != milliseconds.end() && find->second > 0) {
        std::printf("crawl and queue of %d files: %.0f files/s; find: %.0f files/s; "
                    "ours takes %.2f times find's time\n",
                    kFiles, kFiles / (ours->second / 1000), kFiles / (find->second / 1000),
                    ours->second / find->second);
    }
    const auto managed = milliseconds.find("CrawlThreadAndManager/real_time");
    if (managed != milliseconds.end() && find != milliseconds.end() && find->second > 0) {
        std::printf("crawl thread and queue manager over %d files: %.0f files/s; "
                    "ours takes %.2f times find's time\n",
                    kFiles, kFiles / (managed->second / 1000), managed->second / find->second);
    }
    const auto statted = milliseconds.find("FindWithSizeAndTime/real_time");
    if (statted != milliseconds.end() && statted->second > 0) {
        for (const auto& [name, run] :
             {std::pair{"crawl and queue", ours}, std::pair{"crawl thread and manager", managed}}) {
            if (run != milliseconds.end())
                std::printf("%s takes %.2f times the time of find reading each file's size and time\n",
                            name, run->second / statted->second);
        }
    }
    std::printf("heap bytes per queued file: %.0f\n", BytesPerQueuedFile());
    std::printf("heap bytes per file queued by the manager: %.0f\n", BytesPerManagedFile());
    return 0;
}
