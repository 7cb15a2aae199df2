#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/test_support/backup_run.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::engine {
namespace {

using dao::testing::DiskTree;

// Writes one byte to its descriptor at the first item event.
class FirstItem : public events::IObserver<events::EventQueueMsg> {
public:
    explicit FirstItem(int signal) : signal(signal) {}
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
        if (signal >= 0 && message->getEvent()->getType() == "sync_item") {
            [[maybe_unused]] auto written = ::write(signal, "x", 1);
            signal = -1;
        }
    }
    int signal;
};

// Runs a backup in a child process and kills it `milliseconds` after its first item (or its
// end, when nothing is left), so that the kill falls while it copies; false when the child
// could not be made or waited for.
bool killedWhileBackingUp(const std::function<void(int signal)>& backUp, int milliseconds) {
    int started[2];
    if (::pipe(started) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == -1)
        return false;
    if (child == 0) {
        ::close(started[0]);
        backUp(started[1]);
        ::_exit(0);
    }
    ::close(started[1]);
    char byte;
    [[maybe_unused]] auto got = ::read(started[0], &byte, 1);
    ::close(started[0]);
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    return ::waitpid(child, &status, 0) == child;
}

// A protected backup killed at random moments: after every kill the catalogue opens, every
// file it lists is whole in the store, and a last run completes. The tree is small (120
// files in groups of 3): each copy is synced to disk, so 50 kills stay within seconds.
// $KESSARO_KILL_TEST_FILES runs it over a larger tree in the engine's own groups of 1000,
// the kills spread over as long a run.
int treeSize() {
    const char* given = std::getenv("KESSARO_KILL_TEST_FILES");
    const int files = given != nullptr ? std::atoi(given) : 0;
    return files > 0 ? files : 120;
}

class BackupKillTest : public ::testing::Test {
protected:
    const int kFiles = treeSize();

    BackupKillTest()
        : options(std::make_shared<options::EmptyTargetfactory>(),
                  std::make_shared<options::FilterFactory>(), nullptr) {
        options.getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL)
            ->getTargets()
            ->addInclude(u"D:/data");
        for (int i = 0; i < kFiles; ++i)
            disk.file(name(i), std::string(static_cast<std::size_t>(100 + 37 * (i % 120)), char('a' + i % 26)));
        disk.folder("appdata/Work/FILES");
    }
    static std::string name(int i) { return "data/d" + std::to_string(i % 6) + "/f" + std::to_string(i); }

    SyncDaos stack() {
        const auto list = factory.create(options, u"D:/appdata/Work/FILES", u"D:/appdata/Work/FILES",
                                         u"D:/appdata/Work/.FILES", {u"D:/appdata"},
                                         u"D:/appdata/Work", passwords, false, u"Work");
        return {list[0], list[2], list[1]};
    }

    // Runs one whole backup on an action thread; true when it ended complete. With a
    // descriptor, one byte is written to it at the first item event.
    bool backUp(int signal = -1) {
        testing::EngineThread thread;
        thread.events->addObserver(std::make_shared<FirstItem>(signal));
        auto events = std::make_shared<sync::SyncEventFactory>();
        thread.run(std::make_shared<TransactedSyncEngine>(
            thread.events, thread.actions, stack(),
            std::make_shared<backup::BackupActionFactory>(events, false, 0), events,
            kFiles > 120 ? 1000 : 3));
        const auto lines = thread.pushed->lines();
        return !lines.empty() &&
               lines.back() == "<event type=\"sync_end\"><status>COMPLETE</status></event>";
    }

    // Every file the catalogue lists, read back through the store, equals its source.
    int checkCatalogue() {
        const SyncDaos daos = stack();
        auto driver = daos.snapshotDao->getOperator()->getDriver();
        int files = 0;
        for (dao::DaoIterator at = daos.snapshotDao->begin(), end = daos.snapshotDao->end();
             at != end; ++at) {
            const auto file = std::dynamic_pointer_cast<filedao::File>(*at);
            if (!file)
                continue;
            ++files;
            const auto stream = driver->openInputStream(daos.snapshotDao->getLocalPath(file));
            std::string content;
            char buffer[4096];
            for (std::streamsize got; (got = stream->read(buffer, sizeof buffer)) > 0;)
                content.append(buffer, static_cast<std::size_t>(got));
            // "D:/DATA/D0/F7/" is the source "data/d0/f7": the tree's names are lower-case.
            std::string relative = file->getId().substr(3, file->getId().size() - 4);
            std::transform(relative.begin(), relative.end(), relative.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_TRUE(content == testfiles::ReadWholeFile(disk.native(relative)))
                << file->getId() << " holds " << content.size() << " bytes";
        }
        return files;
    }

    DiskTree disk;
    options::Options options;
    app::BackupDaoFactory factory;
    std::shared_ptr<app::PasswordManager> passwords = std::make_shared<app::PasswordManager>(
        u"secret", "0123456789abcdef0123456789abcdef", app::makeAes128Cipher);
};

TEST_F(BackupKillTest, KilledAtRandomTheCatalogueStaysTrueAndALastRunCompletes) {
    std::mt19937 random(48);
    // Up to about two thirds of a millisecond a file: the kills fall all over the run.
    std::uniform_int_distribution<int> delay(0, std::max(80, kFiles * 2 / 3));
    int listed = 0;
    int partial = 0;
    for (int kill = 0; kill < 50; ++kill) {
        ASSERT_TRUE(killedWhileBackingUp([this](int signal) { backUp(signal); }, delay(random)));
        SCOPED_TRACE("after kill " + std::to_string(kill));
        const int now = checkCatalogue();
        EXPECT_GE(now, listed);
        if (now > 0 && now < kFiles)
            ++partial;
        listed = now;
    }
    ::testing::Test::RecordProperty("kills_with_a_partial_catalogue", partial);
    EXPECT_TRUE(backUp());
    EXPECT_EQ(checkCatalogue(), kFiles);
}

// A backup to a plain backup disk that keeps revisions, killed at random moments while it
// updates every file: a long name that takes a shortened revision name, two names that
// differ only in case and plain ones. After every kill each backup copy and each revision
// is a whole version of its file, never a torn one; a last run completes, leaves the copies
// equal to the files and nothing half made behind.
class RevisionsKillTest : public ::testing::Test {
protected:
    RevisionsKillTest() {
        names = {"data/Twin.txt", "data/twin.txt", "data/" + std::string(236, 'l') + ".txt"};
        for (int i = 0; i < 15; ++i)
            names.push_back("data/d" + std::to_string(i % 3) + "/f" + std::to_string(i));
        disk.folder("backup/FILES");
    }

    // Every file rewritten as its version `round`, each round's content of another size
    // and time.
    void writeRound(int round) {
        for (std::size_t at = 0; at < names.size(); ++at) {
            std::string content = "v" + std::to_string(round) + ":" + names[at] + ":";
            content.resize(content.size() + 200 + 997 * ((at + round) % 7), char('a' + round % 26));
            disk.file(names[at], content);
            versions[names[at]].insert(content);
            const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + round, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, disk.native(names[at]).c_str(), times, 0), 0);
        }
    }

    // One whole backup on an action thread; true when it ended complete. With a descriptor,
    // one byte is written to it at the first item event.
    bool backUp(int signal = -1) {
        testing::EngineThread thread;
        thread.events->addObserver(std::make_shared<FirstItem>(signal));
        const auto rule = DiskTree::rule({u"D:/data"}, {});
        SyncDaos daos;
        daos.hostDao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
        daos.snapshotDao = std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
            u"D:/backup/FILES", u"D:/backup/.FILES", u"SPFS", rule, false, nullptr, 3);
        auto events = std::make_shared<sync::SyncEventFactory>();
        thread.run(std::make_shared<TransactedSyncEngine>(
            thread.events, thread.actions, daos,
            std::make_shared<backup::BackupActionFactory>(events, false, 0), events, 3));
        const auto lines = thread.pushed->lines();
        return !lines.empty() &&
               lines.back() == "<event type=\"sync_end\"><status>COMPLETE</status></event>";
    }

    // The files below a folder of the backup disk, by their path below it.
    std::map<std::string, std::string> filesBelow(const std::string& folder) const {
        std::map<std::string, std::string> found;
        const std::filesystem::path root(disk.native(folder));
        if (!std::filesystem::exists(root))
            return found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file())
                found[std::filesystem::relative(entry.path(), root).string()] =
                    testfiles::ReadWholeFile(entry.path().string());
        }
        return found;
    }

    // Whether the content is one whole version of some file.
    bool isAVersion(const std::string& content) const {
        return std::any_of(versions.begin(), versions.end(),
                           [&](const auto& file) { return file.second.count(content) > 0; });
    }

    static bool halfMade(const std::string& path) {
        return path.find(".incomplete-") != std::string::npos || path.ends_with(".partial");
    }

    DiskTree disk;
    std::vector<std::string> names;
    std::map<std::string, std::set<std::string>> versions;
};

TEST_F(RevisionsKillTest, KilledWhileUpdatingEveryCopyAndRevisionStaysWhole) {
    std::mt19937 random(76);
    std::uniform_int_distribution<int> delay(0, 15);
    int partial = 0;
    for (int kill = 0; kill < 16; ++kill) {
        writeRound(kill);
        ASSERT_TRUE(killedWhileBackingUp([this](int signal) { backUp(signal); }, delay(random)));
        SCOPED_TRACE("after kill " + std::to_string(kill));
        std::size_t current = 0;
        for (const auto& [path, content] : filesBelow("backup/FILES/D/data")) {
            if (halfMade(path))
                continue;
            EXPECT_EQ(versions.at("data/" + path).count(content), 1u) << path;
            current += content.starts_with("v" + std::to_string(kill) + ":");
        }
        for (const auto& [path, content] : filesBelow("backup/.FILES")) {
            if (!halfMade(path)) {
                EXPECT_TRUE(isAVersion(content)) << path;
            }
        }
        partial += current < names.size();
    }
    ::testing::Test::RecordProperty("kills_within_a_run", partial);
    writeRound(16);
    EXPECT_TRUE(backUp());
    const auto copies = filesBelow("backup/FILES/D/data");
    EXPECT_EQ(copies.size(), names.size());
    for (const std::string& name : names) {
        const auto copy = copies.find(name.substr(5));
        ASSERT_NE(copy, copies.end()) << name;
        EXPECT_EQ(copy->second, testfiles::ReadWholeFile(disk.native(name))) << name;
    }
    for (const auto& [path, content] : filesBelow("backup")) {
        EXPECT_FALSE(halfMade(path)) << path;
        EXPECT_TRUE(isAVersion(content)) << path;
    }
}

} // namespace
} // namespace tvn::engine
