#pragma once

// The response messages of one answer, read from the element under the SOAP
// body: per message its codes and texts and the elements it returned. Element
// pointers point into the parsed answer and live only while it does.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

class CResponseNodeList {
public:
    std::string name;
    std::vector<const TiXmlElement*> elements; // document order
    // Elements handed to the mapper while the answer was read, before these.
    std::size_t taken = 0;
    // False for a listing the server cut short (IncludesLastItemInRange="false").
    bool includesLastItemInRange = true;
    // Where the server says the next page starts (IndexedPagingOffset), -1 when it does not.
    long long indexedPagingOffset = -1;
};

class CResponseMessage {
public:
    std::string kind; // the local name, for a message that succeeded
    std::string messageText;
    std::string responseCode;
    std::string descriptiveLinkKey;
    std::list<std::unique_ptr<CResponseNodeList>> nodeLists;
};

class CResponseMessages {
public:
    // Reads the messages of the response element; false when a message failed
    // or none was read.
    bool Parse(const TiXmlElement* body);
    void SetStopOnError(bool stop) { stopOnError_ = stop; }
    const std::string& GetTypesPrefix() const { return typesPrefix_; }
    const std::string& GetMessagesPrefix() const { return messagesPrefix_; }
    std::uint32_t GetErrorHash() const { return errorHash_; }
    const std::string& GetErrorCode() const { return errorCode_; }
    const TiXmlElement* GetBody() const { return body_; }
    const std::string& GetBodyName() const { return bodyName_; }

    // The same walk, one message at a time, for a reader that streams the
    // answer: Begin at the response element, then each message once whole,
    // until ReadMessage says the walk ends; the walk's result is Result().
    void Begin(const TiXmlElement& body);
    bool ReadMessage(const TiXmlElement& message, std::size_t taken = 0);
    bool Result() const { return result_; }
    // Whether the message is one the walk reads (a known kind and class).
    bool IsReadable(const TiXmlElement& message) const;
    // Where a readable message lists its elements: the child `container`,
    // then under it `inner` when not empty; only those named `only` count
    // when it is not empty. An empty container: it lists none one by one.
    struct Listing {
        std::string container;
        std::string inner;
        std::string only;
    };
    Listing ListingOf(const TiXmlElement& message) const;
    std::string MessagesName(const char* name) const { return M(name); }

    std::list<std::unique_ptr<CResponseMessage>> messages;

private:
    void ReadNamespacePrefixes(const TiXmlElement& body);
    bool WalkMessages(const TiXmlElement& container);
    bool ReadCommonFields(const TiXmlElement& message);
    bool Collect(int kind, const TiXmlElement& message, std::size_t taken);
    int KindOf(const TiXmlElement& message) const;
    CResponseNodeList& NewNodeList();
    std::string M(const char* name) const;
    std::string T(const char* name) const;

    const TiXmlElement* body_ = nullptr;
    std::string bodyName_;
    CResponseMessage* current_ = nullptr;
    std::string typesPrefix_;
    std::string messagesPrefix_;
    std::uint32_t errorHash_ = 0;
    std::string errorCode_;
    bool stopOnError_ = true;
    bool result_ = false;
};
