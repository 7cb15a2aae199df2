/*
 * Emulates the Windows last-error calls with a thread-local value and a fixed table of English
 * texts. FormatMessageW gets a text through ErrorMessageText, which scans the table, then copies
 * it into the caller's buffer or into a malloc block that LocalFree releases; its own failures go
 * through SetLastError. POSIX failures enter through SetLastErrorFromErrno, which translates the
 * errno value first. A caller has to read the last error before making another call that may set
 * it.
 */
#include "platform/win32/last_error.h"

#include "platform/win32/handles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Each thread gets its own copy, starting at ERROR_SUCCESS, so a failure on one thread does not
// show on another and no lock is needed.
thread_local DWORD lastError = ERROR_SUCCESS;

// One row of the table. The texts stop before the line end, which ErrorMessageText appends, so a
// new row must not carry its own "\r\n".
struct MessageText {
    DWORD error;
    const char16_t* text;
};

// English system texts, worded as the system words them.
constexpr MessageText messageTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_DRIVE, u"The system cannot find the drive specified."},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_BAD_LENGTH, u"The program issued a command but the command length is incorrect."},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, u"The process cannot access the file because another process has locked "
                           u"a portion of the file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_BAD_NETPATH, u"The network path was not found."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended."},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system."},
    {ERROR_SEM_TIMEOUT, u"The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, u"The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_PIPE_BUSY, u"All pipe instances are busy."},
    {ERROR_NO_DATA, u"The pipe is being closed."},
    {ERROR_PIPE_NOT_CONNECTED, u"No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, u"More data is available."},
    // WAIT_TIMEOUT doubles as an error code with a text of its own.
    {WAIT_TIMEOUT, u"The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_PIPE_CONNECTED, u"There is a process on other end of the pipe."},
    {ERROR_OPERATION_ABORTED, u"The I/O operation has been aborted because of either a thread exit "
                              u"or an application request."},
    {ERROR_IO_PENDING, u"Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, u"Invalid access to memory location."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED,
     u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_KEY_HAS_CHILDREN,
     u"Cannot create a symbolic link in a registry key that already has subkeys or values."},
    {ERROR_NOT_FOUND, u"Element not found."},
    {ERROR_CANCELLED, u"The operation was canceled by the user."},
    {ERROR_INTERNAL_ERROR, u"An internal error occurred."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
};

} // namespace

// Reading does not clear the value; it stays until the same thread sets it again.
DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

// Walks the table from the top and returns the first match, so the rows need no order, but a
// second row for the same code would never be reached.
std::u16string ErrorMessageText(DWORD error) {
    for (const MessageText& entry : messageTexts) {
        if (entry.error == error)
            return std::u16string(entry.text) + u"\r\n";
    }
    // Every row has a text, so an empty result can only mean an unlisted code. FormatMessageW
    // relies on that.
    return {};
}

// Returns the length in char16_t units without the terminator, or 0 with the last error set. The
// unnamed parameters have no effect, and flags other than the two tested here are ignored. Success
// leaves the last error as it was, so callers must judge by the return value.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     void*) {
    // Null is refused in both modes: with FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is the address
    // that receives the new pointer.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = ErrorMessageText(messageId);
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const auto length = static_cast<DWORD>(text.size());
    // `size` is not looked at in this mode, since the block is made to fit the text; a caller may
    // pass 0.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The extra unit is for the terminator. The block has to come from malloc because
        // LocalFree passes it to free.
        auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        *reinterpret_cast<LPWSTR*>(buffer) = copy;
        return length;
    }
    // `size` counts units, not bytes, and must leave room for the terminator. A text of 19 units
    // fails with size 19 and fits with size 20. On failure the buffer is left untouched.
    if (size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // c_str() ends in a null unit, so copying size() + 1 units brings the terminator along.
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return length;
}

// Counterpart of the malloc in FormatMessageW, so only memory from the malloc family may be
// passed. Null is accepted, because free ignores it. The null result is what the Windows call
// returns on success.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

namespace platform {

// Only translates and leaves the last error alone. Several errno values share one code, so the
// mapping cannot be reversed.
DWORD Win32ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0:
        return ERROR_SUCCESS;
    // ENOENT covers a missing file and a missing parent folder alike, so both come out as
    // ERROR_FILE_NOT_FOUND. ERROR_PATH_NOT_FOUND arises only from ENOTDIR.
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    // Gives 183, not ERROR_FILE_EXISTS (80); a caller that tests for 80 will not match it.
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    // Windows likewise answers "access denied" when a folder is opened as if it were a file.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    // ERROR_TIMEOUT (1460) is a different code from ERROR_SEM_TIMEOUT (121), though both report an
    // expired wait.
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ENOSYS:
    // On Linux EOPNOTSUPP has the same number as ENOTSUP, so giving it a case of its own would not
    // compile.
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case EIO:
        return ERROR_GEN_FAILURE;
    // An unlisted errno still yields a failure code, so an unknown error cannot pass for
    // ERROR_SUCCESS.
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Takes the value as an argument, so pass errno on before another library call can change it.
// Passing 0 sets the last error to ERROR_SUCCESS.
void SetLastErrorFromErrno(int errnoValue) {
    SetLastError(Win32ErrorFromErrno(errnoValue));
}

} // namespace platform
