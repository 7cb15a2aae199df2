// Uploads 10,000 small files, then one 1 GiB file, through the crawler's
// dispatchers (question, then "sendfile", over one kept-alive TLS connection
// each) to the fake upload service on 127.0.0.1, against one curl process
// posting the same question and transfer bodies to the same service over a
// kept-alive connection. The service runs in a child process, so the peak
// resident size printed is the dispatching side's alone.

#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/file_dispatcher.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/result_codes.h"
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"
#include "kessaro_crawler/upload/upload_messages.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The parent process runs four benchmarks in turn, two through the dispatchers and two through
// curl, against one forked child that hosts the fake service. StartServiceProcess has to run
// first, because both sides read the certificate path and connect entries it stores in Service().
// A dispatcher run queues the files and polls until all have reached the second queue, while a
// curl run reads request bodies that were written to disk beforehand. Input files are generated
// once and shared by both sides. ComparingReporter collects the times, from which main prints the
// ratios before it ends the child and deletes the work folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tvn::crawler;
using namespace tvn::crawler::Model;

// SmallFiles spreads this count over ten folders with integer division, so 25 gives 2 files per
// folder, 20 in all, and a value below 10 gives none.
const int kSmallFiles = std::getenv("UPLOAD_BENCH_FILES") ? std::atoi(std::getenv("UPLOAD_BENCH_FILES")) : 10000;
// curl takes at most 1 GiB of a "data-binary" file and posts nothing past
// that: the file leaves room for the body's frame.
constexpr int64_t kBigFileBytes = (int64_t{1} << 30) - (int64_t{1} << 16);
// Seconds from the start of 1601, where Windows file times begin, to the start of 1970, where Unix
// times begin.
constexpr uint64_t kUnixToFileTime = 11'644'473'600ULL;

// The service in its own process; it ends when the pipe to it closes.
struct ServiceProcess {
    // Entries in the form of curl's connect-to option; the dispatchers and curl get the same ones.
    std::vector<std::string> connectTo;
    // Path of the authority certificate that both the dispatchers and curl verify the service
    // with.
    std::string authorityFile;
    // Write end of a pipe that carries no data. The child lives as long as this stays open, so it
    // must not be closed before the last benchmark is done.
    int keepAlive = -1;
    pid_t pid = -1;
};

// Returns once the child has built the service and sent its certificate path and connect entries,
// so callers need no further wait. It forks, and so has to be called while the process still has a
// single thread.
ServiceProcess StartServiceProcess(const fs::path& certificates) {
    // In each pair, index 0 is the read end and index 1 the write end. The child reports through
    // ready; the parent signals the end by closing alive.
    int ready[2];
    int alive[2];
    if (pipe(ready) != 0 || pipe(alive) != 0)
        std::abort();
    ServiceProcess service;
    service.pid = fork();
    if (service.pid == 0) {
        close(ready[0]);
        // Without this the child would hold a write end of its own, and its read on alive would
        // never see end of file after the parent closes the other one.
        close(alive[1]);
        tvn::loopback::TestCertificates made(certificates);
        FakeUploadService fake(made);
        // The parent relies on this order: the authority file on the first line, then one connect
        // entry per line, each ended by a newline.
        std::string text = made.AuthorityFile().string() + "\n";
        for (const std::string& entry : fake.ConnectTo())
            text += entry + "\n";
        if (write(ready[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            _exit(1);
        // Gives the parent its end of file. Left open, the parent's read loop would wait for as
        // long as the child lives.
        close(ready[1]);
        char byte = 0;
        // Blocks the child's main thread while the service stays in scope; read returns 0 once the
        // parent has closed its end.
        while (read(alive[0], &byte, 1) > 0) {
        }
        if (std::getenv("UPLOAD_BENCH_TRACE")) {
            // Which connection asked how much: a file the prefetcher did not reach
            // in time costs the main dispatcher a question of its own.
            std::map<int, std::pair<int, int>> perConnection;
            const std::vector<ServiceRequest> requests = fake.Requests();
            for (const ServiceRequest& request : requests) {
                auto& [questions, transfers] = perConnection[request.connection];
                questions += request.kind == ServiceRequest::Kind::Question ? 1 : 0;
                transfers += request.kind == ServiceRequest::Kind::Transfer ? 1 : 0;
            }
            std::fprintf(stderr, "%zu requests\n", requests.size());
            for (const auto& [connection, counts] : perConnection)
                std::fprintf(stderr, "connection %d: %d questions, %d transfers\n", connection, counts.first,
                             counts.second);
        }
        // Leaves without unwinding or exit handlers, so the child never returns into main, where
        // it holds copies of the parent's objects.
        _exit(0);
    }
    // The parent's own copy of the write end has to go too, or the loop below would never reach
    // end of file.
    close(ready[1]);
    close(alive[0]);
    std::string text;
    char buffer[4096];
    // A pipe may deliver the text in pieces, so it is gathered until the child closes its end.
    for (ssize_t got; (got = read(ready[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(ready[0]);
    std::vector<std::string> lines;
    // Each line ends in a newline, so find succeeds every time: "a\nb\n" gives "a" from 0 to 1 and
    // "b" from 2 to 3, and start is then 4, the size.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // If the child ended before writing, there are no lines and at() throws instead of going on
    // without a service.
    service.authorityFile = lines.at(0);
    service.connectTo.assign(lines.begin() + 1, lines.end());
    service.keepAlive = alive[1];
    return service;
}

// One record for the whole process, holding the defaults until main assigns the started service to
// it.
ServiceProcess& Service() {
    static ServiceProcess service;
    return service;
}

// The crawler never backs up the system's temporary folders.
const fs::path& WorkFolder() {
    // Made on the first call and reused after that; the process id in the name keeps runs started
    // side by side apart.
    static const fs::path folder = [] {
        const fs::path made = tvn::testfiles::FolderOutsideSystemFolders(fs::current_path()) /
                              ("upload-bench-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// Converts the modification time to 100-nanosecond steps since 1601. A time of 1 s and 500 ns
// after the Unix epoch gives 11,644,473,601 * 10,000,000 + 5 = 116,444,736,010,000,005.
int64_t FileTimeOf(const fs::path& file) {
    struct stat status {};
    stat(file.c_str(), &status);
    return static_cast<int64_t>((static_cast<uint64_t>(status.st_mtim.tv_sec) + kUnixToFileTime) *
                                    10'000'000ULL +
                                static_cast<uint64_t>(status.st_mtim.tv_nsec) / 100);
}

// Writes the files on the first call only, so the dispatchers and curl upload the same contents
// and later calls cost nothing.
std::vector<fs::path> SmallFiles() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> made;
        for (int folder = 0; folder < 10; ++folder) {
            const fs::path directory = WorkFolder() / "small" / ("d" + std::to_string(folder));
            fs::create_directories(directory);
            for (int file = 0; file < kSmallFiles / 10; ++file) {
                made.push_back(directory / ("file" + std::to_string(file) + ".txt"));
                // Folder and file numbers make each content different, and the padding varies the
                // length: folder 3, file 205 holds "small file 3/205" and 5 times "x". The
                // temporary stream closes at the end of the statement, so the file is complete
                // before it is used.
                std::ofstream(made.back(), std::ios::binary)
                    << "small file " << folder << "/" << file << std::string(static_cast<std::size_t>(file % 200), 'x');
            }
        }
        return made;
    }();
    return files;
}

fs::path BigFile() {
    static const fs::path file = [] {
        const fs::path made = WorkFolder() / "big" / "big.bin";
        fs::create_directories(made.parent_path());
        std::ofstream out(made, std::ios::binary);
        // A fixed seed gives the same bytes in each run of the program.
        std::mt19937_64 random(42);
        // 131,072 words of 8 bytes make a 1 MiB block, so the file is never held in memory whole.
        std::vector<uint64_t> block(1 << 17);
        for (int64_t written = 0; written < kBigFileBytes;) {
            for (uint64_t& word : block)
                word = random();
            // Cuts the last block to fit: 1,023 full blocks are followed by one of 983,040 bytes.
            const int64_t bytes = std::min<int64_t>(static_cast<int64_t>(block.size() * 8), kBigFileBytes - written);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
            written += bytes;
        }
        return made;
    }();
    return file;
}

double CpuSeconds(int who);

// A queue manager over the files, as the daemon's dispatchers see it.
void UploadThroughDispatchers(benchmark::State& state, const std::vector<fs::path>& files, const fs::path& root) {
    const std::u16string wideRoot = platform::ToWindowsPath(root);
    // These settings live in process-wide objects, so each run overwrites the root that an earlier
    // run left there.
    Configuration::Instance().FoldersToBackup = {wideRoot};
    FileFilterSettings filters;
    filters.FoldersToBackup = {wideRoot};
    filters.dataFolder = platform::ToWindowsPath(WorkFolder() / "home");
    PathCompositeManager::Instance().ApplySettings(filters);
    BackupQueueManager queues;
    // The queue state goes below the work folder and is deleted with it at the end of main.
    queues.stateFolder = filters.dataFolder;
    queues.Prepare(false);
    queues.FirstQueue().waitMs = 10;
    // Everything is queued before the clock starts, so filling the queue is not part of the
    // measured time.
    for (const fs::path& file : files)
        queues.AddFile(platform::ToWindowsPath(file), false);

    DispatchSettings settings;
    settings.upload.server = FakeUploadService::Address();
    settings.upload.common.userName = u"anna";
    settings.upload.transport.caFile = Service().authorityFile;
    settings.upload.transport.connectTo = Service().connectTo;
    settings.upload.console = [](std::string_view) {};
    settings.upload.log = [](std::u16string_view line) {
        if (std::getenv("UPLOAD_BENCH_TRACE"))
            std::fprintf(stderr, "%s\n", platform::Utf16ToUtf8(std::u16string(line)).c_str());
    };
    settings.log = [](std::u16string_view line) {
        if (std::getenv("UPLOAD_BENCH_TRACE"))
            std::fprintf(stderr, "%s\n", platform::Utf16ToUtf8(std::u16string(line)).c_str());
    };
    FileDispatcherManager manager(queues, settings);

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    manager.Start();
    const auto deadline = start + std::chrono::minutes(30);
    // Waits for the count of finished entries, whatever their result, and checks the results only
    // after Stop. The 1 ms sleep keeps polling cheap and adds little to a run's time.
    while (queues.SecondQueue().tree.EntryCount() < files.size()) {
        if (std::chrono::steady_clock::now() > deadline) {
            state.SkipWithError("the dispatchers did not finish");
            // Only leaves the wait: Stop still has to run before the queues go out of scope.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::getenv("UPLOAD_BENCH_TRACE")) {
            static auto last = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - last > std::chrono::seconds(2)) {
                last = std::chrono::steady_clock::now();
                std::fprintf(stderr, "first %zu second %zu\n", queues.FirstQueue().tree.EntryCount(),
                             queues.SecondQueue().tree.EntryCount());
            }
        }
    }
    // Wall time stops here, before Stop, whereas the CPU figure is read after it and includes the
    // shutdown and this polling loop.
    const auto end = std::chrono::steady_clock::now();
    manager.Stop();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["cpuSeconds"] = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    // A file that failed also ends in the second queue: only files the service
    // took count as a run.
    std::size_t uploaded = 0;
    queues.SecondQueue().tree.ForEachEntry([&](const FileQueueEntry& entry) {
        uploaded += entry.resultCode == static_cast<std::uint8_t>(ResultCode::Uploaded) ? 1 : 0;
    });
    // Marking the run as failed also keeps it out of the reporter's maps, so no ratio is printed
    // from a partial upload.
    if (uploaded != files.size())
        state.SkipWithError(("the service took " + std::to_string(uploaded) + " of " +
                             std::to_string(files.size()) + " files").c_str());
}

// The bodies the dispatcher sends for one file, under another path so that the
// service takes them as new.
void WriteBodies(const fs::path& file, const std::string& tail, int64_t size, const fs::path& folder, int index,
                 std::ofstream& config) {
    const std::u16string path = u"C:\\peer" + platform::ToWindowsPath(file);
    CommonParameters common;
    common.userName = u"anna";
    Question question;
    // The tail holds at most the last 2,000,000 bytes. A 150-byte file is its own tail and is
    // summed whole; the big file, with 1,073,676,288 bytes, is summed from its tail and size.
    question.fileChecksum = size > static_cast<int64_t>(tail.size()) ? ChecksumOfTail(tail, size) : ChecksumOfBytes(tail);
    question.path = path;
    question.size = size;
    question.totalSize = size;
    question.lastWriteTime = FileTimeOf(file);
    std::string questionBody = platform::Utf16ToUtf8(DoYouHaveItText(question, common));
    // The zero byte is part of the body. It has to be added as a character, since writing a string
    // to a stream leaves out its terminator.
    questionBody.push_back('\0');
    Transfer transfer;
    transfer.fileChecksum = question.fileChecksum;
    transfer.path = path;
    transfer.totalSize = size;
    transfer.lastWriteTime = question.lastWriteTime;
    // The file travels in a single transfer, so the declared size and checksum are those of the
    // whole file.
    transfer.declaredSize = size;
    transfer.declaredChecksum = question.fileChecksum;
    const std::optional<SendFileFrame> frame = MakeSendFileFrame(transfer, common);
    const fs::path questionFile = folder / ("q" + std::to_string(index));
    const fs::path transferFile = folder / ("t" + std::to_string(index));
    std::ofstream(questionFile, std::ios::binary) << questionBody;
    {
        std::ofstream out(transferFile, std::ios::binary);
        out << frame->head;
        std::ifstream in(file, std::ios::binary);
        // Streams the file between head and tail without loading it. Inserting an empty buffer
        // would set the fail state of out and lose the tail, so this needs files with at least one
        // byte, as the generated ones have.
        out << in.rdbuf();
        out << frame->tail;
    }
    const std::string url = platform::Utf16ToUtf8(GetServiceUrl(FakeUploadService::Address())) + "/";
    // True only for the very first request, so "next" stands between requests and never before the
    // first: two files give four requests and three "next" lines.
    bool firstOfAll = index == 0;
    for (const auto& [body, type] : {std::pair{questionFile, "application/x-www-form-urlencoded"},
                                     std::pair{transferFile, "application/octet-stream"}}) {
        // One request after another, each with all its options.
        if (!std::exchange(firstOfAll, false))
            config << "next\n";
        config << "url = \"" << url << "\"\n";
        for (const std::string& entry : Service().connectTo)
            config << "connect-to = \"" << entry << "\"\n";
        config << "cacert = \"" << Service().authorityFile << "\"\n"
               << "header = \"Content-Type: " << type << "\"\n";
        // data-binary sends the bytes unchanged, including newlines and the closing zero byte;
        // fail makes an HTTP status of 400 or above count as an error.
        config << "data-binary = \"@" << body.string() << "\"\n"
               << "silent\nshow-error\nfail\n";
    }
}

// Prepares all bodies and one config for all files, outside the measured time. A single config
// means a single curl process, which can keep its connection open from one request to the next.
fs::path CurlConfig(const std::string& name, const std::vector<fs::path>& files) {
    const fs::path folder = WorkFolder() / ("peer-" + name);
    fs::create_directories(folder);
    const fs::path config = folder / "curl.config";
    std::ofstream out(config);
    for (std::size_t index = 0; index < files.size(); ++index) {
        const int64_t size = static_cast<int64_t>(fs::file_size(files[index]));
        std::string tail;
        {
            std::ifstream in(files[index], std::ios::binary);
            // Reads only the end of the file: for the big one it seeks to 1,071,676,288 and reads
            // 2,000,000 bytes, for a 150-byte file it seeks to 0 and reads all.
            const int64_t tailBytes = std::min<int64_t>(size, 2'000'000);
            in.seekg(size - tailBytes);
            tail.resize(static_cast<std::size_t>(tailBytes));
            in.read(tail.data(), tailBytes);
        }
        WriteBodies(files[index], tail, size, folder, static_cast<int>(index), out);
    }
    return config;
}

// Every transfer answered "resp=1": the service took every file curl sent.
void CheckCurlAnswers(benchmark::State& state, const fs::path& config, std::size_t files) {
    // RunCurl leaves this file beside the config, so the check is valid only after curl has ended.
    std::ifstream in(config.parent_path() / "answers", std::ios::binary);
    const std::string answers{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t taken = 0;
    // Stepping one character past each hit lets the search find the next one instead of the same
    // one again.
    for (std::size_t at = 0; (at = answers.find("resp=1", at)) != std::string::npos; ++at)
        ++taken;
    if (taken != files)
        state.SkipWithError(("the service took " + std::to_string(taken) + " of " + std::to_string(files) +
                             " files from curl; it answered: " + answers.substr(0, 200)).c_str());
}

void RunCurl(benchmark::State& state, const fs::path& config) {
    std::vector<std::string> arguments = {"curl", "--config", config.string()};
    // Holds pointers into the strings of arguments, which must stay unchanged until curl has been
    // spawned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Counts only children already waited for. The service is waited for at the end of main, so
    // its CPU time does not enter the difference.
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    // The answers go to a file, to be checked afterwards.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its standard output; truncating drops the answers of an earlier run.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (config.parent_path() / "answers").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (std::getenv("UPLOAD_BENCH_TRACE")) {
        // Inserting moves the strings, which invalidates the pointers gathered above, so argv is
        // built anew.
        arguments.insert(arguments.begin() + 1, "--verbose");
        argv.clear();
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
    }
    // The order matters: the wait happens only if the spawn succeeded, and the exit code is read
    // only after a normal exit. The wait is also what adds curl's CPU time to the children's
    // total.
    if (posix_spawnp(&child, "curl", &actions, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("curl failed");
    posix_spawn_file_actions_destroy(&actions);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["cpuSeconds"] = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
}

// User and system seconds of this process (every thread), or of its waited-for children.
double CpuSeconds(int who) {
    // Whole seconds and microseconds are summed apart: 1.5 s user and 0.7 s system give 1 +
    // 1,200,000 / 1e6 = 2.2.
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Linux reports the peak in KiB, and the division rounds down: 51,300 gives 50. The peak covers
// the life of the process and never falls.
long PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void DispatchSmallFiles(benchmark::State& state) {
    const std::vector<fs::path> files = SmallFiles();
    for (auto _ : state)
        UploadThroughDispatchers(state, files, WorkFolder() / "small");
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["peakRssMiB"] = static_cast<double>(PeakResidentMiB());
}

void CurlSmallFiles(benchmark::State& state) {
    const fs::path config = CurlConfig("small", SmallFiles());
    for (auto _ : state)
        RunCurl(state, config);
    CheckCurlAnswers(state, config, SmallFiles().size());
}

void DispatchBigFile(benchmark::State& state) {
    const fs::path file = BigFile();
    // Taken after the file has been generated. Since the peak never falls, only a rise above this
    // value can be put down to the upload.
    const long before = PeakResidentMiB();
    for (auto _ : state)
        UploadThroughDispatchers(state, {file}, file.parent_path());
    state.counters["peakRssMiBBefore"] = static_cast<double>(before);
    state.counters["peakRssMiB"] = static_cast<double>(PeakResidentMiB());
}

void CurlBigFile(benchmark::State& state) {
    const fs::path config = CurlConfig("big", {BigFile()});
    for (auto _ : state)
        RunCurl(state, config);
    CheckCurlAnswers(state, config, 1);
}

// One run each: the service keeps what it was sent, so a second run would only ask.
BENCHMARK(DispatchSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CurlSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Benchmarks run in the order they are registered, so the peak read here already includes the
// small-file runs.
BENCHMARK(DispatchBigFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CurlBigFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Prints as the console reporter does and also keeps the figures of successful runs, so that
// PrintRatio can compare them once all benchmarks have ended.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // The function name leaves out suffixes such as the iteration count, so PrintRatio can
            // look runs up by the plain name. The time is per iteration in the benchmark's unit,
            // here milliseconds.
            milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            const auto cpu = run.counters.find("cpuSeconds");
            if (cpu != run.counters.end())
                cpuSeconds[run.run_name.function_name] = cpu->second.value;
        }
    }
    std::map<std::string, double> milliseconds;
    // Filled only for runs that set the counter, so a name can be in milliseconds and missing
    // here.
    std::map<std::string, double> cpuSeconds;
};

// Prints nothing if either side is missing, as when a filter left it out or the run failed. With
// 3,000 ms against curl's 1,500 ms it reports 2.00 times.
void PrintRatio(const ComparingReporter& reporter, const char* what, const char* ours, const char* curl) {
    const auto mine = reporter.milliseconds.find(ours);
    const auto peer = reporter.milliseconds.find(curl);
    if (mine == reporter.milliseconds.end() || peer == reporter.milliseconds.end())
        return;
    std::printf("%s: dispatchers %.0f ms, curl %.0f ms, the dispatchers take %.2f times curl's time\n", what,
                mine->second, peer->second, mine->second / peer->second);
    const auto mineCpu = reporter.cpuSeconds.find(ours);
    const auto peerCpu = reporter.cpuSeconds.find(curl);
    // The time ratio above is already printed at this point; only the CPU line is dropped when a
    // figure is missing or curl's is zero and could not be divided by.
    if (mineCpu == reporter.cpuSeconds.end() || peerCpu == reporter.cpuSeconds.end() || peerCpu->second <= 0)
        return;
    std::printf("%s: dispatchers %.2f s CPU, curl %.2f s CPU, the dispatchers take %.2f times curl's CPU\n", what,
                mineCpu->second, peerCpu->second, mineCpu->second / peerCpu->second);
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists: the service's process is a plain fork.
    const tvn::testfiles::TemporaryFolder certificates;
    Service() = StartServiceProcess(certificates.path() / "certificates");
    ::setenv("KESSAROHOME", (WorkFolder() / "home").c_str(), 1);
    RunOptions::Instance().veryFast = 0;

    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatio(reporter, "10,000 small files", "DispatchSmallFiles", "CurlSmallFiles");
    PrintRatio(reporter, "one 1 GiB file", "DispatchBigFile", "CurlBigFile");
    std::printf("peak resident size of the dispatching process: %ld MiB\n", PeakResidentMiB());

    // Must come before the wait: closing the pipe is what lets the child end, and waiting first
    // would block forever.
    close(Service().keepAlive);
    waitpid(Service().pid, nullptr, 0);
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup leaves the printed
    // results and the exit code as they are.
    fs::remove_all(WorkFolder(), ignored);
    return 0;
}
