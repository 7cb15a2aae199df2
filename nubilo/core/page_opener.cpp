/*
 * Turns an address into UTF-8, checks it, and passes it to a replacement function if one is set,
 * otherwise to xdg-open. The check comes first, so a replacement sees only addresses that passed
 * it.
 */
#include "nubilo/core/page_opener.h"

#include "platform/text/encoding.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nubilo {

namespace {

struct OpenerState {
    std::mutex mutex;
    PageOpener opener;
};

OpenerState& Opener() {
    static OpenerState state;
    return state;
}

bool IsHttpsAddress(const std::string& address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    }
    // An address is one argument: nothing in it may end it or start another line.
    for (const char c : address) {
        // The cast keeps UTF-8 bytes from 0x80 up acceptable: as signed chars they would be
        // negative and fail this comparison.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool SpawnOpener(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return false;
    int status = 0;
    // Waiting reaps the child and blocks the caller until it exits; an exit code other than 0 also
    // answers false.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool OpenPage(const std::u16string& address) {
    const std::string utf8 = platform::Utf16ToUtf8(address);
    if (!IsHttpsAddress(utf8))
        return false;
    PageOpener opener;
    {
        std::lock_guard lock(Opener().mutex);
        // Copied under the lock and called after it, so a replacement may itself call
        // SetPageOpener without deadlock.
        opener = Opener().opener;
    }
    return opener ? opener(utf8) : SpawnOpener(utf8);
}

PageOpener SetPageOpener(PageOpener opener) {
    std::lock_guard lock(Opener().mutex);
    std::swap(Opener().opener, opener);
    return opener;
}

} // namespace nubilo
