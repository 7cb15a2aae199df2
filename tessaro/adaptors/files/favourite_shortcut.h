#pragma once

// Internet shortcut files (".url"): the favourites of the browser as files.
// Shared by every source that keeps favourites as such files.

#include <string>
#include <string_view>

namespace tvnItem {
class CBookMarkItem;
}

namespace tvnDB {

// Removes each of : * / \ < > ? " | (nothing takes their place).
void RemoveBadSymbols(std::u16string& name);

// Cleans the name and sets it as the favourite's name.
void SetBookmarkName(tvnItem::CBookMarkItem& favourite, std::u16string name);
// The favourite's name, cleaned.
void GetBookmarkName(const tvnItem::CBookMarkItem& favourite, std::u16string& name);

// True when the name is longer than its ".url" ending and ends exactly so.
bool HasUrlExtension(std::u16string_view name);
// The name without ".url" when it has that ending, else the name.
void StripUrlExtension(const std::u16string& name, std::u16string& out);

// The link after the first line feed followed by "URL=", up to the next line
// end. Empty when the marker is missing, opens the text, or no line end
// follows the link.
void GetUrlFromShortcut(const std::u16string& shortcutText, std::u16string& webLink);
// The file's content for the link, in the ANSI code page with bare line
// feeds; an empty link gives an empty content.
void BuildShortcutText(const std::u16string& webLink, std::string& out);

} // namespace tvnDB
