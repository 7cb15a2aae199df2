#pragma once

// The status-text repository: a text key becomes its display text with the
// program's name and the service's web address filled in; a key it does not
// hold is its own text. One repository serves the whole process.

#include <functional>
#include <string>
#include <string_view>

namespace tvn::crawler {

// "%%PROGRAMNAME%%" stands for this.
inline constexpr char16_t ProgramNameText[] = u"Kessaro";

// Every occurrence of search replaced, scanning on after each replacement;
// the text unchanged when search and replacement are equal (or search is empty).
std::u16string ReplaceAllOccurrences(std::u16string text, std::u16string_view search,
                                     std::u16string_view replacement);

namespace KessaroNative {

class ResourcesRepository {
public:
    virtual ~ResourcesRepository() = default;
    virtual std::u16string GetText(const std::u16string& key) = 0;
};

} // namespace KessaroNative

class MacResourcesRepository : public KessaroNative::ResourcesRepository {
public:
    // The configuration's baseServerDomain, read at each lookup.
    explicit MacResourcesRepository(std::function<std::u16string()> baseServerDomain);
    std::u16string GetText(const std::u16string& key) override;

private:
    std::function<std::u16string()> baseServerDomain_;
};

// Installs the process's repository once; later calls change nothing. Called at
// start, before any worker thread reads texts.
void InstallResourcesRepository(std::function<std::u16string()> baseServerDomain);

// The installed repository's text for the key, or "nop" before one is installed.
std::u16string GetResourceText(std::u16string_view key);

} // namespace tvn::crawler
