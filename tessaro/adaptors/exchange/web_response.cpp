/*
 * Stores an answer and announces it: the string overloads pass into the AnswerText one, which
 * trims, stores and then raises the flag that HasResponse reads under the same lock.
 */
#include "tessaro/adaptors/exchange/web_response.h"

namespace {

constexpr std::string_view Declaration = "<?xml";

} // namespace

bool IWebResponse::SetResponseXML(std::string& text) {
    const auto declaration = text.find(Declaration);
    if (declaration != std::string::npos)
        text.erase(0, declaration);
    // A copy is handed on, so the caller keeps its trimmed string.
    return SetResponseXML(std::string(text));
}

bool IWebResponse::SetResponseXML(std::string&& text) { return SetResponseXML(AnswerText(std::move(text))); }

bool IWebResponse::SetResponseXML(AnswerText&& text) {
    const auto declaration = text.Find(Declaration);
    if (declaration != std::string::npos)
        text.EraseFront(declaration);
    responseXml_ = std::move(text);
    // The text is complete before the waiting thread can see the flag.
    Lock();
    hasResponse_ = true;
    Unlock();
    return hasResponse_;
}

bool IWebResponse::HasResponse() {
    Lock();
    const bool hasResponse = hasResponse_;
    Unlock();
    return hasResponse;
}

bool IWebResponse::Reset() {
    Lock();
    // Only the flag falls; the text stays until it is replaced or parsed.
    hasResponse_ = false;
    Unlock();
    return true;
}
