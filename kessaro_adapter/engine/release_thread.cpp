#include "kessaro_adapter/engine/release_thread.h"

#include <algorithm>
#include <system_error>

namespace tvn::actions {

ReleaseThread::~ReleaseThread() { finish(); }

bool ReleaseThread::onFreeingThread() const { return workerId.load() == std::this_thread::get_id(); }

void ReleaseThread::handOff(Objects&& objects) {
    // Waiting here would wait for the very destructor that called.
    if (onFreeingThread()) {
        Objects(std::move(objects)).clear();
        return;
    }
    if (std::all_of(objects.begin(), objects.end(), [](const auto& object) { return !object; }))
        return;
    std::unique_lock serial(callerLock);
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return !busy; });
    // The thread of the hand-off before has freed everything and is ending.
    if (worker.joinable())
        worker.join();
    // It takes the objects once this lock is let go.
    std::thread started;
    try {
        started = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: they go here, with nothing locked.
        guard.unlock();
        serial.unlock();
        Objects(std::move(objects)).clear();
        return;
    }
    pending = std::move(objects);
    objects.clear();
    busy = true;
    worker = std::move(started);
}

void ReleaseThread::finish() {
    if (onFreeingThread())
        return;
    std::lock_guard serial(callerLock);
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return !busy; });
    if (worker.joinable())
        worker.join();
}

// One hand-off per thread: no thread stays behind while nothing is to be freed.
void ReleaseThread::run() {
    workerId = std::this_thread::get_id();
    Objects freeing;
    {
        std::lock_guard guard(lock);
        freeing.swap(pending);
    }
    // Destructors run without the lock: one that hands off again frees at once.
    freeing.clear();
    workerId = std::thread::id();
    {
        std::lock_guard guard(lock);
        busy = false;
    }
    changed.notify_all();
}

} // namespace tvn::actions
