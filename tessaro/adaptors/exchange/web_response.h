#pragma once

// The answer of a request: the text the transport stores and the flag that
// tells the waiting data source it has arrived.

#include "tessaro/adaptors/exchange/answer_text.h"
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
    // The same for the blocks the transport collected.
    virtual bool SetResponseXML(AnswerText&& text);
    // Empty once parsed.
    virtual std::string GetResponseXML() { return responseXml_.Joined(); }
    virtual bool HasResponse();
    virtual bool Reset();
    // The parse is the text's last user: it frees the text as it reads it,
    // so that a large answer and the items made of it never live whole side
    // by side. A second parse of the same answer finds no answer.
    virtual bool ParseResponse(IResponseMapper* mapper) = 0;

protected:
    AnswerText& ResponseText() { return responseXml_; }

private:
    AnswerText responseXml_;
    std::atomic<bool> hasResponse_{false};
};
