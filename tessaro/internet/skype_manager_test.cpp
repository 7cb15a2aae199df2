/*
 * Runs the manager against real files in a temporary folder, with small fake programs for Skype
 * and its setup and a loopback server for downloads. The fixture installs the publisher's
 * certificates and an observer that records notifications; a test prepares the drive, starts a
 * job, waits for it and compares the result, the files left behind and the recorded events. The
 * fake programs leave the arguments they were started with in a file, which shows both what was
 * passed and whether they ran. Notifications arrive on the worker thread, so events are read after
 * the job has ended.
 */
#include "tessaro/internet/skype_manager.h"

#include "platform/places/places.h"
#include "tessaro/internet/test_support/fake_skype.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/code_signing.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;
using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::skypetest::FakeSetup;
using tvn::skypetest::FakeSkype;
using tvn::skypetest::WriteProgram;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

class Recorder : public Observer {
public:
    // The notification goes away when Update returns, so its kind and number are copied. The kind
    // comes from the class because the same number can appear in several jobs: 5 ends a failed
    // install, launch or call.
    void Update(Observable*, INotification* notification) override {
        const char* kind = dynamic_cast<CServiceDownloadNotification*>(notification) ? "download"
                           : dynamic_cast<CSkypeInstallNotification*>(notification)  ? "install"
                           : dynamic_cast<CSkypeLaunchNotification*>(notification)   ? "launch"
                           : dynamic_cast<CSkypeCallNotification*>(notification)     ? "call"
                                                                                     : "other";
        events.emplace_back(kind, notification->GetEvent());
    }
    std::vector<std::pair<std::string, int>> events;
};

class SkypeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteProgram(folder.path() / "fake-skype", FakeSkype);
        manager.SetInstallPath(platform::ToWindowsPath(drive));
        manager.AddObserver(&recorder);
        SetSkypeSigningCertificates(certificates.AuthorityFile());
    }
    void TearDown() override {
        // recorder is declared after manager and destroyed before it; taken off the list here, it
        // cannot be notified once gone.
        manager.DeleteObserver(&recorder);
        SetSkypeSigningCertificates({});
    }

    // Runs a job to its end.
    void Finish() { manager.Stop(INFINITE); }
    // Lets a job end on its own: a stop would end the wait for its setup.
    void AwaitJob() {
        // Stop makes LaunchProcess give up its unlimited wait, and Install would then look for
        // Skype.exe before the setup had written it.
        while (manager.IsRunning())
            std::this_thread::yield();
    }

    void InstallSkype() { WriteProgram(programFolder / "Skype.exe", FakeSkype); }
    // An empty text means Skype was not started. Otherwise the tests expect one argument to a line
    // and "--" after the last.
    std::string SkypeArguments() const {
        return fs::exists(programFolder / "arguments") ? ReadWholeFile(programFolder / "arguments")
                                                       : std::string();
    }

    // Declared first so that it outlives the rest: the certificates and the drive lie below it.
    TemporaryFolder folder;
    tvn::loopback::TestCertificates certificates{folder.path() / "certificates"};
    const fs::path drive = folder.path() / "drive";
    const fs::path programFolder = drive / "skype";
    const fs::path dataFolder = programFolder / "Data";
    CSkypeManager manager;
    Recorder recorder;
};

using Events = std::vector<std::pair<std::string, int>>;

TEST_F(SkypeManagerTest, FoldersAreTheSameWithOrWithoutATrailingSeparator) {
    const std::u16string path = platform::ToWindowsPath(drive);
    for (const std::u16string& given : {path, path + u"\\"}) {
        manager.SetInstallPath(given);
        EXPECT_EQ(manager.ProgramFolder(), path + u"\\skype\\");
        EXPECT_EQ(manager.DataFolder(), path + u"\\skype\\Data\\");
        EXPECT_EQ(manager.DownloadFolder(), path + u"\\");
        EXPECT_EQ(platform::ToLinuxPath(manager.DataFolder()), dataFolder);
    }
}

TEST_F(SkypeManagerTest, InstallRunsOnlyASignedSetupAndMovesSkypeIntoPlace) {
    enum class Signed { ByThePublisher, ByAStranger, Not };
    struct Case {
        const char* what;
        const char* setup; // "" none, "empty", "extracts", "idle"
        Signed signature;
        int result;
        bool setupRan;
        bool installed;
    };
    const Case cases[] = {
        {"signed setup extracts Skype", "extracts", Signed::ByThePublisher, 0, true, true},
        {"setup signed by a stranger is deleted unrun", "extracts", Signed::ByAStranger, 1, false,
         false},
        {"unsigned setup is deleted unrun", "extracts", Signed::Not, 1, false, false},
        {"setup that extracts nothing: its shell code", "idle", Signed::ByThePublisher,
         ShellStarted, true, false},
        {"empty setup left by a failed download", "empty", Signed::ByThePublisher, 1, false, false},
        {"no setup", "", Signed::Not, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a drive folder, so neither a setup nor an installed Skype
        // carries over.
        fs::remove_all(drive);
        recorder.events.clear();
        const fs::path setup = drive / "skypesetup.exe";
        // Stays empty for the "empty" case, whose signature then covers zero bytes; that setup is
        // turned down for its size, not its signature.
        std::string program;
        if (std::string(c.setup) == "empty") {
            WriteProgram(setup, "");
        } else if (*c.setup != '\0') {
            program = FakeSetup(folder.path() / "fake-skype", std::string(c.setup) == "extracts");
            WriteProgram(setup, program);
        }
        // The signature has to cover the very bytes written above. The stranger's one matches the
        // content too, but its certificate does not lead to the authority set in SetUp.
        if (c.signature != Signed::Not)
            WriteWholeFile(
                drive / "skypesetup.exe.p7s",
                tvn::loopback::SignDetached(program, c.signature == Signed::ByThePublisher
                                                         ? certificates.CodeSignerFile()
                                                         : certificates.UntrustedCodeSignerFile()));
        manager.StartInstall();
        AwaitJob();

        EXPECT_EQ(manager.GetResult(), c.result);
        EXPECT_EQ(fs::exists(drive / "setup-arguments"), c.setupRan);
        if (c.setupRan) {
            EXPECT_EQ(ReadWholeFile(drive / "setup-arguments"),
                      "/EXTRACTONLY=" + (programFolder / "tmp").string() + "\n");
        }
        EXPECT_EQ(manager.IsServiceInstalled(), c.installed);
        EXPECT_FALSE(c.installed && fs::exists(programFolder / "tmp"));
        // A setup with the publisher's signature stays on the drive, even the empty one; one that
        // fails the check is deleted.
        EXPECT_EQ(fs::exists(setup), c.signature == Signed::ByThePublisher && *c.setup != '\0');
        EXPECT_EQ(recorder.events, (Events{{"install", 3}, {"install", c.result == 0 ? 4 : 5}}));
    }
}

// A setup that never ends must not hold the manager for good: a stop ends the
// wait, the setup is left to finish on its own and nothing counts as installed.
TEST_F(SkypeManagerTest, StopEndsTheWaitForASetupThatNeverEnds) {
    const fs::path started = folder.path() / "started";
    const fs::path release = folder.path() / "release";
    // Opening a FIFO waits for the other end, so the two pipes keep test and setup in step without
    // sleeps: "started" tells that the setup runs, "release" holds it there.
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    const std::string program = "#!/bin/sh\necho up > '" + started.string() +
                                "'\nread line < '" + release.string() + "'\n";
    WriteProgram(drive / "skypesetup.exe", program);
    WriteWholeFile(drive / "skypesetup.exe.p7s",
                   tvn::loopback::SignDetached(program, certificates.CodeSignerFile()));
    manager.StartInstall();
    // Opening the reading end waits until the setup runs.
    const int fromSetup = ::open(started.c_str(), O_RDONLY);
    ASSERT_GE(fromSetup, 0);
    char up[3] = {};
    EXPECT_EQ(::read(fromSetup, up, sizeof up), 3);
    ::close(fromSetup);
    // The setup is now blocked in its read, so this returns because LaunchProcess notices the
    // stop, not because the program ended.
    Finish();
    EXPECT_FALSE(manager.IsServiceInstalled());
    // Let the setup end.
    const int toSetup = ::open(release.c_str(), O_WRONLY);
    // The open above succeeds once the setup has its reading end open; the line written next ends
    // its read, and no process is left behind.
    ASSERT_GE(toSetup, 0);
    EXPECT_EQ(::write(toSetup, "go\n", 3), 3);
    ::close(toSetup);
}

TEST_F(SkypeManagerTest, LaunchKeepsTheDataOnTheDriveAndAddsSecondaryUnlessItRuns) {
    InstallSkype();
    manager.SkypeLaunch();
    Finish();
    const std::string data = dataFolder.string();
    EXPECT_EQ(SkypeArguments(), "/datapath:" + data + "\n/removable\n/secondary\n--\n");
    EXPECT_TRUE(fs::is_directory(dataFolder));
    EXPECT_EQ(recorder.events, (Events{{"launch", 6}, {"launch", 7}}));

    // The portable Skype holds its database: this one is the first instance.
    WriteWholeFile(dataFolder / "ann" / "dc.db", "pages");
    const int held = ::open((dataFolder / "ann" / "dc.db").c_str(), O_RDWR);
    // A flock belongs to the open file, not the process, so the manager's own open of the database
    // in this same process runs into this lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::remove(programFolder / "arguments");
    manager.SkypeLaunch();
    Finish();
    ::close(held);
    EXPECT_EQ(SkypeArguments(), "/datapath:" + data + "\n/removable\n--\n");
}

TEST_F(SkypeManagerTest, CallTargetsTravelAsOneCheckedArgument) {
    struct Case {
        std::u16string target;
        const char* arguments; // nullptr: Skype not started
    };
    // The first target loses its blanks and is passed on; the one with a quote becomes
    // ann"/shutdown and is refused for its quote and slash. The target of blanks alone ends up
    // empty, which is refused as well.
    const Case cases[] = {
        {u"+33 1 23 45 67 89", "/callto:+33123456789\n--\n"},
        {u"live:ann.b_2", "/callto:live:ann.b_2\n--\n"},
        {u"/shutdown", nullptr},
        {u"-secondary", nullptr},
        {u"ann\" /shutdown", nullptr},
        {u"ann;reboot", nullptr},
        {u"", nullptr},
        {u"   ", nullptr},
    };
    InstallSkype();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target.begin(), c.target.end()));
        fs::remove(programFolder / "arguments");
        recorder.events.clear();
        manager.SkypeCall(c.target);
        Finish();
        EXPECT_EQ(SkypeArguments(), c.arguments ? c.arguments : "");
        EXPECT_EQ(manager.GetResult(), c.arguments ? ShellStarted : 1);
        EXPECT_EQ(recorder.events, (Events{{"call", 9}, {"call", c.arguments ? 10 : 5}}));
    }
}

TEST_F(SkypeManagerTest, WithoutSkypeNothingStarts) {
    manager.SkypeLaunch();
    Finish();
    manager.SkypeCall(u"ann");
    Finish();
    EXPECT_EQ(manager.GetResult(), 1);
    EXPECT_EQ(recorder.events, (Events{{"launch", 6}, {"launch", 5}, {"call", 9}, {"call", 5}}));
}

TEST_F(SkypeManagerTest, RunningProbeLeavesTheDatabaseUnchanged) {
    const fs::path database = dataFolder / "ann" / "dc.db";
    WriteWholeFile(database, "pages of a database");
    const auto written = fs::last_write_time(database);
    // An empty folder stands for the data folder. The database exists but is unlocked, so a file
    // alone is not taken for a running Skype.
    EXPECT_FALSE(manager.IsSkypeRunning({}));
    const int held = ::open(database.c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_TRUE(manager.IsSkypeRunning({}));
    ::close(held);
    EXPECT_EQ(ReadWholeFile(database), "pages of a database");
    EXPECT_EQ(fs::last_write_time(database), written);
}

TEST_F(SkypeManagerTest, UninstallDeletesOnlyBelowASoundInstallPath) {
    struct Case {
        std::u16string installPath;
        int result;
        bool removed;
    };
    const std::u16string drivePath = platform::ToWindowsPath(drive);
    // The first path fails as empty, the second as not absolute, the third on its ".." part; the
    // result stays at the 1 that Uninstall begins with.
    const Case cases[] = {
        {u"", 1, false},
        {u"drive", 1, false},
        // Resolves to the drive's own "skype" folder, but not by its name.
        {drivePath + u"\\inner\\..", 1, false},
        {drivePath, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installPath.begin(), c.installPath.end()));
        InstallSkype();
        // Lies beside the program folder and has to survive even the uninstall that succeeds.
        WriteProgram(drive / "inner" / "keep", "");
        WriteProgram(drive / "skypesetup.exe", "setup");
        manager.SetInstallPath(c.installPath);
        EXPECT_EQ(manager.Uninstall(), c.result);
        EXPECT_EQ(fs::exists(programFolder), !c.removed);
        EXPECT_EQ(fs::exists(drive / "skypesetup.exe"), !c.removed);
        EXPECT_TRUE(fs::exists(drive / "inner" / "keep"));
    }
}

TEST_F(SkypeManagerTest, DownloadGivesTheStatusAndKeepsTheBody) {
    HttpServer server;
    // The server knows the path with "%20", while the URL given below has a blank, so the download
    // has to escape it.
    server.On("/setup%20program.exe", Answer("200 OK", "MZ setup bytes"));
    server.On("/setup%20program.exe.p7s", Answer("200 OK", "signature bytes"));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // The server is gone when the lambda returns, which leaves a port nothing listens on and makes
    // the transfer fail before an HTTP status.
    const std::uint16_t closed = [] {
        HttpServer gone;
        return gone.port();
    }();
    struct Case {
        std::string url;
        int result;
        std::string body;
    };
    const Case cases[] = {
        {base + "/setup program.exe", 0, "MZ setup bytes"},
        {base + "/missing.exe", 404, ""},
        {"http://127.0.0.1:" + std::to_string(closed) + "/setup.exe", DownloadTransferFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fs::create_directories(drive);
        recorder.events.clear();
        manager.SetDownloadURL(c.url);
        manager.StartDownload();
        Finish();
        EXPECT_EQ(manager.GetResult(), c.result);
        EXPECT_EQ(ReadWholeFile(drive / "skypesetup.exe").substr(0, c.body.size()), c.body);
        // The setup from the first case is still on the drive when the 404 case starts, so this
        // also expects a failed download to leave none of its bytes.
        EXPECT_EQ(manager.IsServiceDownloaded(), c.result == 0);
        // The signature comes along for the install to check.
        EXPECT_EQ(fs::exists(drive / "skypesetup.exe.p7s"), c.result == 0);
        fs::remove(drive / "skypesetup.exe.p7s");
        EXPECT_EQ(recorder.events, (Events{{"download", 1}, {"download", 2}}));
    }
}

} // namespace

// Each file found under a folder whose name is not UTF-8 is found apart and leads back
// to itself; links are not followed into.
TEST(SkypeFileSearch, NamesThatAreNotUtf8AreFoundApartAndLeadBack) {
    TemporaryFolder temp;
    // The bytes FC and FD are both invalid UTF-8. A conversion that replaced them with one common
    // character would give two equal paths, and the two files could not be told apart.
    WriteWholeFile(temp.path() / "M\xfc" "nchen/dc.db", "one");
    WriteWholeFile(temp.path() / "M\xfd" "nchen/dc.db", "two");
    // At level 2 the search enters "deep" but not "deep/er", where this file lies.
    WriteWholeFile(temp.path() / "deep/er/dc.db", "too deep");
    fs::create_directory_symlink(temp.path() / "deep", temp.path() / "link");
    std::list<std::u16string> files;
    EXPECT_EQ(GetDirFileList(files, platform::ToWindowsPath(temp.path()), u"DC.DB", 2), 0);
    std::vector<std::string> contents;
    for (const std::u16string& file : files)
        contents.push_back(ReadWholeFile(platform::ToLinuxPath(file)));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"one", "two"}));
}
