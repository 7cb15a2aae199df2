/*
 * Runs sync engines on a real action thread for tests and records the events they push as lines of
 * XML. EngineThread registers the recorder before it starts the thread, so no event is missed, and
 * a test then calls run() or drain() and reads the lines back.
 */
#include "kessaro_adapter/sync_engine/test_support/backup_run.h"

#include <tinyxml.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::engine::testing {

void PushedEvents::onEvent(const std::shared_ptr<events::EventQueueMsg>& message) {
    // Rendered before the lock is taken, since writing an item event may call into a DAO.
    const std::string line = events::testing::xmlOf(*message->getEvent());
    std::lock_guard guard(lock);
    pushed.push_back(line);
}

std::vector<std::string> PushedEvents::lines() const {
    std::lock_guard guard(lock);
    return pushed;
}

std::vector<std::string> PushedEvents::folded() const {
    std::vector<std::string> result;
    const std::string info = "<event type=\"presync_info\">";
    for (const std::string& line : lines()) {
        // Only neighbours fold: info 1, info 2, begin, info 3 becomes info 2, begin, info 3.
        if (!result.empty() && line.rfind(info, 0) == 0 && result.back().rfind(info, 0) == 0)
            result.back() = line;
        else
            result.push_back(line);
    }
    return result;
}

std::vector<std::string> PushedEvents::items() const {
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
        TiXmlDocument document;
        document.Parse(line.c_str());
        const TiXmlElement* root = document.RootElement();
        if (!root || tools::readAttribute(root, "type", "", false) != "sync_item")
            continue;
        result.push_back(tools::readChildText(root, "status", "", false) + " " +
                         tools::readChildText(root, "uri", "", false));
    }
    return result;
}

void PushedEvents::clear() {
    std::lock_guard guard(lock);
    pushed.clear();
}

void EndWaiter::onEvent(const std::shared_ptr<events::IEvent>&) {
    // A promise can be fulfilled only once; a second set_value() would throw.
    if (!told) {
        told = true;
        ended.set_value();
    }
}

// get_future() also works only once, so run() makes a new waiter each time.
void EndWaiter::wait() { ended.get_future().wait(); }

EngineThread::EngineThread() {
    events->addObserver(pushed);
    thread.start();
}

EngineThread::~EngineThread() {
    thread.stop();
    thread.join();
}

void EngineThread::run(const std::shared_ptr<BasicSyncEngine>& engine) {
    auto waiter = std::make_shared<EndWaiter>();
    // Registered before the push, or a fast run could end unseen and wait() would block forever.
    engine->addSyncEndObserver(waiter);
    actions->push(engine);
    waiter->wait();
    engine->removeSyncEndObserver(waiter);
}

void EngineThread::drain() {
    std::promise<void> done;
    class Mark : public actions::IAction {
    public:
        explicit Mark(std::promise<void>& done) : done(done) {}
        void execute() override { done.set_value(); }
        std::promise<void>& done;
    };
    // The mark refers to the local promise, which stays alive because this call waits for it.
    actions->push(std::make_shared<Mark>(done));
    done.get_future().wait();
}

} // namespace tvn::engine::testing
