/*
 * Swaps the system calls behind listings and file writes for test versions while a guard object
 * lives. The replacements are plain functions, so each guard leaves its settings in the variables
 * of this file before it sets the seam. StatusFailures and StatusReadsCounted set the same listing
 * seam, DiskFillsAfter and ChangeWhileWritten the same write seam, so guards of one seam must not
 * overlap.
 */
#include "platform/files/test_support/status_failures.h"

#include "platform/files/folder_listing.h"
#include "platform/files/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform::testing {

namespace {

std::map<std::string, int> failing;

int FailingStatus(int folder, const char* name, int flags, unsigned fields,
                  struct statx* status) {
    if (const auto found = failing.find(name); found != failing.end()) {
        errno = found->second;
        return -1;
    }
    return ::statx(folder, name, flags, fields, status);
}

char counted = 0;
std::atomic<int> countedReads{0};

int CountingStatus(int folder, const char* name, int flags, unsigned fields,
                   struct statx* status) {
    if (name[0] == counted)
        ++countedReads;
    return ::statx(folder, name, flags, fields, status);
}

std::atomic<std::size_t> roomLeft{0};

// With room for 10 bytes, two writes of 6 take 6 and then 4, a short write; the next fails with
// ENOSPC.
ssize_t WriteWhileRoom(int descriptor, const void* data, std::size_t size) {
    std::size_t room = roomLeft.load();
    std::size_t taken = 0;
    // A failed exchange reloads `room`, so the share is worked out again and two threads never
    // spend the same bytes.
    do {
        taken = std::min(room, size);
    } while (!roomLeft.compare_exchange_weak(room, room - taken));
    if (taken == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(descriptor, data, taken);
}

std::function<void()> meddling;

ssize_t WriteMeddled(int descriptor, const void* data, std::size_t size) {
    meddling();
    return ::write(descriptor, data, size);
}

} // namespace

ChangeWhileWritten::ChangeWhileWritten(std::function<void()> meddle) {
    meddling = std::move(meddle);
    SetWriteTestSeam(&WriteMeddled);
}

ChangeWhileWritten::~ChangeWhileWritten() {
    // The seam goes before the function: a write that still called an emptied `meddling` would
    // throw std::bad_function_call.
    SetWriteTestSeam(nullptr);
    meddling = nullptr;
}

DiskFillsAfter::DiskFillsAfter(std::size_t room) {
    roomLeft = room;
    SetWriteTestSeam(&WriteWhileRoom);
}

DiskFillsAfter::~DiskFillsAfter() {
    SetWriteTestSeam(nullptr);
}

StatusFailures::StatusFailures(std::map<std::string, int> failures, bool unknownTypes) {
    failing = std::move(failures);
    SetListingTestSeam({unknownTypes, &FailingStatus});
}

StatusFailures::~StatusFailures() {
    SetListingTestSeam({});
    failing.clear();
}

StatusReadsCounted::StatusReadsCounted(char first) {
    counted = first;
    countedReads = 0;
    SetListingTestSeam({false, &CountingStatus});
}

StatusReadsCounted::~StatusReadsCounted() {
    SetListingTestSeam({});
}

int StatusReadsCounted::Reads() const {
    return countedReads.load();
}

} // namespace platform::testing
