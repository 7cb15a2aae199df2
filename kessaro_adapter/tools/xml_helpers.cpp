/*
 * Reads values from TinyXML trees, edits documents by value and compares trees. The readers turn a
 * null node, a wrong kind of node or a missing value into a null pointer first and replace that
 * with the caller's default in one place. The editing functions parse or copy the document, look
 * for one element in a limited search order and change only the copy. Texts parsed here are bound
 * by maximumXmlNesting, and one that is refused simply acts as an empty document in which nothing
 * is found.
 */
#include "kessaro_adapter/tools/xml_helpers.h"

#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/text/xml_nesting.h"
#include "platform/text/xml_parse.h"

namespace tvn::tools {

namespace {

// The "C" locale's whitespace, which is what the engine's texts are trimmed of.
template <typename Char> bool isBlank(Char c) {
    // Takes no locale and matches ASCII only, so bytes of a multi-byte UTF-8 character are never
    // trimmed away, and neither is a no-break space.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename String> String trimmed(const String& text) {
    size_t begin = 0;
    size_t end = text.size();
    // A text of blanks alone moves begin up to end, so the second loop does not run and substr
    // gives an empty text.
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

template <typename String> String trimmedIf(const String& text, bool trim) {
    return trim ? trimmed(text) : text;
}

// Null for a null node and also for a node of another kind, such as a comment or a document.
const TiXmlElement* asElement(const TiXmlNode* node) {
    return node == nullptr ? nullptr : node->ToElement();
}

// The text of an element, or nothing when its first child is not a text node.
const std::string* elementText(const TiXmlNode* element) {
    // The pointer returned refers to a string inside the tree, so it holds only while the node
    // lives and keeps its value.
    if (element == nullptr)
        return nullptr;
    const TiXmlNode* first = element->FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return nullptr;
    return &first->ValueStr();
}

TiXmlDocument parseDocument(const std::u16string& xml) {
    TiXmlDocument document;
    const std::string text = toUtf8(xml);
    // The encoding is named because toUtf8 has just fixed it, whatever a declaration inside the
    // text may say.
    platform::ParseXml(document, text, TIXML_ENCODING_UTF8, maximumXmlNesting);
    return document;
}

// Down to the first child, else along to the next sibling, else to the parent's next
// sibling; never further up.
TiXmlElement* nextInSearchOrder(TiXmlElement* current) {
    // In <r><a><a1/></a><b/></r> the step after a1 is b, the sibling of its parent. In
    // <r><a><a1><a2/></a1></a><b/></r> the step after a2 is null, because a1 has no sibling, and b
    // is not reached.
    if (TiXmlElement* child = current->FirstChildElement())
        return child;
    if (TiXmlElement* sibling = current->NextSiblingElement())
        return sibling;
    TiXmlNode* parent = current->Parent();
    return parent == nullptr ? nullptr : parent->NextSiblingElement();
}

TiXmlElement* findFirstInSearchOrder(TiXmlDocument& document, const std::u16string& name) {
    const std::string wanted = toUtf8(name);
    TiXmlElement* current = document.FirstChildElement();
    while (current != nullptr && current->ValueStr() != wanted) {
        current = nextInSearchOrder(current);
    }
    return current;
}

void replaceOrRemove(TiXmlDocument& document, const std::u16string& name,
                     const TiXmlElement* replacement) {
    TiXmlElement* match = findFirstInSearchOrder(document, name);
    if (match == nullptr)
        return;
    // The search starts below the document, so a match has a parent even when it is the root
    // element. RemoveChild and ReplaceChild both free the match, which must not be used
    // afterwards; ReplaceChild inserts a clone, so the replacement stays the caller's.
    TiXmlNode* parent = match->Parent();
    if (replacement == nullptr || replacement->ValueStr().empty()) {
        parent->RemoveChild(match);
        return;
    }
    parent->ReplaceChild(match, *replacement);
}

} // namespace

bool isNestedDeeperThan(std::string_view xml, std::size_t limit) {
    return platform::IsXmlNestedDeeperThan(xml, limit);
}

// Depth counts the levels from the given node to the current one, both included. An element with
// one childless child has depth 2, so it exceeds a limit of 1 but not of 2. The parent and sibling
// links take the place of a stack, and the walk stops at the first node past the limit.
bool isNestedDeeperThan(const TiXmlNode& node, std::size_t limit) {
    std::size_t depth = 1;
    if (depth > limit)
        return true;
    const TiXmlNode* current = &node;
    for (;;) {
        if (const TiXmlNode* child = current->FirstChild()) {
            current = child;
            if (++depth > limit)
                return true;
            continue;
        }
        // Climbs to the nearest ancestor that still has a sibling to visit. Stopping at the
        // starting node keeps the walk out of that node's own siblings.
        while (current != &node && current->NextSibling() == nullptr) {
            current = current->Parent();
            --depth;
        }
        if (current == &node)
            return false;
        current = current->NextSibling();
    }
}

bool readBoolAttribute(const TiXmlNode* element, const std::string& name, bool defaultValue) {
    const TiXmlElement* asElementNode = asElement(element);
    if (asElementNode == nullptr)
        return defaultValue;
    const std::string* value = asElementNode->Attribute(name);
    if (value == nullptr)
        return defaultValue;
    // A value that is present beats the default even when it is not a known word: "TRUE" or "1"
    // reads as false with a default of true.
    return *value == "true";
}

std::string readAttribute(const TiXmlNode* element, const std::string& name,
                          const char* defaultValue, bool trim) {
    // The explicit std::string selects the other overload; passing the pointer on would call this
    // one again. A null default counts as empty.
    return readAttribute(element, name, std::string(defaultValue ? defaultValue : ""), trim);
}

std::string readAttribute(const TiXmlNode* element, const std::string& name,
                          const std::string& defaultValue, bool trim) {
    const TiXmlElement* asElementNode = asElement(element);
    const std::string* value = asElementNode == nullptr ? nullptr : asElementNode->Attribute(name);
    return trimmedIf(value == nullptr ? defaultValue : *value, trim);
}

std::string readText(const TiXmlNode* element, const std::string& defaultValue, bool trim) {
    const std::string* text = elementText(element);
    return trimmedIf(text == nullptr ? defaultValue : *text, trim);
}

std::u16string readWideText(const TiXmlNode* element, const std::u16string& defaultValue,
                            bool trim) {
    const std::string* text = elementText(element);
    return trimmedIf(text == nullptr ? defaultValue : fromUtf8(*text), trim);
}

std::string readChildText(const TiXmlNode* node, const std::string& childName,
                          const std::string& defaultValue, bool trim) {
    const TiXmlElement* child = node == nullptr ? nullptr : node->FirstChildElement(childName);
    // Returning here skips the trimming in readText: with trim set, a default of " d " stays as it
    // is for a missing child but becomes "d" for a child without text.
    if (child == nullptr)
        return defaultValue;
    return readText(child, defaultValue, trim);
}

std::u16string readChildWideText(const TiXmlNode* node, const std::string& childName,
                                 const std::u16string& defaultValue, bool trim) {
    const TiXmlElement* child = node == nullptr ? nullptr : node->FirstChildElement(childName);
    if (child == nullptr)
        return defaultValue;
    return readWideText(child, defaultValue, trim);
}

std::map<std::u16string, std::u16string> readChildMap(const TiXmlNode* node) {
    std::map<std::u16string, std::u16string> children;
    if (node == nullptr)
        return children;
    for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string* text = elementText(child);
        // emplace leaves an existing key alone, so <a>1</a><a>2</a> gives "1" for a. A child
        // without text is entered with an empty value, not left out.
        children.emplace(fromUtf8(child->ValueStr()),
                         text == nullptr ? std::u16string() : fromUtf8(*text));
    }
    return children;
}

// InsertEndChild stores a clone, so the temporary may go. A second call adds another text node,
// while the readers look only at the first child.
void appendText(TiXmlNode* node, const std::u16string& text) {
    node->InsertEndChild(TiXmlText(toUtf8(text)));
}

void appendTextElement(TiXmlNode* node, const std::string& name, const char* text) {
    TiXmlElement child(name);
    // The text has to go in before the element is inserted, since the tree receives a clone that
    // later changes to child would not reach.
    child.InsertEndChild(TiXmlText(text ? text : ""));
    node->InsertEndChild(child);
}

void setBoolAttribute(TiXmlElement* element, const std::string& name, bool value) {
    element->SetAttribute(name, value ? "true" : "false");
}

findNodeRecusivelyVisitor::findNodeRecusivelyVisitor(const std::u16string& name) : name(name) {}

bool findNodeRecusivelyVisitor::VisitEnter(const TiXmlElement& element, const TiXmlAttribute*) {
    if (element.ValueStr() != toUtf8(name))
        return true;
    found = &element;
    // False keeps the walk out of this element's children but not from its later siblings, so a
    // later match overwrites this one.
    return false;
}

// Unlike findFirstInSearchOrder, this reaches every depth and may return the given node itself.
// The result belongs to the caller's tree.
TiXmlElement* findNodeRecusively(TiXmlNode* node, const std::u16string& name) {
    if (node == nullptr)
        return nullptr;
    findNodeRecusivelyVisitor visitor(name);
    node->Accept(&visitor);
    // The walk hands out const elements of the caller's own, non-const tree.
    return const_cast<TiXmlElement*>(visitor.found);
}

TiXmlDocument replaceElement(const TiXmlDocument& document, const std::u16string& name,
                             const TiXmlElement& replacement) {
    TiXmlDocument copy(document);
    replaceOrRemove(copy, name, &replacement);
    return copy;
}

TiXmlDocument replaceElement(const std::u16string& xml, const std::u16string& name,
                             const TiXmlElement& replacement) {
    return replaceElement(parseDocument(xml), name, replacement);
}

TiXmlDocument replaceElement(const std::u16string& xml, const std::u16string& name,
                             const std::u16string& replacementXml) {
    TiXmlDocument copy = parseDocument(xml);
    if (replacementXml.empty()) {
        replaceOrRemove(copy, name, nullptr);
        return copy;
    }
    const TiXmlDocument replacementDocument = parseDocument(replacementXml);
    const TiXmlElement* replacement = replacementDocument.FirstChildElement();
    // A null replacement would mean removal to replaceOrRemove, so a text without an element has
    // to leave here.
    if (replacement == nullptr)
        return copy;
    replaceOrRemove(copy, name, replacement);
    return copy;
}

TiXmlDocument setElementAttribute(const TiXmlDocument& document, const std::u16string& name,
                                  const std::u16string& attribute, const std::u16string& value) {
    TiXmlDocument copy(document);
    TiXmlElement* match = findFirstInSearchOrder(copy, name);
    // An attribute that is already there is overwritten; without a match the copy is returned as
    // it was.
    if (match != nullptr)
        match->SetAttribute(toUtf8(attribute), toUtf8(value));
    return copy;
}

TiXmlDocument setElementAttribute(const std::u16string& xml, const std::u16string& name,
                                  const std::u16string& attribute, const std::u16string& value) {
    return setElementAttribute(parseDocument(xml), name, attribute, value);
}

// Parsing the first print puts both sides of a comparison through the same treatment of blanks,
// and it makes an element and a document holding just that element come out alike.
std::string normalizedXml(const TiXmlNode& node) {
    TiXmlPrinter firstPrinter;
    node.Accept(&firstPrinter);
    TiXmlDocument reparsed;
    platform::ParseXml(reparsed, firstPrinter.Str(), TIXML_ENCODING_UTF8, maximumXmlNesting);
    TiXmlPrinter secondPrinter;
    reparsed.Accept(&secondPrinter);
    return secondPrinter.Str();
}

bool isSameXml(const TiXmlNode& a, const TiXmlNode& b) {
    // The comparison is by text, so the order of attributes counts: <a x="1" y="2"/> differs from
    // <a y="2" x="1"/>.
    return normalizedXml(a) == normalizedXml(b);
}

} // namespace tvn::tools
