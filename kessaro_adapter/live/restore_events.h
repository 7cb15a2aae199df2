#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "kessaro_adapter/engine/event.h"

// What a restore to a folder and a deletion from the backup tell the host.
namespace tvn::events::basicfs {

// What happened to one item, as "fs_event" writes it.
enum FsStatus : std::int32_t {
    COPYING = 0,
    FOLDER_NOP = 1,
    FILE_OVERWRITE = 2,
    FILE_NOT_FOUND = 3,
    DELETED = 4,
    COPIED = 5,
    NOT_COPIED = 6,
};

// How a restore ended. A restore some of whose items failed ends FAILED, never COMPLETE.
enum CopyEndStatus : std::int32_t {
    COMPLETE = 0,
    INTERRUPTED = 1,
    FAILED = 2,
};

// "UNKNOWN" for a number outside the table.
const char* fsStatusText(std::int32_t status);
const char* copyEndStatusText(std::int32_t status);

// The "exception" event of a failure, with its code when it carries one.
std::shared_ptr<IEvent> failureEvent(const std::exception& failure);

class CopyPrepareEvent : public BasicEvent {
public:
    CopyPrepareEvent() : BasicEvent("copy_prepare") {}
};

class CopyBeginEvent : public BasicEvent {
public:
    CopyBeginEvent() : BasicEvent("copy_begin") {}
};

// Child "count": the items walked so far.
class CountEvent : public BasicEvent {
public:
    CountEvent(const std::string& type, std::int32_t count) : BasicEvent(type), count(count) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getCount() const { return count; }

private:
    std::int32_t count;
};

class CopyInfoEvent : public CountEvent {
public:
    explicit CopyInfoEvent(std::int32_t count) : CountEvent("copy_info", count) {}
};

// Child "status": the name of the end status.
class CopyEndEvent : public BasicEvent {
public:
    explicit CopyEndEvent(std::int32_t status) : BasicEvent("copy_end"), status(status) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }

private:
    std::int32_t status;
};

class DeleteBeginEvent : public BasicEvent {
public:
    DeleteBeginEvent() : BasicEvent("delete_begin") {}
};

class DeleteInfoEvent : public CountEvent {
public:
    explicit DeleteInfoEvent(std::int32_t count) : CountEvent("delete_info", count) {}
};

class DeleteEndEvent : public BasicEvent {
public:
    DeleteEndEvent() : BasicEvent("delete_end") {}
};

// Children "id", "status", "uri", and "dataSize" when the item is no longer being copied
// and the uri names a regular file (its size then).
class FsEvent : public BasicEvent {
public:
    FsEvent(std::string id, std::int32_t status, std::string uri)
        : BasicEvent("fs_event"), id(std::move(id)), status(status), uri(std::move(uri)) {}
    void toXml(TiXmlElement& element) const override;
    const std::string& getId() const { return id; }
    std::int32_t getStatus() const { return status; }
    const std::string& getUri() const { return uri; }

private:
    std::string id;
    std::int32_t status;
    std::string uri;
};

} // namespace tvn::events::basicfs
