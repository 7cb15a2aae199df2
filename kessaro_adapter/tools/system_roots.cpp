/*
 * Keeps one process-wide set of root paths behind a mutex; a reader gets a copy, so a later
 * replacement never changes the set it holds.
 */
#include "kessaro_adapter/tools/system_roots.h"

#include <mutex>

namespace tvn::tools {

namespace {

std::mutex& rootsLock() {
    static std::mutex lock;
    return lock;
}

SystemRoots& currentRoots() {
    static SystemRoots roots;
    return roots;
}

} // namespace

SystemRoots systemRoots() {
    std::lock_guard<std::mutex> guard(rootsLock());
    return currentRoots();
}

void setSystemRoots(const SystemRoots& roots) {
    std::lock_guard<std::mutex> guard(rootsLock());
    currentRoots() = roots;
}

} // namespace tvn::tools
