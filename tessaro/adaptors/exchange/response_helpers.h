/*
 * Declares stateless helpers that the response readers combine: names are split or joined first,
 * then elements are looked up by the full prefixed name, and texts or attributes are read from
 * what was found. An empty prefix means an unprefixed name, so "Subject" does not find t:Subject.
 * The hash functions turn names into numbers for lookup in zero-terminated tables.
 */
#pragma once

// How the answer readers look into a parsed answer: prefixed names, child and
// sibling elements by name, texts and attributes, entries by key, extended
// properties by tag; and StringHash, the CRC-32 of names that the readers
// compare against tables.

#include <cstdint>
#include <string>
#include <string_view>

class TiXmlElement;

void SplitQualifiedName(const std::string& name, std::string& prefix, std::string& localName);
// Cuts the prefix off name in place: "a:b:c" returns "a" and leaves "b:c"; without a colon name
// stays whole.
std::string TakePrefix(std::string& name);
std::string GetPrefix(const std::string& name);
std::string GetLocalName(const std::string& name);
std::string MakeQualifiedName(const std::string& name, const std::string& prefix);

const TiXmlElement* FindChild(const TiXmlElement* element, std::string_view name, const std::string& prefix = "");
const TiXmlElement* FindChildByWalk(const TiXmlElement* element, const std::string& name,
                                    const std::string& prefix = "");
// Looks at the first child element only; a match further down gives null.
const TiXmlElement* FirstChildIfNamed(const TiXmlElement* element, const std::string& name,
                                      const std::string& prefix = "");
const TiXmlElement* NextSiblingIfNamed(const TiXmlElement* element, const std::string& name,
                                       const std::string& prefix = "");
bool HasName(const TiXmlElement* element, const std::string& qualifiedName);
const TiXmlElement* FindEntry(const TiXmlElement* element, const std::string& key, const std::string& prefix = "");
const TiXmlElement* FindEntryIn(const TiXmlElement* element, const std::string& container, const std::string& key,
                                const std::string& prefix = "");

std::string GetElementText(const TiXmlElement* element);
std::u16string GetElementTextW(const TiXmlElement* element);
// A missing child leaves out untouched, while a child without text empties it; both return false.
// out may be null.
bool GetChildText(const std::string& childName, const TiXmlElement* element, std::string* out);
bool GetChildTextW(const std::string& childName, const TiXmlElement* element, std::u16string* out);
bool GetChildAttribute(const std::string& childName, const std::string& attribute, const TiXmlElement* element,
                       std::string* out);
bool GetChildAttributeW(const std::string& childName, const std::string& attribute, const TiXmlElement* element,
                        std::u16string* out);
// Outputs stay untouched when no property has the tag, but are reset when it is found without a
// single value.
bool GetExtendedPropertyValue(const std::string& propertyTag, const std::string& prefix,
                              const TiXmlElement* element, std::string& value, std::int32_t& type);

std::uint32_t StringHash(const std::string& text);
// Hashes the low byte of each unit, so U+0141 counts as "A" (0x41).
std::uint32_t WideStringHash(const std::u16string& text);
// The table ends with a 0 entry.
bool FindHash(const std::string& text, const std::uint32_t* table, int* index);
std::int32_t PropertyTypeFromName(const std::string& name);
