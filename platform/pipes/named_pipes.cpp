/*
 * Implements the Win32 named pipe calls over Unix domain stream sockets: a pipe name becomes a
 * socket file in a private folder, and a handle leads to a PipeEnd. Server instances of one name
 * share a PipeListener; Connect() accepts a client into an instance, while CreateFileW connects a
 * client end or takes a connection WaitNamedPipeW left for it. A stream has no message bounds, so
 * each message starts with its own total length in four little-endian bytes, which Write checks
 * and Read follows. An end's waits go through WaitFor, which CancelIoEx interrupts through an
 * eventfd.
 */
#include "platform/pipes/named_pipes.h"

#include "platform/instance/private_socket.h"

#include "platform/text/encoding.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\";
constexpr DWORD kDefaultStallLimitMs = 5000;

// State for the whole process; the lock guards all the other fields. It is not recursive, so
// nothing that calls PipeFolder(), StallLimitMs() or PeerIsOurUser() may hold it.
struct PipeSettings {
    std::mutex lock;
    // Empty means DefaultPipeFolder().
    std::filesystem::path folder;
    PipePeerUidReader peerUidReader;
    DWORD stallLimitMs = kDefaultStallLimitMs;
    // Connections made by WaitNamedPipeW, waiting for the next CreateFileW of their path.
    std::map<std::string, std::vector<int>> waitedConnections;
};

PipeSettings& Settings() {
    // Leaked on purpose: pipe threads may still run during static destruction.
    static PipeSettings* settings = new PipeSettings;
    return *settings;
}

bool PeerIsOurUser(int socket) {
    PipePeerUidReader reader;
    {
        std::lock_guard guard(Settings().lock);
        // Copied so that the check runs without the lock; a reader that calls back into the
        // settings would deadlock otherwise.
        reader = Settings().peerUidReader;
    }
    return PeerIsThisUser(socket, reader);
}

std::filesystem::path DefaultPipeFolder() {
    if (const std::filesystem::path runtime = OwnRuntimeFolder(); !runtime.empty())
        return runtime / "kessaro";
    // The user id keeps the folders of two users apart in the shared /tmp.
    return std::filesystem::path("/tmp") / ("kessaro-" + std::to_string(geteuid()));
}

// The pipe's folder, made private if missing; the pipe layer's error where not.
bool EnsurePipeFolder(const std::filesystem::path& folder) {
    if (EnsurePrivateFolder(folder))
        return true;
    // Takes errno as the folder check left it, so no other call may come in between.
    SetLastErrorFromErrno(errno);
    return false;
}

// The path field of a Unix address is short and of fixed size, so a deep folder or a long pipe
// name can fail here.
bool FillPipeAddress(const std::filesystem::path& path, sockaddr_un& address) {
    if (FillUnixAddress(path, address))
        return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

// Owns one file descriptor, with -1 for none. release() gives it up without closing; Reset()
// closes the old one before taking the new.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : value_(value) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }
    int release() { return std::exchange(value_, -1); }
    void Reset(int value = -1) {
        if (value_ >= 0)
            close(value_);
        value_ = value;
    }

private:
    int value_;
};

DWORD StallLimitMs() {
    std::lock_guard guard(Settings().lock);
    return Settings().stallLimitMs;
}

// What a blocking wait ended with.
enum class Wakeup { Ready, Cancelled, TimedOut, Failed };

// The listening socket of one pipe name, shared by its instances in this process.
class PipeListener {
public:
    PipeListener(std::string path, int socket, ino_t inode, DWORD maxInstances)
        : path_(std::move(path)), socket_(socket), inode_(inode), maxInstances_(maxInstances) {}

    ~PipeListener() {
        // Another server may have replaced a stale file since: remove only our own.
        struct stat status {};
        if (lstat(path_.c_str(), &status) == 0 && status.st_ino == inode_)
            unlink(path_.c_str());
    }

    int socket() const { return socket_.get(); }

    // Takes one of the name's places, or refuses when all are in use. Each success is paid back by
    // RemoveInstance() from the destructor of the PipeEnd that got the listener.
    bool AddInstance() {
        std::lock_guard guard(lock_);
        if (maxInstances_ != PIPE_UNLIMITED_INSTANCES && instances_ >= maxInstances_)
            return false;
        ++instances_;
        return true;
    }
    void RemoveInstance() {
        std::lock_guard guard(lock_);
        --instances_;
    }

private:
    const std::string path_;
    // Closed after the destructor's body, so the name is removed while the socket still listens.
    Descriptor socket_;
    // Read from the socket file before its rename, which keeps the inode; this tells our file from
    // a later one at the same path.
    const ino_t inode_;
    const DWORD maxInstances_;
    std::mutex lock_;
    DWORD instances_ = 0;
};

// One end of a pipe: a server instance (with its listener) or a client end.
class PipeEnd : public KernelObject {
public:
    // A listener passed in must already have counted this instance with AddInstance(), since the
    // destructor always takes one off.
    explicit PipeEnd(std::shared_ptr<PipeListener> listener = nullptr)
        : listener_(std::move(listener)), cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PipeEnd() override {
        if (listener_)
            listener_->RemoveInstance();
    }

    // False when the eventfd could not be made; such an end could not be cancelled and must not
    // get a handle.
    bool valid() const { return cancel_.get() >= 0; }
    bool IsServer() const { return listener_ != nullptr; }

    // The eventfd remembers the cancel: if no wait is running, the next one ends at once. Several
    // cancels before that count as one, because reading the eventfd sets it back to zero.
    void Cancel() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(cancel_.get(), &one, sizeof one);
    }

    // Takes ownership of the socket and closes the one before it; -1 just disconnects. The framing
    // is reset too, or the rest of an old client's message would be expected from the new one.
    void AdoptClient(int socket) {
        std::lock_guard guard(lock_);
        connection_.Reset(socket);
        ResetFraming();
    }

    BOOL Connect();
    BOOL Disconnect();
    BOOL Read(BYTE* buffer, DWORD size, DWORD& read);
    BOOL Write(const BYTE* data, DWORD size, DWORD& written);

private:
    // `limitMs` < 0 waits without limit.
    Wakeup WaitFor(int socket, short events, int limitMs = -1);
    bool ConsumeCancel();
    // Reads exactly `size` bytes; false with the error set otherwise. Once a message
    // has begun (`started`, or a byte of this call), a stall ends the read.
    bool ReceiveAll(BYTE* into, std::size_t size, std::size_t& received, bool started);
    // With both counters at zero, the next Read() starts with a new header.
    void ResetFraming() {
        frameRemaining_ = 0;
        headerPending_ = 0;
    }
    int connection() {
        std::lock_guard guard(lock_);
        return connection_.get();
    }

    std::shared_ptr<PipeListener> listener_;
    Descriptor cancel_;
    std::mutex lock_; // guards connection_ against a disconnect from another thread
    Descriptor connection_;
    // Reading state of the current message.
    std::uint32_t frameRemaining_ = 0;
    BYTE header_[4] = {};
    std::size_t headerPending_ = 0; // header bytes read but not yet delivered
};

// Does not block: if two threads wait on this end, the first to read the eventfd takes the cancel
// and the other finds nothing and waits on.
bool PipeEnd::ConsumeCancel() {
    std::uint64_t count = 0;
    return read(cancel_.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

Wakeup PipeEnd::WaitFor(int socket, short events, int limitMs) {
    pollfd waits[2] = {{socket, events, 0}, {cancel_.get(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(waits, 2, limitMs);
        if (ready == 0) {
            SetLastError(ERROR_SEM_TIMEOUT);
            return Wakeup::TimedOut;
        }
        if (ready < 0) {
            // A signal starts the wait again with the full limit.
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
            return Wakeup::Failed;
        }
        // Looked at before the socket, so a cancel wins over data that is ready at the same
        // moment.
        if ((waits[1].revents & POLLIN) && ConsumeCancel()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return Wakeup::Cancelled;
        }
        // Hang-up and error flags count as ready too; the recv, send or accept that follows finds
        // out what happened.
        if (waits[0].revents != 0)
            return Wakeup::Ready;
    }
}

BOOL PipeEnd::Connect() {
    if (!IsServer()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (const int client = connection(); client >= 0) {
        BYTE probe = 0;
        // Peeks, so the byte stays in the socket for Read(). A result of 0 means the client closed
        // and nothing is left unread.
        const ssize_t waiting = recv(client, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        // Something left to read, or nothing yet from a client still there.
        const bool gone = waiting == 0 || (waiting < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        // Both cases return FALSE, as in Win32: ERROR_PIPE_CONNECTED means the instance can be
        // used, ERROR_NO_DATA that it needs Disconnect() before it can take another client.
        SetLastError(gone ? ERROR_NO_DATA : ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    for (;;) {
        if (WaitFor(listener_->socket(), POLLIN) != Wakeup::Ready)
            return FALSE;
        const int client = accept4(listener_->socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // The listening socket is shared and does not block, so another instance may have
            // taken the client since the poll; then this one waits again.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        // A client of another user is dropped and the wait goes on; the caller does not learn of
        // it.
        if (!PeerIsOurUser(client)) {
            close(client);
            continue;
        }
        AdoptClient(client);
        return TRUE;
    }
}

BOOL PipeEnd::Disconnect() {
    if (!IsServer()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Only the connection goes. The instance keeps its place in the listener's count and can call
    // Connect() again.
    AdoptClient(-1);
    return TRUE;
}

bool PipeEnd::ReceiveAll(BYTE* into, std::size_t size, std::size_t& received, bool started) {
    received = 0;
    // Comes before the connection check: Read() asks for nothing here when the saved header bytes
    // fill the caller's buffer.
    if (size == 0)
        return true;
    const int socket = connection();
    if (socket < 0) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return false;
    }
    while (received < size) {
        // Tries before waiting, so bytes already there are delivered even with a cancel pending.
        const ssize_t got = recv(socket, into + received, size - received, MSG_DONTWAIT);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
            continue;
        }
        // The other side closed; `received` still tells how many bytes came before that.
        if (got == 0) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(errno == ECONNRESET ? ERROR_BROKEN_PIPE : Win32ErrorFromErrno(errno));
            return false;
        }
        // An idle pipe may wait for a message without limit, but one that has begun must keep
        // coming. The limit is for each wait, not the whole message: with 5000 ms, a byte every
        // four seconds still passes.
        const int limitMs = started || received > 0 ? static_cast<int>(StallLimitMs()) : -1;
        if (WaitFor(socket, POLLIN, limitMs) != Wakeup::Ready)
            return false;
    }
    return true;
}

// Delivers the current message, header included, in as many calls as the buffer needs. FALSE with
// ERROR_MORE_DATA means the bytes in `read` are good and the rest of the message follows in the
// next call.
BOOL PipeEnd::Read(BYTE* buffer, DWORD size, DWORD& read) {
    read = 0;
    if (frameRemaining_ == 0) {
        std::size_t received = 0;
        if (!ReceiveAll(header_, sizeof header_, received, false))
            return FALSE;
        // Put together byte by byte, so the host's byte order does not matter: 0C 01 00 00 gives
        // 0x10C, or 268.
        const std::uint32_t length = static_cast<std::uint32_t>(header_[0]) |
                                     static_cast<std::uint32_t>(header_[1]) << 8 |
                                     static_cast<std::uint32_t>(header_[2]) << 16 |
                                     static_cast<std::uint32_t>(header_[3]) << 24;
        // The length counts its own four bytes, so a smaller value cannot be a message.
        if (length < sizeof header_) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        frameRemaining_ = length;
        headerPending_ = sizeof header_;
    }
    // A 12-byte message read with size 6 gives 4 header bytes and 2 from the socket, leaving 6 and
    // ERROR_MORE_DATA. The second read takes those 6 from the socket and returns TRUE.
    const DWORD wanted = std::min<DWORD>(size, frameRemaining_);
    const DWORD fromHeader = std::min<DWORD>(wanted, static_cast<DWORD>(headerPending_));
    // Undelivered header bytes are at the end of header_: after a read of 3 bytes one is pending,
    // and the copy starts at offset 3.
    std::memcpy(buffer, header_ + (sizeof header_ - headerPending_), fromHeader);
    headerPending_ -= fromHeader;
    std::size_t received = 0;
    const bool complete = ReceiveAll(buffer + fromHeader, wanted - fromHeader, received, true);
    // Set before the failure check, so the caller learns of bytes that arrived ahead of an error.
    read = fromHeader + static_cast<DWORD>(received);
    frameRemaining_ -= read;
    if (!complete) {
        ResetFraming();
        return FALSE;
    }
    if (frameRemaining_ > 0) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    return TRUE;
}

// Sends one whole message, whose first four bytes must state exactly `size`; otherwise the reader
// would lose the message bounds. Sizes 1 to 3 are refused, while size 0 passes the check and sends
// nothing.
BOOL PipeEnd::Write(const BYTE* data, DWORD size, DWORD& written) {
    written = 0;
    const std::uint32_t length = size < 4 ? 0
                                          : static_cast<std::uint32_t>(data[0]) |
                                                static_cast<std::uint32_t>(data[1]) << 8 |
                                                static_cast<std::uint32_t>(data[2]) << 16 |
                                                static_cast<std::uint32_t>(data[3]) << 24;
    if (length != size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int socket = connection();
    if (socket < 0) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    while (written < size) {
        // MSG_NOSIGNAL turns a vanished reader into EPIPE; without it SIGPIPE could end the
        // process. A send may take only a part, hence the loop.
        const ssize_t sent = send(socket, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<DWORD>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // No stall limit here: a reader that stops reading holds the writer until it reads,
            // closes or the wait is cancelled.
            if (WaitFor(socket, POLLOUT) != Wakeup::Ready)
                return FALSE;
            continue;
        }
        // A closed pipe is ERROR_NO_DATA to a writer but ERROR_BROKEN_PIPE to a reader.
        SetLastError(errno == EPIPE || errno == ECONNRESET ? ERROR_NO_DATA : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// The shared pointer keeps the end alive for the whole call, even if another thread closes the
// handle meanwhile.
std::shared_ptr<PipeEnd> FindPipe(HANDLE handle) {
    auto pipe = FindKernelObjectOf<PipeEnd>(handle);
    if (!pipe)
        SetLastError(ERROR_INVALID_HANDLE);
    return pipe;
}

// True when a server answers at `address` (another process serving the name).
bool SomeoneListensAt(const sockaddr_un& address) {
    Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A refused connection means a stale file, and ENOENT no file at all. Any other error counts
    // as a live server, so a doubtful name is refused rather than taken over.
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
           (errno != ECONNREFUSED && errno != ENOENT);
}

// Bound, private to us and listening before it appears under its name, so a client
// never finds a socket that refuses it or that others could open. A stale file of a
// server that is gone is replaced; a live server of the name refuses.
std::shared_ptr<PipeListener> Listen(const std::filesystem::path& path, DWORD maxInstances) {
    // With the process id this gives each attempt its own name, such as ".1234.0", even when
    // threads listen on different pipes at once.
    static std::atomic<unsigned> attempts{0};
    const std::filesystem::path staging =
        path.parent_path() / ("." + std::to_string(getpid()) + "." + std::to_string(attempts++));
    sockaddr_un address{};
    sockaddr_un stagingAddress{};
    if (!FillPipeAddress(path, address) || !FillPipeAddress(staging, stagingAddress))
        return nullptr;
    if (SomeoneListensAt(address)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // An earlier process with the same id may have left this file, and bind() fails on an existing
    // path.
    unlink(staging.c_str());
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&stagingAddress), sizeof stagingAddress) != 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // With a limited number of instances, no more clients than that wait unaccepted.
    const int backlog = maxInstances == PIPE_UNLIMITED_INSTANCES ? SOMAXCONN
                                                                  : static_cast<int>(maxInstances) - 1;
    struct stat status {};
    // The rename comes last and replaces a stale file in one step. The backlog is one less than
    // the limit because Linux lets one more connection than the backlog wait on a Unix socket: a
    // limit of 3 gives 2.
    if (chmod(staging.c_str(), 0600) != 0 || listen(socket.get(), std::max(backlog, 0)) != 0 ||
        lstat(staging.c_str(), &status) != 0 || rename(staging.c_str(), path.c_str()) != 0) {
        SetLastErrorFromErrno(errno);
        unlink(staging.c_str());
        return nullptr;
    }
    return std::make_shared<PipeListener>(path.native(), socket.release(), status.st_ino, maxInstances);
}

// The listeners of this process by socket path; they live as long as an instance does.
struct ListenerTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<PipeListener>> listeners;
};

ListenerTable& Listeners() {
    // Never freed, for the same reason as the settings.
    static ListenerTable* table = new ListenerTable;
    return *table;
}

// The table stays locked from the lookup through Listen(), so two threads making the first
// instance cannot both bind the name. The limit of the first instance holds for later ones; their
// own maxInstances is not looked at.
std::shared_ptr<PipeListener> ListenerFor(const std::filesystem::path& path, DWORD maxInstances) {
    ListenerTable& table = Listeners();
    std::lock_guard guard(table.lock);
    // The table holds weak pointers, so once the last instance is gone this finds nothing and the
    // name is listened on afresh.
    if (auto existing = table.listeners[path.native()].lock())
        return existing;
    auto created = Listen(path, maxInstances);
    if (created)
        table.listeners[path.native()] = created;
    return created;
}

// The folder-checked socket path of a pipe name, or empty with the error set.
std::filesystem::path CheckedSocketPath(LPCWSTR name) {
    std::filesystem::path path = PipeSocketPath(name);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    if (!EnsurePipeFolder(path.parent_path()))
        return {};
    return path;
}

// Hands out the oldest waiting connection of the path, which the caller then owns, or -1 when
// there is none.
int TakeWaitedConnection(const std::string& path) {
    PipeSettings& settings = Settings();
    std::lock_guard guard(settings.lock);
    auto found = settings.waitedConnections.find(path);
    if (found == settings.waitedConnections.end() || found->second.empty())
        return -1;
    const int socket = found->second.front();
    found->second.erase(found->second.begin());
    return socket;
}

// A connected client socket (blocking up to `timeOutMs` for backlog room; 0 = not at
// all), or -1 with the error set.
int ConnectClient(const std::filesystem::path& path, DWORD timeOutMs) {
    sockaddr_un address{};
    if (!FillPipeAddress(path, address))
        return -1;
    // Without a timeout the connect must not block: a full backlog then gives EAGAIN, reported
    // below as ERROR_PIPE_BUSY.
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (timeOutMs == 0 ? SOCK_NONBLOCK : 0), 0));
    if (socket.get() < 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    if (timeOutMs != 0) {
        // On Linux the send timeout also bounds connect() on a Unix socket. 1500 ms becomes 1 s
        // and 500000 µs.
        timeval limit{static_cast<time_t>(timeOutMs / 1000), static_cast<suseconds_t>(timeOutMs % 1000) * 1000};
        setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A stale file with no server behind it looks to the client like a missing pipe.
        if (errno == ENOENT || errno == ECONNREFUSED)
            SetLastError(ERROR_FILE_NOT_FOUND);
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS)
            SetLastError(timeOutMs == 0 ? ERROR_PIPE_BUSY : ERROR_SEM_TIMEOUT);
        else
            SetLastErrorFromErrno(errno);
        return -1;
    }
    // The client checks the server as Connect() checks the client, before any byte is exchanged.
    if (!PeerIsOurUser(socket.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // Both ways of connecting end with the same kind of socket, blocking and without a send
    // timeout.
    const int flags = fcntl(socket.get(), F_GETFL);
    fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    timeval none{};
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return socket.release();
}

} // namespace

std::filesystem::path PipeFolder() {
    std::lock_guard guard(Settings().lock);
    return Settings().folder.empty() ? DefaultPipeFolder() : Settings().folder;
}

// Counts for names looked up from now on; listeners already made keep their path.
void SetPipeFolder(const std::filesystem::path& folder) {
    std::lock_guard guard(Settings().lock);
    Settings().folder = folder;
}

// Turns \\.\pipe\demo into the file "demo" in the pipe folder, and gives an empty path for
// anything else, a null name and the bare prefix included.
std::filesystem::path PipeSocketPath(LPCWSTR name) {
    if (name == nullptr)
        return {};
    const std::u16string_view text(name);
    if (text.size() <= kPipePrefix.size() || text.substr(0, kPipePrefix.size()) != kPipePrefix)
        return {};
    const std::u16string_view plain = text.substr(kPipePrefix.size());
    // The name becomes a single path component; separators or dot names could lead out of the
    // folder.
    if (plain == u"." || plain == u".." || plain.find_first_of(u"/\\") != std::u16string_view::npos ||
        plain.find(u'\0') != std::u16string_view::npos)
        return {};
    return PipeFolder() / Utf16ToUtf8(plain);
}

void SetPipeStallLimitForTests(DWORD milliseconds) {
    std::lock_guard guard(Settings().lock);
    // Zero brings the default back.
    Settings().stallLimitMs = milliseconds == 0 ? kDefaultStallLimitMs : milliseconds;
}

void SetPipePeerUidReaderForTests(PipePeerUidReader reader) {
    std::lock_guard guard(Settings().lock);
    Settings().peerUidReader = std::move(reader);
}

} // namespace platform

using platform::FindPipe;
using platform::PipeEnd;

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD /*outBufferSize*/, DWORD /*inBufferSize*/, DWORD /*defaultTimeOut*/,
                        LPSECURITY_ATTRIBUTES /*securityAttributes*/) {
    const DWORD knownModes = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;
    // Only two-way message pipes are offered. Mode flags not known here, such as PIPE_NOWAIT, are
    // refused rather than ignored.
    if ((openMode & PIPE_ACCESS_DUPLEX) != PIPE_ACCESS_DUPLEX || !(pipeMode & PIPE_TYPE_MESSAGE) ||
        (pipeMode & ~knownModes) != 0 || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::filesystem::path path = platform::CheckedSocketPath(name);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    auto listener = platform::ListenerFor(path, maxInstances);
    if (!listener)
        return INVALID_HANDLE_VALUE;
    // The place is taken before the PipeEnd exists; from then on the end's destructor gives it
    // back, also on the failure return below.
    if (!listener->AddInstance()) {
        SetLastError(ERROR_PIPE_BUSY);
        return INVALID_HANDLE_VALUE;
    }
    auto pipe = std::make_shared<PipeEnd>(std::move(listener));
    if (!pipe->valid()) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return platform::AddKernelObject(std::move(pipe));
}

BOOL ConnectNamedPipe(HANDLE pipe, void* overlapped) {
    // Only synchronous calls are supported: Connect() blocks its thread, and another thread can
    // end that with CancelIoEx.
    if (overlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto end = FindPipe(pipe);
    return end ? end->Connect() : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
    auto end = FindPipe(pipe);
    return end ? end->Disconnect() : FALSE;
}

// Opens pipes only; a name without the pipe prefix fails with ERROR_INVALID_NAME. The end can both
// read and write, even if just one access was asked for.
HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (creationDisposition != OPEN_EXISTING || (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::filesystem::path path = platform::CheckedSocketPath(name);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    // A waited connection already takes up a place at the server, so it is used before a new one
    // is made.
    int socket = platform::TakeWaitedConnection(path.native());
    if (socket < 0)
        socket = platform::ConnectClient(path, 0);
    if (socket < 0)
        return INVALID_HANDLE_VALUE;
    auto end = std::make_shared<PipeEnd>();
    if (!end->valid()) {
        // The end has not adopted the socket yet, so it must be closed here.
        close(socket);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    end->AdoptClient(socket);
    return platform::AddKernelObject(std::move(end));
}

// Waits by really connecting, and keeps the connection for the next CreateFileW of the same path,
// so the place that was waited for is not lost to another client.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut) {
    const std::filesystem::path path = platform::CheckedSocketPath(name);
    if (path.empty())
        return FALSE;
    // The default wait of the server's creation is not kept; 50 seconds is the usual one.
    const DWORD limit = timeOut == NMPWAIT_USE_DEFAULT_WAIT ? 50000
                        : timeOut == NMPWAIT_WAIT_FOREVER  ? 0x7FFFFFFF
                                                           : timeOut;
    // Waiting forever is cut to 0x7FFFFFFF ms, nearly 25 days.
    const int socket = platform::ConnectClient(path, limit);
    if (socket < 0)
        return FALSE;
    std::lock_guard guard(platform::Settings().lock);
    platform::Settings().waitedConnections[path.native()].push_back(socket);
    return TRUE;
}

BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                             LPDWORD collectDataTimeout) {
    if (!FindPipe(pipe))
        return FALSE;
    // Ends are always in message mode, so asking for it succeeds and changes nothing; the other
    // settings must be null.
    if ((mode && *mode != PIPE_READMODE_MESSAGE) || maxCollectionCount || collectDataTimeout) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace {

// ReadFile and WriteFile: the same checks around one transfer on a pipe end.
template <class Buffer, class Transfer>
BOOL TransferOnPipe(HANDLE file, Buffer buffer, DWORD size, LPDWORD transferred, void* overlapped,
                    Transfer transfer) {
    DWORD count = 0;
    // Cleared first, so the early failures below report no bytes.
    if (transferred)
        *transferred = 0;
    if (overlapped != nullptr || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto end = FindPipe(file);
    if (!end)
        return FALSE;
    const BOOL done = transfer(*end, buffer, size, count);
    // Stored on failure too: a read that ends with ERROR_MORE_DATA returns FALSE but has filled
    // the buffer.
    if (transferred)
        *transferred = count;
    return done;
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped) {
    return TransferOnPipe(file, static_cast<BYTE*>(buffer), bytesToRead, bytesRead, overlapped,
                          [](PipeEnd& end, BYTE* into, DWORD size, DWORD& count) {
                              return end.Read(into, size, count);
                          });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               void* overlapped) {
    return TransferOnPipe(file, static_cast<const BYTE*>(buffer), bytesToWrite, bytesWritten,
                          overlapped, [](PipeEnd& end, const BYTE* from, DWORD size, DWORD& count) {
                              return end.Write(from, size, count);
                          });
}

BOOL FlushFileBuffers(HANDLE file) {
    // This layer buffers nothing on writing: Write() has passed its bytes to the socket when it
    // succeeds. It does not wait for the other side to read them.
    return FindPipe(file) ? TRUE : FALSE;
}

BOOL CancelIoEx(HANDLE file, void* /*overlapped*/) {
    auto end = FindPipe(file);
    if (!end)
        return FALSE;
    // Acts on the end as a whole, whichever thread or handle call is waiting on it.
    end->Cancel();
    return TRUE;
}

bool IsPipeHandle(HANDLE handle) {
    // Asks for the object directly, because FindPipe would set ERROR_INVALID_HANDLE for a plain
    // "no".
    return platform::FindKernelObjectOf<PipeEnd>(handle) != nullptr;
}
