/*
 * Searches the C++ sources as plain text with regular expressions; nothing is compiled or parsed.
 * ReadCaptionSources picks the files, and ReadFile gathers each file's captions, finds the
 * template each belongs to, resolves the control id and appends the result to the caller's map. A
 * caption whose template or control stays unknown is dropped without a message. The patterns
 * follow the way the windows spell these calls, so a new spelling needs a new pattern here.
 */
#include "tessaro/ui/caption_table/caption_sources.h"

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, and so counts as one without captions.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

std::u16string Widened(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// A control id as the source writes it: a number, IDOK or IDCANCEL, or a
// constant that the file or its header defines.
std::optional<int> ControlId(const std::string& word, const std::string& text) {
    if (word == "IDOK")
        return 1;
    if (word == "IDCANCEL")
        return 2;
    if (std::isdigit(static_cast<unsigned char>(word[0])))
        return std::stoi(word);
    // The word comes from a \w+ group, so it needs no escaping in the pattern. The first
    // definition wins, and ReadFile passes the header ahead of the source.
    const std::regex definition("\\b" + word + "\\s*=\\s*(\\d+)\\b");
    std::smatch found;
    if (std::regex_search(text, found, definition))
        return std::stoi(found[1].str());
    return std::nullopt;
}

// Each class's template: "class Name ... IDD = n" in the header.
std::map<std::string, int> TemplatesOfClasses(const std::string& header) {
    std::map<std::string, int> templates;
    static const std::regex classOrIdd("\\bclass\\s+(\\w+)[^;{]*\\{|\\bIDD\\s*=\\s*(\\d+)");
    // The class seen last, to which a following IDD belongs: "class A : public B { enum { IDD =
    // 130 };" gives A the template 130. A forward declaration does not match, as its semicolon
    // comes before any brace.
    std::string current;
    for (auto at = std::sregex_iterator(header.begin(), header.end(), classOrIdd);
         at != std::sregex_iterator(); ++at) {
        if ((*at)[1].matched)
            current = (*at)[1].str();
        else if (!current.empty())
            templates[current] = std::stoi((*at)[2].str());
    }
    return templates;
}

// Each class whose constructor hands its base a template: "Name::Name(...) : Base(template".
void AddTemplatesOfConstructors(const std::string& text, const std::string& definitions,
                                std::map<std::string, int>& templates) {
    static const std::regex constructor(
        "\\b(\\w+)::(\\w+)\\s*\\([^;{]*?\\)\\s*:\\s*\\w+\\(\\s*(\\w+)\\s*[,)]");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), constructor);
         at != std::sregex_iterator(); ++at) {
        const std::smatch& match = *at;
        // The pattern accepts any two names around "::", so equality is what makes it a
        // constructor. A class that already has a template from its IDD keeps it.
        if (match[1].str() != match[2].str() || templates.contains(match[1].str()))
            continue;
        const std::string word = match[3].str();
        std::optional<int> id;
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            id = std::stoi(word);
        } else {
            const std::regex definition("\\b" + word + "\\s*=\\s*(\\d+)\\b");
            std::smatch found;
            if (std::regex_search(definitions, found, definition))
                id = std::stoi(found[1].str());
        }
        // Base(130) names a template, while Base(5) is ignored as too small for one.
        if (id && *id >= 100)
            templates[match[1].str()] = *id;
    }
}

// The templates a file without a dialog class of its own opens by number.
std::set<int> TemplatesOpened(const std::string& text) {
    static const std::regex opened(
        "(?:Create|DialogBoxParam\\w*|CreateDialogParam\\w*)\\s*\\(\\s*(?:\\w+\\s*,\\s*)?"
        "(?:MAKEINTRESOURCE\\w*\\(\\s*)?(\\d{3,4})\\b");
    // A set, so that a template opened in several places counts once; ReadFile relies on this when
    // it asks whether exactly one was opened.
    std::set<int> templates;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), opened);
         at != std::sregex_iterator(); ++at)
        templates.insert(std::stoi((*at)[1].str()));
    return templates;
}

struct Found {
    // Offset of the call in the source text, from which ClassAt finds the owning class. For a
    // table it is the loop's offset, since the table itself may stand outside any function.
    std::size_t position;
    std::string idWord;
    int catalogueId;
    int alternativeId;
    std::u16string suffix;
};

// SetDlgItemText(id, MessageText(n) [+ u"..."]) and its plug-in and
// GetDlgItem(id)->SetWindowText(...) forms.
void FindDirectCaptions(const std::string& text, std::vector<Found>& found) {
    // Groups 1 to 4 are the control, the two texts of a choice and the suffix; 5 to 7 are control,
    // text and suffix of the GetDlgItem form. SetDlgItemText(1005, MessageText(a ? 12 : 34) + u"
    // :") gives 1005, 12, 34 and " :". Without a choice the only number lands in group 3.
    static const std::regex direct(
        "SetDlgItemText\\w*\\(\\s*(?:\\w+\\s*,\\s*)?(\\w+)\\s*,\\s*(?:\\w+::)?(?:MessageText|Text)"
        "\\(\\s*(?:[^?();]+\\?\\s*(\\d+)\\s*:\\s*)?(\\d+)\\s*\\)(?:\\.c_str\\(\\))?\\s*"
        "(?:\\+\\s*u\"([^\"]*)\")?\\s*\\)"
        "|GetDlgItem\\(\\s*(\\w+)\\s*\\)\\s*->\\s*SetWindowText\\w*\\(\\s*MessageText\\(\\s*(\\d+)"
        "\\s*\\)\\s*(?:\\+\\s*u\"([^\"]*)\")?\\s*\\)");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), direct);
         at != std::sregex_iterator(); ++at) {
        const std::smatch& match = *at;
        const std::size_t position = static_cast<std::size_t>(match.position(0));
        if (!match[1].matched) {
            found.push_back(Found{position, match[5].str(), std::stoi(match[6].str()), 0,
                                  Widened(match[7].str())});
            continue;
        }
        // In a choice the first text is the one the condition picks.
        if (match[2].matched)
            found.push_back(Found{position, match[1].str(), std::stoi(match[2].str()),
                                  std::stoi(match[3].str()), Widened(match[4].str())});
        else
            found.push_back(Found{position, match[1].str(), std::stoi(match[3].str()), 0,
                                  Widened(match[4].str())});
    }
    // SetDlgItemText(id, InUserLanguage(u"...", n)): the catalogue's text in the other languages.
    static const std::regex written(
        "SetDlgItemText\\w*\\(\\s*(\\w+)\\s*,\\s*InUserLanguage\\(\\s*u\"[^\"]*\"\\s*,\\s*(\\d+)\\s*\\)\\s*\\)");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), written); at != std::sregex_iterator(); ++at)
        found.push_back(Found{static_cast<std::size_t>(at->position(0)), (*at)[1].str(), std::stoi((*at)[2].str()), 0, {}});
}

// for (const auto& [id, message] : table) SetDlgItemText(id, MessageText(message) ...),
// with the table's (id, n) pairs.
void FindTableCaptions(const std::string& text, std::vector<Found>& found) {
    static const std::regex loop(
        "for\\s*\\(\\s*(?:const\\s+)?auto\\s*&?\\s*\\[\\s*(\\w+)\\s*,\\s*(\\w+)\\s*\\]\\s*:\\s*(\\w+)"
        "\\s*\\)\\s*SetDlgItemText\\w*\\(\\s*\\w+\\s*,\\s*MessageText\\(\\s*\\w+\\s*\\)\\s*"
        "(?:\\+\\s*u\"([^\"]*)\")?\\s*\\)");
    static const std::regex pair("\\{\\s*(\\w+)\\s*,\\s*(\\d+)\\s*\\}");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), loop);
         at != std::sregex_iterator(); ++at) {
        const std::smatch& match = *at;
        // Built anew for each loop because it contains the table's name, which is group 3 of the
        // loop.
        const std::regex table("\\b" + match[3].str() + "\\s*(?:\\[\\s*\\d*\\s*\\])?\\s*=\\s*\\{");
        std::smatch start;
        if (!std::regex_search(text, start, table))
            continue;
        const std::size_t from = static_cast<std::size_t>(start.position(0) + start.length(0));
        // The first "};" closes the table: of "{{1001, 12}, {1002, 13}};" the part "{1001, 12},
        // {1002, 13}" remains, with the last pair's brace intact.
        const std::size_t to = text.find("};", from);
        if (to == std::string::npos)
            continue;
        const std::string entries = text.substr(from, to - from);
        for (auto entry = std::sregex_iterator(entries.begin(), entries.end(), pair);
             entry != std::sregex_iterator(); ++entry) {
            found.push_back(Found{static_cast<std::size_t>(match.position(0)), (*entry)[1].str(),
                                  std::stoi((*entry)[2].str()), 0, Widened(match[4].str())});
        }
    }
}

// The class whose member function holds `position`: the last "Class::" definition before it.
std::string ClassAt(const std::string& text, std::size_t position) {
    // The brace after the parameter list tells a definition from a call, which meets a semicolon
    // first. With no definition before the position the result is empty.
    static const std::regex member("\\n[\\w:<>*& ]*?\\b(\\w+)::~?\\w+\\s*\\([^;{]*\\)[^;{]*\\{");
    std::string owner;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), member);
         at != std::sregex_iterator(); ++at) {
        if (static_cast<std::size_t>(at->position(0)) > position)
            break;
        owner = (*at)[1].str();
    }
    return owner;
}

void ReadFile(const std::filesystem::path& source, bool plugIn, CaptionSources& sources) {
    const std::string text = Contents(source);
    std::filesystem::path headerFile = source;
    headerFile.replace_extension(".h");
    const std::string header =
        std::filesystem::exists(headerFile) ? Contents(headerFile) : std::string();
    std::vector<Found> found;
    FindDirectCaptions(text, found);
    FindTableCaptions(text, found);
    if (found.empty())
        return;
    std::map<std::string, int> classes = TemplatesOfClasses(header + text);
    // Runs after the IDD search because it only fills in classes that have no template yet.
    AddTemplatesOfConstructors(text, header + text, classes);
    const std::set<int> opened = TemplatesOpened(text);
    for (const Found& caption : found) {
        // The owning class decides; failing that, the file's only class with a template, or, where
        // no class has one, the only template opened by number. With several candidates the
        // caption is left out rather than assigned by chance.
        std::optional<int> templateId;
        if (auto owner = classes.find(ClassAt(text, caption.position)); owner != classes.end())
            templateId = owner->second;
        else if (classes.size() == 1)
            templateId = classes.begin()->second;
        else if (classes.empty() && opened.size() == 1)
            templateId = *opened.begin();
        const std::optional<int> controlId = ControlId(caption.idWord, header + text);
        if (!templateId || !controlId)
            continue;
        const std::string key = (plugIn ? "nubilo/" : "") + std::to_string(*templateId);
        // Order matters: main.cpp applies the entries in turn and a later one for the same control
        // replaces the earlier, so within a file a table's caption wins over a direct one.
        sources[key].push_back(
            CaptionSource{*controlId, caption.catalogueId, caption.alternativeId, caption.suffix});
    }
}

} // namespace

// Adds to `sources` without clearing it, so the program's and the plug-in's folders can be read
// into one map. A folder that does not exist makes the iterator throw.
void ReadCaptionSources(const std::filesystem::path& folder, bool plugIn, CaptionSources& sources) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::filesystem::path& path = entry.path();
        if (!entry.is_regular_file() || path.extension() != ".cpp")
            continue;
        const std::string name = path.filename().string();
        // The last two names are looked for in the whole path, so a directory called test_support
        // excludes everything beneath it.
        if (name.ends_with("_test.cpp") || path.string().find("render_") != std::string::npos ||
            path.string().find("test_support") != std::string::npos)
            continue;
        ReadFile(path, plugIn, sources);
    }
}
