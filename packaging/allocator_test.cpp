// The allocator linked into the executables is the allocator of the whole process: every
// library the program loads, the plug-in opened with dlopen included, allocates and frees
// through it, so a block made in one is never handed to another allocator's free. Forked
// children and threads that end holding blocks are its hostile cases.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TESSARO_ALLOCATOR_MIMALLOC
#include <mimalloc.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

#ifdef TESSARO_ALLOCATOR_MIMALLOC

// The process's entry points of allocation: C, C++ (sized and aligned forms included).
const char* const kAllocationEntries[] = {
    "malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc", "memalign",
    "valloc", "malloc_usable_size", "reallocarray", "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv",
    "_ZdlPvm", "_ZdaPvm", "_ZnwmRKSt9nothrow_t", "_ZnwmSt11align_val_t",
    "_ZdlPvSt11align_val_t"};

constexpr const char* kAllocatorFile = "libmimalloc.so";

bool MadeByTheAllocator(const void* block) { return mi_is_in_heap_region(block); }

std::string FileDefining(const char* name) {
    void* address = dlsym(RTLD_DEFAULT, name);
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return std::filesystem::path(info.dli_fname).filename().string();
}

struct LibraryCloser {
    void operator()(void* module) const { dlclose(module); }
};
using OpenLibrary = std::unique_ptr<void, LibraryCloser>;

// Opened as the program opens its plug-in.
OpenLibrary OpenAsTheProgramDoes(const char* path) {
    OpenLibrary module(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    EXPECT_TRUE(module) << path << ": " << dlerror();
    return module;
}

// A temporary folder of this test's own.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "allocator_test.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Runs this test executable again with `filter` and the extra environment; its exit code.
int RunSelf(const std::string& filter, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ExecutableAllocator, EveryEntryOfAllocationInTheProcessIsTheAllocators) {
    for (const char* name : kAllocationEntries)
        EXPECT_NE(FileDefining(name).find(kAllocatorFile), std::string::npos)
            << name << " comes from " << FileDefining(name);
}

// The C library, the C++ library and our run-time library each allocate a block that this
// program frees, and free one this program made.
TEST(ExecutableAllocator, BlocksMadeInsideTheLibrariesAreTheAllocatorsAndFreeHere) {
    char* copy = ::strdup("a block the C library makes");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(MadeByTheAllocator(copy));
    std::free(copy);

    char* line = nullptr;
    std::size_t capacity = 0;
    FILE* text = ::fmemopen(const_cast<char*>("one line\n"), 9, "r");
    ASSERT_NE(text, nullptr);
    ASSERT_GT(::getline(&line, &capacity, text), 0);
    std::fclose(text);
    EXPECT_TRUE(MadeByTheAllocator(line));
    std::free(line);

    // Long enough to live on the heap; the C++ library builds it in its own code.
    const std::string built(1000, 'x');
    EXPECT_TRUE(MadeByTheAllocator(built.data()));
    std::ostringstream stream;
    stream << built << built;
    const std::string joined = stream.str();
    EXPECT_TRUE(MadeByTheAllocator(joined.data()));

    const OpenLibrary runtime = OpenAsTheProgramDoes(PLATFORM_RUNTIME_PATH);
    ASSERT_TRUE(runtime);
    using SetName = void(std::string);
    using GetName = std::string();
    auto* setName = reinterpret_cast<SetName*>(
        dlsym(runtime.get(), "_ZN8platform14SetProgramNameENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    auto* getName = reinterpret_cast<GetName*>(dlsym(runtime.get(), "_ZN8platform11ProgramNameB5cxx11Ev"));
    ASSERT_NE(setName, nullptr);
    ASSERT_NE(getName, nullptr);
    const std::string before = getName();
    const std::string given(300, 'n');
    setName(given);
    {
        // Made by the run-time library, freed here at the end of the scope.
        const std::string kept = getName();
        EXPECT_EQ(kept, given);
        EXPECT_TRUE(MadeByTheAllocator(kept.data()));
    }
    // The library frees the name this program made before.
    setName(std::string(400, 'm'));
    EXPECT_EQ(getName(), std::string(400, 'm'));
    setName(before);
}

// Run in a child started with the dynamic linker's binding trace: every library the
// program needs and the plug-in it opens (with the engine library and the run-time
// library it pulls in) bind their allocation calls to the allocator, none to the C or C++
// library's own.
TEST(ExecutableAllocator, NoLibraryOfTheProcessBindsAnotherAllocator) {
    const ScratchFolder folder;
    const std::string trace = (folder.path / "bindings").string();
    ASSERT_EQ(RunSelf("ExecutableAllocator.LoadThePlugin",
                      {"LD_DEBUG=bindings", "LD_BIND_NOW=1", "LD_DEBUG_OUTPUT=" + trace}),
              0);
    const std::set<std::string> entries(std::begin(kAllocationEntries), std::end(kAllocationEntries));
    std::set<std::string> bindersSeen;
    int bindings = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder.path)) {
        std::ifstream lines(file.path());
        std::string line;
        while (std::getline(lines, line)) {
            // "binding file <from> [0] to <to> [0]: normal symbol `<name>'"
            const auto symbol = line.find("symbol `");
            const auto to = line.find(" to ");
            const auto binding = line.find("binding file ");
            if (symbol == std::string::npos || to == std::string::npos || binding == std::string::npos)
                continue;
            const auto nameEnd = line.find('\'', symbol);
            const std::string name = line.substr(symbol + 8, nameEnd - symbol - 8);
            if (entries.count(name) == 0)
                continue;
            const std::string from = line.substr(binding + 13, line.find(' ', binding + 13) - binding - 13);
            const std::string target = line.substr(to + 4, line.find(' ', to + 4) - to - 4);
            ++bindings;
            bindersSeen.insert(std::filesystem::path(from).filename().string());
            EXPECT_NE(target.find(kAllocatorFile), std::string::npos)
                << from << " binds " << name << " to " << target;
        }
    }
    EXPECT_GT(bindings, 0);
    for (const char* library : {"libNubilo.so", "libKessaroAdapter.so", "libtessaro_platform.so",
                                "libc.so.6", "libstdc++.so.6"})
        EXPECT_EQ(bindersSeen.count(library), 1u) << library << " bound no allocation call";
}

// Only run as the child of the test above.
TEST(ExecutableAllocator, LoadThePlugin) {
    const OpenLibrary plugin = OpenAsTheProgramDoes(NUBILO_PATH);
    ASSERT_TRUE(plugin);
}

#else

TEST(ExecutableAllocator, TheCLibrarysOwnServesTheProcess) {
    GTEST_SKIP() << "built with the C library's allocator (TESSARO_ALLOCATOR=system or a "
                    "sanitizer build)";
}

#endif

// A child forked while other threads allocate can allocate and free: no lock of the
// allocator is left held in the child.
TEST(ExecutableAllocator, AChildForkedWhileOtherThreadsAllocateCanAllocate) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator can leave a forked child waiting on its lock";
#endif
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&stop, worker] {
            std::vector<std::unique_ptr<char[]>> blocks(64);
            for (std::size_t round = 0; !stop.load(std::memory_order_relaxed); ++round)
                blocks[round % blocks.size()].reset(new char[16 + (round * 37 + worker) % 70000]);
        });
    for (int child = 0; child < 50; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::string> made;
            for (int index = 0; index < 1000; ++index)
                made.emplace_back(static_cast<std::size_t>(20 + index * 53 % 90000), 'c');
            std::thread late([] { std::string inside(5000, 't'); });
            late.join();
            ::_exit(made.size() == 1000 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
    }
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
}

// Blocks a thread made are freed by another after it ended, round after round: the memory
// is used again, not kept for the ended threads.
TEST(ExecutableAllocator, BlocksOfEndedThreadsAreFreedElsewhereAndUsedAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine";
#endif
    constexpr int kRounds = 40;
    constexpr int kBlocks = 100000;
    constexpr std::size_t kBlockBytes = 96;
    auto round = [] {
        std::vector<char*> blocks;
        std::thread maker([&blocks] {
            blocks.reserve(kBlocks);
            for (int index = 0; index < kBlocks; ++index) {
                blocks.push_back(static_cast<char*>(std::malloc(kBlockBytes)));
                std::memset(blocks.back(), index, kBlockBytes);
            }
        });
        maker.join();
        for (char* block : blocks)
            std::free(block);
    };
    round();
    round();
    const std::size_t settled = ResidentBytes();
    for (int index = 0; index < kRounds; ++index)
        round();
    // Kept for ended threads, the rounds would add about 400 MB.
    const std::size_t roundBytes = kBlocks * kBlockBytes;
    EXPECT_LT(ResidentBytes(), settled + 8 * roundBytes)
        << "resident " << ResidentBytes() << " after " << kRounds << " rounds, " << settled << " before";
}

} // namespace
