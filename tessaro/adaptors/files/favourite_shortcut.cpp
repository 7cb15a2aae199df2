/*
 * Turns favourites into the text of Internet shortcut files and back, and cleans their names for
 * use as file names. Writing and reading must agree on the link's line: it starts after a line
 * feed with "URL=" and needs a line end behind it.
 */
#include "tessaro/adaptors/files/favourite_shortcut.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>

namespace tvnDB {

namespace {

constexpr std::u16string_view kUrlEnding = u".url";
constexpr std::u16string_view kBadSymbols = u":*/\\<>?\"|";
// The leading line feed keeps the "URL=" inside "BASEURL=" from matching.
constexpr std::u16string_view kLinkMarker = u"\nURL=";

} // namespace

void RemoveBadSymbols(std::u16string& name) {
    std::erase_if(name, [](char16_t c) { return kBadSymbols.find(c) != std::u16string_view::npos; });
}

void SetBookmarkName(tvnItem::CBookMarkItem& favourite, std::u16string name) {
    RemoveBadSymbols(name);
    favourite.SetcName(name);
}

void GetBookmarkName(const tvnItem::CBookMarkItem& favourite, std::u16string& name) {
    name = favourite.GetcName();
    RemoveBadSymbols(name);
}

bool HasUrlExtension(std::u16string_view name) {
    return name.size() > kUrlEnding.size() && name.ends_with(kUrlEnding);
}

void StripUrlExtension(const std::u16string& name, std::u16string& out) {
    out = HasUrlExtension(name) ? name.substr(0, name.size() - kUrlEnding.size()) : name;
}

void GetUrlFromShortcut(const std::u16string& shortcutText, std::u16string& webLink) {
    webLink.clear();
    const std::size_t marker = shortcutText.find(kLinkMarker);
    if (marker == std::u16string::npos || marker == 0)
        return;
    const std::size_t start = marker + kLinkMarker.size();
    // Stopping at a carriage return too keeps it out of the link in files with CR LF line ends.
    const std::size_t end = shortcutText.find_first_of(u"\n\r", start);
    if (end == std::u16string::npos)
        return;
    webLink = shortcutText.substr(start, end - start);
}

void BuildShortcutText(const std::u16string& webLink, std::string& out) {
    out.clear();
    if (webLink.empty())
        return;
    // The last line feed is required: without it GetUrlFromShortcut would find no end and return
    // an empty link.
    const std::u16string text = u"[DEFAULT]\nBASEURL=" + webLink + u"\n[InternetShortcut]\nURL=" +
                                webLink + u"\n";
    WStringToString(text, out, 0);
}

} // namespace tvnDB
