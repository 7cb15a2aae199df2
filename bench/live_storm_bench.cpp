// A storm of 100,000 file creations ($BENCH_FILES when set) in 100 folders under a folder
// that live backup watches, after its complete run: the time from the first creation until
// the last file is backed up (the 10-second wait of a creation included), and the peak
// memory; against `inotifywait -m -r` reporting the same storm, which only sees the changes
// (the floor of any live backup). Prints both, their ratio and the peak memory of each.

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/live/live_thread.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/temporary_folder.h"

#include "bench/find_peer.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;
// Read once at start-up, so the folders, the loops that wait for the last file and the printed
// figures all use the same count.
const int kFiles = benchpeer::TreeFileCount();
constexpr int kPerFolder = 1000;

const tvn::testfiles::TemporaryFolder& place() {
    static tvn::testfiles::TemporaryFolder folder;
    return folder;
}

// The folders exist before the watching starts, so that both sides see every file.
fs::path freshSource(const std::string& name) {
    // Files i to i + 999 share one folder, and a remainder gets its own: with 2,500 files the loop
    // makes d0, d1 and d2, and file2499 goes into d2. Whatever an earlier run left is removed
    // first, because opening an existing file truncates it and raises no creation event.
    const fs::path root = place().path() / name;
    fs::remove_all(root);
    for (int i = 0; i < kFiles; i += kPerFolder)
        fs::create_directories(root / ("d" + std::to_string(i / kPerFolder)));
    return root;
}

// Writes from one thread, one file after another; number 12345 becomes d12/file12345. The folders
// must already be there, since an ofstream creates none and reports no error here.
void storm(const fs::path& root) {
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(root / ("d" + std::to_string(i / kPerFolder)) / ("file" + std::to_string(i)))
            << "content of file " << i << '\n';
}

// Counts the files backed up; the host's queue is emptied now and then, as a host does.
class BackedUp : public tvn::events::IObserver<tvn::events::EventQueueMsg> {
public:
    void onEvent(const std::shared_ptr<tvn::events::EventQueueMsg>& message) override {
        const auto& event = *message->getEvent();
        if (event.getType() == "sync_end")
            runs++;
        // A finished run raises `runs`, which tells oursOnce when live backup may start. An item
        // counts only with the status BACKEDUP and "/file" in its XML, which the storm's files
        // have and their folders d0, d1 and so on do not add.
        if (event.getType() != "sync_item")
            return;
        const std::string xml = tvn::events::testing::xmlOf(event);
        if (xml.find("<status>BACKEDUP</status>") != std::string::npos &&
            xml.find("/file") != std::string::npos)
            files++;
    }
    std::atomic<int> files{0};
    std::atomic<int> runs{0};
};

// Must stay trivially copyable: the child sends it through a pipe as raw bytes. Its defaults stand
// for a run that failed.
struct Outcome {
    double seconds = 0;
    long peakKiB = 0;
    bool complete = false;
};

// One storm under live backup; in a child process, so that the peak memory is its own.
Outcome oursOnce() {
    // Carries the Outcome from the child to the parent, the only result that crosses the process
    // boundary.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const fs::path source = freshSource("ours");
        tvn::options::setBranding(u"HALVORY");
        tvn::options::Options options(std::make_shared<tvn::options::EmptyTargetfactory>(),
                                      std::make_shared<tvn::options::FilterFactory>(), nullptr);
        const auto rule = options.getOrCreateSyncRule(tvn::options::SyncRule::FILE,
                                                      tvn::options::SyncRule::LOCAL);
        rule->getTargets()->addInclude(tvn::tools::toEnginePath(source.string()));
        // The target lies beside the source, not inside it, so the copies written here do not
        // appear under the watched folder. It is emptied first so that each run starts without
        // earlier copies.
        const fs::path backup = place().path() / "backup";
        fs::remove_all(backup);
        fs::create_directories(backup / "FILES");
        const std::u16string base = tvn::tools::toEnginePath(backup.string());
        tvn::app::BackupDaoFactory factory;
        const auto list = factory.create(options, base + u"/FILES", base + u"/FILES",
                                         base + u"/.FILES", {}, base, nullptr, false, u"Bench");
        const tvn::engine::SyncDaos daos{list[0], list[2], list[1]};
        auto events = std::make_shared<tvn::events::EventQueue>();
        auto actions = std::make_shared<tvn::actions::ActionQueue>();
        auto counter = std::make_shared<BackedUp>();
        // Registered before the engine is queued, so that the end of the complete run cannot pass
        // unseen; the loop below would otherwise wait for it forever.
        events->addObserver(counter);
        tvn::actions::ActionThread thread(events, actions);
        thread.start();
        auto eventFactory = std::make_shared<tvn::sync::SyncEventFactory>();
        actions->push(std::make_shared<tvn::engine::TransactedSyncEngine>(
            events, actions, daos,
            std::make_shared<tvn::backup::BackupActionFactory>(eventFactory, false, 0),
            eventFactory, 1000));
        // The complete run covers only the empty folders, as the storm has not begun. Taking
        // events off the queue here is also what keeps the observer supplied while waiting.
        while (counter->runs == 0)
            events->popMany(-1);
        // Set through the callback given to the live thread. It ends the wait early, and the run
        // is then complete only if all files had been counted by that time.
        std::atomic<bool> restarted{false};
        const auto live = std::make_shared<tvn::live::LiveBackupThread>(
            rule->getTargets(), events, eventFactory, actions, daos, [&restarted] { restarted = true; },
            false, 0);
        live->start();
        const auto start = std::chrono::steady_clock::now();
        storm(source);
        const auto deadline = start + std::chrono::minutes(10);
        // Ends when every file is counted, when the callback has fired, or after ten minutes. The
        // pause keeps the loop from spinning, at the price of noticing the last file up to about
        // 20 ms late.
        while (counter->files < kFiles && !restarted && std::chrono::steady_clock::now() < deadline) {
            events->popMany(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Outcome outcome;
        // Taken before the live thread is stopped, so that shutting down is not part of the time.
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.complete = counter->files >= kFiles;
        live->stop();
        [[maybe_unused]] auto written = ::write(pipeEnds[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    Outcome outcome;
    // Blocks until the child has written its result. The parent has closed its own writing end, so
    // a child that dies early gives end of file instead of a hang, and the short read resets the
    // outcome to incomplete.
    if (::read(pipeEnds[0], &outcome, sizeof outcome) != sizeof outcome)
        outcome = {};
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB. It is filled in here because the usage is available only once
    // the child has been waited for; the value sent through the pipe is still 0.
    outcome.peakKiB = usage.ru_maxrss;
    return outcome;
}

// The same storm seen by inotifywait: until it has printed one line per file.
Outcome peerOnce() {
    const fs::path source = freshSource("peer");
    // Two pipes keep the reported paths on standard output apart from the readiness message on
    // standard error.
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execlp("inotifywait", "inotifywait", "-m", "-r", "-e", "create", "--format", "%w%f",
                 source.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    FILE* errors = ::fdopen(err[0], "r");
    char line[4096];
    bool ready = false;
    // The storm may start only once the watches stand, or early creations would be missed. If
    // inotifywait cannot be started, the child exits with 127, the pipe reaches end of file and
    // `ready` stays false.
    while (!ready && std::fgets(line, sizeof line, errors) != nullptr)
        ready = std::string(line).find("Watches established") != std::string::npos;
    Outcome outcome;
    if (ready) {
        const auto start = std::chrono::steady_clock::now();
        // Writes on a second thread so that the lines are read meanwhile. Read only afterwards, a
        // full pipe would block inotifywait while the kernel's event queue went on filling.
        std::thread writer([&source] { storm(source); });
        FILE* lines = ::fdopen(out[0], "r");
        int seen = 0;
        while (seen < kFiles && std::fgets(line, sizeof line, lines) != nullptr)
            seen++;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.complete = seen >= kFiles;
        // The thread uses `source` by reference and must be joined before it is destroyed, or the
        // program terminates. The time has already been taken.
        writer.join();
        ::kill(child, SIGTERM);
        // Closes out[0] as well, which the stream owns since fdopen; the other branch never made a
        // stream and closes the descriptor itself.
        std::fclose(lines);
    } else {
        ::kill(child, SIGTERM);
        ::close(out[0]);
    }
    std::fclose(errors);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    outcome.peakKiB = usage.ru_maxrss;
    return outcome;
}

// Filled by the two benchmarks and read by main after they have run. A benchmark left out by a
// filter leaves its zeros.
Outcome ours;
Outcome peer;

void Ours(benchmark::State& state) {
    for (auto _ : state) {
        ours = oursOnce();
        if (!ours.complete)
            state.SkipWithError("not every file was backed up");
        state.SetIterationTime(ours.seconds);
    }
}

void InotifyWait(benchmark::State& state) {
    for (auto _ : state) {
        peer = peerOnce();
        if (!peer.complete)
            state.SkipWithError("inotifywait did not report every file");
        state.SetIterationTime(peer.seconds);
    }
}

// Manual time leaves out the set-up and the first complete run, which only oursOnce can tell apart
// from the storm. One iteration is fixed because the library would otherwise choose the number of
// storms itself.
BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(InotifyWait)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchpeer::RunBenchmarks(argc, argv);
    // The ratio is printed as 0 when the peer has no time, which avoids dividing by zero.
    std::printf("storm of %d creates: ours %.0f ms until the last is backed up%s, inotifywait -m -r "
                "%.0f ms until it reported the last%s, ours takes %.1f times inotifywait's time\n",
                kFiles, ours.seconds * 1000, ours.complete ? "" : " (incomplete)", peer.seconds * 1000,
                peer.complete ? "" : " (incomplete)", peer.seconds > 0 ? ours.seconds / peer.seconds : 0);
    // Spreads the whole process's peak over the files, not just its growth during the storm:
    // 102,400 KiB over 100,000 files prints as 1049 bytes.
    std::printf("peak memory: ours %ld KiB (%.0f bytes per file), inotifywait %ld KiB (%.0f bytes "
                "per file)\n",
                ours.peakKiB, 1024.0 * ours.peakKiB / kFiles, peer.peakKiB,
                1024.0 * peer.peakKiB / kFiles);
    return 0;
}
