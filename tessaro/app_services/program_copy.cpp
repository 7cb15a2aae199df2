#include "tessaro/app_services/program_copy.h"

#include "platform/files/file_copy.h"
#include "platform/files/replacing_file.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string_view>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The install layout's folder beside the program (packaging/CMakeLists.txt).
constexpr std::array<std::string_view, 6> kFilesBeside = {
    "libtessaro_platform.so", "libKessaroAdapter.so", "libNubilo.so",
    "libNubiloFacade.so",     "kessaro_crawler",      "Strelvin.exe"};
constexpr std::string_view kResourcesFolder = "resources";
constexpr auto kStartDeadline = std::chrono::seconds(20);

std::string Failure(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The copies made beside their targets, put in place only once every one is whole: a copy
// cut short by a full disk or a failing drive leaves the earlier install as it was, with no
// new program beside earlier libraries. A copy keeps its source's permissions: the programs
// must stay programs. What is not put in place is removed.
class Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging() {
        std::error_code ignored;
        for (const Staged& staged : staged_)
            fs::remove(staged.complete, ignored);
    }

    int Stage(const fs::path& from, const fs::path& to) {
        const fs::path complete = platform::NameBesideTarget(to);
        int error = platform::CopyFileKeepingTimes(from, complete).error;
        std::error_code failed;
        if (error == 0) {
            const fs::perms permissions = fs::status(from, failed).permissions();
            if (!failed)
                fs::permissions(complete, permissions, failed);
            error = failed.value();
        }
        if (error != 0)
            fs::remove(complete, failed);
        else
            staged_.push_back({from, complete, to});
        return error;
    }

    // Renames each copy onto its target, in the order staged; the source of the one that
    // failed goes to `failedSource`.
    int Place(fs::path& failedSource) {
        while (!staged_.empty()) {
            const Staged& staged = staged_.front();
            errno = 0;
            if (platform::MoveIntoPlace(staged.complete, staged.target) !=
                platform::ReplacingFile::Outcome::Done) {
                failedSource = staged.source;
                return errno != 0 ? errno : EIO;
            }
            staged_.pop_front();
        }
        return 0;
    }

private:
    struct Staged {
        fs::path source;
        fs::path complete;
        fs::path target;
    };
    std::deque<Staged> staged_;
};

// Folders and regular files; a link inside is left out, as is anything else. A link
// standing at a folder of the copy is replaced by a folder, never written through. Each
// folder is cleared of what an interrupted copy left in it.
int CopyFolder(const fs::path& from, const fs::path& to, Staging& staging, std::string& failure) {
    std::error_code error;
    std::error_code absent;
    if (fs::is_symlink(fs::symlink_status(to, absent)))
        fs::remove(to, error);
    if (!error)
        fs::create_directories(to, error);
    if (error) {
        failure = Failure("cannot create " + to.string(), error.value());
        return error.value();
    }
    platform::RemoveLeftoversOfInterruptedSaves(to);
    for (auto entry = fs::directory_iterator(from, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const fs::file_status status = entry->symlink_status(error);
        if (error)
            break;
        const fs::path target = to / entry->path().filename();
        int copied = 0;
        if (fs::is_directory(status))
            copied = CopyFolder(entry->path(), target, staging, failure);
        else if (fs::is_regular_file(status) && (copied = staging.Stage(entry->path(), target)) != 0)
            failure = Failure("cannot copy " + entry->path().string(), copied);
        if (copied != 0)
            return copied;
    }
    if (error) {
        failure = Failure("cannot read " + from.string(), error.value());
        return error.value();
    }
    return 0;
}

// Whether `path` is `folder` or lies below it; both canonical.
bool LiesWithin(const fs::path& path, const fs::path& folder) {
    auto inFolder = folder.begin();
    auto inPath = path.begin();
    for (; inFolder != folder.end() && !inFolder->empty(); ++inFolder, ++inPath) {
        if (inPath == path.end() || *inPath != *inFolder)
            return false;
    }
    return true;
}

// The copy answers "--help" with exit code 0 before the deadline.
bool CopyStarts(const fs::path& program) {
    // Its text goes nowhere: only whether it loads and answers counts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = program.string();
    char help[] = "--help";
    char* const arguments[] = {const_cast<char*>(path.c_str()), help, nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

ProgramCopy CopyProgramTo(const fs::path& programFile, const fs::path& target) {
    ProgramCopy result;
    if (target.empty() || !target.has_filename()) {
        result.error = EINVAL;
        result.failure = "no file name to copy the program to";
        return result;
    }
    const fs::path from = programFile.parent_path();
    const fs::path to = target.parent_path();
    std::error_code error;
    // The build tree's program folder links its resources to the sources: take what it names.
    const fs::path resources = fs::canonical(from / kResourcesFolder, error);
    const bool withResources = !error && fs::is_directory(resources);
    if (withResources && LiesWithin(fs::weakly_canonical(to, error), resources)) {
        // The resources would be copied into themselves, deeper at each round.
        result.error = EINVAL;
        result.failure = "cannot copy the program into its own " + resources.string();
        return result;
    }
    // What a copy killed half way left beside its files goes before this one adds its own.
    platform::RemoveLeftoversBeside(target);
    // The program is copied first and put in place last, so that a program at the target
    // stands beside all it needs.
    Staging program;
    if (const int copied = program.Stage(programFile, target)) {
        result.error = copied;
        result.failure = Failure("cannot copy the program to " + target.string(), copied);
        return result;
    }
    Staging beside;
    const bool sameFolder = fs::equivalent(from, to, error);
    if (!sameFolder) {
        for (std::string_view name : kFilesBeside) {
            if (!fs::is_regular_file(fs::symlink_status(from / name, error)))
                continue;
            if (const int copied = beside.Stage(from / name, to / name)) {
                result.error = copied;
                result.failure = Failure("cannot copy " + (from / name).string(), copied);
                return result;
            }
        }
        if (withResources) {
            if ((result.error = CopyFolder(resources, to / kResourcesFolder, beside, result.failure)) != 0)
                return result;
        }
    }
    fs::path failedSource;
    int placed = beside.Place(failedSource);
    if (placed == 0)
        placed = program.Place(failedSource);
    if (placed != 0) {
        result.error = placed;
        result.failure = Failure("cannot copy " + failedSource.string(), placed);
        return result;
    }
    if (sameFolder)
        return result;
    if (!CopyStarts(target)) {
        result.error = ENOEXEC;
        result.failure = "the copy at " + target.string() + " does not start";
    }
    return result;
}
