#pragma once

// Named pipes over Unix domain sockets.
//
// "\\.\pipe\<Name>" is the stream socket <pipe folder>/<Name>. The pipe folder is
// private to the user (mode 0700, owned by us) and every socket file is 0600; on top
// of that each end checks the uid of its peer and refuses any other user.
//
// Message mode only: the bytes on the socket are exactly the messages, back to back,
// and every message starts with its own total length as a little-endian 32-bit word.
// That word is what keeps the boundaries, so WriteFile refuses a buffer whose first
// word is not its size, and ReadFile delivers one message at a time, answering
// ERROR_MORE_DATA while the message has more bytes than the buffer took.
//
// One listening socket serves all instances of a name in this process; a client
// waits in its backlog until an instance accepts it.

#include "platform/win32/types.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;
inline constexpr DWORD PIPE_WAIT = 0x00000000;
inline constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x00000000;
inline constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD OPEN_EXISTING = 3;

// The security attributes are not used: the folder, the socket's mode and the peer
// check keep every other user out. Remote clients cannot reach a Unix socket at all.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                        LPSECURITY_ATTRIBUTES securityAttributes);

// Waits for a client (overlapped is not supported and must be null). A client of
// another user is dropped and the wait goes on. FALSE with ERROR_PIPE_CONNECTED when
// a client is still connected, with ERROR_NO_DATA when the connected client has gone
// and left nothing to read.
BOOL ConnectNamedPipe(HANDLE pipe, void* overlapped);

// Drops the connected client; the instance can then wait for the next one.
BOOL DisconnectNamedPipe(HANDLE pipe);

// Opens the client end of a pipe; only pipe names, with read and write access and
// OPEN_EXISTING. ERROR_FILE_NOT_FOUND when no server serves the name,
// ERROR_PIPE_BUSY when its backlog is full, ERROR_ACCESS_DENIED when the server
// belongs to another user.
HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Waits until the server has room for a connection; FALSE with ERROR_FILE_NOT_FOUND
// at once when no server serves the name, ERROR_SEM_TIMEOUT after the time-out.
// The connection the wait made is kept for this process's next CreateFileW of the
// name, so the server never sees a client that comes and goes without a word.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut);

// Only PIPE_READMODE_MESSAGE: messages are the only mode there is.
BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                             LPDWORD collectDataTimeout);

// One message, or the next part of one (FALSE with ERROR_MORE_DATA while more is
// left). ERROR_BROKEN_PIPE when the peer has gone, also in the middle of a message;
// ERROR_INVALID_DATA when the next message's length word is below 4 (the stream
// cannot be read any further: disconnect). Overlapped must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped);

// Writes one whole message: its first 32-bit word must equal `bytesToWrite`
// (ERROR_INVALID_PARAMETER otherwise). ERROR_NO_DATA when the peer has gone.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               void* overlapped);

// Writes go straight to the socket: nothing to flush.
BOOL FlushFileBuffers(HANDLE file);

// Aborts the call that waits on the pipe (ConnectNamedPipe, ReadFile, WriteFile) with
// ERROR_OPERATION_ABORTED. Unlike the system's, a cancel that finds no call waiting
// aborts the next one, so a stop cannot slip in between a flag test and the wait.
BOOL CancelIoEx(HANDLE file, void* overlapped);

// Whether the handle is an open pipe end of this module.
bool IsPipeHandle(HANDLE handle);

namespace platform {

// Where the sockets live: the folder set for tests, else "$XDG_RUNTIME_DIR/kessaro" (when
// nobody else can make entries there), else "/tmp/kessaro-<uid>". Created 0700 when missing; a folder that is not ours or
// that others may enter is refused.
std::filesystem::path PipeFolder();
// An empty path returns to the default.
void SetPipeFolder(const std::filesystem::path& folder);

// The socket path of a pipe name ("\\.\pipe\Name"); empty for a name that is not a
// plain pipe name.
std::filesystem::path PipeSocketPath(LPCWSTR name);

// Reads the peer's uid of a connected socket; the default asks SO_PEERCRED. Tests
// replace it to play a peer of another user; null restores the default.
using PipePeerUidReader = std::function<bool(int socket, uid_t& uid)>;
void SetPipePeerUidReaderForTests(PipePeerUidReader reader);

// How long a message that has begun may go without a byte before ReadFile gives up with
// ERROR_SEM_TIMEOUT (a message pipe never hands over half a message; a socket can).
// Waiting for the first byte of a message is not limited. 0 restores the default.
void SetPipeStallLimitForTests(DWORD milliseconds);

} // namespace platform
