#pragma once

// What every per-user Unix socket of the platform needs: a private folder to hold it,
// its address, and the kernel's word on who is at the other end.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <filesystem>
#include <functional>

namespace platform {

// Whether `folder` is a real folder (not a link) of this user that nobody else may enter.
bool IsPrivateFolder(const std::filesystem::path& folder);

// Makes `folder` with mode 0700 if it is missing. False, with errno set (EACCES for a
// folder that is not private), when it cannot be made or is not private; an existing
// folder is never repaired, since someone else may have made it.
bool EnsurePrivateFolder(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR when it is an absolute path to a folder where nobody but this user (or
// root) can make entries; else empty. In a shared folder another user could take a name first.
std::filesystem::path OwnRuntimeFolder();

// False for a path that does not fit a socket address (nor an empty one).
bool FillUnixAddress(const std::filesystem::path& path, sockaddr_un& address);

// The peer's pid, uid and gid of a connected Unix socket (SO_PEERCRED).
bool ReadPeerCredentials(int socket, ucred& credentials);

// Whether the peer of a connected Unix socket runs as this process's user. `uidReader`,
// when set, answers in place of the kernel (tests play a peer of another user with it).
bool PeerIsThisUser(int socket, const std::function<bool(int socket, uid_t& uid)>& uidReader);

} // namespace platform
