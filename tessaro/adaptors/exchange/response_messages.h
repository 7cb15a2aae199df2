#pragma once

// The response messages of one answer, read from the element under the SOAP
// body: per message its codes and texts and the elements it returned. Element
// pointers point into the parsed answer and live only while it does.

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
    // False for a listing the server cut short (IncludesLastItemInRange="false").
    bool includesLastItemInRange = true;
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

    std::list<std::unique_ptr<CResponseMessage>> messages;

private:
    void ReadNamespacePrefixes(const TiXmlElement& body);
    bool WalkMessages(const TiXmlElement& container);
    bool ReadCommonFields(const TiXmlElement& message);
    bool Collect(int kind, const TiXmlElement& message);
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
};
