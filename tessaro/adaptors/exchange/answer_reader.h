#pragma once

// Reads an answer as a stream, so that its memory follows what is kept and
// not the size of the answer: the envelope, the response element and each
// response message are built as small TinyXML trees, but every element listed
// by a message that succeeded is handed on as soon as it is whole and freed
// when the taker wants no more of it. What the messages say is read into
// CResponseMessages exactly as from a whole tree.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AnswerText;

class CResponseMessages;
class TiXmlElement;
class TiXmlDocument;

class AnswerReader {
public:
    // Returns true when it took the element (which dies right after), false
    // to keep it in its list for the mapper.
    using Taker = std::function<bool(const TiXmlElement& element)>;

    // Deeper answers are refused: the trees built here are walked and freed
    // recursively.
    static constexpr int MaximumDepth = 200;
    static constexpr std::size_t MaximumBytes = 256u * 1024u * 1024u;
    // The parser keeps a record of every element and attribute name it meets:
    // a hostile answer of distinct names would take memory without bound. The service's schema has far
    // fewer names, and its elements far fewer attributes.
    static constexpr std::size_t MaximumNames = 4096;
    static constexpr std::size_t MaximumAttributes = 64;
    // Elements alive at once: what is handed on is freed, but one listed
    // element, or a list no mapper takes, is built whole. A million is far
    // beyond any item (a mail to thousands of recipients has some ten
    // thousand) and bounds such a tree near 200 MB.
    static constexpr std::size_t MaximumLiveElements = 1000000;

    AnswerReader();
    ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // False when the text is not a well-formed answer within the bounds, or
    // has no element in its SOAP body. The messages keep pointers into this
    // reader's tree: it must outlive their use.
    bool Read(const std::string& text, CResponseMessages& messages, const Taker& taker);
    // The same for a text in blocks, of which this read is the last user:
    // each block is freed once fed to the parser, and the text is empty when
    // the read returns, however it ended.
    bool ReadAndRelease(AnswerText& text, CResponseMessages& messages, const Taker& taker);

    // Whether the body held a ResponseMessages element (its walk's outcome is
    // then the result of the read's messages).
    bool FoundMessages() const { return foundMessages_; }
    bool MessagesResult() const { return messagesResult_; }

private:
    // `pieceRead` is told after each piece was fed.
    bool ReadPieces(const std::vector<std::string_view>& pieces, const std::function<void()>& pieceRead,
                    CResponseMessages& messages, const Taker& taker);

    std::unique_ptr<TiXmlDocument> document_;
    bool foundMessages_ = false;
    bool messagesResult_ = false;
};
