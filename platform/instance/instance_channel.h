#pragma once

// The one channel per user and program to the program's running instance.
//
// The instance of `program` owns "<root>/<program>.instance/", a folder of mode 0700
// holding "lock" (held with flock while the instance runs, so a dead instance's lock
// is free again and the next one takes it over) and "socket" (a Unix stream socket).
// <root> is $XDG_RUNTIME_DIR; where it is unset, /tmp with the uid in the folder's name
// ("/tmp/<program>.instance-<uid>"). A folder that is not ours, not a folder, or that
// others may enter is refused, never repaired.
//
// A message is a 32-bit message number (a registered message id, WM_APP+0x40, ...)
// and an optional payload of at most kInstancePayloadLimit bytes. Both ends check the
// other's uid (SO_PEERCRED); the sender can also require that the instance runs the
// same executable as itself. The receiver runs on the channel's own thread.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kInstancePayloadLimit = 64 * 1024;

struct InstanceMessage {
    std::uint32_t message = 0;
    std::string payload;
    pid_t sender = 0;
};

// Runs on the channel's thread, one message at a time. It may post into a queue,
// but must not destroy its own channel.
using InstanceReceiver = std::function<void(const InstanceMessage&)>;

enum class InstanceClaim {
    Claimed,        // this process is now the running instance
    AlreadyRunning, // a live process holds the lock
    Failed,         // the folder is unusable (not ours, open to others, a link...)
};

class InstanceChannel {
public:
    // Becomes the running instance of `program` (letters, digits, '.', '_', '-'; no
    // leading '.'); null with the reason in `outcome` otherwise.
    static std::unique_ptr<InstanceChannel> Claim(std::string_view program,
                                                  InstanceReceiver receiver,
                                                  InstanceClaim& outcome);
    // Stops the receiver (waits for a message being delivered), removes the socket
    // and frees the lock.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    struct State;

private:
    explicit InstanceChannel(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

enum class InstanceSend {
    Delivered,  // the instance's receiver has the message
    NoInstance, // nothing runs (no socket, or a dead instance's socket)
    Refused,    // not ours: another user, another executable, a planted file, a refusal
    Failed,     // the instance did not answer in time, the payload is too large, ...
};

enum class InstancePeer { SameUser, SameUserAndExecutable };

InstanceSend SendToRunningInstance(std::string_view program, std::uint32_t message,
                                   std::string_view payload = {},
                                   InstancePeer required = InstancePeer::SameUserAndExecutable);

// The process that holds `program`'s channel, when it is another process than this one
// and it still runs (its lock is held); 0 otherwise.
pid_t RunningInstanceProcess(std::string_view program);

// The folder of `program`'s channel; empty for a name that is not a plain program name.
std::filesystem::path InstanceFolder(std::string_view program);

// Reads the peer's uid of a connected socket; the default asks SO_PEERCRED. Tests
// replace it to play a peer of another user; null restores the default.
using InstancePeerUidReader = std::function<bool(int socket, uid_t& uid)>;
void SetInstancePeerUidReaderForTests(InstancePeerUidReader reader);

// How long a peer may take over one frame or answer; 0 restores the default (2 s).
void SetInstanceFrameDeadlineForTests(int milliseconds);

} // namespace platform
