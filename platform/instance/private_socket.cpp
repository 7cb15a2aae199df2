/*
 * Checks by owner and permission bits that a folder belongs to the effective user, fills socket
 * addresses, and compares the user at the other end of a socket with that same effective user.
 */
#include "platform/instance/private_socket.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return false;
    // 077 covers all bits of group and others, so even 0701 fails.
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    // An existing folder is no error yet; it has to pass the same check as a new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(folder);
}

std::filesystem::path OwnRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    // stat follows links here, and 022 rules out only foreign write access, so 0755 passes.
    if (runtime && *runtime == '/' && stat(runtime, &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_uid == geteuid() || status.st_uid == 0) && (status.st_mode & 022) == 0)
        return runtime;
    return {};
}

bool FillUnixAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // A path of exactly the array's size is too long, since the copy includes the terminating
    // null.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool ReadPeerCredentials(int socket, ucred& credentials) {
    socklen_t size = sizeof credentials;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
}

bool PeerIsThisUser(int socket, const std::function<bool(int socket, uid_t& uid)>& uidReader) {
    uid_t uid = 0;
    if (uidReader) {
        // A reader that fails counts as a foreign user.
        if (!uidReader(socket, uid))
            return false;
    } else {
        ucred credentials{};
        if (!ReadPeerCredentials(socket, credentials))
            return false;
        uid = credentials.uid;
    }
    return uid == geteuid();
}

} // namespace platform
