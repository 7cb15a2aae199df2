/*
 * Converts between registry trees and the text of registry editor files, and decodes the bytes of
 * such files. Reading goes construct by construct: a section line chooses the current key, and the
 * value lines after it act on that key. A construct that cannot be read is passed over and
 * remembered, so an import applies what it understood and still reports that something was lost.
 * Writing picks for each value a form that reads back to the same bytes, with hex as the fallback.
 * The name checks let callers refuse names that would not survive the trip.
 */
#include "platform/registry/registry_file_format.h"

#include "platform/registry/registry.h"
#include "platform/text/encoding.h"
#include "platform/text/hex_digits.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

constexpr std::u16string_view headerLine = u"Windows Registry Editor Version 5.00";
// Accepted when reading only; Header writes the newer line.
constexpr std::u16string_view olderHeaderLine = u"REGEDIT4";
constexpr std::u16string_view lineEnd = u"\r\n";
// The registry editor wraps hex data near this column.
constexpr std::size_t hexLineWidth = 76;

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}
bool IsLineBreak(char16_t unit) {
    return unit == u'\r' || unit == u'\n';
}

// An unpaired surrogate has no UTF-8 form, so text holding one comes back changed and fails this
// test.
bool RoundTripsThroughUtf8(std::u16string_view text) {
    return Utf8ToUtf16(Utf16ToUtf8(text)) == text;
}

// A REG_SZ value as the system stores it: UTF-16LE with its terminator.
std::vector<BYTE> StringData(std::u16string_view text) {
    // "Hi" becomes 48 00 69 00 00 00: the terminator is part of the data, as HasPlainStringForm
    // expects on the way back.
    const std::string bytes = Utf16ToLeBytes(std::u16string(text) + u'\0');
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Reads the text one construct at a time; positions never pass the end.
class RegistryTextReader {
public:
    RegistryTextReader(std::u16string_view text, RegistryTree& tree) : text_(text), tree_(tree) {}

    // Meant to run once per reader, as the position is not reset. Changes made before a bad line
    // stay in the tree; the result only tells whether everything was understood.
    bool Run() {
        if (!text_.empty() && text_.front() == 0xFEFF)
            ++at_;
        ReadHeader();
        // Each branch moves past at least one character, which is what ends the loop.
        while (SkipWhitespace()) {
            const char16_t first = text_[at_];
            if (first == u';') {
                SkipLine();
            } else if (first == u'[') {
                ReadSection();
            } else if (first == u'"' || first == u'@') {
                ReadValueLine();
            } else {
                understood_ = false;
                SkipLine();
            }
        }
        return understood_;
    }

private:
    // None: no usable section, so a value line counts as not understood. Key: values go to
    // current_. Deleted: well-formed values are passed over without complaint.
    enum class Section { None, Key, Deleted };

    bool AtEnd() const { return at_ >= text_.size(); }
    bool AtLineEnd() const { return AtEnd() || IsLineBreak(text_[at_]); }

    bool SkipWhitespace() {
        while (!AtEnd() && (IsBlank(text_[at_]) || IsLineBreak(text_[at_])))
            ++at_;
        return !AtEnd();
    }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text_[at_]))
            ++at_;
    }

    // Stops in front of the line break and leaves it for SkipWhitespace, so calling it at a line's
    // end consumes nothing.
    std::u16string_view RestOfLine() {
        const std::size_t start = at_;
        while (!AtLineEnd())
            ++at_;
        return text_.substr(start, at_ - start);
    }

    void SkipLine() { RestOfLine(); }

    // Moves only on a full match. Near the end substr gives a shorter piece, which cannot match,
    // so the position stays within the text.
    bool Take(std::u16string_view expected) {
        if (text_.substr(at_, expected.size()) != expected)
            return false;
        at_ += expected.size();
        return true;
    }

    // A backslash at the end of a line continues hex data on the next line.
    bool TakeContinuation() {
        // A separate position is used so that a backslash that turns out to be ordinary text
        // leaves at_ where it was. Blanks and a carriage return may stand between the backslash
        // and the line feed.
        std::size_t probe = at_;
        if (probe >= text_.size() || text_[probe] != u'\\')
            return false;
        ++probe;
        while (probe < text_.size() && IsBlank(text_[probe]))
            ++probe;
        if (probe < text_.size() && text_[probe] == u'\r')
            ++probe;
        if (probe >= text_.size() || text_[probe] != u'\n')
            return false;
        at_ = probe + 1;
        return true;
    }

    void ReadHeader() {
        SkipWhitespace();
        const std::size_t start = at_;
        std::u16string_view line = RestOfLine();
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        if (line == headerLine || line == olderHeaderLine)
            return;
        understood_ = false;
        // Goes back to the start of the line, so a file without a header still has its first line
        // read as a section or value, though the import reports false.
        at_ = start;
    }

    void ReadSection() {
        std::u16string_view line = RestOfLine();
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        // Cleared before anything can fail; otherwise values under an unreadable section line
        // would land in the previous key.
        section_ = Section::None;
        current_.reset();
        if (line.size() < 2 || line.back() != u']') {
            understood_ = false;
            return;
        }
        std::u16string_view path = line.substr(1, line.size() - 2);
        // A minus after the bracket, as in [-HKEY_CURRENT_USER\A], asks for the key to be deleted.
        const bool deletes = !path.empty() && path.front() == u'-';
        if (deletes)
            path.remove_prefix(1);
        // HKEY_CURRENT_USER\Software\A splits into the hive's name and the names Software and A.
        // Without a backslash the whole path is the hive and the list of names is empty.
        const std::size_t separator = path.find(u'\\');
        const auto hive = HiveFromName(path.substr(0, separator));
        const auto names =
            SplitKeyPath(separator == std::u16string_view::npos ? std::u16string_view()
                                                                : path.substr(separator + 1));
        // Everything is checked before the tree is touched, so a path that is too deep or has too
        // long a name creates no keys at all.
        if (!hive || !names || !WithinLimits(*names)) {
            understood_ = false;
            return;
        }
        if (deletes) {
            DeleteKey(*hive, *names);
            section_ = Section::Deleted;
            return;
        }
        current_ = tree_.RootPointer(*hive);
        // The key is created even if no values follow, which is how empty keys survive an export
        // and import.
        for (std::u16string_view name : *names)
            current_ = current_->FindOrAddChild(name);
        section_ = Section::Key;
    }

    static bool WithinLimits(const std::vector<std::u16string_view>& names) {
        if (names.size() > MaxKeyDepth)
            return false;
        for (std::u16string_view name : names) {
            if (name.size() > MaxKeyNameLength)
                return false;
        }
        return true;
    }

    // Removes the key without looking at its sub-keys, unlike RegDeleteKeyW. A hive's root is left
    // alone, and a key that does not exist is no error.
    void DeleteKey(Hive hive, const std::vector<std::u16string_view>& names) {
        if (names.empty())
            return;
        std::shared_ptr<RegistryKey> parent = tree_.RootPointer(hive);
        // Stops one name short: the last name is the child to remove from the parent found here.
        for (std::size_t i = 0; i + 1 < names.size() && parent; ++i)
            parent = parent->FindChild(names[i]);
        if (parent)
            parent->RemoveChild(names.back());
    }

    // A quoted text with \\ and \" escapes. A value ends with its line unless
    // a backslash at the line's end continues it: a missing closing quote
    // must not swallow the lines after it. A name may hold line breaks.
    enum class Quoted { Name, Value };
    // True once the closing quote is consumed. On failure `out` may hold the part read so far, so
    // callers must drop it.
    bool ReadQuoted(std::u16string& out, Quoted kind) {
        if (!Take(u"\""))
            return false;
        while (!AtEnd()) {
            // Must come before the escape test, which would otherwise keep the backslash as text.
            // Blanks at the start of the continued line belong to the value.
            if (kind == Quoted::Value && TakeContinuation())
                continue;
            if (kind == Quoted::Value && IsLineBreak(text_[at_]))
                return false;
            const char16_t unit = text_[at_++];
            if (unit == u'"')
                return true;
            if (unit == u'\\' && !AtEnd() && (text_[at_] == u'\\' || text_[at_] == u'"')) {
                out.push_back(text_[at_++]);
                continue;
            }
            out.push_back(unit);
        }
        return false;
    }

    bool ReadHexNumber(std::uint32_t& value, std::size_t maxDigits) {
        std::size_t digits = 0;
        value = 0;
        while (!AtEnd() && digits < maxDigits && HexDigitValue(text_[at_]) >= 0) {
            value = value << 4 | static_cast<std::uint32_t>(HexDigitValue(text_[at_]));
            ++at_;
            ++digits;
        }
        // Fails without digits and also when more digits follow than allowed: with a limit of 2,
        // "1ff" reads 1f and then sees another f. Callers pass at most 8, which fits the 32 bits.
        return digits > 0 && (AtEnd() || HexDigitValue(text_[at_]) < 0);
    }

    // Comma-separated two-digit bytes, possibly continued over several lines.
    bool ReadByteList(std::vector<BYTE>& out) {
        while (true) {
            SkipBlanks();
            if (TakeContinuation())
                continue;
            // Reached with no byte yet or after a comma, so an empty list and a trailing comma are
            // both accepted.
            if (AtLineEnd())
                return true;
            std::uint32_t byte = 0;
            if (!ReadHexNumber(byte, 2))
                return false;
            out.push_back(static_cast<BYTE>(byte));
            SkipBlanks();
            if (Take(u","))
                continue;
            if (TakeContinuation())
                continue;
            // After a byte without a comma or continuation only the line's end is valid; anything
            // else makes the value malformed.
            return AtLineEnd();
        }
    }

    struct ParsedData {
        // Set by a lone minus as data, which asks for the named value to be removed.
        bool deletes = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
    };

    bool ReadData(ParsedData& parsed) {
        if (!AtEnd() && text_[at_] == u'"') {
            std::u16string text;
            if (!ReadQuoted(text, Quoted::Value))
                return false;
            parsed.type = REG_SZ;
            parsed.bytes = StringData(text);
            return true;
        }
        if (Take(u"-")) {
            parsed.deletes = true;
            return true;
        }
        if (Take(u"dword:")) {
            std::uint32_t number = 0;
            if (!ReadHexNumber(number, 8))
                return false;
            parsed.type = REG_DWORD;
            // Lowest byte first: dword:0000000a is stored as 0a 00 00 00.
            for (int shift = 0; shift < 32; shift += 8)
                parsed.bytes.push_back(static_cast<BYTE>(number >> shift));
            return true;
        }
        if (Take(u"hex:")) {
            parsed.type = REG_BINARY;
            return ReadByteList(parsed.bytes);
        }
        if (Take(u"hex(")) {
            std::uint32_t type = 0;
            // The number in the brackets is hexadecimal and taken as it is, so types without a
            // name of their own are kept: hex(b) is type 11.
            if (!ReadHexNumber(type, 8) || !Take(u"):"))
                return false;
            parsed.type = type;
            return ReadByteList(parsed.bytes);
        }
        return false;
    }

    void ReadValueLine() {
        std::u16string name;
        const bool named = text_[at_] == u'"';
        // Steps over the @, which leaves the name empty: the key's default value.
        if (!named)
            ++at_;
        // A name may run over line breaks, so this fails only at the end of the text, and no rest
        // of a line remains to skip.
        if (named && !ReadQuoted(name, Quoted::Name)) {
            understood_ = false;
            return;
        }
        SkipBlanks();
        ParsedData parsed;
        // Each later step runs only if the earlier ones succeeded, and the value is applied only
        // when the line holds nothing more. A line with stray text after its data therefore
        // changes nothing.
        bool wellFormed = Take(u"=");
        SkipBlanks();
        wellFormed = wellFormed && ReadData(parsed);
        SkipBlanks();
        wellFormed = wellFormed && AtLineEnd();
        // Runs for bad lines too, so the next read starts on a new line and not in the middle of
        // this one.
        SkipLine();
        if (!wellFormed || section_ == Section::None) {
            understood_ = false;
            return;
        }
        if (section_ == Section::Deleted)
            return;
        if (parsed.deletes) {
            current_->RemoveValue(name);
            return;
        }
        current_->SetValue(name, parsed.type, std::move(parsed.bytes));
    }

    // A view only: the text must outlive the reader.
    std::u16string_view text_;
    RegistryTree& tree_;
    std::size_t at_ = 0;
    // Goes from true to false at the first problem and is never set back.
    bool understood_ = true;
    Section section_ = Section::None;
    // Not null exactly while section_ is Key, so ReadValueLine can use it after ruling out the
    // other two states.
    std::shared_ptr<RegistryKey> current_;
};

void AppendHexByte(std::u16string& out, BYTE byte) {
    constexpr std::u16string_view digits = u"0123456789abcdef";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

void AppendQuoted(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (char16_t unit : text) {
        // The counterpart of ReadQuoted's escapes. Line breaks are written as they are, which
        // ReadQuoted accepts in names; string data containing them is written as hex.
        if (unit == u'\\' || unit == u'"')
            out.push_back(u'\\');
        out.push_back(unit);
    }
    out.push_back(u'"');
}

// Text that a quoted string gives back exactly: whole UTF-16 units ending in
// one terminator, no other zero, no line break, every surrogate paired.
bool HasPlainStringForm(const std::vector<BYTE>& data, std::u16string& text) {
    // The shortest plain string is the terminator alone, two bytes. An odd count cannot be whole
    // UTF-16 units.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    const std::u16string units =
        LeBytesToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (units.back() != 0)
        return false;
    text.assign(units, 0, units.size() - 1);
    // One terminator has been cut off, so a second one shows up here as a zero: 41 00 00 00 00 00
    // goes out as hex and keeps all six bytes.
    for (char16_t unit : text) {
        if (unit == 0 || IsLineBreak(unit))
            return false;
    }
    return RoundTripsThroughUtf8(text);
}

// lineStart is where the current line begins in `out`, so the value's name and type prefix count
// towards the width of the first line.
void AppendHexData(std::u16string& out, std::size_t lineStart, const std::vector<BYTE>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        AppendHexByte(out, data[i]);
        if (i + 1 == data.size())
            break;
        out.push_back(u',');
        // Breaks only after a comma, so no byte is split. A continued line has two blanks and
        // three characters per byte: 24 bytes make 74, the 25th makes 77 and triggers the break.
        if (out.size() - lineStart >= hexLineWidth) {
            out.append(u"\\");
            out.append(lineEnd);
            lineStart = out.size();
            out.append(u"  ");
        }
    }
}

void AppendValue(std::u16string& out, const RegistryValue& value) {
    const std::size_t lineStart = out.size();
    if (value.name.empty())
        out.push_back(u'@');
    else
        AppendQuoted(out, value.name);
    out.push_back(u'=');
    std::u16string text;
    // A REG_SZ value without a plain form falls through to hex(1):, which keeps its bytes exactly.
    if (value.type == REG_SZ && HasPlainStringForm(value.data, text)) {
        AppendQuoted(out, text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        out.append(u"dword:");
        // Highest byte first, the reverse of ReadData: 0a 00 00 00 is written as 0000000a.
        for (int i = 3; i >= 0; --i)
            AppendHexByte(out, value.data[static_cast<std::size_t>(i)]);
    } else {
        if (value.type == REG_BINARY) {
            out.append(u"hex:");
        } else {
            std::u16string type;
            // Puts hex digits in front from the lowest up, without leading zeros: 0x10 gives 0,
            // then 10. The test for an empty string makes type 0 come out as one digit.
            for (DWORD rest = value.type; type.empty() || rest != 0; rest >>= 4)
                type.insert(type.begin(), u"0123456789abcdef"[rest & 0x0F]);
            out.append(u"hex(").append(type).append(u"):");
        }
        AppendHexData(out, lineStart, value.data);
    }
    out.append(lineEnd);
}

void AppendSection(std::u16string& out, std::u16string_view fullPath, const RegistryKey& key) {
    out.append(u"[").append(fullPath).append(u"]").append(lineEnd);
    for (const RegistryValue& value : key.Values())
        AppendValue(out, value);
    out.append(lineEnd);
}

// One path buffer for the whole walk: each level appends its name and takes
// it off again, so deep trees cost no copy of the path per key.
void AppendTree(std::u16string& out, std::u16string& path, const RegistryKey& key) {
    AppendSection(out, path, key);
    for (const auto& child : key.Children()) {
        const std::size_t length = path.size();
        path.append(u"\\").append(child->Name());
        AppendTree(out, path, *child);
        path.resize(length);
    }
}

std::u16string Header() {
    return std::u16string(headerLine) + std::u16string(lineEnd) + u"\r\n";
}

} // namespace

std::u16string DecodeRegistryFile(std::string_view bytes) {
    // The byte order mark decides: FF FE means UTF-16LE. Without it the bytes are read as UTF-8,
    // whose own mark is optional and removed.
    if (bytes.starts_with("\xFF\xFE"))
        return LeBytesToUtf16(bytes.substr(2));
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return Utf8ToUtf16(bytes);
}

// Tells whether decoding lost anything, by encoding the text again. `text` is filled in either
// case, so a caller can still use what was readable.
bool DecodeRegistryFileExactly(std::string_view bytes, std::u16string& text) {
    text = DecodeRegistryFile(bytes);
    // For UTF-16 an odd byte at the end or an unpaired surrogate counts as a loss.
    if (bytes.starts_with("\xFF\xFE"))
        return bytes.size() % 2 == 0 && Utf8ToUtf16(Utf16ToUtf8(text)) == text;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    // Malformed UTF-8 does not come back as the same bytes, so the comparison exposes it.
    return Utf16ToUtf8(text) == bytes;
}

// False does not mean the tree is unchanged: the parts that were understood have been applied.
bool ImportRegistryText(std::u16string_view text, RegistryTree& tree) {
    return RegistryTextReader(text, tree).Run();
}

std::u16string ExportRegistryText(const RegistryTree& tree) {
    std::u16string out = Header();
    for (std::size_t index = 0; index < HiveCount; ++index) {
        const auto hive = static_cast<Hive>(index);
        const RegistryKey& root = tree.Root(hive);
        std::u16string path(HiveName(hive));
        // A hive exists in any tree, so its section is needed only to carry values. Keys below it
        // get a section even when empty, or they would be lost.
        if (!root.Values().empty())
            AppendSection(out, path, root);
        for (const auto& child : root.Children()) {
            path.append(u"\\").append(child->Name());
            AppendTree(out, path, *child);
            path.resize(HiveName(hive).size());
        }
    }
    return out;
}

bool FileCanHoldKeyName(std::u16string_view name) {
    // ReadSection takes a path from a single line, so a line break in a key name would cut the
    // section line in two.
    return std::none_of(name.begin(), name.end(), IsLineBreak) && RoundTripsThroughUtf8(name);
}

bool FileCanHoldValueName(std::u16string_view name) {
    // Line breaks are allowed here, unlike in key names, because ReadQuoted reads a quoted name
    // across them.
    return RoundTripsThroughUtf8(name);
}

// The path is written as given, so it must start with a hive's name if the text is to be imported
// again. The key's own section is written even when it has no values.
std::u16string ExportRegistryKey(std::u16string_view fullPath, const RegistryKey& key) {
    std::u16string out = Header();
    std::u16string path(fullPath);
    AppendTree(out, path, key);
    return out;
}

} // namespace platform
