#include "kessaro_adapter/sync_engine/backup_actions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/time_helpers.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::backup {

using engine::SyncItem;

namespace {

void require(bool holds, const char* message) {
    if (!holds)
        throw std::invalid_argument(message);
}

// Codes of a failure that no later item can escape: the backup's disk is full or read-only.
bool endsTheRun(int code) {
    return code == 28 || code == 30;
}

// Gives the copies of the host's folders the folders' times, once the files put in them
// have changed theirs: a restore then gives the folders back as they were. Only a copy that
// is a folder on the disk itself is stamped (a catalogue's folders are rows).
class FolderTimesAction : public actions::IAction {
public:
    FolderTimesAction(std::vector<std::pair<std::string, std::u16string>> folders,
                      engine::SyncDaos daos)
        : folders(std::move(folders)), daos(std::move(daos)) {}
    void execute() override {
        for (const auto& [id, hostPath] : folders) {
            try {
                stamp(id, hostPath);
            } catch (const std::exception& failure) {
                dbg::startLogLine("Folder time not kept") << " = " << failure.what();
            }
        }
    }

private:
    void stamp(const std::string& id, const std::u16string& hostPath) {
        const auto copy = std::dynamic_pointer_cast<filedao::Folder>(daos.snapshotDao->findById(id));
        if (!copy)
            return;
        struct stat host {};
        struct stat target {};
        const std::string nativeCopy = tools::toNativePath(copy->getPath());
        if (::stat(tools::toNativePath(hostPath).c_str(), &host) != 0 || !S_ISDIR(host.st_mode) ||
            ::lstat(nativeCopy.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return;
        // A copy that has its folder's time already is not written to again.
        if (target.st_mtim.tv_sec == host.st_mtim.tv_sec &&
            target.st_mtim.tv_nsec == host.st_mtim.tv_nsec)
            return;
        const timespec times[2] = {host.st_atim, host.st_mtim};
        ::utimensat(AT_FDCWD, nativeCopy.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    std::vector<std::pair<std::string, std::u16string>> folders;
    engine::SyncDaos daos;
};

} // namespace

std::shared_ptr<actions::IAction>
BackupActionFactory::createFinishingAction(const std::vector<SyncItem>& items,
                                           const engine::SyncDaos& daos) {
    if (!daos.snapshotDao)
        return nullptr;
    std::vector<std::pair<std::string, std::u16string>> folders;
    for (const SyncItem& item : items) {
        const auto* folder = filedao::objectAs<filedao::Folder>(item.host.get());
        if (folder != nullptr && !item.nameClash)
            folders.emplace_back(item.host->getId(), folder->getPath());
    }
    if (folders.empty())
        return nullptr;
    return std::make_shared<FolderTimesAction>(std::move(folders), daos);
}

BackupActionFactory::BackupActionFactory(std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                                         bool fileVerification, std::int32_t verificationRetry)
    : eventFactory(std::move(eventFactory)), fileVerification(fileVerification),
      verificationRetry(verificationRetry) {}

std::shared_ptr<engine::ISyncAction>
BackupActionFactory::createAction(const SyncItem& item,
                                  std::shared_ptr<events::EventQueue> eventQueue,
                                  const engine::SyncDaos& daos) {
    if (item.host && !item.snapshot)
        return std::make_shared<BackupAction10>(eventQueue, eventFactory, item, daos,
                                                fileVerification, verificationRetry);
    if (!item.host && item.snapshot)
        return std::make_shared<BackupAction01>(eventQueue, eventFactory, item, daos);
    if (item.host && item.snapshot)
        return std::make_shared<BackupAction11>(eventQueue, eventFactory, item, daos,
                                                fileVerification, verificationRetry);
    return nullptr;
}

BackupAction01::BackupAction01(std::shared_ptr<events::EventQueue> eventQueue,
                               std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                               const SyncItem& item, const engine::SyncDaos& daos)
    : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), item, daos, false, 0) {
    require(!item.host, "SyncItem host must be null");
    require(item.snapshot != nullptr, "SyncItem snapshot must not be null");
}

void BackupAction01::execute() {
    const std::string uri = item.snapshot->getUri();
    const std::string id = daos.snapshotDao->getFullId(item.snapshot->getId());
    emitSyncItemEvent(id, engine::NOP, uri);
}

namespace {

// Runs the copy until it passes its digest check or the retries are spent; the first
// attempt always runs. Each failed check is reported; returns how many failed.
int copyWithRetries(std::int32_t verificationRetry, const std::function<void()>& copy,
                    const std::function<void()>& onCheckFailed) {
    int failures = 0;
    bool done = false;
    do {
        try {
            copy();
            done = true;
        } catch (const dao::ConveyorCheckException&) {
            onCheckFailed();
            ++failures;
        }
    } while (!done && failures < verificationRetry);
    return failures;
}

// Whether a filter of the host's rule refuses the item. The item's properties are only
// gathered for a rule that has filters: most backups have none.
bool filteredOut(filedao::IFileDao& host, const dao::BusinessObject& item) {
    const auto rule = host.getSyncRule();
    if (!rule || rule->getFilters().empty()) {
        // A folder that may not be read fails here all the same, before it is reported as
        // being backed up; loading any other folder asks nothing of the disk.
        if (const auto folder = std::dynamic_pointer_cast<filedao::Folder>(item))
            folder->isLoaded();
        return false;
    }
    const std::string& itemId = item->getId();
    TiXmlElement properties("");
    host.toXml(itemId, properties);
    const dao::FileAttributeMap attributes = tools::readChildMap(&properties);
    for (const auto& filter : rule->getFilters()) {
        if (filter && !filter->accept(attributes))
            return true;
    }
    return false;
}

} // namespace

BackupAction10::BackupAction10(std::shared_ptr<events::EventQueue> eventQueue,
                               std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                               const SyncItem& item, const engine::SyncDaos& daos,
                               bool fileVerification, std::int32_t verificationRetry)
    : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), item, daos,
                         fileVerification, verificationRetry) {
    require(item.host != nullptr, "SyncItem host must not be null");
    require(!item.snapshot, "SyncItem snapshot must be null");
}

void BackupAction10::execute() {
    const std::string id = daos.hostDao->getFullId(item.host->getId());
    const std::string uri = item.host->getUri();
    try {
        if (filteredOut(*daos.hostDao, item.host)) {
            emitSyncItemEvent(id, engine::FILTERED, uri);
            return;
        }
        emitSyncItemEvent(id, engine::BACKINGUP, uri);
        auto conveyor = std::make_shared<dao::Conveyor>(
            daos.hostDao->getOperator(), daos.snapshotDao->getOperator(), fileVerification);
        const int failures = copyWithRetries(
            verificationRetry, [&] { daos.snapshotDao->createItem(item.host, conveyor); },
            [&] { pushFailure(id, engine::ERROR_HASH, uri); });
        if (fileVerification && failures > 0 && failures >= verificationRetry)
            pushFailure(id, engine::ERROR_HASH_EXCEEDED, uri);
        else
            emitSyncItemEvent(id, engine::BACKEDUP, uri);
    } catch (const tools::SerializableException& e) {
        // A full or read-only disk fails every later item too: the engine reports this one
        // and withdraws the rest of its run.
        if (endsTheRun(e.getCode()))
            throw;
        dbg::CallTracer tracer("tvn::backup::BackupAction10::execute");
        dbg::startLogLine("e.what()") << " = " << e.what();
        pushFailure(id, engine::ERROR, uri);
        tools::sleep(100);
    } catch (const std::exception& e) {
        // Whatever fails (a filter included) fails this file only, and the host is told.
        dbg::startLogLine("e.what()") << " = " << e.what();
        pushFailure(id, engine::ERROR, uri);
    }
}

BackupAction11::BackupAction11(std::shared_ptr<events::EventQueue> eventQueue,
                               std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                               const SyncItem& item, const engine::SyncDaos& daos,
                               bool fileVerification, std::int32_t verificationRetry)
    : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), item, daos,
                         fileVerification, verificationRetry) {
    require(item.host != nullptr, "SyncItem host must not be null");
    require(item.snapshot != nullptr, "SyncItem snapshot must not be null");
}

void BackupAction11::execute() {
    const std::string id = daos.hostDao->getFullId(item.host->getId());
    const std::string uri = item.host->getUri();
    if (item.host->isSame(item.snapshot)) {
        emitSyncItemEvent(id, engine::NOP, uri);
        return;
    }
    // Only a changed file's events name its copy; an unchanged one is not looked up.
    const std::string deviceId = daos.snapshotDao->getFullId(item.snapshot->getId());
    emitSyncItemEvent(id, engine::UPDATING, uri, deviceId);
    auto conveyor = std::make_shared<dao::Conveyor>(daos.hostDao->getOperator(),
                                                    daos.snapshotDao->getOperator(),
                                                    fileVerification);
    const int failures = copyWithRetries(
        verificationRetry, [&] { daos.snapshotDao->updateItem(item.host, item.snapshot, conveyor); },
        [&] { pushFailure(id, engine::ERROR_HASH, uri); });
    if (fileVerification && failures > 0 && failures >= verificationRetry)
        pushFailure(id, engine::ERROR_HASH_EXCEEDED, uri);
    else
        emitSyncItemEvent(id, engine::UPDATED, uri, deviceId);
}

} // namespace tvn::backup
