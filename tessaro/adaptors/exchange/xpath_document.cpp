/*
 * Parses an answer with TinyXML and evaluates XPath expressions on it, keeping one result at a
 * time. Parse or Attach sets the document and its root, Evaluate replaces and classifies the
 * stored result, and the getters then read that result by index. XPathQuery owns one such document
 * and gives out a first match only when the set holds elements.
 */
#include "tessaro/adaptors/exchange/xpath_document.h"

#include "platform/text/encoding.h"

#include <tinyxml.h>

#include <cstdio>

namespace {

using platform::xpath::ResultType;

// The reader's own prefix for the envelope: bound, so that an answer's
// envelope matches whatever prefix (or none) the server gave it.
const platform::xpath::NamespaceBindings& ReaderBindings() {
    static const platform::xpath::NamespaceBindings bindings{{"soap", SoapEnvelopeNamespace}};
    return bindings;
}

} // namespace

XPathDocument::XPathDocument() = default;

XPathDocument::XPathDocument(const std::string& text) {
    Parse(text);
}

XPathDocument::~XPathDocument() {
    Clear();
}

bool XPathDocument::Parse(const std::string& text) {
    Clear();
    document_ = new TiXmlDocument;
    // This setting is static in TinyXML and so holds for the whole process. It must be off before
    // parsing, or runs of white space in texts would be condensed.
    TiXmlBase::SetCondenseWhiteSpace(false);
    // A text beyond the bounds, or not well-formed, leaves a document without
    // root; loading still succeeds.
    if (!platform::xpath::ParseBounded(*document_, text))
        document_->Clear();
    owned_ = true;
    root_ = document_->RootElement();
    return true;
}

// An owned document is deleted here later and so must come from new; a borrowed one must outlive
// its use by this object.
bool XPathDocument::Attach(TiXmlDocument* document, bool owned) {
    Clear();
    document_ = document;
    owned_ = owned;
    root_ = document ? document->RootElement() : nullptr;
    return true;
}

void XPathDocument::Clear() {
    ClearResult();
    if (!owned_)
        return;
    // owned_ may stay true: the pointer is null afterwards, and a second Clear, such as the
    // destructor's, deletes nothing.
    delete document_;
    document_ = nullptr;
    root_ = nullptr;
}

void XPathDocument::ClearResult() {
    result_ = platform::xpath::Result{};
}

XPathResultKind XPathDocument::Evaluate(const std::string& expression) {
    ClearResult();
    if (!root_)
        return XPathNone;
    result_ = platform::xpath::Evaluate(root_, expression, ReaderBindings());
    switch (result_.type) {
    // Both count as numbers for the caller, but result_ keeps the exact type, so GetResultText
    // still gives "true" or "false" for a boolean.
    case ResultType::Boolean:
    case ResultType::Double:
        return XPathNumber;
    case ResultType::String:
        return XPathString;
    case ResultType::Integer:
        return XPathInteger;
    case ResultType::Invalid:
        return XPathNone;
    case ResultType::NodeSet:
        break;
    }
    const auto& nodes = result_.nodes;
    if (nodes.empty())
        return XPathEmptySet;
    if (nodes.size() == 1)
        return nodes[0].IsAttribute() ? XPathAttribute : XPathElement;
    // Two or more nodes are left here, so a full pass without a mix sets exactly one flag, and
    // testing other is enough. A node that is not an attribute counts as an element.
    bool attribute = false;
    bool other = false;
    for (const auto& node : nodes) {
        (node.IsAttribute() ? attribute : other) = true;
        if (attribute && other)
            return XPathMixed;
    }
    return other ? XPathElements : XPathAttributes;
}

// A scalar is one result whatever its value: a count of 0 gives 1 here, an empty node set gives 0.
int XPathDocument::GetResultCount() const {
    switch (result_.type) {
    case ResultType::Invalid:
        return 0;
    case ResultType::NodeSet:
        return static_cast<int>(result_.nodes.size());
    default:
        return 1;
    }
}

std::string XPathDocument::GetResultText(int index) const {
    switch (result_.type) {
    case ResultType::Boolean:
        return result_.boolean ? "true" : "false";
    case ResultType::String:
        return result_.text;
    case ResultType::Integer:
        return std::to_string(result_.integer);
    case ResultType::Double: {
        char text[64];
        // Six significant digits, with an exponent for large values: 0.5 gives "0.5", 1234567
        // gives "1.23457e+06".
        std::snprintf(text, sizeof text, "%g", result_.number);
        return text;
    }
    case ResultType::NodeSet:
        if (index >= 0 && index < static_cast<int>(result_.nodes.size()))
            return result_.nodes[index].StringValue();
        return {};
    case ResultType::Invalid:
        return {};
    }
    return {};
}

std::u16string XPathDocument::GetResultTextW(int index) const {
    const std::string text = GetResultText(index);
    // An invalid UTF-8 sequence gives an empty text.
    if (!platform::IsValidUtf8(text))
        return {};
    return platform::Utf8ToUtf16(text);
}

std::string XPathDocument::GetNodeName(int index) const {
    if (result_.type != ResultType::NodeSet || index < 0 || index >= static_cast<int>(result_.nodes.size()))
        return {};
    return result_.nodes[index].Name();
}

// The element still belongs to the document and must not be used once that is gone.
const TiXmlElement* XPathDocument::GetElement(int index) const {
    if (result_.type != ResultType::NodeSet || index < 0 || index >= static_cast<int>(result_.nodes.size()))
        return nullptr;
    return result_.nodes[index].Element();
}

XPathQuery::~XPathQuery() = default;

bool XPathQuery::Load(const std::string& text) {
    // The new document replaces the old one, so elements selected before this call are no longer
    // valid.
    document_ = std::make_unique<XPathDocument>(text);
    return true;
}

const TiXmlElement* XPathQuery::SelectFirstElement(const std::string& expression) {
    if (!document_)
        return nullptr;
    const XPathResultKind kind = document_->Evaluate(expression);
    if (kind != XPathElement && kind != XPathElements)
        return nullptr;
    return document_->GetElement(0);
}

// The name keeps the server's prefix, as in "m:UpdateItemResponse", which a caller comparing names
// must allow for.
std::string XPathQuery::GetBodyElementName() {
    if (!document_)
        return {};
    const XPathResultKind kind = document_->Evaluate(SoapBodyElementPath);
    if (kind != XPathElement && kind != XPathElements)
        return {};
    return document_->GetNodeName(0);
}
