#include "kessaro_adapter/engine/release_thread.h"

namespace tvn::actions {

ReleaseThread::~ReleaseThread() { finish(); }

bool ReleaseThread::onFreeingThread() const { return workerId.load() == std::this_thread::get_id(); }

void ReleaseThread::handOff(Objects&& objects) {
    // Waiting here would wait for the very destructor that called.
    if (onFreeingThread()) {
        Objects(std::move(objects)).clear();
        return;
    }
    std::lock_guard serial(callerLock);
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return !busy; });
    pending = std::move(objects);
    objects.clear();
    busy = true;
    if (!worker.joinable()) {
        ending = false;
        worker = std::thread([this] { run(); });
    }
    changed.notify_all();
}

void ReleaseThread::finish() {
    if (onFreeingThread())
        return;
    std::lock_guard serial(callerLock);
    std::thread gone;
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return !busy; });
        ending = true;
        gone = std::move(worker);
    }
    changed.notify_all();
    if (gone.joinable())
        gone.join();
}

void ReleaseThread::run() {
    workerId = std::this_thread::get_id();
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return busy || ending; });
        if (!busy)
            break;
        Objects freeing = std::move(pending);
        pending.clear();
        // Destructors run without the lock: one that hands off again must not wait for it.
        guard.unlock();
        freeing.clear();
        guard.lock();
        busy = false;
        changed.notify_all();
    }
    workerId = std::thread::id();
}

} // namespace tvn::actions
