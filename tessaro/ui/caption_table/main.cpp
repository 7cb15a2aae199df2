// Lists every caption that a dialog template of the program or the plug-in cuts,
// in each of the nineteen languages:
//
//   tessaro_caption_table <source folder> [--most <file>] [--allowed <file>] [--process-units]
//                         [--program-fonts]
//
// Each template is made as the presenter makes it (the installed fonts'
// metrics, offscreen unless QT_QPA_PLATFORM names a platform), its captions
// those the windows' sources set (tessaro/ui/caption_table/caption_sources.h)
// or else its own, and every static, button, check box, radio and group
// caption is laid out by the window layer against its control. Prints one row
// per cut caption and the count per language. With --most, fails when a
// language cuts more captions than the file allows ("<language> <count>" lines,
// '#' comments). With --allowed, fails when a caption is cut that the file does
// not list ("<template> <control> <reason>" lines). --process-units measures every dialog in the default dialog
// font's units, as the layer once did, for a comparison. --program-fonts gives
// each dialog the font the program's windows give theirs in that language
// (CTolvaneFont), as a user sees them.

#include "catalogue/catalogue.h"
#include "platform/ui/controls/caption_fit.h"
#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/gdi/cfont.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/ui/caption_table/caption_sources.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Language {
    const char* code;
    std::u16string (*text)(std::uint32_t id, std::int32_t reserved);
    int programCode; // the program's language number (Localization)
};

const Language Languages[] = {
    {"en", LoadEnglishCatalogueString, 1},    {"ar", LoadArabicCatalogueString, 9},
    {"cs", LoadCzechCatalogueString, 20},     {"da", GetCatalogueText_da, 11},
    {"nl", GetCatalogueText_nl, 15},          {"fr", GetCatalogueText_fr, 2},
    {"de", GetCatalogueText_de, 7},           {"it", GetCatalogueText_it, 4},
    {"ja", GetCatalogueText_ja, 6},           {"ko", GetCatalogueText_ko, 12},
    {"no", GetCatalogueText_no, 16},          {"pl", LoadPolishString, 17},
    {"pt", LoadPortugueseString, 14},         {"ru", LoadRussianString, 13},
    {"zh_CN", LoadChineseSimplifiedString, 5}, {"es", GetCatalogueText_es, 3},
    {"sv", GetCatalogueText_sv, 18},          {"zh_TW", GetCatalogueText_zh_TW, 8},
    {"tr", GetCatalogueText_tr, 19},
};

// The font the program's windows take in a language, made as they make it; none
// where they keep their template's.
std::unique_ptr<CFont> ProgramFontOf(const Language& language) {
    GetLocalization().SetLanguage(language.programCode);
    const FontDescription* description = GetTolvaneFont().GetFont();
    if (description == nullptr)
        return nullptr;
    auto made = std::make_unique<CFont>();
    const bool created = CreateDescribedFont(*description, *made);
    return created ? std::move(made) : nullptr;
}

void GiveFont(HWND window, HFONT font) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        GiveFont(child, font);
    }
}

struct NamedTemplate {
    std::string key; // "<id>" or "nubilo/<id>"
    platform::DialogTemplate dialogTemplate;
};

std::vector<NamedTemplate> ReadTemplates(const std::filesystem::path& folder,
                                         const std::string& prefix) {
    std::vector<NamedTemplate> templates;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dialog")
            continue;
        std::ifstream input(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << input.rdbuf();
        std::string error;
        auto parsed = platform::ParseDialogTemplate(content.str(), error);
        if (!parsed) {
            std::cerr << entry.path() << ": " << error << "\n";
            continue;
        }
        templates.push_back(NamedTemplate{prefix + entry.path().stem().string(), std::move(*parsed)});
    }
    std::sort(templates.begin(), templates.end(), [](const auto& left, const auto& right) {
        return left.key.size() != right.key.size() ? left.key.size() < right.key.size()
                                                   : left.key < right.key;
    });
    return templates;
}

// The template with the texts the program gives its controls in `language`.
platform::DialogTemplate InLanguage(const NamedTemplate& named, const CaptionSources& sources,
                                    const Language& language) {
    platform::DialogTemplate shown = named.dialogTemplate;
    shown.style &= ~WS_VISIBLE;
    const auto captions = sources.find(named.key);
    if (captions == sources.end())
        return shown;
    for (const CaptionSource& caption : captions->second) {
        for (platform::DialogControl& control : shown.controls) {
            if (control.id != caption.controlId)
                continue;
            std::u16string text = language.text(static_cast<std::uint32_t>(caption.catalogueId), 0);
            if (caption.alternativeId != 0) {
                std::u16string other =
                    language.text(static_cast<std::uint32_t>(caption.alternativeId), 0);
                if (other.size() > text.size())
                    text = std::move(other);
            }
            control.text = text + caption.suffix;
        }
    }
    return shown;
}

INT_PTR CALLBACK PlainProcedure(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

std::string Utf8(const std::u16string& text) {
    std::u16string shown = text;
    for (char16_t& character : shown) {
        if (character == u'\r' || character == u'\n' || character == u'\t')
            character = u' ';
    }
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size())).toStdString();
}

// Calls `take` with the words of each line of a list file that is not empty or a comment.
void ReadListLines(const char* file, const std::function<void(std::istringstream&)>& take) {
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        take(words);
    }
}

// "<template> <control>" of each caption the file allows to be cut.
std::set<std::string> ReadAllowed(const char* file) {
    std::set<std::string> allowed;
    ReadListLines(file, [&](std::istringstream& words) {
        std::string key;
        std::string control;
        if (words >> key >> control)
            allowed.insert(key + ' ' + control);
    });
    return allowed;
}

std::map<std::string, int> ReadMost(const char* file) {
    std::map<std::string, int> most;
    ReadListLines(file, [&](std::istringstream& words) {
        std::string code;
        int count = 0;
        if (words >> code >> count)
            most[code] = count;
    });
    return most;
}

} // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount < 2) {
        std::cerr << "usage: tessaro_caption_table <source folder> [--most <file>] [--process-units]\n";
        return 2;
    }
    const std::filesystem::path source = arguments[1];
    const char* mostFile = nullptr;
    const char* allowedFile = nullptr;
    bool processUnits = false;
    bool programFonts = false;
    for (int index = 2; index < argumentCount; ++index) {
        if (std::strcmp(arguments[index], "--most") == 0 && index + 1 < argumentCount)
            mostFile = arguments[++index];
        else if (std::strcmp(arguments[index], "--allowed") == 0 && index + 1 < argumentCount)
            allowedFile = arguments[++index];
        else if (std::strcmp(arguments[index], "--process-units") == 0)
            processUnits = true;
        else if (std::strcmp(arguments[index], "--program-fonts") == 0)
            programFonts = true;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    platform::RegisterStandardControls();
    platform::QtPresenter presenter;
    if (processUnits)
        platform::SetDialogUnitsFromTemplateFonts(false);
    if (programFonts)
        GetTolvaneFont().Initialize();

    CaptionSources sources;
    ReadCaptionSources(source / "tessaro" / "ui", false, sources);
    ReadCaptionSources(source / "nubilo", true, sources);
    std::vector<NamedTemplate> templates = ReadTemplates(source / "resources" / "dialogs", "");
    for (NamedTemplate& plugIn : ReadTemplates(source / "resources" / "nubilo" / "dialogs", "nubilo/"))
        templates.push_back(std::move(plugIn));

    // Pages (WS_CHILD templates) need a parent; a hidden one serves them all.
    platform::DialogTemplate hostTemplate;
    hostTemplate.width = 2000;
    hostTemplate.height = 2000;
    hostTemplate.style = WS_POPUP;
    HWND host = platform::CreateDialogFromTemplate(hostTemplate, nullptr, PlainProcedure, 0);
    const std::set<std::string> allowed = allowedFile ? ReadAllowed(allowedFile) : std::set<std::string>{};
    int notAllowed = 0;
    std::map<std::string, int> counts;
    std::cout << "template\tcontrol\tlanguage\tneeded\tavailable\tlines\ttext\n";
    for (const Language& language : Languages) {
        int count = 0;
        const std::unique_ptr<CFont> programFont = programFonts ? ProgramFontOf(language) : nullptr;
        for (const NamedTemplate& named : templates) {
            const platform::DialogTemplate shown = InLanguage(named, sources, language);
            HWND dialog = platform::CreateDialogFromTemplate(shown, host, PlainProcedure, 0);
            if (dialog == nullptr) {
                std::cerr << named.key << ": the dialog could not be made\n";
                continue;
            }
            if (programFont != nullptr)
                GiveFont(dialog, static_cast<HFONT>(*programFont));
            for (const platform::ClippedCaption& clipped : platform::ClippedCaptionsOf(dialog)) {
                ++count;
                std::cout << named.key << '\t' << clipped.controlId << '\t' << language.code << '\t'
                          << clipped.needed.cx << 'x' << clipped.needed.cy << '\t'
                          << clipped.available.cx << 'x' << clipped.available.cy << '\t'
                          << clipped.linesNeeded << '/' << clipped.linesAvailable << '\t'
                          << Utf8(clipped.text) << '\n';
                if (allowedFile && !allowed.contains(named.key + ' ' + std::to_string(clipped.controlId))) {
                    ++notAllowed;
                    std::cerr << named.key << " control " << clipped.controlId << " (" << language.code
                              << ") is cut and " << allowedFile << " does not allow it\n";
                }
            }
            DestroyWindow(dialog);
        }
        counts[language.code] = count;
    }
    DestroyWindow(host);

    std::size_t mapped = 0;
    for (const auto& [key, captions] : sources)
        mapped += captions.size();
    std::cout << "\ncaptions read from the sources: " << mapped << " in " << sources.size()
              << " templates; templates: " << templates.size() << "\n";
    std::cout << "cut captions per language:";
    int failures = 0;
    const std::map<std::string, int> most = mostFile ? ReadMost(mostFile) : std::map<std::string, int>{};
    for (const Language& language : Languages) {
        const int count = counts[language.code];
        std::cout << ' ' << language.code << '=' << count;
        if (mostFile) {
            const auto allowed = most.find(language.code);
            if (allowed == most.end() || count > allowed->second)
                ++failures;
        }
    }
    std::cout << '\n';
    if (failures > 0)
        std::cerr << failures << " languages cut more captions than " << mostFile << " allows\n";
    return failures > 0 || notAllowed > 0 ? 1 : 0;
}
