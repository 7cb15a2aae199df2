#pragma once

// Skin files (resources/skins/<name>.skin, resources/README.md): the system
// colours a skin gives the flat look, and named skin objects, each with named
// colours and named pictures (PNG files below the skins folder). A file that
// does not parse, or names a picture that is not there, is refused whole with
// a message that says which line and why.

#include "platform/ui/gdi/gdi_types.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A picture of a skin object; the bitmap is deleted with the last holder.
struct SkinPicture {
    explicit SkinPicture(HBITMAP bitmap) : bitmap(bitmap) {}
    ~SkinPicture();
    SkinPicture(const SkinPicture&) = delete;
    SkinPicture& operator=(const SkinPicture&) = delete;

    HBITMAP bitmap;
    SIZE size{};
};

struct SkinObject {
    std::u16string name;
    std::map<std::u16string, COLORREF> colours;
    std::map<std::u16string, std::shared_ptr<SkinPicture>> pictures;
};

struct Skin {
    std::u16string name;
    // System colour index (COLOR_*) to colour.
    std::map<int, COLORREF> systemColours;
    std::map<std::u16string, SkinObject> objects;
};

// Parses a skin file's text; pictures are read from `pictureFolder`. False
// with `error` ("line N: ...") when the text or a picture is bad.
bool ParseSkin(std::string_view content, const std::filesystem::path& pictureFolder, Skin& skin,
               std::string& error);
// Reads and parses a skin file; its pictures are read beside it.
bool LoadSkinFile(const std::filesystem::path& file, Skin& skin, std::string& error);

} // namespace platform
