#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/online/interfaces/online_error_event.h"

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::engine {

// What one item's sync action did, as the host reads it.
enum SyncItemStatus : std::int32_t {
    ERROR = 0,
    NOP = 1,
    BACKINGUP = 2,
    BACKEDUP = 3,
    UPDATING = 4,
    UPDATED = 5,
    DELETING = 6,
    DELETED = 7,
    FILTERED = 8,
    MOVING = 9,
    MOVED = 10,
    ERROR_DISK_FULL = 11,
    ERROR_HASH = 12,
    ERROR_HASH_EXCEEDED = 13,
};

// "UNKNOWN" for a number outside the table.
const char* syncItemStatusText(std::int32_t status);

// How an item event finds the DAO of its id to write the item's size: the engine
// application answers once it exists; until then (and in a process without one) no size.
using DaoLookup = std::function<std::shared_ptr<filedao::IFileDao>(const std::u16string& daoId)>;
void setDaoLookup(DaoLookup lookup);
std::shared_ptr<filedao::IFileDao> lookUpDao(const std::u16string& daoId);

class PreSyncBeginEvent : public events::BasicEvent {
public:
    PreSyncBeginEvent() : BasicEvent("presync_begin") {}
};

// Child "count".
class PreSyncInfoEvent : public events::BasicEvent {
public:
    explicit PreSyncInfoEvent(std::int32_t count) : BasicEvent("presync_info"), count(count) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getCount() const { return count; }

protected:
    PreSyncInfoEvent(const std::string& type, std::int32_t count) : BasicEvent(type), count(count) {}

private:
    std::int32_t count;
};

class PreSyncEndEvent : public events::BasicEvent {
public:
    PreSyncEndEvent() : BasicEvent("presync_end") {}
};

class SyncBeginEvent : public events::BasicEvent {
public:
    SyncBeginEvent() : BasicEvent("sync_begin") {}
};

// Why a run ended early, when something other than a stop ended it: the failure's code
// and the words the user reads for it.
struct EndReason {
    std::int32_t code = 0;
    std::u16string words;
};

// The reason a run that a full disk ended carries: code 28 and the catalogue's words.
EndReason diskFullEndReason();
// The reason of a run that left folders out, another spelling of each holding its name:
// code 17 and the catalogue's words, one line naming each folder.
EndReason nameClashEndReason(const std::vector<std::string>& uris);

// Child "status": "COMPLETE" for 0, "INTERRUPTED" for 1, "UNKNOWN" otherwise; then, for a
// run that a failure ended, a child "reason" with the attribute "code" holding the words.
class SyncEndEvent : public events::BasicEvent {
public:
    explicit SyncEndEvent(std::int32_t status, EndReason reason = {})
        : BasicEvent("sync_end"), status(status), reason(std::move(reason)) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }
    const EndReason& getReason() const { return reason; }

private:
    std::int32_t status;
    EndReason reason;
};

// Children "id", "deviceId" (only when set), "status", "uri" and, when the item is a file
// its DAO still knows, "dataSize" read at the moment the event is written.
class AbstractSyncItemEvent : public events::BasicEvent {
public:
    AbstractSyncItemEvent(const std::string& type, const std::string& id, std::int32_t status,
                          const std::string& uri, const std::string& deviceId = {});
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }
    const std::string& getUri() const { return uri; }
    const std::string& getId() const { return id; }
    const std::string& getDeviceId() const { return deviceId; }

private:
    std::string id;
    std::int32_t status;
    std::string uri;
    std::string deviceId;
};

class SyncItemEvent : public AbstractSyncItemEvent {
public:
    SyncItemEvent(const std::string& id, std::int32_t status, const std::string& uri,
                  const std::string& deviceId = {})
        : AbstractSyncItemEvent("sync_item", id, status, uri, deviceId) {}
};

// Builds the events of one engine run in one vocabulary. Once interrupted, every end event
// it builds reports the interruption until a new run clears the flag.
class ISyncEventFactory {
public:
    using ObserverList = std::vector<std::shared_ptr<events::IObserver<events::IEvent>>>;
    virtual ~ISyncEventFactory() = default;
    virtual std::shared_ptr<events::IEvent> createPreSyncBeginEvent() = 0;
    virtual std::shared_ptr<events::IEvent> createPreSyncInfoEvent(std::int32_t count) = 0;
    virtual std::shared_ptr<events::IEvent> createPreSyncEndEvent() = 0;
    virtual std::shared_ptr<events::IEvent> createSyncBeginEvent() = 0;
    virtual std::shared_ptr<events::IEvent> createSyncEndEvent() = 0;
    virtual std::shared_ptr<actions::EventEmitterAction>
    createSyncBeginAction(const ObserverList& observers) = 0;
    virtual std::shared_ptr<actions::EventEmitterAction>
    createSyncEndAction(const ObserverList& observers) = 0;
    virtual std::shared_ptr<events::IEvent> createSyncItemEvent(const std::string& id,
                                                                std::int32_t status,
                                                                const std::string& uri) = 0;
    virtual std::shared_ptr<events::IEvent>
    createSyncItemEvent(const std::string& id, std::int32_t status, const std::string& uri,
                        const std::string& deviceId) = 0;
    virtual void setInterrupted() = 0;
    // Interrupts the run for a failure that its end event then names.
    virtual void setInterrupted(EndReason reason) = 0;
    // A run starts uninterrupted: a stop of an earlier run must not mark it.
    virtual void clearInterrupted() = 0;
    virtual bool isInterrupted() const = 0;
};

} // namespace tvn::engine

namespace tvn::sync {

class SyncEventFactory : public engine::ISyncEventFactory {
public:
    std::shared_ptr<events::IEvent> createPreSyncBeginEvent() override;
    std::shared_ptr<events::IEvent> createPreSyncInfoEvent(std::int32_t count) override;
    std::shared_ptr<events::IEvent> createPreSyncEndEvent() override;
    std::shared_ptr<events::IEvent> createSyncBeginEvent() override;
    std::shared_ptr<events::IEvent> createSyncEndEvent() override;
    std::shared_ptr<actions::EventEmitterAction>
    createSyncBeginAction(const ObserverList& observers) override;
    std::shared_ptr<actions::EventEmitterAction>
    createSyncEndAction(const ObserverList& observers) override;
    std::shared_ptr<events::IEvent> createSyncItemEvent(const std::string& id, std::int32_t status,
                                                        const std::string& uri) override;
    std::shared_ptr<events::IEvent> createSyncItemEvent(const std::string& id, std::int32_t status,
                                                        const std::string& uri,
                                                        const std::string& deviceId) override;
    void setInterrupted() override { interrupted = true; }
    void setInterrupted(engine::EndReason reason) override;
    void clearInterrupted() override;
    bool isInterrupted() const override { return interrupted; }

protected:
    std::int32_t endStatus() const { return interrupted ? 1 : 0; }
    engine::EndReason endReason() const;

private:
    // Set by a stop on another thread.
    std::atomic<bool> interrupted{false};
    mutable std::mutex reasonLock;
    engine::EndReason reason;
};

} // namespace tvn::sync

namespace tvn::online {

class OnlinePreSyncBeginEvent : public events::BasicEvent {
public:
    OnlinePreSyncBeginEvent() : BasicEvent("online_pre_sync_begin") {}
};

class OnlinePreSyncInfoEvent : public engine::PreSyncInfoEvent {
public:
    explicit OnlinePreSyncInfoEvent(std::int32_t count)
        : PreSyncInfoEvent("online_pre_sync_info", count) {}
};

class OnlinePreSyncEndEvent : public events::BasicEvent {
public:
    OnlinePreSyncEndEvent() : BasicEvent("online_pre_sync_end") {}
};

class NubiloBeginEvent : public events::BasicEvent {
public:
    NubiloBeginEvent() : BasicEvent("online_backup_begin") {}
};

// Child "status" holds the number itself.
class NubiloEndEvent : public events::BasicEvent {
public:
    explicit NubiloEndEvent(std::int32_t status) : BasicEvent("online_backup_end"), status(status) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }

private:
    std::int32_t status;
};

class NubiloItemEvent : public engine::AbstractSyncItemEvent {
public:
    NubiloItemEvent(const std::string& id, std::int32_t status, const std::string& uri,
                    const std::string& deviceId = {})
        : AbstractSyncItemEvent("online_backup_item_event", id, status, uri, deviceId) {}
};

class NubiloInfoEvent : public events::BasicEvent {
public:
    NubiloInfoEvent(std::int32_t percent, std::int64_t bytesCompleted, std::int64_t bytesToTransfer,
                    std::int64_t usedOnlineSpace, std::int64_t totalOnlineSpace,
                    const std::u16string& fileName);
    void toXml(TiXmlElement& element) const override;

private:
    std::int32_t percent;
    std::int64_t bytesCompleted;
    std::int64_t bytesToTransfer;
    std::int64_t usedOnlineSpace;
    std::int64_t totalOnlineSpace;
    std::u16string fileName;
};

// An "online_backup_error" of type "filefailed" naming the file.
class NubiloFileFailedEvent : public OnlineErrorEvent {
public:
    explicit NubiloFileFailedEvent(int code) : OnlineErrorEvent("filefailed", code) {}
    void setFilePath(const std::u16string& path) { filePath = path; }
    const std::u16string& getFilePath() const { return filePath; }

protected:
    void addToError(TiXmlElement& error) const override;

private:
    std::u16string filePath;
};

class NubiloEventFactory : public sync::SyncEventFactory {
public:
    std::shared_ptr<events::IEvent> createPreSyncBeginEvent() override;
    std::shared_ptr<events::IEvent> createPreSyncInfoEvent(std::int32_t count) override;
    std::shared_ptr<events::IEvent> createPreSyncEndEvent() override;
    std::shared_ptr<events::IEvent> createSyncBeginEvent() override;
    std::shared_ptr<events::IEvent> createSyncEndEvent() override;
    std::shared_ptr<events::IEvent> createSyncItemEvent(const std::string& id, std::int32_t status,
                                                        const std::string& uri) override;
    std::shared_ptr<events::IEvent> createSyncItemEvent(const std::string& id, std::int32_t status,
                                                        const std::string& uri,
                                                        const std::string& deviceId) override;
};

} // namespace tvn::online
