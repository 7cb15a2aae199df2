/*
 * Reads names, texts, attributes and extended properties out of the TinyXML tree of an answer, and
 * hashes names for table lookups. The element functions accept a null element and answer with
 * null, false or empty text, so lookups can be chained and checked once at the end. FindChild and
 * its relatives take a local name and a prefix, whereas the GetChild functions expect the name as
 * it stands in the document, prefix included. Returned elements belong to the document and last no
 * longer than it does.
 */
#include "tessaro/adaptors/exchange/response_helpers.h"

#include "platform/text/encoding.h"
#include "tessaro/adaptors/exchange/property_path.h"

#include <tinyxml.h>

#include <array>

namespace {

// The lookup table of the bit-reversed CRC-32, built once on first use. Each index is shifted
// right eight times, with the polynomial mixed in whenever a 1 falls out. Index 128 shows it:
// seven shifts bring it down to 1, and the eighth leaves 0xEDB88320.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t index = 0; index < 256; ++index) {
            std::uint32_t value = index;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            built[index] = value;
        }
        return built;
    }();
    return table;
}

std::uint32_t CrcStep(std::uint32_t crc, unsigned char byte) {
    return CrcTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

// Splits at the first colon: "t:Subject" gives "t" and "Subject", and a name without a colon gets
// an empty prefix. The outputs must not be the same string as the input, because the prefix is
// written before the local name is read.
void SplitQualifiedName(const std::string& name, std::string& prefix, std::string& localName) {
    const auto colon = name.find(':');
    if (colon == std::string::npos) {
        prefix.clear();
        localName = name;
        return;
    }
    prefix = name.substr(0, colon);
    localName = name.substr(colon + 1);
}

// Cuts the prefix and its colon off the caller's string and returns it: "t:Id" becomes "Id" and
// "t" is returned. Without a colon the string stays as it is.
std::string TakePrefix(std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos)
        return {};
    std::string prefix = name.substr(0, colon);
    name.erase(0, colon + 1);
    return prefix;
}

std::string GetPrefix(const std::string& name) {
    std::string prefix, local;
    SplitQualifiedName(name, prefix, local);
    return prefix;
}

std::string GetLocalName(const std::string& name) {
    std::string prefix, local;
    SplitQualifiedName(name, prefix, local);
    return local;
}

std::string MakeQualifiedName(const std::string& name, const std::string& prefix) {
    return prefix.empty() ? name : prefix + ":" + name;
}

namespace {

// Whether `name` is `local` under `prefix`, without building the qualified name.
bool IsQualified(const std::string& name, std::string_view local, const std::string& prefix) {
    if (prefix.empty())
        return name == local;
    // The length is compared first, which makes the index of the colon valid. "t:Id" has 4
    // characters: 1 for the prefix, 1 for the colon and 2 for the name.
    return name.size() == prefix.size() + 1 + local.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name[prefix.size()] == ':' && std::string_view(name).substr(prefix.size() + 1) == local;
}

// The search includes the element passed in, so a caller that wants the next match has to pass the
// sibling, or it finds the same element again.
const TiXmlElement* NextNamed(const TiXmlElement* child, std::string_view local, const std::string& prefix) {
    while (child && !IsQualified(child->ValueStr(), local, prefix))
        child = child->NextSiblingElement();
    return child;
}

} // namespace

const TiXmlElement* FindChild(const TiXmlElement* element, std::string_view name, const std::string& prefix) {
    return element ? NextNamed(element->FirstChildElement(), name, prefix) : nullptr;
}

const TiXmlElement* FindChildByWalk(const TiXmlElement* element, const std::string& name,
                                    const std::string& prefix) {
    return FindChild(element, name, prefix);
}

// Looks at the first child element alone: if that has another name the result is null, even when a
// later child would match. FindChild is the one that searches on.
const TiXmlElement* FirstChildIfNamed(const TiXmlElement* element, const std::string& name,
                                      const std::string& prefix) {
    if (!element)
        return nullptr;
    const TiXmlElement* first = element->FirstChildElement();
    return HasName(first, MakeQualifiedName(name, prefix)) ? first : nullptr;
}

const TiXmlElement* NextSiblingIfNamed(const TiXmlElement* element, const std::string& name,
                                       const std::string& prefix) {
    if (!element)
        return nullptr;
    const TiXmlElement* next = element->NextSiblingElement();
    return HasName(next, MakeQualifiedName(name, prefix)) ? next : nullptr;
}

bool HasName(const TiXmlElement* element, const std::string& qualifiedName) {
    return element && element->ValueStr() == qualifiedName;
}

// Finds the Entry child whose Key attribute equals the key exactly; entries without a Key are
// passed over, and the first of several equal keys wins.
const TiXmlElement* FindEntry(const TiXmlElement* element, const std::string& key, const std::string& prefix) {
    if (!element)
        return nullptr;
    const std::string entryName = MakeQualifiedName("Entry", prefix);
    for (const TiXmlElement* entry = element->FirstChildElement(entryName); entry;
         entry = entry->NextSiblingElement(entryName)) {
        const std::string* entryKey = entry->Attribute(std::string("Key"));
        if (entryKey && *entryKey == key)
            return entry;
    }
    return nullptr;
}

const TiXmlElement* FindEntryIn(const TiXmlElement* element, const std::string& container, const std::string& key,
                                const std::string& prefix) {
    // A missing container comes back as null, which FindEntry accepts.
    return FindEntry(FindChild(element, container, prefix), key, prefix);
}

std::string GetElementText(const TiXmlElement* element) {
    std::string text;
    if (!element)
        return text;
    // Joins the element's own text nodes, since a comment or child element may split the text into
    // several. Text inside child elements is not included.
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToText())
            text += child->ValueStr();
    }
    return text;
}

std::u16string GetElementTextW(const TiXmlElement* element) {
    return platform::Utf8ToUtf16(GetElementText(element));
}

// Returns whether the child has a text node, not merely whether it exists. For a child without
// text the result is false, yet `out` is set to empty; without the child `out` keeps its old
// value.
bool GetChildText(const std::string& childName, const TiXmlElement* element, std::string* out) {
    const TiXmlElement* child = element ? element->FirstChildElement(childName) : nullptr;
    if (!child)
        return false;
    bool hasText = false;
    for (const TiXmlNode* node = child->FirstChild(); node; node = node->NextSibling()) {
        if (node->ToText()) {
            hasText = true;
            break;
        }
    }
    if (out)
        *out = GetElementText(child);
    return hasText;
}

// Unlike the narrow version, leaves `out` untouched whenever it returns false, because the text
// goes into a local first.
bool GetChildTextW(const std::string& childName, const TiXmlElement* element, std::u16string* out) {
    std::string text;
    if (!GetChildText(childName, element, &text))
        return false;
    if (out)
        *out = platform::Utf8ToUtf16(text);
    return true;
}

// An attribute that is present but empty counts as found; false means that the child or the
// attribute is missing, and `out` is then unchanged.
bool GetChildAttribute(const std::string& childName, const std::string& attribute, const TiXmlElement* element,
                       std::string* out) {
    const TiXmlElement* child = element ? element->FirstChildElement(childName) : nullptr;
    const std::string* value = child ? child->Attribute(attribute) : nullptr;
    if (!value)
        return false;
    if (out)
        *out = *value;
    return true;
}

bool GetChildAttributeW(const std::string& childName, const std::string& attribute, const TiXmlElement* element,
                        std::u16string* out) {
    std::string value;
    if (!GetChildAttribute(childName, attribute, element, &value))
        return false;
    if (out)
        *out = platform::Utf8ToUtf16(value);
    return true;
}

// Goes through the ExtendedProperty children until one has this tag, compared as plain text, so
// the caller must spell it as the answer does. The first match decides: with text it sets value
// and type, without text it clears them and returns false. When no property matches, both keep
// what the caller had in them.
bool GetExtendedPropertyValue(const std::string& propertyTag, const std::string& prefix,
                              const TiXmlElement* element, std::string& value, std::int32_t& type) {
    if (!element)
        return false;
    static const std::string tagName = "PropertyTag";
    for (const TiXmlElement* property = FindChild(element, "ExtendedProperty", prefix); property;
         property = NextNamed(property->NextSiblingElement(), "ExtendedProperty", prefix)) {
        const TiXmlElement* uri = FindChild(property, "ExtendedFieldURI", prefix);
        const std::string* tag = uri ? uri->Attribute(tagName) : nullptr;
        if (!tag || *tag != propertyTag)
            continue;
        const std::string* typeName = uri->Attribute(std::string("PropertyType"));
        std::string text;
        if (GetChildText(MakeQualifiedName("Value", prefix), property, &text)) {
            value = text;
            type = PropertyTypeFromName(typeName ? *typeName : std::string());
            return true;
        }
        value.clear();
        type = PropertyTypeNull;
        return false;
    }
    return false;
}

// A CRC-32 without the usual final inversion, so the results differ from those of common tools.
// Tables compared with it have to be made by the same method.
std::uint32_t StringHash(const std::string& text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : text)
        crc = CrcStep(crc, byte);
    return crc;
}

// Feeds in only the low byte of each unit. ASCII text therefore hashes the same as in StringHash,
// but units that differ in the high byte alone do not differ here: U+0141 counts like "A", 0x41.
std::uint32_t WideStringHash(const std::u16string& text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char16_t unit : text)
        crc = CrcStep(crc, static_cast<unsigned char>(unit & 0xFF));
    return crc;
}

// The table must end with a 0, which is what stops the loop; for the same reason a text whose hash
// is 0 is not found. `index` may be null and is written only on success.
bool FindHash(const std::string& text, const std::uint32_t* table, int* index) {
    const std::uint32_t hash = StringHash(text);
    for (int position = 0; table[position] != 0; ++position) {
        if (table[position] != hash)
            continue;
        if (index)
            *index = position;
        return true;
    }
    return false;
}

// The reverse of PropertyTypeName, with the names hashed once on first use. The position of the
// matching hash is the type, so "String" gives 25. An unknown name gives PropertyTypeNull, which
// the caller cannot tell from a real "Null".
std::int32_t PropertyTypeFromName(const std::string& name) {
    static const std::array<std::uint32_t, PropertyTypeCount> hashes = [] {
        std::array<std::uint32_t, PropertyTypeCount> built{};
        for (int type = 0; type < PropertyTypeCount; ++type)
            built[type] = StringHash(PropertyTypeName(type));
        return built;
    }();
    const std::uint32_t hash = StringHash(name);
    for (int type = 0; type < PropertyTypeCount; ++type) {
        if (hashes[type] == hash)
            return type;
    }
    return PropertyTypeNull;
}
