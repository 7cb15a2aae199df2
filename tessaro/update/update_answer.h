#pragma once

// The update service's answer: an XML document read through the Xerces DOM
// parser, set up as for every document from outside (no document type is
// fetched, no outside entity read, depth and size bounded). Values are the
// text of an element's first child, taken through the ANSI code page.

#include <list>
#include <memory>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
class SecurityManager;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

inline constexpr int CodeAnswerXmlError = 0x10094;
inline constexpr int CodeAnswerDomError = 0x10096;
inline constexpr int CodeAnswerParseFailure = 0x1008F;
inline constexpr int CodeAnswerReadFailure = 0x10092;

// Larger answers are refused unread: the service's answer is a few lines.
inline constexpr std::size_t kMaxUpdateAnswerSize = 1 << 20;

class CMarketingCampain {
public:
    CMarketingCampain() = default;
    CMarketingCampain(int id, std::u16string url, std::u16string language, std::u16string title)
        : cId(id), cUrl(std::move(url)), cLanguage(std::move(language)), cTitle(std::move(title)) {}

    int GetId() const { return cId; }
    void SetId(int id) { cId = id; }
    const std::u16string& GetUrl() const { return cUrl; }
    void SetUrl(const std::u16string& url) { cUrl = url; }
    const std::u16string& GetLanguage() const { return cLanguage; }
    void SetLanguage(const std::u16string& language) { cLanguage = language; }
    const std::u16string& GetTitle() const { return cTitle; }
    void SetTitle(const std::u16string& title) { cTitle = title; }

private:
    int cId = 0;
    std::u16string cUrl;
    std::u16string cLanguage;
    std::u16string cTitle;
};

// The request parameters as the service sends them back.
class CAutoUpdateParameter {
public:
    CAutoUpdateParameter() = default;
    virtual ~CAutoUpdateParameter() = default;

    // True when none of the other record's values equals the same field here,
    // so an empty record answers whether every field of the other is filled.
    virtual bool IsComplete(const CAutoUpdateParameter& other) const;

    std::u16string GetProtocol() const { return cProtocol; }
    void SetProtocol(const std::u16string& value) { cProtocol = value; }
    std::u16string GetProduct() const { return cProduct; }
    void SetProduct(const std::u16string& value) { cProduct = value; }
    std::u16string GetVersion() const { return cVersion; }
    void SetVersion(const std::u16string& value) { cVersion = value; }
    std::u16string GetVid() const { return cVid; }
    void SetVid(const std::u16string& value) { cVid = value; }
    std::u16string GetPid() const { return cPid; }
    void SetPid(const std::u16string& value) { cPid = value; }
    std::u16string GetAffiliate() const { return cAffiliate; }
    void SetAffiliate(const std::u16string& value) { cAffiliate = value; }
    std::u16string GetTotalSpace() const { return cTotalSpace; }
    void SetTotalSpace(const std::u16string& value) { cTotalSpace = value; }
    std::u16string GetFreeSpace() const { return cFreeSpace; }
    void SetFreeSpace(const std::u16string& value) { cFreeSpace = value; }
    std::u16string GetLanguage() const { return cLanguage; }
    void SetLanguage(const std::u16string& value) { cLanguage = value; }

private:
    std::u16string cProtocol;
    std::u16string cProduct;
    std::u16string cVersion;
    std::u16string cVid;
    std::u16string cPid;
    std::u16string cAffiliate;
    std::u16string cTotalSpace;
    std::u16string cFreeSpace;
    std::u16string cLanguage;
};

class CXMLParser {
public:
    // Parses at once; the outcome is kept as the XML error code.
    explicit CXMLParser(const std::string& answer);
    ~CXMLParser();
    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;

    // Always 0; out: the XML error code (0 when the text parsed).
    int GetXmlError(int& code) const;
    // Always 0; out: the value, empty when the element is missing.
    int GetUpdateUrl(std::u16string& url);
    int GetHomePage(std::u16string& page);
    // 0, or 0x10094 when the answer has no provider (out empty).
    int GetOnlineProvider(std::u16string& provider);
    // Appends one record per campaign element, in document order.
    int GetMarketingCampainList(std::list<CMarketingCampain>& campaigns);
    int GetAutoUpdateParameterCheck(CAutoUpdateParameter& parameters);
    // The first element of that name anywhere below the root: 0, or 0x10094
    // (out empty) when there is no root or no such element.
    int GetFirstLevelElementByTagName(const std::u16string& tag, std::u16string& value);
    // None when the text did not parse.
    xercesc::DOMElement* GetRootElement() const;

private:
    int Parse();

    std::string cAnswer;
    int cXmlError = 0;
    bool cLibraryUp = false;
    std::unique_ptr<xercesc::SecurityManager> cLimits;
    std::unique_ptr<xercesc::XercesDOMParser> cParser;
};
