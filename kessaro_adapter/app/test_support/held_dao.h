#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kessaro_adapter/dao/disk_file_dao.h"

namespace tvn::app::testing {

// Holds a destructor until the test lets it go, and tells where it stands.
class DestructorGate {
public:
    void enter() {
        std::unique_lock guard(lock);
        begun = true;
        changed.notify_all();
        changed.wait(guard, [this] { return released; });
        ended = true;
    }
    void waitBegun() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return begun; });
    }
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    bool hasEnded() {
        std::lock_guard guard(lock);
        return ended;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool begun = false;
    bool released = false;
    bool ended = false;
};

// A host DAO whose destructor waits at the gate.
class HeldHostDao : public diskfiledao::HostFileDao {
public:
    HeldHostDao(std::shared_ptr<DestructorGate> gate, std::shared_ptr<options::SyncRule> rule,
                const std::u16string& id = u"HPFS")
        : HostFileDao(id, std::move(rule), false, false), gate(std::move(gate)) {}
    ~HeldHostDao() override { gate->enter(); }

private:
    std::shared_ptr<DestructorGate> gate;
};

} // namespace tvn::app::testing
