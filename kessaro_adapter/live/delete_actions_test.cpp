/*
 * Runs one delete action over several stores that hold copies of the same file, then checks the
 * reported events and what is left on disk. The fixture writes src/a.txt to the backup store and
 * to three device folders. Each test wraps some of these folders in daos, hands them to one action
 * and expects the events in the order of the stores.
 */
#include "kessaro_adapter/live/delete_actions.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/device_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/live/test_support/restore_store.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::restore::basicfs {
namespace {

using Texts = std::vector<std::string>;
using DaoList = std::vector<std::shared_ptr<filedao::IFileDao>>;

// A disk that refuses every removal, as one whose folder may not be written.
class RefusingDriver : public diskfiledao::DiskFileDriver {
public:
    bool removeFile(const std::u16string& path) override {
        throw tools::FileException("Failed to remove file", path, tools::kAccessDenied);
    }
};

class DeleteActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup.backedUpFile("src/a.txt", "alpha", 0);
        for (const char* copy : {"first", "second", "third"})
            setup.disk.file(std::string(copy) + "/D/src/a.txt", "alpha");
    }

    // A driver passed in is given to the dao for its disk access, which is how a test makes a
    // single store fail.
    std::shared_ptr<filedao::IFileDao> copyAt(const char* base, const char16_t* id,
                                              std::shared_ptr<drivers::IFileDriver> driver = nullptr) {
        const auto rule = dao::testing::DiskTree::rule({u"D:/src"}, {});
        const std::u16string path = u"D:/" + tools::fromUtf8(base);
        std::shared_ptr<filedao::IFileDao> dao =
            driver ? std::make_shared<diskfiledao::DeviceFileDao>(path, id, rule, std::move(driver))
                   : std::make_shared<diskfiledao::DeviceFileDao>(path, id, rule, false, nullptr);
        dao->getChildren("");
        return dao;
    }

    // Drains the events the action left, so a second call in the same test does not see those of
    // the first.
    Texts deleteFrom(const DaoList& daos) {
        DeleteFileAction(setup.events, setup.item("src/a.txt"), daos).execute();
        return setup.drainSummaries();
    }

    // Looks at the disk itself and not through a dao, so it shows what happened whatever the
    // events say.
    bool holds(const char* base) { return testfiles::EntryExists(setup.disk.native(std::string(base) + "/D/src/a.txt")); }

    testing::RestoreStore setup;
};

TEST_F(DeleteActionTest, EachStoreReportsWhetherItHeldTheItem) {
    std::filesystem::remove(setup.disk.native("second/D/src/a.txt"));
    EXPECT_EQ(deleteFrom({copyAt("first", u"ONE"), copyAt("second", u"TWO"), copyAt("third", u"THREE")}),
              (Texts{"fs_event DELETED a.txt", "fs_event FILE_NOT_FOUND", "fs_event DELETED a.txt"}));
    EXPECT_FALSE(holds("first"));
    EXPECT_FALSE(holds("third"));
    // The store the item was read from deletes it without a search; no store, no event.
    EXPECT_EQ(deleteFrom({}), Texts{});
    // The store's own copy is still there, as the first call named only the device folders.
    EXPECT_EQ(deleteFrom({setup.store}), Texts{"fs_event DELETED a.txt"});
    EXPECT_FALSE(holds("store"));
}

TEST_F(DeleteActionTest, AStoreThatFailsIsReportedAndTheOthersStillDelete) {
    const auto refusing = copyAt("first", u"ONE", std::make_shared<RefusingDriver>());
    // The refusing store comes first, so the deletion in the second shows that the action went on
    // after the exception.
    const Texts events = deleteFrom({refusing, copyAt("second", u"TWO")});
    EXPECT_EQ(events, (Texts{"exception", "fs_event DELETED a.txt"}));
    EXPECT_TRUE(holds("first"));
    EXPECT_FALSE(holds("second"));
}

} // namespace
} // namespace tvn::restore::basicfs
