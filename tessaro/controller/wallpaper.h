#pragma once

// The desktop wallpaper a profile carries: stored from its source PC into the
// profile's data folder (a JPEG as a bitmap), shown on any other PC while the
// program runs, and the PC's own put back afterwards.

#include <string>

namespace tvnSync {
class ISyncOption;
}

inline constexpr int CodeWallpaperNotSourcePC = 0x100AE;
inline constexpr int CodeWallpaperAlreadyApplied = 0x100AF;
inline constexpr int CodeWallpaperNothingToRestore = 0x100B0;
inline constexpr int CodeWallpaperUnreadable = 0x100B1;
inline constexpr int CodeWallpaperNoneStored = 0x100B2;
inline constexpr int CodeWallpaperNotDecoded = 0x10010;

class CWallpaper {
public:
    // A ".jpg" picture becomes a ".bmp" of the same name (the JPEG is then
    // deleted) and `out` names it; any other name comes back unchanged.
    // 0, or 0x10010 when the picture cannot be decoded or the bitmap written.
    static int ConvertWallpaper(const std::u16string& in, std::u16string& out);
    // Shows the picture (Windows-form path) with the style (0 centred, 1
    // tiled, 2 stretched); 0 or 0x100B1.
    static int SetWallpaper(const std::u16string& path, int style);
};

class CWallpaperTest {
public:
    CWallpaperTest(int pIsSourcePC, std::u16string pStoreFolder, tvnSync::ISyncOption* pSyncOption);

    int StoreWallpaper();
    int ApplyWallpaper();
    int RestoreWallpaper();

    // This PC's wallpaper (Windows-form path) and style; 0 or 0x100B1.
    int GetWallpaper(std::u16string& pName, int& style);
    // From "TileWallpaper" and "WallpaperStyle" of "Control Panel\Desktop".
    int GetWallpaperOption(int& style);
    // The picture the shell converted the wallpaper from, when it still exists.
    std::u16string GetConvertedWallpaper();

    bool IsApplied() const { return cApplied != 0; }

private:
    std::u16string cStoreFolder;
    std::u16string cStoredName;
    int cStoredOption = 0;
    std::u16string cCurrentComputerWallPaperName;
    int cCurrentOption = 0;
    int cIsSourcePC = 0;
    tvnSync::ISyncOption* cSyncOption = nullptr;
    unsigned char cApplied = 0;
};
