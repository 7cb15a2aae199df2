/*
 * Evaluates a small part of XPath over a TinyXML tree: absolute paths of child, descendant and
 * attribute steps, unions with "|", and count() around the whole expression. Evaluate cuts the
 * expression into paths, ParsePath turns each into steps, and EvaluatePath passes a node set from
 * step to step through ApplyStep. Anything outside this grammar gives the default Result, not a
 * partial one. Result nodes point into the tree, so the document must outlive them and stay
 * unchanged while they are used. ParseBounded loads a document within limits on size and depth.
 */
#include "platform/xpath/xpath.h"

#include "platform/text/encoding.h"
#include "platform/text/xml_nesting.h"
#include "platform/text/xml_parse.h"

#include <tinyxml.h>

#include <algorithm>

#include <unordered_set>

namespace platform::xpath {

namespace {

struct QualifiedName {
    std::string prefix;
    std::string local; // "*" for any name
};

// Splits at the first colon: "a:b" gives prefix "a" and local "b", while "b" gives an empty
// prefix. "a:" gives an empty local name, which ParsePath refuses.
QualifiedName SplitName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos)
        return {"", std::string(name)};
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

enum class Axis { Child, Descendant, Attribute };

struct Step {
    Axis axis = Axis::Child;
    QualifiedName test;
};

// Starts out invalid, so each early return in ParsePath refuses the path, whatever steps it has
// gathered by then.
struct ParsedPath {
    bool valid = false;
    std::vector<Step> steps;
};

// A character refused here ends the name, and ParsePath then expects "/" or the end. That is how
// predicates are turned away: in "/a[1]" the name stops at "[", which is no "/".
bool IsNameCharacter(char c) {
    return c != '/' && c != '@' && c != '(' && c != ')' && c != '[' && c != ']' && c != ' ' &&
           c != '\t';
}

// Reads one step per round, each beginning with "/". "//a/@b" becomes a descendant step for a and
// an attribute step for b. "/" alone and a trailing slash as in "/a/" are invalid, because a name
// must follow.
ParsedPath ParsePath(std::string_view text) {
    ParsedPath path;
    if (text.empty() || text[0] != '/')
        return path;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] != '/')
            return path;
        Step step;
        ++position;
        if (position < text.size() && text[position] == '/') {
            step.axis = Axis::Descendant;
            ++position;
        }
        if (position < text.size() && text[position] == '@') {
            // A step has a single axis, so "//@id" cannot be expressed and is refused.
            if (step.axis == Axis::Descendant)
                return path;
            step.axis = Axis::Attribute;
            ++position;
        }
        const std::size_t start = position;
        while (position < text.size() && IsNameCharacter(text[position]))
            ++position;
        if (position == start)
            return path;
        step.test = SplitName(text.substr(start, position - start));
        if (step.test.local.empty())
            return path;
        // An attribute ends the path.
        if (!path.steps.empty() && path.steps.back().axis == Axis::Attribute)
            return path;
        path.steps.push_back(step);
    }
    path.valid = !path.steps.empty();
    return path;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool LocalMatches(const QualifiedName& test, std::string_view local) {
    return test.local == "*" || test.local == local;
}

// A bound prefix is compared by namespace: with x bound to the URI that the document declares as
// y, "x:a" matches the element y:a. An unbound prefix is compared as written. A name without
// prefix matches elements written without one, whatever default namespace they are in; a bare "*"
// matches every element.
bool ElementMatches(const TiXmlElement& element, const QualifiedName& test,
                    const NamespaceBindings& bindings) {
    const QualifiedName name = SplitName(element.ValueStr());
    if (!test.prefix.empty()) {
        const auto bound = bindings.find(test.prefix);
        if (bound != bindings.end())
            return LocalMatches(test, name.local) &&
                   NamespaceInScope(&element, name.prefix) == bound->second;
    }
    if (test.prefix.empty() && test.local == "*")
        return true;
    return name.prefix == test.prefix && LocalMatches(test, name.local);
}

// Follows the rules of ElementMatches except for names without prefix. NamespaceInScope would
// answer an empty prefix with the default namespace, which does not apply to attributes, so a
// bound test has to rule them out first.
bool AttributeMatches(const TiXmlElement& owner, const TiXmlAttribute& attribute,
                      const QualifiedName& test, const NamespaceBindings& bindings) {
    const QualifiedName name = SplitName(attribute.NameTStr());
    if (!test.prefix.empty()) {
        const auto bound = bindings.find(test.prefix);
        // An attribute without prefix is in no namespace.
        if (bound != bindings.end())
            return !name.prefix.empty() && LocalMatches(test, name.local) &&
                   NamespaceInScope(&owner, name.prefix) == bound->second;
    }
    if (test.prefix.empty() && test.local == "*")
        return true;
    return name.prefix == test.prefix && LocalMatches(test, name.local);
}

// Preorder successor of node inside the subtree of top, without recursion.
const TiXmlNode* NextInSubtree(const TiXmlNode* node, const TiXmlNode* top) {
    // Children come before siblings. Below a top with children a and c, where a holds b, the walk
    // goes a, b, c and then ends.
    if (node->FirstChild())
        return node->FirstChild();
    // Climbs until an ancestor has a next sibling. Stopping at top keeps the walk from running on
    // into the siblings of top itself.
    while (node != top) {
        if (node->NextSibling())
            return node->NextSibling();
        node = node->Parent();
    }
    return nullptr;
}

// Keeps the first occurrence and its place in the order. An attribute is keyed by its own address,
// since attributes of one element share the same node pointer and would otherwise collapse into
// one.
void AddOnce(std::vector<Node>& out, std::unordered_set<const void*>& seen, const Node& node) {
    const void* key = node.attribute ? static_cast<const void*>(node.attribute)
                                     : static_cast<const void*>(node.node);
    if (seen.insert(key).second)
        out.push_back(node);
}

std::vector<Node> ApplyStep(const std::vector<const TiXmlNode*>& contexts, const Step& step,
                            const NamespaceBindings& bindings) {
    std::vector<Node> out;
    // Contexts may lie inside one another: in "//a//b", a b below two nested a elements is reached
    // from both but must appear once.
    std::unordered_set<const void*> seen;
    for (const TiXmlNode* context : contexts) {
        if (step.axis == Axis::Attribute) {
            // The document is a context too but not an element, so "/@id" yields nothing.
            const TiXmlElement* element = context->ToElement();
            if (!element)
                continue;
            for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute;
                 attribute = attribute->Next()) {
                if (AttributeMatches(*element, *attribute, step.test, bindings))
                    AddOnce(out, seen, Node{element, attribute});
            }
            continue;
        }
        if (step.axis == Axis::Child) {
            for (const TiXmlElement* child = context->FirstChildElement(); child;
                 child = child->NextSiblingElement()) {
                if (ElementMatches(*child, step.test, bindings))
                    AddOnce(out, seen, Node{child, nullptr});
            }
            continue;
        }
        // Starts at the first child, so the context itself is not among its descendants. The walk
        // also passes through text and comments, which ToElement filters out.
        for (const TiXmlNode* node = context->FirstChild(); node; node = NextInSubtree(node, context)) {
            const TiXmlElement* element = node->ToElement();
            if (element && ElementMatches(*element, step.test, bindings))
                AddOnce(out, seen, Node{element, nullptr});
        }
    }
    return out;
}

// Needs a valid path, since steps[0] is read unchecked. When root belongs to a document, root
// merely leads to it: an inner element gives the same answer as the top one.
std::vector<Node> EvaluatePath(const TiXmlElement* root, const ParsedPath& path,
                               const NamespaceBindings& bindings) {
    // The context of an absolute path is the document; a root without one
    // stands under a document of its own.
    const TiXmlNode* top = root->GetDocument();
    std::vector<Node> current;
    std::size_t first = 0;
    // Applies the first step by hand, as if root were the only child of a document. "/a" tests
    // root alone, while "//a" tests root and then everything below it; ApplyStep leaves out root,
    // so no node comes twice.
    if (!top) {
        const Step& step = path.steps[0];
        if (step.axis == Axis::Attribute)
            return {};
        if (step.axis == Axis::Child) {
            if (ElementMatches(*root, step.test, bindings))
                current.push_back(Node{root, nullptr});
        } else {
            if (ElementMatches(*root, step.test, bindings))
                current.push_back(Node{root, nullptr});
            for (const Node& node : ApplyStep({root}, step, bindings))
                current.push_back(node);
        }
        first = 1;
    } else {
        current.push_back(Node{top, nullptr});
    }
    for (std::size_t index = first; index < path.steps.size(); ++index) {
        std::vector<const TiXmlNode*> contexts;
        for (const Node& node : current) {
            if (!node.IsAttribute())
                contexts.push_back(node.node);
        }
        current = ApplyStep(contexts, path.steps[index], bindings);
    }
    return current;
}

} // namespace

// The name as written in the document, prefix included; empty for a node that points at nothing.
std::string Node::Name() const {
    if (attribute)
        return attribute->NameTStr();
    return node ? node->ValueStr() : std::string();
}

// Joins the text directly inside the element and leaves out that of nested elements:
// <a>x<b>y</b>z</a> gives "xz".
std::string Node::StringValue() const {
    if (attribute)
        return attribute->ValueStr();
    if (!node)
        return {};
    if (node->ToText())
        return node->ValueStr();
    std::string text;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToText())
            text += child->ValueStr();
    }
    return text;
}

// Null for an attribute, even though its node field holds the owning element.
const TiXmlElement* Node::Element() const {
    if (attribute || !node)
        return nullptr;
    return node->ToElement();
}

// Walks from the element towards the root, so the nearest declaration wins. An undeclared prefix
// and an empty declaration both give an empty string.
std::string NamespaceInScope(const TiXmlElement* element, std::string_view prefix) {
    const std::string attributeName = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (const TiXmlNode* node = element; node; node = node->Parent()) {
        const TiXmlElement* scope = node->ToElement();
        if (!scope)
            continue;
        if (const std::string* value = scope->Attribute(attributeName))
            return *value;
    }
    return {};
}

Result Evaluate(const TiXmlElement* root, std::string_view expression,
                const NamespaceBindings& bindings) {
    Result result;
    if (!root)
        return result;
    expression = Trim(expression);
    bool counting = false;
    constexpr std::string_view countOpen = "count(";
    // count( must enclose the whole expression: "count(/a) | /b" is refused for its last
    // character. For "count(/a/b)", 11 characters long, the inner part starts at 6 and has 11 - 6
    // - 1 = 4 characters. A bare "count(" fails the check on ")", so that length cannot wrap below
    // zero.
    if (expression.substr(0, countOpen.size()) == countOpen) {
        if (expression.back() != ')')
            return result;
        expression = Trim(expression.substr(countOpen.size(), expression.size() - countOpen.size() - 1));
        counting = true;
    }
    // A union joins the node sets of its paths, each node once, in the order
    // of the paths.
    std::vector<Node> nodes;
    // Shared by all paths of the union, so "/a | //a" lists or counts the top element a once.
    std::unordered_set<const void*> seen;
    for (;;) {
        const std::size_t bar = expression.find('|');
        const ParsedPath path = ParsePath(Trim(expression.substr(0, bar)));
        // One bad path discards the whole union, including nodes already found. An empty part, as
        // after the bar in "/a|", is such a path.
        if (!path.valid)
            return result;
        for (const Node& node : EvaluatePath(root, path, bindings))
            AddOnce(nodes, seen, node);
        if (bar == std::string_view::npos)
            break;
        expression.remove_prefix(bar + 1);
    }
    if (counting) {
        result.type = ResultType::Integer;
        result.integer = static_cast<long long>(nodes.size());
        return result;
    }
    result.type = ResultType::NodeSet;
    result.nodes = std::move(nodes);
    return result;
}

int ElementNestingDepth(std::string_view text) {
    return static_cast<int>(platform::XmlNestingDepth(text));
}

bool ParseBounded(TiXmlDocument& document, const std::string& text, const ParseLimits& limits) {
    // Cleared before the size check, so a refused text leaves an empty document and not the
    // previous content. A text of exactly maximumBytes is still accepted, and a negative depth
    // limit counts as 0.
    document.Clear();
    if (text.size() > limits.maximumBytes)
        return false;
    // Answers are UTF-8 whether or not they declare it; left to detect, the
    // parser would cut character references beyond ASCII to their low byte.
    // A text that is not UTF-8 is read byte by byte, as before, so that a cut
    // sequence cannot take the quote or "<" after it.
    return platform::ParseXml(document, text, IsValidUtf8(text) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN,
                              static_cast<std::size_t>(std::max(limits.maximumDepth, 0)));
}

} // namespace platform::xpath
