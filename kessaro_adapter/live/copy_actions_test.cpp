/*
 * Runs the file and folder copy actions against a small store on disk and checks both what they
 * leave on disk and which events they queue. Each TEST_P runs twice: with false on the store as
 * set up, with true on the same store reopened through StreamingDriver. A test goes through run,
 * which builds the action and turns its exception into false, so the cause of a failure shows only
 * in the event summaries. Cases within a test share one event queue, so it is drained between
 * them. The plain TEST at the end checks getFirstComponentBelow alone.
 */
#include "kessaro_adapter/live/copy_actions.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/live/test_support/restore_store.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"

namespace tvn::restore::basicfs {
namespace {

using Texts = std::vector<std::string>;
using testing::RestoreStore;

constexpr std::int64_t kTime = 1236262022;

// Gives a little of the content, then fails with the code.
class BreakingStream : public dao::IInputStream {
public:
    BreakingStream(std::shared_ptr<dao::IInputStream> real, int code) : real(std::move(real)), code(code) {}
    // The first call passes on two bytes at most, whatever was asked for, and the next one throws.
    // For "alpha" the reader gets "al" and then the failure, so the copy breaks with content
    // already read.
    std::streamsize read(char* buffer, std::streamsize count) override {
        if (given)
            throw tools::FileException("Failed to read source", code);
        given = true;
        return real->read(buffer, std::min<std::streamsize>(count, 2));
    }
    // The full size is still reported, so nothing tells the reader beforehand that the content
    // will stop short.
    std::uint64_t getSize() override { return real->getSize(); }

private:
    std::shared_ptr<dao::IInputStream> real;
    int code;
    bool given = false;
};

// A store driver that can only stream, as a ciphered store's, and whose streams may break.
class StreamingDriver : public diskfiledao::DiskFileDriver {
public:
    // The flags go by position and only the second is true, so keep their order if one is added or
    // changed.
    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override {
        return std::make_shared<drivers::DriverCapabilities>(false, true, false, false);
    }
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override {
        auto real = DiskFileDriver::openInputStream(path);
        // Looked up at each open, so a test can change breakWith between copies on one driver.
        // Zero means an unbroken stream and so cannot serve as a failure code.
        if (breakWith == 0)
            return real;
        return std::make_shared<BreakingStream>(real, breakWith);
    }
    int breakWith = 0;
};

// The restore's item actions run over a store whose driver copies directly or streams.
class CopyActionTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The file is backed up before the store is reopened, so both variants start from the same
        // stored copy.
        setup.backedUpFile("src/docs/a.txt", "alpha", kTime);
        if (GetParam())
            setup.store = setup.reopen(driver);
    }

    std::string out(const std::string& relative = "") const { return setup.disk.native("out/" + relative); }

    // Runs the action of the item; false when it failed.
    template <typename Action>
    bool run(const dao::BusinessObject& item, const std::string& target, const std::u16string& parent) {
        Action action(setup.events, item, setup.store, target, parent);
        try {
            action.execute();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool copyFile(const dao::BusinessObject& item) {
        return run<CopyFileToUri>(item, out(), u"D:/store/D/src");
    }

    // Kept by the fixture as well as handed to the store, so that a test can still set breakWith
    // once the store is open. With the parameter false it is created but not plugged in.
    std::shared_ptr<StreamingDriver> driver = std::make_shared<StreamingDriver>();
    RestoreStore setup;
};

INSTANTIATE_TEST_SUITE_P(DirectAndStream, CopyActionTest, ::testing::Bool());

TEST_P(CopyActionTest, AnItemThatWouldLandOutsideTheChosenFolderIsRefused) {
    struct Case {
        const char16_t* name;
        const char16_t* path;
    };
    // The first five pair a bad name with a good path, the last four a good name with a bad path,
    // so checking only one of the two would not pass. Joined unchecked, "../../escape.txt" in
    // out/docs would land at escape.txt beside out.
    const Case cases[] = {
        {u"..", u"D:/store/D/src/docs/a.txt"},
        {u".", u"D:/store/D/src/docs/a.txt"},
        {u"", u"D:/store/D/src/docs/a.txt"},
        {u"../../escape.txt", u"D:/store/D/src/docs/a.txt"},
        {u"..\\..\\escape.txt", u"D:/store/D/src/docs/a.txt"},
        {u"a.txt", u"D:/store/D/src/../../../../../escape.txt"},
        {u"a.txt", u"D:/store/D/src/docs/../../../../x/a.txt"},
        {u"a.txt", u"D:/elsewhere/a.txt"},
        {u"a.txt", u"D:/store"},
    };
    for (const Case& crafted : cases) {
        SCOPED_TRACE(tools::toUtf8(crafted.name) + " at " + tools::toUtf8(crafted.path));
        auto file = std::make_shared<filedao::File>(crafted.name, setup.store.get(), "CRAFTED", crafted.path);
        auto folder = std::make_shared<filedao::Folder>(crafted.name, setup.store.get(), "CRAFTED", crafted.path);
        EXPECT_FALSE(copyFile(file));
        EXPECT_FALSE(run<CopyFolderToUri>(folder, out(), u"D:/store/D/src"));
        // No COPYING comes first: these items are refused before any copy is announced. One event
        // is for the file, the other for the folder.
        EXPECT_EQ(setup.drainSummaries(), (Texts{"fs_event NOT_COPIED", "fs_event NOT_COPIED"}));
    }
    // Not even the chosen folder may be created for a refused item.
    EXPECT_FALSE(testfiles::EntryExists(out()));
    EXPECT_FALSE(testfiles::EntryExists(setup.disk.native("escape.txt")));
    EXPECT_FALSE(testfiles::EntryExists(setup.disk.native("x")));
}

TEST_P(CopyActionTest, TheTargetIsTheSelectionRecreatedBelowTheChosenFolder) {
    const auto file = setup.item("src/docs/a.txt");
    struct Case {
        std::string base;
        std::u16string selectedParent;
        std::string expected;
    };
    const Case cases[] = {
        // The selection's parent is cut, component by component.
        {out(), u"D:/store/D/src", out("docs/a.txt")},
        {out(), u"D:/store/D/src/docs", out("a.txt")},
        // Selected in the store's top: the whole path below the store.
        {out(), u"D:/store", out("D/src/docs/a.txt")},
        // A chosen folder that holds the cut's text keeps it.
        {out("D/src"), u"D:/store/D/src", out("D/src/docs/a.txt")},
        // No chosen folder: back to the item's own place.
        {"", u"D:/store/D/src", setup.disk.native("src/docs/a.txt")},
    };
    for (const Case& place : cases) {
        SCOPED_TRACE(place.expected);
        // Without this the last case, which restores to the item's own place, could read an
        // "alpha" that was there already. Removing a file that is already gone is no error, so the
        // later rounds pass here too.
        std::filesystem::remove(setup.disk.native("src/docs/a.txt"));
        ASSERT_TRUE(run<CopyFileToUri>(file, place.base, place.selectedParent));
        EXPECT_EQ(testfiles::ReadWholeFile(place.expected), "alpha");
        setup.drainEvents();
    }
    // The file bears the name the store gives the item.
    auto renamed = std::make_shared<filedao::File>(u"renamed.txt", setup.store.get(), "RENAMED",
                                                   u"D:/store/D/src/docs/a.txt");
    // Only the last component is replaced: the content still comes from the stored docs/a.txt,
    // while the target becomes docs/renamed.txt.
    ASSERT_TRUE(copyFile(renamed));
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/renamed.txt")), "alpha");
}

TEST_P(CopyActionTest, ALinkAtTheTargetIsReplacedAndALinkOnTheWayIsRefused) {
    testfiles::WriteWholeFile(setup.disk.native("victim.txt"), "victim");
    std::filesystem::create_directories(out("docs"));
    std::filesystem::create_symlink(setup.disk.native("victim.txt"), out("docs/a.txt"));
    ASSERT_TRUE(copyFile(setup.item("src/docs/a.txt")));
    // is_symlink looks at the entry itself and does not follow it. Together with the unchanged
    // victim.txt below, this shows that the link was replaced, not written through.
    EXPECT_FALSE(std::filesystem::is_symlink(out("docs/a.txt")));
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "alpha");
    EXPECT_EQ(testfiles::ReadWholeFile(setup.disk.native("victim.txt")), "victim");
    setup.drainEvents();

    std::filesystem::remove_all(out("docs"));
    std::filesystem::create_directories(setup.disk.native("outside"));
    // Now the link stands for a folder on the file's way, so following it would put a.txt into
    // outside.
    std::filesystem::create_symlink(setup.disk.native("outside"), out("docs"));
    EXPECT_FALSE(copyFile(setup.item("src/docs/a.txt")));
    // For the folder action the link is the target itself, and it is refused as well, not replaced
    // as a file's target is.
    EXPECT_FALSE(run<CopyFolderToUri>(setup.item("src/docs"), out(), u"D:/store/D/src"));
    // Unlike a crafted name, the link is met only after the file's COPYING event has been queued;
    // the folder reports its failure alone.
    EXPECT_EQ(setup.drainSummaries(),
              (Texts{"fs_event COPYING a.txt", "fs_event NOT_COPIED a.txt", "fs_event NOT_COPIED docs"}));
    EXPECT_FALSE(testfiles::EntryExists(setup.disk.native("outside/a.txt")));
}

TEST_P(CopyActionTest, AFullDiskLeavesTheExistingTargetAsItWasAndReportsNotCopied) {
    testfiles::WriteWholeFile(out("docs/a.txt"), "precious");
    const auto file = setup.item("src/docs/a.txt");
    // The result is dropped on purpose: the item is used once here, before the fork and outside
    // the child's limit.
    file->getName();
    // The limit is the child's alone: the test process writes on as before.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Two bytes are fewer than the five of "alpha", so the write cannot complete.
        testfiles::FileSizeLimit limit(2);
        const bool copied = copyFile(file);
        // Expectations that fail in the child would not reach the parent's results, so the verdict
        // travels as the exit code. Leaving with _exit skips destructors and exit handlers, so the
        // child does not tear down the fixture that the parent still uses.
        const Texts events = setup.drainSummaries();
        ::_exit(!copied && events == Texts{"fs_event COPYING a.txt", "fs_event NOT_COPIED a.txt"} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal counts as a failure too, as WEXITSTATUS has meaning only after a
    // normal exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "precious");
    // Exactly one entry means that the failed copy left no temporary file beside the target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out("docs")))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_P(CopyActionTest, AFailureInTheCopyIsReportedByItsCauseAndKeepsTheTarget) {
    testfiles::WriteWholeFile(out("docs/a.txt"), "precious");
    const auto file = setup.item("src/docs/a.txt");
    // Only the true variant reads through the driver, so breakWith would change nothing in the
    // other.
    if (GetParam()) {
        // A stream that breaks half way, on a full disk or otherwise.
        for (const int code : {tools::kDiskFull, tools::kInputOutputFailure}) {
            driver->breakWith = code;
            EXPECT_FALSE(copyFile(file));
            // Both codes must end in the same NOT_COPIED; only a missing source, below, is
            // reported differently.
            EXPECT_EQ(setup.drainSummaries(), (Texts{"fs_event COPYING a.txt", "fs_event NOT_COPIED a.txt"}));
            EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "precious");
        }
        // Streams are whole again, so the next failure can come only from the missing stored file.
        driver->breakWith = 0;
    }
    // A stored copy that is gone is not found.
    std::filesystem::remove(setup.disk.native("store/D/src/docs/a.txt"));
    // The item was fetched while its stored copy existed, so the copy is announced first and fails
    // afterwards.
    EXPECT_FALSE(copyFile(file));
    EXPECT_EQ(setup.drainSummaries(), (Texts{"fs_event COPYING a.txt", "fs_event FILE_NOT_FOUND a.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "precious");
}

TEST(FirstComponentBelow, IsTheComponentRightBelowTheBaseOrNothing) {
    struct Case {
        const char16_t* base;
        const char16_t* path;
        const char16_t* expected;
    };
    // "E:/rest" is a prefix of "E:/restore/C" as text but ends inside a component, so it gives
    // nothing, as does a path equal to its base. An empty base yields the path's own first
    // component.
    const Case cases[] = {
        {u"E:/restore", u"E:/restore/C/Users/docs/a.txt", u"C"},
        {u"E:/restore/", u"E:/restore/C/Users", u"C"},
        {u"E:\\restore", u"E:/restore/C", u"C"},
        {u"", u"C/Users", u"C"},
        {u"E:/restore", u"E:/restore", u""},
        {u"E:/restore", u"E:/other/C", u""},
        {u"E:/rest", u"E:/restore/C", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getFirstComponentBelow(c.base, c.path), c.expected) << tools::toUtf8(c.path);
}

} // namespace
} // namespace tvn::restore::basicfs
