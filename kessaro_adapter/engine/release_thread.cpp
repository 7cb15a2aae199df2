#include "kessaro_adapter/engine/release_thread.h"

#include <algorithm>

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
    std::lock_guard serial(callerLock);
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return !busy; });
    // The thread of the hand-off before has freed everything and is ending.
    if (worker.joinable())
        worker.join();
    pending = std::move(objects);
    objects.clear();
    busy = true;
    worker = std::thread([this] { run(); });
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
