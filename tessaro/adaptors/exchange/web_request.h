#pragma once

// A request of the web service: its body (the operation element that goes
// into the SOAP body) and the response object the transport fills.

#include "tessaro/adaptors/exchange/web_action.h"

#include <string>

class IWebResponse;
class XmlWriter;

// The namespaces of the published 2006 schema.
inline constexpr const char* EwsMessagesNamespace =
    "http://schemas.microsoft.com/exchange/services/2006/messages";
inline constexpr const char* EwsTypesNamespace = "http://schemas.microsoft.com/exchange/services/2006/types";

class IWebRequest : public IWebAction {
public:
    // On the writer's innermost element: xmlns, xmlns:m, xmlns:t.
    virtual void AddNamespaces(XmlWriter& writer);
    // The same declarations as one text, in the order xmlns, xmlns:t, xmlns:m.
    virtual std::string GetNamespaces();
    virtual const std::string& GetRequestXML() = 0;
    virtual IWebResponse* GetResponse() = 0;
    virtual bool HasResponse() = 0;
    virtual void Reset() = 0;
};
