#pragma once

// The answer of a request: the text the transport stores and the flag that
// tells the waiting data source it has arrived.

#include "tessaro/adaptors/exchange/web_action.h"

#include <atomic>
#include <string>

class IResponseMapper;

class IWebResponse : public IWebAction {
public:
    virtual void SetHasResponse(bool hasResponse) { hasResponse_ = hasResponse; }
    // Cuts everything before the first "<?xml" (in the caller's string too),
    // stores the text, then raises the flag under the lock.
    virtual bool SetResponseXML(std::string& text);
    // The same for a text the caller gives up: it is kept, not copied.
    virtual bool SetResponseXML(std::string&& text);
    virtual const std::string& GetResponseXML() { return responseXml_; }
    virtual bool HasResponse();
    virtual bool Reset();
    virtual bool ParseResponse(IResponseMapper* mapper) = 0;

private:
    std::string responseXml_;
    std::atomic<bool> hasResponse_{false};
};
