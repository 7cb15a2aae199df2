#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "kessaro_adapter/sync_engine/sync_engines.h"

namespace tvn::engine {

// "size_estimate": the byte total and the number of files counted so far.
class SizeInfoEvent : public events::BasicEvent {
public:
    SizeInfoEvent(std::int64_t size, std::int64_t count)
        : BasicEvent("size_estimate"), size(size), count(count) {}
    void toXml(TiXmlElement& element) const override;
    std::int64_t getSize() const { return size; }
    std::int64_t getCount() const { return count; }

private:
    std::int64_t size;
    std::int64_t count;
};

class SizeEndEvent : public events::BasicEvent {
public:
    SizeEndEvent() : BasicEvent("size_end") {}
};

// Measures what a backup of one rule would copy: the files its host DAO walks and its
// filters accept. The total grows in "size_estimate" events (each replacing the last while
// the host has not fetched it) and ends with "size_end", whatever ends the walk.
class SizeEstimatorAction : public AbstractEngine {
public:
    SizeEstimatorAction(std::shared_ptr<events::EventQueue> eventQueue,
                        std::shared_ptr<filedao::IFileDao> dao);
    void execute() override;
    // From any thread: ends the walk before its next item and breaks off a running listing.
    void stop() override;
    virtual bool isCancelled();

    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    std::shared_ptr<filedao::IFileDao> dao;
    std::int64_t size = 0;
    std::int64_t count = 0;
    std::mutex mutex;
    bool stopped = false;
};

} // namespace tvn::engine
