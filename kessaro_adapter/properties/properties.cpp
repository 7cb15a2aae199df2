#include "kessaro_adapter/properties/properties.h"

#include "kessaro_adapter/properties/host_property_table.h"
#include "kessaro_adapter/properties/language_codes.h"

#include "platform/text/encoding.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tvn::options {

namespace {

constexpr std::u16string_view english = u"en_US";
constexpr std::u16string_view brandingName = u"BRANDING";
constexpr std::u16string_view defaultBranding = u"TOLVANEONLINE";

// A value that refers to itself, directly or through others, would expand without end;
// deeper lookups give the missing-key marker instead.
constexpr int maximumNesting = 32;
// Replacements may form new references from the text around them; this bounds one text.
constexpr int maximumReplacements = 10000;
// Values that refer twice to one name ("%TWICE%%TWICE%"), each level to the one below, grow
// exponentially; the lock is held meanwhile. One lookup may scan and build this many
// characters in all, and no text may grow beyond the length; beyond either its result is the
// missing-key marker.
constexpr std::size_t maximumExpansionWork = std::size_t{1} << 24;
constexpr std::size_t maximumExpandedLength = std::size_t{1} << 20;

constexpr std::string_view environmentPrefix = "TESSARO_ENGINE_VARIABLE_";

// The variables the environment names, as "<NAME>=<value>" after the prefix.
std::vector<std::pair<std::u16string, std::u16string>> environmentVariables() {
    std::vector<std::pair<std::u16string, std::u16string>> found;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(environmentPrefix))
            continue;
        const std::string_view rest = text.substr(environmentPrefix.size());
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        found.emplace_back(platform::Utf8ToUtf16(rest.substr(0, equals)),
                           platform::Utf8ToUtf16(rest.substr(equals + 1)));
    }
    return found;
}

struct PropertyState {
    // The environment's variables come in with the state itself, at its first use: a
    // namespace-scope initializer could run after other libraries' first lookups.
    PropertyState() {
        for (const auto& [name, value] : environmentVariables())
            if (!value.empty())
                variables[name] = value;
    }

    std::mutex lock;
    std::map<std::u16string, std::u16string> variables{
        {std::u16string(brandingName), std::u16string(defaultBranding)}};
    std::u16string locale{english};
    std::shared_ptr<translator::ITranslatorFactory> factory =
        std::make_shared<translator::TranslatorFactory>();
    std::map<std::u16string, std::shared_ptr<translator::ITranslator>> translators;
};

PropertyState& state() {
    static PropertyState instance;
    return instance;
}

// What one lookup has spent; thrown out of the expansion when spent.
struct ExpansionBudget {
    std::size_t work = 0;

    struct Spent {};

    void charge(std::size_t units, std::size_t textLength) {
        work += units;
        if (work > maximumExpansionWork || textLength > maximumExpandedLength)
            throw Spent();
    }
};

struct Reference {
    std::size_t begin;
    std::size_t end;
    std::u16string name;
};

bool isNameCharacter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_';
}

std::optional<Reference> findRightmostReference(const std::u16string& text,
                                                std::u16string_view open, char16_t close,
                                                ExpansionBudget& budget) {
    for (std::size_t position = text.size(); position-- > 0;) {
        if (text.compare(position, open.size(), open) != 0)
            continue;
        budget.charge(text.size() - position, text.size());
        const std::size_t nameBegin = position + open.size();
        std::size_t nameEnd = nameBegin;
        while (nameEnd < text.size() && isNameCharacter(text[nameEnd]))
            ++nameEnd;
        if (nameEnd == nameBegin || nameEnd >= text.size() || text[nameEnd] != close)
            continue;
        return Reference{position, nameEnd + 1, text.substr(nameBegin, nameEnd - nameBegin)};
    }
    budget.charge(text.size(), text.size());
    return std::nullopt;
}

std::atomic<std::uint64_t> variablesChanged{0};

void setVariableLocked(const std::u16string& name, const std::u16string& value) {
    PropertyState& properties = state();
    auto current = properties.variables.find(name);
    const bool unchanged =
        current == properties.variables.end() ? value.empty() : current->second == value;
    // Translators hold the variables in their base maps; rebuilding them costs a copy of a
    // whole catalogue, so only a real change makes them stale.
    if (unchanged)
        return;
    properties.variables.erase(name);
    if (!value.empty())
        properties.variables[name] = value;
    properties.translators.clear();
    variablesChanged.fetch_add(1, std::memory_order_release);
}

// The steps of a lookup below run with the property lock held and never take it
// themselves (the lock is not recursive).

// The variables, then every host property row whose key no variable already holds.
PropertyMap buildBaseMap() {
    PropertyMap base(state().variables.begin(), state().variables.end());
    for (const HostPropertyRow& row : hostPropertyTable())
        base.try_emplace(std::u16string(row.key), row.value);
    return base;
}

std::shared_ptr<translator::ITranslator> translatorFor(const std::u16string& locale) {
    PropertyState& properties = state();
    auto cached = properties.translators.find(locale);
    if (cached != properties.translators.end())
        return cached->second;
    std::shared_ptr<translator::ITranslator> made =
        properties.factory->create(locale, buildBaseMap());
    if (made)
        properties.translators.emplace(locale, made);
    return made;
}

std::u16string lookUp(const std::u16string& locale, const std::u16string& key, int depth,
                      ExpansionBudget& budget);

std::u16string expand(std::u16string text, std::u16string_view open, char16_t close, int depth,
                      ExpansionBudget& budget) {
    for (int replacement = 0; replacement < maximumReplacements; ++replacement) {
        std::optional<Reference> reference = findRightmostReference(text, open, close, budget);
        if (!reference)
            break;
        const std::u16string value = lookUp(state().locale, reference->name, depth + 1, budget);
        budget.charge(value.size(), text.size() + value.size());
        text.replace(reference->begin, reference->end - reference->begin, value);
    }
    return text;
}

std::u16string lookUp(const std::u16string& locale, const std::u16string& key, int depth,
                      ExpansionBudget& budget) {
    if (depth > maximumNesting)
        return translator::unknownTextMarker();
    std::shared_ptr<translator::ITranslator> found = translatorFor(locale);
    if (!found)
        return noTranslatorMarker();
    const std::u16string& raw = found->translate(key);
    if (locale != english && raw == translator::unknownTextMarker())
        return lookUp(std::u16string(english), key, depth, budget);
    return expand(expand(raw, u"%", u'%', depth, budget), u"$(", u')', depth, budget);
}

// The lookup of key in locale: the cached (or newly made) translator of that locale, English
// when the locale lacks the key, then variable references expanded, then property references,
// each name looked up in the current locale.
std::u16string translateForLocale(const std::u16string& locale, const std::u16string& key) {
    ExpansionBudget budget;
    try {
        return lookUp(locale, key, 0, budget);
    } catch (const ExpansionBudget::Spent&) {
        return translator::unknownTextMarker();
    }
}

} // namespace

const std::u16string& noTranslatorMarker() {
    static const std::u16string marker = u"@__NO_TRANSLATOR_DEFINED__@";
    return marker;
}

std::u16string getProperty(const std::u16string& key) {
    std::lock_guard guard(state().lock);
    return translateForLocale(state().locale, key);
}

std::u16string getPathProperty(const std::u16string& key) {
    const std::u16string value = getProperty(key);
    std::u16string path;
    std::size_t partBegin = 0;
    while (partBegin <= value.size()) {
        std::size_t partEnd = value.find(u'/', partBegin);
        if (partEnd == std::u16string::npos)
            partEnd = value.size();
        if (partEnd > partBegin) {
            if (!path.empty())
                path += u'/';
            path.append(value, partBegin, partEnd - partBegin);
        }
        partBegin = partEnd + 1;
    }
    return path;
}

std::u16string getPropertyWithVariable(const std::u16string& key, const std::u16string& name,
                                       const std::u16string& value) {
    std::lock_guard guard(state().lock);
    auto current = state().variables.find(name);
    const std::u16string remembered =
        current == state().variables.end() ? std::u16string() : current->second;
    setVariableLocked(name, value);
    std::u16string result = translateForLocale(state().locale, key);
    setVariableLocked(name, remembered);
    return result;
}

void setVariable(const std::u16string& name, const std::u16string& value) {
    std::lock_guard guard(state().lock);
    setVariableLocked(name, value);
}

void setVariablesFromEnvironment() {
    for (const auto& [name, value] : environmentVariables())
        setVariable(name, value);
}

std::u16string getVariable(const std::u16string& name) {
    std::lock_guard guard(state().lock);
    auto found = state().variables.find(name);
    return found == state().variables.end() ? std::u16string() : found->second;
}

std::uint64_t variablesVersion() {
    return variablesChanged.load(std::memory_order_acquire);
}

void setBranding(const std::u16string& edition) {
    setVariable(std::u16string(brandingName), edition);
}

std::u16string getBranding() {
    std::u16string branding = getVariable(std::u16string(brandingName));
    return branding.empty() ? std::u16string(defaultBranding) : branding;
}

void setLocale(const std::u16string& languageCode) {
    std::lock_guard guard(state().lock);
    state().locale = languageToLocale(languageCode);
}

std::u16string getLocale() {
    std::lock_guard guard(state().lock);
    return state().locale;
}

void setTranslatorFactory(std::shared_ptr<translator::ITranslatorFactory> factory) {
    std::lock_guard guard(state().lock);
    if (!factory)
        factory = std::make_shared<translator::TranslatorFactory>();
    state().factory = std::move(factory);
    state().translators.clear();
}

std::u16string getUnknownPropertyText() {
    std::lock_guard guard(state().lock);
    std::shared_ptr<translator::ITranslator> current = translatorFor(state().locale);
    return current ? current->getUnknownText() : translator::unknownTextMarker();
}

} // namespace tvn::options
