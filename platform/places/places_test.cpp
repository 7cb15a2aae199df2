/*
 * Checks the known places, the drive table and the path conversions against a temporary home
 * folder, hand-written mount text and a fake sysfs, so nearly all expected paths are independent
 * of the machine. The plain fixture sets up the environment, and the drive fixture adds the sysfs
 * and a table built from it. The conversions use the process-wide table, which no fixture puts
 * back, so a test that needs a certain one sets it first. Tests on a table object call it directly
 * and leave the shared table alone.
 */
#include "platform/places/drive_table.h"
#include "platform/places/places.h"
#include "platform/win32/modules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// A temporary folder as HOME, with the XDG variables cleared; restores all at the end.
class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "home");
        Set("HOME", (root_ / "home").c_str());
        for (const char* name :
             {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR",
              "XDG_MUSIC_DIR", "TMPDIR", "TESSARO_PROGRAM_DIR"}) {
            Unset(name);
        }
    }

    // The program name is process-wide state and not part of the environment, so it has to be put
    // back by hand.
    void TearDown() override { platform::SetProgramName("tessaro"); }

    void Set(const std::string& name, const std::string& value) { environment_.Set(name, value); }
    void Unset(const std::string& name) { environment_.Set(name, std::nullopt); }
    void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // The order counts: root_ is initialised from temporary_, so temporary_ comes first. Members
    // go in reverse, so environment_ ends before the folder does.
    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();

private:
    ScopedEnvironment environment_;
};

TEST_F(PlacesTest, KnownPlacesFollowTheEnvironment) {
    const fs::path home = root_ / "home";
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Log),
              home / ".local/state/tessaro/Log");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::RoamingData), home / ".config");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::LocalData), home / ".local/share");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Documents), home / "Documents");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Temp), "/tmp");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Home), home);

    Set("XDG_STATE_HOME", (root_ / "state").string());
    Set("XDG_CONFIG_HOME", (root_ / "config").string());
    Set("XDG_DATA_HOME", "relative/ignored");
    Set("TMPDIR", (root_ / "tmp").string());
    platform::SetProgramName("other");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Log), root_ / "state/other/Log");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::RoamingData), root_ / "config");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::LocalData), home / ".local/share");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Temp), root_ / "tmp");
}

TEST_F(PlacesTest, UserFoldersComeFromTheUserDirsFileThenTheEnvironment) {
    Set("XDG_CONFIG_HOME", (root_ / "config").string());
    // Documents is $HOME alone and so the home itself. The second Pictures line has a value that
    // cannot be used, so the first stands. Music is absent and comes from the environment.
    Write(root_ / "config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                           "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                           "XDG_DOCUMENTS_DIR=\"$HOME\"\n"
                                           "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
                                           "XDG_PICTURES_DIR=\"not/absolute\"\n");
    Set("XDG_MUSIC_DIR", "/srv/music");
    const fs::path home = root_ / "home";
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Desktop), home / "Bureau");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Documents), home);
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Pictures), "/srv/pictures");
    EXPECT_EQ(platform::KnownPlacePath(platform::KnownPlace::Music), "/srv/music");
}

TEST_F(PlacesTest, ProgramFolderIsTheExecutablesUnlessRedirected) {
    EXPECT_EQ(platform::ProgramFolder(), platform::ExecutableFolder());
    const fs::path drive = platform::ProgramDrive();
    EXPECT_TRUE(drive.is_absolute());
    EXPECT_EQ(fs::weakly_canonical(platform::ProgramFolder()).string().rfind(drive.string(), 0),
              0u);

    Set("TESSARO_PROGRAM_DIR", (root_ / "program").string());
    EXPECT_EQ(platform::ProgramFolder(), root_ / "program");
}

// The engine's application, stopped by the end of the statics at exit, still converts
// paths then (its default profile names the system's disk).
TEST_F(PlacesTest, APathConvertedAsTheProcessEndsConvertsAsBefore) {
    // This style starts the test binary afresh for the child, so the conversions' statics do not
    // exist yet when the handler is registered, even if earlier tests in this process used them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Set("XDG_STATE_HOME", (root_ / "state").string());
    // Static so that the handler, a lambda without captures, can name it; built before the handler
    // is registered, it is destroyed only after the handler has run.
    static fs::path logFile;
    logFile = root_ / "state/tessaro/Log/x.log";
    EXPECT_EXIT(
        {
            // Registered before the conversions' first use: it runs after their statics end.
            std::atexit([] {
                // The handler decides the exit code: 0 when the path still converts, 3 when not.
                // Code 4 means it was wrong before the exit, and the 1 given to std::exit shows
                // only if the handler did not run.
                std::_Exit(platform::ToWindowsPath(logFile) == u"C:\\Log\\x.log" ? 0 : 3);
            });
            if (platform::ToWindowsPath(logFile) != u"C:\\Log\\x.log")
                std::_Exit(4);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlacesTest, LogPathsMapIntoTheLogPlaceAndBack) {
    Set("XDG_STATE_HOME", (root_ / "state").string());
    // Without any mounts the table holds just C: on "/", so paths outside the log place come out
    // as their plain Linux path.
    platform::SetDriveTableForTests(platform::DriveTable::FromMountInfo(""));
    const fs::path log = root_ / "state/tessaro/Log";
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\Log\\KRV_1.log"), log / "KRV_1.log");
    EXPECT_EQ(platform::ToLinuxPath(u"c:/Log"), log);
    EXPECT_EQ(platform::ToWindowsPath(log / "sub/x.log"), u"C:\\Log\\sub\\x.log");
    // Paths compare with case: "LOG" is another folder, on C: as it stands.
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\LOG\\x.log"), "/LOG/x.log");
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\Logs\\x.log"), "/Logs/x.log");
    // The place is matched on the path as its separators and ".." leave it.
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\\\Log\\\\sub\\x.log\\"), log / "sub/x.log");
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\x\\..\\Log\\x.log"), log / "x.log");
    EXPECT_EQ(platform::ToLinuxPath(u"C:\\Log\\..\\etc\\passwd"), "/etc/passwd");
    EXPECT_EQ(platform::ToLinuxPath(u"\\\\?\\C:\\Log\\.\\x.log"), log / "x.log");
}

// A mount table with removable media found in three ways, in a fake sysfs.
class DriveTableTest : public PlacesTest {
protected:
    void SetUp() override {
        PlacesTest::SetUp();
        sysfs_ = root_ / "sys";
        // sdb is removable; its partition sdb1 (8:17) carries no flag of its own.
        Write(sysfs_ / "devices/usb/block/sdb/removable", "1\n");
        fs::create_directories(sysfs_ / "devices/usb/block/sdb/sdb1");
        Write(sysfs_ / "devices/ata/block/sda/removable", "0\n");
        fs::create_directories(sysfs_ / "devices/ata/block/sda/sda2");
        fs::create_directories(sysfs_ / "dev/block");
        // The target is relative to the link's own folder: from dev/block two levels up is the
        // sysfs root. 8:17 thus leads to sdb1, whose parent folder holds the removable flag.
        fs::create_directory_symlink("../../devices/usb/block/sdb/sdb1", sysfs_ / "dev/block/8:17");
        fs::create_directory_symlink("../../devices/ata/block/sda/sda2", sysfs_ / "dev/block/8:2");
    }

    platform::DriveTable Table() {
        // 8:33 and 0:55 have no entry in the fake sysfs and count as removable only by their place
        // under /media and /run/media. The card at /mnt/card counts only by its disk's flag.
        const std::string mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                      "23 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
                                      "24 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                                      "30 22 8:17 / /mnt/card rw - vfat /dev/sdb1 rw\n"
                                      "31 22 8:33 / /media/user/USB\\040STICK rw,nosuid shared:9 "
                                      "master:3 - exfat /dev/sdc1 rw\n"
                                      "32 22 0:55 / /run/media/user/PHONE rw - fuse.mtp mtp rw\n"
                                      "this line is not a mount\n";
        return platform::DriveTable::FromMountInfo(mountInfo, sysfs_);
    }

    fs::path sysfs_;
};

TEST_F(DriveTableTest, RemovableMediaGetLettersInMountPointOrder) {
    // Copied, since Drives() returns a reference into a table that is gone after this statement.
    const auto drives = Table().Drives();
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].letter, u'C');
    EXPECT_EQ(drives[0].mountPoint, "/");
    // Sorted by mount point, /media comes before /mnt and /run, so the card, though the first
    // removable medium in the mount text, gets E: and not D:.
    EXPECT_EQ(drives[1].letter, u'D');
    EXPECT_EQ(drives[1].mountPoint, "/media/user/USB STICK");
    EXPECT_EQ(drives[2].letter, u'E');
    EXPECT_EQ(drives[2].mountPoint, "/mnt/card");
    EXPECT_EQ(drives[3].letter, u'F');
    EXPECT_EQ(drives[3].mountPoint, "/run/media/user/PHONE");
}

TEST_F(DriveTableTest, WindowsPathsBecomeLinuxPaths) {
    const platform::DriveTable table = Table();
    // A ".." at the root is dropped, so E:\..\..\etc\passwd stays on the card. Q: has no drive and
    // a server path no letter, so both give an empty path.
    const struct {
        std::u16string windows;
        fs::path linux;
    } cases[] = {
        {u"E:\\dir\\file.txt", "/mnt/card/dir/file.txt"},
        {u"e:/dir/file.txt", "/mnt/card/dir/file.txt"},
        {u"E:", "/mnt/card"},
        {u"E:\\", "/mnt/card"},
        {u"E:\\a\\.\\b\\..\\c", "/mnt/card/a/c"},
        {u"E:\\..\\..\\etc\\passwd", "/mnt/card/etc/passwd"},
        {u"\\\\?\\D:\\photo.jpg", "/media/user/USB STICK/photo.jpg"},
        {u"C:\\home\\user", "/home/user"},
        {u"\\dir\\file", "/dir/file"},
        {u"dir\\file", "dir/file"},
        {u"Q:\\not\\mounted", ""},
        {u"\\\\server\\share\\file", ""},
        {u"E:\\\\dir\\\\\\file.txt\\\\", "/mnt/card/dir/file.txt"},
        {u"E:/a//b/", "/mnt/card/a/b"},
        {u"E:\\..", "/mnt/card"},
        {u"\\\\?\\E:\\a\\..\\..\\b", "/mnt/card/b"},
        {u"\\..\\x\\\\", "/x"},
        {u"E:\\" + std::u16string(300, u'n') + u"\\\u00E9", "/mnt/card/" + std::string(300, 'n') + "/\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.ToLinuxPath(c.windows), c.linux) << Narrow(c.windows);
}

// The process-wide conversion keeps the last folder it converted; each path in turn, many
// of one folder, converts as the table alone converts it, and a new table or a known place
// is never answered from the kept folder.
TEST_F(DriveTableTest, PathsOfOneFolderInTurnConvertAsEachAlone) {
    Set("XDG_STATE_HOME", (root_ / "state").string());
    const fs::path log = root_ / "state/tessaro/Log";
    platform::SetDriveTableForTests(Table());
    // A second table with the same drives serves as the reference: it converts each path by
    // itself, with no kept folder and no known place.
    const platform::DriveTable table = Table();
    // The first two share a folder as spelled, so the second is answered from the kept one. E:/dir
    // and e:\dir are other spellings, names like ".." bypass the kept folders, and C:\home\Log is
    // no known place because Log comes second.
    const std::u16string paths[] = {
        u"E:\\dir\\a.txt", u"E:\\dir\\b.txt", u"E:/dir/c.txt", u"e:\\dir\\d.txt",
        u"E:\\dir\\..", u"E:\\dir\\.", u"E:\\dir\\", u"E:\\dir\\\u00E9", u"E:\\dir\\sub\\x",
        u"E:\\dir\\sub\\..\\y", u"\\\\?\\E:\\dir\\z", u"E:\\dir\\\\w", u"E:\\a", u"E:\\b",
        u"Q:\\gone\\x", u"Q:\\gone\\y", u"C:\\home\\user", u"C:\\home\\Log", u"\\dir\\file",
        u"\\dir\\other", u"dir\\file", u"dir\\other"};
    for (const std::u16string& path : paths)
        EXPECT_EQ(platform::ToLinuxPathText(path), table.ToLinuxPathText(path)) << Narrow(path);
    // Files of more folders than are kept, taken in turn.
    for (int file = 0; file < 3; ++file) {
        // Six folders for four slots: when a folder comes round again, five others have been kept
        // since, so its slot has been overwritten and it is converted anew.
        for (const char16_t* folder : {u"E:\\1", u"E:\\2\\x", u"D:\\3", u"E:\\4", u"C:\\5", u"E:\\1\\6"}) {
            const std::u16string path = folder + (u"\\f" + std::u16string(1, u'0' + file));
            EXPECT_EQ(platform::ToLinuxPathText(path), table.ToLinuxPathText(path)) << Narrow(path);
        }
    }

    // A folder holding a known place, before and after one outside it.
    EXPECT_EQ(platform::ToLinuxPathText(u"C:\\Logs\\x.log"), "/Logs/x.log");
    EXPECT_EQ(platform::ToLinuxPathText(u"C:\\Log"), log.string());
    EXPECT_EQ(platform::ToLinuxPathText(u"C:\\Log\\x.log"), (log / "x.log").string());
    // The place moves between two files of C:\Log, so a kept conversion of that folder would give
    // the old path.
    Set("XDG_STATE_HOME", (root_ / "moved").string());
    EXPECT_EQ(platform::ToLinuxPathText(u"C:\\Log\\y.log"),
              (root_ / "moved/tessaro/Log/y.log").string());

    // A medium that came after a folder was converted.
    EXPECT_EQ(platform::ToLinuxPathText(u"D:\\photos\\1.jpg"), "/media/user/USB STICK/photos/1.jpg");
    // With only the card left, it takes D:. The folder D:\photos kept just before belongs to an
    // older table version and must not answer for photos on the card.
    platform::SetDriveTableForTests(platform::DriveTable::FromMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 8:17 / /mnt/card rw - vfat /dev/sdb1 rw\n",
        sysfs_));
    EXPECT_EQ(platform::ToLinuxPathText(u"D:\\photos\\2.jpg"), "/mnt/card/photos/2.jpg");
    platform::SetDriveTableForTests(platform::DriveTable::FromMountInfo(""));
    EXPECT_EQ(platform::ToLinuxPathText(u"D:\\photos\\3.jpg"), "");
}

TEST_F(DriveTableTest, LinuxPathsBecomeWindowsPathsByLongestWholeComponentPrefix) {
    const platform::DriveTable table = Table();
    // Prefixes count by whole components and with case: /mnt/cardigan is not on /mnt/card, and
    // "usb stick" is not "USB STICK", so both fall to C:. The "./a/.." is resolved first.
    const struct {
        fs::path linux;
        std::u16string windows;
    } cases[] = {
        {"/mnt/card/dir/file.txt", u"E:\\dir\\file.txt"},
        {"/mnt/card", u"E:\\"},
        {"/mnt/cardigan/x", u"C:\\mnt\\cardigan\\x"},
        {"/media/user/usb stick/x", u"C:\\media\\user\\usb stick\\x"},
        {"/home/user/./a/../b", u"C:\\home\\user\\b"},
        {"/", u"C:\\"},
        {"relative/dir", u"relative\\dir"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.ToWindowsPath(c.linux), c.windows) << c.linux;
}

TEST_F(DriveTableTest, NamesThatAreNotUtf8OrHoldABackslashComeBackAsTheSameBytes) {
    platform::SetDriveTableForTests(Table());
    Set("XDG_STATE_HOME", (root_ / "state").string());
    const fs::path paths[] = {
        "/mnt/card/Fotos_M\xfcnchen/caf\xe9.txt", "/mnt/card/a\\b/x\xff", "/home/a\\b",
        root_ / "state/tessaro/Log/x\xfe.log", "rel\xe9/a\\b",
    };
    std::set<std::u16string> seen;
    for (const fs::path& path : paths) {
        const std::u16string windows = platform::ToWindowsPath(path);
        EXPECT_TRUE(seen.insert(windows).second) << path;
        EXPECT_EQ(platform::ToLinuxPath(windows), path) << path;
    }
    // A backslash inside a Linux name becomes the private-use character U+F75C, as a real
    // backslash would read as a separator on the way back.
    EXPECT_EQ(platform::ToWindowsPath("/mnt/card/a\\b"), u"E:\\a\uF75Cb");
}

TEST(MountInfo, FieldsAreReadAroundOptionalTagsAndEscapes) {
    // Only the first line is whole: the second lacks the part after " - " and the third has x
    // where major:minor belongs. In the mount point \040 is a space and \134 a backslash.
    const auto mounts = platform::ParseMountInfo(
        "31 22 8:33 / /media/a\\040b\\134c rw shared:9 master:3 - exfat /dev/sdc1 rw\n"
        "32 22 8:34 / /short rw\n"
        "33 22 x / /bad rw - ext4 /dev/x rw\n");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 33u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/a b\\c");
    EXPECT_EQ(mounts[0].fileSystem, "exfat");
    EXPECT_EQ(mounts[0].source, "/dev/sdc1");

    EXPECT_EQ(platform::MountPointHolding("/media/a b\\c/x/y", mounts), "/media/a b\\c");
    // The path is shorter than the mount point, so that mount does not hold it; "/" is the answer
    // even though the list has no such entry.
    EXPECT_EQ(platform::MountPointHolding("/media/a b", mounts), "/");
}

} // namespace
