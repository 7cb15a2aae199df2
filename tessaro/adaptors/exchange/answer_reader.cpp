#include "tessaro/adaptors/exchange/answer_reader.h"

#include "platform/text/encoding.h"
#include "platform/xpath/xpath.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/adaptors/exchange/xpath_document.h"

#include <tinyxml.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <mutex>
#include <unordered_set>
#include <vector>

namespace xml = xercesc;

namespace {

bool XmlLibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        try {
            xml::XMLPlatformUtils::Initialize();
            ready = true;
        } catch (const xml::XMLException&) {
        }
    });
    return ready;
}

// The parser's UTF-16 as UTF-8; with `bytes`, each unit as the byte it was
// read from (a text that is not UTF-8 is read as Latin-1 to keep its bytes).
void AppendText(std::string& out, const XMLCh* text, XMLSize_t length, bool bytes) {
    XMLSize_t plain = 0;
    while (plain < length && (text[plain] < 0x80 || (bytes && text[plain] < 0x100)))
        ++plain;
    const std::size_t start = out.size();
    out.resize(start + plain);
    for (XMLSize_t index = 0; index < plain; ++index)
        out[start + index] = static_cast<char>(text[index]);
    if (plain < length)
        out += platform::Utf16ToUtf8(std::u16string_view(text + plain, length - plain));
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool IsSoapElement(const TiXmlElement& element, const char* localName) {
    std::string prefix, local;
    SplitQualifiedName(element.ValueStr(), prefix, local);
    return local == localName &&
           platform::xpath::NamespaceInScope(&element, prefix) == SoapEnvelopeNamespace;
}

// What an open element is to the walk of the answer.
// Kept: a child of a message the walk reads (its code, text, link key, an
// expansion, a list not handed on); Code: the first response code.
enum class Role { Other, Envelope, Body, Response, Messages, Message, Kept, Code, Container, Holder, Listed };

// Parents whose other children nobody reads: those are not built at all, so
// that a header or an unknown part of any size costs no memory.
bool ReadsOnlyItsKnownChildren(Role parent) {
    return parent == Role::Envelope || parent == Role::Body || parent == Role::Response ||
           parent == Role::Messages || parent == Role::Message || parent == Role::Holder;
}

struct Open {
    TiXmlElement* element;
    Role role;
    std::size_t builtBefore; // elements alive before this one was built
};

class StreamingHandler : public xml::DefaultHandler {
public:
    StreamingHandler(TiXmlDocument& document, CResponseMessages& messages,
                     const AnswerReader::Taker& taker, bool bytes)
        : document_(document), messages_(messages), taker_(taker), bytes_(bytes) {}

    bool Failed() const { return failed_; }
    bool FoundResponse() const { return foundResponse_; }
    bool FoundMessages() const { return foundMessages_; }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xml::Attributes& attributes) override {
        if (failed_)
            return;
        if (!NamesKnown(qname, attributes)) {
            failed_ = true;
            return;
        }
        if (skipped_ > 0) {
            ++skipped_;
            return;
        }
        FlushText();
        if (stack_.size() >= static_cast<std::size_t>(AnswerReader::MaximumDepth)) {
            failed_ = true;
            return;
        }
        name_.clear();
        AppendText(name_, qname, xml::XMLString::stringLen(qname), bytes_);
        const Role parent = stack_.empty() ? Role::Other : stack_.back().role;
        if (parent == Role::Container && !listing_.only.empty() && name_ != listing_.only) {
            skipped_ = 1; // never listed: the walk keeps only the named ones
            return;
        }
        if (parent == Role::Messages && walkEnded_) {
            skipped_ = 1;
            return;
        }
        if (built_ >= AnswerReader::MaximumLiveElements) {
            failed_ = true;
            return;
        }
        const std::size_t builtBefore = built_++;
        auto* element = new TiXmlElement(name_);
        for (XMLSize_t index = 0; index < attributes.getLength(); ++index) {
            attributeName_.clear();
            attributeValue_.clear();
            const XMLCh* name = attributes.getQName(index);
            const XMLCh* value = attributes.getValue(index);
            AppendText(attributeName_, name, xml::XMLString::stringLen(name), bytes_);
            AppendText(attributeValue_, value, xml::XMLString::stringLen(value), bytes_);
            element->SetAttribute(attributeName_, attributeValue_);
        }
        TiXmlNode& holder = stack_.empty() ? static_cast<TiXmlNode&>(document_) : *stack_.back().element;
        holder.LinkEndChild(element);
        const Role role = RoleOf(*element, parent);
        if (role == Role::Other && (stack_.empty() || ReadsOnlyItsKnownChildren(parent))) {
            // A message's first child stays as an empty mark: the walk reads
            // a text only from a first child.
            if (parent != Role::Message || holder.FirstChildElement() != element) {
                holder.RemoveChild(element);
                built_ = builtBefore;
            }
            skipped_ = 1;
            return;
        }
        stack_.push_back({element, role, builtBefore});
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (failed_)
            return;
        if (skipped_ > 0) {
            --skipped_;
            return;
        }
        FlushText();
        const Open closed = stack_.back();
        stack_.pop_back();
        switch (closed.role) {
        case Role::Code:
            succeeded_ = StringHash(GetElementText(closed.element)) == StringHash("NoError");
            break;
        case Role::Listed:
            Hand(closed);
            break;
        case Role::Message:
            EndMessage(closed);
            break;
        default:
            break;
        }
    }

    void characters(const XMLCh* const text, const XMLSize_t length) override {
        if (failed_ || skipped_ > 0 || stack_.empty())
            return;
        AppendText(text_, text, length, bytes_);
    }

    // A document type could declare entities that grow without bound; an
    // answer never has one.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        failed_ = true;
    }

    void fatalError(const xml::SAXParseException&) override { failed_ = true; }
    void error(const xml::SAXParseException&) override { failed_ = true; }

private:
    // Checked everywhere, also where nothing is kept: the parser records
    // the names whatever is done with them.
    bool NamesKnown(const XMLCh* qname, const xml::Attributes& attributes) {
        if (attributes.getLength() > AnswerReader::MaximumAttributes)
            return false;
        const auto known = [this](const XMLCh* name) {
            nameKey_.assign(name, xml::XMLString::stringLen(name));
            if (names_.size() < AnswerReader::MaximumNames)
                names_.insert(nameKey_);
            return names_.count(nameKey_) != 0;
        };
        if (!known(qname))
            return false;
        for (XMLSize_t index = 0; index < attributes.getLength(); ++index) {
            if (!known(attributes.getQName(index)))
                return false;
        }
        return true;
    }

    Role RoleOf(const TiXmlElement& element, Role parent) {
        switch (parent) {
        case Role::Other:
            if (stack_.empty() && IsSoapElement(element, "Envelope"))
                return Role::Envelope;
            return Role::Other;
        case Role::Envelope:
            return IsSoapElement(element, "Body") ? Role::Body : Role::Other;
        case Role::Body:
            if (foundResponse_)
                return Role::Other;
            foundResponse_ = true;
            messages_.Begin(element);
            responseCodeName_ = messages_.MessagesName("ResponseCode");
            return Role::Response;
        case Role::Response:
            if (foundMessages_ || element.ValueStr() != messages_.MessagesName("ResponseMessages"))
                return Role::Other;
            foundMessages_ = true;
            return Role::Messages;
        case Role::Messages:
            if (!messages_.IsReadable(element)) {
                // The walk ends at a message it cannot read.
                walkEnded_ = true;
                return Role::Other;
            }
            listing_ = messages_.ListingOf(element);
            codeSeen_ = false;
            succeeded_ = false;
            containerSeen_ = false;
            linkKeySeen_ = false;
            expansionSeen_ = false;
            taken_ = 0;
            return Role::Message;
        case Role::Message:
            return RoleInMessage(element);
        case Role::Holder:
            if (innerSeen_ || element.ValueStr() != listing_.inner)
                return Role::Other;
            innerSeen_ = true;
            return Role::Container;
        case Role::Container:
            return Role::Listed;
        default:
            return Role::Other;
        }
    }

    // The children of a message the walk reads, each the first of its name.
    Role RoleInMessage(const TiXmlElement& element) {
        const std::string& name = element.ValueStr();
        if (!containerSeen_ && !listing_.container.empty() && name == listing_.container) {
            containerSeen_ = true;
            // Only after the message said it succeeded: the walk reads no
            // list of a failed message, and one named before the code is read
            // from the tree.
            if (!succeeded_)
                return Role::Kept;
            if (!listing_.inner.empty()) {
                innerSeen_ = false;
                return Role::Holder;
            }
            return Role::Container;
        }
        if (!codeSeen_ && name == responseCodeName_) {
            codeSeen_ = true;
            return Role::Code;
        }
        if (!linkKeySeen_ && name == messages_.MessagesName("DescriptiveLinkKey")) {
            linkKeySeen_ = true;
            return Role::Kept;
        }
        if (!expansionSeen_ && name == messages_.MessagesName("DLExpansion")) {
            expansionSeen_ = true;
            return Role::Kept;
        }
        if (element.Parent()->FirstChildElement() == &element && name == messages_.MessagesName("MessageText"))
            return Role::Kept;
        return Role::Other;
    }

    void Hand(const Open& listed) {
        TiXmlElement& element = *listed.element;
        ++taken_;
        if (taker_ && !taker_(element)) {
            --taken_;
            return;
        }
        element.Parent()->RemoveChild(&element);
        built_ = listed.builtBefore;
    }

    void EndMessage(const Open& closed) {
        TiXmlElement& message = *closed.element;
        if (walkEnded_)
            return;
        const bool goOn = messages_.ReadMessage(message, taken_);
        bool kept = false;
        for (const auto& list : messages_.messages.back()->nodeLists)
            kept = kept || !list->elements.empty();
        // What the walk needed of the message is copied out: let it go
        // unless the mapper still reads elements inside it.
        if (!kept) {
            message.Parent()->RemoveChild(&message);
            built_ = closed.builtBefore;
        }
        walkEnded_ = !goOn;
    }

    void FlushText() {
        if (text_.empty())
            return;
        if (!stack_.empty() && !IsBlank(text_))
            stack_.back().element->LinkEndChild(new TiXmlText(text_));
        text_.clear();
    }

    TiXmlDocument& document_;
    CResponseMessages& messages_;
    const AnswerReader::Taker& taker_;
    const bool bytes_;
    std::vector<Open> stack_;
    int skipped_ = 0;
    bool failed_ = false;
    bool foundResponse_ = false;
    bool foundMessages_ = false;
    bool walkEnded_ = false;
    CResponseMessages::Listing listing_;
    std::string responseCodeName_;
    bool codeSeen_ = false;
    bool succeeded_ = false;
    bool containerSeen_ = false;
    bool innerSeen_ = false;
    bool linkKeySeen_ = false;
    bool expansionSeen_ = false;
    std::size_t taken_ = 0;
    std::size_t built_ = 0;
    std::string text_;
    std::string name_;
    std::string attributeName_;
    std::string attributeValue_;
    std::unordered_set<std::u16string> names_;
    std::u16string nameKey_;
};

void SetUp(xml::SAX2XMLReader& parser) {
    // Plain XML 1.0: names keep their prefixes as the mappers read them, and
    // nothing outside the text is ever fetched.
    parser.setFeature(xml::XMLUni::fgSAX2CoreNameSpaces, false);
    parser.setFeature(xml::XMLUni::fgSAX2CoreNameSpacePrefixes, false);
    parser.setFeature(xml::XMLUni::fgSAX2CoreValidation, false);
    parser.setFeature(xml::XMLUni::fgXercesSchema, false);
    parser.setFeature(xml::XMLUni::fgXercesLoadExternalDTD, false);
    parser.setFeature(xml::XMLUni::fgXercesDisableDefaultEntityResolution, true);
}

} // namespace

AnswerReader::AnswerReader() = default;
AnswerReader::~AnswerReader() = default;

bool AnswerReader::Read(const std::string& text, CResponseMessages& messages, const Taker& taker) {
    foundMessages_ = false;
    messagesResult_ = false;
    document_ = std::make_unique<TiXmlDocument>();
    if (text.size() > MaximumBytes || !XmlLibraryReady())
        return false;
    std::size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // Answers are UTF-8 whatever they declare; one that is not is read byte
    // by byte as before.
    const bool utf8 = platform::IsValidUtf8(text);
    xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data() + start),
                                  text.size() - start, "answer");
    source.setCopyBufToStream(false); // read in place: no second copy of the answer
    source.setEncoding(utf8 ? xml::XMLUni::fgUTF8EncodingString
                            : xml::XMLUni::fgISO88591EncodingString);
    std::unique_ptr<xml::SAX2XMLReader> parser(xml::XMLReaderFactory::createXMLReader());
    SetUp(*parser);
    StreamingHandler handler(*document_, messages, taker, !utf8);
    parser->setContentHandler(&handler);
    parser->setErrorHandler(&handler);
    parser->setLexicalHandler(&handler);
    try {
        xml::XMLPScanToken token;
        bool more = parser->parseFirst(source, token);
        while (more && !handler.Failed())
            more = parser->parseNext(token);
        if (handler.Failed())
            parser->parseReset(token);
    } catch (const xml::XMLException&) {
        return false;
    } catch (const xml::SAXException&) {
        return false;
    }
    if (handler.Failed() || !handler.FoundResponse())
        return false;
    foundMessages_ = handler.FoundMessages();
    messagesResult_ = foundMessages_ && messages.Result();
    return true;
}
