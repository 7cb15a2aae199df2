#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <tinyxml.h>

// Readers and writers over TinyXML nodes shared by the whole engine. Names of attributes
// and child elements are ASCII narrow strings; values in documents are UTF-8. Readers give
// their default for whatever is missing and never throw.
namespace tvn::tools {

// Documents nest a few levels; TinyXML parses, copies, prints and frees recursively, so a
// text or tree nested deeper than this is refused before any of that (a hostile answer of
// 50,000 levels would overflow the stack).
constexpr std::size_t maximumXmlNesting = 512;

// True when the elements of the text nest deeper than limit, as TinyXML would read them
// (platform::IsXmlNestedDeeperThan, the one guard of every XML reader).
bool isNestedDeeperThan(std::string_view xml, std::size_t limit);
// The same for a tree in memory (every node counts as a level), walked without recursion.
bool isNestedDeeperThan(const TiXmlNode& node, std::size_t limit);

// True exactly for the value "true"; the default when the attribute is absent.
bool readBoolAttribute(const TiXmlNode* element, const std::string& name, bool defaultValue);

// The attribute's value or the default; with trim, whichever is returned is trimmed.
std::string readAttribute(const TiXmlNode* element, const std::string& name,
                          const char* defaultValue, bool trim);
std::string readAttribute(const TiXmlNode* element, const std::string& name,
                          const std::string& defaultValue, bool trim);

// The element's text is its first child when that child is a text node; an element whose
// first child is anything else has no text.
std::string readText(const TiXmlNode* element, const std::string& defaultValue, bool trim);
std::u16string readWideText(const TiXmlNode* element, const std::u16string& defaultValue,
                            bool trim);

// The text of the first child element with that name; the default, untrimmed, without one.
std::string readChildText(const TiXmlNode* node, const std::string& childName,
                          const std::string& defaultValue, bool trim);
std::u16string readChildWideText(const TiXmlNode* node, const std::string& childName,
                                 const std::u16string& defaultValue, bool trim);

// Child element name to its text, in document order; a repeated name keeps its first text.
std::map<std::u16string, std::u16string> readChildMap(const TiXmlNode* node);

void appendText(TiXmlNode* node, const std::u16string& text);
void appendTextElement(TiXmlNode* node, const std::string& name, const char* text);
void setBoolAttribute(TiXmlElement* element, const std::string& name, bool value);

// Walks every element in document order and keeps the last one named as wanted that does
// not lie inside an earlier match (a match's children are not walked).
class findNodeRecusivelyVisitor : public TiXmlVisitor {
public:
    explicit findNodeRecusivelyVisitor(const std::u16string& name);
    ~findNodeRecusivelyVisitor() override = default;

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;
    using TiXmlVisitor::VisitEnter;

    const TiXmlElement* found = nullptr;
    std::u16string name;
};

TiXmlElement* findNodeRecusively(TiXmlNode* node, const std::u16string& name);

// The whole-document operations return a changed copy and leave their input alone. They
// look for the first element with the name, walking down and along but climbing at most
// one level, so elements after the end of a branch two or more levels deep are not seen.
// Parse errors are not reported: the operation works on what the parser built (nothing for
// a text nested deeper than maximumXmlNesting).
//
// A replacement element with an empty name removes the match instead.
TiXmlDocument replaceElement(const TiXmlDocument& document, const std::u16string& name,
                             const TiXmlElement& replacement);
TiXmlDocument replaceElement(const std::u16string& xml, const std::u16string& name,
                             const TiXmlElement& replacement);
// An empty replacement text removes the match; otherwise the replacement is the first
// element parsed from it (a text without any element changes nothing).
TiXmlDocument replaceElement(const std::u16string& xml, const std::u16string& name,
                             const std::u16string& replacementXml);

TiXmlDocument setElementAttribute(const TiXmlDocument& document, const std::u16string& name,
                                  const std::u16string& attribute, const std::u16string& value);
TiXmlDocument setElementAttribute(const std::u16string& xml, const std::u16string& name,
                                  const std::u16string& attribute, const std::u16string& value);

// Printed, parsed and printed again, so that trees differing only in layout compare equal.
std::string normalizedXml(const TiXmlNode& node);
bool isSameXml(const TiXmlNode& a, const TiXmlNode& b);

} // namespace tvn::tools
