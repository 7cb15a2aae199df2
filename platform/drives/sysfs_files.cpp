/*
 * Reads small system text files whole and turns udev database text into strings and maps.
 * ReadAttribute builds on ReadFileBytes and keeps its split between an unreadable file, which
 * gives no value, and an empty one, which gives an empty string. ReadUdevProperties makes no such
 * split: a missing entry simply has no properties. No state is kept, so the calls may come in any
 * order.
 */
#include "platform/drives/sysfs_files.h"

#include "platform/drives/drives.h"
#include "platform/text/hex_digits.h"

#include <fstream>
#include <sstream>

namespace platform::drives_detail {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // Inserting an empty file sets the failbit of `bytes`, but str() still gives an empty string,
    // so the stream's state is not tested here.
    bytes << in.rdbuf();
    return bytes.str();
}

std::optional<std::string> ReadAttribute(const std::filesystem::path& file) {
    std::optional<std::string> text = ReadFileBytes(file);
    if (!text)
        return std::nullopt;
    // Strips a whole run of line ends, not just one; blanks stay, for TrimBlanks to take off.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return text;
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::map<std::string, std::string> ReadUdevProperties(const std::filesystem::path& entry) {
    std::map<std::string, std::string> properties;
    std::ifstream in(entry);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("E:"))
            continue;
        // The first '=' ends the key, so a value may hold more of them: "E:A=b=c" gives "A" and
        // "b=c". After the "E:" test it cannot lie before index 2, so `equals - 2` does not wrap.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // A key that comes twice keeps its last value.
        properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
    }
    return properties;
}

bool KernelNameLess(const std::string& first, const std::string& second) {
    if (first.size() != second.size())
        return first.size() < second.size();
    return first < second;
}

unsigned StableHash(std::string_view text) {
    unsigned hash = 2166136261u;
    for (const char c : text) {
        // Without the cast a byte above 0x7F could be sign-extended and change the upper bits of
        // the hash.
        hash ^= static_cast<unsigned char>(c);
        // Unsigned overflow wraps modulo 2^32, which the hash relies on.
        hash *= 16777619u;
    }
    return hash;
}

} // namespace platform::drives_detail

namespace platform {

std::string DecodeUdevEscapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\x20" becomes one blank. A sequence cut short or with a non-hex digit is no escape, and
        // its characters are copied as they stand.
        const bool escape = text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                            HexDigitValue(text[i + 2]) >= 0 && HexDigitValue(text[i + 3]) >= 0;
        if (!escape) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(HexDigitValue(text[i + 2]) * 16 + HexDigitValue(text[i + 3]));
        // Skips three characters; the loop's own step takes the fourth.
        i += 3;
    }
    return out;
}

} // namespace platform
