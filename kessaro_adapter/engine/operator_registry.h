#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// The process-wide list of drivers that keep transactions (the device catalogue), so that
// the transaction markers of a backup open and close one transaction on each of them.
namespace tvn::drivers {

class ITransaction {
public:
    virtual ~ITransaction() = default;
    virtual void begin() = 0;
    virtual void rollback() = 0;
    virtual void commit() = 0;
};

// What the registry needs of a driver; the file drivers implement it.
class ITransactionalDriver {
public:
    virtual ~ITransactionalDriver() = default;
    virtual bool isTransactional() const = 0;
    virtual std::shared_ptr<ITransaction> beginTransaction() = 0;
};

} // namespace tvn::drivers

namespace tvn::filedao {

// Locked: operators are built and destroyed on any thread while the action thread walks
// the lists.
class OperatorRegistry {
public:
    // Keeps only transactional drivers.
    void add(const std::shared_ptr<drivers::ITransactionalDriver>& driver);
    // Takes every entry of the driver.
    void remove(const std::shared_ptr<drivers::ITransactionalDriver>& driver);
    // Takes one entry of the driver: a driver shared by several holders stays listed
    // until the last of them lets it go.
    void release(const std::shared_ptr<drivers::ITransactionalDriver>& driver);
    // Opens one transaction per driver, however often it is listed, unless some are open
    // already (no nesting), and a flush group (platform/files/replacing_file.h) for the
    // files the group writes.
    void beginAll();
    // Flushes the group's files before any transaction commits, so a catalogue never
    // records a file a power cut could take; a flush that fails commits nothing and keeps
    // every transaction open (a FileException).
    void commitAll();
    // The end of one group of a run that goes on (the transacted engine's markers between
    // its groups): commits as commitAll does. With no transaction to commit nothing records
    // the group's files yet, so they stay in the open flush group for the next commit or the
    // run's last one, until the group holds kFilesFlushedTogether: a run whose groups each
    // place a few files waits for the disk once, not once per group, and a power cut can
    // take at most about as many copies as one group of the run could place.
    void commitBetweenGroups();
    static constexpr std::size_t kFilesFlushedTogether = 1000;
    // Flushes what the group wrote as well as it can, then rolls back.
    void rollbackAll();
    // Rolls back and forgets every driver.
    void clearAll();
    std::size_t driverCount() const;
    std::size_t openCount() const;

private:
    enum class Ending { Commit, Rollback };
    void endAll(Ending ending);

    mutable std::recursive_mutex lock;
    std::vector<std::shared_ptr<drivers::ITransactionalDriver>> drivers;
    std::vector<std::shared_ptr<drivers::ITransaction>> open;
};

OperatorRegistry& getOperatorRegistry();

} // namespace tvn::filedao
