/*
 * Builds the begin, info, item and end events that report a sync run and writes them as XML. A
 * factory picks the event classes, so the same run can be told in the plain "sync_" vocabulary or
 * the "online_" one, and it holds the interrupted flag and failure reason that end events copy
 * when they are created. Each toXml lets its base class write first and then adds its own
 * children. Item events also ask a process-wide DAO lookup for the file size while they are being
 * written, so their XML depends on what is registered at that moment.
 */
#include "kessaro_adapter/sync_engine/sync_events.h"

#include <mutex>

#include <tinyxml.h>

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::engine {

namespace {

// Guards the one lookup slot of the process. currentLookup() takes no lock itself, so its callers
// must hold this one while they read or assign the returned reference.
std::mutex lookupLock;
DaoLookup& currentLookup() {
    static DaoLookup lookup;
    return lookup;
}

void appendChild(TiXmlElement& element, const char* name, const std::string& text) {
    tools::appendTextElement(&element, name, text.c_str());
}

} // namespace

// The position of each text must equal its SyncItemStatus value, so a new status goes at the same
// place in both. Entry 3 is "BACKEDUP" and 13 is the last; -1 and 14 both fail the range check and
// never index the table.
const char* syncItemStatusText(std::int32_t status) {
    static const char* const texts[] = {
        "ERROR",    "NOP",    "BACKINGUP", "BACKEDUP", "UPDATING",        "UPDATED",    "DELETING",
        "DELETED",  "FILTERED", "MOVING",  "MOVED",    "ERROR_DISK_FULL", "ERROR_HASH", "ERROR_HASH_EXCEEDED"};
    if (status < 0 || status >= static_cast<std::int32_t>(std::size(texts)))
        return "UNKNOWN";
    return texts[status];
}

// Passing nullptr empties the slot, after which lookUpDao() answers null for every id.
void setDaoLookup(DaoLookup lookup) {
    std::lock_guard guard(lookupLock);
    currentLookup() = std::move(lookup);
}

// Copies the function under the lock and calls it after releasing the lock, so a slow lookup holds
// nobody up and one that itself calls setDaoLookup() cannot deadlock. A copy taken just before a
// replacement may still run after it, so whatever the function captures has to live that long.
std::shared_ptr<filedao::IFileDao> lookUpDao(const std::u16string& daoId) {
    DaoLookup lookup;
    {
        std::lock_guard guard(lookupLock);
        lookup = currentLookup();
    }
    return lookup ? lookup(daoId) : nullptr;
}

void PreSyncInfoEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "count", std::to_string(count));
}

EndReason diskFullEndReason() {
    return {tools::kDiskFull,
            options::getProperty(u"QT_BACKUP_BCKP_BACKUP_PANEL_BACKUP_WITH_ERROR_DISK_FULL")};
}

// The separator goes in front of every line but the first, so two uris give two lines with no
// trailing newline. An empty list leaves the words empty, and SyncEndEvent then writes no "reason"
// child even though the code is set.
EndReason nameClashEndReason(const std::vector<std::string>& uris) {
    const std::u16string notCopied =
        options::getProperty(u"QT_BACKUP_BCKP_EVENTLOGGER_MESSAGE_NOT_COPIED");
    EndReason reason{tools::kFileExists, {}};
    for (const std::string& uri : uris) {
        if (!reason.words.empty())
            reason.words += u'\n';
        reason.words += notCopied + u": " + tools::fromUtf8(uri);
    }
    return reason;
}

void SyncEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "status", status == 0 ? "COMPLETE" : status == 1 ? "INTERRUPTED" : "UNKNOWN");
    // The words decide whether a reason is written, not the code: a plain stop carries an empty
    // EndReason and ends after "status".
    if (reason.words.empty())
        return;
    TiXmlElement child("reason");
    child.SetAttribute("code", std::to_string(reason.code));
    // InsertEndChild stores a copy of the node, so the attribute and the text must be in place
    // before the child is added to the element.
    child.InsertEndChild(TiXmlText(tools::toUtf8(reason.words)));
    element.InsertEndChild(child);
}

AbstractSyncItemEvent::AbstractSyncItemEvent(const std::string& type, const std::string& id,
                                             std::int32_t status, const std::string& uri,
                                             const std::string& deviceId)
    : BasicEvent(type), id(id), status(status), uri(uri), deviceId(deviceId) {}

void AbstractSyncItemEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "id", id);
    if (!deviceId.empty())
        appendChild(element, "deviceId", deviceId);
    appendChild(element, "status", syncItemStatusText(status));
    appendChild(element, "uri", uri);

    // Only the first colon separates the DAO from the item, because item ids may hold colons
    // themselves: "HPFS:C:/A/" splits into "HPFS" and "C:/A/". Without a colon the whole id names
    // the DAO and the item id is empty; the npos test is needed since npos + 1 wraps to 0 and
    // would yield the whole id again.
    const std::size_t colon = id.find(':');
    const std::string daoId = id.substr(0, colon);
    const std::string itemId = colon == std::string::npos ? std::string() : id.substr(colon + 1);
    // The size is a courtesy: an item its DAO no longer knows is written without one.
    try {
        const auto dao = std::dynamic_pointer_cast<filedao::AbstractFileDao>(
            lookUpDao(tools::fromUtf8(daoId)));
        // Returning here loses nothing, as the size is the last child. The casts also turn a null
        // DAO, a DAO of another kind, a missing item or a folder into a null pointer, so each of
        // these just leaves "dataSize" out.
        if (!dao)
            return;
        const auto file = std::dynamic_pointer_cast<filedao::File>(dao->findById(itemId));
        if (file)
            appendChild(element, "dataSize", std::to_string(file->getFileSize()));
    } catch (const std::exception&) {
    }
}

} // namespace tvn::engine

namespace tvn::sync {

std::shared_ptr<events::IEvent> SyncEventFactory::createPreSyncBeginEvent() {
    return std::make_shared<engine::PreSyncBeginEvent>();
}
std::shared_ptr<events::IEvent> SyncEventFactory::createPreSyncInfoEvent(std::int32_t count) {
    return std::make_shared<engine::PreSyncInfoEvent>(count);
}
std::shared_ptr<events::IEvent> SyncEventFactory::createPreSyncEndEvent() {
    return std::make_shared<engine::PreSyncEndEvent>();
}
std::shared_ptr<events::IEvent> SyncEventFactory::createSyncBeginEvent() {
    return std::make_shared<engine::SyncBeginEvent>();
}
// Flag and reason are copied into the event here; an interruption that comes later does not change
// an event already built.
std::shared_ptr<events::IEvent> SyncEventFactory::createSyncEndEvent() {
    return std::make_shared<engine::SyncEndEvent>(endStatus(), endReason());
}
void SyncEventFactory::setInterrupted(engine::EndReason given) {
    {
        // The reason is stored before the flag is raised, so a thread that sees the flag set by
        // this call also finds its reason. The overload without an argument raises the flag alone
        // and leaves a reason stored earlier in place.
        std::lock_guard guard(reasonLock);
        reason = std::move(given);
    }
    interrupted = true;
}
void SyncEventFactory::clearInterrupted() {
    // Dropping the reason along with the flag keeps the next run, if merely stopped, from
    // reporting the failure of this one.
    interrupted = false;
    std::lock_guard guard(reasonLock);
    reason = {};
}
engine::EndReason SyncEventFactory::endReason() const {
    std::lock_guard guard(reasonLock);
    return interrupted ? reason : engine::EndReason{};
}
std::shared_ptr<actions::EventEmitterAction>
SyncEventFactory::createSyncBeginAction(const ObserverList& observers) {
    return std::make_shared<actions::EventEmitterAction>(observers, createSyncBeginEvent());
}
std::shared_ptr<actions::EventEmitterAction>
SyncEventFactory::createSyncEndAction(const ObserverList& observers) {
    // The end event is built now, not when the action runs, so the action reports the outcome
    // known at this call. The creator is virtual, which lets NubiloEventFactory inherit both
    // action methods and still emit its own events.
    return std::make_shared<actions::EventEmitterAction>(observers, createSyncEndEvent());
}
std::shared_ptr<events::IEvent> SyncEventFactory::createSyncItemEvent(const std::string& id,
                                                                      std::int32_t status,
                                                                      const std::string& uri) {
    return std::make_shared<engine::SyncItemEvent>(id, status, uri);
}
std::shared_ptr<events::IEvent>
SyncEventFactory::createSyncItemEvent(const std::string& id, std::int32_t status,
                                      const std::string& uri, const std::string& deviceId) {
    return std::make_shared<engine::SyncItemEvent>(id, status, uri, deviceId);
}

} // namespace tvn::sync

namespace tvn::online {

void NubiloEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "status", std::to_string(status).c_str());
}

NubiloInfoEvent::NubiloInfoEvent(std::int32_t percent, std::int64_t bytesCompleted,
                                 std::int64_t bytesToTransfer, std::int64_t usedOnlineSpace,
                                 std::int64_t totalOnlineSpace, const std::u16string& fileName)
    : BasicEvent("online_backup_info"), percent(percent), bytesCompleted(bytesCompleted),
      bytesToTransfer(bytesToTransfer), usedOnlineSpace(usedOnlineSpace),
      totalOnlineSpace(totalOnlineSpace), fileName(fileName) {}

void NubiloInfoEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "percent", std::to_string(percent).c_str());
    tools::appendTextElement(&element, "bytesCompleted", std::to_string(bytesCompleted).c_str());
    tools::appendTextElement(&element, "bytesToTransfer", std::to_string(bytesToTransfer).c_str());
    tools::appendTextElement(&element, "usedOnlineSpace", std::to_string(usedOnlineSpace).c_str());
    tools::appendTextElement(&element, "totalOnlineSpace", std::to_string(totalOnlineSpace).c_str());
    // The name is held as UTF-16 and converted to UTF-8 for the XML, unlike the numbers above,
    // which are written as plain decimal text.
    tools::appendTextElement(&element, "fileName", tools::toUtf8(fileName).c_str());
}

// Adds to the error element handed in, so the path ends up beside the "code" child inside "error"
// and not directly under the event.
void NubiloFileFailedEvent::addToError(TiXmlElement& error) const {
    TiXmlElement failed("filefailed");
    tools::appendTextElement(&failed, "filepath", tools::toUtf8(filePath).c_str());
    error.InsertEndChild(failed);
}

std::shared_ptr<events::IEvent> NubiloEventFactory::createPreSyncBeginEvent() {
    return std::make_shared<OnlinePreSyncBeginEvent>();
}
std::shared_ptr<events::IEvent> NubiloEventFactory::createPreSyncInfoEvent(std::int32_t count) {
    return std::make_shared<OnlinePreSyncInfoEvent>(count);
}
std::shared_ptr<events::IEvent> NubiloEventFactory::createPreSyncEndEvent() {
    return std::make_shared<OnlinePreSyncEndEvent>();
}
std::shared_ptr<events::IEvent> NubiloEventFactory::createSyncBeginEvent() {
    return std::make_shared<NubiloBeginEvent>();
}
std::shared_ptr<events::IEvent> NubiloEventFactory::createSyncEndEvent() {
    // Passes on only the status, 0 or 1. A reason given to setInterrupted() stays in the factory
    // and does not appear in this vocabulary's end event.
    return std::make_shared<NubiloEndEvent>(endStatus());
}
std::shared_ptr<events::IEvent> NubiloEventFactory::createSyncItemEvent(const std::string& id,
                                                                        std::int32_t status,
                                                                        const std::string& uri) {
    return std::make_shared<NubiloItemEvent>(id, status, uri);
}
std::shared_ptr<events::IEvent>
NubiloEventFactory::createSyncItemEvent(const std::string& id, std::int32_t status,
                                        const std::string& uri, const std::string& deviceId) {
    return std::make_shared<NubiloItemEvent>(id, status, uri, deviceId);
}

} // namespace tvn::online
