#pragma once

// The crawler's named-value XML archives: the layout of the Boost.Serialization
// wide XML archive at archive library version 3, written and read by our own
// code (the Boost library of the distribution writes a later version and a
// 4-byte wide character). Stored as UTF-16LE without a byte-order mark.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvn::crawler {

// A malformed, truncated or unexpected archive.
class ArchiveError {
public:
    explicit ArchiveError(std::string what) : what_(std::move(what)) {}
    const std::string& what() const { return what_; }

private:
    std::string what_;
};

// A class as the archive knows it: its key names it within one archive.
struct ArchiveClass {
    std::string_view key;
    unsigned version;
    bool tracked;
};

class XmlArchiveWriter {
public:
    XmlArchiveWriter();

    // The top-level object, written through a pointer.
    void BeginTop(std::u16string_view name, const ArchiveClass& type) { BeginPointer(name, type); }
    // An object item; class attributes on the first of its class.
    void BeginObject(std::u16string_view name, const ArchiveClass& type);
    // A pointer item to a tracked object; later ones of its class carry
    // class_id_reference.
    void BeginPointer(std::u16string_view name, const ArchiveClass& type);
    void NullPointer(std::u16string_view name);
    void End(std::u16string_view name);

    void Integer(std::u16string_view name, std::int64_t value);
    void Unsigned(std::u16string_view name, std::uint64_t value);
    void Bool(std::u16string_view name, bool value) { Integer(name, value ? 1 : 0); }
    void Double(std::u16string_view name, double value);
    // A single char, as a signed decimal.
    void Char(std::u16string_view name, char value) { Integer(name, static_cast<signed char>(value)); }
    void String(std::u16string_view name, std::u16string_view value);

    // The text with the closing root tag.
    std::u16string Finish();

private:
    void Start(std::u16string_view name);
    void Attribute(std::u16string_view name, std::u16string_view value);
    void Value(std::u16string_view text);
    void ClassAttributes(const ArchiveClass& type, bool withObjectId);

    std::u16string text_;
    int depth_ = 0;
    bool pendingPreamble_ = false;
    bool indentNext_ = false;
    std::map<std::string, int, std::less<>> classIds_;
    int nextObjectId_ = 0;
};

// Reads an archive by position: every call names the item it expects.
class XmlArchiveReader {
public:
    // Bounds against hostile archives: nesting and collection counts.
    static constexpr int MaxDepth = 64;
    static constexpr std::uint64_t MaxCount = 1'000'000;
    // The newest archive library version whose layout is known.
    static constexpr unsigned MaxLibraryVersion = 19;

    // Reads the declaration, document type and root element.
    explicit XmlArchiveReader(std::u16string_view text);

    unsigned LibraryVersion() const { return libraryVersion_; }

    // Answer the stored class version; a version above `type.version` is an error.
    unsigned BeginTop(std::u16string_view name, const ArchiveClass& type) {
        return *BeginPointer(name, type);
    }
    unsigned BeginObject(std::u16string_view name, const ArchiveClass& type);
    // A fixed-size array: Boost writes it without class attributes, our writer
    // with them on the first of its class; both are read.
    unsigned BeginArray(std::u16string_view name, const ArchiveClass& type);
    // None for a null pointer (whose element is already closed).
    std::optional<unsigned> BeginPointer(std::u16string_view name, const ArchiveClass& type);
    void End(std::u16string_view name);

    std::int64_t Integer(std::u16string_view name, std::int64_t min, std::int64_t max);
    std::uint64_t Unsigned(std::u16string_view name);
    bool Bool(std::u16string_view name) { return Integer(name, 0, 1) != 0; }
    double Double(std::u16string_view name);
    char Char(std::u16string_view name) { return static_cast<char>(Integer(name, -128, 127)); }
    std::u16string String(std::u16string_view name);
    // A collection's "count" (and "item_version" from library version 4 on
    // when `withItemVersion`), bounded by MaxCount and the text left.
    std::uint64_t Count(bool withItemVersion);

    // After the top-level object: the closing root tag and nothing but
    // whitespace or NUL characters.
    void Finish();

private:
    struct Tag {
        std::u16string name;
        std::vector<std::pair<std::u16string, std::u16string>> attributes;
        bool selfClosed = false;
        const std::u16string* Find(std::u16string_view attribute) const;
    };
    Tag OpenTag(std::u16string_view name);
    std::u16string ValueOf(std::u16string_view name);
    void CloseTag(std::u16string_view name);
    void SkipSpace();
    unsigned ClassVersion(const Tag& tag, const ArchiveClass& type, bool pointer);

    std::u16string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    unsigned libraryVersion_ = 0;
    std::map<std::string, unsigned, std::less<>> classVersions_;
    std::vector<std::string> classOrder_;
};

// Archive files: UTF-16LE bytes, with one NUL unit after the text for the
// configuration files.
std::string ArchiveBytes(std::u16string_view text, bool withNul);
// Refuses an odd byte count; drops trailing NUL units.
std::u16string ArchiveText(std::string_view bytes);

} // namespace tvn::crawler
