/*
 * Creates the file tests of a sync rule and applies them to attribute maps. FilterFactory picks
 * the class by type name, read or setValue supplies the value, and accept gives the verdict. The
 * size and date filters keep their text raw and parse it in accept, so a bad value shows up only
 * when a file is tested. The extension filter instead splits its list in setValue and afterwards
 * only looks names up.
 */
#include "kessaro_adapter/options/file_filters.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {

namespace {

// The pointer leads into the caller's map and is null only when the key is absent; an attribute
// with an empty text still gives a pointer.
const std::u16string* findAttribute(const dao::FileAttributeMap& attributes,
                                    const std::u16string& key) {
    const auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
}

// Ordinary stream extraction: leading blanks, a sign, digits up to the first other
// character.
std::int64_t leadingNumber(const std::u16string& text) {
    std::istringstream stream(tools::toUtf8(text));
    std::int64_t number = 0;
    // Extraction also fails on an empty text and on a number beyond 64 bits, so these throw as
    // well.
    if (!(stream >> number))
        throw std::runtime_error("Invalid Size Filter");
    return number;
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters stay as they are, so accented letters
// still compare by case.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// YYYYMMDD (characters after the eighth ignored). A piece that is no number throws
// boost::bad_lexical_cast, an impossible date the date library's std::out_of_range.
boost::gregorian::date parseDate(const std::u16string& text) {
    return boost::gregorian::from_undelimited_string(tools::toUtf8(text));
}

} // namespace

bool isLeafAttributeSet(const dao::FileAttributeMap& attributes) {
    const std::u16string* leaf = findAttribute(attributes, u"leaf");
    // The search is case-sensitive: "xtruex" makes a leaf, "TRUE" does not.
    return leaf && leaf->find(u"true") != std::u16string::npos;
}

AbstractSimpleFilter::AbstractSimpleFilter(const std::string& type) : type(type) {}

void AbstractSimpleFilter::read(const TiXmlElement& element) {
    // The element's name replaces the one from the constructor, which lets an UnknownFilter write
    // back a type it was read with. The class, and with it accept, stays the same.
    type = tools::readAttribute(&element, "type", "", true);
    value = tools::readWideText(&element, u"", true);
}

void AbstractSimpleFilter::write(TiXmlElement& element) const {
    element.SetAttribute("type", type);
    tools::appendText(&element, value);
}

void AbstractSimpleFilter::setValue(const std::u16string& newValue) { value = newValue; }
std::string AbstractSimpleFilter::getType() const { return type; }
std::u16string AbstractSimpleFilter::getValue() const { return value; }

SmallerThanSizeFilter::SmallerThanSizeFilter() : AbstractSimpleFilter("MAX_SIZE") {}

bool SmallerThanSizeFilter::accept(const dao::FileAttributeMap& attributes) const {
    if (!isLeafAttributeSet(attributes))
        return true;
    const std::u16string* size = findAttribute(attributes, u"size");
    // This comes before any parsing, so a bad limit throws only for leaves that carry a size.
    if (!size)
        return true;
    const std::int64_t fileSize = leadingNumber(*size);
    const std::int64_t limit = leadingNumber(getValue());
    return fileSize < limit;
}

IncludeExtensionFilter::IncludeExtensionFilter(const std::u16string& list) { setValue(list); }

void IncludeExtensionFilter::read(const TiXmlElement& element) {
    setValue(tools::readWideText(&element, u"", true));
}

void IncludeExtensionFilter::write(TiXmlElement& element) const {
    element.SetAttribute("type", getType());
    tools::appendText(&element, getValue());
}

void IncludeExtensionFilter::setValue(const std::u16string& value) {
    static const std::string kSeparators = "-,;|*.";
    const std::string text = tools::toUtf8(value);
    extensions.clear();
    std::string piece;
    // The added comma closes the last piece. "*.JPG;*.png" meets separators at "*" and "." with
    // nothing gathered, stores "jpg" at ";" and "png" at the added comma. Blanks are no
    // separators, so "jpg, png" stores "jpg" and " png".
    for (char c : text + ',') {
        if (kSeparators.find(c) == std::string::npos) {
            piece += c;
            continue;
        }
        if (!piece.empty())
            extensions.insert(lowerAscii(piece));
        piece.clear();
    }
}

std::string IncludeExtensionFilter::getType() const { return "EXTENSION"; }

// Gives the normalised list, not the text that was set: "png,jpg,png" comes back as "jpg,png", and
// write stores it that way.
std::u16string IncludeExtensionFilter::getValue() const {
    std::string joined;
    for (const std::string& extension : extensions) {
        if (!joined.empty())
            joined += ',';
        joined += extension;
    }
    return tools::fromUtf8(joined);
}

bool IncludeExtensionFilter::accept(const dao::FileAttributeMap& attributes) const {
    if (!isLeafAttributeSet(attributes))
        return true;
    // An empty list refuses every leaf, whereas a missing filter value elsewhere may throw or
    // pass.
    if (extensions.empty())
        return false;
    const std::u16string* name = findAttribute(attributes, u"name");
    if (!name)
        return false;
    const std::size_t dot = name->rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    // A name ending in a dot, such as "a.", yields an empty extension, which is never in the set
    // because setValue drops empty pieces.
    return extensions.count(lowerAscii(tools::toUtf8(name->substr(dot + 1)))) != 0;
}

std::vector<std::u16string> IncludeExtensionFilter::getExtensions() const {
    std::vector<std::u16string> result;
    for (const std::string& extension : extensions)
        result.push_back(tools::fromUtf8(extension));
    return result;
}

YoungerThanRelativeDateFilter::YoungerThanRelativeDateFilter()
    : AbstractSimpleFilter("MAX_AGE") {}

bool YoungerThanRelativeDateFilter::accept(const dao::FileAttributeMap& attributes) const {
    if (!isLeafAttributeSet(attributes))
        return true;
    const std::u16string* modified = findAttribute(attributes, u"lastModification");
    if (!modified)
        return true;
    try {
        const boost::gregorian::date fileDate = parseDate(*modified);
        const boost::gregorian::date today = boost::gregorian::day_clock::local_day();
        const auto days = boost::lexical_cast<std::int32_t>(tools::toUtf8(getValue()));
        // Whole calendar days count, not hours. With a value of 30, a file dated 30 days ago
        // passes and one of 31 days does not; a future date gives a negative age and passes any
        // value from 0 up.
        return (today - fileDate).days() <= days;
    } catch (const boost::bad_lexical_cast&) {
        return true;
    }
}

YoungerThanAbsoluteDateFilter::YoungerThanAbsoluteDateFilter()
    : AbstractSimpleFilter("MIN_DATE") {}

bool YoungerThanAbsoluteDateFilter::accept(const dao::FileAttributeMap& attributes) const {
    if (!isLeafAttributeSet(attributes))
        return true;
    const std::u16string* modified = findAttribute(attributes, u"lastModification");
    if (!modified)
        return true;
    try {
        // Only days are compared, since parseDate drops the time: "20090315T000000" meets a limit
        // of "20090315".
        return parseDate(*modified) >= parseDate(getValue());
    } catch (const boost::bad_lexical_cast&) {
        return true;
    }
}

// Both texts are placeholders until read or setValue replaces them.
UnknownFilter::UnknownFilter() : AbstractSimpleFilter("NOP") { setValue(u"NOP"); }

bool UnknownFilter::accept(const dao::FileAttributeMap&) const { return true; }

std::shared_ptr<IFilter> FilterFactory::createFilter(const std::string& type) {
    if (type == "MAX_SIZE")
        return std::make_shared<SmallerThanSizeFilter>();
    if (type == "MIN_DATE")
        return std::make_shared<YoungerThanAbsoluteDateFilter>();
    if (type == "MAX_AGE")
        return std::make_shared<YoungerThanRelativeDateFilter>();
    if (type == "EXTENSION")
        return std::make_shared<IncludeExtensionFilter>();
    // The requested name is not handed on: the new filter reports "NOP" until read gives it the
    // element's type.
    return std::make_shared<UnknownFilter>();
}

} // namespace tvn::options
