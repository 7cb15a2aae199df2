#pragma once

// Which files a folder-tree source shows, by extension: the lower-case
// extensions without the dot ("url"), kept as the caller gives them; an
// empty list shows every file.

#include <list>
#include <string>

namespace tvnDB {

class AuthorizedExtensions {
public:
    // 0, or 0x10012 when the entry is there already.
    int Add(const std::u16string& extension);
    void Set(const std::list<std::u16string>& extensions) { extensions_ = extensions; }
    void Clear() { extensions_.clear(); }
    // The extension of the name (of the last part of a path), lower-cased,
    // equals an entry exactly.
    bool Allows(const std::u16string& nameOrPath) const;

private:
    std::list<std::u16string> extensions_;
};

} // namespace tvnDB
