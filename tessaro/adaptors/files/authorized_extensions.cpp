/*
 * Keeps a list of file extensions without duplicates from Add, and decides by exact comparison
 * whether a name or path may be shown.
 */
#include "tessaro/adaptors/files/authorized_extensions.h"

#include "tessaro/items/attached_item.h"

#include <algorithm>

namespace tvnDB {

int AuthorizedExtensions::Add(const std::u16string& extension) {
    if (std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end())
        return 0x10012;
    extensions_.push_back(extension);
    return 0;
}

bool AuthorizedExtensions::Allows(const std::u16string& nameOrPath) const {
    if (extensions_.empty())
        return true;
    // The name's own extension: a dot in a folder's name does not count.
    const std::size_t separator = nameOrPath.find_last_of(u"\\/");
    // For "a.url\readme" only "readme" is passed on, so the folder's ending cannot let the file
    // through.
    const std::u16string name =
        separator == std::u16string::npos ? nameOrPath : nameOrPath.substr(separator + 1);
    std::u16string extension;
    tvnItem::CAttachedItem::GetExtension(name, &extension);
    return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

} // namespace tvnDB
