#include "kessaro_adapter/app/migration_action.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

namespace fs = std::filesystem;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;

std::vector<std::string> typesOf(const std::vector<std::shared_ptr<events::IEvent>>& events) {
    std::vector<std::string> types;
    for (const auto& event : events)
        types.push_back(event->getType());
    return types;
}

// An application folder with an old ".tvnData" and a data folder beside it.
class MigrationActionTest : public ::testing::Test {
protected:
    // The old layout may lie on another file system than the data folder.
    void writeOldLayout(const fs::path& applicationFolder) {
        application = applicationFolder;
        const fs::path old = application / ".tvnData";
        WriteWholeFile(old / "snapshot/a.doc.current", "working copy");
        WriteWholeFile(old / "snapshot/sub/b.current", "working copy");
        WriteWholeFile(old / "snapshot/c.doc", "revision");
        WriteWholeFile(old / "snapshot/x.concurrent", "revision");
        WriteWholeFile(old / "revisions/older.doc", "older layout");
        WriteWholeFile(old / "tvnb.dat", "tvnb");
        WriteWholeFile(old / "tvnOptions.xml", "<profile/>");
        WriteWholeFile(data / "Music/song.mp3", "music");
        WriteWholeFile(data / "notes.txt", "notes");
        WriteWholeFile(data / "Other/tvnOptions.xml", "<profile/>");
        WriteWholeFile(data / "Default/.FILES/kept.doc", "revisions already in place");
    }

    void migrate(MigrationAction::OptionsImport import = {}) {
        if (!import)
            import = [this](const std::u16string& file) { imported = file; };
        auto action = std::make_shared<MigrationAction>(
            queue, tools::fromUtf8(application.string()), wide(data / "Default/.FILES"),
            wide(data), wide(data / "Default"), wide(data / "Default/FILES"), u"Default",
            std::move(import));
        action->addObserver(std::make_shared<MigrationFinishedObserver>([this] { ++finished; }));
        action->execute();
    }

    static std::u16string wide(const fs::path& path) { return tools::fromUtf8(path.string()); }

    tvn::testfiles::TemporaryFolder temp;
    fs::path data = temp.path() / "data";
    fs::path application = temp.path() / "app";
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
    std::optional<std::u16string> imported;
    int finished = 0;
};

TEST_F(MigrationActionTest, WithoutOldDataOnlyTheFinishedNotificationGoesOut) {
    fs::create_directories(application);
    migrate();
    EXPECT_TRUE(queue->popMany(-1).empty());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(imported);
}

// A migration that fails midway is reported and still finishes, so the engine starts.
TEST_F(MigrationActionTest, AFailedMigrationIsReportedAndStillFinishes) {
    writeOldLayout(temp.path() / "app");
    migrate([](const std::u16string&) { throw std::runtime_error("cannot import"); });
    EXPECT_EQ(typesOf(queue->popMany(-1)),
              (std::vector<std::string>{"migration_begin", "exception"}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(EntryExists(application / ".tvnData/tvnOptions.xml"));
}

TEST_F(MigrationActionTest, OldLayoutBecomesTheDefaultProfile) {
    writeOldLayout(temp.path() / "app");
    migrate();

    EXPECT_EQ(typesOf(queue->popMany(-1)),
              (std::vector<std::string>{"migration_begin", "migration_end"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(imported, wide(application / ".tvnData/tvnOptions.xml"));
    EXPECT_FALSE(EntryExists(application / ".tvnData"));

    EXPECT_EQ(ReadWholeFile(data / "Default/FILES/Music/song.mp3"), "music");
    EXPECT_EQ(ReadWholeFile(data / "notes.txt"), "notes");
    // Another profile's folder is not data of the default one.
    EXPECT_TRUE(EntryExists(data / "Other/tvnOptions.xml"));
    EXPECT_FALSE(EntryExists(data / "Default/FILES/Other"));

    // The snapshot wins over "revisions"; only ".current" files and emptied folders go.
    const fs::path revisions = data / "Default/.FILES";
    EXPECT_EQ(ReadWholeFile(revisions / "c.doc"), "revision");
    EXPECT_EQ(ReadWholeFile(revisions / "x.concurrent"), "revision");
    EXPECT_FALSE(EntryExists(revisions / "a.doc.current"));
    EXPECT_FALSE(EntryExists(revisions / "sub"));
    EXPECT_FALSE(EntryExists(revisions / "older.doc"));
    EXPECT_FALSE(EntryExists(revisions / "kept.doc"));
    EXPECT_FALSE(EntryExists(data / "Default/.FILES.previous"));
    EXPECT_EQ(ReadWholeFile(data / "tvnb.dat"), "tvnb");
}

// Names on disk are bytes: a folder or revision whose name is not UTF-8 moves or goes
// like any other, and keeps its own name.
TEST_F(MigrationActionTest, NamesThatAreNotUtf8MoveAndAreCleanedLikeTheRest) {
    writeOldLayout(temp.path() / "app");
    WriteWholeFile(data / "M\xfcnchen/photo.jpg", "photo");
    WriteWholeFile(data / "M\xfdnchen/photo.jpg", "other photo");
    WriteWholeFile(application / ".tvnData/snapshot/caf\xe9.doc.current", "working copy");
    WriteWholeFile(application / ".tvnData/snapshot/caf\xe9.doc", "revision");
    migrate();

    EXPECT_EQ(ReadWholeFile(data / "Default/FILES/M\xfcnchen/photo.jpg"), "photo");
    EXPECT_EQ(ReadWholeFile(data / "Default/FILES/M\xfdnchen/photo.jpg"), "other photo");
    EXPECT_FALSE(EntryExists(data / "M\xfcnchen"));
    const fs::path revisions = data / "Default/.FILES";
    EXPECT_EQ(ReadWholeFile(revisions / "caf\xe9.doc"), "revision");
    EXPECT_FALSE(EntryExists(revisions / "caf\xe9.doc.current"));
}

// A run that ended after setting the revisions in place aside gets them back.
TEST_F(MigrationActionTest, RevisionsSetAsideByAnEndedRunComeBack) {
    WriteWholeFile(application / ".tvnData/tvnOptions.xml", "<profile/>");
    WriteWholeFile(data / "Default/.FILES.previous/kept.doc", "revisions already in place");
    migrate();
    EXPECT_EQ(ReadWholeFile(data / "Default/.FILES/kept.doc"), "revisions already in place");
    EXPECT_FALSE(EntryExists(data / "Default/.FILES.previous"));
    EXPECT_FALSE(EntryExists(application / ".tvnData"));
}

// A move across file systems fails: the old folder and the revisions already in place
// both stay, and the next start tries again.
TEST_F(MigrationActionTest, MoveThatFailsKeepsOldDataAndTheRevisionsInPlace) {
    struct stat shm {};
    struct stat tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.Narrow().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    }
    const fs::path other = fs::path("/dev/shm") / temp.path().filename();
    std::error_code ignored;
    struct RemoveAtEnd {
        fs::path path;
        ~RemoveAtEnd() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{other};
    writeOldLayout(other);
    migrate();

    EXPECT_EQ(typesOf(queue->popMany(-1)),
              (std::vector<std::string>{"migration_begin", "migration_end"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ReadWholeFile(other / ".tvnData/snapshot/c.doc"), "revision");
    EXPECT_EQ(ReadWholeFile(data / "Default/.FILES/kept.doc"), "revisions already in place");
    EXPECT_EQ(ReadWholeFile(data / "Default/FILES/Music/song.mp3"), "music");
}

// A link that leads round in a circle answers every look at it with an error: the
// migration still ends, tells its host so, and moves what it can.
TEST_F(MigrationActionTest, LinkLoopsAnywhereStillEndTheMigration) {
    const char* places[] = {"data/loop", "data/Music/loop", "app/.tvnData/tvnb.dat",
                            "data/Default/.FILES.previous", "data/Default/.FILES/inner"};
    for (const char* place : places) {
        SCOPED_TRACE(place);
        fs::remove_all(temp.path() / "app");
        fs::remove_all(data);
        writeOldLayout(temp.path() / "app");
        fs::remove_all(temp.path() / place);
        fs::create_symlink(fs::path(place).filename(), temp.path() / place);
        queue->popMany(-1);
        finished = 0;

        EXPECT_NO_THROW(migrate());
        EXPECT_EQ(typesOf(queue->popMany(-1)),
                  (std::vector<std::string>{"migration_begin", "migration_end"}));
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(ReadWholeFile(data / "Default/FILES/Music/song.mp3"), "music");
        EXPECT_EQ(ReadWholeFile(data / "Default/.FILES/c.doc"), "revision");
    }
}

} // namespace
} // namespace tvn::app
