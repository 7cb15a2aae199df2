/*
 * Turns a skin file's text into a Skin, one statement per line, stopping at the first bad one.
 * LoadSkinFile reads the bytes and hands them to ParseSkin, which lets SkinParser fill a private
 * Skin and moves it to the caller only when everything parsed. SkinParser dispatches on a line's
 * first word; between lines it remembers the object now open, from OBJECT to END, and the line
 * number for messages. Pictures are loaded while parsing, so a bad picture fails the whole file.
 */
#include "platform/ui/kits/skin_file.h"

#include "platform/ui/core/resource_text.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/text/encoding.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct SystemColourName {
    const char* name;
    int index;
};

// Maps the names a skin file may use to the COLOR_ indices. SystemColour refuses a name that is
// not listed, so a further colour has to be added here to be usable.
constexpr SystemColourName SystemColourNames[] = {
    {"COLOR_SCROLLBAR", COLOR_SCROLLBAR},     {"COLOR_BACKGROUND", COLOR_BACKGROUND},
    {"COLOR_ACTIVECAPTION", COLOR_ACTIVECAPTION}, {"COLOR_INACTIVECAPTION", COLOR_INACTIVECAPTION},
    {"COLOR_MENU", COLOR_MENU},               {"COLOR_WINDOW", COLOR_WINDOW},
    {"COLOR_WINDOWFRAME", COLOR_WINDOWFRAME}, {"COLOR_MENUTEXT", COLOR_MENUTEXT},
    {"COLOR_WINDOWTEXT", COLOR_WINDOWTEXT},   {"COLOR_CAPTIONTEXT", COLOR_CAPTIONTEXT},
    {"COLOR_HIGHLIGHT", COLOR_HIGHLIGHT},     {"COLOR_HIGHLIGHTTEXT", COLOR_HIGHLIGHTTEXT},
    {"COLOR_BTNFACE", COLOR_BTNFACE},         {"COLOR_BTNSHADOW", COLOR_BTNSHADOW},
    {"COLOR_GRAYTEXT", COLOR_GRAYTEXT},       {"COLOR_BTNTEXT", COLOR_BTNTEXT},
    {"COLOR_BTNHIGHLIGHT", COLOR_BTNHIGHLIGHT}, {"COLOR_3DDKSHADOW", COLOR_3DDKSHADOW},
    {"COLOR_3DLIGHT", COLOR_3DLIGHT},         {"COLOR_INFOTEXT", COLOR_INFOTEXT},
    {"COLOR_INFOBK", COLOR_INFOBK},           {"COLOR_HOTLIGHT", COLOR_HOTLIGHT},
    {"COLOR_MENUHILIGHT", COLOR_MENUHILIGHT}, {"COLOR_MENUBAR", COLOR_MENUBAR},
};

class SkinParser {
public:
    // Keeps a reference to the skin, which must outlive the parser. Statements already read stay
    // in it after a failure, so the caller passes a scratch Skin.
    SkinParser(const std::filesystem::path& pictureFolder, Skin& skin) : folder_(pictureFolder), skin_(skin) {}

    bool Parse(std::string_view content, std::string& error) {
        std::vector<ResourceLine> lines;
        if (!SplitResourceText(content, lines, error))
            return false;
        for (const ResourceLine& line : lines) {
            line_ = line.number;
            if (!Statement(line.words))
                break;
        }
        // The closing checks run only without an earlier error, whose message they would otherwise
        // replace.
        if (error_.empty() && object_ != nullptr)
            Fail("OBJECT \"" + Utf16ToUtf8(object_->name) + "\" has no END");
        // Reached when the text has no statements at all, for example only a comment; there is no
        // line to name, so Fail is not used.
        if (error_.empty() && skin_.name.empty())
            error_ = "the file does not start with SKIN";
        error = error_;
        return error_.empty();
    }

private:
    bool Fail(const std::string& why) {
        error_ = "line " + std::to_string(line_) + ": " + why;
        return false;
    }

    bool Statement(const std::vector<ResourceWord>& words) {
        const std::string& keyword = words.front().word;
        // An empty name doubles as the mark that SKIN has not been read; this holds because Quoted
        // refuses empty names.
        if (skin_.name.empty() && keyword != "SKIN")
            return Fail("the file must start with SKIN \"<name>\"");
        if (keyword == "SKIN")
            return SkinName(words);
        if (keyword == "SYSCOLOR")
            return SystemColour(words);
        if (keyword == "OBJECT")
            return Object(words);
        if (keyword == "COLOR")
            return ObjectColour(words);
        if (keyword == "IMAGE")
            return Picture(words);
        if (keyword == "END") {
            if (object_ == nullptr)
                return Fail("END without OBJECT");
            object_ = nullptr;
            return true;
        }
        return Fail("unknown statement " + keyword);
    }

    bool Count(const std::vector<ResourceWord>& words, std::size_t count, const char* form) {
        if (words.size() == count)
            return true;
        return Fail(std::string("expected ") + form);
    }

    bool Quoted(const ResourceWord& word, const char* what) {
        if (word.quoted && !word.text.empty())
            return true;
        return Fail(std::string(what) + " must be a non-empty quoted text");
    }

    // The caller has checked the word count, since the words from first to first + 2 are read
    // without a test. The colour is written only when all three parts pass: 256 0 0 fails at the
    // first part and leaves it alone.
    bool Colour(const std::vector<ResourceWord>& words, std::size_t first, COLORREF& colour) {
        int parts[3] = {};
        for (int i = 0; i < 3; ++i) {
            const auto value = ParseResourceNumber(words[first + static_cast<std::size_t>(i)].word);
            if (words[first + static_cast<std::size_t>(i)].quoted || !value || *value < 0 || *value > 255)
                return Fail("a colour is three numbers from 0 to 255");
            parts[i] = static_cast<int>(*value);
        }
        colour = RGB(parts[0], parts[1], parts[2]);
        return true;
    }

    bool SkinName(const std::vector<ResourceWord>& words) {
        if (!skin_.name.empty())
            return Fail("SKIN given twice");
        if (!Count(words, 2, "SKIN \"<name>\"") || !Quoted(words[1], "the skin's name"))
            return false;
        skin_.name = words[1].text;
        return true;
    }

    bool SystemColour(const std::vector<ResourceWord>& words) {
        if (!Count(words, 5, "SYSCOLOR <COLOR_name> <red> <green> <blue>"))
            return false;
        for (const SystemColourName& known : SystemColourNames) {
            if (words[1].word != known.name)
                continue;
            COLORREF colour = 0;
            if (!Colour(words, 2, colour))
                return false;
            // A colour given twice keeps the later value.
            skin_.systemColours[known.index] = colour;
            return true;
        }
        return Fail("unknown system colour " + words[1].word);
    }

    bool Object(const std::vector<ResourceWord>& words) {
        if (object_ != nullptr)
            return Fail("OBJECT inside OBJECT \"" + Utf16ToUtf8(object_->name) + "\"");
        if (!Count(words, 2, "OBJECT \"<name>\"") || !Quoted(words[1], "an object's name"))
            return false;
        if (skin_.objects.count(words[1].text) != 0)
            return Fail("OBJECT \"" + Utf16ToUtf8(words[1].text) + "\" given twice");
        // A std::map keeps its elements in place when others are added, so this pointer stays
        // valid until END clears it.
        object_ = &skin_.objects[words[1].text];
        object_->name = words[1].text;
        return true;
    }

    bool ObjectColour(const std::vector<ResourceWord>& words) {
        if (object_ == nullptr)
            return Fail("COLOR outside an OBJECT");
        if (!Count(words, 5, "COLOR \"<name>\" <red> <green> <blue>") || !Quoted(words[1], "a colour's name"))
            return false;
        COLORREF colour = 0;
        if (!Colour(words, 2, colour))
            return false;
        object_->colours[words[1].text] = colour;
        return true;
    }

    bool Picture(const std::vector<ResourceWord>& words) {
        if (object_ == nullptr)
            return Fail("IMAGE outside an OBJECT");
        if (!Count(words, 3, "IMAGE \"<name>\" \"<file>\"") || !Quoted(words[1], "an image's name") ||
            !Quoted(words[2], "an image's file"))
            return false;
        // The file name comes from data: it must stay below the skins folder.
        const std::filesystem::path relative(Utf16ToUtf8(words[2].text));
        // Checked part by part, so pictures/../x.png is refused too, although it would end up
        // inside the folder.
        for (const auto& part : relative) {
            if (part == "..")
                return Fail("image file \"" + relative.string() + "\" leaves the skins folder");
        }
        // Joining with an absolute path drops the folder on the left, so folder_ would not hold it
        // back.
        if (relative.is_absolute() || relative.has_root_name())
            return Fail("image file \"" + relative.string() + "\" leaves the skins folder");
        HBITMAP bitmap = LoadBitmapFromPng(folder_ / relative);
        if (bitmap == nullptr)
            return Fail("image file \"" + relative.string() + "\" is missing or not a PNG picture");
        // Takes over the bitmap, so a later failure in the file frees it along with the scratch
        // Skin.
        auto picture = std::make_shared<SkinPicture>(bitmap);
        BITMAP description{};
        GetObjectW(bitmap, sizeof(description), &description);
        picture->size = SIZE{description.bmWidth, description.bmHeight};
        object_->pictures[words[1].text] = std::move(picture);
        return true;
    }

    std::filesystem::path folder_;
    Skin& skin_;
    // The open object inside skin_.objects, or null between objects; not owned.
    SkinObject* object_ = nullptr;
    int line_ = 0;
    std::string error_;
};

} // namespace

SkinPicture::~SkinPicture() {
    DeleteObject(bitmap);
}

bool ParseSkin(std::string_view content, const std::filesystem::path& pictureFolder, Skin& skin,
               std::string& error) {
    // Filled apart from skin, so a failure leaves the caller's value as it was.
    Skin parsed;
    SkinParser parser(pictureFolder, parsed);
    if (!parser.Parse(content, error))
        return false;
    skin = std::move(parsed);
    return true;
}

bool LoadSkinFile(const std::filesystem::path& file, Skin& skin, std::string& error) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        error = file.string() + ": no such skin file";
        return false;
    }
    std::ostringstream content;
    content << input.rdbuf();
    if (!ParseSkin(content.str(), file.parent_path(), skin, error)) {
        error = file.filename().string() + ": " + error;
        return false;
    }
    return true;
}

} // namespace platform
