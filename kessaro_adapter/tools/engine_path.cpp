/*
 * Splits, joins and compares path text. Both separators are accepted on input, and the root length
 * limits the cuts of parentPath and lastElement, so that "C:/" or "/" is not broken up when
 * trailing separators come off. Pieces cut from a path keep the separators they came with, while
 * genericPath and rootOf give "/".
 */
#include "kessaro_adapter/tools/engine_path.h"

#include <algorithm>

#include "platform/text/unit_search.h"

namespace tvn::tools {

namespace {

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The length of rootOf(path), without making it: asked for every listed item.
size_t rootLengthOf(const std::u16string& path) {
    // "C:/x" gives 3, "C:x" gives 2, "/x" gives 1 and "x" gives 0. rootOf must accept the same
    // forms.
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == u':')
        return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

size_t withoutTrailingSeparators(const std::u16string& path) {
    size_t end = path.size();
    // A root keeps its separator: "C:/" and "/" are whole paths.
    const size_t rootLength = rootLengthOf(path);
    while (end > rootLength && isSeparator(path[end - 1]))
        --end;
    return end;
}

} // namespace

std::u16string genericPath(std::u16string path) {
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return path;
}

std::u16string joinPath(const std::u16string& base, const std::u16string& child) {
    if (base.empty())
        return child;
    if (child.empty())
        return base;
    // One separator at most is dropped, and a child that starts with one is still appended: "/a"
    // and "/b" give "/a/b".
    const bool baseEnds = isSeparator(base.back());
    const bool childStarts = isSeparator(child.front());
    if (baseEnds && childStarts)
        return base + child.substr(1);
    if (baseEnds || childStarts)
        return base + child;
    return base + u"/" + child;
}

// For "C:/a//b/" end drops to 7, cut stops at 6 behind the separators, and the last loop takes
// both off, leaving "C:/a". For "C:/a" cut reaches the root length 3, and the root is returned
// whole.
std::u16string parentPath(const std::u16string& path) {
    const size_t end = withoutTrailingSeparators(path);
    const size_t rootLength = rootLengthOf(path);
    if (end <= rootLength)
        return std::u16string();
    size_t cut = end;
    while (cut > rootLength && !isSeparator(path[cut - 1]))
        --cut;
    if (cut <= rootLength)
        return path.substr(0, rootLength);
    size_t parentEnd = cut - 1;
    while (parentEnd > rootLength && isSeparator(path[parentEnd - 1]))
        --parentEnd;
    return path.substr(0, parentEnd);
}

std::u16string lastElement(const std::u16string& path) {
    const size_t end = withoutTrailingSeparators(path);
    const size_t rootLength = rootLengthOf(path);
    if (end <= rootLength)
        return std::u16string();
    // The view stops at end, so a trailing separator cannot be found as the last one. In
    // "C:/a/b.txt" the separator is at 4 and the name starts at 5.
    const size_t separator = platform::LastOfUnits(std::u16string_view(path.data(), end), u'/', u'\\', rootLength);
    const size_t start = separator == std::u16string_view::npos ? rootLength : separator + 1;
    return std::u16string(path.data() + start, end - start);
}

std::u16string driveName(const std::u16string& path) {
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == u':')
        return path.substr(0, 2);
    return std::u16string();
}

std::u16string rootOf(const std::u16string& path) {
    const std::u16string drive = driveName(path);
    if (!drive.empty()) {
        if (path.size() > 2 && isSeparator(path[2]))
            return genericPath(path.substr(0, 3));
        return drive;
    }
    if (!path.empty() && isSeparator(path[0]))
        return u"/";
    return std::u16string();
}

std::u16string toLowerAscii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// Case and trailing separators still count: "C:/a" differs from "c:/a" and from "C:/a/".
bool sameText(const std::u16string& left, const std::u16string& right) {
    return genericPath(left) == genericPath(right);
}

} // namespace tvn::tools
