#include "tessaro/adaptors/exchange/answer_reader.h"

#include "platform/text/unicode_units.h"
#include "platform/xpath/xpath.h"
#include "tessaro/adaptors/exchange/answer_text.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/adaptors/exchange/xpath_document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// The parser's UTF-8 as the answer's own bytes: with `bytes` (a text that is
// not UTF-8, read as Latin-1), each character below 256 as the byte it was
// read from, others (from character references) in UTF-8.
void AppendText(std::string& out, std::string_view text, bool bytes) {
    if (!bytes) {
        out.append(text);
        return;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte == 0xC2 || byte == 0xC3) && index + 1 < text.size()) {
            out += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[index + 1]) & 0x3F));
            ++index;
            continue;
        }
        out += static_cast<char>(byte);
    }
}

// Whether pieces read one after another are UTF-8, checked a run of
// non-ASCII bytes at a time: a sequence never holds an ASCII byte, so the
// runs are valid exactly when the text is, and answers are nearly all ASCII.
// A sequence may cross from one piece into the next.
class Utf8Check {
public:
    void Add(std::string_view piece) {
        if (!valid_)
            return;
        std::size_t position = 0;
        if (!carried_.empty()) {
            const std::size_t before = carried_.size();
            carried_.append(piece.substr(0, MaximumSequence - before));
            const auto unit = platform::unicode::DecodeUtf8At(carried_, 0);
            if (!unit.wellFormed) {
                // Still cut short only when this piece was too small to end it.
                valid_ = unit.length == carried_.size() && carried_.size() < MaximumSequence;
                return;
            }
            position = unit.length - before;
            carried_.clear();
        }
        constexpr std::uint64_t HighBits = 0x8080808080808080u;
        while (position < piece.size()) {
            for (std::uint64_t word = 0; position + sizeof word <= piece.size(); position += sizeof word) {
                std::memcpy(&word, piece.data() + position, sizeof word);
                if ((word & HighBits) != 0)
                    break;
            }
            while (position < piece.size() && static_cast<unsigned char>(piece[position]) < 0x80)
                ++position;
            while (position < piece.size() && static_cast<unsigned char>(piece[position]) >= 0x80) {
                const auto unit = platform::unicode::DecodeUtf8At(piece, position);
                if (unit.wellFormed) {
                    position += unit.length;
                    continue;
                }
                // Cut by the end of the piece: the next one may end it.
                if (position + unit.length == piece.size()) {
                    carried_.assign(piece.substr(position));
                    return;
                }
                valid_ = false;
                return;
            }
        }
    }
    bool Valid() const { return valid_ && carried_.empty(); }

private:
    static constexpr std::size_t MaximumSequence = 4;
    std::string carried_;
    bool valid_ = true;
};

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

// The parser's events, each turned into the walk's steps. A failure stops
// the parser; so does an exception, kept to be thrown again once the parser
// (a C library) has returned.
class StreamingHandler {
public:
    StreamingHandler(TiXmlDocument& document, CResponseMessages& messages, const AnswerReader::Taker& taker,
                     bool bytes)
        : document_(document), messages_(messages), taker_(taker), bytes_(bytes) {}

    // The first form of the parser's events: names as written, prefixes and
    // all, and no namespace processing. Blanks, CDATA and text all come as text;
    // its messages go nowhere.
    static xmlSAXHandler Events() {
        xmlSAXHandler events{};
        events.startElement = &StreamingHandler::OnStart;
        events.endElement = &StreamingHandler::OnEnd;
        events.characters = &StreamingHandler::OnCharacters;
        events.ignorableWhitespace = &StreamingHandler::OnCharacters;
        events.cdataBlock = &StreamingHandler::OnCharacters;
        events.internalSubset = &StreamingHandler::OnDocumentType;
        events.warning = &StreamingHandler::OnMessage;
        events.error = &StreamingHandler::OnMessage;
        events.fatalError = &StreamingHandler::OnMessage;
        return events;
    }
    void Attach(xmlParserCtxtPtr parser) { parser_ = parser; }

    bool Failed() const { return failed_; }
    bool FoundResponse() const { return foundResponse_; }
    bool FoundMessages() const { return foundMessages_; }
    void ThrowIfCaught() const {
        if (caught_)
            std::rethrow_exception(caught_);
    }

private:
    template <class Step> static void Guarded(void* data, Step step) {
        auto& handler = *static_cast<StreamingHandler*>(data);
        if (handler.failed_)
            return;
        try {
            step(handler);
        } catch (...) {
            handler.caught_ = std::current_exception();
            handler.failed_ = true;
        }
        if (handler.failed_)
            xmlStopParser(handler.parser_);
    }
    static const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
    static void OnStart(void* data, const xmlChar* name, const xmlChar** attributes) {
        static const char* const none[] = {nullptr};
        const char* const* pairs = attributes ? reinterpret_cast<const char* const*>(attributes) : none;
        Guarded(data, [&](StreamingHandler& handler) { handler.StartElement(Text(name), pairs); });
    }
    static void OnEnd(void* data, const xmlChar*) {
        Guarded(data, [](StreamingHandler& handler) { handler.EndElement(); });
    }
    static void OnCharacters(void* data, const xmlChar* text, int length) {
        Guarded(data, [&](StreamingHandler& handler) { handler.Characters(Text(text), length); });
    }
    // A document type could declare entities that grow without bound; an
    // answer never has one. Told before its declarations are read.
    static void OnDocumentType(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
        Guarded(data, [](StreamingHandler& handler) { handler.failed_ = true; });
    }
    static void OnMessage(void*, const char*, ...) {}

    // Attributes come as name, value, ..., null.
    void StartElement(const char* qname, const char* const* attributes) {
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
        AppendText(name_, qname, bytes_);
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
        for (const char* const* attribute = attributes; *attribute != nullptr; attribute += 2) {
            attributeName_.clear();
            attributeValue_.clear();
            AppendText(attributeName_, attribute[0], bytes_);
            AppendText(attributeValue_, attribute[1], bytes_);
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

    void EndElement() {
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

    void Characters(const char* text, int length) {
        if (skipped_ > 0 || stack_.empty())
            return;
        AppendText(text_, std::string_view(text, static_cast<std::size_t>(length)), bytes_);
    }

    // Checked everywhere, also where nothing is kept: the parser records
    // the names whatever is done with them.
    bool NamesKnown(const char* qname, const char* const* attributes) {
        std::size_t count = 0;
        while (attributes[2 * count] != nullptr)
            ++count;
        if (count > AnswerReader::MaximumAttributes)
            return false;
        const auto known = [this](const char* name) {
            const std::string_view key(name);
            if (names_.find(key) != names_.end())
                return true;
            if (names_.size() >= AnswerReader::MaximumNames)
                return false;
            names_.emplace(key);
            return true;
        };
        if (!known(qname))
            return false;
        for (std::size_t index = 0; index < count; ++index) {
            if (!known(attributes[2 * index]))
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

    xmlParserCtxtPtr parser_ = nullptr;
    std::exception_ptr caught_;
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
    // Found by view: most names were met before, and their lookup copies nothing.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
};

// Fed a slice at a time: the parser copies what it is given into its own
// buffer, which then stays near this size and not the answer's.
constexpr std::size_t SliceBytes = 64 * 1024;

struct ParserFree {
    void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
};

// The first bytes of the pieces, at most `count`.
std::string FirstBytes(const std::vector<std::string_view>& pieces, std::size_t count) {
    std::string first;
    for (std::size_t index = 0; index < pieces.size() && first.size() < count; ++index)
        first.append(pieces[index].substr(0, count - first.size()));
    return first;
}

} // namespace

AnswerReader::AnswerReader() = default;
AnswerReader::~AnswerReader() = default;

bool AnswerReader::Read(const std::string& text, CResponseMessages& messages, const Taker& taker) {
    return ReadPieces({std::string_view(text)}, {}, messages, taker);
}

bool AnswerReader::ReadAndRelease(AnswerText& text, CResponseMessages& messages, const Taker& taker) {
    // Emptied whichever way the read ends, a throw included.
    struct ClearedAtEnd {
        AnswerText& text;
        ~ClearedAtEnd() { text.Clear(); }
    } cleared{text};
    // The blocks stay where they are while the ones before are freed.
    std::vector<std::string_view> blocks;
    blocks.reserve(text.Blocks().size());
    for (const std::string& block : text.Blocks())
        blocks.emplace_back(block);
    return ReadPieces(blocks, [&text] { text.DropFirstBlock(); }, messages, taker);
}

bool AnswerReader::ReadPieces(const std::vector<std::string_view>& pieces, const std::function<void()>& pieceRead,
                              CResponseMessages& messages, const Taker& taker) {
    foundMessages_ = false;
    messagesResult_ = false;
    document_ = std::make_unique<TiXmlDocument>();
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    if (size > MaximumBytes)
        return false;
    const std::string first = FirstBytes(pieces, 5);
    std::size_t start = 0;
    if (first.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // Answers are UTF-8 whatever they declare; one that is not is read byte
    // by byte as before.
    Utf8Check utf8Check;
    for (std::string_view piece : pieces)
        utf8Check.Add(piece);
    const bool utf8 = utf8Check.Valid();
    // First bytes a parser may take for UTF-16 whatever it is told: refused,
    // as a text of narrow characters that holds them.
    const std::string_view opening = std::string_view(first).substr(std::min(start, first.size()), 2);
    if (opening.find('\0') != std::string_view::npos || opening == "\xFF\xFE" || opening == "\xFE\xFF")
        return false;
    static std::once_flag once;
    std::call_once(once, xmlInitParser);
    xmlSAXHandler events = StreamingHandler::Events();
    StreamingHandler handler(*document_, messages, taker, !utf8);
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreatePushParserCtxt(&events, &handler, nullptr, 0, "answer"));
    if (!parser)
        return false;
    handler.Attach(parser.get());
    // No limit of its own on depth or sizes: the bounds here are the
    // answer's; nothing is fetched; the text's own encoding name is not read.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC);
    xmlSwitchEncoding(parser.get(), utf8 ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_8859_1);
    std::size_t left = size - start;
    std::size_t skipped = start;
    bool ended = false;
    for (std::string_view piece : pieces) {
        if (handler.Failed())
            break;
        const std::size_t skip = std::min(skipped, piece.size());
        piece.remove_prefix(skip);
        skipped -= skip;
        while (!piece.empty() && !handler.Failed()) {
            const std::size_t slice = std::min(SliceBytes, piece.size());
            left -= slice;
            ended = left == 0;
            xmlParseChunk(parser.get(), piece.data(), static_cast<int>(slice), ended ? 1 : 0);
            piece.remove_prefix(slice);
        }
        if (pieceRead)
            pieceRead();
    }
    if (!ended && !handler.Failed())
        xmlParseChunk(parser.get(), nullptr, 0, 1);
    handler.ThrowIfCaught();
    if (!parser->wellFormed)
        return false;
    if (handler.Failed() || !handler.FoundResponse())
        return false;
    foundMessages_ = handler.FoundMessages();
    messagesResult_ = foundMessages_ && messages.Result();
    return true;
}
