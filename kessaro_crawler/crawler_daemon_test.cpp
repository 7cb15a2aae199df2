// The crawler as a user runs it: a real daemon process on a temporary home, driven
// through its pipes by the test client.

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawling_state.h"
#include "kessaro_crawler/crawler/pipe_messages.h"
#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/retry_rules.h"
#include "kessaro_crawler/upload/sender_files.h"
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"
#include "platform/pipes/named_pipes.h"
#include "platform/places/places.h"
#include "platform/service/service_shell.h"
#include "platform/text/encoding.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a batched reply may take: one pass of the main loop plus slack.
constexpr auto BatchedReplyLimit = 5s;
constexpr auto ImmediateReplyLimit = 5s;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t ReadInt64(const PipeMessageBytes& message, std::size_t at) {
    std::int64_t value = 0;
    std::memcpy(&value, message.data() + at, sizeof value);
    return value;
}

double ReadDouble(const PipeMessageBytes& message, std::size_t at) {
    double value = 0;
    std::memcpy(&value, message.data() + at, sizeof value);
    return value;
}

struct StatusSeen {
    std::int64_t entries = 0; // in both queues
    bool crawling = false;
    std::int32_t cycles = 0;
};

StatusSeen ReadStatus(const PipeMessageBytes& message) {
    StatusSeen status;
    for (int group = 0; group < 3; ++group)
        status.entries += ReadInt64(message, 16 + 56 + 8 * group);
    status.crawling = message[16 + 24] != 0;
    status.cycles = ReadPipeInt32(message.data() + 16 + 96);
    return status;
}

// The environment a crawler runs in: the test's own, with its home, runtime and
// configuration folders under `root` and `runtime`.
std::map<std::string, std::string> CrawlerEnvironment(const fs::path& root, const fs::path& runtime) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment["KESSAROHOME"] = (root / "home").string();
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment[name] = (root / "xdg" / name).string();
    return environment;
}

// Starts the program with its standard output appended to `output`; the child's id,
// or -1.
pid_t SpawnCrawler(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
                   const fs::path& output) {
    std::vector<std::string> flat;
    for (const auto& [name, value] : environment)
        flat.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : flat)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A loopback port bound but never listening: every connection to it is refused,
// so a daemon pointed there sees the service's network down and reaches nothing.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingLoopbackPort() { ::close(socket_); }
    // Every host and port of the service's URLs goes to the refusing port.
    std::string ConnectTo() const { return "::127.0.0.1:" + std::to_string(port_); }

private:
    int socket_;
    int port_ = 0;
};

// One crawler process with its own home, runtime folder and standard output.
class CrawlerDaemon {
public:
    // The sockets' folder is apart: a socket's path must stay short.
    CrawlerDaemon(const fs::path& root, const fs::path& runtime, std::vector<std::string> options,
                  std::map<std::string, std::string> environment = {})
        : root_(root), runtime_(runtime), options_(std::move(options)),
          environment_(std::move(environment)) {}
    ~CrawlerDaemon() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    fs::path Home() const { return root_ / "home"; }
    fs::path PipeFolder() const { return runtime_ / "kessaro"; }
    fs::path Output() const { return root_ / "stdout.txt"; }

    void Start() {
        fs::create_directories(Home());
        fs::permissions(runtime_, fs::perms::owner_all);
        std::vector<std::string> arguments{CRAWLER_PATH, "--custom", "--daemon", "--noStatus", "--veryFast"};
        arguments.insert(arguments.end(), options_.begin(), options_.end());
        std::map<std::string, std::string> environment = CrawlerEnvironment(root_, runtime_);
        for (const auto& [name, value] : environment_)
            environment[name] = value;
        pid_ = SpawnCrawler(arguments, environment, Output());
        ASSERT_GT(pid_, 0);
    }

    // SIGTERM, then the exit code (-1 when it did not end in time or was killed).
    int Stop(std::chrono::seconds limit = 60s) {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        return Wait(limit);
    }

    int Wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    fs::path root_;
    fs::path runtime_;
    std::vector<std::string> options_;
    std::map<std::string, std::string> environment_;
    pid_t pid_ = -1;
};

// The crawler never backs up the system's temporary folders: the test's files live
// in the build tree instead.
struct TemporaryFilesOutsideTmp {
    TemporaryFilesOutsideTmp() {
        environment.Set("TMPDIR", testfiles::FolderOutsideSystemFolders(CRAWLER_TEST_WORK).string());
    }
    testfiles::ScopedEnvironment environment;
};

class RunningCrawler : public ::testing::Test {
protected:
    RunningCrawler() {
        tree_ = folder_.path() / "tree";
        fs::create_directories(tree_);
    }
    ~RunningCrawler() override {
        client_.reset();
        platform::SetPipeFolder({});
    }

    std::u16string Wide(const fs::path& file) const { return platform::ToWindowsPath(file); }

    // The service's URLs go to the refusing port unless the test gives a service.
    void StartCrawler(std::vector<std::string> options = {}, std::string connectTo = {}) {
        options.insert(options.begin(),
                       {"--backupFolder", typedTree_.empty() ? platform::Utf16ToUtf8(Wide(tree_)) : typedTree_});
        daemon_ = std::make_unique<CrawlerDaemon>(
            folder_.path(), runtime_.path(), std::move(options),
            std::map<std::string, std::string>{
                {"KESSARO_CONNECT_TO", connectTo.empty() ? refusingPort_.ConnectTo() : connectTo}});
        daemon_->Start();
        ConnectClient(daemon_->PipeFolder());
    }

    void ConnectClient(const fs::path& pipeFolder) {
        platform::SetPipeFolder(pipeFolder);
        client_ = std::make_unique<PipeTestClient>();
        // The crawler answers once its pipe thread serves; log mode 0 lets its
        // outgoing channel connect to our pipe.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!client_->Send(PipeValueRequest(kLogModeRequest, 0))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the crawler never served its pipe";
            std::this_thread::sleep_for(20ms);
        }
    }

    int StopCrawler(std::chrono::seconds limit = 60s) {
        client_.reset();
        const int code = daemon_->Stop(limit);
        return code;
    }

    std::optional<PipeMessageBytes> Request(const PipeMessageBytes& request, std::int32_t replyType,
                                            std::chrono::milliseconds limit) {
        const std::size_t before = client_->Messages().size();
        if (!client_->Send(request)) {
            client_->Disconnect();
            if (!client_->Send(request))
                return std::nullopt;
        }
        return client_->WaitForMessageOfType(replyType, before, limit);
    }

    std::optional<StatusSeen> TryStatus() {
        const auto reply = Request(PipeValueRequest(kClientNotificationRequest, 1), kStatusReportMessage,
                                   BatchedReplyLimit);
        if (!reply)
            return std::nullopt;
        return ReadStatus(*reply);
    }

    StatusSeen Status() {
        const std::optional<StatusSeen> status = TryStatus();
        EXPECT_TRUE(status.has_value()) << "no status report";
        return status.value_or(StatusSeen{});
    }

    // The status report once the crawl has put `entries` files in the queues and rests.
    // A busy machine may answer one report late; only the deadline fails the wait.
    StatusSeen WaitForCrawl(std::int64_t entries) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        StatusSeen status;
        do {
            if (const std::optional<StatusSeen> seen = TryStatus())
                status = *seen;
            if (status.entries == entries && !status.crawling)
                return status;
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the crawl stopped at " << status.entries << " of " << entries << " files";
        return status;
    }

    std::optional<PipeMessageBytes> FileInfo(const fs::path& file) {
        const std::int32_t tag = ++tag_;
        const std::size_t before = client_->Messages().size();
        client_->Send(PipeTextRequest(kFileInfoRequest, Wide(file), tag));
        const auto deadline = std::chrono::steady_clock::now() + ImmediateReplyLimit;
        for (std::size_t from = before; std::chrono::steady_clock::now() < deadline;) {
            const auto reply = client_->WaitForMessageOfType(kFileInfoResponseMessage, from, 100ms);
            if (!reply)
                continue;
            if (ReadPipeInt32(reply->data() + 8) == tag)
                return reply;
            ++from;
        }
        return std::nullopt;
    }

    // What the queues say of one file in every seventh folder of the big tree.
    std::vector<PipeMessageBytes> SampleFileInfos() {
        std::vector<PipeMessageBytes> infos;
        for (int directory = 0; directory < 100; directory += 7)
            infos.push_back(FileInfo(tree_ / ("d" + std::to_string(directory)) / "file42.txt").value_or(PipeMessageBytes{}));
        return infos;
    }

    bool IsQueued(const fs::path& file) {
        const auto reply = FileInfo(file);
        return reply && (*reply)[2152] == 1;
    }

    // Polls until `holds` is true or a second has passed since the change.
    template <typename Condition>
    bool WithinASecond(Condition holds) {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        do {
            if (holds())
                return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    template <typename Condition>
    bool Eventually(Condition holds) {
        const auto deadline = std::chrono::steady_clock::now() + BatchedReplyLimit;
        do {
            if (holds())
                return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    void MakeTree(int directories, int filesEach) {
        for (int directory = 0; directory < directories; ++directory) {
            const fs::path folder = tree_ / ("d" + std::to_string(directory));
            fs::create_directories(folder);
            for (int file = 0; file < filesEach; ++file)
                std::ofstream(folder / ("file" + std::to_string(file) + ".txt")) << "content " << file;
        }
    }

    RefusingLoopbackPort refusingPort_;
    testfiles::TemporaryFolder runtime_;
    TemporaryFilesOutsideTmp outsideTmp_;
    testfiles::TemporaryFolder folder_;
    fs::path tree_;
    // The tree's folder as the user typed it; its Windows form when empty.
    std::string typedTree_;
    std::unique_ptr<CrawlerDaemon> daemon_;
    std::unique_ptr<PipeTestClient> client_;
    std::int32_t tag_ = 0;
};

TEST_F(RunningCrawler, QueueStateComesBackIdenticalAfterARestart) {
    MakeTree(100, 100);
    StartCrawler();
    const StatusSeen crawled = WaitForCrawl(10'000);
    const std::vector<PipeMessageBytes> before = SampleFileInfos();
    ASSERT_EQ(StopCrawler(), 0);
    EXPECT_FALSE(fs::exists(daemon_->Home() / "kessaro.pid"));
    EXPECT_TRUE(fs::exists(daemon_->Home() / "backupState_20.2.dat"));
    EXPECT_TRUE(fs::exists(daemon_->Home() / "backupState2_20.2.dat"));

    tag_ = 0;
    StartCrawler();
    const StatusSeen restarted = WaitForCrawl(10'000);
    EXPECT_EQ(restarted.cycles, crawled.cycles);
    const std::vector<PipeMessageBytes> after = SampleFileInfos();
    EXPECT_EQ(after, before);
    for (const PipeMessageBytes& info : after)
        EXPECT_EQ(info.size() > 2152 ? info[2152] : 0, 1);
    EXPECT_EQ(StopCrawler(), 0);
}

TEST_F(RunningCrawler, TakesLinuxPathsAndSaysWhyAChosenFolderIsLeftOut) {
    MakeTree(2, 3);
    // The system's temporary folder is never backed up, even when chosen.
    char pattern[] = "/tmp/kessaro-chosen-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path chosenTemporary = pattern;
    std::ofstream(chosenTemporary / "note.txt") << "note";
    const fs::path missing = folder_.path() / "absent";
    typedTree_ = tree_.string() + "/";
    StartCrawler({"--backupFolder", chosenTemporary.string(), "--backupFolder", missing.string()});
    EXPECT_EQ(WaitForCrawl(6).entries, 6);
    EXPECT_TRUE(IsQueued(tree_ / "d1" / "file2.txt"));
    EXPECT_FALSE(IsQueued(chosenTemporary / "note.txt"));
    const std::string output = ReadText(daemon_->Output());
    const std::string log = ReadText(daemon_->Home() / "log.txt");
    for (const std::string& said :
         {"Backup folder " + chosenTemporary.string() +
              " is not backed up: it lies in /tmp, a system, temporary, cache or trash folder that is never "
              "backed up\n",
          "Backup folder " + missing.string() + " is not backed up: no such folder\n"}) {
        EXPECT_NE(output.find(said), std::string::npos) << said;
        EXPECT_NE(log.find(said.substr(0, said.size() - 1)), std::string::npos) << said;
    }
    EXPECT_EQ(output.find("Backup folder " + tree_.string()), std::string::npos);
    EXPECT_EQ(StopCrawler(), 0);
    fs::remove_all(chosenTemporary);
}

// A chosen folder whose name is not UTF-8 is backed up as typed.
TEST_F(RunningCrawler, AChosenFolderWhoseNameIsNotUtf8IsBackedUp) {
    const fs::path chosen = tree_ / "Fotos_M\xfcnchen";
    fs::create_directories(chosen);
    for (const char* name : {"a.jpg", "b.jpg"})
        std::ofstream(chosen / name) << name;
    typedTree_ = chosen.string();
    StartCrawler();
    EXPECT_EQ(WaitForCrawl(2).entries, 2);
    EXPECT_TRUE(IsQueued(chosen / "b.jpg"));
    EXPECT_EQ(ReadText(daemon_->Output()).find("is not backed up"), std::string::npos);
    EXPECT_EQ(StopCrawler(), 0);
}

// A pid file left by a crash names a process that has taken the id since.
TEST_F(RunningCrawler, APidFileNamingAnotherProgramDoesNotKeepTheCrawlerFromStarting) {
    MakeTree(1, 2);
    fs::create_directories(folder_.path() / "home");
    std::ofstream(folder_.path() / "home" / "kessaro.pid") << ::getpid() << "\n";
    StartCrawler();
    EXPECT_EQ(WaitForCrawl(2).entries, 2);
    EXPECT_EQ(ReadText(daemon_->Output()).find("Another instance"), std::string::npos);
    EXPECT_EQ(StopCrawler(), 0);
}

// The daemon talks to a service on loopback, over TLS verified against the
// test authority, at the address its configuration names.
class UploadingCrawler : public RunningCrawler {
protected:
    UploadingCrawler() {
        Configuration configuration;
        configuration.FoldersToBackup = {Wide(tree_)};
        configuration.serverPrefix.clear();
        configuration.baseServerDomain = FakeUploadService::Address().baseServerDomain;
        configuration.UserName = u"anna";
        fs::create_directories(folder_.path() / "home");
        EXPECT_TRUE(WriteArchiveFile(Wide(folder_.path() / "home" / ConfigurationFileName),
                                     ConfigurationText(configuration, ConfigurationSettings{})));
    }

    void StartUploadingCrawler() { StartUploadingCrawler(service_); }
    void StartUploadingCrawler(const FakeUploadService& service) {
        std::string connectTo;
        for (const std::string& entry : service.ConnectTo())
            connectTo += (connectTo.empty() ? "" : ",") + entry;
        StartCrawler({"--caCertPath", certificates_.AuthorityFile().string()}, connectTo);
    }

    template <typename Condition>
    bool Within(std::chrono::seconds limit, Condition holds) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (holds())
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return holds();
    }

    // Every file of the tree as the service names it, with its bytes.
    std::vector<std::pair<std::string, std::string>> TreeAsStored() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& item : fs::recursive_directory_iterator(tree_)) {
            if (item.is_regular_file())
                files.emplace_back(platform::Utf16ToUtf8(Wide(item.path())), ReadText(item.path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string PathOf(const ServiceRequest& request) {
        return request.Field(request.kind == ServiceRequest::Kind::Transfer ? "nameoffile" : "p");
    }

    loopback::TestCertificates certificates_{folder_.path() / "certificates"};
    FakeUploadService service_{certificates_};
};

TEST_F(UploadingCrawler, UploadsATreeAndSendsNothingAgainAfterARestart) {
    MakeTree(10, 100);
    StartUploadingCrawler();
    EXPECT_TRUE(Within(180s, [&] { return service_.StoredFiles().size() >= 1000; }))
        << service_.StoredFiles().size() << " files stored";
    EXPECT_EQ(service_.StoredFiles(), TreeAsStored());
    for (const ServiceRequest& request : service_.Requests())
        EXPECT_EQ(request.problem, "");
    ASSERT_EQ(StopCrawler(), 0);
    const std::size_t requestsBefore = service_.Requests().size();

    tag_ = 0;
    StartUploadingCrawler();
    WaitForCrawl(1000);
    // A file made now shows the dispatchers at work; it alone goes to the service.
    // Moved in whole: a file written in place may be seen, and sent, still empty.
    const fs::path late = tree_ / "d3" / "late.txt";
    std::ofstream(folder_.path() / "late.txt") << "late";
    fs::rename(folder_.path() / "late.txt", late);
    EXPECT_TRUE(Within(60s, [&] { return service_.StoredFiles().size() == 1001; }));
    EXPECT_GT(service_.Requests().size(), requestsBefore);
    EXPECT_EQ(service_.StoredFiles(), TreeAsStored());
    const std::vector<ServiceRequest> requests = service_.Requests();
    for (std::size_t at = requestsBefore; at < requests.size(); ++at)
        EXPECT_EQ(PathOf(requests[at]), platform::Utf16ToUtf8(Wide(late))) << "request " << at;
    EXPECT_EQ(StopCrawler(), 0);
}

// Linux keeps no journal of changes: what changed while the crawler was down is
// found at its next start.
TEST_F(UploadingCrawler, ChangesMadeWhileStoppedAreSentAtTheNextStart) {
    MakeTree(1, 3);
    StartUploadingCrawler();
    ASSERT_TRUE(Within(60s, [&] { return service_.StoredFiles().size() == 3; }));
    ASSERT_EQ(StopCrawler(), 0);

    const fs::path created = tree_ / "d0" / "created.txt";
    std::ofstream(created) << "made while the crawler was down";
    const fs::path grown = tree_ / "d0" / "file1.txt";
    std::ofstream(grown, std::ios::app) << " and a tail added while the crawler was down";
    const auto stored = [&](const fs::path& file) {
        const auto files = service_.StoredFiles();
        return std::find(files.begin(), files.end(),
                         std::pair{platform::Utf16ToUtf8(Wide(file)), ReadText(file)}) != files.end();
    };
    tag_ = 0;
    StartUploadingCrawler();
    EXPECT_TRUE(Within(60s, [&] { return stored(created) && stored(grown); }));
    for (const ServiceRequest& request : service_.Requests(ServiceRequest::Kind::Transfer))
        EXPECT_EQ(request.problem, "");
    EXPECT_EQ(service_.Requests(ServiceRequest::Kind::Transfer).size(), 5u) << "three, then the two changed";
    EXPECT_EQ(StopCrawler(), 0);
}

// A crash loses what happened after the last save: files saved as wanted by the
// service may have been sent since, and are asked about before they are sent.
TEST_F(UploadingCrawler, AFileSavedAsWantedIsAskedAboutBeforeItIsSent) {
    MakeTree(1, 2);
    NativeBackupQueueContainerTree waiting;
    std::vector<std::string> paths;
    for (const char* name : {"file0.txt", "file1.txt"}) {
        const fs::path file = tree_ / "d0" / name;
        FileQueueEntry entry;
        entry.SetPath(Wide(file));
        const FileProbe probe = ProbeFile(Wide(file));
        entry.lastWriteTime = static_cast<std::uint64_t>(probe.lastWriteTime);
        entry.fileSize = probe.size;
        entry.checksum = std::make_unique<std::u16string>(ChecksumOfBytes(ReadText(file)));
        entry.flags = WantedByServer;
        entry.priority = 1;
        waiting.AddEntry(entry);
        paths.push_back(platform::Utf16ToUtf8(Wide(file)));
        service_.Keep(paths.back(), ReadText(file));
    }
    const fs::path home = folder_.path() / "home";
    waiting.Save(Wide(home / "backupState_20.2.dat"));
    NativeBackupQueueContainerTree().Save(Wide(home / "backupState2_20.2.dat"));

    StartUploadingCrawler();
    const auto asked = [&](const std::string& path) {
        for (const ServiceRequest& question : service_.Requests(ServiceRequest::Kind::Question)) {
            if (question.Field("p") == path)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(Within(60s, [&] { return asked(paths[0]) && asked(paths[1]); }));
    EXPECT_EQ(StopCrawler(), 0);
    EXPECT_EQ(service_.Requests(ServiceRequest::Kind::Transfer).size(), 0u);
}

// The connectivity check may take 10 s and a question far longer: a suspension
// or a shutdown must not wait for either.
TEST_F(UploadingCrawler, SuspendAndShutdownAnswerWhileADispatcherWaitsOnTheService) {
    struct Case {
        const char* waitingIn;
        ServiceRequest::Kind kind;
        std::function<void(FakeUploadService&)> script;
    };
    const Case cases[] = {
        {"a question", ServiceRequest::Kind::Question, [](FakeUploadService& service) { service.HangQuestions(); }},
        {"the connectivity check", ServiceRequest::Kind::ConnectivityCheck,
         [](FakeUploadService& service) {
             service.RefuseTransfers(1'000'000);
             service.HangConnectivityChecks();
         }},
    };
    MakeTree(1, 3);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.waitingIn);
        FakeUploadService service{certificates_};
        test.script(service);
        StartUploadingCrawler(service);
        ASSERT_TRUE(Within(60s, [&] { return !service.Requests(test.kind).empty(); }));
        EXPECT_TRUE(Request(PipeRequestMessage(kSuspendRequest), kBackupSuspendedMessage, ImmediateReplyLimit));

        const std::size_t waits = service.Requests(test.kind).size();
        EXPECT_TRUE(Request(PipeRequestMessage(kRestartEngineRequest), kBackupActivatedMessage, BatchedReplyLimit));
        ASSERT_TRUE(Within(60s, [&] { return service.Requests(test.kind).size() > waits; }));
        EXPECT_EQ(StopCrawler(ImmediateReplyLimit), 0);
    }
}

TEST_F(RunningCrawler, QueueFollowsChangesWithinASecond) {
    MakeTree(2, 5);
    StartCrawler();
    WaitForCrawl(10);
    const fs::path created = tree_ / "d0" / "new.txt";
    std::ofstream(created) << "new";
    EXPECT_TRUE(WithinASecond([&] { return IsQueued(created); })) << "creation";

    // A file that still waits keeps the time and size it was queued with (the upload
    // records what it sends); queued again, its priority is computed anew.
    const fs::path modified = tree_ / "d1" / "file1.txt";
    const auto waiting = FileInfo(modified);
    ASSERT_TRUE(waiting);
    std::ofstream(modified, std::ios::app) << " and a longer tail";
    EXPECT_TRUE(WithinASecond([&] {
        const auto info = FileInfo(modified);
        return info && (*info)[2152] == 1 && ReadDouble(*info, 2128) != ReadDouble(*waiting, 2128);
    })) << "modification";

    const fs::path renamed = tree_ / "d1" / "renamed.txt";
    fs::rename(tree_ / "d1" / "file2.txt", renamed);
    EXPECT_TRUE(WithinASecond([&] { return IsQueued(renamed) && !IsQueued(tree_ / "d1" / "file2.txt"); }))
        << "rename";

    const fs::path deleted = tree_ / "d0" / "file3.txt";
    fs::remove(deleted);
    EXPECT_TRUE(WithinASecond([&] { return !IsQueued(deleted); })) << "deletion";
    EXPECT_EQ(StopCrawler(), 0);
}

TEST_F(RunningCrawler, AnswersEveryCommandAsLaidOut) {
    MakeTree(1, 4);
    StartCrawler();
    WaitForCrawl(4);
    const fs::path file = tree_ / "d0" / "file1.txt";
    struct stat socketStatus {};
    ASSERT_EQ(::stat((daemon_->PipeFolder() / "KessaroBackupServicePipe20").c_str(), &socketStatus), 0);
    EXPECT_EQ(socketStatus.st_mode & 0777, 0600u);
    EXPECT_NE(ReadText(daemon_->Output()).find("Setting log mode to: 0\n"), std::string::npos);

    // Backup state: running in console mode.
    EXPECT_TRUE(Request(PipeRequestMessage(kBackupStateRequest), kBackupActivatedMessage, BatchedReplyLimit));

    // File information, found and not found, with the request's tag.
    const auto info = FileInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 2160u);
    EXPECT_EQ((*info)[2152], 1);
    EXPECT_EQ(ReadInt64(*info, 2120), static_cast<std::int64_t>(fs::file_size(file)));
    const double priority = ReadDouble(*info, 2128);
    const auto absent = FileInfo(tree_ / "absent.txt");
    ASSERT_TRUE(absent);
    EXPECT_EQ((*absent)[2152], 0);

    // Lower the file's priority, then its extension's: each multiplies by 0.9.
    client_->Send(PipeTextRequest(kLowerFilePriorityRequest, Wide(file)));
    EXPECT_TRUE(WithinASecond([&] { return ReadDouble(*FileInfo(file), 2128) < priority; }));
    const double lowered = ReadDouble(*FileInfo(file), 2128);
    EXPECT_NEAR(lowered, priority * 0.9, priority * 1e-5);
    client_->Send(PipeTextRequest(kLowerExtensionPriorityRequest, u".txt"));
    EXPECT_TRUE(WithinASecond([&] { return ReadDouble(*FileInfo(file), 2128) < lowered * 0.95; }));

    // A backup cycle by index; one past the history is not found.
    const auto cycle = Request(PipeValueRequest(kBackupCycleRequest, 0, 7), kBackupCycleResponseMessage,
                               ImmediateReplyLimit);
    ASSERT_TRUE(cycle);
    EXPECT_EQ(ReadPipeInt32(cycle->data() + 8), 7);
    EXPECT_EQ((*cycle)[12], 1);
    EXPECT_EQ(ReadPipeUint32(cycle->data()), cycle->size());
    std::u16string text((cycle->size() - 16) / 2, u'\0');
    std::memcpy(text.data(), cycle->data() + 13, text.size() * 2);
    EXPECT_NE(text.find(u"<ABackupCycle"), std::u16string::npos);
    EXPECT_EQ(text.find(u"</boost_serialization>"), std::u16string::npos);
    const auto missing = Request(PipeValueRequest(kBackupCycleRequest, 99, 8), kBackupCycleResponseMessage,
                                 ImmediateReplyLimit);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 24u);
    EXPECT_EQ((*missing)[12], 0);

    // A manual upload of a readable file outside the tree queues it at once.
    const fs::path outside = folder_.path() / "outside.txt";
    std::ofstream(outside) << "outside";
    client_->Send(PipeTextRequest(kManualUploadRequest, Wide(outside)));
    EXPECT_TRUE(WithinASecond([&] { return IsQueued(outside); }));
    // The shell's "fileInfo" asks the client to open the results page, without the password.
    const auto page = Request(PipeShellMessageRequest(u"fileInfo", Wide(file)), kLaunchUrlMessage, ImmediateReplyLimit);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 22096u);
    const std::u16string query(reinterpret_cast<const char16_t*>(page->data() + 2092));
    EXPECT_EQ(query.find(u"&p="), std::u16string::npos);
    EXPECT_EQ(query.rfind(u"u=", 0), 0u);

    // Suspend, ask, restart the engine.
    EXPECT_TRUE(Request(PipeRequestMessage(kSuspendRequest), kBackupSuspendedMessage, BatchedReplyLimit));
    EXPECT_TRUE(Request(PipeRequestMessage(kBackupStateRequest), kBackupSuspendedMessage, BatchedReplyLimit));
    // The status texts come from the program's text repository.
    const std::string results = ReadText(daemon_->Home() / "BackupResult.txt");
    EXPECT_NE(results.find("InitializingBackup..."), std::string::npos);
    EXPECT_NE(results.find("Suspending..."), std::string::npos);
    EXPECT_NE(results.find("BackupSuspended"), std::string::npos);
    EXPECT_EQ(results.find("nop"), std::string::npos);
    EXPECT_TRUE(Request(PipeRequestMessage(kRestartEngineRequest), kBackupActivatedMessage, BatchedReplyLimit));

    // Restart the backup: a new cycle, the queues emptied and crawled again (the
    // file from outside the folders is not found again).
    const std::int32_t cycles = Status().cycles;
    EXPECT_TRUE(Request(PipeFlagRequest(kRestartBackupRequest, 0), kBackupActivatedMessage, BatchedReplyLimit));
    const StatusSeen restarted = WaitForCrawl(4);
    EXPECT_EQ(restarted.cycles, cycles + 1);
    // Refresh keeps the queues.
    client_->Send(PipeFlagRequest(kRestartBackupRequest, 1));
    client_->Send(PipeRequestMessage(kRestartCrawlerRequest));
    EXPECT_EQ(WaitForCrawl(4).cycles, cycles + 1);

    // A configuration is taken only from the crawler's own folder.
    const fs::path stranger = folder_.path() / "prop.cppka";
    fs::copy_file(daemon_->Home() / "runtimeConf.cppka", stranger);
    client_->Send(PipeApplyConfigurationRequest(Wide(stranger), true));
    EXPECT_TRUE(Eventually([&] {
        return ReadText(daemon_->Home() / "log.txt").find("Refused a configuration from outside") != std::string::npos;
    }));
    // One in the crawler's folder is applied, and with the restart flag the backup restarts.
    const fs::path own = daemon_->Home() / "applied.cppka";
    Configuration configuration;
    configuration.FoldersToBackup = {Wide(tree_)};
    ASSERT_TRUE(WriteArchiveFile(Wide(own), ConfigurationText(configuration, ConfigurationSettings{})));
    EXPECT_TRUE(Request(PipeApplyConfigurationRequest(Wide(own), true), kBackupActivatedMessage, BatchedReplyLimit));
    EXPECT_NE(ReadText(daemon_->Home() / "log.txt").find("Applying configuration"), std::string::npos);

    // The client going away is only noted: the crawler lives on.
    client_->Send(PipeValueRequest(kClientNotificationRequest, 2));
    EXPECT_EQ(Status().entries, 4);
    EXPECT_NE(ReadText(daemon_->Home() / "log.txt").find("Received notification of client shutting down"),
              std::string::npos);
    EXPECT_EQ(StopCrawler(), 0);
}

TEST_F(RunningCrawler, RefusesBadMessagesAndGoesOnServing) {
    MakeTree(1, 2);
    StartCrawler();
    WaitForCrawl(2);
    // One client is served at a time: ours steps aside for the bad ones.
    client_->Disconnect();
    // Shorter than the fields its type reads.
    PipeMessageBytes tooShort = MakePipeMessage(12, kBackupCycleRequest, 3);
    EXPECT_FALSE(Request(tooShort, kBackupCycleResponseMessage, 300ms));
    EXPECT_EQ(Status().entries, 2);
    client_->Disconnect();

    // Cut off half-way: the writer goes before the message is whole.
    {
        PipeTestClient cut(false);
        PipeMessageBytes half = PipeTextRequest(kFileInfoRequest, Wide(tree_ / "d0" / "file0.txt"), 4);
        half.resize(half.size() / 2);
        cut.Send(std::string_view(reinterpret_cast<const char*>(half.data()), half.size()));
    }
    EXPECT_EQ(Status().entries, 2);
    client_->Disconnect();

    // Larger than any message may be: the connection is dropped.
    {
        PipeTestClient huge(false);
        const std::uint32_t length = 10'485'760 + 4096;
        std::string bytes(length, '\0');
        const PipeMessageBytes header = MakePipeMessage(length, kFileInfoRequest, 5);
        std::memcpy(bytes.data(), header.data(), kPipeHeaderBytes);
        huge.Send(bytes);
        EXPECT_TRUE(huge.WaitUntilDropped());
    }
    client_->Disconnect();
    EXPECT_EQ(Status().entries, 2);
    EXPECT_TRUE(IsQueued(tree_ / "d0" / "file0.txt"));
    EXPECT_EQ(StopCrawler(), 0);
}

TEST_F(RunningCrawler, SecondInstanceOnTheSameHomeEndsAtOnce) {
    MakeTree(1, 1);
    StartCrawler();
    // Same home: the pid file names the running crawler.
    CrawlerDaemon same(folder_.path(), runtime_.path(), {});
    same.Start();
    EXPECT_EQ(same.Wait(30s), 1);
    EXPECT_NE(ReadText(daemon_->Output()).find("Another instance is already running, closing...\n"), std::string::npos);
    EXPECT_EQ(WaitForCrawl(1).entries, 1);
    EXPECT_EQ(StopCrawler(), 0);
}


// What one run of the program printed and how it ended.
struct ProgramRun {
    int code = -1;
    std::string output;
};

// The service as its manager runs it: "install" writes the user unit and starts
// it, the service waits suspended until the client asks it to run, a stop ends it
// cleanly and "uninstall" removes the unit. The manager is the test's stand-in.
class CrawlerService : public RunningCrawler {
protected:
    CrawlerService() {
        fs::create_directories(Home());
        fs::create_directories(bin_);
        fs::create_directories(State());
        fs::create_symlink(FAKE_SYSTEMCTL_PATH, bin_ / "systemctl");
    }

    fs::path Home() const { return folder_.path() / "home"; }
    fs::path State() const { return folder_.path() / "systemctl"; }
    fs::path Unit() const {
        return folder_.path() / "xdg" / "XDG_CONFIG_HOME" / "systemd" / "user" / platform::ServiceUnitName;
    }

    ProgramRun RunProgram(const std::string& argument) {
        std::map<std::string, std::string> environment = CrawlerEnvironment(folder_.path(), runtime_.path());
        environment["PATH"] = bin_.string() + ":" + environment["PATH"];
        environment["FAKE_SYSTEMCTL_STATE"] = State().string();
        // The unit's service inherits this: it reaches no server beyond the loopback.
        environment["KESSARO_CONNECT_TO"] = refusingPort_.ConnectTo();
        const fs::path output = folder_.path() / ("output-" + std::to_string(++runs_) + ".txt");
        const pid_t child = SpawnCrawler({CRAWLER_PATH, argument}, environment, output);
        ProgramRun run;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.code = WEXITSTATUS(status);
        run.output = ReadText(output);
        return run;
    }

    fs::path bin_ = folder_.path() / "bin";
    int runs_ = 0;
};

TEST_F(CrawlerService, RunsAsAUserServiceFromInstallToUninstall) {
    MakeTree(1, 3);
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    Configuration configuration;
    configuration.FoldersToBackup = {Wide(tree_)};
    ASSERT_TRUE(WriteArchiveFile(Wide(Home() / ConfigurationFileName),
                                 ConfigurationText(configuration, ConfigurationSettings{})));

    const ProgramRun install = RunProgram("install");
    EXPECT_EQ(install.code, 0);
    EXPECT_EQ(install.output,
              "Service installed successfully\nService description updated successfully.\n"
              "Service start pending...\nService started successfully.\nService started.\n"
              "Ending installation\nEnded installation\n");
    EXPECT_EQ(ReadText(Unit()), platform::UserUnitText(CRAWLER_PATH));
    EXPECT_EQ(ReadText(State() / "calls.txt"),
              "daemon-reload\nenable kessaro-crawler.service\nstart kessaro-crawler.service\n");

    // Started by its manager, the service waits for the client before it backs up.
    ConnectClient(runtime_.path() / "kessaro");
    EXPECT_TRUE(Request(PipeRequestMessage(kBackupStateRequest), kBackupSuspendedMessage, BatchedReplyLimit));
    EXPECT_TRUE(Request(PipeRequestMessage(kRestartEngineRequest), kBackupActivatedMessage, BatchedReplyLimit));
    EXPECT_EQ(WaitForCrawl(3).entries, 3);
    EXPECT_TRUE(fs::exists(Home() / "kessaro.pid"));
    client_.reset();

    // Uninstalling stops the service, which saves its state and ends cleanly.
    const ProgramRun uninstall = RunProgram("UNINSTALL");
    EXPECT_EQ(uninstall.code, 0);
    EXPECT_EQ(uninstall.output, "Service stopped successfully\nService deleted successfully\n");
    EXPECT_EQ(ReadText(State() / "exit.txt"), "0");
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_FALSE(fs::exists(Home() / "kessaro.pid"));
    EXPECT_TRUE(fs::exists(Home() / "backupState_20.2.dat"));
    EXPECT_NE(ReadText(State() / "service-output.txt").find("Running.....\n"), std::string::npos);

    // Nothing is left to remove.
    const ProgramRun again = RunProgram("uninstall");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.output, "Service is already stopped.\nOpenService failed (1060)\n");
}

TEST_F(CrawlerService, AStopRightAfterTheStartEndsTheServiceCleanly) {
    MakeTree(1, 2);
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    Configuration configuration;
    configuration.FoldersToBackup = {Wide(tree_)};
    ASSERT_TRUE(WriteArchiveFile(Wide(Home() / ConfigurationFileName),
                                 ConfigurationText(configuration, ConfigurationSettings{})));
    ASSERT_EQ(RunProgram("install").code, 0);
    // Wherever the start has got to, the stop waits for the main loop to end.
    const ProgramRun uninstall = RunProgram("uninstall");
    EXPECT_EQ(uninstall.output, "Service stopped successfully\nService deleted successfully\n");
    EXPECT_EQ(ReadText(State() / "exit.txt"), "0");
    EXPECT_FALSE(fs::exists(Home() / "kessaro.pid"));
    EXPECT_TRUE(fs::exists(Home() / RuntimeConfigurationFileName));
}

} // namespace
} // namespace tvn::crawler
