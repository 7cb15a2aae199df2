#pragma once

// One text value in the registry, read or written by a path whose last part is
// the value's name ("Software\Kessaro\Settings\Folder"). Failures are results:
// the empty text or false, and no key stays open.

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <utility>

namespace tvn::crawler {

// (before the last backslash, after it); none without a backslash or when it
// is the last character.
std::optional<std::pair<std::u16string, std::u16string>> SplitLastPart(const std::u16string& path);

// The value's text up to its first zero character (its type is not looked at);
// values of 1040 characters or more count as unreadable. `found` (may be null)
// tells whether it was read.
std::u16string RegistryReadString(HKEY root, const std::u16string& path, bool* found = nullptr);

// Writes the text as a REG_SZ value, creating the value's key under an existing
// parent when it is missing; the path has at least three parts.
bool RegistryWriteString(HKEY root, const std::u16string& path, const std::u16string& text);

} // namespace tvn::crawler
