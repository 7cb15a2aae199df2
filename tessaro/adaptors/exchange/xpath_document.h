#pragma once

// One parsed answer and the result of the last XPath expression evaluated on
// it, classified. Answers are parsed within size and nesting bounds.

#include "platform/xpath/xpath.h"

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

enum XPathResultKind {
    XPathNone = 0,
    XPathEmptySet = 1,
    XPathNumber = 2,
    XPathString = 3,
    XPathInteger = 4,
    XPathElement = 6,
    XPathAttribute = 7,
    XPathElements = 8,
    XPathAttributes = 9,
    XPathMixed = 10,
};

// The expression of the element inside the SOAP body; "soap" is bound to the
// envelope namespace, so any prefix the server chose matches.
inline constexpr const char* SoapBodyElementPath = "/soap:Envelope/soap:Body/*";
inline constexpr const char* SoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

class XPathDocument {
public:
    XPathDocument();
    explicit XPathDocument(const std::string& text);
    XPathDocument(const XPathDocument&) = delete;
    XPathDocument& operator=(const XPathDocument&) = delete;
    ~XPathDocument();

    bool Parse(const std::string& text);
    bool Attach(TiXmlDocument* document, bool owned);
    void Clear();
    void ClearResult();
    XPathResultKind Evaluate(const std::string& expression);
    int GetResultCount() const;
    std::string GetResultText(int index) const;
    std::u16string GetResultTextW(int index) const;
    std::string GetNodeName(int index) const;
    const TiXmlElement* GetElement(int index) const;

private:
    bool owned_ = false;
    TiXmlDocument* document_ = nullptr;
    const TiXmlElement* root_ = nullptr;
    platform::xpath::Result result_;
};

class XPathQuery {
public:
    XPathQuery() = default;
    XPathQuery(const XPathQuery&) = delete;
    XPathQuery& operator=(const XPathQuery&) = delete;
    ~XPathQuery();

    bool IsLoaded() const { return document_ != nullptr; }
    bool Load(const std::string& text);
    const TiXmlElement* SelectFirstElement(const std::string& expression);
    std::string GetBodyElementName();

private:
    std::unique_ptr<XPathDocument> document_;
};
