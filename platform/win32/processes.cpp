/*
 * Builds the process list from the numbered folders of a proc tree and offers it as a sorted
 * vector or as a Toolhelp walk. ListProcesses reads each such folder through ReadProcess, sorts by
 * id and, when a process-wide switch is on, lets KeepOwnProcesses drop the rest.
 * CreateToolhelp32Snapshot stores one such list in a kernel object, so processes that start or end
 * later don't change a walk. Process32FirstW and Process32NextW both go through WalkSnapshot,
 * which checks the handle, then the entry, then moves the snapshot's single cursor.
 */
#include "platform/win32/processes.h"

#include "platform/text/encoding.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string. For stat that means ParseStat finds no
// parentheses and refuses it, which is how a process that has just ended drops out.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole text must be the number: "31" parses, while "self", "12a" and an empty text don't, nor
// does a value too large for DWORD.
bool ParseNumber(std::string_view text, DWORD& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "pid (comm) state ppid ..." where comm may hold blanks and parentheses.
bool ParseStat(const std::string& stat, std::string& shortName, DWORD& parentId,
               DWORD& threadCount) {
    const auto open = stat.find('(');
    // The last parenthesis closes the name, since the name may hold some itself: "200 (odd) name
    // (x)) S 17" gives "odd) name (x)", and the fields are counted from the S.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    shortName = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field)
        values.push_back(field);
    // After the name: state(0) ppid(1) ... num_threads(17).
    if (values.size() < 18)
        return false;
    return ParseNumber(values[1], parentId) && ParseNumber(values[17], threadCount);
}

std::string ExecutableName(const fs::path& processFolder, const std::string& shortName) {
    std::error_code error;
    // The error-code form keeps an unreadable or missing link from throwing; the command line is
    // tried next.
    fs::path target = fs::read_symlink(processFolder / "exe", error);
    if (!error && !target.empty()) {
        std::string name = target.filename().string();
        // A replaced executable reads "name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        // Strictly longer, so a file named by the suffix alone isn't cut down to an empty name.
        if (name.size() > deleted.size() && name.ends_with(deleted))
            name.resize(name.size() - deleted.size());
        return name;
    }
    const std::string commandLine = ReadWhole(processFolder / "cmdline");
    // A zero byte ends each argument in cmdline, so this cut leaves the first one. An empty file
    // gives an empty word and falls through to the short name.
    const std::string firstWord = commandLine.substr(0, commandLine.find('\0'));
    if (!firstWord.empty())
        return fs::path(firstWord).filename().string();
    return shortName;
}

bool ReadProcess(const fs::path& processFolder, DWORD id, platform::ProcessInfo& info) {
    std::string shortName;
    info.id = id;
    // On failure info may already be partly filled, so the caller uses it only after a true
    // result.
    if (!ParseStat(ReadWhole(processFolder / "stat"), shortName, info.parentId, info.threadCount))
        return false;
    info.executableName = platform::Utf8ToUtf16(ExecutableName(processFolder, shortName));
    return true;
}

// Relaxed order is enough for this switch, as no other data is published through it.
std::atomic<bool> ownProcessesOnly{false};

// Keeps this process and its descendants: those whose chain of parents in the list
// reaches it.
void KeepOwnProcesses(std::vector<platform::ProcessInfo>& processes) {
    const auto self = static_cast<DWORD>(::getpid());
    std::unordered_map<DWORD, DWORD> parents;
    parents.reserve(processes.size());
    for (const platform::ProcessInfo& process : processes)
        parents.emplace(process.id, process.parentId);
    // Climbs from an id through its parents until it meets this process or an id not in the list.
    // With self 50, 60 started by 50 and 70 by 60, the climb 70, 60, 50 keeps 70.
    const auto own = [&](DWORD id) {
        // Bounded: a list read while processes come and go may hold a cycle of reused ids.
        for (std::size_t step = 0; step <= parents.size(); ++step) {
            if (id == self)
                return true;
            const auto parent = parents.find(id);
            if (parent == parents.end())
                return false;
            id = parent->second;
        }
        return false;
    };
    // The climb uses the parents map, not the vector, so it still works while erase_if moves
    // entries about.
    std::erase_if(processes, [&](const platform::ProcessInfo& process) { return !own(process.id); });
}

// Holds a list fixed at creation and one cursor guarded by the lock. Callers walking through the
// same handle share that cursor, so each takes entries the other then misses.
class ProcessSnapshot : public platform::KernelObject {
public:
    explicit ProcessSnapshot(std::vector<platform::ProcessInfo> processes)
        : processes_(std::move(processes)) {}

    // Copies the entry at the cursor and moves on; false at the end.
    bool Next(std::size_t start, PROCESSENTRY32W& entry) {
        std::lock_guard guard(lock_);
        // Zero rewinds and any other value goes on from the cursor; start isn't an index. A walk
        // begun without a rewind on a new snapshot gets the first entry.
        if (start == 0)
            cursor_ = 0;
        if (cursor_ >= processes_.size())
            return false;
        Fill(processes_[cursor_++], entry);
        return true;
    }

private:
    static void Fill(const platform::ProcessInfo& process, PROCESSENTRY32W& entry) {
        // The caller's size is carried over the clearing, so the same entry passes the size check
        // again in the next step of the walk.
        const DWORD size = entry.dwSize;
        entry = PROCESSENTRY32W{};
        entry.dwSize = size;
        entry.th32ProcessID = process.id;
        entry.th32ParentProcessID = process.parentId;
        entry.cntThreads = process.threadCount;
        // At most MAX_PATH - 1 units are copied into the zeroed array, so a longer name is cut and
        // still ends with a terminator.
        const std::size_t length =
            std::min<std::size_t>(process.executableName.size(), MAX_PATH - 1);
        std::copy_n(process.executableName.begin(), length, entry.szExeFile);
    }

    std::mutex lock_;
    std::vector<platform::ProcessInfo> processes_;
    std::size_t cursor_ = 0;
};

BOOL WalkSnapshot(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
    auto processes = platform::FindKernelObjectOf<ProcessSnapshot>(snapshot);
    if (!processes) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (!processes->Next(first ? 0 : 1, *entry)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    // Other flags beside TH32CS_SNAPPROCESS are ignored, as is the process id. Failure is
    // INVALID_HANDLE_VALUE, not null.
    if ((flags & TH32CS_SNAPPROCESS) == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return platform::AddKernelObject(std::make_shared<ProcessSnapshot>(platform::ListProcesses()));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return WalkSnapshot(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return WalkSnapshot(snapshot, entry, false);
}

namespace platform {

std::vector<ProcessInfo> ListProcesses(const fs::path& procRoot) {
    std::vector<ProcessInfo> processes;
    std::error_code error;
    // Errors end the loop instead of throwing: a root that can't be opened gives an empty list,
    // and a failure midway keeps what was read so far.
    for (fs::directory_iterator entry(procRoot, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        DWORD id = 0;
        if (!ParseNumber(entry->path().filename().string(), id))
            continue;
        ProcessInfo info;
        // A process may end while the list is read; it is then left out.
        if (ReadProcess(entry->path(), id, info))
            processes.push_back(std::move(info));
    }
    std::sort(processes.begin(), processes.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    // Filtering comes after reading everything, because the climb needs the parents too. It keeps
    // the order the sort made.
    if (ownProcessesOnly.load(std::memory_order_relaxed))
        KeepOwnProcesses(processes);
    return processes;
}

void ListOnlyOwnProcessesForTests(bool only) {
    ownProcessesOnly.store(only, std::memory_order_relaxed);
}

} // namespace platform
