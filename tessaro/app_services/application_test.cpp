/*
 * Checks the application object's paths, data folder, version class, executable recognition, proxy
 * reading and registration against a controlled environment. The fixture points the program folder
 * at a temporary directory, and single tests replace the drive table, Windows version or registry
 * with known values. Much of that state is shared by the whole process, so a test that changes it
 * also puts it back, and an IApplication is built only after the values its constructor reads are
 * in place.
 */
#include "tessaro/app_services/application.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/toolbox/program_constants.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include "platform/places/drive_table.h"
#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "platform/win32/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class ApplicationTest : public ::testing::Test {
protected:
    // Must run before an IApplication is constructed, since the constructor reads the program
    // folder once and keeps it.
    void SetUp() override { environment.Set("TESSARO_PROGRAM_DIR", folder.Narrow()); }
    // The command line is a singleton, so a data path parsed in one test would otherwise redirect
    // the next.
    void TearDown() override { CommandLine::DeleteInstance(); }

    // Members are destroyed in reverse order, so the environment object goes before the folder its
    // variable names.
    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
};

// The folder comes from the environment variable but the file name from the real executable, so
// the joined path need not exist on disk.
TEST_F(ApplicationTest, TheProgramsPlacesComeFromTheRunningExecutable) {
    IApplication application;
    const std::u16string expectedFolder = platform::ToWindowsPath(folder.path());
    EXPECT_EQ(application.GetProgramFolder(), expectedFolder);
    EXPECT_EQ(application.GetProgramFileName(), u"tessaro_app_services_test");
    EXPECT_EQ(application.GetProgramPath(), expectedFolder + u"\\tessaro_app_services_test");
    EXPECT_EQ(platform::ToLinuxPath(application.GetProgramPath()),
              folder.path() / "tessaro_app_services_test");
    std::u16string drive;
    application.GetProgramDrive(drive);
    // An assertion rather than an expectation, because the next line indexes the second character.
    ASSERT_GE(drive.size(), 2U);
    EXPECT_EQ(drive[1], u':');
    EXPECT_EQ(platform::ToLinuxPath(drive + u"\\"), platform::ProgramDrive());
    EXPECT_EQ(ProgramVersionText(), program_constants::ProgramVersion);
}

// The program's drive is the mount point that holds its folder: the letter when that mount
// point is a drive of its own, else the mount point's folder (a /tmp or /home of its own),
// so that free space and file systems are asked of the program's own file system.
TEST_F(ApplicationTest, TheProgramsDriveIsTheMountPointHoldingItsFolder) {
    // /proc is a mount point of its own wherever the program runs.
    environment.Set("TESSARO_PROGRAM_DIR", "/proc/self");
    // Stops here if the override did not take effect, before the drive table is replaced.
    ASSERT_EQ(platform::ProgramDrive(), "/proc");
    // A stand-alone device tree for the drive table: "8:17" matches the device number in the
    // second case's mount line, and its "removable" file holds 1.
    const fs::path sysfs = folder.path() / "sys";
    fs::create_directories(sysfs / "dev/block/8:17");
    std::ofstream(sysfs / "dev/block/8:17/removable") << "1\n";
    // With no mount lines /proc has no letter of its own and stays a folder under C:. With /proc
    // mounted from the 8:17 device it becomes a drive root, and GetProgramDrive trims the "D:\"
    // form to "D:".
    const struct {
        std::string mountInfo;
        std::u16string drive;
    } cases[] = {
        {"", u"C:\\proc"},
        {"22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 8:17 / /proc rw - vfat /dev/sdb1 rw\n", u"D:"},
    };
    // One object serves both cases, because GetProgramDrive asks the platform anew on each call
    // instead of keeping the answer.
    IApplication application;
    for (const auto& each : cases) {
        platform::SetDriveTableForTests(platform::DriveTable::FromMountInfo(each.mountInfo, sysfs));
        std::u16string drive;
        application.GetProgramDrive(drive);
        EXPECT_EQ(drive, each.drive) << each.mountInfo;
        EXPECT_EQ(platform::ToLinuxPath(drive + u"\\"), platform::ProgramDrive());
    }
    // Replaces the made-up table before other tests run; the checks in the loop are expectations,
    // so a failing case still reaches this line.
    platform::RefreshDriveTable();
}

TEST_F(ApplicationTest, TheDataFolderFollowsTheCommandLineAndTheBranding) {
    struct Row {
        const char16_t* commandLine;
        const char16_t* base;
        std::u16string dataPath;
        std::u16string dataDrive;
    };
    IApplication application;
    // The expected result when neither the command line nor the caller names a folder: the data
    // folder sits beside the program.
    const std::u16string beside = application.GetProgramFolder() + u"\\TolvaneData";
    // The first two rows show the command line winning over an empty and a given base. The share
    // row has no drive letter, so its data drive is the whole data path.
    const Row rows[] = {
        {u"--datapath=\"E:\\\"", u"", u"E:\\TolvaneData", u"E:"},
        {u"--datapath=\"E:\\\"", u"D:\\Base", u"E:\\TolvaneData", u"E:"},
        {u"", u"D:\\Base", u"D:\\Base\\TolvaneData", u"D:"},
        {u"", u"\\\\server\\share", u"\\\\server\\share\\TolvaneData", u"\\\\server\\share\\TolvaneData"},
        {u"", u"", beside, beside.substr(0, 2)},
    };
    for (const Row& row : rows) {
        // Each row starts with a fresh command line; otherwise the "E:\" of the first rows would
        // still override the base in the later ones.
        CommandLine::DeleteInstance();
        ASSERT_EQ(CommandLine::GetInstance()->ParseCommandLine(row.commandLine), 0);
        application.SetDataPath(row.base);
        EXPECT_EQ(application.GetDataPath(), row.dataPath);
        EXPECT_EQ(application.GetDataDrive(), row.dataDrive);
    }
}

// Prefix matches are covered as well as exact names: "PardeloSync_2.exe" passes by prefix,
// "PardeloSync.exe" only by the exact comparison.
TEST_F(ApplicationTest, OlderEditionsExecutablesAreRecognisedByExactName) {
    IApplication application;
    for (const char16_t* name : {u"PardeloSync.exe", u"KeplinSync.exe", u"PardeloSync_2.exe",
                                 u"TolvaneSync_v6_1.exe", u"Tolvane_for_Quorvin.exe",
                                 u"BrEnvoSync_x.exe", u"OstrelSync_"})
        EXPECT_TRUE(application.ShouldIRemoveExeFile(name)) << platform::Utf16ToUtf8(name);
    // Near misses: wrong case, a cut-off extension, an unlisted version, a bare name without the
    // listed suffixes, and an empty name, which starts with none of the prefixes.
    for (const char16_t* name : {u"pardelosync.exe", u"PardeloSync.ex", u"TolvaneSync_v9_1.exe",
                                 u"Tolvane.exe", u""})
        EXPECT_FALSE(application.ShouldIRemoveExeFile(name)) << platform::Utf16ToUtf8(name);
}

TEST_F(ApplicationTest, TheWindowsVersionClassFollowsTheSystemVersion) {
    EXPECT_EQ(WindowsVersionClass(5, 1), 1);
    EXPECT_EQ(WindowsVersionClass(6, 0), 2);
    EXPECT_EQ(WindowsVersionClass(6, 2), 3);
    EXPECT_EQ(WindowsVersionClass(10, 0), 0);
    // The version is read in the constructor, so each check builds a new temporary object after
    // the setting changes.
    platform::SetWindowsVersionForTests({5, 1, 2600});
    EXPECT_EQ(IApplication().GetWindowsVersion(), 1);
    // Called without a version it drops the override; the platform's own default then falls in
    // class 3.
    platform::SetWindowsVersionForTests();
    EXPECT_EQ(IApplication().GetWindowsVersion(), 3);
}

// The reader is a static member, so no application object or fixture is needed.
TEST(ApplicationProxyTest, TheProxyComesFromTheInternetSettings) {
    struct Row {
        const char* values;
        bool found;
        const char* host;
        std::uint16_t port;
    } rows[] = {
        {"\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"proxy.example.net:8080\"\r\n", true,
         "proxy.example.net", 8080},
        {"\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"proxy.example.net\"\r\n", true,
         "proxy.example.net", 1},
        {"\"ProxyEnable\"=dword:00000001\r\n"
         "\"ProxyServer\"=\"http=web:3128;https=secure:3129\"\r\n",
         true, "http=web", 3128},
        {"\"ProxyEnable\"=dword:00000000\r\n\"ProxyServer\"=\"proxy.example.net:8080\"\r\n",
         false, "", 1},
        {"\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"\"\r\n", false, "", 1},
        {"", false, "", 1},
    };
    // The registry object lives for one pass of the loop, so each row sees only its own values.
    for (const Row& row : rows) {
        const std::string seed = std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
                                 "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                 "Internet Settings]\r\n" +
                                 row.values + "\r\n";
        platform::ScopedTestRegistry registry{seed};
        std::string host;
        // Starts at 1 so that an untouched port shows: the rows without a port, or without a
        // usable proxy, expect 1 back.
        std::uint16_t port = 1;
        EXPECT_EQ(IApplication::GetProxySettings(host, port), row.found) << row.values;
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(port, row.port);
    }
}

TEST(ApplicationRegistrationTest, LowerLayersReachTheRegisteredObject) {
    // Relies on earlier tests leaving nothing registered.
    EXPECT_EQ(GetApplication(), nullptr);
    IApplication application;
    SetApplication(&application);
    EXPECT_EQ(GetApplication(), &application);
    // Clears the slot while the local object is still alive, so no later test can reach a
    // destroyed application.
    SetApplication(nullptr);
}

} // namespace
