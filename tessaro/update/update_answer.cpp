/*
 * Parses the update service's answer once, on construction, and then serves single values,
 * campaign records and the echoed request parameters from the DOM tree kept in the object. The
 * outcome of the parse is stored, and every reader reaches the tree through the root lookup, which
 * yields nothing after a failure, so readers may be called without checking first. Library
 * exceptions are turned into result codes both while parsing and while reading. The tree belongs
 * to the parser object, and elements taken from it must not be used after that object is gone.
 */
#include "tessaro/update/update_answer.h"

#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/toolbox/xml/closed_dom_parser.h"
#include "tessaro/update/ansi_text.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <cstdlib>

namespace xml = xercesc;

namespace {

// Through the ANSI code page, as every value of the answer is taken.
std::u16string AnsiText(const XMLCh* text) {
    if (text == nullptr)
        return {};
    return update_detail::FromAnsi(update_detail::ToAnsi(text));
}

// The text of the element's first child; empty when it has none.
std::u16string ValueOf(const xml::DOMNode* element) {
    const xml::DOMNode* child = element->getFirstChild();
    return child ? AnsiText(child->getNodeValue()) : std::u16string();
}

// A missing element and one without a child both give an empty text; callers cannot tell them
// apart.
std::u16string FirstValueBelow(const xml::DOMElement* element, const char16_t* tag) {
    const xml::DOMNodeList* found = element->getElementsByTagName(tag);
    if (found == nullptr || found->getLength() == 0)
        return {};
    return ValueOf(found->item(0));
}

// An unsigned number of automatic base ("0x" hexadecimal, a leading "0" octal).
int CampaignId(const std::u16string& text) {
    const std::string narrow = update_detail::ToAnsi(text);
    // "0x1F" gives 31 and "010" gives 8; empty text or text without a leading number gives 0. The
    // value passes through 32 bits, so "0xFFFFFFFF" comes out as -1.
    return static_cast<int>(static_cast<unsigned int>(std::strtoul(narrow.c_str(), nullptr, 0)));
}

CMarketingCampain ReadCampaign(const xml::DOMElement* campaign) {
    std::u16string language;
    const xml::DOMNamedNodeMap* attributes = campaign->getAttributes();
    if (attributes != nullptr && attributes->getLength() > 0) {
        const xml::DOMNode* first = attributes->item(0);
        if (std::u16string(first->getNodeName()) == u"langCampain")
            language = AnsiText(first->getNodeValue());
    }
    // Missing child elements do not drop the campaign: it is recorded with id 0 or empty texts.
    return CMarketingCampain(CampaignId(FirstValueBelow(campaign, u"idCampain")),
                             FirstValueBelow(campaign, u"urlCampain"), language,
                             FirstValueBelow(campaign, u"titleCampain"));
}

// Runs a reading step with the library's failures as result codes.
template <class Step>
int Guarded(Step&& step) {
    // The readers run after construction, outside the constructor's own try block, so they need
    // this one. The step must return an int code; an exception of any other type becomes
    // CodeAnswerReadFailure, whereas the constructor reports CodeAnswerParseFailure.
    try {
        return step();
    } catch (const xml::XMLException&) {
        return CodeAnswerXmlError;
    } catch (const xml::DOMException&) {
        return CodeAnswerDomError;
    } catch (...) {
        return CodeAnswerReadFailure;
    }
}

} // namespace

// One equal field is enough for false: an empty record asked about one whose pid alone is empty
// answers false.
bool CAutoUpdateParameter::IsComplete(const CAutoUpdateParameter& other) const {
    return other.cProtocol != cProtocol && other.cProduct != cProduct &&
           other.cVersion != cVersion && other.cVid != cVid && other.cPid != cPid &&
           other.cAffiliate != cAffiliate && other.cTotalSpace != cTotalSpace &&
           other.cFreeSpace != cFreeSpace && other.cLanguage != cLanguage;
}

CXMLParser::CXMLParser(const std::string& answer) : cAnswer(answer) {
    try {
        xml::XMLPlatformUtils::Initialize("en_US");
        // Set only once Initialize has succeeded, so that the destructor's Terminate is matched to
        // it. No exception leaves the constructor, so the destructor also runs for an answer that
        // failed.
        cLibraryUp = true;
        cXmlError = Parse();
    } catch (const xml::XMLException&) {
        cXmlError = CodeAnswerXmlError;
    } catch (const xml::DOMException&) {
        cXmlError = CodeAnswerDomError;
    } catch (...) {
        cXmlError = CodeAnswerParseFailure;
    }
    if (cXmlError != 0)
        TraceWrite(20, u"CXMLParser::CXMLParser error <%d>", cXmlError);
}

CXMLParser::~CXMLParser() {
    // The order matters: the parser goes first because it was set up with the limits object, and
    // both must be gone before Terminate shuts down the library they use.
    cParser.reset();
    cLimits.reset();
    if (cLibraryUp)
        xml::XMLPlatformUtils::Terminate();
}

int CXMLParser::Parse() {
    // Exactly 1048576 bytes are still accepted.
    if (cAnswer.size() > kMaxUpdateAnswerSize)
        return CodeAnswerXmlError;
    cLimits = std::make_unique<xml::SecurityManager>();
    cParser = std::make_unique<xml::XercesDOMParser>();
    CloseDomParser(*cParser, *cLimits);
    // A document type of the answer is cut out and never followed: the
    // service has no say in what the program fetches or validates against.
    if (const std::size_t start = cAnswer.find("<!DOCTYPE"); start != std::string::npos) {
        const std::size_t end = cAnswer.find('>', start);
        const std::string declaration = cAnswer.substr(start, end == std::string::npos
                                                                  ? std::string::npos
                                                                  : end - start + 1);
        // A declaration naming an outside document type has at least one quoted name, hence two
        // quote marks: <!DOCTYPE a SYSTEM "a.dtd"> is cut out, <!DOCTYPE a> fails the answer.
        // Without a closing ">" the declaration runs to the end of the text.
        if (std::count(declaration.begin(), declaration.end(), '"') < 2)
            return CodeAnswerXmlError;
        cAnswer.erase(start, declaration.size());
    }
    // Done on the whole text, values included; spaces stay. A line break directly before a child
    // element would otherwise be its parent's first child.
    std::erase_if(cAnswer, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    // The source refers to the bytes of cAnswer without copying them, so the string must not
    // change until parse returns.
    const xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(cAnswer.data()),
                                        cAnswer.size(), "update-answer");
    cParser->parse(source);
    const xml::DOMDocument* document = cParser->getDocument();
    // Parsing can return normally with errors only counted, so a document alone does not prove
    // success. After resetDocumentPool the document pointer is no longer valid.
    if (cParser->getErrorCount() > 0 || document == nullptr || !WithinXmlDepth(document)) {
        cParser->resetDocumentPool();
        return CodeAnswerXmlError;
    }
    // The lookup works here because cXmlError still holds its initial 0; the constructor stores
    // the result only after this returns.
    return GetRootElement() ? 0 : CodeAnswerXmlError;
}

int CXMLParser::GetXmlError(int& code) const {
    code = cXmlError;
    return 0;
}

xml::DOMElement* CXMLParser::GetRootElement() const {
    if (!cParser || cXmlError != 0)
        return nullptr;
    xml::DOMDocument* document = cParser->getDocument();
    if (document == nullptr)
        return nullptr;
    // Comments and processing instructions may stand before the root, so the first child need not
    // be an element.
    for (xml::DOMNode* node = document->getFirstChild(); node; node = node->getNextSibling()) {
        if (node->getNodeType() == xml::DOMNode::ELEMENT_NODE)
            return static_cast<xml::DOMElement*>(node);
    }
    return nullptr;
}

int CXMLParser::GetFirstLevelElementByTagName(const std::u16string& tag, std::u16string& value) {
    // Cleared before anything can fail, so no old value survives an error. An element that exists
    // but is empty gives 0 with an empty value, unlike a missing one.
    value.clear();
    return Guarded([&] {
        const xml::DOMElement* root = GetRootElement();
        if (root == nullptr)
            return CodeAnswerXmlError;
        const xml::DOMNodeList* found = root->getElementsByTagName(tag.c_str());
        if (found == nullptr || found->getLength() == 0)
            return CodeAnswerXmlError;
        value = ValueOf(found->item(0));
        return 0;
    });
}

int CXMLParser::GetUpdateUrl(std::u16string& url) {
    // The code is dropped on purpose: a missing element or a failed parse shows only as an empty
    // url.
    GetFirstLevelElementByTagName(u"urlUpdate", url);
    return 0;
}

int CXMLParser::GetHomePage(std::u16string& page) {
    GetFirstLevelElementByTagName(u"homePage", page);
    return 0;
}

int CXMLParser::GetOnlineProvider(std::u16string& provider) {
    return GetFirstLevelElementByTagName(u"provider", provider);
}

int CXMLParser::GetMarketingCampainList(std::list<CMarketingCampain>& campaigns) {
    return Guarded([&] {
        const xml::DOMElement* root = GetRootElement();
        if (root == nullptr)
            return CodeAnswerXmlError;
        const xml::DOMNodeList* found = root->getElementsByTagName(u"campain");
        // The list is not cleared first, and an answer without campaigns leaves it unchanged with
        // result 0. The cast holds because a search by tag name returns elements only.
        for (XMLSize_t i = 0; found != nullptr && i < found->getLength(); ++i)
            campaigns.push_back(ReadCampaign(static_cast<const xml::DOMElement*>(found->item(i))));
        return 0;
    });
}

int CXMLParser::GetAutoUpdateParameterCheck(CAutoUpdateParameter& parameters) {
    using Setter = void (CAutoUpdateParameter::*)(const std::u16string&);
    struct Field {
        const char16_t* tag;
        Setter set;
    };
    // The affiliate is read twice, as the service's check always did.
    static constexpr Field kFields[] = {
        {u"protocol", &CAutoUpdateParameter::SetProtocol},
        {u"product", &CAutoUpdateParameter::SetProduct},
        {u"version", &CAutoUpdateParameter::SetVersion},
        {u"vid", &CAutoUpdateParameter::SetVid},
        {u"pid", &CAutoUpdateParameter::SetPid},
        {u"affiliate", &CAutoUpdateParameter::SetAffiliate},
        {u"totalSpace", &CAutoUpdateParameter::SetTotalSpace},
        {u"freeSpace", &CAutoUpdateParameter::SetFreeSpace},
        {u"language", &CAutoUpdateParameter::SetLanguage},
        {u"affiliate", &CAutoUpdateParameter::SetAffiliate},
    };
    int result = 0;
    // Each setter runs even if its tag was not found, then with an empty value, so nothing
    // parameters held before remains in these fields.
    for (const Field& field : kFields) {
        std::u16string value;
        result = GetFirstLevelElementByTagName(field.tag, value);
        (parameters.*field.set)(value);
    }
    return result;
}
