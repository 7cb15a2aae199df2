#include "kessaro_adapter/engine/operator_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn::filedao {
namespace {

class RecordingTransaction : public drivers::ITransaction {
public:
    RecordingTransaction(std::vector<std::string>& log, std::string name, bool failCommit)
        : log(log), name(std::move(name)), failCommit(failCommit) {}
    void begin() override { log.push_back("begin " + name); }
    void rollback() override { log.push_back("rollback " + name); }
    void commit() override {
        if (failCommit)
            throw std::runtime_error("commit failed");
        log.push_back("commit " + name);
    }

private:
    std::vector<std::string>& log;
    std::string name;
    bool failCommit;
};

class FakeDriver : public drivers::ITransactionalDriver {
public:
    FakeDriver(std::vector<std::string>& log, std::string name, bool transactional,
               bool failCommit = false)
        : log(log), name(std::move(name)), transactional(transactional), failCommit(failCommit) {}
    bool isTransactional() const override { return transactional; }
    std::shared_ptr<drivers::ITransaction> beginTransaction() override {
        // The disk driver refuses transactions; only a transactional driver answers.
        if (!transactional)
            throw std::logic_error("Transaction not supported, bad driver");
        return std::make_shared<RecordingTransaction>(log, name, failCommit);
    }

private:
    std::vector<std::string>& log;
    std::string name;
    bool transactional;
    bool failCommit;
};

TEST(OperatorRegistry, KeepsOnlyTransactionalDriversAndOpensOneTransactionEach) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto catalogue = std::make_shared<FakeDriver>(log, "catalogue", true);
    auto disk = std::make_shared<FakeDriver>(log, "disk", false);
    registry.add(catalogue);
    registry.add(disk);
    EXPECT_EQ(registry.driverCount(), 1u);

    registry.beginAll();
    registry.beginAll(); // no nesting
    EXPECT_EQ(registry.openCount(), 1u);
    registry.commitAll();
    registry.commitAll(); // nothing open
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "commit catalogue"}));
}

TEST(OperatorRegistry, FailedCommitKeepsTheRestOpenForTheRollback) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    registry.add(std::make_shared<FakeDriver>(log, "a", true, true));
    registry.add(std::make_shared<FakeDriver>(log, "b", true));
    registry.beginAll();
    EXPECT_THROW(registry.commitAll(), std::runtime_error);
    EXPECT_EQ(registry.openCount(), 2u);
    registry.clearAll();
    EXPECT_EQ(registry.openCount(), 0u);
    EXPECT_EQ(registry.driverCount(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "begin b", "rollback a", "rollback b"}));
}

TEST(OperatorRegistry, RemoveTakesEveryEntryOfTheDriver) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto driver = std::make_shared<FakeDriver>(log, "a", true);
    registry.add(driver);
    registry.add(driver);
    registry.remove(driver);
    EXPECT_EQ(registry.driverCount(), 0u);
}

// Two holders of one catalogue driver: it gets one transaction, and stays listed until the
// second holder lets it go.
TEST(OperatorRegistry, ASharedDriverOpensOneTransactionAndStaysUntilItsLastHolderGoes) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto shared = std::make_shared<FakeDriver>(log, "a", true);
    registry.add(shared);
    registry.add(shared);
    registry.beginAll();
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "commit a"}));
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 1u);
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 0u);
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 0u);
}

} // namespace
} // namespace tvn::filedao
