/*
 * Tests SHGetFileInfoW along its two routes, by name alone and by what the disk holds, and checks
 * that each icon index leads to a picture. Both tables of cases run against a freshly zeroed
 * record per case, so a field left over from an earlier case cannot satisfy a later one. The disk
 * cases work in a temporary drive.
 */
#include "platform/ui/shell/file_info.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/shell/system_image_list.h"
#include "platform/ui/shell/test_support/temporary_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// No SHGFI_SMALLICON here, which is why the cases expect the handle of the large image list as the
// answer.
constexpr UINT ByName = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_TYPENAME;

TEST(FileInfoTest, TheNameAloneDecidesIconAndType) {
    // Beyond plain matches, the rows cover mixed case, an unlisted extension, a name without a
    // dot, dots only in the folder part, a final dot with nothing after it, and a folder whose
    // name looks like an archive.
    const struct {
        std::u16string name;
        DWORD attributes;
        int icon;
        std::u16string type;
    } cases[] = {
        {u"letter.TXT", FILE_ATTRIBUTE_NORMAL, 1, u"Text Document"},
        {u"C:\\Users\\x\\sheet.xlsx", FILE_ATTRIBUTE_NORMAL, 3, u"Spreadsheet"},
        {u"photo.JpEg", FILE_ATTRIBUTE_NORMAL, 6, u"JPEG Image"},
        {u"archive.tar.gz", FILE_ATTRIBUTE_NORMAL, 0, u"GZ File"},
        {u"Makefile", FILE_ATTRIBUTE_NORMAL, 0, u"File"},
        {u"dir.with.dots\\README", FILE_ATTRIBUTE_NORMAL, 0, u"File"},
        {u"trailing.", FILE_ATTRIBUTE_NORMAL, 0, u"File"},
        {u"C:\\Data\\Photos.zip", FILE_ATTRIBUTE_DIRECTORY, platform::FolderIconIndex, u"File folder"},
    };
    for (const auto& c : cases) {
        // Copying character by character into a narrow string is enough for the trace, as the
        // names are plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        SHFILEINFOW info{};
        EXPECT_EQ(SHGetFileInfoW(c.name.c_str(), c.attributes, &info, sizeof info, ByName),
                  reinterpret_cast<DWORD_PTR>(platform::SystemImageList(false)));
        EXPECT_EQ(info.iIcon, c.icon);
        EXPECT_EQ(std::u16string(info.szTypeName), c.type);
    }
}

TEST(FileInfoTest, EveryIconHasItsPicture) {
    platform::testing::WindowDriver driver;
    for (int index = 0; index < platform::FileIconCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("TESSARO_SOURCE_DIR")) / "resources/icons" /
                                            (std::to_string(platform::FileIconResource(index)) + ".png")));
    }
    // The first index past the end must give 0 rather than the next id, 9226.
    EXPECT_EQ(platform::FileIconResource(platform::FileIconCount), 0);
    SHFILEINFOW info{};
    ASSERT_EQ(SHGetFileInfoW(u"notes.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON),
              1u);
    // Looks behind the handle to prove that the small size was really loaded: 16 pixels, not 32.
    const auto icon = platform::FindGdiObjectOf<platform::IconObject>(info.hIcon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 16);
    // The caller owns an icon got through SHGFI_ICON, so the test destroys it.
    EXPECT_TRUE(DestroyIcon(info.hIcon));
}

TEST(FileInfoTest, TheDiskIsAskedOnlyWithoutFileAttributes) {
    platform::testing::TemporaryDrive drive;
    drive.MakeFolder("docs/real");
    drive.MakeFile("docs/report.pdf");
    // The link points at a folder, so its case expects the folder attributes and SFGAO_LINK
    // together.
    std::filesystem::create_directory_symlink(drive.Root() / "docs/real", drive.Root() / "docs/link");
    // The attributes passed below are 0, so the folder verdicts can only come from the disk. For
    // the missing file the call returns before it writes, which leaves the zeroed attributes and
    // the empty type name.
    const struct {
        std::string below;
        DWORD_PTR answer;
        DWORD attributes;
        std::u16string type;
    } cases[] = {
        {"docs/real", 1, SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR, u"File folder"},
        {"docs/link", 1, SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_LINK, u"File folder"},
        {"docs/report.pdf", 1, SFGAO_FILESYSTEM, u"PDF Document"},
        {"docs/gone.pdf", 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        SHFILEINFOW info{};
        const std::u16string path = drive.Path(c.below);
        EXPECT_EQ(SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES | SHGFI_TYPENAME), c.answer);
        EXPECT_EQ(info.dwAttributes, c.attributes);
        EXPECT_EQ(std::u16string(info.szTypeName), c.type);
    }
    // The same missing file succeeds once SHGFI_USEFILEATTRIBUTES is set, because its extension
    // alone then decides.
    SHFILEINFOW info{};
    EXPECT_EQ(SHGetFileInfoW(drive.Path("docs/gone.pdf").c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME),
              1u);
    EXPECT_EQ(std::u16string(info.szTypeName), u"PDF Document");
}

} // namespace
