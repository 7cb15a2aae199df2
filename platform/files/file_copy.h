#pragma once

// Copies one regular file the way the system's file copy does: content, then
// the source's access and modification times on the copy, so that whoever
// reads the copy's last-write time sees the original's. Only regular files are
// read: a link is never followed and a FIFO, socket or device is refused before
// a byte is read (reading one could block or never end).

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace platform {

struct FileCopyResult {
    // 0, or the errno of the failure (EINVAL for an entry that is not a regular file).
    int error = 0;
    // Size, modification and change times of the source were the same before and
    // after the read, and the whole size was read: nobody wrote while copying.
    bool stable = false;
};

// Copies `from` to `to`; an entry at `to` is replaced (a link there is replaced,
// never written through). The copy gets mode 0600. `afterFirstRead` (may be
// empty) runs once after the first block was read, for tests that write meanwhile.
FileCopyResult CopyFileKeepingTimes(const std::filesystem::path& from,
                                    const std::filesystem::path& to,
                                    const std::function<void()>& afterFirstRead = {});

} // namespace platform
