#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"

namespace tvn::engine::testing {

// Every event pushed into a queue, one line of XML each, in push order (a replaced event
// included), as the queue's own observers see them.
class PushedEvents : public events::IObserver<events::EventQueueMsg> {
public:
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override;
    std::vector<std::string> lines() const;
    // The lines with consecutive "presync_info" events folded into their last one.
    std::vector<std::string> folded() const;
    // Only the "sync_item" events, as "STATUS uri".
    std::vector<std::string> items() const;
    void clear();

private:
    mutable std::mutex lock;
    std::vector<std::string> pushed;
};

// Tells once the sync end event of a run came.
class EndWaiter : public events::IObserver<events::IEvent> {
public:
    void onEvent(const std::shared_ptr<events::IEvent>& event) override;
    void wait();

private:
    std::promise<void> ended;
    bool told = false;
};

// One action thread over one queue pair, stopped and joined when released.
class EngineThread {
public:
    EngineThread();
    ~EngineThread();
    // Pushes the engine and waits until its queued end emitter ran.
    void run(const std::shared_ptr<BasicSyncEngine>& engine);
    // Waits until everything queued so far ran.
    void drain();

    std::shared_ptr<events::EventQueue> events = std::make_shared<events::EventQueue>();
    std::shared_ptr<actions::ActionQueue> actions = std::make_shared<actions::ActionQueue>();
    std::shared_ptr<PushedEvents> pushed = std::make_shared<PushedEvents>();

private:
    actions::ActionThread thread{events, actions};
};

} // namespace tvn::engine::testing
