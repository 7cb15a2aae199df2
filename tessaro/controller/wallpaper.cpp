/*
 * Moves a desktop picture between a PC and a profile's data folder. Storing reads the desktop,
 * copies the file, turns a JPEG copy into a bitmap and only then changes the options, so a failure
 * on the way leaves them naming the old picture. Applying records the PC's own picture and style
 * in the object before showing the stored one, so a restore has to come from the same object. The
 * controller creates that object on first use and restores through it when letting it go.
 */
#include "tessaro/controller/wallpaper.h"
#include "tessaro/controller/controller_common.h"

#include "tessaro/controller/action_manager.h"

#include "platform/files/file_copy.h"
#include "platform/places/places.h"
#include "platform/win32/desktop_wallpaper.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/images/jpeg_conversion.h"
#include "tessaro/toolbox/registry_values.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/update/unzip_file.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::u16string DesktopKey = u"Control Panel\\Desktop";

// The stored name ("\" and a file name) when it names one file of the folder.
bool IsSingleStoredName(const std::u16string& name) {
    // "\sea.bmp" passes; "\" alone, "sea.bmp" and "\sub\x.bmp" do not.
    if (name.size() < 2 || name.front() != u'\\')
        return false;
    const std::u16string file = name.substr(1);
    // A contained relative name may still lead into a subfolder, so separators are refused as
    // well, and "." because it names the folder itself.
    return IsContainedRelativeName(file) && file.find_first_of(u"/\\") == std::u16string::npos && file != u".";
}

// The last "\" of a Windows-form path and what follows.
std::u16string LastPart(const std::u16string& path) {
    // The backslash stays in the result: "C:\Pictures\sea.jpg" gives "\sea.jpg". A path without
    // one gives an empty string.
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(slash);
}

std::u16string WithSeparator(std::u16string folder) {
    if (folder.empty() || folder.back() != u'\\')
        folder += u'\\';
    return folder;
}

} // namespace

int CWallpaper::ConvertWallpaper(const std::u16string& in, std::u16string& out) {
    // Set first, so a name that is not converted, or a failure, leaves the caller with the input
    // path.
    out = in;
    const std::size_t jpg = in.rfind(u".jpg");
    if (jpg == std::u16string::npos)
        return 0;
    UINT width = 0;
    UINT height = 0;
    PixelBuffer pixels = JpegFileToRgb(in, width, height);
    if (!pixels)
        return CodeWallpaperNotDecoded;
    // A 24-bit bitmap holds blue first and its bottom row first, while the decoder gives red first
    // and the top row first. Rows are still unpadded here, so one of 8 pixels is 24 bytes.
    BgrFromRgb(pixels.get(), width, height);
    FlipRowsVertically(pixels.get(), width * 3, height);
    std::u16string bitmap = in;
    bitmap.replace(jpg, 4, u".bmp");
    BmpWriter writer;
    writer.SaveBmp24(bitmap, pixels.get(), width, height);
    // The JPEG goes only once its bitmap is complete.
    if (writer.BmpStatusText != u"OK")
        return CodeWallpaperNotDecoded;
    std::error_code error;
    fs::remove(platform::ToLinuxPath(in), error);
    out = bitmap;
    return 0;
}

int CWallpaper::SetWallpaper(const std::u16string& path, int style) {
    return platform::SetDesktopWallpaper(platform::ToLinuxPath(path).u16string(), style) ? 0
                                                                                           : CodeWallpaperUnreadable;
}

// The options are borrowed, not owned: they must live as long as this object.
CWallpaperTest::CWallpaperTest(int pIsSourcePC, std::u16string pStoreFolder, tvnSync::ISyncOption* pSyncOption)
    : cStoreFolder(std::move(pStoreFolder)), cIsSourcePC(pIsSourcePC), cSyncOption(pSyncOption) {}

int CWallpaperTest::GetWallpaperOption(int& style) {
    const std::u16string tile = ReadRegistryValue(HKEY_CURRENT_USER, DesktopKey, u"TileWallpaper");
    const std::u16string stretch = ReadRegistryValue(HKEY_CURRENT_USER, DesktopKey, u"WallpaperStyle");
    // Two pairs are recognised, tile 0 with style 2 and tile 1 with style 0. Anything else,
    // missing values included, counts as 0.
    style = 0;
    if (tile == u"0" && stretch == u"2")
        style = 2;
    else if (tile == u"1" && stretch == u"0")
        style = 1;
    return 0;
}

std::u16string CWallpaperTest::GetConvertedWallpaper() {
    std::u16string converted = ReadRegistryValue(HKEY_CURRENT_USER, DesktopKey, u"ConvertedWallpaper");
    // A value cut here need no longer name a file; the test below then gives an empty result.
    if (converted.size() > 259)
        converted.resize(259);
    std::error_code error;
    if (converted.empty() || !fs::is_regular_file(platform::ToLinuxPath(converted), error))
        return {};
    return converted;
}

int CWallpaperTest::GetWallpaper(std::u16string& pName, int& style) {
    std::u16string shown;
    int ignored = 0;
    if (!platform::GetDesktopWallpaper(shown, ignored))
        return CodeWallpaperUnreadable;
    // The style comes from the registry; the one reported with the picture is ignored.
    GetWallpaperOption(style);
    std::u16string path = shown.empty() ? std::u16string() : platform::ToWindowsPath(fs::path(shown));
    std::u16string localData;
    GetSpecialFolderPath(localData, CSIDL_LOCAL_APPDATA);
    // A bitmap under the local application data is taken for the shell's own conversion, so the
    // picture it was made from is preferred. If that is gone, a copy beside the bitmap is used,
    // and if copying fails, the bitmap itself.
    if (path.find(u".bmp") != std::u16string::npos && !localData.empty() &&
        path.find(localData) != std::u16string::npos) {
        const std::u16string source = GetConvertedWallpaper();
        if (!source.empty()) {
            path = source;
        } else {
            const std::u16string copy = path.substr(0, path.rfind(u'\\') + 1) + u"WallpaperCopy.bmp";
            if (platform::CopyFileKeepingTimes(platform::ToLinuxPath(path), platform::ToLinuxPath(copy)).error == 0)
                path = copy;
        }
    }
    pName = path;
    return 0;
}

int CWallpaperTest::StoreWallpaper() {
    if (!cIsSourcePC)
        return CodeWallpaperNotSourcePC;
    std::u16string name;
    int result = GetWallpaper(name, cStoredOption);
    bool copied = false;
    // A desktop without a picture is no error: nothing is copied, the options stay as they are and
    // the result is 0.
    if (result == 0 && !name.empty() && name.find(u'\\') != std::u16string::npos) {
        cStoredName = LastPart(name);
        const fs::path target = platform::ToLinuxPath(WithSeparator(cStoreFolder) + cStoredName.substr(1));
        const int copy = platform::CopyFileKeepingTimes(platform::ToLinuxPath(name), target).error;
        copied = copy == 0;
        if (!copied)
            result = CodeWallpaperUnreadable;
    }
    if (copied) {
        std::u16string converted;
        // Runs on the copy in the data folder, because a conversion deletes its JPEG; the user's
        // own picture is left alone. The stored name then changes from "\sea.jpg" to "\sea.bmp".
        result = CWallpaper::ConvertWallpaper(WithSeparator(cStoreFolder) + cStoredName.substr(1), converted);
        cStoredName = LastPart(converted);
        // The old picture goes only once the options name the new one: until then they still name it.
        if (result == 0) {
            int previousOption = 0;
            std::u16string previous;
            // Read before the new name overwrites it. If both names are equal, the copy has
            // already replaced the old file, and deleting it would lose the new picture.
            cSyncOption->GetWallpaper(previousOption, previous);
            cSyncOption->SetWallpaper(cStoredOption, cStoredName);
            cSyncOption->SetSyncWallpaper(true);
            result = cSyncOption->SaveModifications();
            // A stored name that is not one file of the folder names nothing to delete.
            if (result == 0 && !previous.empty() && previous != cStoredName && IsSingleStoredName(previous)) {
                std::error_code error;
                fs::remove(platform::ToLinuxPath(WithSeparator(cStoreFolder) + previous.substr(1)), error);
            }
        }
    }
    return result;
}

int CWallpaperTest::ApplyWallpaper() {
    // A second apply would record the profile's picture as this PC's own, and the restore would
    // then bring back the wrong one.
    if (cApplied)
        return CodeWallpaperAlreadyApplied;
    // Has to happen before the desktop changes, since this is what RestoreWallpaper will show.
    if (const int read = GetWallpaper(cCurrentComputerWallPaperName, cCurrentOption); read != 0)
        return read;
    cSyncOption->GetWallpaper(cStoredOption, cStoredName);
    if (cStoredName.empty())
        return CodeWallpaperNoneStored;
    // A name from the store never reaches outside the data folder.
    if (!IsSingleStoredName(cStoredName)) {
        TraceWrite(10, u"CWallpaperTest::ApplyWallpaper refused <%s>", cStoredName);
        return CodeWallpaperNoneStored;
    }
    const int result = CWallpaper::SetWallpaper(WithSeparator(cStoreFolder) + cStoredName.substr(1), cStoredOption);
    if (result == 0)
        cApplied = 1;
    return result;
}

int CWallpaperTest::RestoreWallpaper() {
    if (!cApplied)
        return CodeWallpaperNothingToRestore;
    const int result = CWallpaper::SetWallpaper(cCurrentComputerWallPaperName, cCurrentOption);
    // The flag is cleared only on success, so a failed restore can be tried again.
    if (result == 0)
        cApplied = 0;
    return result;
}

namespace {

} // namespace

void ActionManager::InitWallpaper(tvnSync::IProfile* pProfile) {
    // An existing object is kept even when another profile is passed; ReleaseWallpaper must come
    // first to change profiles. The object holds the profile's options by pointer, so the profile
    // has to outlive it.
    if (cWallpaper)
        return;
    tvnSync::IProfile* profile = ProfileOrCurrent(pProfile);
    if (!profile || !profile->GetSyncOption())
        return;
    tvnSync::ISyncOption* options = profile->GetSyncOption();
    cWallpaper = std::make_unique<CWallpaperTest>(options->isSourcePC() ? 1 : 0, profile->GetDataPath(), options);
}

int ActionManager::ApplyWallpaper(tvnSync::IProfile* pProfile) {
    InitWallpaper(pProfile);
    tvnSync::IProfile* profile = ProfileOrCurrent(pProfile);
    if (!cWallpaper || !profile || !profile->GetSyncOption())
        return 0;
    tvnSync::ISyncOption* options = profile->GetSyncOption();
    // On the source PC, or with wallpaper synchronisation off, the desktop stays untouched and the
    // result is 0.
    if (!options->isSourcePC() && options->GetSyncWallpaper())
        return cWallpaper->ApplyWallpaper();
    return 0;
}

void ActionManager::ReleaseWallpaper() {
    if (!cWallpaper)
        return;
    // The result is dropped: where nothing was applied, the call merely reports that there is
    // nothing to restore.
    cWallpaper->RestoreWallpaper();
    cWallpaper.reset();
}
