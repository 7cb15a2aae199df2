#pragma once

// The XPath subset that the Exchange answers are read with, over TinyXML:
// absolute location paths ("/a/b"), the descendant step ("//b"), prefixed
// names, "*" and "prefix:*", a final "@name" or "@*", and count() of a path.
//
// Names are matched as written in the document, prefixes included, unless the
// expression's prefix is bound by the caller: then an element matches by its
// namespace (resolved from the declarations in scope) and local name, so that
// "/soap:Envelope/soap:Body/*" finds the body whatever prefix the server chose.

#include <map>
#include <string>
#include <string_view>
#include <vector>

class TiXmlAttribute;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace platform::xpath {

// Prefix of an expression to namespace URI.
using NamespaceBindings = std::map<std::string, std::string, std::less<>>;

// One node of a node set: an element (or other node) or an attribute of an element.
struct Node {
    const TiXmlNode* node = nullptr;
    const TiXmlAttribute* attribute = nullptr;

    bool IsAttribute() const { return attribute != nullptr; }
    // An attribute's name, an element's tag name as written, a text node's text.
    std::string Name() const;
    // An attribute's value; for any other node its direct text children joined.
    std::string StringValue() const;
    // Null for an attribute or a node that is not an element.
    const TiXmlElement* Element() const;
};

enum class ResultType { Invalid, Boolean, Double, Integer, String, NodeSet };

struct Result {
    ResultType type = ResultType::Invalid;
    bool boolean = false;
    double number = 0;
    long long integer = 0;
    std::string text;
    std::vector<Node> nodes; // document order
};

// Evaluates the expression in the document that holds root (root alone when it
// has no document). An expression outside the subset gives an Invalid result.
Result Evaluate(const TiXmlElement* root, std::string_view expression,
                const NamespaceBindings& bindings = {});

// The namespace URI that a prefix ("" for the default namespace) has at the
// element, from the nearest declaration in scope; "" when it is not declared.
std::string NamespaceInScope(const TiXmlElement* element, std::string_view prefix);

// Bounds for a text that came from a server, checked before TinyXML's
// recursive parser sees it.
struct ParseLimits {
    std::size_t maximumBytes = 256u * 1024u * 1024u;
    int maximumDepth = 200;
};

// The deepest element nesting of the text as the parser reads it, found
// without recursion (platform::XmlNestingDepth).
int ElementNestingDepth(std::string_view text);

// Parses the text into the document when it lies within the limits; otherwise
// the document is left empty and false is returned. A text within the limits
// that is not well-formed also gives false, with whatever TinyXML kept.
bool ParseBounded(TiXmlDocument& document, const std::string& text, const ParseLimits& limits = {});

} // namespace platform::xpath
