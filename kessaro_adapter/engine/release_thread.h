#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tvn::actions {

// Lets go of what it is handed on a thread of its own, so that whoever hands over the
// objects of a finished run does not wait for their destructors. One hand-off is freed at
// a time, and a hand-off waits while the one before is not freed yet: at most one
// hand-off's objects are ever pending, however fast runs follow each other.
//
// A hand-off or finish may wait for earlier objects' destructors: neither may be called
// holding a lock one of those destructors takes.
class ReleaseThread {
public:
    using Objects = std::vector<std::shared_ptr<const void>>;

    ReleaseThread() = default;
    // Finishes: nothing handed off outlives the owner.
    ~ReleaseThread();
    ReleaseThread(const ReleaseThread&) = delete;
    ReleaseThread& operator=(const ReleaseThread&) = delete;

    // Returns once earlier hand-offs are freed; these objects go after the return (whoever
    // holds them besides frees them last). Nothing but empty pointers is no hand-off.
    // Called by a destructor on the freeing thread itself, it lets go of them at once.
    void handOff(Objects&& objects);
    // The objects moved in, so that the caller keeps no reference to any of them.
    template <typename... Held> void handOff(std::shared_ptr<Held>&&... objects) {
        Objects list;
        list.reserve(sizeof...(objects));
        (list.push_back(std::move(objects)), ...);
        handOff(std::move(list));
    }
    // Waits until everything handed off is freed and the freeing thread has ended.
    void finish();

private:
    void run();
    bool onFreeingThread() const;

    // Hand-offs and finish one at a time: each joins the thread of the hand-off before.
    std::mutex callerLock;
    std::mutex lock;
    std::condition_variable changed;
    // Under lock.
    Objects pending;
    bool busy = false;
    std::thread worker;
    std::atomic<std::thread::id> workerId{};
};

} // namespace tvn::actions
