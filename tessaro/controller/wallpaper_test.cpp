/*
 * Tests the wallpaper code against real files: JPEGs made by cjpeg, a test registry for the style
 * values and a temporary profile whose data folder receives the pictures. The first tests follow a
 * picture through conversion and storing on the source PC, the next ones through applying and
 * restoring on another PC, and the last ones go through the controller. Whether an object acts as
 * the source PC is chosen by its first constructor argument, so one profile serves both roles.
 */
#include "tessaro/controller/wallpaper.h"

#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/win32/desktop_wallpaper.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/sync/test_support/registry_text.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;

// A picture of 8 x 4 pixels (rows of whole 4-byte groups in a bitmap) in every colour.
std::string Ppm() {
    // Binary PPM: the header gives width, height and the largest sample value, and 32 pixels of
    // three bytes follow. Pixel 1, for example, is 8, 248, 37.
    std::string ppm = "P6\n8 4\n255\n";
    for (int i = 0; i < 32; ++i)
        ppm += {static_cast<char>(i * 8), static_cast<char>(255 - i * 7), static_cast<char>((i * 37) % 256)};
    return ppm;
}

int RunTool(std::vector<std::string> arguments) {
    // The first word is the program's path and is taken off the list, so the child receives the
    // remaining words as its arguments.
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    tvn::testfiles::ChildProcess child(program, arguments);
    child.CloseInput();
    return child.Wait();
}

// The pixel rows of a bitmap file: what follows its header's data offset.
std::string BitmapPixels(const std::string& bitmap) {
    // The bitmap's file header is 14 bytes long and holds the data offset at byte 10, lowest byte
    // first: 54, 0, 0 means that the pixels start at byte 54. The header is left out because two
    // writers may fill it differently for the same picture.
    if (bitmap.size() < 14)
        return {};
    const unsigned offset = static_cast<unsigned char>(bitmap[10]) | static_cast<unsigned char>(bitmap[11]) << 8 |
                            static_cast<unsigned char>(bitmap[12]) << 16;
    return bitmap.substr(offset);
}

std::string DesktopRegistry(const char* tile, const char* style, const std::string& converted = {}) {
    std::string values = std::string("\"TileWallpaper\"=\"") + tile + "\"\r\n\"WallpaperStyle\"=\"" + style + "\"\r\n";
    if (!converted.empty()) {
        // Registry text doubles each backslash inside a value, so C:\a has to be written as C:\\a.
        std::string escaped;
        for (char c : converted)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        values += "\"ConvertedWallpaper\"=\"" + escaped + "\"\r\n";
    }
    return tvnSync::kRegistryHeader + tvnSync::RegistryKey("HKEY_CURRENT_USER\\Control Panel\\Desktop", values);
}

class WallpaperTest : public ::testing::Test {
protected:
    WallpaperTest() {
        // Comes before the profile is made, so that folders looked up through XDG lie in the
        // temporary root. "local" also plays the part of the local application data folder in the
        // test of the shell's converted bitmap.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_DATA_HOME", root_.Narrow("local"));
        fs::create_directories(root_.path() / "profiles");
        fs::create_directories(root_.path() / "pictures");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        // The profile and its options belong to the manager, so both pointers are good only until
        // DeleteInstance.
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        options_ = profile_->GetSyncOption();
        dataFolder_ = platform::ToLinuxPath(profile_->GetDataPath());
    }
    // Runs before the members are destroyed, so the manager is gone while rules_ and the folder
    // still exist.
    ~WallpaperTest() override { tvnSync::CProfileManager::DeleteInstance(); }

    fs::path MakeJpeg(const std::string& name) {
        const fs::path source = root_.Write("pictures/" + name + ".ppm", Ppm());
        const fs::path jpeg = root_.path() / "pictures" / (name + ".jpg");
        EXPECT_EQ(RunTool({"/usr/bin/cjpeg", "-quality", "95", "-outfile", jpeg.string(), source.string()}), 0)
            << "cjpeg (libjpeg-turbo-progs) must be installed";
        return jpeg;
    }
    // Returns nothing because ASSERT_TRUE needs a void function; a failure leaves this helper but
    // not the calling test.
    static void ShowOnDesktop(const fs::path& path, int style = 0) {
        ASSERT_TRUE(platform::SetDesktopWallpaper(path.u16string(), style));
    }
    static std::pair<fs::path, int> Desktop() {
        std::u16string path;
        int style = -1;
        EXPECT_TRUE(platform::GetDesktopWallpaper(path, style));
        return {fs::path(path), style};
    }
    // Name and style as the options hold them now, paired so that one comparison checks both.
    std::pair<std::u16string, int> Stored() {
        int option = -1;
        std::u16string id;
        options_->GetWallpaper(option, id);
        return {id, option};
    }

    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    tvnSync::ISyncOption* options_ = nullptr;
    fs::path dataFolder_;
};

// The bitmap carries the pixels the system's own decoder gives, in a bitmap's order.
TEST_F(WallpaperTest, AJpegBecomesABitmapOfTheSameNameLikeTheDecodersOwn) {
    const fs::path jpeg = MakeJpeg("sea");
    // djpeg decodes the same JPEG into a bitmap to compare with. This has to happen before the
    // conversion, which deletes the JPEG.
    ASSERT_EQ(RunTool({"/usr/bin/djpeg", "-bmp", "-outfile", (root_.path() / "peer.bmp").string(), jpeg.string()}), 0);
    // Kept for the truncated picture further down, since the original is gone by then.
    fs::copy_file(jpeg, root_.path() / "kept.jpg");

    std::u16string converted;
    ASSERT_EQ(CWallpaper::ConvertWallpaper(platform::ToWindowsPath(jpeg), converted), 0);
    EXPECT_EQ(platform::ToLinuxPath(converted), root_.path() / "pictures/sea.bmp");
    EXPECT_FALSE(fs::exists(jpeg));
    const std::string ours = ReadWholeFile(root_.path() / "pictures/sea.bmp");
    EXPECT_EQ(ours.substr(0, 2), "BM");
    EXPECT_EQ(BitmapPixels(ours), BitmapPixels(ReadWholeFile(root_.path() / "peer.bmp")));

    // Other names come back as they are; a picture that does not decode stays.
    const std::u16string png = root_.Wide("pictures/sea.png");
    // No such file exists: the name alone decides that there is nothing to convert.
    EXPECT_EQ(CWallpaper::ConvertWallpaper(png, converted), 0);
    EXPECT_EQ(converted, png);
    const std::string whole = ReadWholeFile(root_.path() / "kept.jpg");
    // The first third of a valid JPEG still begins like one, so the failure arises while decoding
    // and not from a missing file.
    root_.Write("pictures/cut.jpg", whole.substr(0, whole.size() / 3));
    EXPECT_EQ(CWallpaper::ConvertWallpaper(root_.Wide("pictures/cut.jpg"), converted), CodeWallpaperNotDecoded);
    EXPECT_TRUE(fs::exists(root_.path() / "pictures/cut.jpg"));
    EXPECT_FALSE(fs::exists(root_.path() / "pictures/cut.bmp"));
}

TEST_F(WallpaperTest, TheSourcePcStoresItsJpegAsABitmapAndReplacesTheOldOne) {
    // Tile 0 with style 2 reads as style 2.
    platform::ScopedTestRegistry registry(DesktopRegistry("0", "2"));
    const fs::path jpeg = MakeJpeg("sea");
    // Shown with style 0, while 2 is expected in the options below: the stored style is the
    // registry's, not the one the desktop call was given.
    ShowOnDesktop(jpeg);
    CWallpaperTest wallpaper(1, profile_->GetDataPath(), options_);
    ASSERT_EQ(wallpaper.StoreWallpaper(), 0);
    EXPECT_TRUE(fs::exists(dataFolder_ / "sea.bmp"));
    // Storing first copies the JPEG into the data folder; the conversion deletes that copy, so
    // only the bitmap may remain.
    EXPECT_FALSE(fs::exists(dataFolder_ / "sea.jpg"));
    EXPECT_TRUE(fs::exists(jpeg)) << "the PC's own picture stays";
    EXPECT_EQ(Stored(), std::make_pair(std::u16string(u"\\sea.bmp"), 2));
    EXPECT_TRUE(options_->GetSyncWallpaper());

    // The same name again keeps the file; a new picture replaces it.
    ASSERT_EQ(wallpaper.StoreWallpaper(), 0);
    EXPECT_TRUE(fs::exists(dataFolder_ / "sea.bmp"));
    const fs::path bitmap = root_.path() / "pictures/hills.bmp";
    // A bitmap needs no conversion, so this one is stored under its own name, and the new name
    // makes sea.bmp the old picture to be deleted.
    fs::copy_file(dataFolder_ / "sea.bmp", bitmap);
    ShowOnDesktop(bitmap);
    ASSERT_EQ(wallpaper.StoreWallpaper(), 0);
    EXPECT_TRUE(fs::exists(dataFolder_ / "hills.bmp"));
    EXPECT_FALSE(fs::exists(dataFolder_ / "sea.bmp"));

    // Another PC stores nothing.
    CWallpaperTest other(0, profile_->GetDataPath(), options_);
    EXPECT_EQ(other.StoreWallpaper(), CodeWallpaperNotSourcePC);
}

// A new picture that does not decode leaves the stored one and the options naming it as they were.
TEST_F(WallpaperTest, APictureThatDoesNotDecodeKeepsTheStoredOne) {
    platform::ScopedTestRegistry registry(DesktopRegistry("0", "2"));
    const fs::path jpeg = MakeJpeg("sea");
    const std::string whole = ReadWholeFile(jpeg);
    ShowOnDesktop(jpeg);
    CWallpaperTest wallpaper(1, profile_->GetDataPath(), options_);
    ASSERT_EQ(wallpaper.StoreWallpaper(), 0);
    ASSERT_TRUE(fs::exists(dataFolder_ / "sea.bmp"));

    const fs::path cut = root_.Write("pictures/cut.jpg", whole.substr(0, whole.size() / 3));
    ShowOnDesktop(cut);
    // The cut picture is copied into the data folder before decoding fails. The options are
    // changed only after a successful conversion, so they still name sea.bmp.
    EXPECT_EQ(wallpaper.StoreWallpaper(), CodeWallpaperNotDecoded);
    EXPECT_EQ(Stored(), std::make_pair(std::u16string(u"\\sea.bmp"), 2));
    EXPECT_TRUE(fs::exists(dataFolder_ / "sea.bmp")) << "the picture the options name stays";
}

TEST_F(WallpaperTest, AWallpaperTheShellConvertedIsTakenFromItsSourceOrCopied) {
    // Lies below "local", the folder given as XDG_DATA_HOME, and ends in .bmp; together these make
    // the code treat it as a bitmap the shell produced.
    const fs::path shellCopy = root_.path() / "local/Microsoft/TranscodedWallpaper.bmp";
    fs::create_directories(shellCopy.parent_path());
    MakeJpeg("sea");
    std::u16string converted;
    // Serves just to get a valid bitmap to put in the shell's place.
    ASSERT_EQ(CWallpaper::ConvertWallpaper(root_.Wide("pictures/sea.jpg"), converted), 0);
    fs::copy_file(root_.path() / "pictures/sea.bmp", shellCopy);
    ShowOnDesktop(shellCopy);
    // Made under a different name, so that the result shows which of the two files was chosen.
    const fs::path source = MakeJpeg("origin");
    {
        // The inner block ends this registry before the second one is set up below.
        platform::ScopedTestRegistry registry(
            DesktopRegistry("1", "0", platform::Utf16ToUtf8(platform::ToWindowsPath(source))));
        CWallpaperTest wallpaper(1, profile_->GetDataPath(), options_);
        std::u16string name;
        int style = -1;
        ASSERT_EQ(wallpaper.GetWallpaper(name, style), 0);
        EXPECT_EQ(platform::ToLinuxPath(name), source);
        EXPECT_EQ(style, 1);
    }
    // Its source deleted: a copy beside the shell's bitmap is stored.
    fs::remove(source);
    // The value still names the deleted source, which is the case where the registry has an entry
    // but the file is gone.
    platform::ScopedTestRegistry registry(
        DesktopRegistry("1", "0", platform::Utf16ToUtf8(platform::ToWindowsPath(source))));
    CWallpaperTest wallpaper(1, profile_->GetDataPath(), options_);
    ASSERT_EQ(wallpaper.StoreWallpaper(), 0);
    EXPECT_TRUE(fs::exists(shellCopy.parent_path() / "WallpaperCopy.bmp"));
    EXPECT_TRUE(fs::exists(dataFolder_ / "WallpaperCopy.bmp"));
    // The name is that of the copy, not of the shell's bitmap, and tile 1 with style 0 gives style
    // 1.
    EXPECT_EQ(Stored(), std::make_pair(std::u16string(u"\\WallpaperCopy.bmp"), 1));
}

TEST_F(WallpaperTest, AnotherPcShowsTheStoredPictureAndPutsItsOwnBack) {
    platform::ScopedTestRegistry registry(DesktopRegistry("1", "0"));
    // The content is no real picture, which does not matter here: applying and restoring hand over
    // the path without decoding the file.
    const fs::path mine = root_.Write("pictures/mine.png", "png");
    ShowOnDesktop(mine, 1);
    // Write takes a path relative to the root, so the absolute data folder is turned back into
    // one.
    root_.Write(fs::relative(dataFolder_ / "sea.bmp", root_.path()), "bitmap");
    options_->SetWallpaper(2, u"\\sea.bmp");

    CWallpaperTest wallpaper(0, profile_->GetDataPath(), options_);
    // Before any apply there is no recorded picture, so the desktop must not be touched.
    EXPECT_EQ(wallpaper.RestoreWallpaper(), CodeWallpaperNothingToRestore);
    ASSERT_EQ(wallpaper.ApplyWallpaper(), 0);
    EXPECT_EQ(Desktop(), std::make_pair(dataFolder_ / "sea.bmp", 2));
    // A second start without a restore keeps the PC's own for the restore.
    EXPECT_EQ(wallpaper.ApplyWallpaper(), CodeWallpaperAlreadyApplied);
    ASSERT_EQ(wallpaper.RestoreWallpaper(), 0);
    // Both come back, the picture and its style 1. The style was read from the registry when
    // applying, which is why the registry above holds tile 1 with style 0.
    EXPECT_EQ(Desktop(), std::make_pair(mine, 1));
    EXPECT_EQ(wallpaper.RestoreWallpaper(), CodeWallpaperNothingToRestore);

    options_->SetWallpaper(0, u"");
    // After the restore the object may apply again, so this call gets past the first test and
    // stops at the empty name.
    EXPECT_EQ(wallpaper.ApplyWallpaper(), CodeWallpaperNoneStored);
    EXPECT_EQ(Desktop(), std::make_pair(mine, 1));
}

// Names from the store never reach outside the data folder, to be shown or deleted.
TEST_F(WallpaperTest, StoredNamesLeadingOutsideTheDataFolderAreRefused) {
    // The data folder is profiles/Home/Data, so "\..\..\victim.bmp" leads exactly to this file.
    const fs::path victim = root_.Write("profiles/victim.bmp", "keep");
    const fs::path mine = root_.Write("pictures/mine.png", "png");
    // Not all of these lead outside: "\sub\x.bmp" stays within the folder but is not a single file
    // name, "\" names nothing and "sea.bmp" lacks the leading backslash. They are refused all the
    // same.
    for (const std::u16string name : {u"\\..\\..\\victim.bmp", u"\\..\\victim.bmp", u"\\sub\\x.bmp", u"\\..",
                                      u"\\", u"sea.bmp", u"\\/etc/passwd", u"\\C:\\victim.bmp"}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        ShowOnDesktop(mine, 0);
        options_->SetWallpaper(2, name);
        CWallpaperTest other(0, profile_->GetDataPath(), options_);
        // The result is the same as for an empty name, and the desktop keeps its picture.
        EXPECT_EQ(other.ApplyWallpaper(), CodeWallpaperNoneStored);
        EXPECT_EQ(Desktop().first, mine);
        // Storing a new picture deletes the previous one only inside the folder.
        ShowOnDesktop(mine, 0);
        CWallpaperTest source(1, profile_->GetDataPath(), options_);
        // The refused name is now the previous one. Storing must still succeed with mine.png, and
        // merely skip the deletion.
        EXPECT_EQ(source.StoreWallpaper(), 0);
        EXPECT_EQ(ReadWholeFile(victim), "keep");
    }
}

TEST_F(WallpaperTest, TheControllerAppliesOnlyOnAnotherPcAndRestoresAtItsEnd) {
    const fs::path mine = root_.Write("pictures/mine.png", "png");
    ShowOnDesktop(mine, 0);
    options_->SetWallpaper(0, u"\\sea.bmp");
    options_->SetSyncWallpaper(true);
    ActionManager controller;
    // This profile is this PC's own: nothing changes.
    EXPECT_EQ(controller.ApplyWallpaper(nullptr), 0);
    EXPECT_EQ(Desktop().first, mine);
    // The object is created even though nothing is applied, so the controller can hold one whose
    // restore has nothing to do.
    ASSERT_NE(controller.GetWallpaperTest(), nullptr);
    EXPECT_FALSE(controller.GetWallpaperTest()->IsApplied());
    // Releasing drops the object as well, so a later apply starts with a new one.
    controller.ReleaseWallpaper();
    EXPECT_EQ(controller.GetWallpaperTest(), nullptr);
}

// A synchronisation with the wallpaper kind stores the source PC's desktop picture, and
// only while the profile synchronises its wallpaper.
TEST_F(WallpaperTest, ASynchronisationOfTheWallpaperKindStoresTheDesktopPicture) {
    platform::ScopedTestRegistry registry(DesktopRegistry("0", "2"));
    ShowOnDesktop(MakeJpeg("sea"));
    // The synchronisation is given the profile's database, which must be open; it is loaded with
    // the password if it is not open yet.
    if (!profile_->GetDB()->isOpen()) {
        ASSERT_EQ(profile_->LoadCompleteData(u"pw"), 0);
    }
    ActionManager controller;
    controller.SetCurrentDB(profile_->GetDB());
    ASSERT_TRUE(options_->isSourcePC());

    // The switch is off although the kind is asked for, so the call succeeds and no picture
    // appears in the data folder.
    options_->SetSyncWallpaper(false);
    EXPECT_EQ(controller.SyncWithProgressDialog(8, 0, false), 0);
    EXPECT_FALSE(fs::exists(dataFolder_ / "sea.bmp"));

    options_->SetSyncWallpaper(true);
    // The same call as before; the changed option is the one difference, so it alone accounts for
    // the stored picture.
    EXPECT_EQ(controller.SyncWithProgressDialog(8, 0, false), 0);
    EXPECT_TRUE(fs::exists(dataFolder_ / "sea.bmp"));
    EXPECT_EQ(Stored(), std::make_pair(std::u16string(u"\\sea.bmp"), 2));
    // The database belongs to the profile, so the controller lets go of it before either is
    // destroyed.
    controller.SetCurrentDB(nullptr);
}

} // namespace
