/*
 * Writes and reads wide XML archives item by item, with no document tree in between. The writer
 * appends to one growing text: value calls run Start, Value and End, a Begin call is paired with a
 * later End, and Finish adds the closing root tag. The reader moves one position through its text:
 * OpenTag and CloseTag demand the expected name, ValueOf joins them around a value, and a mismatch
 * throws ArchiveError. Both sides number classes by first appearance, so items must be read in the
 * order they were written. ArchiveBytes and ArchiveText convert between that text and file bytes.
 */
#include "kessaro_crawler/crawler/xml_archive.h"

#include "platform/text/encoding.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tvn::crawler {

namespace {

// Only the writer copies this text. The reader checks the parts one by one, so it also takes other
// spacing and other library versions.
constexpr std::u16string_view Header =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    u"<!DOCTYPE boost_serialization>\n"
    u"<boost_serialization signature=\"serialization::archive\" version=\"3\">\n";
constexpr std::u16string_view RootName = u"boost_serialization";

// Widens unit by unit, which is right for ASCII only; the callers pass formatted numbers.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string Number(std::int64_t value) { return Ascii(std::to_string(value)); }

std::string Narrow(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Serves attributes and element text alike, so quotes are escaped in both: a"b becomes a&quot;b.
void AppendEscaped(std::u16string& out, std::u16string_view text) {
    for (char16_t unit : text) {
        switch (unit) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default: out += unit;
        }
    }
}

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" gives the text
// "&lt;" and not "<".
std::u16string Unescape(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, char16_t> Escapes[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'&') {
            out += text[i++];
            continue;
        }
        bool known = false;
        for (const auto& [escape, unit] : Escapes) {
            if (text.substr(i, escape.size()) == escape) {
                out += unit;
                i += escape.size();
                known = true;
                break;
            }
        }
        // A bare & and numeric references such as &#65; end here too, as only the five named
        // escapes are known.
        if (!known)
            throw ArchiveError("unknown character reference");
    }
    return out;
}

bool IsSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n'; }

// Accepts plain decimal text without blanks or a plus sign. A minus sign is refused for unsigned
// types, and a value too large for the type is an error, not a wrap.
template <typename Number>
Number ParseNumber(std::u16string_view text) {
    std::string narrow;
    for (char16_t unit : text) {
        // Checked before the cast: cut to one byte, U+0131 would turn into the digit 1.
        if (unit > 0x7f)
            throw ArchiveError("not a number");
        narrow += static_cast<char>(unit);
    }
    Number value{};
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The end must be reached as well, or "12x" would pass as 12.
    if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty())
        throw ArchiveError("not a number: " + narrow);
    return value;
}

} // namespace

XmlArchiveWriter::XmlArchiveWriter() : text_(Header) {}

// Leaves the tag open so that Attribute can still add to it; the next Start, Value or End writes
// the missing ">".
void XmlArchiveWriter::Start(std::u16string_view name) {
    if (pendingPreamble_) {
        text_ += u'>';
        pendingPreamble_ = false;
    }
    // The top-level element follows the header's own line break; deeper ones get a new line and
    // one tab per open ancestor.
    if (depth_ > 0) {
        text_ += u'\n';
        text_.append(static_cast<std::size_t>(depth_), u'\t');
    }
    ++depth_;
    text_ += u'<';
    text_ += name;
    pendingPreamble_ = true;
    indentNext_ = false;
}

void XmlArchiveWriter::Attribute(std::u16string_view name, std::u16string_view value) {
    text_ += u' ';
    text_ += name;
    text_ += u"=\"";
    AppendEscaped(text_, value);
    text_ += u'"';
}

void XmlArchiveWriter::Value(std::u16string_view text) {
    if (pendingPreamble_) {
        text_ += u'>';
        pendingPreamble_ = false;
    }
    AppendEscaped(text_, text);
}

void XmlArchiveWriter::End(std::u16string_view name) {
    if (pendingPreamble_) {
        text_ += u'>';
        pendingPreamble_ = false;
    }
    --depth_;
    // Set when a child has just closed, so a parent's closing tag gets its own line, while a leaf
    // such as <count>3</count> stays on one.
    if (indentNext_) {
        text_ += u'\n';
        text_.append(static_cast<std::size_t>(depth_), u'\t');
    }
    indentNext_ = true;
    text_ += u"</";
    text_ += name;
    text_ += u'>';
    if (depth_ == 0)
        text_ += u'\n';
}

// The first use of a key describes the class in full; later uses carry only a reference, and only
// for pointers. Two pointers of one tracked class give class_id 0 with object_id _0, then
// class_id_reference 0 with object_id _1.
void XmlArchiveWriter::ClassAttributes(const ArchiveClass& type, bool withObjectId) {
    const auto known = classIds_.find(type.key);
    if (known == classIds_.end()) {
        // The map's size before the insertion is the next free number, so class numbers run from 0
        // without gaps.
        const int id = static_cast<int>(classIds_.size());
        classIds_.emplace(std::string(type.key), id);
        Attribute(u"class_id", Number(id));
        Attribute(u"tracking_level", type.tracked ? u"1" : u"0");
        Attribute(u"version", Number(type.version));
    } else if (withObjectId) {
        Attribute(u"class_id_reference", Number(known->second));
    }
    if (withObjectId)
        Attribute(u"object_id", u"_" + Number(nextObjectId_++));
}

void XmlArchiveWriter::BeginObject(std::u16string_view name, const ArchiveClass& type) {
    Start(name);
    ClassAttributes(type, false);
    // A tracked object carries its object number whether or not its class was seen.
    if (type.tracked)
        Attribute(u"object_id", u"_" + Number(nextObjectId_++));
}

void XmlArchiveWriter::BeginPointer(std::u16string_view name, const ArchiveClass& type) {
    Start(name);
    ClassAttributes(type, true);
}

// The class is neither described nor numbered here, so the first real pointer after a null still
// carries the full class attributes.
void XmlArchiveWriter::NullPointer(std::u16string_view name) {
    Start(name);
    Attribute(u"class_id", u"-1");
    End(name);
}

void XmlArchiveWriter::Integer(std::u16string_view name, std::int64_t value) {
    Start(name);
    Value(Number(value));
    End(name);
}

void XmlArchiveWriter::Unsigned(std::u16string_view name, std::uint64_t value) {
    Start(name);
    Value(Ascii(std::to_string(value)));
    End(name);
}

void XmlArchiveWriter::Double(std::u16string_view name, double value) {
    char buffer[40];
    // Seventeen significant digits bring any finite double back exactly; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    Start(name);
    Value(Ascii(buffer));
    End(name);
}

void XmlArchiveWriter::String(std::u16string_view name, std::u16string_view value) {
    Start(name);
    Value(value);
    End(name);
}

// Moves the text out, so this is the last call on a writer, made after each Begin has had its End.
std::u16string XmlArchiveWriter::Finish() {
    text_ += u"</";
    text_ += RootName;
    text_ += u'>';
    return std::move(text_);
}

const std::u16string* XmlArchiveReader::Tag::Find(std::u16string_view attribute) const {
    for (const auto& [key, value] : attributes) {
        if (key == attribute)
            return &value;
    }
    return nullptr;
}

// Keeps a view and no copy: the caller's text must outlive the reader.
XmlArchiveReader::XmlArchiveReader(std::u16string_view text) : text_(text) {
    SkipSpace();
    if (!text_.substr(at_).starts_with(u"<?xml"))
        throw ArchiveError("no XML declaration");
    at_ = text_.find(u"?>", at_);
    if (at_ == std::u16string_view::npos)
        throw ArchiveError("unterminated declaration");
    at_ += 2;
    SkipSpace();
    constexpr std::u16string_view Doctype = u"<!DOCTYPE boost_serialization>";
    if (!text_.substr(at_).starts_with(Doctype))
        throw ArchiveError("no boost_serialization document type");
    at_ += Doctype.size();
    // The root stays open until Finish and counts as one level of MaxDepth, which leaves 63 for
    // the items below it.
    const Tag root = OpenTag(RootName);
    const auto* signature = root.Find(u"signature");
    const auto* version = root.Find(u"version");
    if (signature == nullptr || *signature != u"serialization::archive" || version == nullptr)
        throw ArchiveError("not a serialization archive");
    libraryVersion_ = ParseNumber<unsigned>(*version);
    if (libraryVersion_ < 1 || libraryVersion_ > MaxLibraryVersion)
        throw ArchiveError("archive library version not supported");
}

void XmlArchiveReader::SkipSpace() {
    while (at_ < text_.size() && IsSpace(text_[at_]))
        ++at_;
}

// Reads the tag with its attributes and leaves the position just behind it. A self-closed tag adds
// no depth and must not be followed by CloseTag.
XmlArchiveReader::Tag XmlArchiveReader::OpenTag(std::u16string_view name) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != u'<')
        throw ArchiveError("expected <" + Narrow(name) + ">");
    ++at_;
    Tag tag;
    // The whole name is collected before comparing, so <items> is not taken for <item>.
    while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != u'>' && text_[at_] != u'/')
        tag.name += text_[at_++];
    if (tag.name != name)
        throw ArchiveError("expected <" + Narrow(name) + ">, found <" + Narrow(tag.name) + ">");
    for (;;) {
        SkipSpace();
        if (at_ >= text_.size())
            throw ArchiveError("truncated tag");
        if (text_[at_] == u'>') {
            ++at_;
            break;
        }
        if (text_.substr(at_).starts_with(u"/>")) {
            at_ += 2;
            tag.selfClosed = true;
            break;
        }
        // Only double-quoted values are read. Blanks before the equals sign are dropped from the
        // key; a blank after it is an error.
        const std::size_t equals = text_.find(u'=', at_);
        if (equals == std::u16string_view::npos || equals + 1 >= text_.size() || text_[equals + 1] != u'"')
            throw ArchiveError("malformed attribute");
        const std::size_t close = text_.find(u'"', equals + 2);
        if (close == std::u16string_view::npos)
            throw ArchiveError("unterminated attribute");
        std::u16string key(text_.substr(at_, equals - at_));
        while (!key.empty() && IsSpace(key.back()))
            key.pop_back();
        tag.attributes.emplace_back(std::move(key), Unescape(text_.substr(equals + 2, close - equals - 2)));
        at_ = close + 1;
    }
    if (!tag.selfClosed && ++depth_ > MaxDepth)
        throw ArchiveError("archive nested too deeply");
    return tag;
}

void XmlArchiveReader::CloseTag(std::u16string_view name) {
    SkipSpace();
    if (!text_.substr(at_).starts_with(u"</"))
        throw ArchiveError("expected </" + Narrow(name) + ">");
    at_ += 2;
    // This is only a prefix test; the ">" demanded below rejects a longer name such as </items>
    // for item.
    if (!text_.substr(at_).starts_with(name))
        throw ArchiveError("expected </" + Narrow(name) + ">");
    at_ += name.size();
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != u'>')
        throw ArchiveError("expected </" + Narrow(name) + ">");
    ++at_;
    --depth_;
}

void XmlArchiveReader::End(std::u16string_view name) { CloseTag(name); }

// Blanks around the text are kept as part of the value, which strings need and which makes
// integers fail to parse.
std::u16string XmlArchiveReader::ValueOf(std::u16string_view name) {
    const Tag tag = OpenTag(name);
    if (tag.selfClosed)
        return {};
    // An escaped "<" is still "&lt;" at this point, so the first raw one must begin the closing
    // tag.
    const std::size_t end = text_.find(u'<', at_);
    if (end == std::u16string_view::npos)
        throw ArchiveError("truncated value of " + Narrow(name));
    std::u16string value = Unescape(text_.substr(at_, end - at_));
    at_ = end;
    CloseTag(name);
    return value;
}

// Mirrors ClassAttributes: a class_id introduces the class and records its version, and later
// items of that class get the recorded version back.
unsigned XmlArchiveReader::ClassVersion(const Tag& tag, const ArchiveClass& type, bool pointer) {
    const auto known = classVersions_.find(type.key);
    if (const auto* id = tag.Find(u"class_id")) {
        // A class may be described once, and its number must be the next in sequence: after two
        // known classes only class_id 2 fits.
        if (known != classVersions_.end() || ParseNumber<long>(*id) != static_cast<long>(classOrder_.size()))
            throw ArchiveError("unexpected class number");
        const auto* versionText = tag.Find(u"version");
        const unsigned version = versionText ? ParseNumber<unsigned>(*versionText) : 0;
        if (version > type.version)
            throw ArchiveError("class version newer than this program");
        classVersions_.emplace(std::string(type.key), version);
        classOrder_.emplace_back(type.key);
        return version;
    }
    if (known == classVersions_.end())
        throw ArchiveError("class used before it was described");
    if (pointer) {
        const auto* reference = tag.Find(u"class_id_reference");
        if (reference == nullptr)
            throw ArchiveError("pointer without class");
        const auto number = ParseNumber<long>(*reference);
        // The range is tested before the lookup, and the numbered class must be the one the caller
        // expects.
        if (number < 0 || static_cast<std::size_t>(number) >= classOrder_.size() ||
            classOrder_[static_cast<std::size_t>(number)] != type.key)
            throw ArchiveError("pointer to an unexpected class");
    }
    return known->second;
}

unsigned XmlArchiveReader::BeginObject(std::u16string_view name, const ArchiveClass& type) {
    const Tag tag = OpenTag(name);
    if (tag.selfClosed)
        throw ArchiveError("empty object " + Narrow(name));
    return ClassVersion(tag, type, false);
}

unsigned XmlArchiveReader::BeginArray(std::u16string_view name, const ArchiveClass& type) {
    const Tag tag = OpenTag(name);
    if (tag.selfClosed)
        throw ArchiveError("empty array " + Narrow(name));
    // An array without attributes is read as version 0 and takes no class number, so the numbering
    // of later classes is not shifted.
    if (tag.Find(u"class_id") == nullptr)
        return 0;
    return ClassVersion(tag, type, false);
}

std::optional<unsigned> XmlArchiveReader::BeginPointer(std::u16string_view name, const ArchiveClass& type) {
    const Tag tag = OpenTag(name);
    // Tested before the self-closed check, because a null may be written as <item class_id="-1"/>
    // or with a separate closing tag.
    if (const auto* id = tag.Find(u"class_id"); id != nullptr && *id == u"-1") {
        if (!tag.selfClosed)
            CloseTag(name);
        return std::nullopt;
    }
    if (tag.selfClosed)
        throw ArchiveError("empty object " + Narrow(name));
    return ClassVersion(tag, type, true);
}

std::int64_t XmlArchiveReader::Integer(std::u16string_view name, std::int64_t min, std::int64_t max) {
    const auto value = ParseNumber<std::int64_t>(ValueOf(name));
    if (value < min || value > max)
        throw ArchiveError("value of " + Narrow(name) + " out of range");
    return value;
}

std::uint64_t XmlArchiveReader::Unsigned(std::u16string_view name) {
    return ParseNumber<std::uint64_t>(ValueOf(name));
}

double XmlArchiveReader::Double(std::u16string_view name) {
    const std::string text = Narrow(ValueOf(name));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Comparing with the full size also rejects text after an embedded NUL, where strtod stops.
    if (text.empty() || end != text.c_str() + text.size())
        throw ArchiveError("not a number: " + text);
    return value;
}

std::u16string XmlArchiveReader::String(std::u16string_view name) { return ValueOf(name); }

// Checks the count before the caller loops or reserves by it; the item version is read past and
// dropped.
std::uint64_t XmlArchiveReader::Count(bool withItemVersion) {
    const std::uint64_t count = Unsigned(u"count");
    // Every item takes more than one character, so no larger count can be true.
    if (count > MaxCount || count > text_.size() - at_)
        throw ArchiveError("collection count beyond the archive");
    if (withItemVersion && libraryVersion_ >= 4)
        Unsigned(u"item_version");
    return count;
}

void XmlArchiveReader::Finish() {
    CloseTag(RootName);
    // NUL units are allowed because a file may end in one, as ArchiveBytes adds on request.
    for (; at_ < text_.size(); ++at_) {
        if (!IsSpace(text_[at_]) && text_[at_] != u'\0')
            throw ArchiveError("text after the archive");
    }
}

std::string ArchiveBytes(std::u16string_view text, bool withNul) {
    std::string bytes = platform::Utf16ToLeBytes(text);
    // Two zero bytes make one UTF-16 unit.
    if (withNul)
        bytes.append(2, '\0');
    return bytes;
}

std::u16string ArchiveText(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        throw ArchiveError("archive file of an odd length");
    std::u16string text = platform::LeBytesToUtf16(bytes);
    // Removes any number of trailing NULs, so text that itself ends in one does not survive the
    // round trip.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

} // namespace tvn::crawler
