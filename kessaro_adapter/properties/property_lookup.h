#pragma once

#include "kessaro_adapter/properties/properties.h"

// The steps of a lookup. They run with the property lock held and never take it themselves
// (the lock is not recursive); only properties.cpp and its tests call them.
namespace tvn::options {

// The variables, then every host property row whose key no variable already holds.
PropertyMap buildBaseMap();

// The lookup of key in locale: the cached (or newly made) translator of that locale, English
// when the locale lacks the key, then variable references expanded, then property references,
// each name looked up in the current locale.
std::u16string translateForLocale(const std::u16string& locale, const std::u16string& key);

} // namespace tvn::options
