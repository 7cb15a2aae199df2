#pragma once

#include "kessaro_adapter/translations/translator.h"
#include "kessaro_adapter/translations/translator_factory.h"

#include <cstdint>
#include <memory>
#include <string>

// The engine's process-wide property layer: run-time variables (above all "BRANDING", the
// edition id), the current locale, and lookups that combine the variables, the host property
// table and the text catalogues. "%NAME%" and "$(NAME)" inside values are expanded; a key that
// nothing holds gives the missing-key marker "@@__UNKNOWN__@@". Nothing here throws for a
// missing key: callers test the result against the marker.
// Every function is safe to call from any thread (one process-wide lock).
namespace tvn::options {

using PropertyMap = translator::TextMap;

// The lookup in the current locale; a key missing there is looked up in English.
std::u16string getProperty(const std::u16string& key);
// getProperty split at "/", empty parts dropped, rejoined with "/" as an engine path
// ("a//b/" gives "a/b"). An empty value gives an empty path.
std::u16string getPathProperty(const std::u16string& key);
// The lookup with the variable set to value for its duration; the variable is restored
// afterwards (removed again when it was not set).
std::u16string getPropertyWithVariable(const std::u16string& key, const std::u16string& name,
                                       const std::u16string& value);

// An empty value removes the variable. Any change makes the translators be built anew.
void setVariable(const std::u16string& name, const std::u16string& value);
// Empty when the variable is not set.
std::u16string getVariable(const std::u16string& name);
// Sets every variable that the environment names as "TESSARO_ENGINE_VARIABLE_<NAME>=<value>"
// (UTF-8): how a host that loads the engine library points it at other services. Done
// once when the property layer is made, before any engine thread runs.
void setVariablesFromEnvironment();
// Changes whenever a variable does: what a caller made from the variables holds until then.
std::uint64_t variablesVersion();
void setBranding(const std::u16string& edition);
// The variable "BRANDING", or "TOLVANEONLINE" when it is not set.
std::u16string getBranding();

// Takes a two-letter language code ("GE"); a code outside the table is used as a locale code.
void setLocale(const std::u16string& languageCode);
std::u16string getLocale();

// An empty pointer puts the built-in factory back. Empties the translator cache.
void setTranslatorFactory(std::shared_ptr<translator::ITranslatorFactory> factory);

// The missing-key marker, as a translator of the current locale hands it out.
std::u16string getUnknownPropertyText();

// What a lookup gives when the factory made no translator for the locale.
const std::u16string& noTranslatorMarker();

} // namespace tvn::options
