#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "testing/files/scoped_environment.h"

namespace tvn::restore::testing {

// A backup store "SPFS" on the fake machine's drive D: (base D:/store, revisions area
// D:/revisions), whose files are laid where the store keeps them, and the queues a
// restore runs on. Times are UTC.
class RestoreStore {
public:
    RestoreStore();

    // The backed-up copy of the PC's file "D:/<relative>", with that modification time.
    void backedUpFile(const std::string& relative, const std::string& content, std::int64_t seconds);
    // A stored earlier version of that file, made at that time.
    void revision(const std::string& relative, const std::string& content, std::int64_t seconds);
    // The store's object of the PC's "D:/<relative>" (a file or a folder).
    dao::BusinessObject item(const std::string& relative);
    // A fresh store over the same folders, as a profile opened again would have; over the
    // given driver when there is one.
    std::shared_ptr<diskfiledao::VersionnedDeviceFileDao>
    reopen(std::shared_ptr<drivers::IFileDriver> driver = nullptr);

    // Runs every queued action, those they queue included, as the action thread does: a
    // failure becomes an "exception" event.
    void runQueued();
    // The events queued so far, as XML, oldest first.
    std::vector<std::string> drainEvents();
    // Each event's type and, where it has them, its status and the last component of its uri.
    std::vector<std::string> drainSummaries();
    static std::string summaryOf(const std::string& xml);

    // Destroyed after the environment is given back: the time zone is read again then.
    struct TimeZoneReread {
        ~TimeZoneReread();
    } timeZoneReread;
    testfiles::ScopedEnvironment environment;
    dao::testing::DiskTree disk;
    std::shared_ptr<diskfiledao::VersionnedDeviceFileDao> store;
    std::shared_ptr<events::EventQueue> events = std::make_shared<events::EventQueue>();
    std::shared_ptr<actions::ActionQueue> actions = std::make_shared<actions::ActionQueue>();
};

} // namespace tvn::restore::testing
