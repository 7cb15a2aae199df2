/*
 * Runs restores and deletions through a started application and compares the events the host
 * receives with what is then on disk and in the store. The fixture backs up a small tree to the
 * end, installs the file system engines and keeps the id of "docs". Each test then acts on that id
 * and waits for the closing event before it looks at any result. The whole set runs once with a
 * plain profile and once with a protected one.
 */
#include "kessaro_adapter/app/restore_engines.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::app {
namespace {

using testing::countHolding;
using Texts = std::vector<std::string>;

// 2009-03-05 14:07:02 UTC.
constexpr std::int64_t kTime = 1236262022;

// A file that is missing gives -1, which can't equal kTime, so the comparison fails cleanly
// instead of reading an unset status.
std::int64_t modificationTime(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

// The restore's own events, each as its type and status; a count event that the host took
// before the next one replaced it is counted once.
Texts restoreEvents(const Texts& events) {
    // Only types starting with "copy_", "delete_" or "fs_" match, which drops events such as
    // "sync_end". An event of type "copy_end" with the status COMPLETE becomes "copy_end
    // COMPLETE".
    static const std::regex type("type=\"((copy|delete|fs)_[a-z]+)\"");
    static const std::regex status("<status>([A-Z_]+)</status>");
    Texts kept;
    for (const std::string& event : events) {
        std::smatch found;
        if (!std::regex_search(event, found, type))
            continue;
        // Taken out before the next search, which reuses the same match object and overwrites its
        // groups.
        std::string summary = found[1].str();
        if (std::regex_search(event, found, status))
            summary += " " + found[1].str();
        // Only neighbours are merged: two "copy_info" in a row count as one, but a second one
        // after another event would stay and fail the comparison.
        if (summary.ends_with("_info") && !kept.empty() && kept.back() == summary)
            continue;
        kept.push_back(summary);
    }
    return kept;
}

// A backup of "docs/a.txt", "docs/sub/b.txt" and "top.txt" in a started application, with
// the restore engines of the file system; the profile is protected by a password (its
// store ciphered) or not.
class RestoreFromTheStore : public testing::EngineApplicationTest,
                            public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startAndWait();
        for (const auto& [name, content] : {std::pair{"docs/a.txt", "alpha"}, std::pair{"docs/sub/b.txt", "beta"},
                                            std::pair{"top.txt", "top"}}) {
            source.Write(name, content);
            // The fixed time must be set before the backup reads the file; the restore test later
            // expects this same value on the copy.
            tools::FileSystemTools::setLastWriteTime(tools::toEnginePath(source.Narrow(name)), kTime);
        }
        // The parameter decides the password: true opens the profile with one, false with an empty
        // string.
        ASSERT_TRUE(testing::openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); },
            tools::toEnginePath(source.Narrow()), GetParam() ? u"a long secret" : u""));
        application().startManualSync();
        // The tests need the tree in the store, so the sync must have ended, and ended complete,
        // before a restore is asked for.
        ASSERT_EQ(countHolding(waitFor("sync_end"), "<status>COMPLETE</status>"), 1u);
        application().setRestoreEngineFactory(makeFileSystemRestoreEngines());
        docs = filedao::idFromTranslatedPath(tools::toEnginePath(source.Narrow("docs")));
    }

    std::u16string destination() const { return tools::toEnginePath(out.Narrow()); }

    tvn::testfiles::TemporaryFolder source;
    tvn::testfiles::TemporaryFolder out;
    std::string docs;
};

// Bool() supplies false and true, so each TEST_P below runs twice.
INSTANTIATE_TEST_SUITE_P(PlainAndProtected, RestoreFromTheStore, ::testing::Bool());

TEST_P(RestoreFromTheStore, TheSelectionIsRecreatedWithItsTimes) {
    application().copyIdListToUri({docs}, destination(), {}, false);
    // Six "fs_event" for four items: the two files each report COPYING and then COPIED, while the
    // folders "docs" and "sub" report COPIED alone.
    EXPECT_EQ(restoreEvents(waitFor("copy_end")),
              (Texts{"copy_prepare", "copy_info", "copy_begin", "fs_event COPIED", "fs_event COPYING",
                     "fs_event COPIED", "fs_event COPIED", "fs_event COPYING", "fs_event COPIED",
                     "copy_end COMPLETE"}));
    EXPECT_EQ(testfiles::ReadWholeFile(out.path() / "docs/a.txt"), "alpha");
    EXPECT_EQ(testfiles::ReadWholeFile(out.path() / "docs/sub/b.txt"), "beta");
    // "top.txt" was backed up too but lies outside the selected folder, so it must not appear.
    EXPECT_FALSE(testfiles::EntryExists(out.path() / "top.txt"));
    EXPECT_EQ(modificationTime(out.path() / "docs/a.txt"), kTime);
    EXPECT_EQ(modificationTime(out.path() / "docs/sub/b.txt"), kTime);
}

TEST_P(RestoreFromTheStore, AStoppedRestoreEndsInterruptedAndCopiesNothingMore) {
    // Held so that the stop arrives before the copying gets under way; without this the result
    // would depend on which thread is faster. open() then lets the queue run.
    holdMainQueue();
    application().copyIdToUri(docs, destination());
    application().stopRestore();
    open();
    // The begin and end events still come, but no "fs_event" stands between them.
    EXPECT_EQ(restoreEvents(waitFor("copy_end")), (Texts{"copy_prepare", "copy_begin", "copy_end INTERRUPTED"}));
    EXPECT_FALSE(testfiles::EntryExists(out.path() / "docs"));
}

TEST_P(RestoreFromTheStore, ADeletionEmptiesTheFolderBeforeTheFolderInTheStoreThenThePlainCopy) {
    application().deleteItemFromApplication(docs);
    // Each item in the store, then in the plain copy, which holds nothing.
    const Texts each{"fs_event DELETED", "fs_event FILE_NOT_FOUND"};
    // Four items with two events each, between two opening events and one closing event, make 11
    // in all.
    Texts expected{"delete_info", "delete_begin"};
    for (int item = 0; item < 4; ++item)
        expected.insert(expected.end(), each.begin(), each.end());
    expected.push_back("delete_end");
    const Texts events = waitFor("delete_end");
    EXPECT_EQ(restoreEvents(events), expected);
    std::vector<std::string> deleted;
    for (const std::string& event : events) {
        // Cut from "<uri>" on, so the names below are looked for in the item's address and what
        // follows it, not in earlier parts of the event. FILE_NOT_FOUND events don't hold
        // "DELETED" and are passed over.
        if (event.find("DELETED") != std::string::npos)
            deleted.push_back(event.substr(event.find("<uri>")));
    }
    ASSERT_EQ(deleted.size(), 4u);
    EXPECT_NE(deleted[0].find("a.txt"), std::string::npos);
    EXPECT_NE(deleted[1].find("b.txt"), std::string::npos);
    EXPECT_NE(deleted[2].find("sub"), std::string::npos);
    // The other addresses lead through "docs" as well; the "<" after it pins the match to an
    // address that ends there, so the top folder has to come last.
    EXPECT_NE(deleted[3].find("docs<"), std::string::npos);
    EXPECT_EQ(application().getDaoById(u"SPFS")->findById(docs), nullptr);
}

} // namespace
} // namespace tvn::app
