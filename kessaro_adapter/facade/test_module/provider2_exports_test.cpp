// Provider 2 through the exported functions, against the fake account and storage services.

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/facade/account_creation.h"
#include "kessaro_adapter/facade/check_login.h"
#include "kessaro_adapter/facade/crawler_facade.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <random>
#include <set>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace KessaroAdapted {
namespace {

using namespace std::chrono_literals;
using KessaroNative::Facade::UserAuthError;

// Drives the exported backup functions from launch to teardown and checks what a caller can
// observe: answers, progress figures, log messages and what the fake services hold. A run test
// lays files on a disk tree, calls the fixture's configure, launches and polls for the end, while
// the collector gathers messages. Other tests tear the engine down from a second thread or from
// inside a notification, kill whole processes in mid-run, or check logins, account creation and
// page addresses. The engine sits behind static functions shared by the tests, so the fixture
// tears it down after each one.
class Collector : public LogSubscriber {
public:
    // Arrives on the engine's thread while the test may be reading, hence the lock. Text and path
    // are copied into one line, such as "Uploaded D:\docs\a.txt", so nothing of the message is
    // needed after the call returns.
    void notify(KessaroNative::CrawlerLogMessage* message, bool) override {
        std::lock_guard guard(lock);
        lines.push_back(std::u16string(message->text) + u" " + message->path);
    }
    // Gives back the part after the text, in order of arrival. The space added to the text makes
    // it match as whole words: "Error" does not pick up a line that begins with "Errors".
    std::vector<std::u16string> withText(const std::u16string& text) {
        std::lock_guard guard(lock);
        std::vector<std::u16string> found;
        for (const auto& line : lines) {
            // With position 0, rfind tries the start of the line alone, so the same words inside a
            // path do not count.
            if (line.rfind(text + u" ", 0) == 0)
                found.push_back(line.substr(text.size() + 1));
        }
        return found;
    }

private:
    std::mutex lock;
    std::vector<std::u16string> lines;
};

class Provider2ExportsTest : public ::testing::Test {
protected:
    // Choosing the provider does not yet make an adapter; the account test relies on that for its
    // first call.
    Provider2ExportsTest() { CrawlerFacade::SetOnlineProvider(2); }
    // This body runs before the members are destroyed, so the engine ends while the collector it
    // tells and the services it calls still exist.
    ~Provider2ExportsTest() override { CrawlerFacade::TearDown(); }

    // InitializeKessaro has to come first, since the setters after it need the adapter it makes.
    // Filters are left to the test, which sets them between this call and the launch.
    void configure(const std::vector<const char16_t*>& folders) {
        CrawlerFacade::InitializeKessaro(true, u"/tmp/OnlineData");
        CrawlerFacade::SubscribeToLogMessages(&collector);
        CrawlerFacade::SetUserLanguage(u"fr-FR");
        // The password contains '&' and '+', which have a meaning of their own in a query, so it
        // reaches the service intact only if it is escaped.
        CrawlerFacade::SetCredentials(u"anna", u"se&cr+t");
        CrawlerFacade::SetProfileName(u"Tessaro");
        CrawlerFacade::SetBackupMode(KessaroNative::BackupModeCustom);
        // The copy yields a pointer to elements that are not const, which the const parameter
        // could not. An empty list passes a count of 0.
        std::vector<const char16_t*> list = folders;
        CrawlerFacade::SetBackupFolders(list.data(), static_cast<int>(list.size()));
    }
    // Gives true as soon as no run is active, so a run that never began also reads as ended: a
    // test has to check the launch separately. The steady clock keeps the 20 seconds independent
    // of changes to the system time.
    bool waitForTheEnd() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (CrawlerFacade::IsBackupRunning()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    tvn::dao::testing::DiskTree disk;
    tvn::ombrel::testing::OnlineTestServices services;
    Collector collector;
};

// The answers differ from export to export: a launch gives false, a restart gives true and the
// build number is -1. Output parameters are left as the caller set them, so a caller has to give
// them a value beforehand.
TEST_F(Provider2ExportsTest, WithoutAnAdapterEveryExportGivesItsNoAdapterAnswer) {
    CrawlerFacade::TearDown();
    EXPECT_FALSE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    EXPECT_EQ(CrawlerFacade::GetBuildNumber(), -1);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    EXPECT_TRUE(CrawlerFacade::RestartBackup(true));
    EXPECT_EQ(CrawlerFacade::CreateCheckLogin(), nullptr);
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesToBackUp, 0);
    // Neither value is zero, so an export that cleared its outputs would show up.
    std::int64_t done = 7, remaining = 8;
    CrawlerFacade::GetBackupProgressStats(&done, &remaining);
    EXPECT_EQ(done, 7);
    EXPECT_EQ(remaining, 8);
    char16_t buffer[4] = u"abc";
    CrawlerFacade::GetSearchPageURL(buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_NO_THROW(CrawlerFacade::SetCredentials(u"x", u"y"));
}

TEST_F(Provider2ExportsTest, ARunThroughTheExportsIsFollowedToItsEnd) {
    disk.file("docs/a.txt", "alpha");
    disk.file("docs/sub/b.txt", "bravo");
    // Last in the run's order: a full account ends the run there.
    disk.file("docs/zz.txt", std::string(2000, 'z'));
    disk.file("docs/skip.bin", "not listed");
    disk.file("docs/private/c.txt", "charlie");
    // The two small files take 10 bytes together and fit into the 1000, while zz.txt alone needs
    // 2000.
    services.storage.setSpace(0, 1000); // no room for zz.txt
    configure({u"D:/docs"});
    const char16_t* excluded[] = {u"D:/docs/private"};
    CrawlerFacade::SetBackupFoldersToExclude(excluded, 1);
    const char16_t* extensions[] = {u"txt", u"doc"};
    CrawlerFacade::SetExtensionToBackupFilter(extensions, 2);
    // The value is 21474836480, whose low 32 bits are all zero, so a limit cut to 32 bits would
    // arrive as 0.
    CrawlerFacade::SetSizeExcludeFilter(std::int64_t{5} << 32); // beyond 32 bits
    CrawlerFacade::ApplyConfiguration(false);
    std::int64_t done = -1, remaining = -1;
    CrawlerFacade::GetBackupProgressStats(&done, &remaining);
    EXPECT_EQ(done, -1) << "no progress before the first launch";

    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    EXPECT_TRUE(CrawlerFacade::IsBackupRunning());
    ASSERT_TRUE(waitForTheEnd());
    const KessaroNative::BackupProgressState state = CrawlerFacade::GetProgressInfo();
    // The refused launch in a later test ends in this same phase, so the phase alone does not tell
    // a finished run from one that never began.
    EXPECT_EQ(state.phase, 3);
    EXPECT_FALSE(state.backupActive);
    EXPECT_EQ(state.filesUploaded, 3); // a.txt, the folder sub, b.txt
    EXPECT_EQ(state.filesFailed, 1);   // zz.txt
    CrawlerFacade::GetBackupProgressStats(&done, &remaining);
    // Done counts failures too: 3 uploaded and 1 failed make 4, and the remaining figure is the
    // total less those 4.
    EXPECT_EQ(done, 4);
    EXPECT_EQ(remaining, state.filesToBackUp - 4);

    EXPECT_EQ(collector.withText(u"Uploaded"),
              (std::vector<std::u16string>{u"D:\\docs\\a.txt", u"D:\\docs\\sub",
                                           u"D:\\docs\\sub\\b.txt"}));
    EXPECT_EQ(collector.withText(u"Error"), std::vector<std::u16string>{u"D:\\docs\\zz.txt"});
    // Four transfers are announced for the same four items, so the failed one was attempted and
    // not skipped.
    EXPECT_EQ(collector.withText(u"Transferring").size(), 4u);

    // Unsubscribed, whichever pointer is passed: nothing more arrives.
    CrawlerFacade::UnSubscribeToLogMessages(nullptr);
    // With room for zz.txt, the second run has exactly one item left to send.
    services.storage.setSpace(0, 1000000);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    // Still the three messages of the first run, although the progress below shows that the second
    // run uploaded something.
    EXPECT_EQ(collector.withText(u"Uploaded").size(), 3u);
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesUploaded, 1) << "zz.txt this time";
}

// A path longer than the message holds is cut between characters: a character of two
// UTF-16 units at the cut is left out whole, never half of it.
TEST_F(Provider2ExportsTest, APathCutToTheMessageKeepsNoHalfCharacter) {
    // "D:\docs\" and four folders of 200 letters take 812 units; the file's name puts the
    // first unit of its smiley last in the 1039 units the message holds.
    std::string relative = "docs";
    for (int folder = 0; folder < 4; ++folder)
        relative += "/" + std::string(200, static_cast<char>('a' + folder));
    // The 812 units and 226 letters make 1038. The four UTF-8 bytes are a single character that
    // becomes two UTF-16 units, the 1039th and the 1040th, so the limit falls between its halves.
    relative += "/" + std::string(226, 'x') + "\xF0\x9F\x98\x80.txt";
    disk.file(relative, "smile");
    configure({u"D:/docs"});
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    const std::vector<std::u16string> uploaded = collector.withText(u"Uploaded");
    ASSERT_FALSE(uploaded.empty());
    // The folders are told as uploaded too, and before the file inside them, so the last line is
    // the file's.
    const std::u16string& cut = uploaded.back();
    EXPECT_EQ(cut.size(), 1038u);
    // Ending on a letter shows that the first half of the smiley was dropped along with the
    // second.
    EXPECT_TRUE(cut.ends_with(u"xxx")) << cut.size();
}

// A folder the storage cannot keep beside another spelling of its name is reported with
// everything in it, on every run: none of its files is told uploaded.
TEST_F(Provider2ExportsTest, TheFilesOfAFolderLeftOutForAnotherSpellingAreReportedFailed) {
    disk.file("docs/Dir/a.txt", "alpha");
    disk.file("docs/dir/b.txt", "bravo");
    configure({u"D:/docs"});
    // The second run starts with Dir already stored, which is where a file under dir could be
    // mistaken for one that is backed up.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
        ASSERT_TRUE(waitForTheEnd());
    }
    const std::vector<std::u16string> uploaded = collector.withText(u"Uploaded");
    EXPECT_EQ(std::count(uploaded.begin(), uploaded.end(), u"D:\\docs\\dir\\b.txt"), 0);
    const std::vector<std::u16string> failed = collector.withText(u"Error");
    // One failure for each of the two runs.
    EXPECT_EQ(std::count(failed.begin(), failed.end(), u"D:\\docs\\dir\\b.txt"), 2);
    // Stored by the first run, a.txt is not sent again by the second.
    EXPECT_EQ(std::count(uploaded.begin(), uploaded.end(), u"D:\\docs\\Dir\\a.txt"), 1);
}

// An empty list lets both extensions through instead of neither. Later tests that send .bin files
// make this same call before they launch.
TEST_F(Provider2ExportsTest, AnEmptyExtensionListSetsNoFilter) {
    disk.file("docs/a.txt", "alpha");
    disk.file("docs/b.bin", "bravo");
    configure({u"D:/docs"});
    CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(services.storage.files().size(), 2u);
}

// A stored tree deeper than one reply of the service holds is read in parts: the run
// goes on and sends its files.
TEST_F(Provider2ExportsTest, AStoredFolderChainAThousandDeepLetsTheRunUpload) {
    // Each new folder becomes the parent of the next, which gives one chain of 1000 levels and not
    // 1000 folders side by side.
    int parent = 0;
    for (int level = 0; level < 1000; ++level)
        parent = services.storage.addFolder("r1", parent, "deep");
    disk.file("docs/a.txt", "alpha");
    configure({u"D:/docs"});
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(collector.withText(u"Uploaded"), std::vector<std::u16string>{u"D:\\docs\\a.txt"});
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesUploaded, 1);
}

// A run whose storage cannot be read is not launched: the export answers false and the
// subscriber reads why, instead of an exception crossing the export.
TEST_F(Provider2ExportsTest, ARunWhoseStorageFailsIsRefusedWithItsReason) {
    disk.file("docs/a.txt", "alpha");
    configure({u"D:/docs"});
    // Injected after configure, so that the launch is what meets the failing reply.
    services.storage.injectNext(tvn::ombrel::testing::StorageFault::Html500);
    // Starts as true, so the false checked below can only be the export's answer.
    bool launched = true;
    EXPECT_NO_THROW(launched = CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    EXPECT_FALSE(launched);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    const KessaroNative::BackupProgressState state = CrawlerFacade::GetProgressInfo();
    EXPECT_EQ(state.phase, 3);
    EXPECT_FALSE(state.backupActive);
    const auto told = collector.withText(u"The connection with the server failed.");
    ASSERT_EQ(told.size(), 1u);
    // The collector joins text and path with a space, so the second sentence of the reason stands
    // where a file's path would.
    EXPECT_EQ(told[0].rfind(u"Please check your network connection.", 0), 0u);
    EXPECT_TRUE(services.storage.files().empty());
}

// A service that stops taking a file mid-way: a stop ends the run within seconds.
TEST_F(Provider2ExportsTest, AStopEndsARunWhoseUploadTheServiceStalls) {
    disk.file("docs/big.bin", std::string(16 << 20, 'b'));
    configure({u"D:/docs"});
    CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
    services.storage.injectNext(tvn::ombrel::testing::StorageFault::StallUpload);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (services.storage.stalledUploads() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Without this check the stop could meet a run that had not reached its upload yet, and the
    // test would pass without a stall.
    ASSERT_EQ(services.storage.stalledUploads(), 1);
    const auto stopped = std::chrono::steady_clock::now();
    CrawlerFacade::StopKessaro();
    // Counted from before StopKessaro, so the time that call itself takes is part of the five
    // seconds.
    const auto stopDeadline = stopped + 5s;
    while (CrawlerFacade::IsBackupRunning() && std::chrono::steady_clock::now() < stopDeadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    // The part of the file already sent must not appear as a stored copy.
    EXPECT_TRUE(services.storage.files().empty());
    // The next run sends the file.
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(services.storage.files().size(), 1u);
}

// The stall time is a setting: a file the service stops taking fails alone once no byte
// moved for that long, and the run sends the others and ends.
TEST_F(Provider2ExportsTest, AStalledUploadFailsThatFileAloneAfterTheStallTime) {
    tvn::options::setVariable(u"STORAGE_STALL_SECONDS", u"1");
    disk.file("docs/a.bin", std::string(16 << 20, 'a'));
    disk.file("docs/b.bin", std::string(16 << 20, 'b'));
    configure({u"D:/docs"});
    CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
    services.storage.injectNext(tvn::ombrel::testing::StorageFault::StallUpload);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    const bool ended = waitForTheEnd();
    // Put back before the assertion, because a failing ASSERT leaves the test at once and would
    // hand the one-second setting to later tests.
    tvn::options::setVariable(u"STORAGE_STALL_SECONDS", u"");
    ASSERT_TRUE(ended);
    // The counts do not say which of the two files met the stall, so the test does not depend on
    // the upload order.
    EXPECT_EQ(collector.withText(u"Error").size(), 1u);
    EXPECT_EQ(collector.withText(u"Uploaded").size(), 1u);
    EXPECT_EQ(services.storage.files().size(), 1u);
    const KessaroNative::BackupProgressState state = CrawlerFacade::GetProgressInfo();
    EXPECT_EQ(state.filesFailed, 1);
    EXPECT_EQ(state.filesUploaded, 1);
}

// Whether the file's last change is more than two seconds old, within ten seconds.
bool waitUntilChangedLongAgo(const std::string& native) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        struct stat status {};
        if (::stat(native.c_str(), &status) != 0)
            return false;
        const auto changed = std::chrono::seconds(status.st_ctim.tv_sec) +
                             std::chrono::nanoseconds(status.st_ctim.tv_nsec);
        // The change time is wall-clock time, so it is compared with the system clock, while the
        // deadline uses the steady one. The limit of 2100 ms is the two seconds plus a margin.
        if (std::chrono::system_clock::now().time_since_epoch() - changed >
            std::chrono::milliseconds(2100))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A rerun compares an unchanged file without reading it again; a rewrite that keeps the
// size and puts the old modification time back is still read and sent.
TEST_F(Provider2ExportsTest, ARerunDoesNotReadAnUnchangedFileAgain) {
    disk.file("docs/big.bin", std::string(8 << 20, 'a'));
    const std::string native = disk.native("docs/big.bin");
    // Dated long before its upload, so that only its content tells whether it changed.
    const timespec dated[2] = {{1'600'000'000, 0}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), dated, 0), 0);
    // A digest read within two seconds of the file's last change is not kept.
    ASSERT_TRUE(waitUntilChangedLongAgo(native));
    configure({u"D:/docs"});
    CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    ASSERT_EQ(collector.withText(u"Uploaded").size(), 1u);

    // Taken after the first run has ended, so an unchanged count means that the second run read no
    // file for its digest.
    const std::size_t readsBefore = tvn::tools::FileDigestReadsSoFar();
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(tvn::tools::FileDigestReadsSoFar(), readsBefore);
    // Still the one message of the first run: the unchanged file was not sent again.
    EXPECT_EQ(collector.withText(u"Uploaded").size(), 1u);

    disk.file("docs/big.bin", std::string(8 << 20, 'b'));
    // Size and modification time now equal those of the first upload. The change time does not,
    // since this call itself moves it.
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), dated, 0), 0);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(collector.withText(u"Uploaded").size(), 2u);
    // A single entry shows that the new version took the place of the old one and was not stored
    // beside it.
    ASSERT_EQ(services.storage.files().size(), 1u);
    EXPECT_EQ(services.storage.files()[0].md5, tvn::tools::computeMd5(std::string(8 << 20, 'b')));
}

// The service dates a copy with its upload: a same-size rewrite right after the upload is
// still told apart by its content and sent on the next run.
TEST_F(Provider2ExportsTest, ASameSizeRewriteJustAfterItsUploadIsSentByTheNextRun) {
    disk.file("docs/a.txt", "alpha");
    configure({u"D:/docs"});
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    // Both contents are five bytes long, and the rewrite follows without a wait, so neither the
    // size nor a coarse date gives it away.
    disk.file("docs/a.txt", "ALPHA");
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    ASSERT_EQ(services.storage.files().size(), 1u);
    EXPECT_EQ(services.storage.files()[0].md5, tvn::tools::computeMd5("ALPHA"));
}

// Online backups killed at random moments while files keep changing, the storage service
// living on in this process: after every kill the service holds each file at most once and
// only as one of its whole versions, and a last run completes with every file as it is.
TEST_F(Provider2ExportsTest, BackupsKilledAgainAndAgainLeaveOnlyWholeCopiesAndTheNextRunCompletes) {
    constexpr int kFiles = 24;
    // Older versions stay in the set, because a kill may leave the service with the copy from an
    // earlier run.
    std::map<std::string, std::set<std::string>> versions; // name, the MD5 of each version
    std::map<std::string, std::string> current;
    // The fixed seed repeats the same contents, choices and delays. Where a kill lands in the run
    // still depends on scheduling.
    std::mt19937 random(76);
    // Writes a file of 1 to 6 blocks of 256 KiB and notes its digest as both the current version
    // and a known one. A remainder of 2, for example, gives 3 blocks, or 786432 bytes. A rewrite
    // can keep the size by chance.
    const auto write = [&](int index) {
        const std::string name = "f" + std::to_string(index) + ".bin";
        std::string content((256 << 10) * (1 + random() % 6), '\0');
        for (char& byte : content)
            byte = static_cast<char>(random());
        disk.file("kill/" + name, content);
        current[name] = tvn::tools::computeMd5(content);
        versions[name].insert(current[name]);
    };
    for (int index = 0; index < kFiles; ++index)
        write(index);
    // Checks every stored file for a known name, a digest from one of its written versions and no
    // second entry under the same name. With whole set, the digest has to be the current one. An
    // ASSERT in here leaves only the lambda, so the test itself goes on.
    const auto checkStored = [&](int kill, bool whole) {
        std::set<std::string> names;
        for (const auto& stored : services.storage.files()) {
            const auto known = versions.find(stored.name);
            ASSERT_NE(known, versions.end()) << "kill " << kill << ": stray " << stored.name;
            EXPECT_TRUE(known->second.count(stored.md5))
                << "kill " << kill << ": torn " << stored.name;
            if (whole) {
                EXPECT_EQ(stored.md5, current[stored.name]) << stored.name;
            }
            // The insert reports false when the name is already in the set, which means that the
            // service holds two copies.
            EXPECT_TRUE(names.insert(stored.name).second)
                << "kill " << kill << ": twice " << stored.name;
        }
    };
    for (int kill = 0; kill < 12; ++kill) {
        // A file can be picked more than once, so a round changes between one and five files.
        for (int changed = 0; changed < 5; ++changed)
            write(static_cast<int>(random() % kFiles));
        // Lets the child tell the parent that its launch has returned, so the random delay is
        // counted from there and not from the fork.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        // Only the forking thread goes on in the child, so an engine with threads of its own would
        // not survive the copy. The parent therefore makes none until the loop is over, and each
        // child builds its own.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::close(started[0]);
            configure({u"D:/kill"});
            CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
            CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe");
            // Written whatever the launch answered, so a refused launch does not hold up the
            // parent.
            [[maybe_unused]] auto written = ::write(started[1], "x", 1);
            // If the run ends before the kill, the child leaves through _exit, which runs neither
            // the copied fixture's destructors nor the exit handlers.
            waitForTheEnd();
            ::_exit(0);
        }
        ::close(started[1]);
        char byte;
        // The parent has closed its own writing end, so a child that dies early ends this read
        // instead of blocking it for good.
        [[maybe_unused]] auto got = ::read(started[0], &byte, 1);
        ::close(started[0]);
        // Between 0 and 79 ms, so that kills fall on different stages of a run.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, and collects it, before the store is examined.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        checkStored(kill, false);
    }
    configure({u"D:/kill"});
    CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesFailed, 0);
    // The -1 only labels the messages as belonging to no kill. This time an older version is not
    // accepted.
    checkStored(-1, true);
    // Together with the check for repeated names, 24 entries mean that each of the 24 files is
    // there.
    EXPECT_EQ(services.storage.files().size(), static_cast<std::size_t>(kFiles));
    EXPECT_TRUE(services.storage.refusals().empty())
        << ::testing::PrintToString(services.storage.refusals());
}

// Starts the teardown only after some uploads have been told, so it meets a run at work. Fewer
// than 200 stored files show that the run was cut short and not waited out.
TEST_F(Provider2ExportsTest, TearDownMidRunStopsTheRunAndWaitsForIt) {
    for (int index = 0; index < 200; ++index)
        disk.file("many/f" + std::to_string(index) + ".txt", "content");
    configure({u"D:/many"});
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (collector.withText(u"Uploaded").size() < 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const auto started = std::chrono::steady_clock::now();
    CrawlerFacade::TearDown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    EXPECT_LT(services.storage.files().size(), 200u);
    // Counted after TearDown has returned and again 50 ms later: a run still going would tell more
    // uploads in between.
    const std::size_t told = collector.withText(u"Uploaded").size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(collector.withText(u"Uploaded").size(), told);
}

// Until the account service has seen a request more than the given number.
bool waitForQueries(const tvn::ombrel::testing::FakeAccountService& accounts, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The count is taken before the awaited request is set off. With 4 seen so far, the loop goes
    // on until there are 5.
    while (accounts.queries().size() <= count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The held reply keeps one call inside the engine while TearDown runs and returns on this thread.
// The engine must outlive that call and end with it, so its existence is checked both before and
// after the join.
TEST_F(Provider2ExportsTest, AnExportUnderWayKeepsTheEngineUntilItReturns) {
    configure({});
    ASSERT_TRUE(tvn::app::Application::hasInstance());
    // Taken before the second thread starts, so its request is certain to be counted as a new one.
    const std::size_t asked = services.accounts.queries().size();
    services.accounts.holdRepliesUntil("answer");
    std::thread inside([] {
        char16_t buffer[260] = {};
        EXPECT_NO_THROW(CrawlerFacade::GetSearchPageURL(buffer, 260));
    });
    ASSERT_TRUE(waitForQueries(services.accounts, asked));
    CrawlerFacade::TearDown();
    EXPECT_TRUE(tvn::app::Application::hasInstance()) << "ended under a call on another thread";
    services.accounts.openGate("answer");
    inside.join();
    EXPECT_FALSE(tvn::app::Application::hasInstance()) << "the last call ends it";
}

// The TearDown passes while the launch still waits for its login. The launch nevertheless answers
// true, so a caller cannot take that answer as proof that the engine is still there afterwards.
TEST_F(Provider2ExportsTest, ALaunchWhileATearDownGoesOnRunsNothingAndLeavesNoEngine) {
    for (int index = 0; index < 200; ++index)
        disk.file("many/f" + std::to_string(index) + ".txt", "content");
    configure({u"D:/many"});
    const std::size_t asked = services.accounts.queries().size();
    // The launch logs in again: it is held there while the TearDown passes.
    services.accounts.holdRepliesUntil("login");
    std::thread launching([] { EXPECT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe")); });
    ASSERT_TRUE(waitForQueries(services.accounts, asked));
    CrawlerFacade::TearDown();
    services.accounts.openGate("login");
    launching.join();
    // Leaves room for files sent before the run noticed the end, but not for a complete run.
    EXPECT_LT(services.storage.files().size(), 200u);
    EXPECT_FALSE(tvn::app::Application::hasInstance());
}

// One thread keeps making engines while the other keeps ending them, so each export in the loop
// may find the engine present, going or gone. The calls have to cope with all three without
// hanging.
TEST_F(Provider2ExportsTest, StartsAndTearDownsOnTwoThreadsLeaveNoEngineBehind) {
    std::atomic<bool> starting{true};
    std::thread starter([&] {
        for (int round = 0; round < 40; ++round) {
            CrawlerFacade::InitializeKessaro(true, u"");
            CrawlerFacade::SetProfileName(u"Tessaro");
            (void)CrawlerFacade::GetProgressInfo();
            (void)CrawlerFacade::IsBackupRunning();
        }
        starting = false;
    });
    while (starting)
        CrawlerFacade::TearDown();
    starter.join();
    // The starter's last InitializeKessaro may come after the final TearDown of the loop, so one
    // more is needed once the thread has ended.
    CrawlerFacade::TearDown();
    EXPECT_FALSE(tvn::app::Application::hasInstance());
}

// Tears the engine down from inside its notification, on the engine's own thread.
class TearingSubscriber : public LogSubscriber {
public:
    void notify(KessaroNative::CrawlerLogMessage*, bool) override {
        // The exchange lets the first notification through and turns away the others, including
        // any that arrive while the TearDown is under way.
        if (started.exchange(true))
            return;
        // Called on the thread that a teardown from outside would wait for, so waiting here would
        // never end.
        CrawlerFacade::TearDown();
        done = true;
    }
    std::atomic<bool> started{false};
    // Set once the TearDown has returned, not when it begins.
    std::atomic<bool> done{false};
};

TEST_F(Provider2ExportsTest, ATearDownFromInsideANotificationDoesNotWaitForItself) {
    for (int index = 0; index < 20; ++index)
        disk.file("many/f" + std::to_string(index) + ".txt", "content");
    configure({u"D:/many"});
    // A local of the test body, destroyed before the fixture's destructor runs. The engine's
    // thread has to be finished with it by then, which is what the pause at the end allows for.
    TearingSubscriber tearing;
    CrawlerFacade::SubscribeToLogMessages(&tearing);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!tearing.done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Fails if the TearDown never returned, since the waiting loop gives up after 20 seconds.
    EXPECT_TRUE(tearing.done);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    // The released engine's thread ends on its own.
    std::this_thread::sleep_for(200ms);
}

// Calls back into the exports once, from inside its first notification.
class ReenteringSubscriber : public LogSubscriber {
public:
    explicit ReenteringSubscriber(std::function<void()> call) : call(std::move(call)) {}
    void notify(KessaroNative::CrawlerLogMessage*, bool) override {
        // The mark is set before the call, so a notification raised by the call itself does not
        // start it again. The other flag, done, follows only after the call has returned.
        if (!called.exchange(true)) {
            call();
            done = true;
        }
    }
    std::function<void()> call;
    std::atomic<bool> called{false};
    std::atomic<bool> done{false};
};

// Whichever export is called last inside the notification decides whether an engine is left. A
// restart from there gives an engine without a run, and a restart followed by a TearDown gives
// none.
TEST_F(Provider2ExportsTest, AStartOrTearDownFromInsideANotificationLeavesTheEngineAsAskedOnce) {
    struct Case {
        const char* name;
        std::function<void()> call;
        // Whether an application must exist once the call has returned; the run itself has to be
        // over in all three cases.
        bool engineAfter;
    };
    const std::vector<Case> cases = {
        {"TearDown", [] { CrawlerFacade::TearDown(); }, false},
        {"InitializeKessaro", [] { CrawlerFacade::InitializeKessaro(true, u""); }, true},
        {"both", [] { CrawlerFacade::InitializeKessaro(true, u""); CrawlerFacade::TearDown(); }, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A folder of its own: a run over what is backed up already tells nothing.
        const std::string folder = std::string("many-") + item.name;
        for (int index = 0; index < 20; ++index)
            disk.file(folder + "/f" + std::to_string(index) + ".txt", "content");
        // Kept in a variable of its own, because configure takes a bare pointer to the characters.
        const std::u16string path = u"D:/" + tvn::tools::fromUtf8(folder);
        configure({path.c_str()});
        ReenteringSubscriber reentering(item.call);
        CrawlerFacade::SubscribeToLogMessages(&reentering);
        ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!reentering.done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(reentering.done);
        EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
        EXPECT_EQ(tvn::app::Application::hasInstance(), item.engineAfter);
        // Ends the engine that the InitializeKessaro case leaves, so the next case begins without
        // one.
        CrawlerFacade::TearDown();
        EXPECT_FALSE(tvn::app::Application::hasInstance());
        // The released engine's thread ends on its own.
        std::this_thread::sleep_for(100ms);
    }
}

// Each refusal is set up on its own and must give its own error, with no server error, since the
// service did answer. A connection that is refused is the opposite case: both the server and the
// network error are set.
TEST_F(Provider2ExportsTest, TheLoginCheckTellsSuccessAndEachRefusal) {
    CrawlerFacade::InitializeKessaro(true, u"");
    struct Case {
        const char16_t* password;
        // Left empty when the service is to answer normally. The cases with a fault use the right
        // password, so the refusal comes from the fault alone.
        std::string fault;
        bool loggedIn;
        UserAuthError error;
    };
    const std::vector<Case> cases = {
        {u"se&cr+t", "", true, KessaroNative::Facade::UserAuthErrorNoError},
        {u"wrong", "", false, KessaroNative::Facade::UserAuthErrorPasswordNotValid},
        {u"se&cr+t", "ACCOUNT_EXPIRED", false, KessaroNative::Facade::UserAuthErrorAccountExpired},
        {u"se&cr+t", "ACCOUNT_DOES_NOT_EXIST", false,
         KessaroNative::Facade::UserAuthErrorNotExistant},
        {u"se&cr+t", "INTERNAL_ERROR", false, KessaroNative::Facade::UserAuthErrorGeneric},
    };
    for (const auto& item : cases) {
        if (!item.fault.empty())
            services.accounts.failNext(item.fault);
        KessaroNative::Facade::CheckLogin* check = CrawlerFacade::CreateCheckLogin();
        ASSERT_NE(check, nullptr);
        check->Check(u"anna", item.password);
        EXPECT_TRUE(check->IsFinished());
        EXPECT_EQ(check->IsLoggedIn(), item.loggedIn) << item.fault;
        EXPECT_EQ(check->GetUserAuthError(), item.error) << item.fault;
        EXPECT_FALSE(check->GetServerError());
        // A check is given back through Release and not deleted by the caller.
        check->Release();
    }
    tvn::options::setVariable(u"OMBREL_SERVICE_BASE_URL",
                              u"https://127.0.0.1:" +
                                  tvn::tools::fromUtf8(std::to_string(
                                      tvn::ombrel::testing::FakeStorageService::refusedPort())) +
                                  u"/");
    // Initialized again after the address has changed, so that the next check is made for the port
    // that refuses connections.
    CrawlerFacade::InitializeKessaro(true, u"");
    KessaroNative::Facade::CheckLogin* check = CrawlerFacade::CreateCheckLogin();
    check->Check(u"anna", u"se&cr+t");
    EXPECT_TRUE(check->GetServerError());
    EXPECT_TRUE(check->GetNetworkError());
    EXPECT_FALSE(check->IsLoggedIn());
    // The check outlives the adapter that made it.
    CrawlerFacade::TearDown();
    // Only a finished check is asked for here. The point is that the call still works with the
    // adapter gone, so the check must hold on to what it needs.
    check->Check(u"anna", u"se&cr+t");
    EXPECT_TRUE(check->IsFinished());
    check->Release();
}

// An answer of 0 means the account was made and 1 that it was not, whatever the reason: no
// adapter, a taken login, a null or malformed text, or the other provider.
TEST_F(Provider2ExportsTest, AnAccountIsCreatedOnTheOwnServiceOnly) {
    EXPECT_EQ(KessaroCreateOnlineAccount(u"neo", u"pw"), 1) << "no adapter yet";
    CrawlerFacade::InitializeKessaro(true, u"");
    CrawlerFacade::SetUserLanguage(u"GE");
    EXPECT_EQ(KessaroCreateOnlineAccount(u"neo", u"pw"), 0);
    EXPECT_EQ(services.accounts.account("neo")->password, "pw");
    // The language code GE reaches the service as de-DE, with its hyphen escaped as %2D.
    EXPECT_NE(services.accounts.queries().back().find("language=de%2DDE"), std::string::npos);
    EXPECT_EQ(KessaroCreateOnlineAccount(u"neo", u"pw"), 1) << "the login is taken";
    EXPECT_EQ(KessaroCreateOnlineAccount(nullptr, u"pw"), 1);
    // A lone surrogate has no UTF-8 form: the account would be made under a mangled name.
    const char16_t loneHigh[] = {u'n', 0xD800, u'o', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    // Noted so that the three refusals below can be shown to send nothing, instead of being turned
    // down by the service.
    const std::size_t queries = services.accounts.queries().size();
    // The three calls put the malformed text in the login, then in the password, then in both, so
    // each argument is checked by itself.
    EXPECT_EQ(KessaroCreateOnlineAccount(loneHigh, u"pw"), 1);
    EXPECT_EQ(KessaroCreateOnlineAccount(u"morpheus", loneLow), 1);
    EXPECT_EQ(KessaroCreateOnlineAccount(loneLow, loneHigh), 1);
    EXPECT_EQ(services.accounts.queries().size(), queries);
    EXPECT_FALSE(services.accounts.account("morpheus"));
    // The provider is switched on an adapter that already exists, and the very next call follows
    // the new choice.
    CrawlerFacade::SetOnlineProvider(1);
    EXPECT_EQ(KessaroCreateOnlineAccount(u"trinity", u"pw"), 1);
    CrawlerFacade::SetOnlineProvider(2);
    EXPECT_FALSE(services.accounts.account("trinity"));
}

TEST_F(Provider2ExportsTest, TheEnginesRestoreIsInstalledWhenTheEngineStarts) {
    CrawlerFacade::InitializeKessaro(true, u"");
    // The call may succeed or raise some other error, as its target folder is not meant to exist.
    // The one outcome that fails the test is the logic_error saying that no restore was installed.
    try {
        tvn::app::Application::getInstance().copyIdToUri("X", u"/nonexistent/target");
    } catch (const std::logic_error& failure) {
        EXPECT_STRNE(failure.what(), "restore is not available");
    } catch (const std::exception&) {
    }
}

// Puts three users on the account client at once: the run, a thread asking for page addresses and
// this thread checking logins. Each must get its own reply, so every address is filled in, every
// login succeeds and the run still stores its file.
TEST_F(Provider2ExportsTest, LoginChecksPageAddressesAndARunShareTheAccountClient) {
    disk.file("docs/a.txt", "alpha");
    services.accounts.setParameter("AUTOLOGIN_URL", "https://apps.localhost/in.do?a=1");
    configure({u"D:/docs"});
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    std::thread pages([] {
        for (int round = 0; round < 5; ++round) {
            char16_t buffer[260] = {};
            CrawlerFacade::GetSearchPageURL(buffer, 260);
            EXPECT_NE(buffer[0], u'\0');
        }
    });
    for (int round = 0; round < 5; ++round) {
        KessaroNative::Facade::CheckLogin* check = CrawlerFacade::CreateCheckLogin();
        check->Check(u"anna", u"se&cr+t");
        EXPECT_TRUE(check->IsLoggedIn());
        check->Release();
        (void)CrawlerFacade::GetProgressInfo();
    }
    pages.join();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(services.storage.files().size(), 1u);
}

TEST_F(Provider2ExportsTest, PageAddressesAreCutToTheCallersBuffer) {
    services.accounts.setParameter("AUTOLOGIN_URL", "https://apps.localhost/in.do?a=1");
    CrawlerFacade::InitializeKessaro(true, u"");
    CrawlerFacade::SetCredentials(u"anna", u"se&cr+t");
    char16_t buffer[260] = {};
    CrawlerFacade::GetSearchPageURL(buffer, 260);
    // The base address already has a query, so the further parameters are joined with '&' and not
    // a second '?'. The '/' and '&' inside the uat value are escaped, or the value would end at
    // the '&'.
    EXPECT_EQ(std::u16string(buffer), u"https://apps.localhost/in.do?a=1&partnerId=TestPartner"
                                      u"&customerId=c1&uat=t%2Fk%26n&location=MYFILES_URL");
    CrawlerFacade::GetBuyMoreSpacePageURL(buffer, 260);
    EXPECT_NE(std::u16string(buffer).find(u"location=MYSHOP_URL"), std::u16string::npos);
    CrawlerFacade::GetMyAccountPageURL(buffer, 9);
    EXPECT_EQ(std::u16string(buffer), u"https://");
    // A size of 0 leaves no room even for the closing zero, so the first unit has to keep its old
    // value.
    buffer[0] = u'Z';
    CrawlerFacade::GetPurchasePageURL(buffer, 0);
    EXPECT_EQ(buffer[0], u'Z');
}

// A login action that fails without telling why, and the events it may leave.
class SilentFailure : public tvn::online::IOnlineLoginAction {
public:
    // Raises without pushing an event, so the check finds in the queue only what the test has put
    // there.
    void execute() override { throw std::runtime_error("no event pushed"); }
    void setCredentials() override {}
};

// Only the login action is real. The other makers return null, so this factory serves a login
// check and nothing that needs a backup, an address or the account's space.
class SilentFactory : public tvn::online::IOnlineActionFactory {
public:
    std::shared_ptr<tvn::actions::IAction>
    newCreateOnlineAccountAction(const std::u16string&, const std::u16string&,
                                 const std::u16string&, const std::u16string&,
                                 const std::u16string&) override {
        return nullptr;
    }
    std::shared_ptr<tvn::online::INubiloAction>
    newBackupAction(const std::u16string&, const std::u16string&, const std::u16string&,
                    std::shared_ptr<tvn::options::SyncRule>) override {
        return nullptr;
    }
    std::shared_ptr<tvn::online::IGetOnlineUrlsAction>
    newGetOnlineUrlsAction(const std::u16string&) override {
        return nullptr;
    }
    std::shared_ptr<tvn::online::IOnlineLoginAction>
    newOnlineLoginAction(const std::u16string&, const std::u16string&) override {
        return std::make_shared<SilentFailure>();
    }
    std::shared_ptr<tvn::online::IGetOnlineAccountSpaceAction>
    newGetOnlineAccountSpaceAction() override {
        return nullptr;
    }
};

// The queue is shared with whatever else pushes events, so an event found there need not come from
// this login. The raised exception has to outweigh it each time, and the same check object is used
// for all three rounds.
TEST(CheckLoginTest, ALoginThatRaisedIsNeverGoodWhateverTheQueueHolds) {
    auto queue = std::make_shared<tvn::events::EventQueue>();
    auto* check = new KessaroImpl::CheckLogin(queue, std::make_shared<SilentFactory>());
    check->Check(u"anna", u"pw");
    EXPECT_FALSE(check->IsLoggedIn()) << "an empty queue";
    EXPECT_EQ(check->GetUserAuthError(), KessaroNative::Facade::UserAuthErrorGeneric);
    // An event of another kind is no answer to the login, so the error stays the general one.
    queue->push(std::make_shared<tvn::online::OnlinePreSyncBeginEvent>(), false);
    check->Check(u"anna", u"pw");
    EXPECT_FALSE(check->IsLoggedIn()) << "another event at the head";
    EXPECT_EQ(check->GetUserAuthError(), KessaroNative::Facade::UserAuthErrorGeneric);
    // The login's own kind of event does set the error, and the event pushed earlier does not
    // stand in its way.
    queue->push(std::make_shared<tvn::online::SetCredentialEndEvent>(tvn::online::USED), false);
    check->Check(u"anna", u"pw");
    EXPECT_FALSE(check->IsLoggedIn());
    // The error reads as none although the login failed, so callers have to ask IsLoggedIn and
    // must not infer success from the error.
    EXPECT_EQ(check->GetUserAuthError(), KessaroNative::Facade::UserAuthErrorNoError);
    check->Release();
}

} // namespace
} // namespace KessaroAdapted
