/*
 * Makes one process per user and program the running instance and lets others hand it messages
 * over a Unix socket. Claim takes the lock first and only then replaces the socket and starts the
 * thread in State::Run, which serves one connection at a time. SendToRunningInstance checks
 * folder, socket and peer, writes one frame and waits for one answer byte. The channel object and
 * the thread share State: a byte in the stop pipe ends the thread, and the last reference to go
 * removes the socket, then frees the lock.
 */
#include "platform/instance/instance_channel.h"

#include "platform/instance/private_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

// A frame: "TIC1", the message number and the payload's length (little-endian 32-bit
// words), then the payload. The answer is one byte.
constexpr std::array<char, 4> kMagic{'T', 'I', 'C', '1'};
constexpr std::size_t kHeaderSize = 12;
constexpr char kAccepted = 'A';
constexpr char kRejected = 'R';
constexpr int kDefaultDeadlineMs = 2000;
constexpr std::size_t kProgramNameLimit = 64;

// The receiver thread and senders read these while a test may be setting them, so each access
// takes the lock.
struct ChannelSettings {
    std::mutex lock;
    InstancePeerUidReader peerUidReader;
    int deadlineMs = kDefaultDeadlineMs;
};

ChannelSettings& TheChannelSettings() {
    // Leaked on purpose: a receiver thread may still run during static destruction.
    static ChannelSettings* settings = new ChannelSettings;
    return *settings;
}

int DeadlineMs() {
    std::lock_guard guard(TheChannelSettings().lock);
    return TheChannelSettings().deadlineMs;
}

bool ChannelPeerIsOurUser(int socket) {
    // Copied out so that the lock is free while the reader runs; a reader that used one of the
    // setters would otherwise deadlock on it.
    InstancePeerUidReader reader;
    {
        std::lock_guard guard(TheChannelSettings().lock);
        reader = TheChannelSettings().peerUidReader;
    }
    return PeerIsThisUser(socket, reader);
}

// The process at the other end runs the file this process runs (compared by device and
// inode, so a link or another path to the same file counts as the same).
bool PeerRunsOurExecutable(int socket) {
    ucred credentials{};
    if (!ReadPeerCredentials(socket, credentials) || credentials.pid <= 0)
        return false;
    struct stat ours {};
    struct stat theirs {};
    const std::string theirPath = "/proc/" + std::to_string(credentials.pid) + "/exe";
    // stat and not lstat: the exe entry is a link, and the device and inode to compare are those
    // of the file behind it.
    if (stat("/proc/self/exe", &ours) != 0 || stat(theirPath.c_str(), &theirs) != 0)
        return false;
    return ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

// The name becomes one component of a path. No slash passes, and refusing a leading '.' also rules
// out "." and "..".
bool IsPlainProgramName(std::string_view program) {
    if (program.empty() || program.size() > kProgramNameLimit || program.front() == '.')
        return false;
    for (const char c : program) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// Monotonic, so setting the wall clock does not move a deadline. 2 s and 345678901 ns give 2345.
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until `socket` is ready for `events`, or `stop` (when given) is readable, or
// the deadline passes. True only when the socket is ready.
bool WaitReady(int socket, short events, long long deadline, int stop) {
    for (;;) {
        // Worked out anew on each pass, so a poll interrupted by a signal does not lengthen the
        // wait.
        const long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{socket, events, 0}, {stop, POLLIN, 0}};
        const int count = poll(fds, stop >= 0 ? 2 : 1, static_cast<int>(left));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // Stop wins even when the socket is ready too, so a peer that keeps sending cannot delay
        // the shutdown.
        if (stop >= 0 && fds[1].revents != 0)
            return false;
        // A hang-up or an error counts as ready as well; the recv or send that follows reports it.
        return fds[0].revents != 0;
    }
}

// Reads exactly `size` bytes before the deadline; false on end of stream, error or time-out.
bool ReadExactly(int socket, char* buffer, std::size_t size, long long deadline, int stop) {
    std::size_t done = 0;
    while (done < size) {
        if (!WaitReady(socket, POLLIN, deadline, stop))
            return false;
        // Should the data be gone after the poll, MSG_DONTWAIT gives EAGAIN and the loop returns
        // to the timed wait; a blocking recv would ignore the deadline.
        const ssize_t got = recv(socket, buffer + done, size - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Takes no stop descriptor, so a stopping thread may stay here until the deadline. MSG_NOSIGNAL
// turns a peer that has closed into an error; without it SIGPIPE could end the process.
bool WriteExactly(int socket, const char* buffer, std::size_t size, long long deadline) {
    std::size_t done = 0;
    while (done < size) {
        if (!WaitReady(socket, POLLOUT, deadline, -1))
            return false;
        const ssize_t sent = send(socket, buffer + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Lowest byte first, whatever the machine's own order: 300 (0x12C) is stored as 2C 01 00 00.
void PutWord(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetWord(const char* at) {
    std::uint32_t value = 0;
    // Through unsigned char first: where char is signed, a byte C8 would widen to FFFFFFC8 and set
    // all the higher bits.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number twice, and the second close could hit a file opened in between.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes what it held before, so `fd` must not be the descriptor it already owns.
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace

// Shared by the channel object and its thread, so that a thread left running after its
// owner (a receiver that destroyed its own channel) still owns what it uses.
struct InstanceChannel::State {
    InstanceReceiver receiver;
    std::filesystem::path socketPath;
    // Carries the flock, so closing it gives up the role of running instance. Members are
    // destroyed in reverse order: the listener is closed before the lock is freed.
    FileDescriptor lockFile;
    FileDescriptor listener;
    FileDescriptor stopRead;
    FileDescriptor stopWrite;
    // Set in Claim once the socket is bound and listening; the destructor compares it with what
    // stands at the path.
    ino_t socketInode = 0;
    // Must be joined or detached before State goes, as destroying a joinable std::thread
    // terminates the process. ~InstanceChannel sees to it.
    std::thread thread;

    // Runs before any member is closed, so the socket is removed while the lock is still held and
    // the next instance cannot yet have made its own.
    ~State() {
        // The socket goes only while it is still the one this instance made.
        struct stat status {};
        if (lstat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
            && status.st_ino == socketInode)
            unlink(socketPath.c_str());
    }

    // Handles one frame. Apart from an oversized length, a failure here ends without an answer:
    // Run closes the connection and the sender reports Failed.
    void Serve(int connection) {
        if (!ChannelPeerIsOurUser(connection))
            return;
        // Fixed once for header, payload and answer together, so a peer that sends byte by byte
        // gains no extra time.
        const long long deadline = NowMs() + DeadlineMs();
        char header[kHeaderSize];
        if (!ReadExactly(connection, header, sizeof header, deadline, stopRead.get()))
            return;
        if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0)
            return;
        const std::uint32_t length = GetWord(header + 8);
        // Checked before the resize, so a length a peer makes up never decides how much memory is
        // taken. 70000 is over the 65536 allowed and is answered with kRejected.
        if (length > kInstancePayloadLimit) {
            WriteExactly(connection, &kRejected, 1, deadline);
            return;
        }
        InstanceMessage message;
        message.message = GetWord(header + 4);
        message.payload.resize(length);
        if (!ReadExactly(connection, message.payload.data(), length, deadline, stopRead.get()))
            return;
        ucred credentials{};
        // The sender stays 0 when the credentials cannot be read; the message is delivered all the
        // same.
        if (ReadPeerCredentials(connection, credentials))
            message.sender = credentials.pid;
        if (receiver)
            receiver(message);
        // Sent only after the receiver has returned, so a sender that reads Delivered knows the
        // message was handled, not merely queued in the socket.
        WriteExactly(connection, &kAccepted, 1, deadline);
    }

    void Run() {
        for (;;) {
            // No time-out: the thread sleeps until a connection or the stop byte arrives. Stop is
            // looked at first, so connections still waiting then are not served.
            pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            FileDescriptor connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0)
                continue;
            Serve(connection.get());
        }
    }
};

InstanceChannel::InstanceChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}

InstanceChannel::~InstanceChannel() {
    // Nobody reads this byte, so the pipe stays readable: it ends a read in Serve and then the
    // poll in Run as well.
    const char stop = 1;
    [[maybe_unused]] const ssize_t ignored = write(state_->stopWrite.get(), &stop, 1);
    // A thread cannot join itself. Its lambda still holds a reference, so State outlives this
    // object until Run returns.
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own receiver: the thread ends after the receiver returns.
        state_->thread.detach();
        return;
    }
    state_->thread.join();
}

std::unique_ptr<InstanceChannel> InstanceChannel::Claim(std::string_view program,
                                                        InstanceReceiver receiver,
                                                        InstanceClaim& outcome) {
    // Set first so that each early return below already carries the right reason; only a held lock
    // and success change it. What was opened by then is closed with `state`.
    outcome = InstanceClaim::Failed;
    const std::filesystem::path folder = InstanceFolder(program);
    if (folder.empty() || !EnsurePrivateFolder(folder))
        return nullptr;

    auto state = std::make_shared<State>();
    state->receiver = std::move(receiver);
    state->socketPath = folder / "socket";
    const std::filesystem::path lockPath = folder / "lock";
    // No O_TRUNC: a process that goes on to lose the lock would wipe the pid of the one holding
    // it. O_NOFOLLOW makes the open fail on a link.
    state->lockFile.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (state->lockFile.get() < 0)
        return nullptr;
    struct stat lockStatus {};
    // Asked of the open descriptor and not of the path, so the file checked is the very one that
    // gets locked.
    if (fstat(state->lockFile.get(), &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode)
        || lockStatus.st_uid != geteuid())
        return nullptr;
    // A flock belongs to the open file, not to the process, so a second Claim for the same program
    // within this process also gets AlreadyRunning.
    if (flock(state->lockFile.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            outcome = InstanceClaim::AlreadyRunning;
        return nullptr;
    }
    // The pid is for people looking at the folder; the lock itself is the flock.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(state->lockFile.get(), 0) != 0
        || pwrite(state->lockFile.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return nullptr;

    // Whatever stands at the socket path now was left by a dead instance (or planted):
    // the entry itself goes, never what a link points to.
    if (unlink(state->socketPath.c_str()) != 0 && errno != ENOENT)
        return nullptr;
    sockaddr_un address{};
    if (!FillUnixAddress(state->socketPath, address))
        return nullptr;
    state->listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (state->listener.get() < 0
        || bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    struct stat socketStatus {};
    // listen comes last: until then a connect is refused, so nobody gets in before the mode is
    // 0600.
    if (chmod(state->socketPath.c_str(), 0600) != 0 || lstat(state->socketPath.c_str(), &socketStatus) != 0
        || listen(state->listener.get(), 16) != 0)
        return nullptr;
    state->socketInode = socketStatus.st_ino;

    // Must exist before the thread starts, because Run polls the read end from its first pass.
    int stopPipe[2];
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return nullptr;
    state->stopRead.Reset(stopPipe[0]);
    state->stopWrite.Reset(stopPipe[1]);
    // The thread keeps its own reference: a thread left to finish owns its state.
    state->thread = std::thread([shared = state] { shared->Run(); });
    // The thread is already running, so the receiver can be called before Claim has returned the
    // channel.
    outcome = InstanceClaim::Claimed;
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
}

// The pid in the file counts only while somebody holds the lock, since a dead instance leaves its
// number behind.
pid_t RunningInstanceProcess(std::string_view program) {
    const std::filesystem::path folder = InstanceFolder(program);
    if (folder.empty() || !IsPrivateFolder(folder))
        return 0;
    // Without O_CREAT, so asking about a program that never ran leaves no lock file.
    FileDescriptor lockFile(open((folder / "lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lockFile.get() < 0)
        return 0;
    // A lock we can share is a lock nobody holds.
    if (flock(lockFile.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return 0;
    // Zero-filled and read one byte short, so strtol finds a terminated string whatever the file
    // holds.
    char text[32] = {};
    const ssize_t got = pread(lockFile.get(), text, sizeof text - 1, 0);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 && pid != getpid() ? static_cast<pid_t>(pid) : 0;
}

// For "demo" and uid 1000 without a runtime folder this is /tmp/demo.instance-1000. Claim and the
// senders all come through here, which is how they meet at one place.
std::filesystem::path InstanceFolder(std::string_view program) {
    if (!IsPlainProgramName(program))
        return {};
    const std::string name = std::string(program) + ".instance";
    if (const std::filesystem::path runtime = OwnRuntimeFolder(); !runtime.empty())
        return runtime / name;
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(geteuid()));
}

// Looks at the folder and the socket before connecting, so that a missing entry becomes NoInstance
// and a present but unsuitable one Refused.
InstanceSend SendToRunningInstance(std::string_view program, std::uint32_t message,
                                   std::string_view payload, InstancePeer required) {
    if (payload.size() > kInstancePayloadLimit)
        return InstanceSend::Failed;
    const std::filesystem::path folder = InstanceFolder(program);
    if (folder.empty())
        return InstanceSend::Failed;
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? InstanceSend::NoInstance : InstanceSend::Refused;
    if (!IsPrivateFolder(folder))
        return InstanceSend::Refused;
    const std::filesystem::path socketPath = folder / "socket";
    if (lstat(socketPath.c_str(), &status) != 0)
        return errno == ENOENT ? InstanceSend::NoInstance : InstanceSend::Refused;
    // connect() would follow a link: only a socket of ours is a channel.
    if (!S_ISSOCK(status.st_mode) || status.st_uid != geteuid())
        return InstanceSend::Refused;

    sockaddr_un address{};
    if (!FillUnixAddress(socketPath, address))
        return InstanceSend::Failed;
    FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0)
        return InstanceSend::Failed;
    // A socket file that no process listens on any more refuses the connection: it was left by a
    // dead instance.
    if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == ECONNREFUSED || errno == ENOENT ? InstanceSend::NoInstance : InstanceSend::Failed;
    // Both peer checks come before the first byte is written, so the payload does not go to a
    // process that fails them.
    if (!ChannelPeerIsOurUser(connection.get()))
        return InstanceSend::Refused;
    if (required == InstancePeer::SameUserAndExecutable && !PeerRunsOurExecutable(connection.get()))
        return InstanceSend::Refused;

    std::string frame(kHeaderSize, '\0');
    std::memcpy(frame.data(), kMagic.data(), kMagic.size());
    PutWord(frame.data() + 4, message);
    // The cast loses nothing, as the size was held to the limit at the top. A payload of 5 bytes
    // makes a frame of 17.
    PutWord(frame.data() + 8, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    // Covers writing the frame and waiting for the answer, so the time the other side's receiver
    // takes counts against it.
    const long long deadline = NowMs() + DeadlineMs();
    if (!WriteExactly(connection.get(), frame.data(), frame.size(), deadline))
        return InstanceSend::Failed;
    char answer = 0;
    if (!ReadExactly(connection.get(), &answer, 1, deadline, -1))
        return InstanceSend::Failed;
    return answer == kAccepted ? InstanceSend::Delivered : InstanceSend::Refused;
}

void SetInstancePeerUidReaderForTests(InstancePeerUidReader reader) {
    std::lock_guard guard(TheChannelSettings().lock);
    TheChannelSettings().peerUidReader = std::move(reader);
}

// Works on deadlines computed from now on; an exchange under way keeps the one it began with.
// Negative values restore the default too.
void SetInstanceFrameDeadlineForTests(int milliseconds) {
    std::lock_guard guard(TheChannelSettings().lock);
    TheChannelSettings().deadlineMs = milliseconds > 0 ? milliseconds : kDefaultDeadlineMs;
}

} // namespace platform
