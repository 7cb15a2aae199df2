/*
 * Turns a text key into display text in two steps: a table lookup that falls back to the key
 * itself, then the filling in of placeholders. A process-wide pointer, set at most once, leads
 * GetResourceText to the repository, so installation has to come before the first lookup that
 * needs a real text.
 */
#include "kessaro_crawler/upload/status_texts.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace tvn::crawler {

namespace {

struct KeyedText {
    std::u16string_view key;
    std::u16string_view text;
};

constexpr std::array<KeyedText, 13> StatusTexts = {{
    {u"KessaroStatusTitle", u"%%PROGRAMNAME%% Status"},
    {u"SearchButtonDescription", u"You can access any of your files from any computer typing "
                                 u"www.%%KESSARO_WEBSITE_BASE%% in your browser"},
    {u"ShareButtonDescription",
     u"Drag a file into the %%PROGRAMNAME%% Dock icon to activate secure file sharing"},
    {u"BrowseButtonDescription", u"Browse your online files. You can access all of your computers "
                                 u"where %%PROGRAMNAME%% is installed."},
    {u"YouCanStart", u"You can start using %%PROGRAMNAME%% right now"},
    {u"StartKessaro", u"Start %%PROGRAMNAME%%"},
    {u"StopKessaro", u"Stop %%PROGRAMNAME%%"},
    {u"CustomFoldersSign", u"Choose which folders %%PROGRAMNAME%% will backup."},
    {u"CheckNewVersionAvailable", u"A new version of the Kessaro client is available."},
    {u"CheckNewVersionRecommendedUpdate",
     u"Installing the new version is higly recommended but not mandatory."},
    {u"CheckNewVersionForcedUpdate", u"The update fixes important issues and is required to "
                                     u"continue using the service. Please follow the "
                                     u"instructions to automatically update the program."},
    {u"VersionIsUpToDate", u"The current version is up to date"},
    {u"ErrorCheckingNewVersion", u"Kessaro encountered an error checking for updates"},
}};

// Written once at start; never freed, as worker threads may read it to the end.
std::atomic<KessaroNative::ResourcesRepository*> installedRepository{nullptr};
// Lets a single installation through, even when several threads call at once.
std::once_flag installOnce;

} // namespace

std::u16string ReplaceAllOccurrences(std::u16string text, std::u16string_view search,
                                     std::u16string_view replacement) {
    // An empty search text is found at every position, so the loop below would never end.
    if (search == replacement || search.empty())
        return text;
    std::size_t at = 0;
    while ((at = text.find(search, at)) != std::u16string::npos) {
        text.replace(at, search.size(), replacement);
        // Moving past the inserted text keeps it from being searched again. Replacing "a" by "aa"
        // in "aaa" matches at 0, 2 and 4 and ends with six letters; without this step it would go
        // on forever.
        at += replacement.size();
    }
    return text;
}

MacResourcesRepository::MacResourcesRepository(std::function<std::u16string()> baseServerDomain)
    : baseServerDomain_(std::move(baseServerDomain)) {}

std::u16string MacResourcesRepository::GetText(const std::u16string& key) {
    // Starting from the key makes an unknown key its own text, and placeholders inside such a key
    // are filled in too.
    std::u16string text = key;
    for (const KeyedText& entry : StatusTexts) {
        if (entry.key == key)
            text = entry.text;
    }
    text = ReplaceAllOccurrences(std::move(text), u"%%PROGRAMNAME%%", ProgramNameText);
    // Asked at each lookup, so a changed domain shows in the next text. An empty function counts
    // as an empty domain, since calling it would throw.
    const std::u16string domain = baseServerDomain_ ? baseServerDomain_() : std::u16string();
    return ReplaceAllOccurrences(std::move(text), u"%%KESSARO_WEBSITE_BASE%%", domain);
}

void InstallResourcesRepository(std::function<std::u16string()> baseServerDomain) {
    std::call_once(installOnce, [&] {
        // Runs for the first caller only; the function passed by a later caller is dropped. The
        // pointer is stored after construction, so a reader sees either null or a finished
        // repository.
        installedRepository = new MacResourcesRepository(std::move(baseServerDomain));
    });
}

std::u16string GetResourceText(std::u16string_view key) {
    KessaroNative::ResourcesRepository* repository = installedRepository;
    return repository ? repository->GetText(std::u16string(key)) : u"nop";
}

} // namespace tvn::crawler
